// Activation on loopback through a real activator and real server processes: one start for
// many requests, one process for many clients, the lifetimes of started and hand-started
// servers, and the failures of activation with their codes and texts.

#include "RpcTest_TLB.h"
#include "Vellacor_TLB.h"
#include "rpctest/support.h"

#include "automation/com.h"
#include "automation/exceptions.h"
#include "automation/registry.h"
#include "automation/rpc/connection.h"
#include "automation/rpc/endpoint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace rpctest;

namespace {

// A server process id and the live-object count that the test server reports for itself.
struct Info {
    qint64 pid = 0;
    int live = 0;
};

// Any failure of the Info call is recorded as a test failure, but the values are returned anyway.
Info infoOf(const ComPtr<ITestBox>& box) {
    Variant pid, live;
    EXPECT_EQ(box->Info(&pid, &live), S_OK);
    return {pid.lVal(), live.lVal()};
}

// Asks for IUnknown on a remote server and returns the raw activation code, so tests can compare
// exact HRESULTs without a client binding's exception.
HRESULT activate(const std::u16string& machine, REFCLSID clsid, ComPtr<IUnknown>* out = nullptr) {
    COSERVERINFO server;
    server.pwszName = machine;
    MULTI_QI qi;
    qi.pIID = &IID_IUnknown;
    const HRESULT hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
    // The returned interface is held in a ComPtr whether or not out is given, so a caller that
    // wants only the code keeps nothing.
    auto object = ComPtr<IUnknown>::attach(qi.pItf);
    if (out)
        *out = object;
    return hr;
}

// Each test gets a fresh machine with its activator running and the test server registered.
class RpcActivation : public ::testing::Test {
protected:
    void SetUp() override {
        machine.startActivator();
        machine.registerServer();
    }
    Machine machine;
};

} // namespace

TEST_F(RpcActivation, SimultaneousRequestsStartTheProgramOnceWithEmbedding) {
    // A slow start, so that every request arrives while the one start runs.
    machine.configureServer("start-delay-ms 400\n");
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back(std::make_unique<Client>(machine));
    // All six requests are sent before any answer is read, so all of them are pending during the
    // single delayed start.
    for (auto& c : clients)
        c->send("create");
    for (auto& c : clients)
        ASSERT_EQ(c->answer(), "created");

    // serverStarts lists each server process started on the machine; exactly one here means the
    // requests were joined.
    ASSERT_EQ(machine.serverStarts().size(), 1u);
    const qint64 pid = machine.serverStarts().front();
    EXPECT_TRUE(machine.serverLogged(pid, "start -Embedding"));
    for (auto& c : clients)
        EXPECT_EQ(c->ask("info"), QStringLiteral("info %1 6").arg(pid)) << "one process, one count";

    for (auto& c : clients)
        EXPECT_EQ(c->ask("release"), "released");
    // The process ends after its last reply, hence the wait rather than an immediate check.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); })) << "the last release ends it";
    EXPECT_TRUE(machine.serverLogged(pid, "exit"));
}

TEST_F(RpcActivation, OneClassObjectServesTwoClientsAndTheLastReleaseEndsTheServer) {
    Client other(machine);
    ASSERT_EQ(other.ask("create"), "created");
    auto box = CoTestBox::CreateRemote("\\\\localhost");
    const Info mine = infoOf(box);
    EXPECT_EQ(mine.live, 2);
    // The other client sees the same pid and the same count of 2: one process and one class object
    // for both.
    EXPECT_EQ(other.ask("info"), QStringLiteral("info %1 2").arg(mine.pid));
    EXPECT_EQ(machine.serverStarts().size(), 1u);

    EXPECT_EQ(other.ask("release"), "released");
    // A release from another process reaches the server only after a delay, so the count is
    // polled.
    EXPECT_TRUE(waitUntil([&] { return infoOf(box).live == 1; }));
    EXPECT_TRUE(processAlive(mine.pid)) << "our object keeps it";
    box.reset();
    EXPECT_TRUE(waitUntil([&] { return !processAlive(mine.pid); }));

    // The next query starts it again.
    const auto again = CoTestBox::CreateRemote("\\\\localhost");
    // After the process has ended, a new query starts a new process, which is the second entry in
    // serverStarts.
    EXPECT_NE(infoOf(again).pid, mine.pid);
    EXPECT_EQ(machine.serverStarts().size(), 2u);
}

