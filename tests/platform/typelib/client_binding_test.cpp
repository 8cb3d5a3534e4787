// The client's binding: it carries no type library, and CoQuillbox::CreateRemote follows the
// activation steps exactly. The activation call is a fake here.

#include "Vellacor_TLB.h"
#include "automation/com.h"
#include "automation/comobject.h"
#include "automation/exceptions.h"
#include "automation/interfaceinfo.h"
#include "automation/typelib.h"
#include "testsupport/stubs.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records what the binding passed to the fake CoCreateInstanceEx and holds the answer it gives.
// Each test resets it with activation = {}, which also restores the initializers below.
struct Activation {
    int calls = 0;
    CLSID clsid;
    CLSCTX context = 0;
    std::u16string machine;
    DWORD count = 0;
    IID asked;
    // Starts non-null, so a later expectation of nullptr proves the call stored the server's
    // pAuthInfo.
    void* authInfo = reinterpret_cast<void*>(1);
    // Fills the MULTI_QI entries and gives the overall result of the call. It must be set before
    // CreateRemote runs, since calling an empty std::function throws std::bad_function_call.
    std::function<HRESULT(MULTI_QI*)> answer;
} activation;

} // namespace

// Defined at namespace scope with the platform's signature so the binding's call lands here. It
// only records its arguments and passes control to activation.answer.
HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* outer, CLSCTX ctx, COSERVERINFO* server,
                           DWORD count, MULTI_QI* results) {
    ++activation.calls;
    activation.clsid = rclsid;
    activation.context = ctx;
    activation.machine = server ? server->pwszName : u"<none>";
    activation.authInfo = server ? server->pAuthInfo : nullptr;
    activation.count = count;
    // Only the first MULTI_QI entry is recorded; IID_NULL marks that there was none.
    activation.asked = results && results->pIID ? *results->pIID : IID_NULL;
    // The binding must never ask for an aggregated object.
    EXPECT_EQ(outer, nullptr);
    return activation.answer(results);
}

namespace {

// An object with IUnknown and, when asked to, IQuillbox; counts what is alive.
class Remote final : public automation::ComObject<IUnknown> {
public:
    // Counts live instances so a test can show the object was released. Remote has only IUnknown,
    // so asking it for IQuillbox fails.
    static inline int alive = 0;
    Remote() { ++alive; }
    ~Remote() override { --alive; }
};

// Counts live instances like Remote, but also implements IQuillbox, so the binding's query for
// that interface succeeds.
class Quillbox final : public testsupport::NoDispatch<automation::ComObject<IQuillbox>> {
public:
    static inline int alive = 0;
    Quillbox() { ++alive; }
    ~Quillbox() override { --alive; }
    // Only made and released here: no call reaches the methods.
    HRESULT GetWordRack(const BStr&, Variant*, std::int16_t) override {
        return testsupport::unexpectedCall("GetWordRack");
    }
    HRESULT GetWordSelection(const BStr&, const BStr&, Variant*) override {
        return testsupport::unexpectedCall("GetWordSelection");
    }
    HRESULT IsValidWord(const BStr&, Variant*) override {
        return testsupport::unexpectedCall("IsValidWord");
    }
    HRESULT GetWordAttached(const Variant&, const BStr&, const BStr&, Variant*) override {
        return testsupport::unexpectedCall("GetWordAttached");
    }
};

// Builds an answer that sets the entry's hr to entry. Only when that succeeds does it put a fresh
// T into pItf through QueryInterface, which adds the reference the caller receives; the local
// ComPtr then drops its own reference, leaving pItf the only owner. The call itself always returns
// S_OK, so a failing entry is told apart from a failing call.
template <class T> std::function<HRESULT(MULTI_QI*)> hands(HRESULT entry = S_OK) {
    return [entry](MULTI_QI* qi) {
        qi->hr = entry;
        if (SUCCEEDED(entry)) {
            auto object = ComPtr<T>(new T);
            (void)object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&qi->pItf));
        }
        return S_OK;
    };
}

