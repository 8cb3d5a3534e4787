#pragma once
// Variants and safe arrays: values that are copied on assignment and freed by their holder.
// The throwing operations raise EVariantError with the runtime's texts.

#include "automation/bstr.h"
#include "automation/types.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <variant>
#include <vector>

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_VOID = 24;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Flags of VariantChangeType.
inline constexpr std::uint16_t VARIANT_ALPHABOOL = 0x2;

// The runtime's texts.
inline constexpr const char* SInvalidVarCast = "Invalid variant type conversion";
inline constexpr const char* SVarNotArray = "Variant is not an array";
inline constexpr const char* SVarArrayBounds = "Variant array index out of bounds";
inline constexpr const char* SVarArrayCreate = "Error creating variant array";

class Variant;

struct SafeArrayBound {
    std::int32_t lLbound = 0;
    std::uint32_t cElements = 0;
    friend bool operator==(const SafeArrayBound&, const SafeArrayBound&) = default;
};

// An array of one element type with one or more dimensions, each with a lower bound and a
// count. Elements are stored with the first dimension varying fastest, so that changing the
// count of the last dimension keeps every element in place.
class SafeArray {
public:
    // Largest number of elements one array may hold: many times the longest word list, and
    // still an allocation that a process survives (each element is a whole Variant).
    static constexpr std::uint64_t kMaxElements = std::uint64_t(1) << 22;

    // Element types: VT_BSTR, VT_VARIANT, VT_I2, VT_I4, VT_BOOL. Raises EVariantError
    // (SVarArrayCreate) for another type, no dimension, a bound whose high end overflows, or
    // more than kMaxElements elements.
    SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds);
    // The same with the elements given in storage order, each of the element type (any value
    // but a reference for VT_VARIANT), and as many as the bounds hold; else SVarArrayCreate.
    // Spares filling the array first when the values are at hand, as a decoder has them.
    SafeArray(VARTYPE elementType, std::vector<SafeArrayBound> bounds,
              std::vector<Variant> elements);
    // A one-dimensional array with bounds low to high (high may be low - 1: no elements).
    static SafeArray vector(VARTYPE elementType, std::int32_t low, std::int32_t high);

    VARTYPE elementType() const { return vt_; }
    UINT dims() const { return static_cast<UINT>(bounds_.size()); }
    const std::vector<SafeArrayBound>& bounds() const { return bounds_; }
    std::size_t elementCount() const;

    // Dimensions count from 1, as the system numbers them; DISP_E_BADINDEX for another.
    [[nodiscard]] HRESULT getLBound(UINT dim, std::int32_t* out) const;
    [[nodiscard]] HRESULT getUBound(UINT dim, std::int32_t* out) const;
    // Changes the last dimension, keeping its lower bound unless a new one is given and keeping
    // every element that still fits; new elements are empty of the element type.
    [[nodiscard]] HRESULT redim(SafeArrayBound last);
    // indices[0] is the index of dimension 1. DISP_E_BADINDEX when their number or any of them
    // does not fit; putElement coerces to the element type (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW).
    [[nodiscard]] HRESULT getElement(std::span<const std::int32_t> indices, Variant* out) const;
    [[nodiscard]] HRESULT putElement(std::span<const std::int32_t> indices, const Variant& value);

    // Element access by position in storage order, for code that walks the whole array.
    const Variant& at(std::size_t flat) const;
    Variant& at(std::size_t flat);

    friend bool operator==(const SafeArray&, const SafeArray&);

private:
    std::uint64_t checkedTotal() const; // of the bounds, after the checks of the constructor
    bool flatIndex(std::span<const std::int32_t> indices, std::size_t* flat) const;

    VARTYPE vt_;
    std::vector<SafeArrayBound> bounds_;
    std::vector<Variant> data_;
};

