/*
 * Lets googletest print a Variant in failure messages and in PrintToString output as its type name
 * followed by its value, instead of raw bytes.
 */
#pragma once
// Readable test output for the runtime's values.

#include "automation/variant.h"

#include <ostream>

inline void PrintTo(const Variant& v, std::ostream* os) {
    const VARTYPE vt = v.vt();
    switch (vt) {
    case VT_EMPTY:
        *os << "VT_EMPTY";
        return;
    case VT_NULL:
        *os << "VT_NULL";
        return;
    case VT_I2:
        *os << "VT_I2 " << v.iVal();
        return;
    case VT_I4:
        *os << "VT_I4 " << v.lVal();
        return;
    case VT_BOOL:
        *os << "VT_BOOL " << v.boolVal();
        return;
    case VT_ERROR:
        *os << "VT_ERROR " << std::hex << v.scode() << std::dec;
        return;
    case VT_BSTR:
        *os << "VT_BSTR \"" << v.bstrVal().toUtf8() << '"';
        return;
    default:
        break;
    }
    // VT_TYPEMASK strips the array flag, leaving the element type, which is printed as a number.
    if (vt & VT_ARRAY) {
        *os << "VT_ARRAY|" << (vt & VT_TYPEMASK) << " of " << v.parray().elementCount();
        return;
    }
    *os << "vt " << vt;
}
