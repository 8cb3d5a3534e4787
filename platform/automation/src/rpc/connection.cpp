/*
 * Turns a TCP socket into an RPC connection that first proves the shared key in a handshake, then
 * cuts the incoming bytes into frames and hands each message on. Replies go to the call that waits
 * for them, and every other message goes to the requestReceived signal. A Connection starts in
 * Handshaking and becomes Ready once the handshake completes. It moves to Closed on close,
 * disconnect, error, timeout or bad input, and closing fails every pending call and emits closed.
 * call and waitReady spin a nested event loop, so handlers may run during the wait and may close
 * or delete the connection, which is why QPointer guards surround emits and waits. connectTo and
 * adoptConnection hand out shared_ptrs whose deleter closes the connection and defers its
 * deletion.
 */
#include "automation/rpc/connection.h"

#include "automation/rpc/admission.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace automation::rpc {
namespace {

// The sink is a function-local static, so it exists on first use whatever the static
// initialisation order. It stays empty until setLogSink fills it, and while it is empty logLine
// writes to stderr.
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

// The variable is read on every call, so a change takes effect at the next frame. A missing,
// non-numeric, zero or negative value gives Connection::kFrameTimeoutMs: "0" gives the default,
// while "500" gives 500 ms.
int frameTimeoutMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("AUTOMATION_FRAME_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : Connection::kFrameTimeoutMs;
}

QString describe(const QHostAddress& address, quint16 port) {
    QString a = address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        a = '[' + a + ']';
    return a + ':' + QString::number(port);
}

// A frame goes straight to the socket while nothing waits in Qt's buffer: no copy into the
// buffer and no write notifier armed and disarmed (each a wake-up of the event loop). What
// the socket does not take at once, or an error, is left to Qt's buffer, which reports it.
void writeFrame(QTcpSocket* socket, const QByteArray& frame) {
    qsizetype sent = 0;
    const qintptr fd = socket->socketDescriptor();
    // Direct sending is allowed only while Qt's buffer is empty; otherwise this frame would
    // overtake bytes already queued and the stream would be reordered. MSG_DONTWAIT keeps send
    // from blocking, and MSG_NOSIGNAL prevents a SIGPIPE when the peer has gone.
    if (fd >= 0 && socket->bytesToWrite() == 0) {
        while (sent < frame.size()) {
            const ssize_t n =
                ::send(static_cast<int>(fd), frame.constData() + sent,
                       static_cast<std::size_t>(frame.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            // EINTR retries the send. EAGAIN, a zero return or any other error ends the loop with
            // the rest unsent.
            if (n > 0)
                sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    // Only the unsent tail is queued. For a 10000-byte frame of which send took 6000, the 4000
    // bytes from offset 6000 go to Qt's buffer.
    if (sent < frame.size()) {
        socket->write(frame.constData() + sent, frame.size() - sent);
        socket->flush();
    }
}

} // namespace

void setLogSink(std::function<void(const QString&)> s) {
    sink() = std::move(s);
}

void logLine(const QString& line) {
    if (sink()) {
        sink()(line);
        return;
    }
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName()
                                                         : QStringLiteral("automation");
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(line));
}

// The variable must hold exactly three space-separated integers, each from 1 to 3600, taken in the
// order of KeepAlive's fields. Any other shape gives a default KeepAlive as a whole, with nothing
// overridden in part: "30 10 3" is used, while "30 10" or "30 0 3" gives the defaults.
KeepAlive keepAlive() {
    KeepAlive k;
    const QStringList figures =
        qEnvironmentVariable("AUTOMATION_TEST_KEEPALIVE").split(' ', Qt::SkipEmptyParts);
    if (figures.size() != 3)
        return k;
    int values[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = figures[i].toInt(&ok);
        if (!ok || values[i] < 1 || values[i] > 3600)
            return k;
    }
    return KeepAlive{values[0], values[1], values[2]};
}

void tuneSocket(QTcpSocket* socket) {
    // LowDelayOption turns off Nagle's algorithm, so small request and reply frames are not held
    // back to wait for more data.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket->socketDescriptor();
    // A socket without a descriptor gets only the two Qt options above.
    if (fd < 0)
        return;
    // Being static, the environment is read once per process, unlike frameTimeoutMs.
    static const KeepAlive k = keepAlive();
    // k.boundS() is in seconds and TCP_USER_TIMEOUT takes milliseconds, hence the factor of 1000.
    const unsigned userTimeoutMs = static_cast<unsigned>(k.boundS()) * 1000;
    const int s = static_cast<int>(fd);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleS, sizeof k.idleS);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &k.intervalS, sizeof k.intervalS);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &k.count, sizeof k.count);
    ::setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

Connection::Connection(QTcpSocket* socket, Role role, QByteArray key, QObject* parent)
    : QObject(parent), socket_(socket), role_(role), handshake_(role, std::move(key)) {
    // Reparenting makes the socket die with the connection.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::connected, this, &Connection::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &Connection::onDisconnected);
    // An error ends the connection only when the socket has left ConnectedState, for example after
    // a connectToHost that failed.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            onDisconnected();
    });
    handshakeTimer_.setSingleShot(true);
    connect(&handshakeTimer_, &QTimer::timeout, this, [this] {
        const QString line = QStringLiteral("the handshake with %1 did not finish in time")
                                 .arg(peerName_.isEmpty() ? QStringLiteral("a peer") : peerName_);
        // A server reports the timeout through logRefusal and closes without a reason, while a
        // client passes the line to close, which logs it.
        if (role_ == Role::Server) {
            logRefusal(line);
            close(QString());
        } else {
            close(line);
        }
    });
    // The handshake timer is started at construction, so on a client it also covers the time taken
    // to connect.
    handshakeTimer_.start(kHandshakeTimeoutMs);
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        close(QStringLiteral("closed the connection of %1: a frame did not arrive in time")
                  .arg(peerName_));
    });
    // An accepted socket is already connected and will not emit connected, so onConnected runs
    // here.
    if (socket_->state() == QAbstractSocket::ConnectedState)
        onConnected();
}