TEST_F(RpcActivation, AServerStartedByHandKeepsRunningAfterItsLastRelease) {
    QProcess* server = machine.start(program("rpc_testserver"), {});
    // Queries wait until the server has registered, so the activator routes them to it instead of
    // starting one.
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));
    for (int query = 0; query < 3; ++query) {
        // The box goes out of scope at the end of each iteration, so the count is back to 1 on
        // every pass.
        const auto box = CoTestBox::CreateRemote("\\\\localhost");
        EXPECT_EQ(infoOf(box).pid, server->processId()) << "routed to the running server";
        EXPECT_EQ(infoOf(box).live, 1);
    }
    // The server logs a "<pid> create" line for each object it makes; three queries give three
    // lines.
    EXPECT_TRUE(waitUntil([&] {
        return machine.serverLog()
                   .filter(QStringLiteral("%1 create").arg(server->processId()))
                   .size() == 3;
    }));
    EXPECT_EQ(server->state(), QProcess::Running);
    // serverStarts includes the hand-started process, so one entry means the activator launched
    // none.
    EXPECT_EQ(machine.serverStarts().size(), 1u) << "the activator started nothing";
}

TEST_F(RpcActivation, AKilledClientGivesBackItsObjects) {
    // Hand-started: its count must come back to 0.
    QProcess* server = machine.start(program("rpc_testserver"), {});
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));
    Client doomed(machine);
    ASSERT_EQ(doomed.ask("create"), "created");
    const auto box = CoTestBox::CreateRemote("\\\\localhost");
    EXPECT_EQ(infoOf(box).live, 2);
    // Killing the client never releases its object itself; the count still has to drop back to 1.
    doomed.process().kill();
    EXPECT_TRUE(waitUntil([&] { return infoOf(box).live == 1; }));
}

TEST_F(RpcActivation, AKilledClientEndsTheServerThatTheActivatorStarted) {
    Client doomed(machine);
    ASSERT_EQ(doomed.ask("create"), "created");
    ASSERT_EQ(machine.serverStarts().size(), 1u);
    const qint64 pid = machine.serverStarts().front();
    doomed.process().kill();
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
    EXPECT_TRUE(machine.serverLogged(pid, "last release"));
}

TEST_F(RpcActivation, AServerKilledDuringACallFailsTheCallAtOnce) {
    const auto box = CoTestBox::CreateRemote("\\\\localhost");
    const qint64 pid = infoOf(box).pid;
    qint64 killedAt = 0;
    // The timer fires while Sleep is pending, so the kill lands during the call; killedAt records
    // when.
    QTimer::singleShot(300, [&] {
        killedAt = QDateTime::currentMSecsSinceEpoch();
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    });
    // A 60-second sleep that must fail with RPC_S_CALL_FAILED_HR long before it would end.
    EXPECT_EQ(box->Sleep(60000), RPC_S_CALL_FAILED_HR);
    const qint64 failedAfter = QDateTime::currentMSecsSinceEpoch() - killedAt;
    // Zero would mean the timer never fired, and failedAfter would then measure nothing.
    ASSERT_GT(killedAt, 0);
    // A generous bound, far below the sleep and the keep-alive: the broken connection itself
    // ends the call.
    EXPECT_LT(failedAfter, 20000);
    std::printf("the call failed %lld ms after the server was killed\n",
                static_cast<long long>(failedAfter));

    Variant pidAgain, live;
    // Once the call has failed, later calls on the same proxy, including QueryInterface, get
    // RPC_E_DISCONNECTED.
    EXPECT_EQ(box->Info(&pidAgain, &live), RPC_E_DISCONNECTED) << "the object stays gone";
    IUnknown* other = nullptr;
    EXPECT_EQ(box->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&other)),
              RPC_E_DISCONNECTED);
}

