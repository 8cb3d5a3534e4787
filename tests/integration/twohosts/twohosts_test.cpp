// Remote activation between two hosts, set up as the README tells a user to: the server host
// and the client host are network namespaces of this test joined by a veth pair, with
// addresses that exist only inside them. The server host's activator listens on its address
// with Vellacor registered there; the client host has the server's key under that address.
// Links are cut by taking the server host's end of the pair down, so no packet and no reset
// gets through until it is up again.
//
// The hosts' keep-alive is shortened (AUTOMATION_TEST_KEEPALIVE, "2 1 3": a cut link fails a
// call after about 5 s) unless the run names figures of its own; "10 5 3" shows those of real
// use (about 25 s).
// Making namespaces needs root and ip; without them every test is skipped and says why.

#include "automation/rpc/connection.h"
#include "rpctest/support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace rpctest;

namespace {

const QString kVellacor = "{262898CA-5498-43E5-B4D6-18AE39EEADDF}";
const QString kServerAddress = "10.213.0.1";
const QString kClientAddress = "10.213.0.2";
const QString kNamespacePrefix = "twohosts-";
// How long a client waits for a new connection to stand (the client side's connection wait).
constexpr int kConnectWaitMs = 5000;

// A measured figure, in the test's output and in its XML report.
void figure(const std::string& what, qint64 ms) {
    std::printf("[ figure   ] %s: %lld ms\n", what.c_str(), static_cast<long long>(ms));
    std::fflush(stdout);
    ::testing::Test::RecordProperty(what, std::to_string(ms));
}

struct Ran {
    int code = -1; // -1 when it could not start or did not end in time
    QString output;
};

Ran runProgram(const QString& program, const QStringList& args, int timeoutMs = 10000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromLocal8Bit(p.readAll())};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll()).trimmed()};
}

// The two hosts' networks, made for one test and taken down with everything that runs in
// them, also when the test fails. Namespaces that a test left behind when it was killed (the
// pid in their name is gone) are taken down first.
class Network {
public:
    // Empty when the namespaces stand; else why they cannot be made here.
    QString make() {
        if (::geteuid() != 0)
            return "network namespaces need root";
        ip_ = QStandardPaths::findExecutable("ip");
        if (ip_.isEmpty())
            ip_ = QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin"});
        if (ip_.isEmpty())
            return "no ip program (Debian package iproute2)";
        removeLeftovers();
        const QString pid = QString::number(::getpid());
        server_ = kNamespacePrefix + pid + "-server";
        client_ = kNamespacePrefix + pid + "-client";
        serverEnd_ = "tws" + pid;
        clientEnd_ = "twc" + pid;
        const QList<QStringList> steps = {
            {"netns", "add", server_},
            {"netns", "add", client_},
            {"-n", server_, "link", "set", "lo", "up"},
            {"-n", client_, "link", "set", "lo", "up"},
            // Both ends made inside their namespaces: nothing of it is ever in this one.
            {"link", "add", serverEnd_, "netns", server_, "type", "veth", "peer", "name",
             clientEnd_, "netns", client_},
            {"-n", server_, "addr", "add", kServerAddress + "/30", "dev", serverEnd_},
            {"-n", client_, "addr", "add", kClientAddress + "/30", "dev", clientEnd_},
            {"-n", server_, "link", "set", serverEnd_, "up"},
            {"-n", client_, "link", "set", clientEnd_, "up"},
        };
        for (const QStringList& step : steps) {
            const Ran r = runProgram(ip_, step);
            if (r.code != 0)
                return QStringLiteral("cannot make the hosts' network: ip %1: %2")
                    .arg(step.join(' '), r.output);
            if (step.size() == 3 && step[0] == "netns" && step[1] == "add")
                made_ << step.back();
        }
        return {};
    }

    ~Network() {
        for (const QString& name : made_)
            takeDown(ip_, name);
    }

    QStringList inServer() const { return {ip_, "netns", "exec", server_}; }
    QStringList inClient() const { return {ip_, "netns", "exec", client_}; }