Connection::~Connection() {
    failPending();
}

QHostAddress Connection::localAddress() const {
    return socket_->localAddress();
}

void Connection::onConnected() {
    peerAddress_ = socket_->peerAddress();
    peerName_ = describe(peerAddress_, socket_->peerPort());
    tuneSocket(socket_);
    socket_->write(handshake_.greeting());
    socket_->flush();
    // Bytes that arrived before the signals were connected may not be signalled again, so they are
    // handled now.
    if (socket_->bytesAvailable() > 0)
        onReadyRead();
}

void Connection::onReadyRead() {
    if (state_ == State::Closed)
        return;
    if (state_ == State::Handshaking) {
        // Handshake bytes collect in handshakeInput_. feed removes what it has parsed from the
        // front and writes any answer into out.
        handshakeInput_ += socket_->readAll();
        QByteArray out;
        const Handshake::State s = handshake_.feed(handshakeInput_, out);
        if (!out.isEmpty()) {
            socket_->write(out);
            socket_->flush();
        }
        if (s == Handshake::State::InProgress)
            return;
        if (s == Handshake::State::Failed) {
            // The flag lets waitReady report E_ACCESSDENIED instead of an unavailable server.
            accessDenied_ = handshake_.failure() == "wrong key";
            const QString reason = QString::fromStdString(handshake_.failure());
            if (role_ == Role::Server) {
                logRefusal(
                    QStringLiteral("refused the connection of %1: %2").arg(peerName_, reason));
                close(QString());
            } else {
                close(QStringLiteral("the handshake with %1 failed: %2").arg(peerName_, reason));
            }
            return;
        }
        handshakeTimer_.stop();
        state_ = State::Ready;
        // The read that finished the handshake may already hold the first frames, so the remainder
        // goes to the assembler instead of being dropped.
        frames_.append(handshakeInput_);
        handshakeInput_.clear();
        // A handler of ready may close or delete the connection, and the QPointer shows whether
        // members may still be used.
        QPointer<Connection> self(this);
        emit ready();
        if (!self)
            return;
    } else {
        // Straight into the assembler: no buffer of its own for each read.
        const qint64 available = socket_->bytesAvailable();
        if (available > 0) {
            // The read goes into the assembler's own storage. A failed read returns -1, and then
            // zero bytes are committed.
            char* at = frames_.prepare(static_cast<std::size_t>(available));
            const qint64 n = socket_->read(at, available);
            frames_.commit(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
    }
    processFrames();
}

void Connection::processFrames() {
    QPointer<Connection> self(this);
    // The deadline belongs to the frame that is unfinished now: when a frame has completed in
    // this pass, what is left is the start of a new one, which gets the whole time. A peer
    // that pipelines its frames never leaves the buffer empty and is not cut off for it.
    bool completed = false;
    // The loop ends once a requestReceived handler has closed or deleted the connection.
    while (self && state_ == State::Ready) {
        std::span<const std::uint8_t> payload;
        std::string error;
        const FrameAssembler::Status s = frames_.next(&payload, &error);
        // An empty buffer stops the timer. A partial frame after a completed one restarts the full
        // time. A partial frame with no completion leaves a running timer alone, so a trickling
        // peer cannot stretch its deadline, and starts the timer only if it is idle.
        if (s == FrameAssembler::Status::NeedMore) {
            if (frames_.buffered() == 0)
                frameTimer_.stop();
            else if (completed || !frameTimer_.isActive())
                frameTimer_.start(frameTimeoutMs());
            return;
        }
        if (s == FrameAssembler::Status::Error) {
            close(QStringLiteral("closed the connection of %1: bad frame (%2)")
                      .arg(peerName_, QString::fromStdString(error)));
            return;
        }
        completed = true;
        DecodeResult decoded = decodeMessage(payload);
        if (!decoded.message) {
            close(QStringLiteral("closed the connection of %1: bad frame (%2)")
                      .arg(peerName_, QString::fromStdString(decoded.error)));
            return;
        }
        Message& m = *decoded.message;
        if (m.isReply()) {
            const auto it = pending_.find(m.callId);
            if (it == pending_.end())
                continue; // the answer to a call that has given up waiting
            // The record lives on the stack of call. Setting done and quitting its loop lets call
            // return with the body moved in here.
            Pending* p = it->second;
            pending_.erase(it);
            p->done = true;
            p->reply = std::move(m.body);
            if (p->loop)
                p->loop->quit();
        } else {
            // Handlers receive m by reference and may answer at once with reply, since sending
            // does not touch the assembler.
            emit requestReceived(m);
        }
    }
}

HRESULT Connection::send(const Message& message) {
    if (state_ != State::Ready)
        return RPC_E_DISCONNECTED;
    try {
        // sendBuffer_ is reused for each frame. An EncodeError's own HRESULT is what send returns.
        encodeFrame(message.callId, message.body, &sendBuffer_);
    } catch (const EncodeError& e) {
        logLine(QStringLiteral("cannot send to %1: %2").arg(peerName_, e.what()));
        return e.hr();
    }
    writeFrame(socket_, sendBuffer_);
    keepSmallSendBuffer();
    return S_OK;
}

void Connection::reply(std::uint32_t callId, Body body) {
    Message message{callId, std::move(body)};
    const HRESULT hr = send(message);
    // When encoding fails for any reason other than a lost connection, a failure reply carrying hr
    // is sent under the same callId. If that fails too, the connection is closed instead of
    // leaving the call unanswered. message.body is the body moved in above.
    if (FAILED(hr) && hr != RPC_E_DISCONNECTED &&
        FAILED(send(Message{callId, failureReply(message.body, hr)})))
        close(QStringLiteral("closed the connection of %1: a reply could not be sent")
                  .arg(peerName_));
}

Connection::Result Connection::call(const Body& request, int timeoutMs) {
    Result result;
    if (state_ != State::Ready) {
        result.hr = RPC_E_DISCONNECTED;
        return result;
    }
    const std::uint32_t callId = nextCallId_++;
    // Ids wrap around skipping 0: after 0xFFFFFFFF the next id is 1.
    if (nextCallId_ == 0)
        nextCallId_ = 1;
    try {
        encodeFrame(callId, request, &sendBuffer_);
    } catch (const EncodeError& e) {
        logLine(QStringLiteral("cannot send to %1: %2").arg(peerName_, e.what()));
        result.hr = e.hr();
        return result;
    }
    Pending pending;
    // The record is registered before the write, so a reply handled during the wait below finds
    // it.
    pending_[callId] = &pending;
    writeFrame(socket_, sendBuffer_);
    keepSmallSendBuffer();

    // The connection may end inside the wait; the pending record lives here on the stack.
    QPointer<Connection> self(this);
    QEventLoop loop;
    QTimer timer;
    bool timedOut = false;
    // A negative timeout waits with no timer at all.
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        timer.start(timeoutMs);
    }
    if (!pending.done && !pending.broken) {
        pending.loop = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        pending.loop = nullptr;
    }
    // After a timeout the entry is still in pending_. Erasing it makes a late reply fall into the
    // skip in processFrames. A deleted connection took its map with it.
    if (self && !pending.done && !pending.broken)
        pending_.erase(callId);
    if (pending.done) {
        result.reply = std::move(pending.reply);
    } else if (pending.broken || !self) {
        result.hr = RPC_S_CALL_FAILED_HR;
    } else {
        // The loop quit without a reply, a broken record or a timeout, so the call is reported as
        // failed.
        result.hr = timedOut ? RPC_E_TIMEOUT : RPC_S_CALL_FAILED_HR;
    }
    return result;
}

// A buffer that grew for a rare large frame is not held for the connection's life.
void Connection::keepSmallSendBuffer() {
    // A buffer whose capacity exceeds kKeptSendBufferBytes is freed, and the next encodeFrame
    // starts again from an empty one.
    if (sendBuffer_.capacity() > kKeptSendBufferBytes)
        sendBuffer_ = QByteArray();
}

HRESULT Connection::waitReady(int timeoutMs) {
    QPointer<Connection> self(this);
    // The loop ends on ready, on closed or when the timer fires, whichever comes first.
    if (state_ == State::Handshaking) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &Connection::ready, &loop, &QEventLoop::quit);
        connect(this, &Connection::closed, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!self)
        return RPC_S_SERVER_UNAVAILABLE_HR;
    if (state_ == State::Ready)
        return S_OK;
    // A handshake still running at the deadline is ended silently and reported like an unavailable
    // server.
    if (state_ == State::Handshaking)
        close(QString());
    return accessDenied_ ? E_ACCESSDENIED : RPC_S_SERVER_UNAVAILABLE_HR;
}

