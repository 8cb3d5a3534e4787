/*
 * Encodes and decodes the RPC messages as little-endian frames: a 32-bit length, the wire version,
 * a one-byte message type, a 32-bit call id, then the message's fields. Each message's field list
 * is written once as fields(), and both Writer and Reader walk that same list, so the two sides
 * cannot disagree on the order. Writer runs twice, first only counting bytes and then writing into
 * a buffer of exactly that size. Reader checks every count and length against the limits and
 * against the bytes left before it allocates anything, and FrameAssembler cuts a byte stream into
 * complete frames.
 */
#include "automation/rpc/wire.h"

#include "automation/exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// Integers are copied to and from the wire with memcpy in native order, so the build is refused on
// any other byte order.
static_assert(std::endian::native == std::endian::little, "the wire is little-endian");

namespace automation::rpc {
namespace {

// Requests take the values below 64 and replies take 64 and up; Message::isReply depends on that
// split, so a new reply type must stay at or above Status.
enum class Type : std::uint8_t {
    Activate = 1,
    RegisterClass,
    RevokeClass,
    CreateInstance,
    QueryInterface,
    Release,
    Call,
    TypeInfoCount,
    IdsOfNames,
    Invoke,
    Status = 64,
    ActivateResult,
    Created,
    CallResult,
    TypeInfoCountResult,
    IdsOfNamesResult,
    InvokeResult,
};

// The primary template is left undefined, so a Body alternative without a specialization fails to
// build once Writer or Reader names it.
template <class T> constexpr Type typeOf();
template <> constexpr Type typeOf<ActivateRequest>() {
    return Type::Activate;
}
template <> constexpr Type typeOf<RegisterClassRequest>() {
    return Type::RegisterClass;
}
template <> constexpr Type typeOf<RevokeClassRequest>() {
    return Type::RevokeClass;
}
template <> constexpr Type typeOf<CreateInstanceRequest>() {
    return Type::CreateInstance;
}
template <> constexpr Type typeOf<QueryInterfaceRequest>() {
    return Type::QueryInterface;
}
template <> constexpr Type typeOf<ReleaseRequest>() {
    return Type::Release;
}
template <> constexpr Type typeOf<CallRequest>() {
    return Type::Call;
}
template <> constexpr Type typeOf<TypeInfoCountRequest>() {
    return Type::TypeInfoCount;
}
template <> constexpr Type typeOf<IdsOfNamesRequest>() {
    return Type::IdsOfNames;
}
template <> constexpr Type typeOf<InvokeRequest>() {
    return Type::Invoke;
}
template <> constexpr Type typeOf<StatusReply>() {
    return Type::Status;
}
template <> constexpr Type typeOf<ActivateReply>() {
    return Type::ActivateResult;
}
template <> constexpr Type typeOf<CreateReply>() {
    return Type::Created;
}
template <> constexpr Type typeOf<CallReply>() {
    return Type::CallResult;
}
template <> constexpr Type typeOf<TypeInfoCountReply>() {
    return Type::TypeInfoCountResult;
}
template <> constexpr Type typeOf<IdsOfNamesReply>() {
    return Type::IdsOfNamesResult;
}
template <> constexpr Type typeOf<InvokeReply>() {
    return Type::InvokeResult;
}

// These are the scalar element types that getVariant accepts in arrays besides BSTR and VARIANT;
// putArray writes the same set.
bool isScalarElement(VARTYPE vt) {
    return vt == VT_I2 || vt == VT_I4 || vt == VT_BOOL;
}

// -- The fields of each message -----------------------------------------------------------

// One list per message, in wire order, that both the Writer and the Reader walk: v(a, b, ...)
// writes or reads each field by its type. Of<T, V> is const T for the Writer.
template <class T, class V> using Of = std::conditional_t<V::kWrites, const T, T>;

// The by-reference marks of an invoke: one flag for each argument, without a count of its own.
template <class Marks> struct FlagPerArgument {
    // args gives the number of marks. On the reading side it must already have been read, which is
    // why the invoke request lists m.args before the marks.
    Marks& marks;
    const std::vector<Variant>& args; // read when the marks are, after the arguments
};
template <class Marks>
FlagPerArgument(Marks&, const std::vector<Variant>&) -> FlagPerArgument<Marks>;

template <class V> void fields(V& v, Of<ErrorObjectData, V>& e) {
    v(e.guid, e.source, e.description, e.helpFile, e.helpContext);
}
template <class V> void fields(V& v, Of<ExcepInfoData, V>& e) {
    v(e.wCode, e.source, e.description, e.helpFile, e.helpContext, e.scode);
}
// The session is the last field because an absent session is written as no bytes at all, and the
// Reader takes any bytes left as a session.
template <class V> void fields(V& v, Of<ActivateRequest, V>& m) {
    v(m.clsid, m.session);
}
template <class V> void fields(V& v, Of<RegisterClassRequest, V>& m) {
    v(m.clsid, m.port, m.pid);
}
template <class V> void fields(V& v, Of<RevokeClassRequest, V>& m) {
    v(m.clsid);
}
template <class V> void fields(V& v, Of<CreateInstanceRequest, V>& m) {
    v(m.clsid, m.iid, m.probe);
}
template <class V> void fields(V& v, Of<QueryInterfaceRequest, V>& m) {
    v(m.objectId, m.iid);
}
template <class V> void fields(V& v, Of<ReleaseRequest, V>& m) {
    v(m.objectId, m.count);
}
template <class V> void fields(V& v, Of<CallRequest, V>& m) {
    v(m.objectId, m.iid, m.method, m.args);
}
template <class V> void fields(V& v, Of<TypeInfoCountRequest, V>& m) {
    v(m.objectId);
}
template <class V> void fields(V& v, Of<IdsOfNamesRequest, V>& m) {
    v(m.objectId, m.riid, m.lcid, m.names);
}
// The marks follow args, so that the Reader knows their count from the arguments it has already
// read.
template <class V> void fields(V& v, Of<InvokeRequest, V>& m) {
    v(m.objectId, m.dispid, m.riid, m.lcid, m.flags, m.args, FlagPerArgument{m.byRef, m.args},
      m.namedArgs, m.wantResult);
}
template <class V> void fields(V& v, Of<StatusReply, V>& m) {
    v(m.hr);
}
template <class V> void fields(V& v, Of<ActivateReply, V>& m) {
    v(m.hr, m.port, m.detail);
}
template <class V> void fields(V& v, Of<CreateReply, V>& m) {
    v(m.hr, m.objectId, m.probed);
}
template <class V> void fields(V& v, Of<CallReply, V>& m) {
    v(m.hr, m.args, m.error);
}
template <class V> void fields(V& v, Of<TypeInfoCountReply, V>& m) {
    v(m.hr, m.count);
}
template <class V> void fields(V& v, Of<IdsOfNamesReply, V>& m) {
    v(m.hr, m.dispids);
}
template <class V> void fields(V& v, Of<InvokeReply, V>& m) {
    v(m.hr, m.result, m.byRefValues, m.excepInfo, m.argErr, m.error);
}

// The fewest bytes that one element of a list takes, to check a count against the frame.
template <class E> constexpr std::size_t minWireBytes() {
    // Only the length or type prefix is counted, so a count is refused when even empty items would
    // not fit; for example 1000 BStrs need at least 4000 bytes left.
    if constexpr (std::is_same_v<E, GUID>)
        return 16;
    else if constexpr (std::is_same_v<E, BStr>)
        return 4; // its length
    else if constexpr (std::is_same_v<E, Variant>)
        return 2; // its type
    else
        return sizeof(E);
}

// The longest allowed name, computed at compile time, bounds the length of a name when reading.
constexpr std::size_t kMaxSessionNameBytes =
    std::max_element(kSessionVariableNames.begin(), kSessionVariableNames.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

// bool is excluded, so flags go through field(bool) as one byte of 0 or 1 and not as raw bytes of
// sizeof(bool).
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// -- Writing -------------------------------------------------------------------------------

// Writes into a buffer of the right size: a first pass without a buffer only counts the bytes
// (one allocation for a frame of any size).
class Writer {
public:
    Writer() = default; // counts
    explicit Writer(char* out) : out_(out) {}

    std::size_t size() const { return size_; }

    // Without a buffer only size_ moves. The writing pass relies on the buffer having exactly the
    // counted size, so both passes must produce the same bytes.
    void raw(const void* bytes, std::size_t n) {
        if (out_)
            std::memcpy(out_ + size_, bytes, n);
        size_ += n;
    }
    template <class T> void put(T value) {
        static_assert(std::is_integral_v<T>);
        raw(&value, sizeof value);
    }
    // 16 bytes: the three leading fields in little-endian order, then Data4 as it is.
    void putGuid(const GUID& g) {
        put(g.Data1);
        put(g.Data2);
        put(g.Data3);
        raw(g.Data4.data(), 8);
    }
    // The length is in 16-bit units, written as a 32-bit count followed by two bytes per unit; for
    // example a string of 3 units takes 4 + 6 = 10 bytes.
    void putString(const BStr& s) {
        if (s.length() > Limits::kMaxStringUnits)
            throw EncodeError(EncodeError::Kind::TooLarge, "string too long");
        put(static_cast<std::uint32_t>(s.length()));
        raw(s.data(), s.length() * 2);
    }
    void putBytes(const std::string& bytes) { // within 16 bits, checked by the caller
        put(static_cast<std::uint16_t>(bytes.size()));
        raw(bytes.data(), bytes.size());
    }
    void putCount(std::size_t n, std::size_t limit) {
        if (n > limit)
            throw EncodeError(EncodeError::Kind::TooLarge, "list too long");
        put(static_cast<std::uint32_t>(n));
    }

    // A by-reference variant is written as the value it refers to, so the reader always gets a
    // plain value. Only the listed types and arrays have a wire form, and depth counts array
    // nesting toward kMaxNesting.
    void putVariant(const Variant& value, std::uint32_t depth) {
        const Variant& v = value.deref();
        const VARTYPE vt = v.vt();
        put(vt);
        switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            return;
        case VT_I2:
            put(v.iVal());
            return;
        case VT_I4:
            put(v.lVal());
            return;
        case VT_BOOL:
            put(v.boolVal());
            return;
        case VT_ERROR:
            put(v.scode());
            return;
        case VT_BSTR:
            putString(v.bstrVal());
            return;
        default:
            break;
        }
        if (!(vt & VT_ARRAY))
            throw EncodeError(EncodeError::Kind::NoWireForm, "variant type without a wire form");
        if (depth >= Limits::kMaxNesting)
            throw EncodeError(EncodeError::Kind::TooLarge, "arrays nested too deeply");
        putArray(v.parray(), depth + 1);
    }

    // Layout: a 16-bit dimension count, then each dimension's lower bound and element count (8
    // bytes), then every element in a.at order. VARIANT elements recurse at the same depth, which
    // putVariant raises only when the element is itself an array.
    void putArray(const SafeArray& a, std::uint32_t depth) {
        if (a.dims() > Limits::kMaxArrayDims || a.elementCount() > Limits::kMaxArrayElements)
            throw EncodeError(EncodeError::Kind::TooLarge, "array too large");
        // The reader refuses more in one message; what it would refuse is never sent.
        elements_ += a.elementCount();
        if (elements_ > Limits::kMaxTotalElements)
            throw EncodeError(EncodeError::Kind::TooLarge, "arrays too large for one message");
        put(static_cast<std::uint16_t>(a.dims()));
        for (const SafeArrayBound& b : a.bounds()) {
            put(b.lLbound);
            put(b.cElements);
        }
        const VARTYPE et = a.elementType();
        const std::size_t n = a.elementCount();
        for (std::size_t i = 0; i < n; ++i) {
            const Variant& e = a.at(i);
            switch (et) {
            case VT_BSTR:
                putString(e.bstrVal());
                break;
            case VT_VARIANT:
                putVariant(e, depth);
                break;
            case VT_I2:
                put(e.iVal());
                break;
            case VT_I4:
                put(e.lVal());
                break;
            case VT_BOOL:
                put(e.boolVal());
                break;
            default:
                throw EncodeError(EncodeError::Kind::NoWireForm,
                                  "array element type without a wire form");
            }
        }
    }

    static constexpr bool kWrites = true;

    // The fold writes the fields left to right, in the order that fields() lists them.
    template <class... F> void operator()(F&&... f) { (field(std::forward<F>(f)), ...); }

    template <Integer T> void field(T value) { put(value); }
    void field(bool flag) { put(static_cast<std::uint8_t>(flag ? 1 : 0)); }
    void field(const GUID& g) { putGuid(g); }
    void field(const BStr& s) { putString(s); }
    void field(const Variant& v) { putVariant(v, 0); }
    void field(const ErrorObjectData& e) { fields(*this, e); }
    void field(const ExcepInfoData& e) { fields(*this, e); }
    // A one-byte presence flag comes first, and the fields follow only when the value is present.
    void field(const std::optional<ErrorObjectData>& e) {
        field(e.has_value());
        if (e)
            field(*e);
    }
    template <class E> void field(const std::vector<E>& list) {
        putCount(list.size(), Limits::kMaxListItems);
        for (const E& e : list)
            field(e);
    }
    // A message's last field: nothing at all when absent.
    void field(const std::optional<Session>& session) {
        if (!session)
            return;
        if (sessionProblem(*session))
            throw EncodeError(EncodeError::Kind::NoWireForm, sessionProblem(*session));
        put(static_cast<std::uint32_t>(session->size()));
        for (const SessionVariable& v : *session) {
            putBytes(v.name);
            putBytes(v.value);
        }
    }
    // Only the marks are written, one flag byte each; their count is implied by the argument list
    // written just before them.
    template <class Marks> void field(FlagPerArgument<Marks> f) {
        if (f.marks.size() != f.args.size())
            throw EncodeError(EncodeError::Kind::NoWireForm,
                              "by-reference marks do not match the arguments");
        for (std::uint8_t b : f.marks)
            field(b != 0);
    }

private:
    char* out_ = nullptr;
    std::size_t size_ = 0;
    // Counted over every array of this message and separately for each pass, so the limit matches
    // the Reader's total for a message.
    std::size_t elements_ = 0; // in all arrays so far
};

// -- Reading -------------------------------------------------------------------------------

struct DecodeError {
    const char* reason;
};

class Reader {
public:
    // Reads forward from p_. Every getter calls need first, so a truncated frame throws
    // DecodeError instead of reading past end_.
    explicit Reader(std::span<const std::uint8_t> bytes)
        : p_(bytes.data()), end_(p_ + bytes.size()) {}

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    void need(std::size_t n) const {
        if (n > remaining())
            throw DecodeError{"truncated"};
    }