    bool cut() const {
        return runProgram(ip_, {"-n", server_, "link", "set", serverEnd_, "down"}).code == 0;
    }
    bool mend() const {
        return runProgram(ip_, {"-n", server_, "link", "set", serverEnd_, "up"}).code == 0;
    }

private:
    // Ends what still runs in the namespace (only this test's programs run there), then
    // removes it; the veth pair goes with it.
    static void takeDown(const QString& ip, const QString& name) {
        const Ran pids = runProgram(ip, {"netns", "pids", name});
        for (const QString& pid : pids.output.split('\n', Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 p = pid.trimmed().toLongLong(&ok);
            if (ok && p > 1 && p != ::getpid())
                ::kill(static_cast<pid_t>(p), SIGKILL);
        }
        runProgram(ip, {"netns", "del", name});
    }

    void removeLeftovers() const {
        static const QRegularExpression ours("^" + kNamespacePrefix + "(\\d+)-(server|client)$");
        const Ran list = runProgram(ip_, {"netns", "list"});
        for (const QString& line : list.output.split('\n', Qt::SkipEmptyParts)) {
            const QString name = line.section(' ', 0, 0);
            const auto m = ours.match(name);
            if (m.hasMatch() && !processAlive(m.captured(1).toLongLong()))
                takeDown(ip_, name);
        }
    }

    QString ip_, server_, client_, serverEnd_, clientEnd_;
    QStringList made_;
};

struct Answer {
    int exit = -1;
    QString hr;
    QJsonArray args;
    qint64 ms = 0;
};

class TwoHosts : public ::testing::Test {
protected:
    void SetUp() override {
        const QString why = network.make();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (qEnvironmentVariableIsEmpty("AUTOMATION_TEST_KEEPALIVE"))
            qputenv("AUTOMATION_TEST_KEEPALIVE", "2 1 3");
        boundMs = automation::rpc::keepAlive().boundS() * 1000;
        std::printf("[ bound    ] a cut link fails a call within %d ms (keep-alive \"%s\")\n",
                    boundMs, qgetenv("AUTOMATION_TEST_KEEPALIVE").constData());

        // The activator's own port (4135) on each host, and no display: a host of its own.
        const QStringList settings = {"-AUTOMATION_PORT", "-DISPLAY", "-WAYLAND_DISPLAY"};
        server.emplace(settings);
        server->setCommandPrefix(network.inServer());
        client.emplace(settings);
        client->setCommandPrefix(network.inClient());

        server->startActivator({"--listen", kServerAddress});
        QFile where(server->home() + "/activator.addr");
        ASSERT_TRUE(where.open(QIODevice::ReadOnly)) << server->activatorLog().toStdString();
        ASSERT_TRUE(where.readAll().startsWith((kServerAddress + " 4135 ").toLatin1()));
        ASSERT_EQ(server->run(program("vellacor"), {"-regserver"}), 0);
        giveKey();
    }

