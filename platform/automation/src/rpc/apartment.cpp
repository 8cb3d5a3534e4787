// The apartment and the server side: class objects offered through the machine's activator,
// the listener for the clients' connections, and the incoming calls.

#include "automation/rpc/admission.h"
#include "automation/rpc/endpoint.h"
#include "runtime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace automation::rpc {

// Runs a nested event loop for ms milliseconds, so network and timer events are handled during the
// wait while user input is held back.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// One apartment for the whole process, made on first use.
Apartment& apartment() {
    static Apartment a;
    return a;
}

bool onApartmentThread() {
    const Apartment& a = apartment();
    // True only between the first CoInitializeEx and the matching last CoUninitialize, and only on
    // the thread that initialised it.
    return a.initCount > 0 && QThread::currentThread() == a.thread;
}

// Found by clsid; out is left as it was on failure. A suspended apartment reports
// CO_E_SERVER_STOPPING rather than handing out a registered class object.
HRESULT Apartment::classObject(REFCLSID clsid, ComPtr<IUnknown>* out) {
    for (const auto& [token, r] : classes) {
        if (r.clsid != clsid)
            continue;
        if (suspended)
            return CO_E_SERVER_STOPPING;
        *out = r.classObject;
        return S_OK;
    }
    return REGDB_E_CLASSNOTREG;
}

// -- Incoming calls ------------------------------------------------------------------------

void IncomingCalls::post(Work work) {
    // Runs the work at once when nothing is running or held; a call posted from inside another
    // call is queued and run after that one returns.
    queue_.push_back(std::move(work));
    drain();
}

void IncomingCalls::release() {
    // Only the release that brings the holds to zero restarts the queue, from a zero-length timer,
    // so queued calls never run inside the caller of release.
    if (holds_ > 0 && --holds_ == 0 && !queue_.empty())
        QTimer::singleShot(0, QCoreApplication::instance(), [this] { drain(); });
}

