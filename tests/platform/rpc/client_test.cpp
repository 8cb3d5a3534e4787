// The client side and the connection against fake peers in this process: each fake is a real
// listener with real connections whose answers the test scripts.

#include "automation/com.h"
#include "automation/errorinfo.h"
#include "automation/rpc/connection.h"
#include "automation/rpc/endpoint.h"
#include "testsupport/environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace automation::rpc;
using testsupport::app;
using testsupport::freePort;
using testsupport::handshakeByHand;

namespace {

// The fake servers answer IID_IDispatch and nothing else, so kForeign always comes back
// E_NOINTERFACE; kOtherClass lets a test ask for a class whose server the client has not learned
// yet.
const CLSID kClass = makeGuid("{0BADF00D-0000-4000-8000-000000000001}");
const CLSID kOtherClass = makeGuid("{0BADF00D-0000-4000-8000-000000000002}");
const IID kForeign = makeGuid("{0BADF00D-0000-4000-8000-0000000000FF}");

// Each slice returns once no events are pending, so pump(200) spends at most about 200 ms,
// possibly far less, and a value below 10 runs no slice at all.
void pump(int ms) {
    for (int i = 0; i < ms / 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the event loop for ms milliseconds, however few events come.
void runFor(int ms) {
    // A local loop ended by a single-shot timer blocks for the whole time even when idle, which
    // the frame-deadline test needs to pace its writes in real time.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A listener whose requests the test answers: handler returns the reply, or nothing to stay
// silent; close() on the connection drops it.
class FakePeer {
public:
    using Handler = std::function<std::optional<Body>(const Message&, Connection&)>;

    explicit FakePeer(QByteArray key) {
        // Port 0 lets the system pick a free loopback port, which port() then reports.
        server_.listen(QHostAddress::LocalHost, 0);
        // The key is captured by value, so every connection this peer accepts uses the key given
        // at construction.
        QObject::connect(&server_, &QTcpServer::newConnection, [this, key] {
            // Loops because more than one connection may be pending when the signal is handled.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // The shared pointer is kept in connections, so each accepted connection lives as
                // long as the peer.
                auto c = adoptConnection(new Connection(s, Role::Server, key));
                ++accepted;
                // The slot captures the raw pointer, not the shared one, so it does not keep its
                // own connection alive.
                Connection* raw = c.get();
                QObject::connect(raw, &Connection::requestReceived, [this, raw](const Message& m) {
                    // Every request is recorded before the handler runs, so requests<T>() also
                    // counts those the handler ignored or dropped.
                    received.push_back(m);
                    // A reply goes out only when the handler returns one and the message carries a
                    // nonzero callId.
                    if (auto reply = handler(m, *raw); reply && m.callId)
                        raw->reply(m.callId, std::move(*reply));
                });
                connections.push_back(c);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Builds a fresh copy on each call, in arrival order, so tests call it again after pumping to
    // see newer requests.
    template <class T> std::vector<T> requests() const {
        std::vector<T> out;
        for (const Message& m : received)
            if (const auto* r = std::get_if<T>(&m.body))
                out.push_back(*r);
        return out;
    }

    // By default the peer stays silent to every request.
    Handler handler = [](const Message&, Connection&) { return std::nullopt; };
    // Counts every connection ever accepted, closed ones included, which is what the reconnect
    // test measures.
    int accepted = 0;
    std::vector<Message> received;
    std::vector<std::shared_ptr<Connection>> connections;

private:
    QTcpServer server_;
};

// A machine of fakes: its activator sends every request to the servers in turn.
class RpcClient : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        qputenv("AUTOMATION_HOME", home.path().toUtf8());
        std::string error;
        // The activator and every server are built with this one key, the value the handshake of a
        // connection is checked against.
        key = *machineKey(&error);
        activator = std::make_unique<FakePeer>(key);
        // The client under test reaches the activator through this port.
        qputenv("AUTOMATION_PORT", QByteArray::number(activator->port()));
        // Each ActivateRequest gets the next server's port in the order of addServer, then the
        // last one again. With two servers, three activations get servers[0], servers[1],
        // servers[1]; any other request gets E_FAIL.
        activator->handler = [this](const Message& m, Connection&) -> std::optional<Body> {
            if (!std::holds_alternative<ActivateRequest>(m.body))
                return StatusReply{E_FAIL};
            const quint16 port = servers.at(std::min(next, servers.size() - 1))->port();
            ++next;
            return ActivateReply{S_OK, port, {}};
        };
    }
    void TearDown() override {
        // Unset so that later tests, fixture-less ones included, do not inherit this home or port.
        qunsetenv("AUTOMATION_HOME");
        qunsetenv("AUTOMATION_PORT");
    }
    // A server that makes object 7 and answers QueryInterface for IDispatch.
    FakePeer& addServer(HRESULT createResult = S_OK) {
        // New servers share the fixture's key, so the client's handshake with them succeeds.
        servers.push_back(std::make_unique<FakePeer>(key));
        servers.back()->handler = [createResult](const Message& m,
                                                 Connection&) -> std::optional<Body> {
            // Object id 7 is sent even when createResult is a failure. The probed list matches the
            // request's probe order: a probe of {IID_IDispatch, kForeign} gets {S_OK,
            // E_NOINTERFACE}.
            if (const auto* c = std::get_if<CreateInstanceRequest>(&m.body)) {
                CreateReply reply{createResult, 7, {}};
                for (const IID& iid : c->probe)
                    reply.probed.push_back(iid == IID_IDispatch ? S_OK : E_NOINTERFACE);
                return reply;
            }
            // QueryInterface follows the same rule as probes; every other request gets no answer.
            if (const auto* q = std::get_if<QueryInterfaceRequest>(&m.body))
                return StatusReply{q->iid == IID_IDispatch ? S_OK : E_NOINTERFACE};
            return std::nullopt;
        };
        return *servers.back();
    }
    HRESULT create(std::vector<MULTI_QI>& qi, const std::u16string& machine = u"\\\\localhost",
                   const CLSID& clsid = kClass) {
        COSERVERINFO info;
        // A machine name plus CLSCTX_REMOTE_SERVER sends the creation over the fakes rather than
        // in process.
        info.pwszName = machine;
        return CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &info,
                                  static_cast<DWORD>(qi.size()), qi.data());
    }
    ComPtr<IDispatch> createDispatch(const CLSID& clsid = kClass) {
        std::vector<MULTI_QI> qi(1);
        qi[0].pIID = &IID_IDispatch;
        // EXPECT rather than ASSERT, so a failed creation lets the test go on and judge the
        // returned pointer itself.
        EXPECT_EQ(create(qi, u"\\\\localhost", clsid), S_OK);
        // attach takes over the reference in pItf without adding one.
        return ComPtr<IDispatch>::attach(static_cast<IDispatch*>(qi[0].pItf));
    }
    bool waitFor(const std::function<bool()>& condition) {
        // Polls for up to 1000 slices of at most 10 ms and checks once more at the end, so a
        // condition met during the last slice still counts.
        for (int i = 0; i < 1000 && !condition(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }

    QTemporaryDir home;
    QByteArray key;
    std::unique_ptr<FakePeer> activator;
    std::vector<std::unique_ptr<FakePeer>> servers;
    // Counts the activations answered; it picks the server for the next one.
    std::size_t next = 0;
};

} // namespace

TEST_F(RpcClient, EachMultiQiEntryIsAnsweredAndTheIdentityIsOne) {
    addServer();
    std::vector<MULTI_QI> qi(3);
    qi[0].pIID = &IID_IUnknown;
    qi[1].pIID = &IID_IDispatch;
    qi[2].pIID = &kForeign;
    // One entry of three fails, so the whole call reports partial success rather than an error.
    EXPECT_EQ(create(qi), CO_S_NOTALLINTERFACES);
    EXPECT_EQ(qi[0].hr, S_OK);
    EXPECT_EQ(qi[1].hr, S_OK);
    EXPECT_EQ(qi[2].hr, E_NOINTERFACE);
    EXPECT_EQ(qi[2].pItf, nullptr);
    // attach takes ownership of the references in the MULTI_QI entries.
    auto unknown = ComPtr<IUnknown>::attach(qi[0].pItf);
    auto dispatch = ComPtr<IDispatch>::attach(static_cast<IDispatch*>(qi[1].pItf));
    ComPtr<IUnknown> identity;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    // COM identity: the IUnknown obtained from the dispatch pointer is the very pointer handed out
    // for entry 0.
    EXPECT_EQ(identity.get(), unknown.get());
    // All three interfaces came from a single creation request.
    EXPECT_EQ(servers[0]->requests<CreateInstanceRequest>().size(), 1u);

    // References are given back once, all together, when the last local one goes.
    identity.reset();
    unknown.reset();
    // Gives the client time to send a release had it sent one early; none may arrive while
    // dispatch still lives.
    pump(200);
    EXPECT_TRUE(servers[0]->requests<ReleaseRequest>().empty());
    dispatch.reset();
    // The release travels asynchronously, so the test polls for it.
    ASSERT_TRUE(waitFor([&] { return !servers[0]->requests<ReleaseRequest>().empty(); }));
    const auto releases = servers[0]->requests<ReleaseRequest>();
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].objectId, 7u);
    // One remote reference covers the object, although three local interface pointers were handed
    // out.
    EXPECT_EQ(releases[0].count, 1u);

    std::vector<MULTI_QI> none(1);
    none[0].pIID = &kForeign;
    // When the only entry fails, the call fails outright instead of reporting partial success.
    EXPECT_EQ(create(none), E_NOINTERFACE);
}

TEST_F(RpcClient, ANewObjectIsAskedWithItsCreationForWhatObjectsOfItsClassWereAskedBefore) {
    FakePeer& server = addServer();
    createDispatch();
    // The baseline is taken after the first creation, however that creation learned about
    // IDispatch.
    const auto asked = server.requests<QueryInterfaceRequest>().size();
    const auto dispatch = createDispatch();
    ASSERT_TRUE(dispatch);
    EXPECT_EQ(server.requests<QueryInterfaceRequest>().size(), asked)
        << "answered with the creation";
    // The second creation carried IID_IDispatch in its probe, which is why no separate
    // QueryInterface followed.
    EXPECT_NE(std::find(server.requests<CreateInstanceRequest>().back().probe.begin(),
                        server.requests<CreateInstanceRequest>().back().probe.end(), IID_IDispatch),
              server.requests<CreateInstanceRequest>().back().probe.end());
    ComPtr<IUnknown> again;
    EXPECT_EQ(dispatch->QueryInterface(kForeign, again.putVoid()), E_NOINTERFACE)
        << "the binding knows no proxy for it: not asked at all";
    EXPECT_EQ(server.requests<QueryInterfaceRequest>().size(), asked);
}

TEST_F(RpcClient, AServerThatIsStoppingMakesTheClientActivateAgain) {
    // The first server refuses as stopping; the activator's rotation then hands out the second
    // server for the retry, which is why exactly two activations are expected.
    addServer(CO_E_SERVER_STOPPING);
    addServer();
    EXPECT_TRUE(createDispatch());
    EXPECT_EQ(activator->requests<ActivateRequest>().size(), 2u);
    EXPECT_EQ(servers[1]->requests<CreateInstanceRequest>().size(), 1u);
}

TEST_F(RpcClient, AWarmQueryGoesStraightToTheServerOfTheClassWhileItServesTheClass) {
    FakePeer& first = addServer();
    addServer();
    EXPECT_TRUE(createDispatch());
    EXPECT_TRUE(createDispatch());
    // The second creation went straight to servers[0] without asking the activator.
    EXPECT_EQ(activator->requests<ActivateRequest>().size(), 1u) << "over the kept connection";
    EXPECT_EQ(first.requests<CreateInstanceRequest>().size(), 2u);
    // A server that stops serving the class sends the next query through the activator.
    first.handler = [](const Message&, Connection&) -> std::optional<Body> {
        // From now on every request, of whatever kind, gets a stopping reply.
        return CreateReply{CO_E_SERVER_STOPPING, 0, {}};
    };
    // The activator is asked again; next is now 1, so min(1, 1) picks servers[1].
    EXPECT_TRUE(createDispatch());
    EXPECT_EQ(activator->requests<ActivateRequest>().size(), 2u);
    EXPECT_EQ(servers[1]->requests<CreateInstanceRequest>().size(), 1u);
}

TEST_F(RpcClient, AKeptConnectionThatBreaksIsReplacedOnce) {
    addServer();
    EXPECT_TRUE(createDispatch());
    EXPECT_EQ(activator->accepted, 1);
    // The activator ends just as the next request reaches it.
    auto answer = activator->handler;
    bool dropped = false;
    activator->handler = [&](const Message& m, Connection& c) -> std::optional<Body> {
        if (!dropped) {
            dropped = true;
            // Closing while the request is unanswered breaks the kept connection mid-request.
            c.close(QString());
            return std::nullopt;
        }
        return answer(m, c);
    };
    // Another class: its server is not known yet, so the activator is asked.
    EXPECT_TRUE(createDispatch(kOtherClass)) << "the query does not fail";
    // With one server, min(next, 0) still picks servers[0], so only the activator connection had
    // to be replaced.
    EXPECT_EQ(activator->accepted, 2) << "a fresh connection";
    EXPECT_EQ(servers[0]->accepted, 1) << "the server's kept connection is reused";
}

TEST_F(RpcClient, AnActivatorsAnswerIsPassedOn) {
    for (const HRESULT hr : {REGDB_E_CLASSNOTREG, CO_E_SERVER_EXEC_FAILURE}) {
        // Both failures reach the caller unchanged, and no interface pointer is handed out.
        activator->handler = [hr](const Message&, Connection&) -> std::optional<Body> {
            return ActivateReply{hr, 0, {}};
        };
        std::vector<MULTI_QI> qi(1);
        qi[0].pIID = &IID_IUnknown;
        EXPECT_EQ(create(qi), hr);
        EXPECT_EQ(qi[0].pItf, nullptr);
    }
}

TEST_F(RpcClient, CallsFailWhenTheServerGoesAndAfterwards) {
    FakePeer& server = addServer();
    const auto dispatch = createDispatch();
    ASSERT_TRUE(dispatch);
    // The server breaks the connection in the middle of a call.
    server.handler = [](const Message& m, Connection& c) -> std::optional<Body> {
        if (std::holds_alternative<TypeInfoCountRequest>(m.body))
            c.close(QString());
        return std::nullopt;
    };
    UINT count = 0;
    // The call in flight fails with a call-failed result; later calls on the same proxy, other
    // methods included, fail at once as disconnected.
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), RPC_S_CALL_FAILED_HR);
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), RPC_E_DISCONNECTED);
    const char16_t* names[] = {u"x"};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), RPC_E_DISCONNECTED);
}

