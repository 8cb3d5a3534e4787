#pragma once
// The parts of an interface that a fake does not answer. Each fails the running test, naming the
// call, and returns E_NOTIMPL: a fake that is called where its test does not expect it shows up
// instead of answering silently. A fake that expects a call overrides it.

#include "automation/com.h"
#include "automation/interfaceinfo.h"

#include <gtest/gtest.h>

namespace testsupport {

inline HRESULT unexpectedCall(const char* name) {
    ADD_FAILURE() << name << " was called, which this test does not expect";
    return E_NOTIMPL;
}

// IDispatch's own four methods over Base (a ComObject of a dispatch interface, say).
template <class Base> class NoDispatch : public Base {
public:
    using Base::Base;
    HRESULT GetTypeInfoCount(UINT*) override { return unexpectedCall("GetTypeInfoCount"); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return unexpectedCall("GetTypeInfo"); }
    HRESULT GetIDsOfNames(REFIID, const char16_t**, UINT, LCID, DISPID*) override {
        return unexpectedCall("GetIDsOfNames");
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, Variant*, EXCEPINFO*, UINT*) override {
        return unexpectedCall("Invoke");
    }
};

// IUnknown for an object that lives on the test's stack: no count, and no other interface.
template <class Base> class StackUnknown : public Base {
public:
    using Base::Base;
    HRESULT QueryInterface(REFIID, void**) override { return unexpectedCall("QueryInterface"); }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

// The IDispatch calls that a proxy passes to its channel.
template <class Base> class NoChannelDispatch : public Base {
public:
    using Base::Base;
    HRESULT getTypeInfoCount(UINT*) override { return unexpectedCall("getTypeInfoCount"); }
    HRESULT getTypeInfo(UINT, LCID, ITypeInfo**) override { return unexpectedCall("getTypeInfo"); }
    HRESULT getIDsOfNames(REFIID, const char16_t**, UINT, LCID, DISPID*) override {
        return unexpectedCall("getIDsOfNames");
    }
    HRESULT invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, Variant*, EXCEPINFO*, UINT*) override {
        return unexpectedCall("invoke");
    }
};

} // namespace testsupport
