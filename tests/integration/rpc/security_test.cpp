// The handshake and the frame limits against real processes: a wrong key is refused before
// anything is launched, and a bad frame closes only its own connection.

#include "RpcTest_TLB.h"
#include "rpctest/support.h"

#include "automation/com.h"
#include "automation/exceptions.h"
#include "automation/rpc/connection.h"
#include "automation/rpc/wire.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/resource.h>

using namespace rpctest;
using namespace automation::rpc;

namespace {

// Builds the six-byte header by hand: the 32-bit length, then the 16-bit version, each copied in
// host byte order, so a test can announce any length or version without sending a matching body.
// For example, frameHeader(100, kWireVersion) claims 100 bytes, and the caller decides how many of
// them follow.
QByteArray frameHeader(std::uint32_t length, std::uint16_t version) {
    QByteArray h(6, '\0');
    std::memcpy(h.data(), &length, 4);
    std::memcpy(h.data() + 4, &version, 2);
    return h;
}

// Passes the handshake with the machine key by hand on a connected socket.
bool passHandshake(QTcpSocket& socket) {
    std::string error;
    return testsupport::handshakeByHand(socket, *machineKey(&error));
}

// Opens a connection and, unless told otherwise, passes the handshake by hand, then sends
// bytes: whether the peer closed the connection.
bool closedAfter(quint16 port, const QByteArray& bytes, bool handshake) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A connection that cannot be made returns false, so a missing listener makes the expectation
    // fail rather than pass.
    if (!socket.waitForConnected(5000))
        return false;
    // A failed handshake also returns false. When handshake is false, the bytes are the very first
    // thing sent on the connection.
    if (handshake && !passHandshake(socket))
        return false;
    socket.write(bytes);
    socket.flush();
    // Polls for up to 10 s. The short waitForReadyRead lets the socket take in data and see the
    // peer's close, which is what moves its state to UnconnectedState. Any reply bytes are left
    // unread.
    return waitUntil(
        [&] {
            socket.waitForReadyRead(10);
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
}

} // namespace

// The activator starts with the machine key in place. A different 32-byte key is then written as
// the key file for host localhost, so the CreateRemote call below is made with a key the activator
// does not hold.
TEST(RpcSecurity, AWrongKeyIsRefusedAndNothingIsLaunched) {
    Machine machine;
    machine.startActivator();
    machine.registerServer();
    std::string error;
    // The real key is kept only so the log can be searched for it afterwards, as raw bytes, hex
    // and base64.
    const QByteArray key = *machineKey(&error);
    QDir(machine.home()).mkdir("keys");
    QFile other(machine.home() + "/keys/localhost");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(QByteArray(32, '\x5a'));
    other.close();

    try {
        CoTestBox::CreateRemote("\\\\localhost");
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        // A refused handshake reaches the caller as E_ACCESSDENIED, with the system's message
        // text.
        EXPECT_EQ(e.errorCode(), E_ACCESSDENIED);
        EXPECT_EQ(e.message(), "Access is denied.");
    }
    // Another process writes this log, so the test waits for the refusal line before it checks the
    // other lines.
    ASSERT_TRUE(waitUntil([&] { return machine.activatorLog().contains("wrong key"); }));
    EXPECT_TRUE(machine.activatorLog().contains("refused the connection of 127.0.0.1:"));
    // serverStarts lists the "start" lines of testserver.log. An empty list means no server
    // process began.
    EXPECT_TRUE(machine.serverStarts().empty()) << "nothing launched";
    const QString log = machine.activatorLog();
    EXPECT_FALSE(log.toLatin1().contains(key) || log.contains(key.toHex()) ||
                 log.contains(key.toBase64()))
        << "no secret in the log";

    // With the right key for that host, the same request works.
    QFile::remove(machine.home() + "/keys/localhost");
    EXPECT_NO_THROW(CoTestBox::CreateRemote("\\\\localhost"));
}

// Each bad input goes on a fresh connection to both the activator and a running test server, while
// one object created earlier keeps being called over its own connection. At the end a new object
// must still be served.
TEST(RpcSecurity, BadFramesCloseTheirConnectionAndOthersGoOn) {
    Machine machine;
    machine.startActivator();
    machine.registerServer();
    // The server is started by hand and must log "registered" before CreateRemote, so the object
    // lives in this process, whose stderr the test reads later.
    QProcess* server = machine.start(program("rpc_testserver"), {});
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));
    auto box = CoTestBox::CreateRemote("\\\\localhost");

    std::string error;
    HRESULT hr = S_OK;
    // A direct, handshaken connection asks the activator which port serves CLASS_TestBox, so the
    // bad frames can also be sent straight to the server.
    auto activator =
        connectTo(QHostAddress::LocalHost, machine.port(), *machineKey(&error), 5000, &hr);
    ASSERT_TRUE(activator);
    const quint16 serverPort =
        std::get<ActivateReply>(activator->call(ActivateRequest{CLASS_TestBox}).reply).port;

    QByteArray truncated = frameHeader(2 + 9, kWireVersion);
    truncated.append("\x07\x01\x00\x00\x00\x01\x00\x00\x00", 9); // a call cut after 4 bytes of it
    // A well-formed frame, used for the case where it arrives without the handshake; it must still
    // be refused.
    const QByteArray valid = encodeFrame(Message{1, ActivateRequest{CLASS_TestBox}});
    struct Case {
        const char* name;
        QByteArray bytes;
        bool handshake;
        const char* reason;
    };
    // Each case gives the bytes, whether the handshake is passed first, and the reason that both
    // the activator and the server must log.
    const std::vector<Case> cases = {
        {"oversized", frameHeader(Limits::kMaxFrameBytes + 1, kWireVersion), true,
         "bad frame (frame length out of bounds)"},
        {"foreign version", frameHeader(20, 9) + QByteArray(20, '\0'), true,
         "bad frame (unknown frame version)"},
        {"unknown message", frameHeader(2 + 5, kWireVersion) + QByteArray("\x63\0\0\0\0", 5), true,
         "bad frame (unknown message type)"},
        {"truncated message", truncated, true, "bad frame (truncated)"},
        {"a request before the handshake", valid, false, "not an automation peer"},
        {"no automation peer", "GET / HTTP/1.0\r\n\r\n", false, "not an automation peer"},
    };
    for (const Case& c : cases) {
        // After every send the held object is called again. live staying at 1 shows that only the
        // attacked connection closed and that the object in use was neither released nor
        // recreated.
        for (const auto& [where, port] :
             {std::pair{"activator", machine.port()}, std::pair{"server", serverPort}}) {
            EXPECT_TRUE(closedAfter(port, c.bytes, c.handshake)) << c.name << " to the " << where;
            Variant pid, live;
            EXPECT_EQ(box->Info(&pid, &live), S_OK) << "an object in use goes on after " << c.name;
            EXPECT_EQ(live.lVal(), 1);
        }
        // The activator's log file holds every reason logged so far, so it is read once per case,
        // after both sends.
        EXPECT_TRUE(machine.activatorLog().contains(c.reason)) << c.name;
        QString serverLog;
        // The server's stderr is gathered across the polls of this wait, since its line may come
        // in several reads. Text read during one case's wait is not kept for the next case.
        EXPECT_TRUE(waitUntil([&] {
            serverLog += QString::fromUtf8(server->readAllStandardError());
            return serverLog.contains(c.reason);
        })) << c.name
            << " is logged by the server";
    }
    const auto fresh = CoTestBox::CreateRemote("\\\\localhost");
    Variant pid, live;
    EXPECT_EQ(fresh->Info(&pid, &live), S_OK) << "new clients are served";
    // 2 is the held box plus fresh, both counted by the same server.
    EXPECT_EQ(live.lVal(), 2);
}

