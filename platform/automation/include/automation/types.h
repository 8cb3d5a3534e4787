/*
 * Supplies the GUID value type, a constexpr text parser that makeGuid runs at compile time, a
 * std::hash so GUIDs can key unordered maps such as those in ObjectTable, and the HRESULT codes
 * with their tests. Text becomes a GUID through parseGuid, which reads sixteen hex bytes and packs
 * them into the four fields. hr turns an unsigned 32-bit code into a signed HRESULT, so SUCCEEDED
 * and FAILED only need to look at the sign.
 */
#pragma once
// Basic types of the object model: GUIDs, result codes and the small integer types that the
// interfaces use.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;

// Data1 to Data3 hold the first three text groups as integers, and Data4 holds the last eight
// bytes in text order. The defaulted == compares field by field, so a default-constructed GUID
// equals GUID_NULL.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

namespace automation::detail {
// parseGuid treats the -1 result as a malformed GUID, so a stray character fails the parse rather
// than being read as a digit.
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); nullopt when malformed.
constexpr std::optional<GUID> parseGuid(std::string_view s) {
    // A 38-character text counts only when both braces are present. Any length other than 36 after
    // stripping fails the check below.
    if (s.size() == 38) {
        if (s.front() != '{' || s.back() != '}')
            return std::nullopt;
        s = s.substr(1, 36);
    }
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t pos = 0;
    // Each pass reads two hex digits. Bytes 0 to 3 come from characters 0 to 7, bytes 4 and 5 from
    // 9 to 12, bytes 6 and 7 from 14 to 17, bytes 8 and 9 from 19 to 22, and bytes 10 to 15 from
    // 24 to 35. pos ends at 36.
    for (std::size_t i = 0; i < 16; ++i) {
        // These four positions were checked to be '-' above. A '-' anywhere else reaches hexDigit
        // and fails the parse.
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23) // only the checked separators
            ++pos;
        const int hi = hexDigit(s[pos]);
        const int lo = hexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    GUID g;
    // The bytes are packed in the order they are read, so text starting "{12345678-" gives Data1
    // 0x12345678.
    g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
              (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}
} // namespace automation::detail

// A GUID constant from its text; a malformed text does not compile.
consteval GUID makeGuid(std::string_view text) {
    // The parser is constexpr, so this runs during compilation. Reaching the throw makes the call
    // not a constant expression, which stops compilation on a malformed text.
    const auto g = automation::detail::parseGuid(text);
    if (!g)
        throw "malformed GUID";
    return *g;
}

// The system's string form: upper-case hexadecimal digits in braces.
std::string GUIDToString(const GUID& guid);
// Accepts the string form with or without braces, digits in either case.
std::optional<GUID> StringToGUIDOpt(std::string_view text);
// As the class library does it: raises EOleSysError (CO_E_CLASSSTRING) for a malformed text.
GUID StringToGUID(std::string_view text);

inline constexpr GUID GUID_NULL{};
inline constexpr GUID IID_NULL{};

// Data1 to Data3 are XORed in at separate bit positions. Each Data4 byte is then folded in by
// multiplying by 131 and adding the byte, so equal GUIDs always hash equally, as unordered_map
// requires.
template <> struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        std::size_t h = g.Data1 ^ (std::size_t(g.Data2) << 32) ^ (std::size_t(g.Data3) << 48);
        for (auto b : g.Data4)
            h = h * 131 + b;
        return h;
    }
};

// Result codes that the layer produces or the programs test.
inline constexpr HRESULT hr(std::uint32_t code) {
    return static_cast<HRESULT>(code);
}
// Any non-negative code counts as success, so S_FALSE (1) passes SUCCEEDED even though it is not
// S_OK.
inline constexpr bool SUCCEEDED(HRESULT r) {
    return r >= 0;
}
inline constexpr bool FAILED(HRESULT r) {
    return r < 0;
}

// Every failure code below has its top bit set, so each one is negative. Only S_OK and S_FALSE are
// non-negative.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
inline constexpr HRESULT E_POINTER = hr(0x80004003);
inline constexpr HRESULT E_ABORT = hr(0x80004004);
inline constexpr HRESULT E_FAIL = hr(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = hr(0x80070005);
inline constexpr HRESULT E_HANDLE = hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = hr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = hr(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = hr(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hr(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = hr(0x800401F3);
inline constexpr HRESULT CO_E_OBJNOTREG = hr(0x800401FB);
inline constexpr HRESULT CO_E_OBJISREG = hr(0x800401FC);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hr(0x80080005);
inline constexpr HRESULT CO_E_SERVER_STOPPING = hr(0x80080008);
inline constexpr HRESULT RPC_E_DISCONNECTED = hr(0x80010108);
inline constexpr HRESULT RPC_E_CALL_REJECTED = hr(0x80010001);
inline constexpr HRESULT RPC_E_INVALID_DATAPACKET = hr(0x80010009);
inline constexpr HRESULT RPC_E_WRONG_THREAD = hr(0x8001010E);
inline constexpr HRESULT RPC_E_TIMEOUT = hr(0x8001011F);
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = hr(0x800706BA);
inline constexpr HRESULT RPC_S_CALL_FAILED_HR = hr(0x800706BE);
inline constexpr HRESULT RPC_S_OUT_OF_RESOURCES_HR = hr(0x800706B9);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = hr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = hr(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hr(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hr(0x8002000F);
inline constexpr HRESULT TYPE_E_INVDATAREAD = hr(0x80028018);
inline constexpr HRESULT TYPE_E_UNSUPFORMAT = hr(0x80028019);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = hr(0x8002801C);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hr(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hr(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hr(0x80029C4A);

// The system's text for a result code; empty when it has none.
std::string SysErrorMessage(HRESULT code);