    template <class T> T get() {
        static_assert(std::is_integral_v<T>);
        need(sizeof(T));
        T value;
        std::memcpy(&value, p_, sizeof value);
        p_ += sizeof value;
        return value;
    }
    // Only 0 and 1 are accepted, so a flag has exactly one encoding.
    bool getFlag() {
        const auto b = get<std::uint8_t>();
        if (b > 1)
            throw DecodeError{"bad flag"};
        return b == 1;
    }
    // VARIANT_TRUE or VARIANT_FALSE, nothing else.
    bool getBool() {
        const auto b = get<std::int16_t>();
        if (b != VARIANT_TRUE && b != VARIANT_FALSE)
            throw DecodeError{"bad boolean"};
        return b == VARIANT_TRUE;
    }
    GUID getGuid() {
        GUID g;
        g.Data1 = get<std::uint32_t>();
        g.Data2 = get<std::uint16_t>();
        g.Data3 = get<std::uint16_t>();
        need(8);
        std::memcpy(g.Data4.data(), p_, 8);
        p_ += 8;
        return g;
    }
    // n * 2 is computed in size_t after the limit check, so it cannot overflow; for example n = 5
    // needs 10 bytes.
    BStr getString() {
        const auto n = get<std::uint32_t>();
        if (n > Limits::kMaxStringUnits)
            throw DecodeError{"string longer than the limit"};
        need(std::size_t(n) * 2);
        BStr s = BStr::fromUnits(p_, n);
        p_ += std::size_t(n) * 2;
        return s;
    }
    std::string getBytes(std::size_t limit) {
        const auto n = get<std::uint16_t>();
        if (n > limit)
            throw DecodeError{"text longer than the limit"};
        need(n);
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    // A count of items of at least minBytes each, checked before anything is made for them.
    std::uint32_t getCount(std::size_t limit, std::size_t minBytes) {
        const auto n = get<std::uint32_t>();
        if (n > limit)
            throw DecodeError{"list longer than the limit"};
        // For example a count of 100 Variants with 150 bytes left fails, since each one needs at
        // least its 2-byte type.
        if (std::size_t(n) * minBytes > remaining())
            throw DecodeError{"list longer than the frame"};
        return n;
    }

    // Accepts only what Writer produces: the scalar types listed, BSTR, or an array whose element
    // type is BSTR, VARIANT or one of the scalars; anything else refuses the frame.
    Variant getVariant(std::uint32_t depth) {
        const auto vt = get<VARTYPE>();
        switch (vt) {
        case VT_EMPTY:
            return Variant();
        case VT_NULL:
            return Variant::null();
        case VT_I2:
            return Variant(get<std::int16_t>());
        case VT_I4:
            return Variant(get<std::int32_t>());
        case VT_BOOL:
            return Variant(getBool());
        case VT_ERROR:
            return Variant::error(get<std::int32_t>());
        case VT_BSTR:
            return Variant(getString());
        default:
            break;
        }
        const VARTYPE et = vt & ~VT_ARRAY;
        if (!(vt & VT_ARRAY) || !(et == VT_BSTR || et == VT_VARIANT || isScalarElement(et)))
            throw DecodeError{"unknown variant type"};
        if (depth >= Limits::kMaxNesting)
            throw DecodeError{"arrays nested too deeply"};
        return Variant(getArray(et, depth + 1));
    }

    // The checks run in this order: 1 to kMaxArrayDims dimensions, a last index that fits in 32
    // bits for each dimension, a product within kMaxArrayElements, the total for the message, and
    // the smallest encoded size against the bytes left. For example counts 3 and 4 give 12
    // elements, and VT_I4 then needs at least 48 bytes.
    SafeArray getArray(VARTYPE et, std::uint32_t depth) {
        const auto dims = get<std::uint16_t>();
        if (dims == 0 || dims > Limits::kMaxArrayDims)
            throw DecodeError{"bad number of array dimensions"};
        need(std::size_t(dims) * 8);
        std::vector<SafeArrayBound> bounds(dims);
        std::uint64_t total = 1;
        for (SafeArrayBound& b : bounds) {
            b.lLbound = get<std::int32_t>();
            b.cElements = get<std::uint32_t>();
            // For example lLbound 2147483647 with cElements 2 would end at 2147483648, past
            // INT32_MAX, and is refused.
            if (b.cElements > 0 && std::int64_t(b.lLbound) + b.cElements - 1 >
                                       std::numeric_limits<std::int32_t>::max())
                throw DecodeError{"array bound overflows"};
            total *= b.cElements; // at most 2^20 after each step, so no overflow
            if (total > Limits::kMaxArrayElements)
                throw DecodeError{"array larger than the limit"};
        }
        // Written as a subtraction so that nothing can overflow; elements_ holds what earlier
        // arrays of this message have already taken.
        if (total > Limits::kMaxTotalElements - elements_)
            throw DecodeError{"arrays of the message larger than the limit"};
        // The smallest encoded element: 2 bytes for a VARIANT's type, an I2 or a BOOL, and 4 bytes
        // for an I4 or a BSTR's length.
        const std::size_t minBytes = et == VT_VARIANT ? 2 : et == VT_I4 || et == VT_BSTR ? 4 : 2;
        if (total * minBytes > remaining())
            throw DecodeError{"array larger than the frame"};
        elements_ += static_cast<std::uint32_t>(total);

        // The elements go into the array as they are read, without filling it first.
        std::vector<Variant> elements;
        elements.reserve(total);
        for (std::size_t i = 0; i < total; ++i) {
            switch (et) {
            case VT_BSTR:
                elements.emplace_back(getString());
                break;
            case VT_VARIANT:
                elements.push_back(getVariant(depth));
                break;
            case VT_I2:
                elements.emplace_back(get<std::int16_t>());
                break;
            case VT_I4:
                elements.emplace_back(get<std::int32_t>());
                break;
            default:
                // Only VT_BOOL can reach this point, since getVariant admits no other element
                // type.
                elements.emplace_back(getBool());
                break;
            }
        }
        // An EVariantError raised here is reported by decodeMessage as an array that cannot be
        // made.
        return SafeArray(et, std::move(bounds), std::move(elements));
    }

    static constexpr bool kWrites = false;

    template <class... F> void operator()(F&&... f) { (field(std::forward<F>(f)), ...); }

    template <Integer T> void field(T& value) { value = get<T>(); }
    void field(bool& flag) { flag = getFlag(); }
    void field(GUID& g) { g = getGuid(); }
    void field(BStr& s) { s = getString(); }
    void field(Variant& v) { v = getVariant(0); }
    void field(ErrorObjectData& e) { fields(*this, e); }
    void field(ExcepInfoData& e) { fields(*this, e); }
    void field(std::optional<ErrorObjectData>& e) {
        if (getFlag())
            field(e.emplace());
    }
    template <class E> void field(std::vector<E>& list) {
        const auto n = getCount(Limits::kMaxListItems, minWireBytes<E>());
        list.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            field(list.emplace_back());
    }
    // An absent session is recognized by there being no bytes left, which works only because it is
    // the last field. The minimum of 4 bytes per variable is its two 16-bit lengths.
    void field(std::optional<Session>& session) {
        if (remaining() == 0)
            return;
        const auto n = getCount(kSessionVariableNames.size(), 4);
        Session& s = session.emplace();
        s.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            SessionVariable& v = s.emplace_back();
            v.name = getBytes(kMaxSessionNameBytes);
            v.value = getBytes(kMaxSessionValueBytes);
        }
        // The same check the Writer applies, so unknown, repeated, overlong or NUL-bearing entries
        // refuse the frame.
        if (const char* problem = sessionProblem(s))
            throw DecodeError{problem};
    }
    // There is one flag byte per argument already read, and need checks all of them before any is
    // taken.
    template <class Marks> void field(FlagPerArgument<Marks> f) {
        need(f.args.size());
        f.marks.reserve(f.args.size());
        for (std::size_t i = 0; i < f.args.size(); ++i)
            f.marks.push_back(getFlag() ? 1 : 0);
    }

