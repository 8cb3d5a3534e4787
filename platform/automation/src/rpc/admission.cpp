/*
 * Limits connections that have not finished their handshake: admit records each one with its peer
 * address and drops it when it becomes ready, closes or is destroyed. When one address or all
 * addresses together pass their limit, the oldest other unfinished connection is closed, so a
 * newcomer always gets its chance. Refusals go through a rate-limited log, and raiseFileLimit
 * lifts the open-file limit to its hard maximum.
 */
#include "automation/rpc/admission.h"

#include "automation/rpc/connection.h"

#include <QDateTime>

#include <algorithm>

#include <sys/resource.h>

namespace automation::rpc {

Admission::Admission(int maxUnfinished, int maxPerPeer)
    : maxUnfinished_(maxUnfinished), maxPerPeer_(maxPerPeer) {}

Admission::~Admission() {
    for (const Entry& e : unfinished_)
        for (const QMetaObject::Connection& link : e.links)
            QObject::disconnect(link);
}

void Admission::admit(Connection* connection) {
    const QHostAddress peer = connection->peerAddress();
    const auto done = [this, connection] { forget(connection); };
    // The links are kept so that forget and the destructor can disconnect them, and a connection
    // that sends several of these signals is removed once.
    unfinished_.push_back(Entry{connection,
                                peer,
                                {QObject::connect(connection, &Connection::ready, done),
                                 QObject::connect(connection, &Connection::closed, done),
                                 QObject::connect(connection, &QObject::destroyed, done)}});

    const auto closeOldest = [&](const std::function<bool(const Entry&)>& which,
                                 const QString& why) {
        // Entries are kept in admission order, so the first match is the oldest one; the newcomer
        // itself is never picked.
        for (const Entry& e : unfinished_) {
            if (e.connection != connection && which(e)) {
                Connection* oldest = e.connection;
                logRefusal(QStringLiteral("closed the unfinished handshake of %1: %2")
                               .arg(oldest->peerName(), why));
                oldest->close(QString()); // its closed() takes it out of the list
                return;
            }
        }
    };
    int fromPeer = 0;
    for (const Entry& e : unfinished_)
        fromPeer += e.peer.isEqual(peer, QHostAddress::TolerantConversion) ? 1 : 0;
    // With maxPerPeer 2, a third unfinished connection from one address makes fromPeer 3 and
    // closes that address's oldest.
    if (fromPeer > maxPerPeer_)
        closeOldest(
            [&](const Entry& e) { return e.peer.isEqual(peer, QHostAddress::TolerantConversion); },
            QStringLiteral("too many from one address"));
    if (static_cast<int>(unfinished_.size()) > maxUnfinished_)
        closeOldest([](const Entry&) { return true; }, QStringLiteral("too many at once"));
}

void Admission::forget(Connection* connection) {
    std::erase_if(unfinished_, [&](const Entry& e) {
        if (e.connection != connection)
            return false;
        for (const QMetaObject::Connection& link : e.links)
            QObject::disconnect(link);
        return true;
    });
}

void logRefusal(const QString& line) {
    // A bucket of lines: a burst of kBurst, then one a second; the rest are counted.
    constexpr double kBurst = 20;
    static double tokens = kBurst;
    static qint64 last = QDateTime::currentMSecsSinceEpoch();
    static int suppressed = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Tokens refill at one per second up to 20: after a burst of 20 lines, a refusal 0.5 s later
    // finds 0.5 tokens and is only counted.
    tokens = std::min(kBurst, tokens + double(now - last) / 1000.0);
    last = now;
    if (tokens < 1) {
        ++suppressed;
        return;
    }
    tokens -= 1;
    if (suppressed > 0)
        logLine(QStringLiteral("%1 (and %2 more refusals not logged)").arg(line).arg(suppressed));
    else
        logLine(line);
    suppressed = 0;
}

void raiseFileLimit() {
    rlimit limit{};
    // Only the soft limit is raised, to the hard one; a failure is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace automation::rpc
