#include "activator/service.h"

#include "automation/registry.h"

#include <QFileInfo>
#include <QNetworkInterface>

using namespace automation::rpc;

namespace activator {

qint64 ProcessLauncher::launch(const QString& program, QString* error) {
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AUTOMATION_HOME"), automation::automationHome());
    env.insert(QStringLiteral("AUTOMATION_PORT"), QString::number(port_));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(10000)) {
        *error = process->errorString();
        process->deleteLater();
        return 0;
    }
    const qint64 pid = process->processId();
    running_[pid] = process;
    connect(process, &QProcess::finished, this,
            [this, process, pid](int code, QProcess::ExitStatus status) {
                running_.erase(pid);
                process->deleteLater();
                if (core_)
                    core_->processEnded(pid, status == QProcess::CrashExit
                                                 ? QStringLiteral("crashed")
                                                 : QStringLiteral("exited with code %1").arg(code));
            });
    return pid;
}

void ProcessLauncher::kill(qint64 pid) {
    if (const auto it = running_.find(pid); it != running_.end())
        it->second->kill();
}

bool isLocalAddress(const QHostAddress& address) {
    if (address.isLoopback())
        return true;
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        if (own.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

ActivatorService::ActivatorService(ActivatorCore& core, QByteArray key, QObject* parent)
    : QObject(parent), core_(core), key_(std::move(key)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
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
    auto connection = adoptConnection(new Connection(socket, Role::Server, key_));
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
}

void ActivatorService::serve(const std::shared_ptr<Connection>& connection, const Message& m) {
    const std::uint32_t callId = m.callId;
    auto reply = [connection, callId](Body body) {
        if (callId != 0)
            connection->reply(callId, std::move(body));
    };
    if (const auto* a = std::get_if<ActivateRequest>(&m.body)) {
        std::weak_ptr<Connection> weak = connection;
        core_.activate(a->clsid, [weak, callId](HRESULT hr, quint16 port) {
            if (auto c = weak.lock(); c && callId != 0)
                c->reply(callId, ActivateReply{hr, port});
        });
    } else if (const auto* r = std::get_if<RegisterClassRequest>(&m.body)) {
        if (!isLocalAddress(connection->peerAddress())) {
            logLine(QStringLiteral("refused a class registration from %1: not this machine")
                        .arg(connection->peerName()));
            reply(StatusReply{E_ACCESSDENIED});
            return;
        }
        reply(StatusReply{core_.registerClass(connection.get(), r->clsid, r->port, r->pid)});
    } else if (const auto* v = std::get_if<RevokeClassRequest>(&m.body)) {
        core_.revokeClass(connection.get(), v->clsid);
        reply(StatusReply{S_OK});
    } else {
        reply(StatusReply{RPC_E_INVALID_DATAPACKET});
    }
}

} // namespace activator
