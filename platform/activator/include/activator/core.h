#pragma once
// The activator's decisions, apart from sockets and processes: which server answers a class,
// when a program is started for it, and what the waiting requests are told.

#include "automation/rpc/session.h"
#include "automation/types.h"

#include <QProcessEnvironment>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace activator {

using automation::rpc::Session;

// The environment of a server started for a request: the activator's own, where session (the
// caller's, for a request from this machine) replaces every session variable of it, one that
// the caller lacks included; QT_QPA_PLATFORM=offscreen when the result names no display.
QProcessEnvironment serverEnvironment(QProcessEnvironment own,
                                      const std::optional<Session>& session);

// Starts the program registered for a class, with the one argument "-Embedding", and reports
// its end through ActivatorCore::processEnded.
class Launcher {
public:
    virtual ~Launcher() = default;
    // The started process's id, or 0 with *error set. session: as for serverEnvironment.
    virtual qint64 launch(const QString& program, const std::optional<Session>& session,
                          QString* error) = 0;
    // Ends the process and every process of its group.
    virtual void kill(qint64 pid) = 0;
    // The last lines that the process wrote to its error stream, oldest first.
    virtual QStringList lastErrorLines(qint64 pid) const = 0;
};

// The class's registered program (the whole value of CLSID\{...}\LocalServer32): the program,
// nullopt when the class is not registered; *failure set when the registry cannot be read.
using ClassLookup = std::function<std::optional<QString>(const CLSID&, HRESULT* failure)>;

using ServerId = const void*; // the connection over which a server announced its classes

class ActivatorCore : public QObject {
    Q_OBJECT
public:
    // detail: for a start that failed, which program failed, how, and its last words.
    using Answer = std::function<void(HRESULT hr, quint16 port, const QString& detail)>;
    using Log = std::function<void(const QString&)>;

    ActivatorCore(Launcher& launcher, ClassLookup lookup, int startTimeoutMs, Log log);
    ~ActivatorCore() override;

    // Answers at once when a server has the class; else starts its program (or joins the start
    // that runs) and answers when the class object arrives, the program ends first, or the time
    // runs out: S_OK with the port, REGDB_E_CLASSNOTREG, CO_E_SERVER_EXEC_FAILURE. A program
    // started here runs in session (see serverEnvironment); a running server serves every
    // session.
    void activate(const CLSID& clsid, const std::optional<Session>& session, Answer answer);

    // The detail of a failed start holds the program's last error lines, the latest ones, up
    // to this many characters of them (the line that says why is seldom the last one).
    static constexpr qsizetype kMaxDetailLineChars = 1500;

    HRESULT registerClass(ServerId server, const CLSID& clsid, quint16 port, qint64 pid);
    void revokeClass(ServerId server, const CLSID& clsid);
    void serverGone(ServerId server);
    void processEnded(qint64 pid, const QString& how);

    bool isRegistered(const CLSID& clsid) const;
    std::size_t startsRunning() const { return starts_.size(); }

private:
    struct Registered {
        ServerId server;
        quint16 port;
        qint64 pid;
    };
    struct Start {
        qint64 pid = 0;
        QString program;
        std::vector<Answer> waiters;
        std::unique_ptr<QTimer> timer;
    };

    void finishStart(const CLSID& clsid, HRESULT hr, quint16 port,
                     const QString& detail = QString());
    // Logs the failed start's last error lines; what the waiting clients are told.
    QString failedStart(const Start& start, const QString& how);

    Launcher& launcher_;
    ClassLookup lookup_;
    int startTimeoutMs_;
    Log log_;
    std::unordered_map<CLSID, std::vector<Registered>> registered_;
    std::unordered_map<CLSID, Start> starts_;
};

} // namespace activator
