/*
 * Starts registered server programs and serves the activator's requests. ProcessLauncher runs each
 * program with -Embedding in a process group of its own. It tracks the program by pid in running_,
 * echoes its stderr and keeps the last lines of it in errors_, and reports its end to the core.
 * ActivatorService wraps each TCP connection in a Connection keyed with the machine key and hands
 * it to admission. It passes activation, class registration and revocation requests to the core,
 * and reports a closed connection through serverGone.
 */
#include "activator/service.h"

#include "automation/registry.h"
#include "automation/rpc/endpoint.h"

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace automation::rpc;

namespace activator {

// Returns the child's pid, or 0 with *error set when the path is not absolute, is not an
// executable file, or the process has not started within 10 seconds.
qint64 ProcessLauncher::launch(const QString& program, const std::optional<Session>& session,
                               QString* error) {
    // The registered value is one path; a relative one would be looked up in PATH.
    const QFileInfo file(program);
    if (!file.isAbsolute()) {
        *error = QStringLiteral("not an absolute program path");
        return 0;
    }
    if (!file.isFile() || !file.isExecutable()) {
        *error = QStringLiteral("no such program");
        return 0;
    }
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({QStringLiteral("-Embedding")});
    QProcessEnvironment env = serverEnvironment(QProcessEnvironment::systemEnvironment(), session);
    env.insert(QStringLiteral("AUTOMATION_HOME"), automation::automationHome());
    // port_ comes from setPort, which main calls after the service listens, so a server learns the
    // port actually bound.
    env.insert(QStringLiteral("AUTOMATION_PORT"), QString::number(port_));
    env.insert(QStringLiteral("AUTOMATION_UNATTENDED"), QStringLiteral("1"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process->setStandardInputFile(QProcess::nullDevice());
    // Its own group, so that the start limit ends what it started as well.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    process->start();
    if (!process->waitForStarted(10000)) {
        *error = process->errorString();
        process->deleteLater();
        return 0;
    }
    const qint64 pid = process->processId();
    // Both maps are keyed by pid. The finished handler reads stderr one last time before dropping
    // the process, and erases errors_ only after processEnded, so lastErrorLines still answers
    // during that call.
    running_[pid] = process;
    errors_[pid] = ErrorStream{};
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process, pid] { readErrors(pid, process); });
    connect(process, &QProcess::finished, this,
            [this, process, pid](int code, QProcess::ExitStatus status) {
                readErrors(pid, process);
                running_.erase(pid);
                process->deleteLater();
                if (core_)
                    core_->processEnded(pid, status == QProcess::CrashExit
                                                 ? QStringLiteral("crashed")
                                                 : QStringLiteral("exited with code %1").arg(code));
                errors_.erase(pid);
            });
    return pid;
}

void ProcessLauncher::readErrors(qint64 pid, QProcess* process) {
    const QByteArray bytes = process->readAllStandardError();
    if (bytes.isEmpty())
        return;
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    ErrorStream& e = errors_[pid];
    e.partial += bytes;
    qsizetype end;
    // Cuts a line at each LF, or at kMaxLineBytes when no LF comes soon enough. With partial
    // "ab\ncd", end is 2, so "ab" is kept, 3 bytes are removed and "cd" waits for the next read. A
    // longer line loses only the cut bytes, and its rest becomes the next line.
    while ((end = e.partial.indexOf('\n')) >= 0 || e.partial.size() > kMaxLineBytes) {
        const qsizetype cut = end >= 0 ? std::min<qsizetype>(end, kMaxLineBytes) : kMaxLineBytes;
        e.last << QString::fromLocal8Bit(e.partial.left(cut)).trimmed();
        e.partial.remove(0, end >= 0 && end <= kMaxLineBytes ? end + 1 : cut);
        // Only the newest kKeptErrorLines lines stay.
        if (e.last.size() > kKeptErrorLines)
            e.last.removeFirst();
    }
}

QStringList ProcessLauncher::lastErrorLines(qint64 pid) const {
    const auto it = errors_.find(pid);
    if (it == errors_.end())
        return {};
    QStringList lines = it->second.last;
    // The unfinished tail counts as the last line. Lines empty after trimming are then dropped.
    if (!it->second.partial.isEmpty())
        lines << QString::fromLocal8Bit(it->second.partial).trimmed();
    lines.removeAll(QString());
    return lines;
}

void ProcessLauncher::kill(qint64 pid) {
    const auto it = running_.find(pid);
    if (it == running_.end())
        return;
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    it->second->kill();
}

ActivatorService::ActivatorService(ActivatorCore& core, QByteArray key, QObject* parent)
    : QObject(parent), core_(core), key_(std::move(key)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Takes every pending connection each time the signal fires.
        while (QTcpSocket* socket = server_.nextPendingConnection())
            accept(socket);
    });
}