TEST_F(RpcClient, AReplyThatDoesNotFitItsCallClosesTheConnection) {
    FakePeer& server = addServer();
    const auto dispatch = createDispatch();
    server.handler = [](const Message&, Connection&) -> std::optional<Body> {
        // A status reply does not match a type-info-count call, so the client rejects the packet
        // and drops the connection, as the second call shows.
        return StatusReply{S_OK};
    };
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), RPC_E_INVALID_DATAPACKET);
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), RPC_E_DISCONNECTED);
}

TEST_F(RpcClient, TheCallerGetsTheErrorObjectOfAFailedCall) {
    FakePeer& server = addServer();
    const auto dispatch = createDispatch();
    server.handler = [](const Message&, Connection&) -> std::optional<Body> {
        InvokeReply r;
        r.hr = E_UNEXPECTED;
        // The error object carried in the reply becomes the calling thread's error info.
        r.error = ErrorObjectData{IID_IDispatch, BStr(u"Src"), BStr(u"It broke."), BStr(), 0};
        return r;
    };
    DISPPARAMS none;
    ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              E_UNEXPECTED);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BStr description;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(description, BStr(u"It broke."));

    // A stale error object of this thread never outlives a later failure without one.
    ComPtr<ICreateErrorInfo> stale;
    (void)CreateErrorInfo(stale.put());
    // A stale error object is installed, then a failure without one must clear it, so GetErrorInfo
    // answers S_FALSE.
    ASSERT_EQ(SetErrorInfo(0, stale.as<IErrorInfo>().get()), S_OK);
    server.handler = [](const Message&, Connection&) -> std::optional<Body> {
        InvokeReply r;
        r.hr = E_FAIL;
        return r;
    };
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);
}

