/*
 * Decides how class activation requests are answered. activate answers from registered_ when a
 * server already holds the class. Otherwise it joins a pending Start, or looks up the program,
 * launches it and records a Start with waiters and a single-shot timeout timer in starts_. A Start
 * ends through finishStart, reached from registerClass, from the timer or from processEnded.
 * revokeClass and serverGone prune registered_ so that classes with no server left vanish.
 */
#include "activator/core.h"

namespace activator {
namespace {
QString text(const CLSID& clsid) {
    return QString::fromStdString(GUIDToString(clsid));
}

// Builds the suffix for the launch log, naming only DISPLAY and WAYLAND_DISPLAY from the session;
// it is empty without a session.
QString sessionText(const std::optional<Session>& session) {
    if (!session)
        return {};
    QStringList displays;
    for (const automation::rpc::SessionVariable& v : *session)
        if (v.name == "DISPLAY" || v.name == "WAYLAND_DISPLAY")
            displays << QString::fromStdString(v.name + '=' + v.value);
    return QStringLiteral(" in the caller's session (%1)")
        .arg(displays.isEmpty() ? QStringLiteral("no display") : displays.join(' '));
}
} // namespace

// Every session variable name is removed before the caller's are inserted, so one the caller lacks
// is not inherited. The display check runs afterwards, on the final environment, with or without a
// session.
QProcessEnvironment serverEnvironment(QProcessEnvironment own,
                                      const std::optional<Session>& session) {
    if (session) {
        for (std::string_view name : automation::rpc::kSessionVariableNames)
            own.remove(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        for (const automation::rpc::SessionVariable& v : *session)
            own.insert(
                QString::fromStdString(v.name),
                QString::fromLocal8Bit(v.value.data(), static_cast<qsizetype>(v.value.size())));
    }
    if (own.value(QStringLiteral("DISPLAY")).isEmpty() &&
        own.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        own.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return own;
}

ActivatorCore::ActivatorCore(Launcher& launcher, ClassLookup lookup, int startTimeoutMs, Log log)
    : launcher_(launcher), lookup_(std::move(lookup)), startTimeoutMs_(startTimeoutMs),
      log_(std::move(log)) {}

ActivatorCore::~ActivatorCore() = default;

bool ActivatorCore::isRegistered(const CLSID& clsid) const {
    const auto it = registered_.find(clsid);
    return it != registered_.end() && !it->second.empty();
}

// The order matters: a registered server first, then a running start, and only then a new launch.
// A request that joins a running start gets the same answer, and its own session is not used.
void ActivatorCore::activate(const CLSID& clsid, const std::optional<Session>& session,
                             Answer answer) {
    if (const auto it = registered_.find(clsid); it != registered_.end() && !it->second.empty()) {
        answer(S_OK, it->second.front().port, QString());
        return;
    }
    if (const auto it = starts_.find(clsid); it != starts_.end()) {
        it->second.waiters.push_back(std::move(answer));
        return;
    }
    HRESULT failure = S_OK;
    const std::optional<QString> program = lookup_(clsid, &failure);
    // A registry failure is passed on as its own HRESULT with port 0.
    if (FAILED(failure)) {
        log_(QStringLiteral("cannot activate %1: the registry cannot be read").arg(text(clsid)));
        answer(failure, 0, QString());
        return;
    }
    // An empty registered value is treated as an unregistered class.
    if (!program || program->isEmpty()) {
        log_(
            QStringLiteral("refused to activate %1: the class is not registered").arg(text(clsid)));
        answer(REGDB_E_CLASSNOTREG, 0, QString());
        return;
    }
    QString error;
    const qint64 pid = launcher_.launch(*program, session, &error);
    // Per the Launcher contract, pid 0 means the launch failed and error holds why.
    if (pid == 0) {
        log_(QStringLiteral("cannot start %1 for %2: %3").arg(*program, text(clsid), error));
        answer(CO_E_SERVER_EXEC_FAILURE, 0,
               QStringLiteral("cannot start %1: %2").arg(*program, error));
        return;
    }
    log_(QStringLiteral("launched %1 -Embedding (pid %2) for %3%4")
             .arg(*program)
             .arg(pid)
             .arg(text(clsid), sessionText(session)));
    // No start exists for the class here, so operator[] creates a fresh one.
    Start& start = starts_[clsid];
    start.pid = pid;
    start.program = *program;
    start.waiters.push_back(std::move(answer));
    start.timer = std::make_unique<QTimer>();
    start.timer->setSingleShot(true);
    // The start is looked up again because the timer may still fire after its start has finished
    // and before its deferred deletion; it then does nothing.
    connect(start.timer.get(), &QTimer::timeout, this, [this, clsid] {
        const auto it = starts_.find(clsid);
        if (it == starts_.end())
            return;
        const qint64 pid = it->second.pid;
        log_(QStringLiteral("%1 (pid %2) did not register %3 within %4 ms: stopped it")
                 .arg(it->second.program)
                 .arg(pid)
                 .arg(text(clsid))
                 .arg(startTimeoutMs_));
        const QString detail = failedStart(
            it->second, QStringLiteral("did not register within %1 ms").arg(startTimeoutMs_));
        // Answering before the kill means the processEnded that follows finds no start for the pid
        // and only logs.
        finishStart(clsid, CO_E_SERVER_EXEC_FAILURE, 0, detail);
        launcher_.kill(pid);
    });
    start.timer->start(startTimeoutMs_);
}

// Logs every error line and appends the newest lines that fit within kMaxDetailLineChars, counting
// one separator per line. With lines of 1000, 600 and 400 characters, the last two are kept (1002
// chars), and a single over-long last line is cut to the limit.
QString ActivatorCore::failedStart(const Start& start, const QString& how) {
    const QStringList lines = launcher_.lastErrorLines(start.pid);
    for (const QString& line : lines)
        log_(QStringLiteral("pid %1 wrote: %2").arg(start.pid).arg(line));
    QString detail = QStringLiteral("%1 %2").arg(start.program, how);
    qsizetype first = lines.size();
    for (qsizetype chars = 0; first > 0; --first) {
        chars += lines[first - 1].size() + 1;
        if (chars > kMaxDetailLineChars && first < lines.size())
            break;
    }
    if (first < lines.size())
        detail += QStringLiteral(": ") + lines.mid(first).join('\n').left(kMaxDetailLineChars);
    return detail;
}

// The start is erased before any waiter runs, so a waiter that activates the same class again
// starts afresh instead of joining this one. Nothing happens when no start is pending.
void ActivatorCore::finishStart(const CLSID& clsid, HRESULT hr, quint16 port,
                                const QString& detail) {
    const auto it = starts_.find(clsid);
    if (it == starts_.end())
        return;
    std::vector<Answer> waiters = std::move(it->second.waiters);
    // The timer may be the one whose timeout runs this.
    if (it->second.timer)
        it->second.timer.release()->deleteLater();
    // Erasing destroys the Start, but the timer was released first, so deleteLater still owns it.
    starts_.erase(it);
    for (Answer& a : waiters)
        a(hr, port, detail);
}

// The same server registering a class twice gets CO_E_OBJISREG, while different servers may each
// register it. Pending waiters get the first registered port, which need not be the started
// process's.
HRESULT ActivatorCore::registerClass(ServerId server, const CLSID& clsid, quint16 port,
                                     qint64 pid) {
    auto& list = registered_[clsid];
    for (const Registered& r : list)
        if (r.server == server)
            return CO_E_OBJISREG;
    list.push_back(Registered{server, port, pid});
    log_(QStringLiteral("pid %1 registered %2 on port %3").arg(pid).arg(text(clsid)).arg(port));
    finishStart(clsid, S_OK, list.front().port);
    return S_OK;
}

// Only this server's entries go, and the class entry is dropped once empty, so activate no longer
// finds it.
void ActivatorCore::revokeClass(ServerId server, const CLSID& clsid) {
    const auto it = registered_.find(clsid);
    if (it == registered_.end())
        return;
    std::erase_if(it->second, [&](const Registered& r) {
        if (r.server != server)
            return false;
        log_(QStringLiteral("pid %1 withdrew %2").arg(r.pid).arg(text(clsid)));
        return true;
    });
    if (it->second.empty())
        registered_.erase(it);
}

// erase returns the next iterator, so removing an emptied class does not skip the one after it.
void ActivatorCore::serverGone(ServerId server) {
    for (auto it = registered_.begin(); it != registered_.end();) {
        std::erase_if(it->second, [&](const Registered& r) {
            if (r.server != server)
                return false;
            log_(QStringLiteral("pid %1 is gone: withdrew %2").arg(r.pid).arg(text(it->first)));
            return true;
        });
        it = it->second.empty() ? registered_.erase(it) : std::next(it);
    }
}

// A pid that matches no start is only logged.
void ActivatorCore::processEnded(qint64 pid, const QString& how) {
    log_(QStringLiteral("pid %1 %2").arg(pid).arg(how));
    for (auto it = starts_.begin(); it != starts_.end(); ++it) {
        if (it->second.pid != pid)
            continue;
        log_(QStringLiteral("%1 (pid %2) %3 before it registered %4")
                 .arg(it->second.program)
                 .arg(pid)
                 .arg(how, text(it->first)));
        // clsid is copied because finishStart erases the entry that it->first lives in.
        const CLSID clsid = it->first;
        const QString detail =
            failedStart(it->second, QStringLiteral("%1 before it registered").arg(how));
        finishStart(clsid, CO_E_SERVER_EXEC_FAILURE, 0, detail);
        // Returning at once is needed because finishStart erased the entry and invalidated it.
        return;
    }
}

} // namespace activator
