#pragma once
// One TCP connection of the object RPC: the handshake, then frames both ways. A request is
// answered by a reply with its call id; the caller of call() waits for it in a nested event
// loop that excludes user input (timers, painting and sockets go on; clicks and keys wait).

#include "automation/rpc/handshake.h"
#include "automation/rpc/wire.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <unordered_map>

namespace automation::rpc {

// Where the layer's log lines go (stderr unless a program sets its own sink). Never a secret.
void setLogSink(std::function<void(const QString&)> sink);
void logLine(const QString& line);

class Connection : public QObject {
    Q_OBJECT
public:
    enum class State { Handshaking, Ready, Closed };

    // A peer that proves its key takes milliseconds; one that does not holds a slot no longer.
    static constexpr int kHandshakeTimeoutMs = 5000;
    // A frame once begun must be complete within this (AUTOMATION_FRAME_TIMEOUT_MS for tests):
    // an unfinished frame holds its buffer.
    static constexpr int kFrameTimeoutMs = 60000;

    // Takes over the socket, which is connected or connecting; the handshake starts when it
    // stands. The connection is deleted with deleteLater once it is closed and released.
    Connection(QTcpSocket* socket, Role role, QByteArray key, QObject* parent = nullptr);
    ~Connection() override;

    State state() const { return state_; }
    // For a peer that only sends small messages.
    void setMaxFrameBytes(std::uint32_t bytes) { frames_.setMaxFrameBytes(bytes); }
    bool isReady() const { return state_ == State::Ready; }
    // "address:port" of the peer, for log lines.
    const QString& peerName() const { return peerName_; }
    QHostAddress peerAddress() const { return peerAddress_; }
    QHostAddress localAddress() const;

    // Sends a message that expects no reply, or a reply to a request: S_OK; RPC_E_DISCONNECTED
    // when closed; DISP_E_BADVARTYPE when the message has no wire form; 0x800706B9 when it
    // passes a limit of the wire. Nothing is sent unless S_OK.
    [[nodiscard]] HRESULT send(const Message& message);

    // Sends the reply to request callId; a reply that cannot go is replaced by failureReply,
    // and when that cannot go either the connection closes: the caller never waits for an
    // answer that does not come.
    void reply(std::uint32_t callId, Body body);

    struct Result {
        HRESULT hr = S_OK; // S_OK, RPC_E_DISCONNECTED (closed before), 0x800706BE (broke during
                           // the wait), RPC_E_TIMEOUT, DISP_E_BADVARTYPE (no wire form) or
                           // 0x800706B9 (over a limit of the wire)
        Body reply;
    };
    // Sends a request and waits for its reply. timeoutMs < 0: no limit but the connection's.
    [[nodiscard]] Result call(const Body& request, int timeoutMs = -1);

    // Waits until the handshake has passed: S_OK; E_ACCESSDENIED for a wrong key; 0x800706BA
    // when the connection could not be made or broke.
    [[nodiscard]] HRESULT waitReady(int timeoutMs);

    // Closes the connection at once; calls that wait fail. reason is logged unless empty.
    void close(const QString& reason);

signals:
    void ready();
    // The one receiver may take the message's contents.
    void requestReceived(automation::rpc::Message& message);
    void closed();

private:
    struct Pending {
        bool done = false;
        bool broken = false;
        Body reply;
        QEventLoop* loop = nullptr;
    };

    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void processFrames();
    void finishClose();
    void keepSmallSendBuffer();
    void failPending();

    QTcpSocket* socket_;
    Role role_;
    Handshake handshake_;
    QByteArray handshakeInput_;
    FrameAssembler frames_;
    static constexpr qsizetype kKeptSendBufferBytes = 1 << 20;
    QByteArray sendBuffer_; // the frame being sent, kept for the next one's storage
    State state_ = State::Handshaking;
    bool accessDenied_ = false;
    QString peerName_;
    QHostAddress peerAddress_;
    QTimer handshakeTimer_;
    QTimer frameTimer_;
    std::uint32_t nextCallId_ = 1;
    std::unordered_map<std::uint32_t, Pending*> pending_;
};

// Connects to address:port and passes the handshake, waiting in a nested event loop: the ready
// connection, or nullptr with *hr E_ACCESSDENIED (wrong key) or 0x800706BA (no connection).
[[nodiscard]] std::shared_ptr<Connection> connectTo(const QHostAddress& address, quint16 port,
                                                    const QByteArray& key, int timeoutMs,
                                                    HRESULT* hr);

// A shared_ptr that deletes its connection with deleteLater, as QObjects in signal handlers need.
std::shared_ptr<Connection> adoptConnection(Connection* connection);

// How soon a cut link fails a call: probes start after idleS seconds without traffic, count of
// them intervalS apart, and data that the peer does not acknowledge is given up after the same
// bound (TCP_USER_TIMEOUT). Either way a call over a cut link fails after about boundS()
// seconds (the kernel's timers add a fraction of a second).
struct KeepAlive {
    int idleS = 10;
    int intervalS = 5;
    int count = 3;
    constexpr int boundS() const { return idleS + intervalS * count; }
};
// The figures above. For tests of cut links only: AUTOMATION_TEST_KEEPALIVE="IDLE INTERVAL
// COUNT" (seconds, each 1 to 3600) shortens them; anything else in it is ignored.
KeepAlive keepAlive();

// Keep-alive and the limit for unacknowledged data as keepAlive() says, and no delay for small
// frames.
void tuneSocket(QTcpSocket* socket);

} // namespace automation::rpc
