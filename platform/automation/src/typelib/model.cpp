/*
 * Converts a Library to and from a versioned binary blob. The blob holds a header (magic, format
 * version, a reserved word, payload size and a CRC-32 of the payload), followed by the payload
 * written field by field in little-endian order. Writer appends and Reader consumes in mirrored
 * order, so each write function and its read counterpart must change together. decode checks the
 * header and checksum, reads with a Reader whose first failure sticks, demands that the payload be
 * consumed exactly, and accepts the result only if validate passes; encode does not validate.
 */
#include "automation/interfaceinfo.h"
#include "automation/typelibmodel.h"

#include <array>
#include <cstring>
#include <set>
#include <unordered_set>

namespace automation::tlb {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'R', 'T', 'L', 'B'};
// Tag byte written before each entry, which tells decode which reader to use.
constexpr std::uint8_t kKindInterface = 1;
constexpr std::uint8_t kKindCoclass = 2;

// Fewest bytes that one element of each list takes, so that a count can be checked against
// what remains before anything is reserved.
constexpr std::size_t kMinString = 4;
constexpr std::size_t kMinGuid = 16;
constexpr std::size_t kMinImport = kMinGuid + 4 + kMinString;
constexpr std::size_t kMinParam = kMinString + 4;
// A function: name length, memid, table index, invkind, callconv, result type and parameter count,
// 20 bytes.
constexpr std::size_t kMinFunction = kMinString + 4 + 2 + 2 + 2 + 2 + 4;
constexpr std::size_t kMinImplType = kMinGuid + 4;
// An entry: kind byte, GUID, name and doc lengths, help context, major, minor, type flags and a
// count, 39 bytes, the size of the smallest coclass.
constexpr std::size_t kMinEntry = 1 + kMinGuid + 2 * kMinString + 4 + 2 + 2 + 2 + 4;

// Folds only ASCII letters, so set keys built from it collide as sameName compares: "Name" and
// "NAME" both become "NAME".
std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

// These are the only parameter types a function may declare, and a by-reference VARIANT is the
// only by-reference type among them.
bool knownParamType(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
    case VT_I2:
    case VT_I4:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_VARIANT | VT_BYREF:
        return true;
    default:
        return false;
    }
}