TEST_F(RpcClient, ArgumentsThatActivationRefuses) {
    addServer();
    std::vector<MULTI_QI> qi(1);
    qi[0].pIID = &IID_IUnknown;
    COSERVERINFO info;
    info.pwszName = u"\\\\localhost";
    IUnknown* outer = reinterpret_cast<IUnknown*>(&info);
    // A non-null outer object, a zero interface count and an in-process context are each refused
    // before any message is sent.
    EXPECT_EQ(CoCreateInstanceEx(kClass, outer, CLSCTX_REMOTE_SERVER, &info, 1, qi.data()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_REMOTE_SERVER, &info, 0, qi.data()),
              E_INVALIDARG);
    EXPECT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_INPROC_SERVER, &info, 1, qi.data()),
              REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(activator->received.empty()) << "nothing asked";
}

TEST(RpcConnection, AWrongKeyIsRefusedOnBothSidesWithThePeersAddress) {
    app();
    QStringList log;
    setLogSink([&](const QString& line) { log << line; });
    FakePeer peer(QByteArray(32, 'a'));
    HRESULT hr = S_OK;
    // Both keys are 32 bytes but differ; the client side reports access denied.
    EXPECT_FALSE(connectTo(QHostAddress::LocalHost, peer.port(), QByteArray(32, 'b'), 5000, &hr));
    EXPECT_EQ(hr, E_ACCESSDENIED);
    // The refusing side logs asynchronously, so up to 100 slices are spent waiting for both lines.
    for (int i = 0; i < 100 && log.size() < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Cleared before log goes out of scope, since the sink holds a reference to it.
    setLogSink(nullptr);
    EXPECT_EQ(log.filter(QRegularExpression("^refused the connection of 127\\.0\\.0\\.1:\\d+: "
                                            "wrong key$"))
                  .size(),
              1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QRegularExpression("^the handshake with 127\\.0\\.0\\.1:\\d+ failed: "
                                            "wrong key$"))
                  .size(),
              1);
    EXPECT_TRUE(peer.received.empty());

    // Nobody listens on a free port, which the client reports as an unavailable server.
    EXPECT_FALSE(connectTo(QHostAddress::LocalHost, freePort(), QByteArray(32, 'a'), 5000, &hr));
    EXPECT_EQ(hr, RPC_S_SERVER_UNAVAILABLE_HR);
}

