// Calls across processes: arguments in every direction, the error path, IDispatch without a
// type library, the late-bound command-line client against the early-bound path, and the
// order in which a server runs its incoming calls.

#include "RpcTest_TLB.h"
#include "rpctest/support.h"

#include "automation/com.h"
#include "automation/errorinfo.h"
#include "automation/exceptions.h"
#include "automation/rpc/wire.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

using namespace rpctest;

namespace {

// Builds a zero-based BSTR vector of n elements named WORD0 to WORD(n-1); for n = 3, reversing it
// puts WORD2 first, which the late-bound test checks.
SafeArray words(int n) {
    SafeArray a = SafeArray::vector(VT_BSTR, 0, n - 1);
    for (int i = 0; i < n; ++i)
        a.at(i) = Variant(BStr::fromQString(QStringLiteral("WORD%1").arg(i)));
    return a;
}

// A three-element variant array whose last element is a nested two-element array with only its
// first slot set, so slot 1 stays empty; autocall prints this value as [1,"a",[false,null]].
Variant mixed() {
    SafeArray inner = SafeArray::vector(VT_VARIANT, 0, 1);
    inner.at(0) = Variant(false);
    SafeArray a = SafeArray::vector(VT_VARIANT, 0, 2);
    a.at(0) = Variant(std::int32_t(1));
    a.at(1) = Variant(BStr(u"a"));
    a.at(2) = Variant(std::move(inner));
    return Variant(std::move(a));
}

// Moves the elements into a zero-based variant vector; with no elements the upper bound is -1, the
// same empty shape the "no element" case uses.
Variant variants(std::vector<Variant> elements) {
    SafeArray a = SafeArray::vector(VT_VARIANT, 0, static_cast<std::int32_t>(elements.size()) - 1);
    for (std::size_t i = 0; i < elements.size(); ++i)
        a.at(i) = std::move(elements[i]);
    return Variant(std::move(a));
}

// Each test gets its own machine with the activator running, the server registered and one server
// process started by hand; the remote box is created only after that process logs "registered".
class RpcCalls : public ::testing::Test {
protected:
    void SetUp() override {
        machine.startActivator();
        machine.registerServer();
        // Hand-started, so that it stays between the queries of a test.
        server = machine.start(program("rpc_testserver"), {});
        ASSERT_TRUE(
            waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));
        box = CoTestBox::CreateRemote("\\\\localhost");
    }
    // Creating this empty file in the machine's home is what lets the server's Wait and ModalLater
    // calls finish.
    QString flagFile() const { return machine.home() + "/go"; }
    void raiseFlag() const {
        QFile f(flagFile());
        f.open(QIODevice::WriteOnly);
    }
    // QStringList::indexOf matches whole entries, so the log line must read exactly "<pid>
    // <event>" for this server's pid; -1 means the event has not been logged yet.
    int indexInLog(const QString& event) const {
        return static_cast<int>(machine.serverLog().indexOf(
            QStringLiteral("%1 %2").arg(server->processId()).arg(event)));
    }

    Machine machine;
    QProcess* server = nullptr;
    ComPtr<ITestBox> box;
};

} // namespace

TEST_F(RpcCalls, ArgumentsGoInComeBackAndGoOut) {
    // Starts with a value of its own so the test shows that the server overwrites the out
    // argument.
    Variant echoed(BStr(u"replaced by the server"));
    const BStr text(u"h\u00e9llo \u20ac");
    ASSERT_EQ(box->Echo(text, -70000, -3, VARIANT_TRUE, mixed(), &echoed), S_OK);
    // The server returns its five inputs as one five-element variant array in call order, with
    // VARIANT_TRUE coming back as a plain true.
    SafeArray expected = SafeArray::vector(VT_VARIANT, 0, 4);
    expected.at(0) = Variant(text);
    expected.at(1) = Variant(std::int32_t(-70000));
    expected.at(2) = Variant(std::int16_t(-3));
    expected.at(3) = Variant(true);
    expected.at(4) = mixed();
    EXPECT_EQ(echoed, Variant(expected));

    // The empty vector has upper bound -1, so the check loop below runs zero times and only the
    // S_OK is tested.
    const std::vector<std::pair<const char*, Variant>> cases = {
        {"1000 strings", Variant(words(1000))},
        {"no element", Variant(SafeArray::vector(VT_BSTR, 0, -1))},
        {"variants", mixed()},
    };
    for (const auto& [name, value] : cases) {
        // Reverse changes its argument in place, so it gets a copy and the original stays
        // available for comparison.
        Variant items = value;
        ASSERT_EQ(box->Reverse(&items), S_OK) << name;
        const SafeArray& a = value.parray();
        // Element i of the answer must equal element n-1-i of the input; for 1000 words, slot 0
        // holds WORD999.
        for (std::size_t i = 0; i < a.elementCount(); ++i)
            EXPECT_EQ(items.parray().at(i), a.at(a.elementCount() - 1 - i)) << name;
    }
}

