// The activator's decisions with a fake launcher and registry: one start for simultaneous
// requests, and every way a start can end.

#include "activator/core.h"
#include "testsupport/environment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <gtest/gtest.h>

using namespace activator;
using testsupport::app;

namespace {

// kClass is the only class the fake registry maps to a program; kOther has none, so activating it
// is answered with REGDB_E_CLASSNOTREG and nothing is launched.
const CLSID kClass = makeGuid("{11111111-2222-4333-8444-555555555555}");
const CLSID kOther = makeGuid("{11111111-2222-4333-8444-666666666666}");

// Records each launch's program and session instead of starting anything, and hands out pids from
// nextPid upward. The first launch in a test is therefore pid 100, the pid that the processEnded
// and registerClass calls below name. With fail set, the launch is still recorded, but it writes
// an error and returns 0, which the core answers with CO_E_SERVER_EXEC_FAILURE.
class FakeLauncher final : public Launcher {
public:
    qint64 launch(const QString& program, const std::optional<Session>& session,
                  QString* error) override {
        launched.push_back(program);
        sessions.push_back(session);
        if (fail) {
            *error = "no such program";
            return 0;
        }
        return nextPid++;
    }
    void kill(qint64 pid) override { killed.push_back(pid); }
    // The pid is ignored: whatever errorLines holds is what the core puts into a failed start's
    // detail.
    QStringList lastErrorLines(qint64) const override { return errorLines; }
    QStringList errorLines;
    std::vector<QString> launched;
    std::vector<std::optional<Session>> sessions;
    std::vector<qint64> killed;
    qint64 nextPid = 100;
    bool fail = false;
};

// Keeps each answer's hr and port in the order the answers came, and their details alongside. Each
// callback from add() captures this, so the Answers must outlive the requests it answers.
struct Answers {
    std::vector<std::pair<HRESULT, quint16>> got;
    QStringList details;
    ActivatorCore::Answer add() {
        return [this](HRESULT hr, quint16 port, const QString& detail) {
            got.emplace_back(hr, port);
            details << detail;
        };
    }
};

class ActivatorDecisions : public ::testing::Test {
protected:
    // When registryBroken is set, the lambda sets the failure and still returns the path for
    // kClass; the refusal test expects REGDB_E_READREGDB and no launch in that case. timeoutMs is
    // how long a started program has to register.
    explicit ActivatorDecisions(int timeoutMs = 60000)
        : core(
              launcher,
              [this](const CLSID& clsid, HRESULT* failure) -> std::optional<QString> {
                  if (registryBroken)
                      *failure = REGDB_E_READREGDB;
                  if (clsid == kClass)
                      return QString("/opt/servers/word finder");
                  return std::nullopt;
              },
              timeoutMs, [this](const QString& line) { log << line; }) {
        app();
    }
    // Members are built in declaration order, so launcher, registryBroken and log exist before
    // core is constructed with the launcher and the lambdas that read them.
    FakeLauncher launcher;
    bool registryBroken = false;
    QStringList log;
    ActivatorCore core;
    Answers answers;
    // Only their addresses are used, as the identities of two server connections in registerClass,
    // revokeClass and serverGone.
    int serverA = 0, serverB = 0;
};

class ActivatorDecisionsShortStart : public ActivatorDecisions {
protected:
    // A 50 ms wait lets the start deadline pass quickly; the expected detail below names these 50
    // ms.
    ActivatorDecisionsShortStart() : ActivatorDecisions(50) {}
};

} // namespace

TEST_F(ActivatorDecisions, SimultaneousRequestsShareOneStart) {
    // Three requests before any registration make one launch (pid 100). All three answers are held
    // until that pid registers the class on port 4711.
    for (int i = 0; i < 3; ++i)
        core.activate(kClass, std::nullopt, answers.add());
    EXPECT_EQ(launcher.launched, std::vector<QString>{"/opt/servers/word finder"});
    EXPECT_TRUE(answers.got.empty()) << "they wait for the class object";
    EXPECT_EQ(core.registerClass(&serverA, kClass, 4711, 100), S_OK);
    EXPECT_EQ(answers.got, (std::vector<std::pair<HRESULT, quint16>>(3, {S_OK, 4711})));

    // With the class registered, the answer comes within activate itself, without a launch.
    core.activate(kClass, std::nullopt, answers.add());
    EXPECT_EQ(answers.got.back(), (std::pair<HRESULT, quint16>{S_OK, 4711})) << "routed at once";
    EXPECT_EQ(launcher.launched.size(), 1u);
    EXPECT_TRUE(log.join('\n').contains("launched /opt/servers/word finder -Embedding (pid 100)"));
}

