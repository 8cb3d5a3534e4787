#pragma once
// Type libraries at run time: ITypeLib and ITypeInfo over a library model, loading a library
// from a program's ".typelib" section, and its registration.

#include "automation/typelibmodel.h"
#include "automation/unknwn.h"

#include <QString>
#include <vector>

using HREFTYPE = DWORD;
inline constexpr MEMBERID MEMBERID_NIL = -1;

struct TLIBATTR {
    GUID guid;
    LCID lcid = 0;
    SYSKIND syskind = SYS_WIN32;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
    WORD wLibFlags = 0;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid = 0;
    TYPEKIND typekind = TKIND_INTERFACE;
    WORD cFuncs = 0;
    WORD cVars = 0;
    WORD cImplTypes = 0;
    WORD wTypeFlags = 0;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
};

// The type of a parameter or result with its flags. A VARIANT* is VT_VARIANT | VT_BYREF.
struct ELEMDESC {
    VARTYPE vt = VT_EMPTY;
    WORD wParamFlags = 0;
};

struct FUNCDESC {
    MEMBERID memid = 0;
    FUNCKIND funckind = FUNC_PUREVIRTUAL;
    INVOKEKIND invkind = INVOKE_FUNC;
    CALLCONV callconv = CC_STDCALL;
    std::int16_t cParams = 0;
    std::int16_t cParamsOpt = 0;
    std::int16_t oVft = 0; // byte offset of the function in the table (pointers of the SYSKIND)
    ELEMDESC elemdescFunc;
    std::vector<ELEMDESC> lprgelemdescParam;
    WORD wFuncFlags = 0;
};

class ITypeInfo : public IUnknown {
public:
    static constexpr const IID& iid = IID_ITypeInfo;
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
    // The member's name, then its parameters' names, at most cMaxNames of them.
    virtual HRESULT GetNames(MEMBERID memid, BStr* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, int* pImplTypeFlags) = 0;
    // rgszNames[0] is a member's name, the others that member's parameters' names; case of
    // ASCII letters does not matter. An unknown name gets DISPID_UNKNOWN and the result is
    // DISP_E_UNKNOWNNAME. A parameter's id is its position.
    virtual HRESULT GetIDsOfNames(const char16_t** rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    // Calls the member on pvInstance, a pointer of this interface's type, through the table:
    // the arguments are coerced to the declared types, a VT_BYREF | VT_VARIANT argument to a
    // VARIANT* parameter reaches the method as the caller's variant. A failing method gives
    // DISP_E_EXCEPTION with *pExcepInfo filled from the thread's error object and scode set to
    // the method's result.
    virtual HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                           Variant* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
    // MEMBERID_NIL: the type itself. Every out-pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID memid, BStr* pBstrName, BStr* pBstrDocString,
                                     DWORD* pdwHelpContext, BStr* pBstrHelpFile) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;

protected:
    ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
public:
    static constexpr const IID& iid = IID_ITypeLib;
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
    // index -1: the library itself. Every out-pointer may be null.
    virtual HRESULT GetDocumentation(int index, BStr* pBstrName, BStr* pBstrDocString,
                                     DWORD* pdwHelpContext, BStr* pBstrHelpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

protected:
    ~ITypeLib() = default;
};

// Reads the program file at path and the type library in its ".typelib" section.
// TYPE_E_CANTLOADLIBRARY when the file cannot be read or has no such section;
// TYPE_E_INVDATAREAD or TYPE_E_UNSUPFORMAT when the section's blob is damaged.
[[nodiscard]] HRESULT LoadTypeLib(const QString& path, ITypeLib** pptlib);

// The system's marshaller for interfaces described by a type library.
inline constexpr CLSID CLSID_PSOAInterface = makeGuid("{00020424-0000-0000-C000-000000000046}");

// Writes the library's registry entries under HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major.minor>
// (help string; "0\win32" = fullPath; FLAGS; HELPDIR = helpDir), and for each dual or
// oleautomation interface Interface\{IID} (its name, ProxyStubClsid32, TypeLib with Version).
// Libraries are registered language-neutral (locale subkey "0"). TYPE_E_REGISTRYACCESS when
// the registry cannot be written.
[[nodiscard]] HRESULT RegisterTypeLib(ITypeLib* ptlib, const QString& fullPath,
                                      const QString& helpDir);
// Removes what RegisterTypeLib wrote for that version and system kind, and the interfaces'
// entries that name the library (lcid is not looked at: registrations are language-neutral).
// TYPE_E_REGISTRYACCESS when the registry cannot be written or holds no such registration.
[[nodiscard]] HRESULT UnRegisterTypeLib(const GUID& libid, WORD wVerMajor, WORD wVerMinor,
                                        LCID lcid, SYSKIND syskind);

namespace automation {
// A type library over a model, as LoadTypeLib makes one after decoding; TYPE_E_INVDATAREAD
// when tlb::validate refuses the model.
[[nodiscard]] HRESULT createTypeLib(tlb::Library library, ITypeLib** pptlib);
} // namespace automation