void Connection::failPending() {
    // Moving the map out leaves pending_ empty before any loop is told to quit. Each record
    // becomes broken, and call then returns RPC_S_CALL_FAILED_HR.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
        p->broken = true;
        if (p->loop)
            p->loop->quit();
    }
}

// close and onDisconnected both set Closed before finishClose, so a handler of closed that calls
// close again returns at once.
void Connection::close(const QString& reason) {
    if (state_ == State::Closed)
        return;
    if (!reason.isEmpty())
        logLine(reason);
    state_ = State::Closed;
    handshakeTimer_.stop();
    frameTimer_.stop();
    // Queued bytes get one flush before abort drops the socket and discards whatever is still
    // unsent.
    socket_->flush();
    socket_->abort();
    finishClose();
}

void Connection::onDisconnected() {
    // The socket is already down, so there is nothing to flush or abort.
    if (state_ == State::Closed)
        return;
    state_ = State::Closed;
    handshakeTimer_.stop();
    frameTimer_.stop();
    finishClose();
}

void Connection::finishClose() {
    failPending();
    emit closed();
}

std::shared_ptr<Connection> adoptConnection(Connection* connection) {
    // The deleter defers deletion because the last reference may be dropped inside one of the
    // connection's own handlers or nested loops.
    return std::shared_ptr<Connection>(connection, [](Connection* c) {
        c->close(QString());
        c->deleteLater();
    });
}

std::shared_ptr<Connection> connectTo(const QHostAddress& address, quint16 port,
                                      const QByteArray& key, int timeoutMs, HRESULT* hr) {
    // The Connection takes ownership of the socket. On failure, returning nullptr drops the only
    // shared_ptr, which closes the connection and deletes it later.
    auto* socket = new QTcpSocket;
    auto connection = adoptConnection(new Connection(socket, Role::Client, key));
    socket->connectToHost(address, port);
    *hr = connection->waitReady(timeoutMs);
    if (FAILED(*hr))
        return nullptr;
    return connection;
}

} // namespace automation::rpc
