#pragma once
// What a listener lets in before a peer has proved that it holds the key. Connections that have
// not finished their handshake are capped overall and per peer address; a new one past a cap
// closes the oldest unfinished one (of that peer, or of all), so that idle sockets cannot keep
// out a client whose handshake takes milliseconds. Refusals are logged at a bounded rate.

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

namespace automation::rpc {

class Connection;

class Admission {
public:
    static constexpr int kMaxUnfinished = 256;
    static constexpr int kMaxUnfinishedPerPeer = 32;

    explicit Admission(int maxUnfinished = kMaxUnfinished, int maxPerPeer = kMaxUnfinishedPerPeer);
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // Counts a new server-side connection until its handshake has passed or it has closed;
    // closes the oldest unfinished ones that it puts over a cap.
    void admit(Connection* connection);

    int unfinished() const { return static_cast<int>(unfinished_.size()); }

private:
    struct Entry {
        Connection* connection;
        QHostAddress peer;
        std::vector<QMetaObject::Connection> links;
    };
    void forget(Connection* connection);

    int maxUnfinished_;
    int maxPerPeer_;
    std::list<Entry> unfinished_; // oldest first
};

// Logs a line about a refused peer: a burst of twenty, then one a second; the others are
// counted into the next line.
void logRefusal(const QString& line);

// Raises this process's limit of open files to its hard limit: a listener needs a descriptor
// for every connection.
void raiseFileLimit();

} // namespace automation::rpc
