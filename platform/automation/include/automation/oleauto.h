#pragma once
// IDispatch answered from type information, as the system's automation library offers it.

#include "automation/typelib.h"

#include <utility>

// GetIDsOfNames and Invoke of an IDispatch through the type information of its interface.
[[nodiscard]] HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, const char16_t** rgszNames, UINT cNames,
                                        DISPID* rgdispid);
[[nodiscard]] HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags,
                                 DISPPARAMS* pparams, Variant* pvarResult, EXCEPINFO* pexcepinfo,
                                 UINT* puArgErr);

namespace automation {

// Implements IDispatch of a dual interface I from I's type information: an object derives
// from DispatchFromTypeInfo<I> in place of I (ComObject<DispatchFromTypeInfo<IQuillbox>, ...>)
// and hands over the type information once, e.g. in its constructor.
template <class I> class DispatchFromTypeInfo : public I {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = typeInfo_ ? 1 : 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0 || !typeInfo_)
            return DISP_E_BADINDEX;
        *ppTInfo = ComPtr<ITypeInfo>(typeInfo_).detach();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID riid, const char16_t** rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return DispGetIDsOfNames(typeInfo_.get(), rgszNames, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   Variant* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return DispInvoke(static_cast<I*>(this), typeInfo_.get(), dispIdMember, wFlags, pDispParams,
                          pVarResult, pExcepInfo, puArgErr);
    }

protected:
    void setDispatchTypeInfo(ComPtr<ITypeInfo> typeInfo) { typeInfo_ = std::move(typeInfo); }
    ITypeInfo* dispatchTypeInfo() const { return typeInfo_.get(); }

private:
    ComPtr<ITypeInfo> typeInfo_;
};

} // namespace automation
