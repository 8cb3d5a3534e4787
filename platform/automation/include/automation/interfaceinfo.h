#pragma once
// What the generated binding of an interface tells the runtime about it: its methods with
// their parameters, a way to call a method of an object through the table, and a way to make a
// proxy that carries the calls to an object in another process. The type-library dispatch and
// the object RPC are both driven by it.

#include "automation/unknwn.h"

#include <cstddef>
#include <memory>
#include <span>

// Parameter flags, as the type library stores them.
inline constexpr WORD PARAMFLAG_NONE = 0x0;
inline constexpr WORD PARAMFLAG_FIN = 0x1;
inline constexpr WORD PARAMFLAG_FOUT = 0x2;
inline constexpr WORD PARAMFLAG_FRETVAL = 0x8;

namespace automation {

struct ParamInfo {
    const char* name;
    // VT_BSTR, VT_I2, VT_I4, VT_BOOL, VT_VARIANT (a VARIANT passed by value) or
    // VT_VARIANT | VT_BYREF (a VARIANT*).
    VARTYPE vt;
    WORD flags; // PARAMFLAG_FIN and/or PARAMFLAG_FOUT
};

struct MethodInfo {
    const char* name;
    DISPID dispid;
    int vtableIndex; // position in the interface's table: 7 is the first after IDispatch's
    std::span<const ParamInfo> params;
};

class ProxyChannel;

// The part of a proxy object that the runtime owns and deletes.
class ProxyBase {
public:
    virtual ~ProxyBase() = default;
    // The proxy seen as its interface (the pointer that QueryInterface hands out).
    virtual IUnknown* interfacePointer() = 0;
};

struct InterfaceInfo {
    IID iid;
    const char* name;
    IID baseIid;                         // IID_IDispatch for a dual interface
    std::span<const MethodInfo> methods; // the interface's own methods, in table order

    // Calls methods[index] on object, a pointer of this interface's type as QueryInterface gave
    // it. args[i] is parameter i: for VT_BSTR a VT_BSTR variant, for VT_I2 a VT_I2 variant and
    // so on (already coerced to the declared type); for VT_VARIANT the value; for
    // VT_VARIANT | VT_BYREF the variant that the method reads and writes.
    HRESULT (*invoke)(void* object, std::size_t index, std::span<Variant> args);

    // Makes a proxy of this interface whose calls go to channel.
    std::unique_ptr<ProxyBase> (*makeProxy)(ProxyChannel* channel);
};

// The far side of a proxy: one remote object. Every interface proxy of that object forwards
// its IUnknown and IDispatch methods and its table calls here.
class ProxyChannel {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // args as InterfaceInfo::invoke takes them; the out- and in/out-arguments are written back
    // into args when the call returns, and an in/out one that was not sent is left there (the
    // proxies move those values in).
    virtual HRESULT callMethod(const InterfaceInfo& iface, std::size_t index,
                               std::span<Variant> args) = 0;

    virtual HRESULT getTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT getTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT getIDsOfNames(REFIID riid, const char16_t** rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, Variant* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) = 0;

protected:
    ~ProxyChannel() = default;
};

// The generated bindings register their interfaces at start-up; the runtime looks them up.
void registerInterfaceInfo(const InterfaceInfo& info);
const InterfaceInfo* findInterfaceInfo(REFIID iid);

} // namespace automation
