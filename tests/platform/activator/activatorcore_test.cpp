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

const CLSID kClass = makeGuid("{11111111-2222-4333-8444-555555555555}");
const CLSID kOther = makeGuid("{11111111-2222-4333-8444-666666666666}");

class FakeLauncher final : public Launcher {
public:
    qint64 launch(const QString& program, QString* error) override {
        launched.push_back(program);
        if (fail) {
            *error = "no such program";
            return 0;
        }
        return nextPid++;
    }
    void kill(qint64 pid) override { killed.push_back(pid); }
    QStringList lastErrorLines(qint64) const override { return errorLines; }
    QStringList errorLines;
    std::vector<QString> launched;
    std::vector<qint64> killed;
    qint64 nextPid = 100;
    bool fail = false;
};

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
    FakeLauncher launcher;
    bool registryBroken = false;
    QStringList log;
    ActivatorCore core;
    Answers answers;
    int serverA = 0, serverB = 0;
};

class ActivatorDecisionsShortStart : public ActivatorDecisions {
protected:
    ActivatorDecisionsShortStart() : ActivatorDecisions(50) {}
};

} // namespace

TEST_F(ActivatorDecisions, SimultaneousRequestsShareOneStart) {
    for (int i = 0; i < 3; ++i)
        core.activate(kClass, answers.add());
    EXPECT_EQ(launcher.launched, std::vector<QString>{"/opt/servers/word finder"});
    EXPECT_TRUE(answers.got.empty()) << "they wait for the class object";
    EXPECT_EQ(core.registerClass(&serverA, kClass, 4711, 100), S_OK);
    EXPECT_EQ(answers.got, (std::vector<std::pair<HRESULT, quint16>>(3, {S_OK, 4711})));

    core.activate(kClass, answers.add());
    EXPECT_EQ(answers.got.back(), (std::pair<HRESULT, quint16>{S_OK, 4711})) << "routed at once";
    EXPECT_EQ(launcher.launched.size(), 1u);
    EXPECT_TRUE(log.join('\n').contains("launched /opt/servers/word finder -Embedding (pid 100)"));
}

TEST_F(ActivatorDecisions, UnregisteredClassesAndUnreadableRegistriesAreRefused) {
    core.activate(kOther, answers.add());
    registryBroken = true;
    core.activate(kClass, answers.add());
    launcher.fail = true;
    registryBroken = false;
    core.activate(kClass, answers.add());
    EXPECT_EQ(answers.got,
              (std::vector<std::pair<HRESULT, quint16>>{{REGDB_E_CLASSNOTREG, 0},
                                                        {REGDB_E_READREGDB, 0},
                                                        {CO_E_SERVER_EXEC_FAILURE, 0}}));
    EXPECT_EQ(launcher.launched.size(), 1u) << "only the readable registration is launched";
    EXPECT_TRUE(log.join('\n').contains("no such program"));
}

TEST_F(ActivatorDecisions,
       AProgramThatEndsBeforeRegisteringFailsItsWaitersAndTheNextRequestStartsAgain) {
    core.activate(kClass, answers.add());
    core.activate(kClass, answers.add());
    core.processEnded(999, "exited with code 1"); // some other process
    EXPECT_TRUE(answers.got.empty());
    core.processEnded(100, "exited with code 3");
    EXPECT_EQ(answers.got,
              (std::vector<std::pair<HRESULT, quint16>>(2, {CO_E_SERVER_EXEC_FAILURE, 0})));
    core.activate(kClass, answers.add());
    EXPECT_EQ(launcher.launched.size(), 2u);
    EXPECT_EQ(core.startsRunning(), 1u);
}

TEST_F(ActivatorDecisionsShortStart, AStartThatTakesTooLongFailsAndIsStopped) {
    launcher.errorLines = {"first words", "last words"};
    core.activate(kClass, answers.add());
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 10000;
    while (answers.got.empty() && QDateTime::currentMSecsSinceEpoch() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(answers.got,
              (std::vector<std::pair<HRESULT, quint16>>{{CO_E_SERVER_EXEC_FAILURE, 0}}));
    EXPECT_EQ(launcher.killed, std::vector<qint64>{100});
    // Its last words are logged, and the waiting client hears which program failed.
    EXPECT_TRUE(log.contains("pid 100 wrote: first words"));
    EXPECT_TRUE(log.contains("pid 100 wrote: last words"));
    EXPECT_EQ(answers.details,
              QStringList{"/opt/servers/word finder did not register within 50 ms: last words"});
    // A class object that comes late is still taken for later requests.
    EXPECT_EQ(core.registerClass(&serverA, kClass, 5000, 100), S_OK);
    core.activate(kClass, answers.add());
    EXPECT_EQ(answers.got.back(), (std::pair<HRESULT, quint16>{S_OK, 5000}));
}

TEST_F(ActivatorDecisions, RequestsGoToTheFirstServerThatStillOffersTheClass) {
    EXPECT_EQ(core.registerClass(&serverA, kClass, 1000, 1), S_OK);
    EXPECT_EQ(core.registerClass(&serverB, kClass, 2000, 2), S_OK);
    EXPECT_EQ(core.registerClass(&serverA, kClass, 1000, 1), CO_E_OBJISREG);
    core.activate(kClass, answers.add());
    core.revokeClass(&serverB, kOther); // not its class: nothing changes
    core.serverGone(&serverA);
    core.activate(kClass, answers.add());
    core.revokeClass(&serverB, kClass);
    EXPECT_FALSE(core.isRegistered(kClass));
    core.activate(kClass, answers.add());
    EXPECT_EQ(answers.got, (std::vector<std::pair<HRESULT, quint16>>{{S_OK, 1000}, {S_OK, 2000}}));
    EXPECT_EQ(launcher.launched.size(), 1u) << "withdrawn everywhere: started";
}
