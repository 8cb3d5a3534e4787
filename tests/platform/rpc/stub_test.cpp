// The server side of requests against fake objects: argument coercion, what comes back, the
// error object, the order of incoming calls.

#include "runtime.h"

#include "automation/comobject.h"
#include "automation/errorinfo.h"
#include "automation/interfaceinfo.h"
#include "testsupport/stubs.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

using namespace automation;
using namespace automation::rpc;

namespace {

// Fixed ids for the fake interface and class, used only by these tests.
inline constexpr IID IID_IFake = makeGuid("{A1B2C3D4-0000-4000-8000-00000000FA4E}");
inline constexpr CLSID CLSID_Fake = makeGuid("{A1B2C3D4-0000-4000-8000-00000000C1A5}");

// IFake has a single method, Do; the runtime learns its parameters from kFakeInfo.
class IFake : public IDispatch {
public:
    static constexpr const IID& iid = IID_IFake;
    virtual HRESULT Do(const BStr& text, std::int16_t small, Variant* inOut, Variant* out) = 0;

protected:
    ~IFake() = default;
};

// text and small are inputs only, inOut is an input and an output, and out is an output only; the
// stub uses these flags to decide which arguments it coerces and which it sends back.
constexpr ParamInfo kDoParams[] = {
    {"text", VT_BSTR, PARAMFLAG_FIN},
    {"small", VT_I2, PARAMFLAG_FIN},
    {"inOut", VT_VARIANT | VT_BYREF, PARAMFLAG_FIN | PARAMFLAG_FOUT},
    {"out", VT_VARIANT | VT_BYREF, PARAMFLAG_FOUT},
};
// IFake's only method, so method index 0 in a CallRequest picks it and index 1 is out of range;
// its dispid 1 matches what GetIDsOfNames returns for "Do".
constexpr MethodInfo kMethods[] = {{"Do", 1, 7, kDoParams}};

// The third and fourth arguments are passed by address, so Do writes its outputs straight into the
// stub's argument array.
HRESULT invokeFake(void* object, std::size_t, std::span<Variant> args) {
    // As a generated binding does: the stub must hand over exactly the declared types.
    if (args[0].vt() != VT_BSTR || args[1].vt() != VT_I2)
        return DISP_E_TYPEMISMATCH;
    return static_cast<IFake*>(object)->Do(args[0].bstrVal(), args[1].iVal(), &args[2], &args[3]);
}

const InterfaceInfo kFakeInfo{IID_IFake, "IFake", IID_IDispatch, kMethods, invokeFake, nullptr};
// Registration runs during static initialisation, before any test; the bool exists only so that
// the call has a place to run.
[[maybe_unused]] const bool registered = (registerInterfaceInfo(kFakeInfo), true);

// Fake records what Do received and writes fixed outputs; result, errorDescription,
// supportsErrorInfo and invokeFails let each test pick the path it wants.
class Fake final : public ComObject<IFake, ISupportErrorInfo> {
public:
    HRESULT Do(const BStr& text, std::int16_t small, Variant* inOut, Variant* out) override {
        // Copied before the outputs are written, so seen holds the arguments exactly as the stub
        // handed them over.
        seen = {Variant(text), Variant(small), *inOut, *out};
        *inOut = Variant(BStr(u"changed"));
        *out = Variant(std::int32_t(42));
        // Sets the thread's error object as a failing method would; the stub then decides whether
        // it goes into the reply.
        if (errorDescription) {
            ComPtr<ICreateErrorInfo> info;
            EXPECT_EQ(CreateErrorInfo(info.put()), S_OK);
            EXPECT_EQ(info->SetGUID(IID_IFake), S_OK);
            EXPECT_EQ(info->SetSource(BStr(u"Fake.Source")), S_OK);
            EXPECT_EQ(info->SetDescription(BStr::fromAnsi(errorDescription)), S_OK);
            EXPECT_EQ(info->SetHelpContext(9), S_OK);
            EXPECT_EQ(SetErrorInfo(0, info.as<IErrorInfo>().get()), S_OK);
        }
        return result;
    }
    // Reports error support only for IFake and only while the flag is set.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return supportsErrorInfo && riid == IID_IFake ? S_OK : S_FALSE;
    }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 1, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override {
        return testsupport::unexpectedCall("GetTypeInfo");
    }
    // Any name other than "Do" gets DISPID_UNKNOWN.
    HRESULT GetIDsOfNames(REFIID, const char16_t** names, UINT n, LCID, DISPID* ids) override {
        for (UINT i = 0; i < n; ++i)
            ids[i] = std::u16string_view(names[i]) == u"Do" ? 1 : DISPID_UNKNOWN;
        // Only the first id decides the result, so {"Do", "x"} gives S_OK with the second id
        // unknown.
        return ids[0] == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* p, Variant* result, EXCEPINFO* e,
                   UINT*) override {
        // Copied before the loop below overwrites the arguments, so the test can still see which
        // one came in by reference.
        invokeArgs.assign(p->rgvarg, p->rgvarg + p->cArgs);
        for (UINT i = 0; i < p->cArgs; ++i)
            p->rgvarg[i].deref() = Variant(std::int32_t(100 + i)); // seen only by reference
        if (result)
            *result = Variant(true);
        // The description is written to the EXCEPINFO, and DISP_E_EXCEPTION tells the caller to
        // read it.
        if (invokeFails) {
            e->scode = E_UNEXPECTED;
            e->bstrDescription = BStr(u"went wrong");
            return DISP_E_EXCEPTION;
        }
        return S_OK;
    }

