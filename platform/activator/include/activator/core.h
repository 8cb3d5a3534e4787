#pragma once
// The activator's decisions, apart from sockets and processes: which server answers a class,
// when a program is started for it, and what the waiting requests are told.

#include "automation/types.h"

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

// Starts the program registered for a class, with the one argument "-Embedding", and reports
// its end through ActivatorCore::processEnded.
class Launcher {
public:
    virtual ~Launcher() = default;
    // The started process's id, or 0 with *error set.
    virtual qint64 launch(const QString& program, QString* error) = 0;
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
    // runs out: S_OK with the port, REGDB_E_CLASSNOTREG, CO_E_SERVER_EXEC_FAILURE.
    void activate(const CLSID& clsid, Answer answer);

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