// Anyone on the machine can open sockets without the key: idle ones must not keep out the
// clients that hold it, and their refusals must not fill the log.
TEST(RpcSecurity, IdleUnauthenticatedSocketsDoNotKeepOutQueries) {
    // kIdle sockets never send the handshake. kQueries autocall runs follow, ten at a time.
    constexpr int kIdle = 2000, kQueries = 100;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The hard limit must leave room for the 2000 idle sockets plus this process's other
    // descriptors.
    ASSERT_GT(limit.rlim_max, rlim_t(kIdle + 200)) << "the test needs the descriptors";
    const rlimit saved = limit;

    // The programs start under the common soft limit of 1,024 files; the test's own sockets
    // need more.
    limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    // The soft limit is lowered before Machine starts anything, so the activator and the server
    // inherit at most 1024 descriptors. 2000 idle connections are more than that.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    Machine machine;
    machine.startActivator();
    machine.registerServer();
    QProcess* server = machine.start(program("rpc_testserver"), {});
    limit.rlim_cur = limit.rlim_max;
    // Only this process gets the limit raised, so that it can open its own 2000 sockets; the
    // children keep the lower one.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); }));

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, machine.port());
    }
    // Waits until every socket has left lookup and connecting. The result is not checked, so
    // sockets that failed to connect do not stop the test.
    waitUntil([&] {
        return std::all_of(idle.begin(), idle.end(), [](const auto& s) {
            return s->state() != QAbstractSocket::ConnectingState &&
                   s->state() != QAbstractSocket::HostLookupState;
        });
    });
    // The elapsed time of the queries sets how many refusal lines are allowed below.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // Ten clients at a time, each process with connections of its own.
    int succeeded = 0;
    for (int batch = 0; batch < kQueries / 10; ++batch) {
        std::vector<std::unique_ptr<QProcess>> clients;
        for (int i = 0; i < 10; ++i) {
            clients.push_back(std::make_unique<QProcess>());
            clients.back()->setProcessEnvironment(machine.environment());
            clients.back()->start(program("autocall"), {"RpcTest.TestBox", "Info", "null", "null"});
        }
        for (auto& c : clients) {
            if (!c->waitForFinished(30000))
                c->kill();
            // A client counts only when it exited normally with code 0 and printed hr 0. A client
            // still running after 30 s is killed instead.
            if (c->exitStatus() == QProcess::NormalExit && c->exitCode() == 0 &&
                c->readAllStandardOutput().contains("\"hr\":\"0x00000000\""))
                ++succeeded;
        }
    }
    const qint64 seconds = (QDateTime::currentMSecsSinceEpoch() - start) / 1000;
    EXPECT_EQ(succeeded, kQueries);

    const QString log = machine.activatorLog();
    const qsizetype refusals = log.count("closed the unfinished handshake of 127.0.0.1:");
    EXPECT_GT(refusals, 0) << "logged with the peer's address";
    // The bound is a burst of 20, about one line per second of the run, and 2 more. A run of 40 s,
    // for example, allows 62 lines for 2000 idle sockets.
    EXPECT_LE(refusals, 20 + seconds + 2) << "a burst, then about one a second";
    // The idle sockets are closed before the old limits come back.
    idle.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// The activator reads only its own small messages, and a frame once begun must be finished