TEST_F(RpcActivation, AServerThatIsEndingAnswersLateRequestsWithServerStopping) {
    // The server keeps listening for 3000 ms after its last release, which leaves a window for a
    // late request.
    machine.configureServer("linger-ms 3000\n");
    auto box = CoTestBox::CreateRemote("\\\\localhost");
    const qint64 pid = infoOf(box).pid;

    // Where the server listens, as the activator tells it.
    std::string error;
    HRESULT hr = S_OK;
    // Connects straight to the activator with the machine key, to learn the server's port without
    // going through activation.
    auto activator = automation::rpc::connectTo(QHostAddress::LocalHost, machine.port(),
                                                *automation::rpc::machineKey(&error), 5000, &hr);
    ASSERT_TRUE(activator);
    const auto where = activator->call(automation::rpc::ActivateRequest{CLASS_TestBox});
    const quint16 serverPort = std::get<automation::rpc::ActivateReply>(where.reply).port;

    box.reset();
    // Waits for the server to log its last release, so the next request arrives while it is
    // ending.
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(pid, "last release"); }));
    auto server = automation::rpc::connectTo(QHostAddress::LocalHost, serverPort,
                                             *automation::rpc::machineKey(&error), 5000, &hr);
    ASSERT_TRUE(server) << "the server lingers";
    // Sent on the server's own port, bypassing the activator; the server must refuse with
    // CO_E_SERVER_STOPPING.
    const auto late =
        server->call(automation::rpc::CreateInstanceRequest{CLASS_TestBox, IID_IUnknown, {}});
    EXPECT_EQ(std::get<automation::rpc::CreateReply>(late.reply).hr, CO_E_SERVER_STOPPING);

    // A client that asks now gets a new server, never the ending one.
    const auto fresh = CoTestBox::CreateRemote("\\\\localhost");
    // Normal activation while the old server lingers starts a new process with a new pid.
    EXPECT_NE(infoOf(fresh).pid, pid);
}

TEST_F(RpcActivation, FailuresGiveTheSystemsCodesAndTexts) {
    const CLSID unknownClass = makeGuid("{0D2C6F41-1111-4A4A-9B9B-0123456789AB}");
    struct Case {
        const char* name;
        std::u16string machine;
        CLSID clsid;
        HRESULT hr;
        const char* text;
    };
    // Each case pairs a machine name and class with the expected code and system text. Malformed
    // names, such as a third backslash or a space in the host, fail like an unknown host. Only the
    // numeric loopback address succeeds.
    const std::vector<Case> cases = {
        {"unknown host", u"\\\\no-such-host.invalid", CLASS_TestBox, RPC_S_SERVER_UNAVAILABLE_HR,
         "The RPC server is unavailable."},
        {"empty name", u"\\\\", CLASS_TestBox, RPC_S_SERVER_UNAVAILABLE_HR,
         "The RPC server is unavailable."},
        {"third backslash", u"\\\\\\localhost", CLASS_TestBox, RPC_S_SERVER_UNAVAILABLE_HR,
         "The RPC server is unavailable."},
        {"not a host name", u"\\\\local host/x", CLASS_TestBox, RPC_S_SERVER_UNAVAILABLE_HR,
         "The RPC server is unavailable."},
        {"unregistered class", u"\\\\localhost", unknownClass, REGDB_E_CLASSNOTREG,
         "Class not registered"},
        {"by address", u"\\\\127.0.0.1", CLASS_TestBox, S_OK, nullptr},
    };
    for (const Case& c : cases) {
        ComPtr<IUnknown> object;
        const HRESULT hr = activate(c.machine, c.clsid, &object);
        EXPECT_EQ(hr, c.hr) << c.name;
        // The text is checked only for failing cases; a successful case has no text.
        if (FAILED(c.hr))
            EXPECT_EQ(SysErrorMessage(hr), c.text) << c.name;
        // An object is handed back exactly when the activation succeeded.
        EXPECT_EQ(bool(object), SUCCEEDED(c.hr)) << c.name;
    }
    // Through the binding, as the client raises it.
    try {
        // The client binding turns the same failure into an EOleSysError with the code and the
        // text.
        CoTestBox::CreateRemote("\\\\\\localhost");
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.errorCode(), RPC_S_SERVER_UNAVAILABLE_HR);
        EXPECT_EQ(e.message(), "The RPC server is unavailable.");
    }

    // With no activator left, even a well-formed local name fails as unavailable.
    machine.stopActivator();
    EXPECT_EQ(activate(u"\\\\localhost", CLASS_TestBox), RPC_S_SERVER_UNAVAILABLE_HR)
        << "no activator";
}

