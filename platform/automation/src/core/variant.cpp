/*
 * Implements a variant value and its safe arrays, with conversions among empty, null, 16- and
 * 32-bit integer, boolean and string values. A SafeArray keeps one bound per dimension and a flat
 * element vector in which the first dimension varies fastest. Stored elements are converted to the
 * array's element type. Variant's array methods first follow a chain of references, then report
 * failures by throwing EVariantError, whereas SafeArray and VariantChangeType return HRESULTs.
 * VariantChangeType is the single conversion path behind element stores, default elements and the
 * to* accessors.
 */
#include "automation/variant.h"

#include "automation/exceptions.h"

#include <charconv>
#include <limits>

namespace {

// These are the only element types an array accepts; checkedTotal throws for any other.
bool validElementType(VARTYPE vt) {
    return vt == VT_BSTR || vt == VT_VARIANT || vt == VT_I2 || vt == VT_I4 || vt == VT_BOOL;
}

// A default element is an empty variant converted to vt: 0 for VT_I2 and VT_I4, false for VT_BOOL,
// an empty string for VT_BSTR. The result is ignored because conversions from empty to each of
// these succeed, while VT_VARIANT arrays keep plain empty values.
Variant emptyOf(VARTYPE vt) {
    Variant v;
    if (vt != VT_VARIANT)
        (void)VariantChangeType(&v, Variant(), 0, vt);
    return v;
}

[[noreturn]] void raise(const char* text) {
    throw EVariantError(text);
}

// Decimal text with optional blanks around it and an optional sign.
HRESULT parseInteger(std::u16string_view text, std::int64_t* out) {
    // Only spaces and tabs are trimmed, at both ends, so " -12\t" parses as -12.
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    // Empty or all-blank text is a mismatch, not zero.
    if (b == e)
        return DISP_E_TYPEMISMATCH;
    bool negative = false;
    if (text[b] == u'+' || text[b] == u'-') {
        negative = text[b] == u'-';
        if (++b == e)
            return DISP_E_TYPEMISMATCH;
    }
    // Every character is looked at first: a text that is no number is a mismatch, however long.
    std::int64_t value = 0;
    bool overflow = false;
    for (std::size_t i = b; i < e; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return DISP_E_TYPEMISMATCH;
        if (!overflow) {
            value = value * 10 + (text[i] - u'0');
            // Past 2^40 the value already exceeds any 32-bit target, so accumulation stops there;
            // value*10 then can never overflow int64. For example, a text of 25 nines gives
            // DISP_E_OVERFLOW instead of a wrapped number.
            overflow = value > (std::int64_t(1) << 40);
        }
    }
    if (overflow)
        return DISP_E_OVERFLOW;
    *out = negative ? -value : value;
    return S_OK;
}

// Only ASCII a–z are folded to uppercase; other characters must match exactly.
bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

BStr decimal(std::int64_t v) {
    char buf[24];
    // The 24 bytes hold any int64, at most 20 characters with the sign, so the error code cannot
    // signal a short buffer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return BStr::fromAnsi(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SafeArray

SafeArray::SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds)
    : vt_(elementType), bounds_(std::move(bounds)) {
    // checkedTotal throws before anything is allocated, so an invalid type or bound leaves no
    // array.
    data_.assign(static_cast<std::size_t>(checkedTotal()), emptyOf(vt_));
}

SafeArray::SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds,
                     std::vector<Variant> elements)
    : vt_(elementType), bounds_(std::move(bounds)), data_(std::move(elements)) {
    // The element count must equal the product of the dimensions' counts exactly.
    if (checkedTotal() != data_.size())
        raise(SVarArrayCreate);
    for (const Variant& e : data_)
        if (vt_ == VT_VARIANT ? e.isByRef() : e.vt() != vt_)
            raise(SVarArrayCreate);
}

// Returns the product of all dimensions' counts, checked after each factor. It throws for an
// unsupported type, no dimensions, an upper bound past INT32_MAX or a total over kMaxElements. For
// example, bounds {1, 3} and {0, 4} give 12, and a dimension of count 0 gives an empty array.
std::uint64_t SafeArray::checkedTotal() const {
    if (!validElementType(vt_) || bounds_.empty())
        raise(SVarArrayCreate);
    std::uint64_t total = 1;
    for (const auto& b : bounds_) {
        // The sum is taken in 64 bits: lower bound 2147483647 with 2 elements puts the upper bound
        // at 2147483648 and throws.
        if (std::int64_t(b.lLbound) + std::int64_t(b.cElements) - 1 >
            std::numeric_limits<std::int32_t>::max())
            raise(SVarArrayCreate);
        total *= b.cElements;
        if (total > kMaxElements)
            raise(SVarArrayCreate);
    }
    return total;
}