// within the deadline, which each frame has to itself: a peer that pipelines its frames (the
// next one always half sent) is served for as long as it likes.
TEST(RpcSecurity, TheActivatorRefusesLargeFramesAndUnfinishedOnes) {
    constexpr int kDeadlineMs = 500;
    // A 500 ms deadline per frame keeps the test short. The pipelined loop below runs for three
    // deadlines, about 1.5 s.
    Machine machine({QStringLiteral("AUTOMATION_FRAME_TIMEOUT_MS=%1").arg(kDeadlineMs)});
    {
        QFile log(machine.home() + "/activator.log");
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // Fills activator.log with 1 MiB and a newline before the activator starts. The last
        // checks expect that content moved whole to activator.log.1.
        log.write(QByteArray(1 << 20, 'x') + '\n');
    }
    machine.startActivator();
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, machine.port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        ASSERT_TRUE(passHandshake(socket));
        // Revoking a class id that is not registered still gets one reply per frame, and one reply
        // per frame is all the count needs.
        const CLSID unknown = makeGuid("{0BADF00D-0000-4000-8000-0000000000EE}");
        const auto frame = [&](std::uint32_t callId) {
            return encodeFrame(callId, RevokeClassRequest{unknown});
        };
        // frame(1)'s half is used to cut every frame, so the slicing relies on the frames having
        // the same length whatever their call id.
        const qsizetype half = frame(1).size() / 2;
        FrameAssembler replies;
        std::size_t answered = 0;
        // replies keeps incomplete bytes across reads. Each complete frame it gives counts as one
        // answer.
        const auto readReplies = [&] {
            socket.waitForReadyRead(10);
            replies.append(socket.readAll());
            std::span<const std::uint8_t> payload;
            std::string error;
            while (replies.next(&payload, &error) == FrameAssembler::Status::Frame)
                ++answered;
        };
        std::uint32_t sent = 0;
        // Only the first half goes out before the loop, so from the start one frame is always half
        // sent.
        socket.write(frame(1).left(half));
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        // Each round, after 30 ms, finishes frame sent and begins frame sent + 1. A frame is
        // always pending, but each one is finished about 30 ms after it began, far inside 500 ms,
        // so the deadline must not fire.
        while (QDateTime::currentMSecsSinceEpoch() - start < 3 * kDeadlineMs &&
               socket.state() == QAbstractSocket::ConnectedState) {
            QThread::msleep(30);
            readReplies();
            ++sent;
            socket.write(frame(sent).mid(half) + frame(sent + 1).left(half));
            socket.flush();
        }
        // The last frame stays half sent. The wait stops as soon as the replies catch up with the
        // finished frames.
        EXPECT_TRUE(waitUntil(
            [&] {
                readReplies();
                return answered == sent || socket.state() != QAbstractSocket::ConnectedState;
            },
            5000));
        EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
        EXPECT_EQ(answered, sent);
        EXPECT_GT(sent, 10u);
        // The timeout line must be absent here, since the steps below bring it on deliberately.
        EXPECT_FALSE(machine.activatorLog().contains("a frame did not arrive in time"));
    }
    // 100000 bytes is below Limits::kMaxFrameBytes's role here: the activator refuses it because
    // it reads only its own small messages.
    EXPECT_TRUE(closedAfter(machine.port(), frameHeader(100000, kWireVersion), true));
    EXPECT_TRUE(machine.activatorLog().contains("bad frame (frame length out of bounds)"));
    // The header announces 100 bytes but only 3 follow. closedAfter waits up to 10 s, long enough
    // for the 500 ms deadline to close the connection.
    EXPECT_TRUE(closedAfter(machine.port(), frameHeader(100, kWireVersion) + "abc", true));
    EXPECT_TRUE(machine.activatorLog().contains("a frame did not arrive in time"));

    // The log that was full went aside, and the new one holds only this run.
    EXPECT_EQ(QFileInfo(machine.home() + "/activator.log.1").size(), (1 << 20) + 1);
    EXPECT_LT(QFileInfo(machine.home() + "/activator.log").size(), 10000);
}