TEST_F(RpcActivation, AProgramThatEndsBeforeRegisteringFailsTheWaitingRequestsAtOnce) {
    // The test server exits with code 3 before it registers.
    machine.configureServer("exit-before-register 1\n");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(activate(u"\\\\localhost", CLASS_TestBox), CO_E_SERVER_EXEC_FAILURE);
    // Well under 30 seconds: the exit itself fails the waiting request, not the start time limit.
    EXPECT_LT(QDateTime::currentMSecsSinceEpoch() - before, 30000) << "not the start time limit";
    EXPECT_TRUE(machine.activatorLog().contains("exited with code 3 before it registered"));
    EXPECT_EQ(SysErrorMessage(CO_E_SERVER_EXEC_FAILURE), "Server execution failed");
    // Its last words are in the log, and the caller's error names the program.
    EXPECT_TRUE(machine.activatorLog().contains(
        "wrote: rpc_testserver: the test setting ends me before I register"));
    // The binding's message adds to the system text the program path, its exit code and its last
    // output.
    try {
        CoTestBox::CreateRemote("\\\\localhost");
        ADD_FAILURE() << "created";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.errorCode(), CO_E_SERVER_EXEC_FAILURE);
        EXPECT_EQ(e.message(),
                  "Server execution failed: " + program("rpc_testserver").toStdString() +
                      " exited with code 3 before it registered: rpc_testserver: "
                      "the test setting ends me before I register");
    }
}

TEST_F(RpcActivation, AMissingProgramFailsWithServerExecutionFailure) {
    // Points the class's LocalServer32 at a path that does not exist; the activator logs that path
    // when the launch fails.
    automation::Registry::machine().setValue(
        "HKEY_CLASSES_ROOT\\CLSID\\" + QString::fromStdString(GUIDToString(CLASS_TestBox)) +
            "\\LocalServer32",
        {}, machine.home() + "/no such program");
    EXPECT_EQ(activate(u"\\\\localhost", CLASS_TestBox), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_TRUE(machine.activatorLog().contains("no such program"));
}

TEST(RpcActivationLimits, AServerThatDoesNotRegisterInTimeIsStoppedWithItsChildren) {
    // Long enough for a sanitizer build on a loaded machine to reach main() and record its start.
    Machine machine({"AUTOMATION_START_TIMEOUT_MS=3000"});
    machine.startActivator();
    machine.registerServer();
    // The server first starts a child, then delays past the limit, so the stop must reach the
    // child too.
    machine.configureServer("spawn-child 1\nstart-delay-ms 20000\n");
    EXPECT_EQ(activate(u"\\\\localhost", CLASS_TestBox), CO_E_SERVER_EXEC_FAILURE);
    ASSERT_EQ(machine.serverStarts().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(machine.serverStarts().front()); }));
    EXPECT_TRUE(machine.activatorLog().contains("did not register"));
    // The child's pid is read from the server-log line whose second field is "child"; its third
    // field is the pid.
    qint64 child = 0;
    for (const QString& line : machine.serverLog())
        if (line.section(' ', 1, 1) == "child")
            child = line.section(' ', 2, 2).toLongLong();
    ASSERT_GT(child, 0);
    // The child must end along with the server it was started from.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(child); })) << "the group ends with it";
}