class Variant {
public:
    Variant() = default;
    Variant(std::int16_t v) : vt_(VT_I2), value_(v) {}
    Variant(std::int32_t v) : vt_(VT_I4), value_(v) {}
    Variant(bool v) : vt_(VT_BOOL), value_(std::int16_t(v ? VARIANT_TRUE : VARIANT_FALSE)) {}
    Variant(BStr v) : vt_(VT_BSTR), value_(std::move(v)) {}
    Variant(const char16_t* v) : Variant(BStr(v)) {}
    Variant(const char*) = delete; // would silently become a boolean
    Variant(SafeArray v);

    static Variant null() { return Variant(VT_NULL); }
    static Variant error(HRESULT scode);
    static Variant fromAnsi(std::string_view text) { return Variant(BStr::fromAnsi(text)); }
    // VT_BYREF | VT_VARIANT: refers to a variant that the caller owns and keeps alive.
    static Variant byRef(Variant* target);

    VARTYPE vt() const { return vt_; }
    bool isEmpty() const { return vt_ == VT_EMPTY; }
    bool isArray() const { return (deref().vt_ & VT_ARRAY) != 0; }
    bool isByRef() const { return (vt_ & VT_BYREF) != 0; }

    // The variant that a VT_BYREF | VT_VARIANT refers to (followed to the end); else itself.
    const Variant& deref() const;
    Variant& deref();

    // Raw access to the stored value; the caller has checked vt().
    std::int16_t iVal() const { return std::get<std::int16_t>(value_); }
    std::int32_t lVal() const { return std::get<std::int32_t>(value_); }
    VARIANT_BOOL boolVal() const { return std::get<std::int16_t>(value_); }
    HRESULT scode() const { return std::get<std::int32_t>(value_); }
    const BStr& bstrVal() const { return std::get<BStr>(value_); }
    const SafeArray& parray() const { return std::get<SafeArray>(value_); }
    SafeArray& parray() { return std::get<SafeArray>(value_); }
    Variant* pvarVal() const { return std::get<Variant*>(value_); }

    void clear() { *this = Variant(); }

    // The runtime's conversions; EVariantError(SInvalidVarCast) when the value does not convert.
    std::int32_t toInt() const;
    bool toBool() const;
    BStr toBStr() const;
    AnsiString toAnsi() const { return toBStr().toAnsi(); }

    // The runtime's array operations; EVariantError(SVarNotArray) on a variant without an
    // array, EVariantError(SVarArrayBounds) for a dimension or an index that the array lacks.
    int arrayDimCount() const;
    std::int32_t arrayLowBound(int dim) const;
    std::int32_t arrayHighBound(int dim) const;
    void arrayRedim(std::int32_t highBound); // the last dimension
    Variant arrayGet(std::initializer_list<std::int32_t> indices) const;
    void arrayPut(std::initializer_list<std::int32_t> indices, const Variant& value);

    friend bool operator==(const Variant&, const Variant&);

private:
    friend HRESULT VariantChangeType(Variant*, const Variant&, std::uint16_t, VARTYPE);
    explicit Variant(VARTYPE vt) : vt_(vt) {}

    VARTYPE vt_ = VT_EMPTY;
    std::variant<std::monostate, std::int16_t, std::int32_t, BStr, SafeArray, Variant*> value_;
};

// A string no larger than an array keeps a Variant at its size (BStr holds short text inline).
static_assert(sizeof(BStr) <= sizeof(SafeArray));

inline std::size_t SafeArray::elementCount() const {
    return data_.size();
}
inline const Variant& SafeArray::at(std::size_t flat) const {
    return data_[flat];
}
inline Variant& SafeArray::at(std::size_t flat) {
    return data_[flat];
}

// Converts src to type vt into *dest (dest may be &src). S_OK, DISP_E_TYPEMISMATCH,
// DISP_E_OVERFLOW or DISP_E_BADVARTYPE. VT_VARIANT copies the value as it is.
[[nodiscard]] HRESULT VariantChangeType(Variant* dest, const Variant& src, std::uint16_t flags,
                                        VARTYPE vt);