TEST_F(RpcCalls, AnExceptionInTheServerReachesTheClientWithItsErrorObject) {
    // message is what Fail receives, code its second argument, hr the expected result and
    // clientMessage the text that OleCheck's exception carries.
    struct Case {
        const char* message;
        HRESULT code;
        HRESULT hr;
        const char* clientMessage;
    };
    // A code of 0 yields E_UNEXPECTED. The client message drops trailing dots and whitespace, so
    // "Bad rack. . \t\r\n" becomes "Bad rack", and an empty message becomes "Catastrophic
    // failure". The error object's description keeps the message unchanged.
    const std::vector<Case> cases = {
        {"Variant is not an array", 0, E_UNEXPECTED, "Variant is not an array"},
        {"Bad rack. . \t\r\n", 0, E_UNEXPECTED, "Bad rack"},
        {"Disk full.", hr(0x80070070), hr(0x80070070), "Disk full"},
        {"", 0, E_UNEXPECTED, "Catastrophic failure"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(box->Fail(BStr::fromAnsi(c.message), c.code), c.hr) << c.message;
        ComPtr<IErrorInfo> info;
        // GetErrorInfo hands over the thread's error object and clears it.
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK) << c.message;
        GUID guid;
        BStr source, description;
        ASSERT_EQ(info->GetGUID(&guid), S_OK);
        ASSERT_EQ(info->GetSource(&source), S_OK);
        ASSERT_EQ(info->GetDescription(&description), S_OK);
        EXPECT_EQ(guid, IID_ITestBox);
        EXPECT_EQ(source, BStr(u"RpcTest.TestBox"));
        EXPECT_EQ(description, BStr::fromAnsi(c.message));

        // The client's rule turns it into the exception that its error box shows.
        try {
            // Fail is called a second time because the GetErrorInfo call above already took the
            // first call's error object.
            OleCheck(box->Fail(BStr::fromAnsi(c.message), c.code));
            ADD_FAILURE() << "no exception";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.message(), c.clientMessage);
            EXPECT_EQ(e.errorCode(), c.hr);
            EXPECT_EQ(e.source(), "RpcTest.TestBox");
        }
    }
    // A successful call must leave no error object behind, so GetErrorInfo now reports S_FALSE.
    Variant pid, live;
    ASSERT_EQ(box->Info(&pid, &live), S_OK);
    ComPtr<IErrorInfo> stale;
    EXPECT_EQ(GetErrorInfo(0, stale.put()), S_FALSE) << "a call that succeeds leaves no error";
}

// An answer that no frame can carry is answered with a failure, never left unanswered, and
// the connection serves the next call.
TEST_F(RpcCalls, AnAnswerTooLargeForOneReplyComesBackAsAFailure) {
    // One element past the wire limit makes the server fail the call with
    // RPC_S_OUT_OF_RESOURCES_HR and a description, and the out argument stays VT_EMPTY.
    Variant items;
    ASSERT_EQ(box->Repeat(BStr(u"x"), automation::rpc::Limits::kMaxArrayElements + 1, &items),
              RPC_S_OUT_OF_RESOURCES_HR);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BStr description;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(description, BStr(u"The answer is too large for one reply."));
    EXPECT_EQ(items.vt(), VT_EMPTY);

    // The same connection still answers the next, small request.
    ASSERT_EQ(box->Repeat(BStr(u"x"), 3, &items), S_OK);
    EXPECT_EQ(items.parray().elementCount(), 3u);

    QByteArray out;
    // The same oversized request made through autocall exits with 0 and prints the failing hr and
    // the description.
    ASSERT_EQ(machine.run(program("autocall"),
                          {"RpcTest.TestBox", "Repeat", "\"x\"", "1048577", "null"}, &out),
              0);
    EXPECT_TRUE(out.contains("\"hr\":\"0x800706B9\"")) << out.constData();
    EXPECT_TRUE(out.contains("The answer is too large for one reply.")) << out.constData();
}