    std::vector<Variant> seen;
    std::vector<Variant> invokeArgs;
    HRESULT result = S_OK;
    const char* errorDescription = nullptr;
    bool supportsErrorInfo = true;
    bool invokeFails = false;
};

// Factory keeps a raw pointer to the last Fake it made so tests can set that object's flags.
class Factory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // Recorded so that a test can check the stub never passes an outer object.
        sawOuter = outer != nullptr;
        last = new Fake;
        // The temporary ComPtr gives up its reference once QueryInterface returns, so the caller's
        // reference is the only one left.
        return ComPtr<Fake>(last)->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(bool) override { return S_OK; }
    bool sawOuter = false;
    Fake* last = nullptr;
};

// Class-object lookup for serveRequest: only CLSID_Fake is known, and stopping makes the lookup
// answer as a server that is shutting down.
class Classes final : public ClassObjects {
public:
    HRESULT classObject(REFCLSID clsid, ComPtr<IUnknown>* out) override {
        if (clsid != CLSID_Fake)
            return REGDB_E_CLASSNOTREG;
        if (stopping)
            return CO_E_SERVER_STOPPING;
        *out = ComPtr<IUnknown>(static_cast<IClassFactory*>(factory.get()));
        return S_OK;
    }
    ComPtr<Factory> factory{new Factory};
    bool stopping = false;
};

class RpcStub : public ::testing::Test {
protected:
    // Creates one Fake through the stub, as a peer would, so the table holds one reference under
    // id and object points at that same instance.
    void SetUp() override {
        const auto reply = serve(CreateInstanceRequest{CLSID_Fake, IID_IUnknown, {}});
        ASSERT_EQ(std::get<CreateReply>(reply).hr, S_OK);
        id = std::get<CreateReply>(reply).objectId;
        object = classes.factory->last;
    }
    Body serve(Body request) {
        Message m{1, std::move(request)};
        auto reply = serveRequest(m, table, classes);
        // serveRequest sends no reply for some requests, such as a release; the helper substitutes
        // StatusReply{S_FALSE} so it always returns a Body.
        return reply ? std::move(*reply) : Body{StatusReply{S_FALSE}};
    }
    // The default arguments address method 0 of IFake, which is Do.
    CallReply call(std::vector<Variant> args, IID iid = IID_IFake, std::uint32_t method = 0) {
        return std::get<CallReply>(serve(CallRequest{id, iid, method, std::move(args)}));
    }