    // As the README says: the server's machine.key in the client's keys folder, under the name
    // that the client gives the server, readable by its user alone.
    void giveKey() {
        ASSERT_TRUE(QDir(client->home()).mkpath("keys"));
        const QString key = client->home() + "/keys/" + kServerAddress;
        QFile::remove(key);
        ASSERT_TRUE(QFile::copy(server->home() + "/machine.key", key));
        ASSERT_TRUE(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // autocall on the client host, with Vellacor's class (the ProgID is registered only on the
    // server host).
    Answer autocall(const QStringList& arguments, int timeoutMs = 30000) {
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        Answer a;
        a.exit = client->run(program("autocall"),
                             QStringList{"--machine", kServerAddress, kVellacor} + arguments, &out,
                             timeoutMs);
        a.ms = clock.elapsed();
        const QJsonObject json = QJsonDocument::fromJson(out).object();
        a.hr = json["hr"].toString();
        a.args = json["args"].toArray();
        return a;
    }
    Answer isValidWord() { return autocall({"IsValidWord", "\"dog\"", "null"}); }

    // The client binding on the client host, with the server's address as its name, as
    // Quarnel asks (twohosts_query).
    struct Query {
        QString hr;
        qint64 ms = -1;
        QStringList words;
    };
    Query query(const QString& rack) {
        QByteArray out;
        client->run(program("twohosts_query"), {kServerAddress, rack}, &out);
        const QStringList fields = QString::fromLatin1(out).trimmed().split(' ');
        if (fields.size() < 2)
            return {QString::fromLatin1(out), -1, {}};
        return {fields[0], fields[1].toLongLong(), fields.mid(2)};
    }

    int vellacorStarts() const {
        return server->activatorLog().count(
            QRegularExpression(" launched " + QRegularExpression::escape(program("vellacor")) +
                               " -Embedding \\(pid \\d+\\)"));
    }

    Network network;
    std::optional<Machine> server, client;
    int boundMs = 0;
};

TEST_F(TwoHosts, AQueryFromTheClientHostStartsVellacorOnTheServerHost) {
    const Answer rack = autocall({"GetWordRack", "\"AEINRST\"", "[\"\"]", "0"});
    ASSERT_EQ(rack.hr, "0x00000000");
    const QJsonArray listed = rack.args[1].toArray();
    ASSERT_GT(listed.size(), 100);
    EXPECT_EQ(vellacorStarts(), 1);
    EXPECT_TRUE(server->activatorLog().contains(
        QRegularExpression("pid \\d+ registered " + QRegularExpression::escape(kVellacor))));
    figure("autocall rack query across hosts, process start included", rack.ms);

    // Through the client binding: the same words. Each query starts the server anew; one
    // started by hand serves them all.
    QStringList expected;
    for (qsizetype i = 1; i < listed.size(); ++i)
        expected << listed[i].toString();
    const auto threeQueries = [&](const std::string& how) {
        for (int i = 1; i <= 3; ++i) {
            const Query q = query("AEINRST");
            EXPECT_EQ(q.hr, "0x00000000");
            EXPECT_EQ(q.words, expected);
            figure("CreateRemote and GetWordRack across hosts " + how + ", query " +
                       std::to_string(i),
                   q.ms);
        }
    };
    threeQueries("with the server's start");
    EXPECT_EQ(vellacorStarts(), 4);

    const qint64 running = server->start(program("vellacor"), {})->processId();
    ASSERT_TRUE(waitUntil([&] {
        return server->activatorLog().contains(QStringLiteral("pid %1 registered").arg(running));
    }));
    threeQueries("to a running server");
    EXPECT_EQ(vellacorStarts(), 4);
}

// The client host's desktop is out of the server host's reach: Vellacor starts there in the
// server host's own session (offscreen, as it has no display), whatever display the client
// sits at.
TEST_F(TwoHosts, ARemoteStartUsesTheServerHostsSession) {
    client->addSetting("DISPLAY=:77");
    client->addSetting("QT_QPA_PLATFORM=xcb");
    const Answer a = isValidWord();
    EXPECT_EQ(a.hr, "0x00000000") << server->activatorLog().toStdString();
    EXPECT_EQ(vellacorStarts(), 1);
    EXPECT_FALSE(server->activatorLog().contains("session"))
        << server->activatorLog().toStdString();
}

TEST_F(TwoHosts, AClientWithoutTheServersKeyIsRefusedAndNothingIsStarted) {
    QFile::remove(client->home() + "/keys/" + kServerAddress);
    const Answer refused = isValidWord();
    EXPECT_EQ(refused.hr, "0x80070005");
    EXPECT_EQ(query("DOG").hr, "0x80070005");
    EXPECT_EQ(vellacorStarts(), 0);
    const QRegularExpression wrongKey("refused the connection of " +
                                      QRegularExpression::escape(kClientAddress) +
                                      ":\\d+: wrong key");
    EXPECT_TRUE(waitUntil([&] { return server->activatorLog().count(wrongKey) == 2; }, 5000))
        << server->activatorLog().toStdString();

    giveKey();
    EXPECT_EQ(isValidWord().args, QJsonArray({"dog", true}));
    EXPECT_EQ(vellacorStarts(), 1);
}

TEST_F(TwoHosts, AQueryOverALinkThatIsDownFailsAndWorksOnceItIsBack) {
    ASSERT_EQ(isValidWord().args, QJsonArray({"dog", true}));
    ASSERT_TRUE(network.cut());
    const Answer down = isValidWord();
    EXPECT_EQ(down.exit, 1) << "a failure, not a hang";
    EXPECT_EQ(down.hr, "0x800706BA");
    figure("query over a link that is down fails after", down.ms);

    ASSERT_TRUE(network.mend());
    const Answer back = isValidWord();
    EXPECT_EQ(back.hr, "0x00000000");
    EXPECT_EQ(back.args, QJsonArray({"dog", true}));
    EXPECT_EQ(vellacorStarts(), 2);
}

// The test server's Wait holds a call open on the server host until a file exists there.
class TwoHostsHeldCall : public TwoHosts {
protected:
    void SetUp() override {
        TwoHosts::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(server->run(program("rpc_testserver"), {"-regserver"}), 0);
        caller.emplace(*client, kServerAddress);
        ASSERT_EQ(caller->ask("create"), "created");
        const QStringList info = caller->ask("info").split(' ');
        ASSERT_EQ(info.size(), 3);
        EXPECT_EQ(info[2], "1") << "one object";
        serverPid = info[1].toLongLong();
    }

    // Whether the server let go of its object and ended, with the link still cut: within the
    // bound after the cut, or after its call ends when that is later (the reply is never
    // acknowledged).
    bool serverLetGo() {
        return waitUntil([&] { return server->serverLogged(serverPid, "last release"); },
                         boundMs + 10000) &&
               waitUntil([&] { return !processAlive(serverPid); });
    }

    std::optional<Client> caller;
    qint64 serverPid = 0;
};

TEST_F(TwoHostsHeldCall, ALinkCutWhileACallRunsFailsTheCallerAndTheServerLetsGo) {
    const QString flag = server->home() + "/go-on";
    caller->send("wait " + flag);
    ASSERT_TRUE(waitUntil([&] { return server->serverLogged(serverPid, "enter Wait"); }));
    ASSERT_TRUE(network.cut());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(caller->answer(boundMs + 5000), "waited 800706be") << "within the bound";
    figure("call in flight over a cut link fails after", clock.elapsed());

    // The server notices by itself: the call's object goes when the call ends.
    QFile(flag).open(QIODevice::WriteOnly);
    EXPECT_TRUE(serverLetGo()) << server->serverLog().join('\n').toStdString();
    EXPECT_TRUE(server->serverLogged(serverPid, "leave Wait"));
}

TEST_F(TwoHostsHeldCall, ACallSentOverACutLinkFailsWithinTheBound) {
    ASSERT_TRUE(network.cut());
    QElapsedTimer clock;
    clock.start();
    // The request is never acknowledged.
    EXPECT_EQ(caller->ask("echo", boundMs + 5000), "echoed 800706be") << "within the bound";
    figure("call sent over a cut link fails after", clock.elapsed());
    EXPECT_TRUE(serverLetGo()) << server->serverLog().join('\n').toStdString();
}

TEST_F(TwoHostsHeldCall, AnActivationOverAKeptConnectionToACutLinkFailsWithinTheBound) {
    // The connection to the activator is kept for the next query, as in a client that runs on.
    ASSERT_EQ(caller->ask("release"), "released");
    ASSERT_TRUE(network.cut());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(caller->ask("create", boundMs + kConnectWaitMs + 5000), "failed 800706ba");
    figure("activation over a kept connection to a cut link fails after", clock.elapsed());
    ASSERT_TRUE(network.mend());
    EXPECT_EQ(caller->ask("create"), "created");
}

TEST_F(TwoHosts, AClientFailsAtOnceWhenTheServerHostsActivatorIsGone) {
    ASSERT_EQ(isValidWord().args, QJsonArray({"dog", true}));
    server->stopActivator();
    const Answer gone = isValidWord();
    EXPECT_EQ(gone.exit, 1);
    EXPECT_EQ(gone.hr, "0x800706BA");
    // Refused by the server host at once, not given up after the connection wait.
    EXPECT_LT(gone.ms, kConnectWaitMs);
    figure("query to a host whose activator is gone fails after", gone.ms);
}

} // namespace
