#pragma once
// Reference counting and QueryInterface for classes that implement interfaces.

#include "automation/unknwn.h"

#include <atomic>
#include <type_traits>

namespace automation {

// True when I, or one of the interfaces it derives from, has the identifier iid; then *ppv is
// the object seen as I.
template <class I, class Object> bool queryAs(Object* self, REFIID iid, void** ppv) {
    if (iid == I::iid) {
        *ppv = static_cast<I*>(self);
        return true;
    }
    if constexpr (std::is_base_of_v<IDispatch, I> && !std::is_same_v<IDispatch, I>) {
        if (iid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(static_cast<I*>(self));
            return true;
        }
    }
    return false;
}

// A class that implements Interfaces...: ComObject<IQuillbox, ISupportErrorInfo> etc.
// IUnknown is answered by the first interface. The count starts at 0: the creator puts the new
// object into a ComPtr. The object deletes itself when the count returns to 0.
template <class First, class... Rest> class ComObject : public First, public Rest... {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!(queryAs<First>(this, iid, ppv) || (queryAs<Rest>(this, iid, ppv) || ...))) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    ULONG refCount() const { return refs_; }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{0};
};

} // namespace automation