TEST(RpcActivationPaths, AProgramPathWithSpacesIsStartedWhole) {
    Machine machine;
    machine.startActivator();
    const QString dir = machine.home() + "/with space";
    QDir().mkpath(dir);
    const QString copy = dir + "/rpc testserver";
    // The copy's folder and file name both contain a space; the log must show the whole path
    // followed by -Embedding.
    ASSERT_TRUE(QFile::copy(program("rpc_testserver"), copy));
    machine.registerServer(copy);
    const auto box = CoTestBox::CreateRemote("\\\\localhost");
    EXPECT_EQ(infoOf(box).live, 1);
    EXPECT_TRUE(machine.activatorLog().contains("launched " + copy + " -Embedding"));
}

TEST(RpcActivatorProgram, ASecondActivatorSaysThatOneRunsAndEnds) {
    Machine machine;
    machine.startActivator();
    QByteArray out;
    // A second activator on the same machine exits 0 and reports that one already runs.
    EXPECT_EQ(machine.run(program("activator"), {}, &out), 0);
    EXPECT_TRUE(out.contains("already runs")) << out.constData();
    // A bad port value or an unknown option makes the program exit with 2.
    EXPECT_EQ(machine.run(program("activator"), {"--port", "x"}), 2);
    EXPECT_EQ(machine.run(program("activator"), {"--bogus"}), 2);
}

// A server started for a caller of this machine runs in the caller's session, whatever display
// the activator saw when it started; without a display in it, offscreen.
TEST(RpcActivationPlatform, AServerStartsInTheCallersSessionOrOffscreenWithoutOne) {
    // In these lists, a leading minus removes a variable and NAME=value sets one. These four
    // entries leave no display of any kind.
    const QStringList noSession = {"-QT_QPA_PLATFORM", "-DISPLAY", "-WAYLAND_DISPLAY",
                                   "-XAUTHORITY"};
    struct Case {
        const char* name;
        QStringList activator, caller;
        QStringList recorded;
    };
    const std::vector<Case> cases = {
        {"no display anywhere",
         noSession,
         noSession,
         {"platform offscreen", "env DISPLAY unset", "env XAUTHORITY unset"}},
        {"the activator's display is not the caller's",
         {"-QT_QPA_PLATFORM", "DISPLAY=:97", "XAUTHORITY=/gone/auth"},
         noSession,
         {"platform offscreen", "env DISPLAY unset", "env XAUTHORITY unset"}},
        {"the caller's X display",
         {"-QT_QPA_PLATFORM", "DISPLAY=:97", "XAUTHORITY=/gone/auth"},
         {"-QT_QPA_PLATFORM", "DISPLAY=:0", "-XAUTHORITY"},
         {"platform ", "env DISPLAY=:0", "env XAUTHORITY unset"}},
        {"the caller's Wayland display",
         noSession,
         {"-QT_QPA_PLATFORM", "-DISPLAY", "WAYLAND_DISPLAY=wayland-0"},
         {"platform ", "env DISPLAY unset", "env WAYLAND_DISPLAY=wayland-0"}},
    };
    for (const Case& c : cases) {
        // ACTIVATOR_ONLY exists only in the activator's environment, and CALLER_ONLY only in the
        // client's. Every case expects the first to reach the server and the second not to.
        Machine machine(c.activator + QStringList{"ACTIVATOR_ONLY=kept"});
        machine.startActivator();
        machine.registerServer();
        machine.configureServer(
            "record-env DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,ACTIVATOR_ONLY,CALLER_ONLY\n");
        {
            // The caller's environment applies only inside this block; the box is released at its
            // end.
            ScopedEnvironment caller(c.caller + QStringList{"CALLER_ONLY=leaked"});
            const auto box = CoTestBox::CreateRemote("\\\\localhost");
        }
        ASSERT_EQ(machine.serverStarts().size(), 1u) << c.name;
        const qint64 pid = machine.serverStarts().front();
        // Each case's own records, plus the two checks shared by all cases.
        for (const QString& event :
             c.recorded + QStringList{"env ACTIVATOR_ONLY=kept", "env CALLER_ONLY unset"})
            EXPECT_TRUE(machine.serverLogged(pid, event))
                << c.name << ": " << event.toStdString() << "\n"
                << machine.serverLog().join('\n').toStdString();
    }
}

