/*
 * Implements an error record that holds a GUID, source, description, help file and help context,
 * readable through IErrorInfo and writable through ICreateErrorInfo on the same object. Each
 * thread also has one slot for its current error. CreateErrorInfo hands out a fresh record's
 * writing side. SetErrorInfo puts a record into the calling thread's slot, and GetErrorInfo takes
 * it back out, so each stored error is read once. The DWORD arguments of both are ignored.
 */
#include "automation/errorinfo.h"

#include "automation/comobject.h"

namespace {

class ErrorObject final : public automation::ComObject<IErrorInfo, ICreateErrorInfo> {
public:
    // Every getter returns E_POINTER for a null out pointer and writes nothing; otherwise it
    // copies the stored field.
    HRESULT GetGUID(GUID* out) override { return out ? (*out = guid_, S_OK) : E_POINTER; }
    HRESULT GetSource(BStr* out) override { return out ? (*out = source_, S_OK) : E_POINTER; }
    HRESULT GetDescription(BStr* out) override {
        return out ? (*out = description_, S_OK) : E_POINTER;
    }
    HRESULT GetHelpFile(BStr* out) override { return out ? (*out = helpFile_, S_OK) : E_POINTER; }
    HRESULT GetHelpContext(DWORD* out) override {
        return out ? (*out = helpContext_, S_OK) : E_POINTER;
    }
    HRESULT SetGUID(REFIID guid) override { return guid_ = guid, S_OK; }
    HRESULT SetSource(const BStr& s) override { return source_ = s, S_OK; }
    HRESULT SetDescription(const BStr& s) override { return description_ = s, S_OK; }
    HRESULT SetHelpFile(const BStr& s) override { return helpFile_ = s, S_OK; }
    HRESULT SetHelpContext(DWORD c) override { return helpContext_ = c, S_OK; }

private:
    GUID guid_;
    BStr source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// The slot is thread_local, so an error set on one thread is never seen by GetErrorInfo on
// another.
ComPtr<IErrorInfo>& slot() {
    thread_local ComPtr<IErrorInfo> current;
    return current;
}

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
    if (!out)
        return E_POINTER;
    ComPtr<ErrorObject> object(new ErrorObject);
    return object->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(out));
}

HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
    // Replaces whatever the slot held; passing null empties it.
    slot() = ComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** out) {
    if (!out)
        return E_POINTER;
    *out = slot().detach();
    return *out ? S_OK : S_FALSE;
}
