#pragma once
// The activator's network side: it listens for clients and servers, passes every connection
// through the handshake, and hands the requests to ActivatorCore.

#include "activator/core.h"
#include "automation/rpc/admission.h"
#include "automation/rpc/connection.h"

#include <QProcess>
#include <QTcpServer>

namespace activator {

// Starts registered programs as child processes, without a shell, with "-Embedding", each in a
// process group of its own, in the environment of serverEnvironment; they get the activator's
// AUTOMATION_HOME and port, and AUTOMATION_UNATTENDED=1 (nobody answers their boxes).
class ProcessLauncher : public QObject, public Launcher {
    Q_OBJECT
public:
    explicit ProcessLauncher(QObject* parent = nullptr) : QObject(parent) {}
    void setCore(ActivatorCore* core) { core_ = core; }
    void setPort(quint16 port) { port_ = port; }

    qint64 launch(const QString& program, const std::optional<Session>& session,
                  QString* error) override;
    void kill(qint64 pid) override;
    QStringList lastErrorLines(qint64 pid) const override;

    static constexpr int kKeptErrorLines = 10;
    static constexpr int kMaxLineBytes = 1000;

private:
    // What a process writes to its error stream goes on to ours, and its last lines are kept
    // for the log of a start that fails.
    struct ErrorStream {
        QByteArray partial;
        QStringList last;
    };
    void readErrors(qint64 pid, QProcess* process);

    ActivatorCore* core_ = nullptr;
    quint16 port_ = 0;
    std::map<qint64, QProcess*> running_;
    std::map<qint64, ErrorStream> errors_;
};

class ActivatorService : public QObject {
    Q_OBJECT
public:
    ActivatorService(ActivatorCore& core, QByteArray key, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }
    QHostAddress address() const { return server_.serverAddress(); }

private:
    void accept(QTcpSocket* socket);
    void serve(const std::shared_ptr<automation::rpc::Connection>& connection,
               const automation::rpc::Message& m);

    // Its messages are a few dozen bytes, an activation with the caller's session a few
    // kilobytes; nothing larger is read.
    static constexpr std::uint32_t kMaxFrameBytes = 4096;
    static_assert(kMaxFrameBytes >= 2 + 1 + 4 + 16 + automation::rpc::kMaxSessionWireBytes,
                  "an activation request with the largest session fits a frame");

    ActivatorCore& core_;
    QByteArray key_;
    automation::rpc::Admission admission_;
    QTcpServer server_;
    std::vector<std::shared_ptr<automation::rpc::Connection>> connections_;
};

} // namespace activator