TEST_F(ActivatorDecisions, UnregisteredClassesAndUnreadableRegistriesAreRefused) {
    // The three refusals, in order: kOther has no path (REGDB_E_CLASSNOTREG); the broken registry
    // (REGDB_E_READREGDB); the launcher failing (CO_E_SERVER_EXEC_FAILURE). Each comes with port
    // 0.
    core.activate(kOther, std::nullopt, answers.add());
    registryBroken = true;
    core.activate(kClass, std::nullopt, answers.add());
    launcher.fail = true;
    registryBroken = false;
    core.activate(kClass, std::nullopt, answers.add());
    EXPECT_EQ(answers.got,
              (std::vector<std::pair<HRESULT, quint16>>{{REGDB_E_CLASSNOTREG, 0},
                                                        {REGDB_E_READREGDB, 0},
                                                        {CO_E_SERVER_EXEC_FAILURE, 0}}));
    EXPECT_EQ(launcher.launched.size(), 1u) << "only the readable registration is launched";
    EXPECT_TRUE(log.join('\n').contains("no such program"));
}

TEST_F(ActivatorDecisions,
       AProgramThatEndsBeforeRegisteringFailsItsWaitersAndTheNextRequestStartsAgain) {
    core.activate(kClass, std::nullopt, answers.add());
    core.activate(kClass, std::nullopt, answers.add());
    // 999 is not a pid the core launched, so its end touches no waiter. The end of pid 100 fails
    // both requests that joined its start.
    core.processEnded(999, "exited with code 1"); // some other process
    EXPECT_TRUE(answers.got.empty());
    core.processEnded(100, "exited with code 3");
    EXPECT_EQ(answers.got,
              (std::vector<std::pair<HRESULT, quint16>>(2, {CO_E_SERVER_EXEC_FAILURE, 0})));
    // This request launches again (pid 101), and that start is the only one counted as running.
    core.activate(kClass, std::nullopt, answers.add());
    EXPECT_EQ(launcher.launched.size(), 2u);
    EXPECT_EQ(core.startsRunning(), 1u);
}