    // The message of the type that the frame names, read field by field.
    template <std::size_t I = 0> Body body(Type type) {
        // Walks the Body alternatives at compile time until one's typeOf matches, and throws when
        // the type byte matches none of them; for example Type::Call reaches CallRequest and reads
        // objectId, iid, method and args.
        if constexpr (I == std::variant_size_v<Body>) {
            throw DecodeError{"unknown message type"};
        } else {
            using T = std::variant_alternative_t<I, Body>;
            if (type != typeOf<T>())
                return body<I + 1>(type);
            T m;
            fields(*this, m);
            return m;
        }
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint32_t elements_ = 0;
};

} // namespace

// Relies on every reply type being numbered at or above Status.
bool Message::isReply() const {
    return std::visit(
        [](const auto& b) { return typeOf<std::decay_t<decltype(b)>>() >= Type::Status; }, body);
}

// Runs the same writing code twice: once counting with a length of 0, then into out sized to that
// count. The length field covers everything after itself, so it is the counted size less its own 4
// bytes.
void encodeFrame(std::uint32_t callId, const Body& body, QByteArray* out) {
    const auto write = [&](Writer& w, std::uint32_t length) {
        w.put(length);
        w.put(kWireVersion);
        std::visit(
            [&](const auto& b) {
                w.put(static_cast<std::uint8_t>(typeOf<std::decay_t<decltype(b)>>()));
                w.put(callId);
                fields(w, b);
            },
            body);
    };
    Writer counter;
    write(counter, 0);
    const std::size_t length = counter.size() - 4;
    // Checked on the counted size, before any buffer is made.
    if (length > Limits::kMaxFrameBytes)
        throw EncodeError(EncodeError::Kind::TooLarge, "message larger than a frame");
    out->resize(static_cast<qsizetype>(counter.size()));
    Writer w(out->data());
    write(w, static_cast<std::uint32_t>(length));
}

QByteArray encodeFrame(std::uint32_t callId, const Body& body) {
    QByteArray out;
    encodeFrame(callId, body, &out);
    return out;
}

// Builds a reply of the same kind as reply but with status hr, keeping the list sizes so that
// every argument, dispid or probe still has its slot. Only RPC_S_OUT_OF_RESOURCES_HR brings an
// error object, whose description is kAnswerTooLargeText.
Body failureReply(const Body& reply, HRESULT hr) {
    std::optional<ErrorObjectData> error;
    if (hr == RPC_S_OUT_OF_RESOURCES_HR)
        error = ErrorObjectData{GUID{}, BStr(), BStr::fromAnsi(kAnswerTooLargeText), BStr(), 0};
    return std::visit(
        [&](const auto& r) -> Body {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, CallReply>) {
                return CallReply{hr, std::vector<Variant>(r.args.size()), error};
            } else if constexpr (std::is_same_v<T, InvokeReply>) {
                // As the type library's dispatch reports a failing method.
                InvokeReply out;
                out.hr = DISP_E_EXCEPTION;
                out.byRefValues.resize(r.byRefValues.size());
                // The real status travels in scode, while the reply's own hr is DISP_E_EXCEPTION.
                out.excepInfo.scode = hr;
                if (error)
                    out.excepInfo.description = error->description;
                out.error = error;
                return out;
            } else if constexpr (std::is_same_v<T, IdsOfNamesReply>) {
                return IdsOfNamesReply{hr, std::vector<DISPID>(r.dispids.size(), DISPID_UNKNOWN)};
            } else if constexpr (std::is_same_v<T, CreateReply>) {
                // Every probe gets the same failure, and the object id is 0.
                return CreateReply{hr, 0, std::vector<HRESULT>(r.probed.size(), hr)};
            } else if constexpr (requires { T{}.hr; }) {
                T out{};
                out.hr = hr;
                return out;
            } else {
                return StatusReply{hr};
            }
        },
        reply);
}

QByteArray encodeFrame(const Message& message) {
    return encodeFrame(message.callId, message.body);
}

// Takes the payload that follows the version: the type byte, the call id, then the body, and any
// bytes left over fail the decode. DecodeError, EVariantError and bad_alloc become the reason in
// the result.
DecodeResult decodeMessage(std::span<const std::uint8_t> bytes) {
    DecodeResult result;
    try {
        Reader r(bytes);
        // An unknown type byte is cast anyway; body then finds no match and throws.
        const auto type = static_cast<Type>(r.get<std::uint8_t>());
        Message m;
        m.callId = r.get<std::uint32_t>();
        m.body = r.body(type);
        if (r.remaining() != 0)
            throw DecodeError{"bytes after the message"};
        result.message = std::move(m);
    } catch (const DecodeError& e) {
        result.error = e.reason;
    } catch (const EVariantError&) {
        result.error = "array that cannot be made";
    } catch (const std::bad_alloc&) {
        result.error = "out of memory";
    }
    return result;
}

void FrameAssembler::append(const char* data, std::size_t size) {
    if (size == 0)
        return;
    std::memcpy(prepare(size), data, size);
    commit(size);
}

// Reuses space: a buffer whose frames have all been consumed is reset, and when more than 64 KiB
// has been consumed and that is over half the buffer, the consumed part is erased. The returned
// pointer stays valid only until buffer_ is next resized.
char* FrameAssembler::prepare(std::size_t size) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > (1u << 16) && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.resize(buffer_.size() + size);
    prepared_ = size;
    return reinterpret_cast<char*>(buffer_.data() + buffer_.size() - size);
}

