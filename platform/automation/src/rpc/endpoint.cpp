/*
 * Finds the activator: its port comes from the environment, and its address and pid come from a
 * file under automationHome written as "address port pid". The file is replaced atomically, and a
 * process removes it only when it holds that process's own pid. Also turns machine names into
 * plain host names, and decides whether an address belongs to this machine or whether the started
 * activator serves it.
 */
#include "automation/rpc/endpoint.h"

#include "automation/registry.h"

#include <QFile>
#include <QNetworkInterface>
#include <QSaveFile>

#include <csignal>

namespace automation::rpc {
namespace {
QString addressFile() {
    return automationHome() + QStringLiteral("/activator.addr");
}
} // namespace

quint16 activatorPort() {
    bool ok = false;
    const uint port = qEnvironmentVariable("AUTOMATION_PORT").toUInt(&ok);
    // An unset variable, "0" or "70000" all give kDefaultActivatorPort.
    return ok && port > 0 && port < 65536 ? static_cast<quint16>(port) : kDefaultActivatorPort;
}

QHostAddress defaultActivatorAddress() {
    return QHostAddress(QHostAddress::LocalHost);
}

std::optional<ActivatorAddress> readActivatorAddress() {
    QFile file(addressFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList parts = QString::fromLatin1(file.read(256)).split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    ActivatorAddress a;
    bool portOk = false, pidOk = false;
    const uint port = parts[1].toUInt(&portOk);
    a.pid = parts[2].trimmed().toLongLong(&pidOk);
    if (!a.address.setAddress(parts[0]) || !portOk || port == 0 || port > 65535 || !pidOk)
        return std::nullopt;
    a.port = static_cast<quint16>(port);
    return a;
}

bool writeActivatorAddress(const ActivatorAddress& where) {
    // QSaveFile writes to a temporary file and moves it into place on commit, so readers never see
    // half a line.
    QSaveFile file(addressFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("%1 %2 %3\n")
                   .arg(where.address.toString())
                   .arg(where.port)
                   .arg(where.pid)
                   .toLatin1());
    return file.commit();
}

void removeActivatorAddress(qint64 pid) {
    const auto current = readActivatorAddress();
    // Only the owner's pid removes the file, so an exiting process leaves a newer activator's
    // entry alone.
    if (current && current->pid == pid)
        QFile::remove(addressFile());
}

std::optional<QString> hostOfMachineName(const std::u16string& name) {
    std::u16string_view host(name);
    // A leading pair of backslashes is dropped: "\\\\host-1" becomes "host-1". What is left must
    // be 1 to 255 letters, digits, hyphens or dots.
    if (host.starts_with(u"\\\\"))
        host.remove_prefix(2);
    if (host.empty() || host.size() > 255)
        return std::nullopt;
    for (const char16_t c : host) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
        if (!ok)
            return std::nullopt;
    }
    return QString::fromUtf16(host.data(), static_cast<qsizetype>(host.size()));
}

bool isLocalAddress(const QHostAddress& address) {
    if (address.isLoopback())
        return true;
    // TolerantConversion lets an IPv4-mapped IPv6 address match its IPv4 form.
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        if (own.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

bool startedActivatorServes(const QHostAddress& address) {
    if (!address.isEqual(defaultActivatorAddress(), QHostAddress::TolerantConversion))
        return false;
    const auto running = readActivatorAddress();
    // kill with signal 0 only checks the pid. A non-zero result, as for a process that has ended,
    // counts the same as a missing file or a file naming the default address.
    return !running || running->address == defaultActivatorAddress() || running->pid <= 0 ||
           ::kill(static_cast<pid_t>(running->pid), 0) != 0;
}

} // namespace automation::rpc