bool ActivatorService::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server_.listen(address, port))
        return true;
    *error = server_.errorString();
    return false;
}

void ActivatorService::accept(QTcpSocket* socket) {
    // connections_ holds the owning references. The handlers capture weak pointers, so a
    // connection erased on close is not kept alive by its own lambdas.
    auto connection = adoptConnection(new Connection(socket, Role::Server, key_));
    connection->setMaxFrameBytes(kMaxFrameBytes);
    connections_.push_back(connection);
    std::weak_ptr<Connection> weak = connection;
    connect(connection.get(), &Connection::requestReceived, this, [this, weak](const Message& m) {
        if (auto c = weak.lock())
            serve(c, m);
    });
    connect(connection.get(), &Connection::closed, this, [this, weak] {
        auto c = weak.lock();
        if (!c)
            return;
        core_.serverGone(c.get());
        std::erase(connections_, c);
    });
    admission_.admit(connection.get());
}

void ActivatorService::serve(const std::shared_ptr<Connection>& connection, const Message& m) {
    const std::uint32_t callId = m.callId;
    // A callId of 0 marks a request that expects no reply.
    auto reply = [connection, callId](Body body) {
        if (callId != 0)
            connection->reply(callId, std::move(body));
    };
    if (const auto* a = std::get_if<ActivateRequest>(&m.body)) {
        // Another machine's desktop is out of reach of the servers started here.
        std::optional<Session> session = a->session;
        if (session && !automation::rpc::isLocalAddress(connection->peerAddress())) {
            logLine(QStringLiteral("ignored the session sent from %1: not this machine")
                        .arg(connection->peerName()));
            session.reset();
        }
        // The activation may finish later. The weak pointer drops the reply when the client has
        // gone by then.
        std::weak_ptr<Connection> weak = connection;
        core_.activate(a->clsid, session,
                       [weak, callId](HRESULT hr, quint16 port, const QString& detail) {
                           if (auto c = weak.lock(); c && callId != 0)
                               c->reply(callId, ActivateReply{hr, port, BStr::fromQString(detail)});
                       });
    } else if (const auto* r = std::get_if<RegisterClassRequest>(&m.body)) {
        // Only a peer on this machine may register a class; any other peer gets E_ACCESSDENIED.
        if (!automation::rpc::isLocalAddress(connection->peerAddress())) {
            logLine(QStringLiteral("refused a class registration from %1: not this machine")
                        .arg(connection->peerName()));
            reply(StatusReply{E_ACCESSDENIED});
            return;
        }
        reply(StatusReply{core_.registerClass(connection.get(), r->clsid, r->port, r->pid)});
    } else if (const auto* v = std::get_if<RevokeClassRequest>(&m.body)) {
        core_.revokeClass(connection.get(), v->clsid);
        // The reply is S_OK whatever the core did with the revocation.
        reply(StatusReply{S_OK});
    } else {
        // Any other body is answered as an invalid packet.
        reply(StatusReply{RPC_E_INVALID_DATAPACKET});
    }
}

} // namespace activator
