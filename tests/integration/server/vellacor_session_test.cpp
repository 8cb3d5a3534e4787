// Vellacor started for a query opens on the caller's display: the activator was started in a
// desktop session that has since gone (its X server ended), and a client of a second session
// still gets its answer, from a server whose window is on the second display. Virtual X
// servers (Xvfb) stand in for the two sessions; without Xvfb the tests are skipped.

#include "Vellacor_TLB.h"
#include "rpctest/support.h"

#include "automation/exceptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <memory>

using namespace rpctest;

namespace {

// One Xvfb server on a display number that it picks itself; with -audit 4 it logs each client
// that connects with its pid.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const QString& logFile) {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            return;
        process_.setStandardErrorFile(logFile);
        process_.start(xvfb, {"-displayfd", "1", "-audit", "4", "-nolisten", "tcp", "-screen", "0",
                              "640x480x24"});
        if (!process_.waitForStarted(5000))
            return;
        waitUntil(
            [&] {
                process_.waitForReadyRead(10);
                return process_.canReadLine() || process_.state() != QProcess::Running;
            },
            10000);
        const QByteArray number = process_.readLine().trimmed();
        if (!number.isEmpty())
            name_ = ':' + QString::fromLatin1(number);
    }
    ~VirtualDisplay() { stop(); }

    const QString& name() const { return name_; } // empty when it did not start
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
    QString name_;
};

const QStringList kNoSession = {"-QT_QPA_PLATFORM", "-DISPLAY", "-WAYLAND_DISPLAY", "-XAUTHORITY",
                                "-XDG_SESSION_TYPE"};

class VellacorSessions : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            GTEST_SKIP() << "no Xvfb";
        gone = std::make_unique<VirtualDisplay>(home.path() + "/gone.log");
        second = std::make_unique<VirtualDisplay>(home.path() + "/second.log");
        ASSERT_FALSE(gone->name().isEmpty());
        ASSERT_FALSE(second->name().isEmpty());
        // The activator starts in the first session, which then ends.
        machine.emplace(kNoSession + QStringList{"DISPLAY=" + gone->name()} + onRealDisplays());
        machine->startActivator();
        ASSERT_EQ(machine->run(program("vellacor"), {"-regserver"}), 0);
        gone->stop();
    }

    // The programs here reach a real X server, through system libraries that read counted
    // strings with strndup (libxkbcommon-x11): AddressSanitizer's strict string checks take
    // that for an overflow, so under the sanitizers they are left out for these processes.
    static QStringList onRealDisplays() {
        QString options = qEnvironmentVariable("ASAN_OPTIONS");
        if (!options.contains("strict_string_checks"))
            return {};
        options.remove(QRegularExpression("(^|:)strict_string_checks=[^:]*"));
        return {"ASAN_OPTIONS=" + options};
    }

    // autocall in a session whose only display is the given one.
    QJsonObject queryFrom(const QString& display) {
        QProcessEnvironment env = machine->environment();
        env.insert("DISPLAY", display);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program("autocall"), {"Vellacor.Quillbox", "IsValidWord", "\"dog\"", "null"});
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
        }
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    std::vector<qint64> launched() const {
        std::vector<qint64> pids;
        const QRegularExpression re("launched " + QRegularExpression::escape(program("vellacor")) +
                                    " -Embedding \\(pid (\\d+)\\)");
        for (auto m = re.globalMatch(machine->activatorLog()); m.hasNext();)
            pids.push_back(m.next().captured(1).toLongLong());
        return pids;
    }

    QString displayLog() const {
        QFile f(home.path() + "/second.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir home;
    std::unique_ptr<VirtualDisplay> gone, second;
    std::optional<Machine> machine;
};

} // namespace

TEST_F(VellacorSessions, AQueryFromASecondDisplayStartsTheServerThere) {
    const QJsonObject answer = queryFrom(second->name());
    ASSERT_EQ(answer["hr"].toString(), "0x00000000") << machine->activatorLog().toStdString();
    EXPECT_TRUE(answer["args"].toArray()[1].toBool());
    const auto pids = launched();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(machine->activatorLog().contains(
        "in the caller's session (DISPLAY=" + second->name() + ")"));
    // The second X server saw the server connect: its window went there.
    EXPECT_TRUE(waitUntil([&] {
        return displayLog().contains(QStringLiteral("pid=%1 )").arg(pids.front()));
    })) << displayLog().toStdString();
}

// A caller whose own display is gone hears from the server why it could not start, not only
// the list of platform plugins that Qt ends with.
TEST_F(VellacorSessions, AStartThatCannotReachTheDisplayNamesItInTheError) {
    ScopedEnvironment caller(kNoSession + QStringList{"DISPLAY=" + gone->name()});
    try {
        CoQuillbox::CreateRemote("\\\\localhost");
        ADD_FAILURE() << "created";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.errorCode(), CO_E_SERVER_EXEC_FAILURE);
        const QString message = QString::fromStdString(e.message());
        EXPECT_TRUE(message.startsWith("Server execution failed: " + program("vellacor")))
            << e.message();
        EXPECT_TRUE(message.contains("could not connect to display " + gone->name()))
            << e.message();
    }
}
