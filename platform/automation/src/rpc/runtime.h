#pragma once
// The apartment's state, shared by the server side (class objects, stubs, incoming calls) and
// the client side (activation, proxies, kept connections). Everything runs on the Qt main
// thread.

#include "automation/com.h"
#include "automation/rpc/connection.h"
#include "automation/rpc/objecttable.h"

#include <QTcpServer>
#include <deque>
#include <map>
#include <memory>

namespace automation::rpc {

// Answers one request of a peer against its object table and the process's class objects.
// Pure of sockets: the reply is returned (std::nullopt for a message that wants none). The
// request's arguments are taken, not copied.
class ClassObjects {
public:
    virtual ~ClassObjects() = default;
    // The class object registered for clsid: S_OK; REGDB_E_CLASSNOTREG when there is none;
    // CO_E_SERVER_STOPPING while the class objects are suspended.
    virtual HRESULT classObject(REFCLSID clsid, ComPtr<IUnknown>* out) = 0;
};
std::optional<Body> serveRequest(Message& request, ObjectTable& table, ClassObjects& classes);

// A connection of a client to this process, with the objects that the client holds.
struct ServerPeer {
    std::shared_ptr<Connection> connection;
    ObjectTable objects;
};

// Incoming calls run one at a time, each to its end: what arrives while one runs (inside a
// nested event loop) waits its turn; what arrives while the thread waits outside any call (a
// modal box) runs at once.
class IncomingCalls {
public:
    using Work = std::function<void()>;
    void post(Work work);
    bool busy() const { return busy_; }
    // While held, calls only queue up. Releasing the last hold serves them from the event
    // loop, not from inside the release.
    void hold() { ++holds_; }
    void release();

private:
    void drain();
    std::deque<Work> queue_;
    bool busy_ = false;
    int holds_ = 0;
};

// Connections kept for a short while after their last use, so that a query in a row needs no
// new handshake. Keyed by address and port.
class ConnectionPool {
public:
    static constexpr int kKeepMs = 5000;

    // A ready connection: a kept one (*reused = true) or a new one.
    std::shared_ptr<Connection> acquire(const QHostAddress& address, quint16 port,
                                        const QByteArray& key, HRESULT* hr, bool* reused);
    // A kept connection that is ready, or none: never a new one.
    std::shared_ptr<Connection> findKept(const QHostAddress& address, quint16 port,
                                         const QByteArray& key);
    void drop(const std::shared_ptr<Connection>& connection);
    void sweep(); // lets go of connections unused for kKeepMs
    void clear();

private:
    struct Kept {
        QHostAddress address;
        quint16 port;
        QByteArray key;
        std::shared_ptr<Connection> connection;
        qint64 lastUse;
    };
    std::vector<Kept> kept_;
};

struct ClassRegistration {
    CLSID clsid;
    ComPtr<IUnknown> classObject;
    bool announced = false; // offered to the activator
};

struct Apartment : ClassObjects {
    int initCount = 0;
    QThread* thread = nullptr;

    // Server side.
    std::unique_ptr<QTcpServer> listener;
    std::shared_ptr<Connection> activator;
    std::unique_ptr<QTimer> reconnect; // looks for a new activator once it is lost
    std::map<DWORD, ClassRegistration> classes;
    DWORD nextToken = 1;
    bool suspended = false;
    ULONG processRefs = 0;
    std::vector<std::shared_ptr<ServerPeer>> peers;
    IncomingCalls incoming;

    // Client side.
    ConnectionPool pool;
    std::unique_ptr<QTimer> sweeper;

    HRESULT classObject(REFCLSID clsid, ComPtr<IUnknown>* out) override;
};

Apartment& apartment();
// Waits in a nested event loop that lets everything but user input through.
void pause(int ms);
bool onApartmentThread();

// Starts the machine's activator (AUTOMATION_ACTIVATOR, else the one beside the program),
// detached; whether it could be started.
[[nodiscard]] bool startActivator();

// Client side, for CoUninitialize: every proxy of the process loses its connection.
void disconnectAllProxies();

} // namespace automation::rpc