TEST(RpcConnection, ASocketIsWatchedForACutLinkWithTheStatedBound) {
    app();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Unset so that tuneSocket applies the default keep-alive figures.
    qunsetenv("AUTOMATION_TEST_KEEPALIVE");
    tuneSocket(&socket);
    const int fd = static_cast<int>(socket.socketDescriptor());
    const auto option = [fd](int level, int name) {
        // Starts at -1 so a failed getsockopt cannot pass for a set option.
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    // The user timeout is idle plus interval times count: 10 + 5 × 3 = 25 s, or 25000 ms, the
    // bound boundS reports.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 25000);
    EXPECT_EQ(KeepAlive{}.boundS(), 25);
}

TEST(RpcConnection, OnlyThreeFiguresInRangeShortenTheKeepAliveOfATest) {
    // Only exactly three whitespace-separated integers from 1 to 3600 are taken; zero, negatives,
    // 3601, decimals, commas, words or the wrong count all fall back to 10, 5 and 3.
    const struct {
        const char* setting;
        int idle, interval, count;
    } cases[] = {
        {"2 1 3", 2, 1, 3},  {" 1  1 1 ", 1, 1, 1}, {"3600 3600 3600", 3600, 3600, 3600},
        {"", 10, 5, 3},      {"2 1", 10, 5, 3},     {"2 1 3 4", 10, 5, 3},
        {"0 1 3", 10, 5, 3}, {"2 -1 3", 10, 5, 3},  {"2 1 3601", 10, 5, 3},
        {"2 1 x", 10, 5, 3}, {"2.5 1 3", 10, 5, 3}, {"2,1,3", 10, 5, 3},
    };
    for (const auto& c : cases) {
        qputenv("AUTOMATION_TEST_KEEPALIVE", c.setting);
        const KeepAlive k = keepAlive();
        EXPECT_EQ(k.idleS, c.idle) << c.setting;
        EXPECT_EQ(k.intervalS, c.interval) << c.setting;
        EXPECT_EQ(k.count, c.count) << c.setting;
    }
    qunsetenv("AUTOMATION_TEST_KEEPALIVE");
}

// A frame's deadline counts from the frame's own start. A peer that pipelines its frames,
// the next one always half sent when one completes, stays connected for several deadlines,
// and every frame is served; the half frame it leaves at the end is cut off.
TEST(RpcConnection, TheFrameDeadlineCountsForEachFrameAndCutsOffOneLeftUnfinished) {
    app();
    constexpr int kDeadlineMs = 300;
    // A 300 ms deadline keeps the test short while leaving 40 ms pacing far inside it.
    qputenv("AUTOMATION_FRAME_TIMEOUT_MS", QByteArray::number(kDeadlineMs));
    QStringList log;
    setLogSink([&](const QString& line) { log << line; });
    const QByteArray key(32, 'a');
    FakePeer peer(key);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, peer.port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    ASSERT_TRUE(handshakeByHand(socket, key));

    // A call id of 0 gets no reply from the peer; only its arrival in received matters here.
    const QByteArray frame = encodeFrame(0, RevokeClassRequest{kClass});
    const qsizetype half = frame.size() / 2;
    socket.write(frame.left(half));
    std::size_t completed = 0;
    QElapsedTimer clock;
    clock.start();
    // Each pass finishes the pending frame and starts the next, so every frame takes about 40 ms
    // from its own start while the stream runs for three deadlines, about 900 ms.
    while (clock.elapsed() < 3 * kDeadlineMs && socket.state() == QAbstractSocket::ConnectedState) {
        runFor(40);
        socket.write(frame.mid(half) + frame.left(half));
        socket.flush();
        ++completed;
    }
    // The loop leaves a half frame pending that never completes.
    runFor(40);
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    // Every completed frame was delivered, and none was cut off during the stream.
    EXPECT_EQ(peer.received.size(), completed);
    EXPECT_TRUE(log.filter("a frame did not arrive in time").isEmpty()) << log.join('\n').toStdString();

    // Waits up to 5 × 300 / 20 = 75 slices of 20 ms, about 1.5 s, for the pending half frame to be
    // cut off.
    for (int i = 0; i < 5 * kDeadlineMs / 20 && socket.state() == QAbstractSocket::ConnectedState;
         ++i)
        runFor(20);
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(log.filter(QRegularExpression("^closed the connection of 127\\.0\\.0\\.1:\\d+: "
                                            "a frame did not arrive in time$"))
                  .size(),
              1)
        << log.join('\n').toStdString();
    // The cut-off half frame was never delivered.
    EXPECT_EQ(peer.received.size(), completed);

    // Bytes that keep coming do not stretch the deadline of a frame that does not complete.
    QTcpSocket trickle;
    trickle.connectToHost(QHostAddress::LocalHost, peer.port());
    ASSERT_TRUE(trickle.waitForConnected(5000));
    ASSERT_TRUE(handshakeByHand(trickle, key));
    // At one byte per 40 ms the frame needs more than two deadlines, here more than 15 bytes, so
    // its deadline must fire before it could finish.
    ASSERT_GT(frame.size() * 40, 2 * kDeadlineMs);
    // Stops one byte short, so the frame cannot complete even if the timing were slower.
    for (qsizetype i = 0; i + 1 < frame.size() && trickle.state() == QAbstractSocket::ConnectedState;
         ++i) {
        trickle.write(frame.mid(i, 1));
        trickle.flush();
        runFor(40);
    }
    EXPECT_EQ(trickle.state(), QAbstractSocket::UnconnectedState);
    // Nothing from the trickling connection was delivered.
    EXPECT_EQ(peer.received.size(), completed);
    // Restores the global log sink and deadline so later tests see the defaults.
    setLogSink(nullptr);
    qunsetenv("AUTOMATION_FRAME_TIMEOUT_MS");
}