    Classes classes;
    ObjectTable table;
    std::uint64_t id = 0;
    Fake* object = nullptr;
};

} // namespace

// The int 123 becomes the string "123", and " 7 " becomes the short 7 even with its spaces.
TEST_F(RpcStub, ArgumentsAreCoercedToTheDeclaredTypesAndOnlyOutputsComeBack) {
    const CallReply reply = call({Variant(std::int32_t(123)), Variant(BStr(u" 7 ")),
                                  Variant(BStr(u"in")), Variant(BStr(u"not sent by a proxy"))});
    ASSERT_EQ(reply.hr, S_OK);
    EXPECT_EQ(object->seen[0], Variant(BStr(u"123")));
    EXPECT_EQ(object->seen[1], Variant(std::int16_t(7)));
    EXPECT_EQ(object->seen[2], Variant(BStr(u"in")));
    EXPECT_EQ(object->seen[3], Variant()) << "an [out] argument starts empty";
    // One slot per argument comes back, but only inOut and out carry values; the two inputs come
    // back empty, and the fourth value sent never reaches the method because an output starts
    // empty.
    ASSERT_EQ(reply.args.size(), 4u);
    EXPECT_EQ(reply.args[0], Variant());
    EXPECT_EQ(reply.args[1], Variant());
    EXPECT_EQ(reply.args[2], Variant(BStr(u"changed")));
    EXPECT_EQ(reply.args[3], Variant(std::int32_t(42)));
    EXPECT_FALSE(reply.error);
}

TEST_F(RpcStub, RequestsThatDoNotFitAreAnsweredWithoutACall) {
    const std::vector<Variant> good = {Variant(BStr(u"a")), Variant(std::int16_t(1)), Variant(),
                                       Variant()};
    struct Case {
        const char* name;
        std::uint64_t object;
        IID iid;
        std::uint32_t method;
        std::vector<Variant> args;
        HRESULT hr;
    };
    // 70000 does not fit in a 16-bit short, whose largest value is 32767, so coercing it gives
    // DISP_E_OVERFLOW rather than a type mismatch.
    const std::vector<Case> cases = {
        {"out of range",
         0,
         IID_IFake,
         0,
         {Variant(BStr(u"a")), Variant(std::int32_t(70000)), Variant(), Variant()},
         DISP_E_OVERFLOW},
        {"no number",
         0,
         IID_IFake,
         0,
         {Variant(BStr(u"a")), Variant(BStr(u"x")), Variant(), Variant()},
         DISP_E_TYPEMISMATCH},
        {"unknown object", 99, IID_IFake, 0, good, RPC_E_DISCONNECTED},
        {"unknown interface", 0, IID_IClassFactory, 0, good, E_NOINTERFACE},
        {"no such method", 0, IID_IFake, 1, good, RPC_E_INVALID_DATAPACKET},
        {"too few arguments", 0, IID_IFake, 0, {Variant()}, RPC_E_INVALID_DATAPACKET},
    };
    for (const Case& c : cases) {
        object->seen.clear();
        const auto reply = std::get<CallReply>(
            serve(CallRequest{c.object ? c.object : id, c.iid, c.method, c.args}));
        EXPECT_EQ(reply.hr, c.hr) << c.name;
        // seen is cleared before each case, so any entry in it means Do ran.
        EXPECT_TRUE(object->seen.empty()) << c.name << ": the method must not run";
    }
}

