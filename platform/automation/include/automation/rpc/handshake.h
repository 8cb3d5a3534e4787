#pragma once
// The mutual challenge-response that opens every connection, and the machine keys it proves.
//
// Each side sends a greeting with a fresh nonce; on the peer's greeting it answers with
// HMAC-SHA256(key, label of its own role | the peer's nonce | its own nonce). The role label
// makes a reflected answer fail, the nonces make a replayed one fail. Both sides check the
// peer's answer; nothing else is read from the connection before that check has passed.

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace automation::rpc {

inline constexpr int kKeyBytes = 32;
inline constexpr int kNonceBytes = 32;

enum class Role { Client, Server }; // the side that connects, the side that accepts

class Handshake {
public:
    enum class State { InProgress, Done, Failed };

    // nonce: kNonceBytes fresh random bytes (empty: drawn from the system's generator).
    Handshake(Role role, QByteArray key, QByteArray nonce = {});

    // The greeting, sent as soon as the connection stands.
    QByteArray greeting() const;
    // Takes the handshake's bytes from the front of input (leaving whatever follows them) and
    // appends what is to be sent to output.
    [[nodiscard]] State feed(QByteArray& input, QByteArray& output);

    State state() const { return state_; }
    // Why it failed: "not an automation peer" or "wrong key".
    const std::string& failure() const { return failure_; }

private:
    QByteArray proof(Role of, const QByteArray& peerNonce, const QByteArray& ownNonce) const;

    Role role_;
    QByteArray key_;
    QByteArray nonce_;
    QByteArray peerNonce_;
    State state_ = State::InProgress;
    std::string failure_;
};

// $AUTOMATION_HOME/machine.key: kKeyBytes random bytes, created with mode 0600 on first use.
// nullopt (with *error set) when it cannot be read or made, or does not hold a key.
std::optional<QByteArray> machineKey(std::string* error);
// The key for talking to host: $AUTOMATION_HOME/keys/<host> when that file exists, else the
// machine key.
std::optional<QByteArray> keyForHost(const QString& host, std::string* error);

} // namespace automation::rpc