// Appends values little-endian, so u16(0x1234) adds 34 then 12; a string is a u32 length followed
// by its bytes, with no terminator.
class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // Writes the GUID field by field, so the bytes do not depend on how the host lays out the
    // struct.
    void guid(const GUID& g) {
        u32(g.Data1);
        u16(g.Data2);
        u16(g.Data3);
        for (auto b : g.Data4)
            u8(b);
    }
    void str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }
    std::vector<std::uint8_t>& bytes() { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// Every read checks the bytes that remain; the first failure sticks and ends the decoding.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == in_.size(); }
    std::size_t remaining() const { return in_.size() - pos_; }
    void fail() { ok_ = false; }

    // After a failure need keeps returning false, so every later read yields zero and the loops
    // that check ok() stop.
    std::uint8_t u8() {
        if (!need(1))
            return 0;
        return in_[pos_++];
    }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        // lo is read in its own statement first, so the low byte is always taken before the high
        // byte.
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | (std::uint32_t(u16()) << 16);
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    GUID guid() {
        GUID g;
        g.Data1 = u32();
        g.Data2 = u16();
        g.Data3 = u16();
        for (auto& b : g.Data4)
            b = u8();
        return g;
    }
    std::string str() {
        const std::uint32_t n = u32();
        // An over-long or truncated string fails the reader and yields an empty string without
        // moving pos_.
        if (n > kMaxStringBytes || !need(n))
            return fail(), std::string();
        std::string s(reinterpret_cast<const char*>(in_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    // A list's count, checked against its limit and against the bytes that remain.
    std::size_t count(std::size_t limit, std::size_t minElementSize) {
        const std::uint32_t n = u32();
        // The product is taken in 64 bits so it cannot wrap; with kMinFunction at 20, a count of
        // 1000 functions needs at least 20000 remaining bytes, so a count the input cannot fill
        // never reaches reserve.
        if (!ok_ || n > limit || std::uint64_t(n) * minElementSize > remaining()) {
            fail();
            return 0;
        }
        return n;
    }

private:
    bool need(std::size_t n) {
        if (!ok_ || remaining() < n)
            ok_ = false;
        return ok_;
    }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The field order here must match readInterface exactly; the kind byte comes first and is read by
// decode's switch.
void writeInterface(Writer& w, const Interface& i) {
    w.u8(kKindInterface);
    w.guid(i.iid);
    w.str(i.name);
    w.str(i.doc);
    w.u32(i.helpContext);
    w.u16(i.major);
    w.u16(i.minor);
    w.u16(i.typeFlags);
    w.guid(i.baseIid);
    w.str(i.baseName);
    w.count(i.functions.size());
    for (const Function& f : i.functions) {
        w.str(f.name);
        w.i32(f.memid);
        w.u16(f.tableIndex);
        w.u16(static_cast<std::uint16_t>(f.invkind));
        w.u16(static_cast<std::uint16_t>(f.callconv));
        w.u16(f.resultVt);
        w.count(f.params.size());
        for (const Param& p : f.params) {
            w.str(p.name);
            w.u16(p.vt);
            w.u16(p.flags);
        }
    }
}

void writeCoclass(Writer& w, const Coclass& c) {
    w.u8(kKindCoclass);
    w.guid(c.clsid);
    w.str(c.name);
    w.str(c.doc);
    w.u32(c.helpContext);
    w.u16(c.major);
    w.u16(c.minor);
    w.u16(c.typeFlags);
    w.count(c.implTypes.size());
    for (const ImplType& t : c.implTypes) {
        w.guid(t.iid);
        w.i32(t.flags);
    }
}

// Reads the fields after the kind byte, which decode has already consumed; after a failed read the
// partly filled object is still returned, and decode discards it through its ok() check.
Interface readInterface(Reader& r) {
    Interface i;
    i.iid = r.guid();
    i.name = r.str();
    i.doc = r.str();
    i.helpContext = r.u32();
    i.major = r.u16();
    i.minor = r.u16();
    i.typeFlags = r.u16();
    i.baseIid = r.guid();
    i.baseName = r.str();
    const std::size_t nf = r.count(kMaxFunctions, kMinFunction);
    i.functions.reserve(nf);
    // The loop stops at the first failed read instead of building the remaining functions from
    // zeros.
    for (std::size_t k = 0; k < nf && r.ok(); ++k) {
        Function f;
        f.name = r.str();
        f.memid = r.i32();
        f.tableIndex = r.u16();
        f.invkind = r.u16();
        f.callconv = r.u16();
        f.resultVt = r.u16();
        const std::size_t np = r.count(kMaxParams, kMinParam);
        f.params.reserve(np);
        for (std::size_t j = 0; j < np && r.ok(); ++j) {
            Param p;
            p.name = r.str();
            p.vt = r.u16();
            p.flags = r.u16();
            f.params.push_back(std::move(p));
        }
        i.functions.push_back(std::move(f));
    }
    return i;
}

Coclass readCoclass(Reader& r) {
    Coclass c;
    c.clsid = r.guid();
    c.name = r.str();
    c.doc = r.str();
    c.helpContext = r.u32();
    c.major = r.u16();
    c.minor = r.u16();
    c.typeFlags = r.u16();
    const std::size_t n = r.count(kMaxImplTypes, kMinImplType);
    c.implTypes.reserve(n);
    for (std::size_t k = 0; k < n && r.ok(); ++k) {
        ImplType t;
        t.iid = r.guid();
        t.flags = r.i32();
        c.implTypes.push_back(t);
    }
    return c;
}

bool validString(const std::string& s) {
    return s.size() <= kMaxStringBytes;
}

// Names are looked up by name and become names in C++: letters, digits and "_".
bool validName(const std::string& s) {
    // Example: "_x1" passes, while "2D", "" and "a-b" fail.
    if (s.empty() || s.size() > kMaxStringBytes || (s[0] >= '0' && s[0] <= '9'))
        return false;
    for (const char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// Beyond valid names, an interface must have unique memids, function names that are unique without
// regard to ASCII case, and only stdcall INVOKE_FUNC functions that return HRESULT.
bool validInterface(const Interface& i) {
    if (!validName(i.name) || !validString(i.doc) || !validName(i.baseName) ||
        i.functions.size() > kMaxFunctions)
        return false;
    std::unordered_set<MEMBERID> ids;
    std::set<std::string> names;
    for (const Function& f : i.functions) {
        if (!validName(f.name) || f.invkind != INVOKE_FUNC || f.callconv != CC_STDCALL ||
            f.resultVt != VT_HRESULT || f.params.size() > kMaxParams ||
            !ids.insert(f.memid).second || !names.insert(asciiUpper(f.name)).second)
            return false;
        std::set<std::string> paramNames;
        for (const Param& p : f.params) {
            // A parameter may carry only the in and out flags, an out parameter must be a
            // by-reference VARIANT, and parameter names must be unique within their function,
            // ignoring ASCII case.
            if (!validName(p.name) || !knownParamType(p.vt) ||
                (p.flags & ~(PARAMFLAG_FIN | PARAMFLAG_FOUT)) != 0 ||
                ((p.flags & PARAMFLAG_FOUT) && p.vt != (VT_VARIANT | VT_BYREF)) ||
                !paramNames.insert(asciiUpper(p.name)).second)
                return false;
        }
    }
    return true;
}

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // The 256-entry table of per-byte remainders is built on the first call; static local
    // initialization runs that step once, even across threads.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The register starts inverted and the result is inverted again, so an empty span gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Checks limits, names and uniqueness without changing lib, returning TYPE_E_INVDATAREAD on the
// first failure; imports are checked only for the length of their file string.
HRESULT validate(const Library& lib) {
    if (!validName(lib.name) || !validString(lib.helpString) || !validString(lib.helpFile) ||
        lib.syskind > SYS_WIN64 || lib.imports.size() > kMaxImports ||
        lib.entries.size() > kMaxEntries)
        return TYPE_E_INVDATAREAD;
    for (const Import& i : lib.imports)
        if (!validString(i.file))
            return TYPE_E_INVDATAREAD;
    // interfaces holds the interface IIDs for coclass references, while guids holds every IID and
    // CLSID, so no two entries of either kind share a GUID.
    std::unordered_set<GUID> interfaces;
    std::unordered_set<GUID> guids;
    for (const Entry& e : lib.entries) {
        if (const auto* i = std::get_if<Interface>(&e)) {
            if (!validInterface(*i) || !guids.insert(i->iid).second)
                return TYPE_E_INVDATAREAD;
            interfaces.insert(i->iid);
        }
    }
    // The second pass lets a coclass name an interface that appears after it in entries; each
    // implemented IID must be an interface of this library.
    for (const Entry& e : lib.entries) {
        if (const auto* c = std::get_if<Coclass>(&e)) {
            if (!validName(c->name) || !validString(c->doc) ||
                c->implTypes.size() > kMaxImplTypes || !guids.insert(c->clsid).second)
                return TYPE_E_INVDATAREAD;
            for (const ImplType& t : c->implTypes)
                if (!interfaces.contains(t.iid))
                    return TYPE_E_INVDATAREAD;
        }
    }
    return S_OK;
}

std::vector<std::uint8_t> encode(const Library& lib) {
    Writer w;
    for (auto b : kMagic)
        w.u8(b);
    w.u16(kFormatVersion);
    w.u16(0);
    // The placeholders give the header its final size; both fields cover only the bytes after the
    // header, so they are patched once the payload is complete.
    w.u32(0); // payload size, filled in below
    w.u32(0); // checksum, filled in below
    w.guid(lib.libid);
    w.str(lib.name);
    w.str(lib.helpString);
    w.str(lib.helpFile);
    w.u32(lib.helpContext);
    w.u16(lib.major);
    w.u16(lib.minor);
    w.u32(lib.lcid);
    w.u32(lib.syskind);
    w.u16(lib.flags);
    w.count(lib.imports.size());
    for (const Import& i : lib.imports) {
        w.guid(i.libid);
        w.u16(i.major);
        w.u16(i.minor);
        w.str(i.file);
    }
    w.count(lib.entries.size());
    for (const Entry& e : lib.entries) {
        if (const auto* i = std::get_if<Interface>(&e))
            writeInterface(w, *i);
        else
            writeCoclass(w, std::get<Coclass>(e));
    }
    std::vector<std::uint8_t>& out = w.bytes();
    // Size and checksum are patched in little-endian, with the size at offset 8, right after the
    // magic, version and reserved word.
    const std::uint32_t size = static_cast<std::uint32_t>(out.size() - kHeaderSize);
    const std::uint32_t sum = crc32(std::span(out).subspan(kHeaderSize));
    for (int k = 0; k < 4; ++k) {
        out[8 + k] = static_cast<std::uint8_t>(size >> (8 * k));
        out[kChecksumOffset + k] = static_cast<std::uint8_t>(sum >> (8 * k));
    }
    // out refers to the writer's buffer, so moving it avoids a copy; w is not used afterwards.
    return std::move(out);
}

HRESULT decode(std::span<const std::uint8_t> blob, Library* out) {
    if (!out)
        return E_POINTER;
    // The size limits and magic are checked first, so an oversized blob is refused before any
    // checksum work.
    if (blob.size() < kHeaderSize || blob.size() > kMaxBlobSize ||
        !std::equal(kMagic.begin(), kMagic.end(), blob.begin()))
        return TYPE_E_INVDATAREAD;
    Reader header(blob.first(kHeaderSize));
    // The magic was compared above, so its word is skipped; the reserved word after the version is
    // skipped as well.
    header.u32();
    if (header.u16() != kFormatVersion)
        return TYPE_E_UNSUPFORMAT;
    header.u16();
    const std::uint32_t size = header.u32();
    const std::uint32_t sum = header.u32();
    const auto payload = blob.subspan(kHeaderSize);
    // The stored size must equal the payload's size exactly, and the CRC covers only the payload,
    // not the header.
    if (size != payload.size() || sum != crc32(payload))
        return TYPE_E_INVDATAREAD;

    Reader r(payload);
    Library lib;
    lib.libid = r.guid();
    lib.name = r.str();
    lib.helpString = r.str();
    lib.helpFile = r.str();
    lib.helpContext = r.u32();
    lib.major = r.u16();
    lib.minor = r.u16();
    lib.lcid = r.u32();
    lib.syskind = r.u32();
    lib.flags = r.u16();
    const std::size_t ni = r.count(kMaxImports, kMinImport);
    // Imports are not reserved up front; count has already limited how many can be read.
    for (std::size_t k = 0; k < ni && r.ok(); ++k) {
        Import i;
        i.libid = r.guid();
        i.major = r.u16();
        i.minor = r.u16();
        i.file = r.str();
        lib.imports.push_back(std::move(i));
    }
    const std::size_t ne = r.count(kMaxEntries, kMinEntry);
    lib.entries.reserve(ne);
    for (std::size_t k = 0; k < ne && r.ok(); ++k) {
        switch (r.u8()) {
        case kKindInterface:
            lib.entries.emplace_back(readInterface(r));
            break;
        case kKindCoclass:
            lib.entries.emplace_back(readCoclass(r));
            break;
        // An unknown kind byte fails the reader, which ends the loop.
        default:
            r.fail();
        }
    }
    // Trailing bytes after the last entry are an error, as is any failed read; *out is written
    // only after every check passes, so it is left untouched on failure.
    if (!r.ok() || !r.atEnd() || FAILED(validate(lib)))
        return TYPE_E_INVDATAREAD;
    *out = std::move(lib);
    return S_OK;
}

} // namespace automation::tlb