// CreateRemote must make one remote activation for CLASS_Quillbox on the named machine, ask for
// IUnknown only, and then query that IUnknown for IQuillbox.
TEST(CoQuillbox, CreateRemoteAsksTheNamedMachineForIUnknownThenIQuillbox) {
    activation = {};
    activation.answer = hands<Quillbox>();
    {
        // The machine name passes as narrow text with a byte above 0x7F, which the binding must
        // widen to UTF-16.
        const ComPtr<IQuillbox> q = CoQuillbox::CreateRemote("\\\\host-\xE9");
        ASSERT_TRUE(q);
        EXPECT_EQ(Quillbox::alive, 1);
    }
    EXPECT_EQ(Quillbox::alive, 0); // the IUnknown of the activation was released
    EXPECT_EQ(activation.calls, 1);
    EXPECT_EQ(activation.clsid, CLASS_Quillbox);
    EXPECT_EQ(activation.context, CLSCTX_REMOTE_SERVER);
    EXPECT_EQ(activation.machine, u"\\\\host-\u00E9"); // from the ANSI code page
    EXPECT_EQ(activation.authInfo, nullptr);
    EXPECT_EQ(activation.count, 1u);
    EXPECT_EQ(activation.asked, IID_IUnknown);
}

// Both a failing call and a failing entry must raise EOleSysError, whose code is the HRESULT and
// whose message is the system's text for it. A code with no text gets "OLE error" followed by its
// eight hex digits, so 0x80041234 gives "OLE error 80041234".
TEST(CoQuillbox, FailuresRaiseTheSystemsText) {
    struct Case {
        const char* what;
        std::function<HRESULT(MULTI_QI*)> answer;
        HRESULT code;
        std::string message;
    };
    const Case cases[] = {
        {"call fails", [](MULTI_QI*) { return hr(0x800706BA); }, hr(0x800706BA),
         "The RPC server is unavailable."},
        {"class not registered", [](MULTI_QI*) { return REGDB_E_CLASSNOTREG; }, REGDB_E_CLASSNOTREG,
         "Class not registered"},
        {"entry fails", hands<Remote>(E_NOINTERFACE), E_NOINTERFACE, "No such interface supported"},
        {"code without text", [](MULTI_QI*) { return hr(0x80041234); }, hr(0x80041234),
         "OLE error 80041234"},
    };
    // Each case starts from a fresh activation, so no answer or count carries over.
    for (const Case& c : cases) {
        activation = {};
        activation.answer = c.answer;
        try {
            (void)CoQuillbox::CreateRemote("\\\\host");
            // Reached only if CreateRemote returned instead of throwing.
            ADD_FAILURE() << c.what;
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.errorCode(), c.code) << c.what;
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
    }

    // An object that activates but lacks IQuillbox must raise the library's general Exception, not
    // a system error.
    activation.answer = hands<Remote>();
    try {
        (void)CoQuillbox::CreateRemote("\\\\host");
        ADD_FAILURE() << "no IQuillbox";
    } catch (const EOleSysError&) {
        ADD_FAILURE() << "not a system error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Interface not supported");
    }
    // The IUnknown from the activation must be released even though the query for IQuillbox
    // failed.
    EXPECT_EQ(Remote::alive, 0);
}

// Loading a library from the running executable must fail, while findInterfaceInfo still finds the
// interface information that linking the binding registered. The GUIDs pin the identities that
// client and server must share.
TEST(ClientBinding, TheClientCarriesNoTypeLibraryButKnowsTheInterface) {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLib("/proc/self/exe", lib.put()), TYPE_E_CANTLOADLIBRARY);
    const automation::InterfaceInfo* info = automation::findInterfaceInfo(IID_IQuillbox);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, &Vellacor_TLB::IQuillboxInfo);
    EXPECT_EQ(LIBID_Vellacor, makeGuid("{99BA6AED-12D4-45CA-BF81-4B98A389155C}"));
    EXPECT_EQ(IID_IQuillbox, makeGuid("{67543660-C62D-49DF-8F2C-A7E049756136}"));
    EXPECT_EQ(CLASS_Quillbox, makeGuid("{262898CA-5498-43E5-B4D6-18AE39EEADDF}"));
}

} // namespace
