#pragma once
// Where the machine's activator is found, and the rules for naming a machine.

#include <QHostAddress>
#include <QString>
#include <optional>

namespace automation::rpc {

inline constexpr quint16 kDefaultActivatorPort = 4135;

// AUTOMATION_PORT when it holds a port number, else kDefaultActivatorPort.
quint16 activatorPort();

// Where an activator listens unless told otherwise: loopback only.
QHostAddress defaultActivatorAddress();

// The address and port on which the running activator listens, and its process id, as it
// records them in $AUTOMATION_HOME/activator.addr.
struct ActivatorAddress {
    QHostAddress address;
    quint16 port = 0;
    qint64 pid = 0;
};
std::optional<ActivatorAddress> readActivatorAddress();
[[nodiscard]] bool writeActivatorAddress(const ActivatorAddress& where);
void removeActivatorAddress(qint64 pid); // only when it is that process's record

// A machine name as activation receives it: "\\" then a host name or address of letters,
// digits, "-" and ".". The host, or nullopt for any other text. A name without the two
// backslashes is taken as the host itself.
std::optional<QString> hostOfMachineName(const std::u16string& name);

// True for an address of this machine: loopback or one of its interfaces' addresses.
bool isLocalAddress(const QHostAddress& address);

// Whether an activator that a client starts would answer at address: one started without
// options listens on defaultActivatorAddress(), and none starts while another one runs (on an
// address of its own, as its address file says). Any other address of this machine that
// refuses a connection has no activator to wait for.
bool startedActivatorServes(const QHostAddress& address);

} // namespace automation::rpc