TEST_F(RpcCalls, LateBoundCallsNeedNoTypeLibrary) {
    const auto dispatch = box.as<IDispatch>();
    ASSERT_TRUE(dispatch);
    UINT count = 0;
    // The count reports one type info, yet GetTypeInfo returns E_NOTIMPL, so late binding has to
    // go through GetIDsOfNames alone.
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), E_NOTIMPL);

    // Names match in lower case. The first name is the method, which gets DISPID 2, and the second
    // is its parameter, which gets its position, 0.
    const char16_t* names[] = {u"reverse", u"items"};
    DISPID ids[2] = {};
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 0);
    const char16_t* unknown[] = {u"Nope"};
    // An unknown name sets its id to DISPID_UNKNOWN.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);

    Variant items(words(3));
    // The argument refers to items by reference, so the server's reversal shows up in items
    // itself.
    Variant arg = Variant::byRef(&items);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXCEPINFO excep;
    ASSERT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &excep, nullptr),
              S_OK);
    EXPECT_EQ(items.parray().at(0), Variant(BStr(u"WORD2"))) << "the by-reference value is back";

    // DISPPARAMS hold arguments last-first, so slot 0 is Fail's code, 0, which yields
    // E_UNEXPECTED, and slot 1 is its message.
    Variant failArgs[] = {Variant(std::int32_t(0)), Variant(BStr(u"Broken."))};
    DISPPARAMS failParams{failArgs, nullptr, 2, 0};
    EXPECT_EQ(
        dispatch->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &failParams, nullptr, &excep, nullptr),
        DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_UNEXPECTED);
    EXPECT_EQ(excep.bstrSource, BStr(u"RpcTest.TestBox"));
    EXPECT_EQ(excep.bstrDescription, BStr(u"Broken."));

    // Calling Reverse with no arguments is refused with DISP_E_BADPARAMCOUNT.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &excep, nullptr),
              DISP_E_BADPARAMCOUNT);
}