TEST_F(RpcActivation, CreateRemoteOfTheClientBindingRefusesAnObjectWithoutItsInterface) {
    // A server that offers its class object under Quillbox's class too.
    machine.configureServer("register-as " + QString::fromStdString(GUIDToString(CLASS_Quillbox)) +
                            "\n");
    // This server registers its class object under the Quillbox class as well.
    QProcess* server = machine.start(program("rpc_testserver"), {});
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));
    // EOleSysError is caught before the general Exception, so a failed activation is told apart
    // from the interface refusal that must follow a successful one.
    try {
        CoQuillbox::CreateRemote("\\\\localhost");
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError&) {
        ADD_FAILURE() << "the creation itself worked";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Interface not supported");
    }
    // The refused object must be released: a new box then sees a count of 1.
    EXPECT_TRUE(waitUntil([&] {
        const auto box = CoTestBox::CreateRemote("\\\\localhost");
        return infoOf(box).live == 1;
    })) << "the object of the refused query was released";
}

TEST(RpcActivatorStart, AServerStartsTheActivatorWhenNoneRuns) {
    Machine machine;
    machine.registerServer();
    // No activator runs yet, so the registering server has to start one.
    QProcess* server = machine.start(program("rpc_testserver"), {});
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));
    // The activator's address file gives its pid and the port it serves; the port must equal the
    // machine's.
    const auto where = automation::rpc::readActivatorAddress();
    ASSERT_TRUE(where);
    EXPECT_TRUE(processAlive(where->pid));
    EXPECT_EQ(where->port, machine.port());
    const auto box = CoTestBox::CreateRemote("\\\\localhost");
    EXPECT_EQ(infoOf(box).pid, server->processId());
}

// A server outlives its activator: it offers its class objects again to the next one, which
// then sends clients to it instead of starting another.
TEST_F(RpcActivation, AHandStartedServerIsReachedAgainThroughARestartedActivator) {
    // The server has registered with the first activator before it is stopped.
    QProcess* server = machine.start(program("rpc_testserver"), {});
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));
    machine.stopActivator();
    machine.startActivator();
    const QString registered = QStringLiteral("pid %1 registered").arg(server->processId());
    // The server registers again with the new activator, so its "registered" line appears twice in
    // the activator log.
    ASSERT_TRUE(waitUntil([&] { return machine.activatorLog().count(registered) == 2; }))
        << "announced to the first activator and again to the second";
    const auto box = CoTestBox::CreateRemote("\\\\localhost");
    EXPECT_EQ(infoOf(box).pid, server->processId());
    EXPECT_EQ(machine.serverStarts().size(), 1u) << "no other server was started";
}