TEST_F(ActivatorDecisionsShortStart, AStartThatTakesTooLongFailsAndIsStopped) {
    launcher.errorLines = {"first words", "last words"};
    core.activate(kClass, std::nullopt, answers.add());
    // Pumps events for up to 10 s so the 50 ms start timer can fire, leaving the loop as soon as
    // an answer arrives.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 10000;
    while (answers.got.empty() && QDateTime::currentMSecsSinceEpoch() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(answers.got,
              (std::vector<std::pair<HRESULT, quint16>>{{CO_E_SERVER_EXEC_FAILURE, 0}}));
    EXPECT_EQ(launcher.killed, std::vector<qint64>{100});
    // Its last words are logged, and the waiting client hears which program failed.
    EXPECT_TRUE(log.contains("pid 100 wrote: first words"));
    EXPECT_TRUE(log.contains("pid 100 wrote: last words"));
    EXPECT_EQ(answers.details, QStringList{"/opt/servers/word finder did not register within 50 "
                                           "ms: first words\nlast words"});
    // A class object that comes late is still taken for later requests.
    EXPECT_EQ(core.registerClass(&serverA, kClass, 5000, 100), S_OK);
    core.activate(kClass, std::nullopt, answers.add());
    EXPECT_EQ(answers.got.back(), (std::pair<HRESULT, quint16>{S_OK, 5000}));
}

TEST_F(ActivatorDecisions, RequestsGoToTheFirstServerThatStillOffersTheClass) {
    EXPECT_EQ(core.registerClass(&serverA, kClass, 1000, 1), S_OK);
    EXPECT_EQ(core.registerClass(&serverB, kClass, 2000, 2), S_OK);
    // The same server registering the same class again is refused with CO_E_OBJISREG.
    EXPECT_EQ(core.registerClass(&serverA, kClass, 1000, 1), CO_E_OBJISREG);
    core.activate(kClass, std::nullopt, answers.add());
    core.revokeClass(&serverB, kOther); // not its class: nothing changes
    // With serverA gone, the second request goes to serverB on 2000. After serverB revokes kClass,
    // no server offers it, so the third request launches and stays unanswered; that is why only
    // two answers are expected.
    core.serverGone(&serverA);
    core.activate(kClass, std::nullopt, answers.add());
    core.revokeClass(&serverB, kClass);
    EXPECT_FALSE(core.isRegistered(kClass));
    core.activate(kClass, std::nullopt, answers.add());
    EXPECT_EQ(answers.got, (std::vector<std::pair<HRESULT, quint16>>{{S_OK, 1000}, {S_OK, 2000}}));
    EXPECT_EQ(launcher.launched.size(), 1u) << "withdrawn everywhere: started";
}

// What a program says of why it could not start is seldom its last line (Qt names the display
// it could not reach, then lists its platform plugins): the client hears the latest lines that
// fit the detail, in their order.
TEST_F(ActivatorDecisions, AFailedStartTellsTheClientItsLatestErrorLinesWithinTheBound) {
    // The cases trace how error lines are kept. Lines are counted back from the newest while they
    // fit the bound; in the third case, "early" and the oldest filler are left out. A single line
    // longer than the bound is cut to bound characters, and each detail is the prefix, ": " and
    // the kept lines.
    const QString cause = "qt.qpa.xcb: could not connect to display :99";
    const QString plugins = "Available platform plugins are: minimal, offscreen, xcb.";
    const QString filler(400, 'f');
    const qsizetype bound = ActivatorCore::kMaxDetailLineChars;
    const QString prefix = "/opt/servers/word finder crashed before it registered";
    struct Case {
        const char* name;
        QStringList lines;
        QString detail;
    };
    const std::vector<Case> cases = {
        {"no lines", {}, prefix},
        {"the cause and the last line", {cause, plugins}, prefix + ": " + cause + "\n" + plugins},
        {"older lines past the bound are left out",
         {"early", filler, filler, filler, filler, cause, plugins},
         prefix + ": " + QStringList{filler, filler, filler, cause, plugins}.join('\n')},
        {"one line longer than the bound is cut",
         {QString(bound + 10, 'x')},
         prefix + ": " + QString(bound, 'x')},
    };
    for (const Case& c : cases) {
        Answers got;
        launcher.errorLines = c.lines;
        core.activate(kClass, std::nullopt, got.add());
        // nextPid - 1 is the pid of the launch this case just made. Its end lets the next case
        // start afresh instead of joining it.
        core.processEnded(launcher.nextPid - 1, "crashed");
        ASSERT_EQ(got.details.size(), 1) << c.name;
        EXPECT_EQ(got.details.front().toStdString(), c.detail.toStdString()) << c.name;
        // The 2 is the ": " between the prefix and the lines.
        EXPECT_LE(got.details.front().size(), prefix.size() + 2 + bound) << c.name;
    }
}

// The session of the request that starts a program is the one it is started in; requests that
// join that start, or reach a running server, change nothing.
TEST_F(ActivatorDecisions, AStartTakesTheSessionOfTheRequestThatCausedIt) {
    const Session first = {{"DISPLAY", ":2"}};
    core.activate(kClass, first, answers.add());
    // This request joins the start made for the first one, so its :3 display is never used.
    core.activate(kClass, Session{{"DISPLAY", ":3"}}, answers.add());
    ASSERT_EQ(launcher.sessions.size(), 1u);
    EXPECT_EQ(launcher.sessions[0], first);
    EXPECT_TRUE(log.join('\n').contains("-Embedding (pid 100) for " +
                                        QString::fromStdString(GUIDToString(kClass)) +
                                        " in the caller's session (DISPLAY=:2)"));
    core.processEnded(100, "exited with code 1");
    // After pid 100 ends, a request without a session launches pid 101 with none.
    core.activate(kClass, std::nullopt, answers.add());
    ASSERT_EQ(launcher.sessions.size(), 2u);
    EXPECT_EQ(launcher.sessions[1], std::nullopt);
}

// For a caller of this machine its session replaces the activator's, a variable the caller
// lacks included; nothing else of the activator's environment changes.
TEST(ServerEnvironment, TheCallersSessionReplacesTheActivatorsOwn) {
    QProcessEnvironment own;
    own.insert("DISPLAY", ":99");
    own.insert("XAUTHORITY", "/run/user/1000/gone");
    own.insert("QT_QPA_PLATFORM", "xcb");
    own.insert("HOME", "/home/u");
    // Lists the six display-related variables and HOME in a fixed order, leaving out any that are
    // absent, so each case compares a single string.
    const auto seen = [](const QProcessEnvironment& env) {
        QStringList out;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR",
                                 "QT_QPA_PLATFORM", "HOME"})
            out << (env.contains(name) ? QString(name) + "=" + env.value(name) : QString());
        out.removeAll(QString());
        return out.join(' ');
    };
    struct Case {
        const char* name;
        std::optional<Session> session;
        QString expected;
    };
    // A given session replaces all the display variables, so XAUTHORITY is dropped even when only
    // DISPLAY is given. With no display, or an empty one, QT_QPA_PLATFORM becomes offscreen. With
    // a display, the caller's own platform choice is kept. HOME always stays as it was.
    const std::vector<Case> cases = {
        {"no session: the activator's own", std::nullopt,
         "DISPLAY=:99 XAUTHORITY=/run/user/1000/gone QT_QPA_PLATFORM=xcb HOME=/home/u"},
        {"another X display, without credentials", Session{{"DISPLAY", ":1"}},
         "DISPLAY=:1 HOME=/home/u"},
        {"a Wayland session",
         Session{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         "WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=/run/user/1000 HOME=/home/u"},
        {"a caller without a display: offscreen", Session{},
         "QT_QPA_PLATFORM=offscreen HOME=/home/u"},
        {"an empty display is none", Session{{"DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}},
         "DISPLAY= QT_QPA_PLATFORM=offscreen HOME=/home/u"},
        {"the caller's platform choice",
         Session{{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "offscreen"}},
         "DISPLAY=:1 QT_QPA_PLATFORM=offscreen HOME=/home/u"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seen(serverEnvironment(own, c.session)), c.expected) << c.name;
}