// The error object goes back only when the call failed, the object supports error info for IFake,
// and the method set an error object during this call.
TEST_F(RpcStub, AFailureCarriesTheErrorObjectOnlyWhenTheObjectSupportsIt) {
    const std::vector<Variant> args = {Variant(BStr(u"a")), Variant(std::int16_t(1)), Variant(),
                                       Variant()};
    object->result = E_UNEXPECTED;
    object->errorDescription = "Variant is not an array";
    CallReply reply = call(args);
    EXPECT_EQ(reply.hr, E_UNEXPECTED);
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(*reply.error, (ErrorObjectData{IID_IFake, BStr(u"Fake.Source"),
                                             BStr(u"Variant is not an array"), BStr(), 9}));
    EXPECT_EQ(reply.args[2], Variant(BStr(u"changed"))) << "outputs come back on failure too";

    // With support switched off, the reply carries no error object.
    object->supportsErrorInfo = false;
    EXPECT_FALSE(call(args).error);
    ComPtr<IErrorInfo> left;
    // The stub empties the server thread's slot even when it does not send what was in it.
    EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE) << "the server's slot is left empty";

    // An error object left in the slot by earlier code never goes with a later failure.
    object->supportsErrorInfo = true;
    object->errorDescription = nullptr;
    ComPtr<ICreateErrorInfo> stale;
    (void)CreateErrorInfo(stale.put());
    // The stale object is placed in the slot before the call; Do sets none this time, so the reply
    // carries nothing.
    ASSERT_EQ(SetErrorInfo(0, stale.as<IErrorInfo>().get()), S_OK);
    EXPECT_FALSE(call(args).error);

    // A success carries no error object even though the method set one.
    object->result = S_OK;
    object->errorDescription = "set on success";
    EXPECT_FALSE(call(args).error) << "a success carries none";
}

TEST_F(RpcStub, ObjectsAreMadeByTheClassObjectAndCountedForThePeer) {
    EXPECT_FALSE(classes.factory->sawOuter) << "never aggregated";
    EXPECT_EQ(table.references(id), 1u);
    // IID_IFake passed as a class id names no class, so the lookup gives REGDB_E_CLASSNOTREG.
    EXPECT_EQ(std::get<CreateReply>(serve(CreateInstanceRequest{IID_IFake, IID_IUnknown, {}})).hr,
              REGDB_E_CLASSNOTREG);
    classes.stopping = true;
    EXPECT_EQ(std::get<CreateReply>(serve(CreateInstanceRequest{CLSID_Fake, IID_IUnknown, {}})).hr,
              CO_E_SERVER_STOPPING);
    classes.stopping = false;

    const IID unknownIid = makeGuid("{A1B2C3D4-0000-4000-8000-0000000000FF}");
    // QueryInterface succeeds only for interfaces that the object has and that are registered;
    // ISupportErrorInfo fails although the object has it.
    EXPECT_EQ(std::get<StatusReply>(serve(QueryInterfaceRequest{id, IID_IFake})).hr, S_OK);
    EXPECT_EQ(std::get<StatusReply>(serve(QueryInterfaceRequest{id, IID_IDispatch})).hr, S_OK);
    EXPECT_EQ(std::get<StatusReply>(serve(QueryInterfaceRequest{id, unknownIid})).hr,
              E_NOINTERFACE);
    // The object has it, but nothing here can carry its calls.
    EXPECT_EQ(std::get<StatusReply>(serve(QueryInterfaceRequest{id, IID_ISupportErrorInfo})).hr,
              E_NOINTERFACE);

    // One result per listed interface, in list order.
    const auto probed = std::get<CreateReply>(serve(CreateInstanceRequest{
        CLSID_Fake, IID_IUnknown, {IID_IFake, IID_IDispatch, unknownIid, IID_ISupportErrorInfo}}));
    EXPECT_EQ(probed.probed, (std::vector<HRESULT>{S_OK, S_OK, E_NOINTERFACE, E_NOINTERFACE}))
        << "the creation answers the interfaces it is asked about as QueryInterface would";
    // Releases get no reply, so serveRequest returns nothing for them.
    Message second{0, ReleaseRequest{probed.objectId, 1}};
    EXPECT_FALSE(serveRequest(second, table, classes));
    Message release{0, ReleaseRequest{id, 1}};
    EXPECT_FALSE(serveRequest(release, table, classes));
    // The table is empty once each id is released once, so probing the interfaces during creation
    // added no references for the peer.
    EXPECT_EQ(table.size(), 0u);
    // The object stub does not serve activations.
    EXPECT_EQ(std::get<StatusReply>(serve(ActivateRequest{CLSID_Fake})).hr,
              RPC_E_INVALID_DATAPACKET)
        << "a request for an activator";
}