// A query to this machine starts the activator when none runs; `activator --stop` ends it,
// and its address file goes with it.
TEST(RpcActivationStart, AClientQueryStartsTheActivatorAndStopEndsIt) {
    Machine machine;
    machine.registerServer();
    // Names the activator program that a client query may start; it is unset right after the one
    // query.
    qputenv("AUTOMATION_ACTIVATOR", program("activator").toUtf8());
    const auto box = CoTestBox::CreateRemote("\\\\localhost");
    qunsetenv("AUTOMATION_ACTIVATOR");
    ASSERT_TRUE(box);
    const auto where = automation::rpc::readActivatorAddress();
    ASSERT_TRUE(where);
    EXPECT_TRUE(processAlive(where->pid));

    QByteArray out;
    // --stop exits 0 and names the machine home and the pid it stopped.
    EXPECT_EQ(machine.run(program("activator"), {"--stop"}, &out), 0);
    EXPECT_EQ(out, QStringLiteral("activator: stopped the activator of %1 (pid %2)\n")
                       .arg(machine.home())
                       .arg(where->pid)
                       .toUtf8());
    EXPECT_TRUE(waitUntil([&] { return !processAlive(where->pid); }));
    // The address file is removed along with the activator.
    EXPECT_FALSE(QFile::exists(machine.home() + "/activator.addr"));
    EXPECT_TRUE(machine.activatorLog().contains("stopped"));

    // A second --stop still exits 0 but reports that none runs.
    EXPECT_EQ(machine.run(program("activator"), {"--stop"}, &out), 0);
    EXPECT_EQ(out,
              QStringLiteral("activator: no activator runs for %1\n").arg(machine.home()).toUtf8());
}

namespace {

// An activator program that notes each start in <home>/activator.starts before it runs the real
// one: AUTOMATION_ACTIVATOR for a test that must see whether a client started one.
QString countingActivator(const Machine& machine) {
    const QString path = machine.home() + "/counting-activator";
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // The script appends "started" to the count file, then execs the real activator with the same
    // arguments.
    script.write(
        QStringLiteral("#!/bin/sh\necho started >> '%1/activator.starts'\nexec '%2' \"$@\"\n")
            .arg(machine.home(), program("activator"))
            .toUtf8());
    script.close();
    // Owner read, write and execute, so the script can be started as a program.
    EXPECT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
    return path;
}

int activatorStarts(const Machine& machine) {
    QFile f(machine.home() + "/activator.starts");
    // Counts the "started" marks; a missing file means no start and gives 0.
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("started")) : 0;
}

} // namespace

// Only the address that a started activator would serve gets one started; any other local
// address that refuses has nothing to wait for and fails at once.
TEST(RpcActivationStart, ARefusedLocalAddressFailsAtOnceWithoutStartingAnActivator) {
    Machine machine;
    machine.registerServer();
    // Every activator start during this test passes through the counting script.
    ScopedEnvironment activator({"AUTOMATION_ACTIVATOR=" + countingActivator(machine)});
    // Two local addresses other than the default one: each must fail as unavailable, and no
    // activator start is counted.
    for (const std::u16string name : {u"\\\\127.0.0.2", u"\\\\127.0.1.1"}) {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        EXPECT_EQ(activate(name, CLASS_TestBox), RPC_S_SERVER_UNAVAILABLE_HR);
        std::printf("[ figure   ] a refused local address failed after %lld ms\n",
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch() - before));
    }
    EXPECT_EQ(activatorStarts(machine), 0);
    EXPECT_FALSE(QFile::exists(machine.home() + "/activator.addr"));

    // While an activator runs on an address of its own, a query to the default address starts
    // no second one (it would end at once, leaving the query to wait).
    machine.startActivator({"--listen", "127.0.0.3"});
    EXPECT_EQ(activate(u"\\\\127.0.0.1", CLASS_TestBox), RPC_S_SERVER_UNAVAILABLE_HR);
    EXPECT_EQ(activatorStarts(machine), 0);
    ComPtr<IUnknown> object;
    // The same query succeeds at the address where the activator listens.
    EXPECT_EQ(activate(u"\\\\127.0.0.3", CLASS_TestBox, &object), S_OK)
        << "served where it listens";
    // Drops the object before the activator is stopped.
    object = nullptr;

    // With none running, the default address starts one, which then serves the query.
    machine.stopActivator();
    // With none running, a query to the default address starts exactly one activator, which then
    // serves it.
    EXPECT_EQ(activate(u"\\\\localhost", CLASS_TestBox, &object), S_OK);
    EXPECT_EQ(activatorStarts(machine), 1);
}