// autocall prints a call as one line: the result, each argument as the call left it, the error
// object. The same calls bound early come back with the same values.
TEST_F(RpcCalls, AutocallAndTheEarlyBoundPathAgree) {
    // autocallArgs follow the class argument, printed is the exact single line expected on output
    // and early makes the same call bound early.
    struct Case {
        const char* name;
        QStringList autocallArgs;
        QByteArray printed;
        std::function<void()> early;
    };
    // The final "null" is Echo's out slot; the printed args show it filled with the five inputs.
    const std::vector<Case> cases = {
        {"Echo",
         {"Echo", "\"h\u00e9llo\"", "7", "3", "true", "[1,\"a\",[false,null]]", "null"},
         "{\"hr\":\"0x00000000\",\"args\":[\"h\u00e9llo\",7,3,true,[1,\"a\",[false,null]],"
         "[\"h\u00e9llo\",7,3,true,[1,\"a\",[false,null]]]],\"error\":null}\n",
         [&] {
             Variant echoed;
             EXPECT_EQ(box->Echo(BStr(u"h\u00e9llo"), 7, 3, VARIANT_TRUE, mixed(), &echoed), S_OK);
             EXPECT_EQ(echoed, variants({Variant(BStr(u"h\u00e9llo")), Variant(std::int32_t(7)),
                                         Variant(std::int16_t(3)), Variant(true), mixed()}));
         }},
        {"Reverse",
         {"Reverse", "[\"x\",\"y\",\"z\"]"},
         "{\"hr\":\"0x00000000\",\"args\":[[\"z\",\"y\",\"x\"]],\"error\":null}\n",
         [&] {
             Variant items =
                 variants({Variant(BStr(u"x")), Variant(BStr(u"y")), Variant(BStr(u"z"))});
             EXPECT_EQ(box->Reverse(&items), S_OK);
             EXPECT_EQ(items,
                       variants({Variant(BStr(u"z")), Variant(BStr(u"y")), Variant(BStr(u"x"))}));
         }},
        {"Fail",
         {"Fail", "\"Broken rack.\"", "-2147024882"},
         "{\"hr\":\"0x8007000E\",\"args\":[\"Broken rack.\",-2147024882],"
         "\"error\":{\"source\":\"RpcTest.TestBox\",\"description\":\"Broken rack.\"}}\n",
         [&] {
             EXPECT_EQ(box->Fail(BStr(u"Broken rack."), E_OUTOFMEMORY), E_OUTOFMEMORY);
             ComPtr<IErrorInfo> info;
             ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
             BStr source, description;
             ASSERT_EQ(info->GetSource(&source), S_OK);
             ASSERT_EQ(info->GetDescription(&description), S_OK);
             EXPECT_EQ(source, BStr(u"RpcTest.TestBox"));
             EXPECT_EQ(description, BStr(u"Broken rack."));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The early-bound call runs first, then autocall runs with the ProgID and again with the
        // CLSID string, and both must print the same line.
        c.early();
        for (const QString& cls : {QStringLiteral("RpcTest.TestBox"),
                                   QString::fromStdString(GUIDToString(CLASS_TestBox))}) {
            QByteArray out;
            EXPECT_EQ(machine.run(program("autocall"), QStringList{cls} + c.autocallArgs, &out), 0);
            EXPECT_EQ(out, c.printed);
        }
    }
    QByteArray out;
    // An unknown method, even with --machine given, exits with 1 and prints the failing hr with
    // empty args.
    EXPECT_EQ(machine.run(program("autocall"),
                          {"--machine", "127.0.0.1", "RpcTest.TestBox", "Nope"}, &out),
              1);
    EXPECT_EQ(out, "{\"hr\":\"0x80020006\",\"args\":[],\"error\":null}\n");
    // Missing arguments and each of these malformed argument texts make autocall exit with 2; no
    // output is captured for them.
    for (const QStringList& bad :
         {QStringList{}, QStringList{"RpcTest.TestBox"}, QStringList{"--machine"},
          QStringList{"RpcTest.TestBox", "Echo", "{\"a\":1}"},
          QStringList{"RpcTest.TestBox", "Echo", "1.5"},
          QStringList{"RpcTest.TestBox", "Echo", "4294967296"},
          QStringList{"RpcTest.TestBox", "Echo", "[1,"},
          QStringList{"RpcTest.TestBox", "Echo", "1 2"}})
        EXPECT_EQ(machine.run(program("autocall"), bad), 2) << bad.join(' ').toStdString();
    // An unknown class also exits with 1 and prints its failing hr.
    EXPECT_EQ(machine.run(program("autocall"), {"No.Such.Class", "Echo"}, &out), 1);
    EXPECT_EQ(out, "{\"hr\":\"0x800401F3\",\"args\":[],\"error\":null}\n");
}

TEST_F(RpcCalls, ARequestThatArrivesDuringACallWaitsForItsEnd) {
    Client waiting(machine), late(machine);
    ASSERT_EQ(waiting.ask("create"), "created");
    // The wait request names the flag file; the test goes on only after the server logs that Wait
    // has started.
    waiting.send("wait " + flagFile());
    ASSERT_TRUE(waitUntil([&] { return indexInLog("enter Wait") >= 0; }));

    // The call waits inside a nested event loop; the late client's creation must not run in it.
    late.send("create");
    // For one second the late client's create gets no answer while Wait is still running.
    EXPECT_FALSE(waitUntil([&] { return late.hasAnswer(); }, 1000));
    // Counting creates now lets the check below show that exactly one more create ran after the
    // flag was raised.
    const int createsBefore = static_cast<int>(machine.serverLog().filter(" create").size());
    raiseFlag();
    EXPECT_EQ(waiting.answer(), "waited 0");
    EXPECT_EQ(late.answer(), "created");
    const QStringList log = machine.serverLog();
    EXPECT_EQ(log.filter(" create").size(), createsBefore + 1);
    // The last logged create comes after "leave Wait", so the late create ran only once Wait had
    // finished.
    EXPECT_LT(indexInLog("leave Wait"),
              static_cast<int>(log.lastIndexOf(QRegularExpression(".* create"))));
}

TEST_F(RpcCalls, CallsAreServedWhileTheServerWaitsInAModalBoxOutsideAnyCall) {
    // ModalLater returns before the box opens, so the box is open while no call is in progress.
    ASSERT_EQ(box->ModalLater(BStr::fromQString(flagFile())), S_OK);
    ASSERT_TRUE(waitUntil([&] { return indexInLog("modal open") >= 0; }));
    Client other(machine);
    EXPECT_EQ(other.ask("create"), "created");
    EXPECT_TRUE(other.ask("info").startsWith("info "));
    Variant pid, live;
    EXPECT_EQ(box->Info(&pid, &live), S_OK);
    // Both clients' calls were answered while the box was still open.
    EXPECT_EQ(indexInLog("modal closed"), -1) << "all of it ran while the box was open";
    raiseFlag();
    // Raising the flag is what closes the box.
    EXPECT_TRUE(waitUntil([&] { return indexInLog("modal closed") >= 0; }));
}