TEST_F(RpcStub, InvokeWritesBackOnlyTheByReferenceArguments) {
    InvokeRequest request;
    request.objectId = id;
    request.dispid = 1;
    request.flags = DISPATCH_METHOD;
    request.args = {Variant(BStr(u"by value")), Variant(BStr(u"by reference"))};
    // Only the second argument is sent by reference.
    request.byRef = {0, 1};
    request.wantResult = true;
    auto reply = std::get<InvokeReply>(serve(request));
    ASSERT_EQ(reply.hr, S_OK);
    EXPECT_EQ(object->invokeArgs[0], Variant(BStr(u"by value")));
    EXPECT_TRUE(object->invokeArgs[1].isByRef());
    EXPECT_EQ(reply.byRefValues[0], Variant());
    // Invoke writes 100 + i into every argument, but only the value behind the reference comes
    // back; the slot of the by-value argument stays empty.
    EXPECT_EQ(reply.byRefValues[1], Variant(std::int32_t(101)));
    EXPECT_EQ(reply.result, Variant(true));

    object->invokeFails = true;
    reply = std::get<InvokeReply>(serve(request));
    EXPECT_EQ(reply.hr, DISP_E_EXCEPTION);
    // The EXCEPINFO that the object filled in comes back as excepInfo.
    EXPECT_EQ(reply.excepInfo.scode, E_UNEXPECTED);
    EXPECT_EQ(reply.excepInfo.description, BStr(u"went wrong"));

    // Three named arguments for two arguments are refused.
    request.namedArgs = {0, 1, 2};
    EXPECT_EQ(std::get<InvokeReply>(serve(request)).hr, DISP_E_BADPARAMCOUNT);

    // Both names are asked in one request, and the reply keeps their order.
    IdsOfNamesRequest names{id, IID_NULL, 0, {BStr(u"Do"), BStr(u"x")}};
    const auto ids = std::get<IdsOfNamesReply>(serve(names));
    EXPECT_EQ(ids.dispids, (std::vector<DISPID>{1, DISPID_UNKNOWN}));
    EXPECT_EQ(std::get<TypeInfoCountReply>(serve(TypeInfoCountRequest{id})).count, 1u);
}

// post runs a call at once when none is running; a call posted while another runs is queued and
// runs when the outer one returns.
TEST(RpcIncomingCalls, WhatArrivesDuringACallRunsAfterItsEnd) {
    IncomingCalls calls;
    std::vector<std::string> order;
    calls.post([&] {
        order.push_back("first begins");
        // Arrives while the first call waits in a nested event loop.
        calls.post([&] { order.push_back("second"); });
        order.push_back("first ends");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second"}));
    // busy is false again once the outer call and everything it queued are done.
    EXPECT_FALSE(calls.busy());
    calls.post([&] { order.push_back("outside any call: at once"); });
    EXPECT_EQ(order.back(), "outside any call: at once");
}

TEST(RpcIncomingCalls, WhileHeldCallsWaitForTheEventLoop) {
    int argc = 1;
    char name[] = "stub_test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> ownApp;
    // A QCoreApplication is created only if none exists, since the held call is later delivered
    // through the event loop.
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QCoreApplication>(argc, argv);

    IncomingCalls calls;
    std::vector<std::string> order;
    // While held, post queues even though no call is running.
    calls.hold(); // a class object being announced
    calls.post([&] { order.push_back("call"); });
    EXPECT_TRUE(order.empty());
    // release does not run the queued call itself: "start-up goes on" is recorded first, and the
    // call runs only from processEvents.
    calls.release();
    order.push_back("start-up goes on");
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"start-up goes on", "call"}));
}