SafeArray SafeArray::vector(VARTYPE elementType, std::int32_t low, std::int32_t high) {
    // With low 1 and high 0 the count is 0, an empty vector; low 5 and high 3 gives -1 and throws.
    const std::int64_t count = std::int64_t(high) - low + 1;
    if (count < 0)
        raise(SVarArrayCreate);
    return SafeArray(elementType, {{low, static_cast<std::uint32_t>(count)}});
}

// Dimensions are numbered from 1; on failure *out is not written.
HRESULT SafeArray::getLBound(UINT dim, std::int32_t* out) const {
    if (dim < 1 || dim > bounds_.size())
        return DISP_E_BADINDEX;
    *out = bounds_[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArray::getUBound(UINT dim, std::int32_t* out) const {
    if (dim < 1 || dim > bounds_.size())
        return DISP_E_BADINDEX;
    const auto& b = bounds_[dim - 1];
    *out = static_cast<std::int32_t>(std::int64_t(b.lLbound) + b.cElements - 1);
    return S_OK;
}

// Only the last dimension changes, both its count and its lower bound. Because the last dimension
// varies slowest in the flat layout, resizing the vector keeps every surviving element at its
// indices: growing appends and shrinking truncates. On any failure nothing changes.
HRESULT SafeArray::redim(SafeArrayBound last) {
    if (std::int64_t(last.lLbound) + std::int64_t(last.cElements) - 1 >
        std::numeric_limits<std::int32_t>::max())
        return DISP_E_BADINDEX;
    // inner is the element count of one slice of the last dimension, the product of all other
    // dimensions.
    std::uint64_t inner = 1;
    for (std::size_t d = 0; d + 1 < bounds_.size(); ++d)
        inner *= bounds_[d].cElements;
    const std::uint64_t total = inner * last.cElements;
    if (total > kMaxElements)
        return E_OUTOFMEMORY;
    data_.resize(static_cast<std::size_t>(total), emptyOf(vt_));
    bounds_.back() = last;
    return S_OK;
}

// Maps indices to the flat position with the first dimension fastest. For bounds {1, 3} and {0,
// 4}, indices (2, 3) give offset 1 plus 3 times stride 3, which is 10. The result is false for a
// wrong number of indices or any index out of range.
bool SafeArray::flatIndex(std::span<const std::int32_t> indices, std::size_t* flat) const {
    if (indices.size() != bounds_.size())
        return false;
    std::uint64_t pos = 0, stride = 1;
    for (std::size_t d = 0; d < bounds_.size(); ++d) {
        const std::int64_t offset = std::int64_t(indices[d]) - bounds_[d].lLbound;
        if (offset < 0 || offset >= std::int64_t(bounds_[d].cElements))
            return false;
        pos += std::uint64_t(offset) * stride;
        stride *= bounds_[d].cElements;
    }
    *flat = static_cast<std::size_t>(pos);
    return true;
}

HRESULT SafeArray::getElement(std::span<const std::int32_t> indices, Variant* out) const {
    std::size_t flat;
    if (!flatIndex(indices, &flat))
        return DISP_E_BADINDEX;
    *out = data_[flat];
    return S_OK;
}

HRESULT SafeArray::putElement(std::span<const std::int32_t> indices, const Variant& value) {
    std::size_t flat;
    if (!flatIndex(indices, &flat))
        return DISP_E_BADINDEX;
    // A VT_VARIANT array stores the value a reference leads to, not the reference itself.
    if (vt_ == VT_VARIANT) {
        data_[flat] = value.deref();
        return S_OK;
    }
    Variant converted;
    // The conversion goes into a temporary, so a failed conversion leaves the stored element
    // unchanged.
    const HRESULT r = VariantChangeType(&converted, value, 0, vt_);
    if (FAILED(r))
        return r;
    data_[flat] = std::move(converted);
    return S_OK;
}

// Equality needs the same element type, the same bounds including lower bounds, and equal
// elements.
bool operator==(const SafeArray& a, const SafeArray& b) {
    return a.vt_ == b.vt_ && a.bounds_ == b.bounds_ && a.data_ == b.data_;
}

// ---------------------------------------------------------------------------------------------
// Variant

Variant::Variant(SafeArray v) : vt_(VT_ARRAY | v.elementType()), value_(std::move(v)) {}

Variant Variant::error(HRESULT scode) {
    Variant v(VT_ERROR);
    v.value_ = std::int32_t(scode);
    return v;
}

Variant Variant::byRef(Variant* target) {
    Variant v(static_cast<VARTYPE>(VT_BYREF | VT_VARIANT)); // an int would pick Variant(int32_t)
    v.value_ = target;
    return v;
}

// Follows a chain of VT_BYREF|VT_VARIANT references. It stops at a null target or after 16 steps,
// so a cycle cannot loop forever, and the result may then still be a reference.
const Variant& Variant::deref() const {
    const Variant* v = this;
    for (int depth = 0; v->vt_ == (VT_BYREF | VT_VARIANT) && v->pvarVal() && depth < 16; ++depth)
        v = v->pvarVal();
    return *v;
}

Variant& Variant::deref() {
    // Reuses the const walk, so both overloads stop at the same variant.
    return const_cast<Variant&>(std::as_const(*this).deref());
}

bool operator==(const Variant& a, const Variant& b) {
    return a.vt_ == b.vt_ && a.value_ == b.value_;
}

// Failure of any kind, overflow included, throws SInvalidVarCast; for example, text "abc" or
// 40000000000 cannot become an int.
std::int32_t Variant::toInt() const {
    Variant out;
    if (FAILED(VariantChangeType(&out, *this, 0, VT_I4)))
        raise(SInvalidVarCast);
    return out.lVal();
}

bool Variant::toBool() const {
    Variant out;
    if (FAILED(VariantChangeType(&out, *this, 0, VT_BOOL)))
        raise(SInvalidVarCast);
    return out.boolVal() != VARIANT_FALSE;
}

BStr Variant::toBStr() const {
    Variant out;
    // VARIANT_ALPHABOOL makes booleans convert to "True" or "False" rather than to decimal digits.
    if (FAILED(VariantChangeType(&out, *this, VARIANT_ALPHABOOL, VT_BSTR)))
        raise(SInvalidVarCast);
    return out.bstrVal();
}

// A non-array gives 0 rather than an exception, unlike the other array accessors.
int Variant::arrayDimCount() const {
    const Variant& v = deref();
    if (!(v.vt_ & VT_ARRAY))
        return 0;
    return static_cast<int>(v.parray().dims());
}

std::int32_t Variant::arrayLowBound(int dim) const {
    const Variant& v = deref();
    if (!(v.vt_ & VT_ARRAY))
        raise(SVarNotArray);
    std::int32_t out;
    if (dim < 1 || FAILED(v.parray().getLBound(static_cast<UINT>(dim), &out)))
        raise(SVarArrayBounds);
    return out;
}

std::int32_t Variant::arrayHighBound(int dim) const {
    const Variant& v = deref();
    if (!(v.vt_ & VT_ARRAY))
        raise(SVarNotArray);
    std::int32_t out;
    if (dim < 1 || FAILED(v.parray().getUBound(static_cast<UINT>(dim), &out)))
        raise(SVarArrayBounds);
    return out;
}

// Keeps the last dimension's lower bound and moves only its upper bound: with lower bound 1,
// highBound 10 gives 10 elements and highBound 0 empties the dimension. Too many elements throws
// SVarArrayCreate, and other failures throw SVarArrayBounds.
void Variant::arrayRedim(std::int32_t highBound) {
    Variant& v = deref();
    if (!(v.vt_ & VT_ARRAY))
        raise(SVarNotArray);
    SafeArray& a = v.parray();
    const std::int32_t low = a.bounds().back().lLbound;
    const std::int64_t count = std::int64_t(highBound) - low + 1;
    if (count < 0 || count > std::numeric_limits<std::uint32_t>::max())
        raise(SVarArrayBounds);
    const HRESULT r = a.redim({low, static_cast<std::uint32_t>(count)});
    if (r == E_OUTOFMEMORY)
        raise(SVarArrayCreate);
    if (FAILED(r))
        raise(SVarArrayBounds);
}

Variant Variant::arrayGet(std::initializer_list<std::int32_t> indices) const {
    const Variant& v = deref();
    if (!(v.vt_ & VT_ARRAY))
        raise(SVarNotArray);
    Variant out;
    // A wrong number of indices is reported as a bounds error, like an out-of-range index.
    if (FAILED(v.parray().getElement(std::span(indices.begin(), indices.size()), &out)))
        raise(SVarArrayBounds);
    return out;
}

void Variant::arrayPut(std::initializer_list<std::int32_t> indices, const Variant& value) {
    Variant& v = deref();
    if (!(v.vt_ & VT_ARRAY))
        raise(SVarNotArray);
    const HRESULT r = v.parray().putElement(std::span(indices.begin(), indices.size()), value);
    // A bad index and a failed conversion of the value throw different errors.
    if (r == DISP_E_BADINDEX)
        raise(SVarArrayBounds);
    if (FAILED(r))
        raise(SInvalidVarCast);
}

// ---------------------------------------------------------------------------------------------
// Conversions

namespace {

// The value of an empty, integer, boolean or decimal-text variant, for an integer target.
HRESULT integerValue(const Variant& src, std::int64_t* value) {
    // The result is kept in 64 bits so the caller can check the range against the target type.
    switch (src.vt()) {
    case VT_EMPTY:
        *value = 0;
        return S_OK;
    case VT_I2:
        *value = src.iVal();
        return S_OK;
    case VT_I4:
        *value = src.lVal();
        return S_OK;
    case VT_BOOL:
        *value = src.boolVal();
        return S_OK;
    case VT_BSTR:
        return parseInteger(src.bstrVal().str(), value);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

template <class Int> HRESULT fitInteger(std::int64_t value, Variant* dest) {
    // Out-of-range values fail rather than wrap: 40000 fits VT_I4 but gives DISP_E_OVERFLOW for
    // VT_I2.
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
        return DISP_E_OVERFLOW;
    *dest = Variant(static_cast<Int>(value));
    return S_OK;
}

HRESULT toInteger(const Variant& src, VARTYPE vt, Variant* dest) {
    std::int64_t value = 0;
    if (const HRESULT r = integerValue(src, &value); FAILED(r))
        return r;
    // Any vt other than VT_I2 is treated as VT_I4; VariantChangeType passes only these two.
    return vt == VT_I2 ? fitInteger<std::int16_t>(value, dest)
                       : fitInteger<std::int32_t>(value, dest);
}

// "True" or "False" in any case, or a decimal number: not zero is true.
HRESULT textToBool(std::u16string_view s, Variant* dest) {
    if (equalsNoCase(s, u"True")) {
        *dest = Variant(true);
        return S_OK;
    }
    if (equalsNoCase(s, u"False")) {
        *dest = Variant(false);
        return S_OK;
    }
    std::int64_t value = 0;
    const HRESULT r = parseInteger(s, &value);
    if (r == DISP_E_OVERFLOW) { // too many digits for any integer: certainly not zero
        *dest = Variant(true);
        return S_OK;
    }
    if (FAILED(r))
        return r;
    *dest = Variant(value != 0);
    return S_OK;
}

HRESULT toBool(const Variant& src, Variant* dest) {
    // A VT_BOOL source never reaches here, because VariantChangeType returns a value already of
    // its target type unchanged.
    switch (src.vt()) {
    case VT_EMPTY:
        *dest = Variant(false);
        return S_OK;
    case VT_I2:
        *dest = Variant(src.iVal() != 0);
        return S_OK;
    case VT_I4:
        *dest = Variant(src.lVal() != 0);
        return S_OK;
    case VT_BSTR:
        return textToBool(src.bstrVal().str(), dest);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT toBStr(const Variant& src, std::uint16_t flags, Variant* dest) {
    // flags matter only for booleans; other sources ignore them.
    switch (src.vt()) {
    case VT_EMPTY:
        *dest = Variant(BStr());
        return S_OK;
    case VT_I2:
        *dest = Variant(decimal(src.iVal()));
        return S_OK;
    case VT_I4:
        *dest = Variant(decimal(src.lVal()));
        return S_OK;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL)
            *dest = Variant(BStr(src.boolVal() ? u"True" : u"False"));
        else
            *dest = Variant(decimal(src.boolVal()));
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Arrays, null, error codes and references convert to nothing but themselves.
bool convertsAtAll(VARTYPE from, VARTYPE to) {
    // Rejected combinations fail with DISP_E_TYPEMISMATCH before the target type is examined.
    return !((from & VT_ARRAY) || (to & VT_ARRAY) || from == VT_NULL || from == VT_ERROR ||
             (from & VT_BYREF));
}

} // namespace

HRESULT VariantChangeType(Variant* dest, const Variant& source, std::uint16_t flags, VARTYPE vt) {
    const Variant& src = source.deref();
    // A VT_VARIANT target accepts the dereferenced value whatever its type.
    if (vt == VT_VARIANT || vt == src.vt()) {
        if (dest != &src) { // a value already of its type stays, without a copy of an array
            Variant copy = src;
            *dest = std::move(copy);
        }
        return S_OK;
    }
    if (!convertsAtAll(src.vt(), vt))
        return DISP_E_TYPEMISMATCH;
    // Sources the helpers do not handle, such as VT_DISPATCH, fall to their default cases and give
    // DISP_E_TYPEMISMATCH.
    switch (vt) {
    case VT_EMPTY:
        *dest = Variant();
        return S_OK;
    case VT_NULL:
        *dest = Variant::null();
        return S_OK;
    case VT_I2:
    case VT_I4:
        return toInteger(src, vt, dest);
    case VT_BOOL:
        return toBool(src, dest);
    case VT_BSTR:
        return toBStr(src, flags, dest);
    case VT_ERROR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return DISP_E_TYPEMISMATCH;
    default:
        // A target type this code does not know at all is DISP_E_BADVARTYPE, distinct from a known
        // type the value cannot become.
        return DISP_E_BADVARTYPE;
    }
}