void IncomingCalls::drain() {
    // busy_ makes draining non-reentrant: work that posts more work only queues it, and this loop
    // picks it up.
    while (!busy_ && holds_ == 0 && !queue_.empty()) {
        Work work = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        try {
            // A failed call is logged and swallowed, so the calls behind it still run.
            work();
        } catch (const std::exception& e) {
            logLine(QStringLiteral("an incoming call failed: %1")
                        .arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            logLine(QStringLiteral("an incoming call failed"));
        }
        busy_ = false;
    }
}

namespace {

constexpr int kActivatorStartMs = 10000;
constexpr int kActivatorCallMs = 10000;
constexpr int kReannounceMs = 500;

void removePeer(const std::shared_ptr<ServerPeer>& peer) {
    auto& peers = apartment().peers;
    std::erase(peers, peer);
}

void acceptPeer(QTcpSocket* socket, const QByteArray& key) {
    static Admission admission;
    auto peer = std::make_shared<ServerPeer>();
    // Each peer owns its connection and its own table of objects.
    peer->connection = adoptConnection(new Connection(socket, Role::Server, key));
    apartment().peers.push_back(peer);
    admission.admit(peer->connection.get());
    std::weak_ptr<ServerPeer> weak = peer;
    QObject::connect(peer->connection.get(), &Connection::requestReceived, peer->connection.get(),
                     [weak](Message& received) {
                         // A request that arrives after the peer was removed is dropped; the
                         // queued work holds a strong reference, so the peer lives until that call
                         // has run.
                         auto peer = weak.lock();
                         if (!peer)
                             return;
                         apartment().incoming.post([peer, m = std::move(received)]() mutable {
                             std::optional<Body> reply =
                                 serveRequest(m, peer->objects, apartment());
                             // A call id of 0 gets no reply.
                             if (reply && m.callId != 0)
                                 peer->connection->reply(m.callId, std::move(*reply));
                         });
                     });
    QObject::connect(peer->connection.get(), &Connection::closed, peer->connection.get(), [weak] {
        auto peer = weak.lock();
        if (!peer)
            return;
        // The objects of a peer that is gone are released in turn with the
        // calls, never in the middle of one.
        apartment().incoming.post([peer] {
            peer->objects.releaseAll();
            removePeer(peer);
        });
    });
}

QString activatorProgram() {
    const QString fromEnv = qEnvironmentVariable("AUTOMATION_ACTIVATOR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // AUTOMATION_ACTIVATOR overrides; otherwise the program beside the running executable.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/activator");
}

} // namespace

bool startActivator() {
    const QString program = activatorProgram();
    if (!QFileInfo(program).isExecutable()) {
        logLine(QStringLiteral("cannot start the activator: %1 is not a program").arg(program));
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Success only means the process started, not that it listens yet; ensureActivator polls for
    // that.
    if (!process.startDetached()) {
        logLine(QStringLiteral("cannot start the activator %1").arg(program));
        return false;
    }
    return true;
}

namespace {

QHostAddress connectAddressOf(const QHostAddress& listen) {
    // A wildcard listen address is reached through the loopback of the same family;
    // QHostAddress::Any maps to the IPv4 loopback.
    if (listen == QHostAddress::AnyIPv4 || listen == QHostAddress::Any)
        return QHostAddress(QHostAddress::LocalHost);
    if (listen == QHostAddress::AnyIPv6)
        return QHostAddress(QHostAddress::LocalHostIPv6);
    return listen;
}

QHostAddress& activatorListens() {
    // The address the adopted activator reported, used to recognise a later activator on the same
    // address.
    static QHostAddress address;
    return address;
}

RegisterClassRequest announcement(const ClassRegistration& r);
void watchForActivator();

void adoptActivator(const std::shared_ptr<Connection>& c, const QHostAddress& listens) {
    Apartment& a = apartment();
    a.activator = c;
    activatorListens() = listens;
    // When the activator goes, every registration is marked unannounced and polling for a new
    // activator starts.
    QObject::connect(c.get(), &Connection::closed, c.get(), [] {
        for (auto& [token, r] : apartment().classes)
            r.announced = false;
        logLine(QStringLiteral("lost the connection to the activator: the class objects are "
                               "offered again when an activator runs"));
        watchForActivator();
    });
}

// A server that outlives its activator offers its class objects to the next one that runs on
// the same address, so that a hand-started server stays reachable.
void announceToNewActivator() {
    Apartment& a = apartment();
    static bool trying = false;
    // Stops the timer when there is nothing to announce or a ready activator is already adopted;
    // trying returns at once from a tick that re-enters while a connection attempt is under way.
    if (trying || !a.listener || a.classes.empty() || (a.activator && a.activator->isReady())) {
        if (!trying && a.reconnect)
            a.reconnect->stop();
        return;
    }
    const auto where = readActivatorAddress();
    // Tries only an activator that reports the same address and whose process exists, checked with
    // signal 0.
    if (!where || where->address != activatorListens() ||
        ::kill(static_cast<pid_t>(where->pid), 0) != 0)
        return;
    std::string error;
    const auto key = machineKey(&error);
    if (!key)
        return;
    trying = true;
    HRESULT hr = S_OK;
    auto c = connectTo(connectAddressOf(where->address), where->port, *key, 2000, &hr);
    trying = false;
    if (!c)
        return;
    adoptActivator(c, where->address);
    a.reconnect->stop();
    for (auto& [token, r] : a.classes) {
        // While suspended, the class objects stay unannounced until CoResumeClassObjects.
        if (a.suspended || r.announced)
            continue;
        const Connection::Result result = c->call(announcement(r), kActivatorCallMs);
        const auto* status = std::get_if<StatusReply>(&result.reply);
        r.announced = SUCCEEDED(result.hr) && status && SUCCEEDED(status->hr);
        if (!r.announced)
            logLine(QStringLiteral("the new activator did not take a class object"));
    }
}

// The timer is made once and restarted on each loss, ticking every kReannounceMs milliseconds.
void watchForActivator() {
    Apartment& a = apartment();
    if (!a.reconnect) {
        a.reconnect = std::make_unique<QTimer>();
        a.reconnect->setInterval(kReannounceMs);
        QObject::connect(a.reconnect.get(), &QTimer::timeout, [] { announceToNewActivator(); });
    }
    a.reconnect->start();
}

// The kept connection to the local activator, started when none runs; the address on which
// the activator listens comes with it.
HRESULT ensureActivator(QHostAddress* listenAddress) {
    Apartment& a = apartment();
    if (a.activator && a.activator->isReady()) {
        *listenAddress = activatorListens();
        return S_OK;
    }
    std::string error;
    const auto key = machineKey(&error);
    if (!key) {
        logLine(QString::fromStdString(error));
        return E_ACCESSDENIED;
    }
    // Retries every 20 ms for up to kActivatorStartMs, starting the activator at most once; access
    // denied ends at once because retrying with the same key cannot help.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + kActivatorStartMs;
    bool started = false;
    HRESULT hr = RPC_S_SERVER_UNAVAILABLE_HR;
    for (;;) {
        if (const auto where = readActivatorAddress()) {
            auto c = connectTo(connectAddressOf(where->address), where->port, *key, 5000, &hr);
            if (c) {
                adoptActivator(c, where->address);
                *listenAddress = where->address;
                return S_OK;
            }
            if (hr == E_ACCESSDENIED)
                return hr;
        }
        if (!started) {
            started = true;
            if (!startActivator())
                return RPC_S_SERVER_UNAVAILABLE_HR;
        }
        if (QDateTime::currentMSecsSinceEpoch() > deadline) {
            logLine(QStringLiteral("the activator did not start in time"));
            return RPC_S_SERVER_UNAVAILABLE_HR;
        }
        pause(20);
    }
}

// Listens on the activator's own address on a port the system chooses; announcement reports that
// port, so the activator must be reached first.
HRESULT ensureListener() {
    Apartment& a = apartment();
    QHostAddress address;
    const HRESULT hr = ensureActivator(&address);
    if (FAILED(hr))
        return hr;
    if (a.listener)
        return S_OK;
    std::string error;
    const auto key = machineKey(&error);
    if (!key) {
        logLine(QString::fromStdString(error));
        return E_ACCESSDENIED;
    }
    raiseFileLimit();
    auto listener = std::make_unique<QTcpServer>();
    if (!listener->listen(address, 0)) {
        logLine(QStringLiteral("cannot listen on %1: %2")
                    .arg(address.toString(), listener->errorString()));
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    QTcpServer* raw = listener.get();
    const QByteArray k = *key;
    QObject::connect(raw, &QTcpServer::newConnection, raw, [raw, k] {
        while (QTcpSocket* socket = raw->nextPendingConnection())
            acceptPeer(socket, k);
    });
    a.listener = std::move(listener);
    return S_OK;
}

// Needs the listener, which CoRegisterClassObject ensures before it calls this.
RegisterClassRequest announcement(const ClassRegistration& r) {
    RegisterClassRequest m;
    m.clsid = r.clsid;
    m.port = apartment().listener->serverPort();
    m.pid = static_cast<std::uint32_t>(::getpid());
    return m;
}

// Withdraws without waiting: suspension happens inside a Release, where no event loop may run.
void withdraw(ClassRegistration& r) {
    Apartment& a = apartment();
    // A closed connection has withdrawn every class object of this process already.
    if (r.announced && a.activator &&
        FAILED(a.activator->send(Message{0, RevokeClassRequest{r.clsid}})))
        logLine(QStringLiteral("could not withdraw a class object: the activator is gone"));
    // Marked unannounced even when sending failed, so a later resume sends it again.
    r.announced = false;
}

} // namespace
} // namespace automation::rpc

using namespace automation::rpc;

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return E_UNEXPECTED;
    // Only the application's main thread can own the apartment.
    if (QThread::currentThread() != app->thread())
        return RPC_E_WRONG_THREAD;
    Apartment& a = apartment();
    // Nested calls only count; S_FALSE tells the caller it was already initialised.
    if (a.initCount++ > 0)
        return S_FALSE;
    a.thread = QThread::currentThread();
    a.sweeper = std::make_unique<QTimer>();
    a.sweeper->setInterval(1000);
    // Sweeps the connection pool once a second for as long as the apartment lives.
    QObject::connect(a.sweeper.get(), &QTimer::timeout, [] { apartment().pool.sweep(); });
    a.sweeper->start();
    return S_OK;
}

void CoUninitialize() {
    Apartment& a = apartment();
    // Only the last of balanced calls tears down, and only on the apartment's thread.
    if (!onApartmentThread() || --a.initCount > 0)
        return;
    for (auto& [token, r] : a.classes)
        withdraw(r);
    a.classes.clear();
    a.listener.reset();
    // Taken out of the apartment first, so handlers that run while peers close never touch the
    // list being walked.
    auto peers = std::move(a.peers);
    a.peers.clear();
    for (auto& p : peers) {
        p->connection->close(QString());
        p->objects.releaseAll();
    }
    peers.clear();
    disconnectAllProxies();
    a.pool.clear();
    if (a.activator) {
        // Disconnected before closing, so this close does not start polling for a new activator.
        QObject::disconnect(a.activator.get(), &Connection::closed, nullptr, nullptr);
        a.activator->close(QString());
        a.activator.reset();
    }
    a.sweeper.reset();
    a.reconnect.reset();
    a.processRefs = 0;
    a.suspended = false;
    a.thread = nullptr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, CLSCTX dwClsContext, REGCLS flags,
                              DWORD* lpdwRegister) {
    if (!onApartmentThread())
        return CO_E_NOTINITIALIZED;
    if (!pUnk || !lpdwRegister)
        return E_INVALIDARG;
    *lpdwRegister = 0;
    // Only local-server, multiple-use registrations are supported; anything else is refused.
    if (!(dwClsContext & CLSCTX_LOCAL_SERVER) || flags != REGCLS_MULTIPLEUSE)
        return E_INVALIDARG;
    Apartment& a = apartment();
    for (const auto& [token, r] : a.classes)
        if (r.clsid == rclsid)
            return CO_E_OBJISREG;
    HRESULT hr = ensureListener();
    if (FAILED(hr))
        return hr;
    // In the table before the activator hears of it: clients that it sends here at once may
    // reach us while we still wait for its answer.
    const DWORD token = a.nextToken++;
    ClassRegistration& r = a.classes[token];
    r.clsid = rclsid;
    r.classObject = ComPtr<IUnknown>(pUnk);
    if (!a.suspended) {
        // A client that the activator sends here at once must wait for the event loop: the
        // program registers its class objects before it makes what their objects use (the
        // server's window loads the word list), and serves calls only once it handles messages.
        a.incoming.hold();
        const Connection::Result result = a.activator->call(announcement(r), kActivatorCallMs);
        a.incoming.release();
        const auto* status = std::get_if<StatusReply>(&result.reply);
        // A transport failure reads as server unavailable, a status reply gives its own code, and
        // any other reply is invalid data.
        hr = FAILED(result.hr) ? RPC_S_SERVER_UNAVAILABLE_HR
             : status          ? status->hr
                               : RPC_E_INVALID_DATAPACKET;
        const auto it = a.classes.find(token);
        if (it == a.classes.end())
            return CO_E_OBJNOTREG; // revoked or uninitialised during the wait
        if (FAILED(hr)) {
            a.classes.erase(it);
            return hr;
        }
        it->second.announced = true;
    }
    *lpdwRegister = token;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
    if (!onApartmentThread())
        return CO_E_NOTINITIALIZED;
    Apartment& a = apartment();
    const auto it = a.classes.find(dwRegister);
    if (it == a.classes.end())
        return CO_E_OBJNOTREG;
    withdraw(it->second);
    // Moved out before the erase, so the class object's last Release runs after its entry is gone
    // from the table.
    ComPtr<IUnknown> classObject = std::move(it->second.classObject);
    a.classes.erase(it);
    return S_OK;
}

ULONG CoAddRefServerProcess() {
    return ++apartment().processRefs;
}

ULONG CoReleaseServerProcess() {
    Apartment& a = apartment();
    // A release with no references left returns 0 and does not suspend again.
    if (a.processRefs == 0)
        return 0;
    // Reaching zero suspends every class object, so the activator sends no new clients.
    if (--a.processRefs == 0)
        (void)CoSuspendClassObjects();
    return a.processRefs;
}

HRESULT CoSuspendClassObjects() {
    Apartment& a = apartment();
    a.suspended = true;
    for (auto& [token, r] : a.classes)
        withdraw(r);
    return S_OK;
}

HRESULT CoResumeClassObjects() {
    Apartment& a = apartment();
    a.suspended = false;
    for (auto& [token, r] : a.classes) {
        // Re-announces without waiting; a registration counts as announced once its message is
        // sent.
        if (!r.announced && a.activator && a.listener)
            r.announced = SUCCEEDED(a.activator->send(Message{0, announcement(r)}));
    }
    return S_OK;
}
