/*
 * Declares the object model's base interfaces as abstract classes whose functions are all pure
 * virtual, the argument and exception records that IDispatch::Invoke takes, and ComPtr, which owns
 * one reference. Each interface repeats its own identifier in a static member iid, which
 * ComPtr::as passes to QueryInterface, so a new interface needs that member before as() can ask
 * for it. Destructors are protected, so a holder can end an object only through Release, and
 * ComPtr calls Release when it resets, is assigned to or is destroyed.
 */
#pragma once
// The object model's base interfaces, as abstract classes whose virtual functions stand in the
// order of the interface's table, and ComPtr, which owns one reference.

#include "automation/bstr.h"
#include "automation/types.h"
#include "automation/variant.h"

#include <utility>

// Each identifier is built at compile time from its text by makeGuid and is bound below to the iid
// member of its interface.
inline constexpr IID IID_IUnknown = makeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = makeGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = makeGuid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeInfo = makeGuid("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeLib = makeGuid("{00020402-0000-0000-C000-000000000046}");
inline constexpr IID IID_IErrorInfo = makeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = makeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ISupportErrorInfo = makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
inline constexpr IID IID_IProvideClassInfo = makeGuid("{B196B283-BAB4-101A-B69C-00AA00341D07}");
// The type library of the system's automation types (stdole2), which every library imports.
inline constexpr GUID LIBID_STDOLE2 = makeGuid("{00020430-0000-0000-C000-000000000046}");

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

class ITypeInfo;
class ITypeLib;

class IUnknown {
public:
    // A derived interface that declares its own iid hides this one, so as<U>() always picks up U's
    // own identifier.
    static constexpr const IID& iid = IID_IUnknown;
    // ComPtr::as passes in an out pointer already set to null, so an implementation that writes
    // nothing on failure leaves the result empty.
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default; // objects end through Release, never through delete of an interface
};

// The arguments of IDispatch::Invoke: rgvarg holds them in reverse order (the last first).
struct DISPPARAMS {
    // These are raw pointers and the record frees neither array, so the caller keeps both alive
    // for the whole Invoke call.
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BStr bstrSource;
    BStr bstrDescription;
    BStr bstrHelpFile;
    DWORD dwHelpContext = 0;
    HRESULT scode = S_OK;
};

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

class IDispatch : public IUnknown {
public:
    static constexpr const IID& iid = IID_IDispatch;
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, const char16_t** rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, Variant* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) = 0;

protected:
    ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
public:
    static constexpr const IID& iid = IID_IClassFactory;
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(bool fLock) = 0;

protected:
    ~IClassFactory() = default;
};

class ISupportErrorInfo : public IUnknown {
public:
    static constexpr const IID& iid = IID_ISupportErrorInfo;
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

class IProvideClassInfo : public IUnknown {
public:
    static constexpr const IID& iid = IID_IProvideClassInfo;
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;

protected:
    ~IProvideClassInfo() = default;
};

class IErrorInfo : public IUnknown {
public:
    static constexpr const IID& iid = IID_IErrorInfo;
    [[nodiscard]] virtual HRESULT GetGUID(GUID* pGUID) = 0;
    [[nodiscard]] virtual HRESULT GetSource(BStr* pBstrSource) = 0;
    [[nodiscard]] virtual HRESULT GetDescription(BStr* pBstrDescription) = 0;
    [[nodiscard]] virtual HRESULT GetHelpFile(BStr* pBstrHelpFile) = 0;
    [[nodiscard]] virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

class ICreateErrorInfo : public IUnknown {
public:
    static constexpr const IID& iid = IID_ICreateErrorInfo;
    [[nodiscard]] virtual HRESULT SetGUID(REFIID rguid) = 0;
    [[nodiscard]] virtual HRESULT SetSource(const BStr& szSource) = 0;
    [[nodiscard]] virtual HRESULT SetDescription(const BStr& szDescription) = 0;
    [[nodiscard]] virtual HRESULT SetHelpFile(const BStr& szHelpFile) = 0;
    [[nodiscard]] virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

// Owns one reference to an interface. Constructing from a raw pointer takes a new reference;
// attach() takes over one that the caller already holds; put() is for out-parameters.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference of its own. A pointer that a call has just returned along with its
    // reference must go through attach() instead, or that reference is counted twice.
    explicit ComPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    // Delegates to the raw-pointer constructor, so the copy holds a separate reference.
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    // Takes over o's reference and leaves o empty, so no count changes.
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // Lets a pointer to a derived interface become a pointer to its base, with an added reference
    // for the new holder.
    template <class U>
    requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& o)
        : ComPtr(static_cast<T*>(o.get())) {}
    ~ComPtr() { reset(); }

    // The argument is taken by value, so copy and move assignment share one body. The old pointer
    // ends up in o and is released when o dies, after the new one is in place, so self-assignment
    // never releases an object that is still in use.
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a reference the caller already owns, without AddRef; the ComPtr releases it
    // exactly once.
    static ComPtr attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // The caller now owns the reference and must Release it; the ComPtr is empty afterwards.
    T* detach() { return std::exchange(p_, nullptr); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // Releases any held reference first, so the callee cannot overwrite it and leak it. Whatever
    // the callee stores is then owned as if passed to attach().
    T** put() {
        reset();
        return &p_;
    }
    // For out parameters typed void**, as QueryInterface takes.
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // QueryInterface for another interface; an empty pointer when the object lacks it.
    template <class U> ComPtr<U> as() const {
        ComPtr<U> out;
        // On an empty pointer nothing is called and the result stays empty. The HRESULT is dropped
        // because an empty result already signals failure.
        if (p_)
            (void)p_->QueryInterface(U::iid, out.putVoid());
        return out;
    }

private:
    T* p_ = nullptr;
};