// A filled count above prepared_ is clamped so that at most the prepared bytes are kept, and a
// smaller count shrinks the buffer back.
void FrameAssembler::commit(std::size_t filled) {
    buffer_.resize(buffer_.size() - prepared_ + std::min(filled, prepared_));
    prepared_ = 0;
}

// length counts the version, type, call id and body; the smallest, 7, is the 2-byte version plus
// the 1-byte type and the 4-byte call id. For example a length of 11 needs 15 buffered bytes. The
// payload excludes the version and stays valid only until the next prepare, which may move or
// erase buffer_.
FrameAssembler::Status FrameAssembler::next(std::span<const std::uint8_t>* payload,
                                            std::string* error) {
    const std::size_t have = buffered();
    if (have < kFrameHeaderBytes)
        return Status::NeedMore;
    std::uint32_t length;
    std::uint16_t version;
    std::memcpy(&length, buffer_.data() + start_, 4);
    std::memcpy(&version, buffer_.data() + start_ + 4, 2);
    if (length < 2 + 5 || length > maxFrameBytes_) {
        *error = "frame length out of bounds";
        return Status::Error;
    }
    if (version != kWireVersion) {
        *error = "unknown frame version";
        return Status::Error;
    }
    if (have < 4 + std::size_t(length))
        return Status::NeedMore;
    *payload =
        std::span<const std::uint8_t>(buffer_.data() + start_ + kFrameHeaderBytes, length - 2);
    // start_ moves past the frame, so a later prepare can drop the consumed bytes.
    start_ += 4 + std::size_t(length);
    return Status::Frame;
}

} // namespace automation::rpc
