#pragma once
// A type library as plain data, and its binary form: the blob that tlbgen writes into a
// program's ".typelib" section and that LoadTypeLib reads back. The blob is little-endian and
// versioned; decoding checks every length and count against the bytes that remain, so a
// damaged blob gives an error and never a large allocation.

#include "automation/types.h"
#include "automation/variant.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using SYSKIND = std::uint32_t;
inline constexpr SYSKIND SYS_WIN16 = 0;
inline constexpr SYSKIND SYS_WIN32 = 1;
inline constexpr SYSKIND SYS_MAC = 2;
inline constexpr SYSKIND SYS_WIN64 = 3;

using TYPEKIND = std::uint32_t;
inline constexpr TYPEKIND TKIND_ENUM = 0;
inline constexpr TYPEKIND TKIND_RECORD = 1;
inline constexpr TYPEKIND TKIND_MODULE = 2;
inline constexpr TYPEKIND TKIND_INTERFACE = 3;
inline constexpr TYPEKIND TKIND_DISPATCH = 4;
inline constexpr TYPEKIND TKIND_COCLASS = 5;

using FUNCKIND = std::uint32_t;
inline constexpr FUNCKIND FUNC_VIRTUAL = 0;
inline constexpr FUNCKIND FUNC_PUREVIRTUAL = 1;
inline constexpr FUNCKIND FUNC_DISPATCH = 4;

using INVOKEKIND = std::uint32_t;
inline constexpr INVOKEKIND INVOKE_FUNC = 1;
inline constexpr INVOKEKIND INVOKE_PROPERTYGET = 2;
inline constexpr INVOKEKIND INVOKE_PROPERTYPUT = 4;
inline constexpr INVOKEKIND INVOKE_PROPERTYPUTREF = 8;

using CALLCONV = std::uint32_t;
inline constexpr CALLCONV CC_CDECL = 1;
inline constexpr CALLCONV CC_STDCALL = 4;

inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;

namespace automation::tlb {

// The section of an executable that carries its type library.
inline constexpr std::string_view kSectionName = ".typelib";

struct Param {
    std::string name;
    // VT_BSTR, VT_I2, VT_I4, VT_BOOL, VT_VARIANT, or VT_VARIANT | VT_BYREF for a VARIANT*.
    VARTYPE vt = VT_EMPTY;
    WORD flags = 0; // PARAMFLAG_FIN and/or PARAMFLAG_FOUT (an out parameter is a VARIANT*)
    friend bool operator==(const Param&, const Param&) = default;
};

struct Function {
    std::string name;
    MEMBERID memid = 0;
    WORD tableIndex = 0; // position in the interface's table: 7 is the first after IDispatch's
    INVOKEKIND invkind = INVOKE_FUNC;
    CALLCONV callconv = CC_STDCALL;
    VARTYPE resultVt = VT_HRESULT;
    std::vector<Param> params;
    friend bool operator==(const Function&, const Function&) = default;
};

struct Interface {
    IID iid;
    std::string name;
    std::string doc;
    DWORD helpContext = 0;
    WORD major = 0;
    WORD minor = 0;
    WORD typeFlags = 0;
    IID baseIid;          // IID_IDispatch for a dual interface
    std::string baseName; // "IDispatch"
    std::vector<Function> functions;
    friend bool operator==(const Interface&, const Interface&) = default;
};

struct ImplType {
    IID iid;       // an interface of the same library
    int flags = 0; // IMPLTYPEFLAG_FDEFAULT ...
    friend bool operator==(const ImplType&, const ImplType&) = default;
};

struct Coclass {
    CLSID clsid;
    std::string name;
    std::string doc;
    DWORD helpContext = 0;
    WORD major = 0;
    WORD minor = 0;
    WORD typeFlags = 0;
    std::vector<ImplType> implTypes;
    friend bool operator==(const Coclass&, const Coclass&) = default;
};

struct Import {
    GUID libid;
    WORD major = 0;
    WORD minor = 0;
    std::string file; // "stdole2.tlb"
    friend bool operator==(const Import&, const Import&) = default;
};

using Entry = std::variant<Interface, Coclass>;

struct Library {
    GUID libid;
    std::string name;
    std::string helpString;
    std::string helpFile;
    DWORD helpContext = 0;
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    SYSKIND syskind = SYS_WIN32;
    WORD flags = 0;
    std::vector<Import> imports;
    std::vector<Entry> entries; // in the library's order
    friend bool operator==(const Library&, const Library&) = default;
};

// Limits that a library must keep; decoding rejects anything beyond them.
inline constexpr std::size_t kMaxBlobSize = 16u << 20;
inline constexpr std::size_t kMaxStringBytes = 0xFFFF;
inline constexpr std::size_t kMaxEntries = 4096;
inline constexpr std::size_t kMaxImports = 64;
inline constexpr std::size_t kMaxFunctions = 4096;
inline constexpr std::size_t kMaxParams = 64;
inline constexpr std::size_t kMaxImplTypes = 64;

// S_OK when the library holds only what the runtime serves: names of letters, digits and "_"
// (not first), known kinds and types, stdcall
// functions returning HRESULT, out parameters that are VARIANT*, unique dispids and names per
// interface, coclasses whose interfaces are in the library, sizes within the limits.
// TYPE_E_INVDATAREAD otherwise.
[[nodiscard]] HRESULT validate(const Library& library);

// The blob of a library that validate() accepts.
std::vector<std::uint8_t> encode(const Library& library);

// S_OK and *out; TYPE_E_UNSUPFORMAT for a blob of another format version; TYPE_E_INVDATAREAD
// for one that is truncated, oversized, damaged (checksum) or not valid.
[[nodiscard]] HRESULT decode(std::span<const std::uint8_t> blob, Library* out);

// The layout of the blob's header, for tools that patch or inspect it.
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kChecksumOffset = 12; // CRC-32 of the bytes after the header
inline constexpr WORD kFormatVersion = 1;
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Finds a section by name in a 64-bit little-endian ELF image, checking every offset and size
// against the image. S_OK and *section (a view into image); TYPE_E_CANTLOADLIBRARY when the
// image is not such an ELF file, its headers are damaged, or it has no such section with data.
[[nodiscard]] HRESULT findElfSection(std::span<const std::uint8_t> image, std::string_view name,
                                     std::span<const std::uint8_t>* section);

} // namespace automation::tlb
