#pragma once
// The test process and its machine.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

class QTcpSocket;

namespace testsupport {

// The test process's application: the one it made already (a widget one, say), else a
// QCoreApplication made on first use; the thread's apartment initialised either way.
QCoreApplication& app();

// A loopback port that nothing listened on a moment ago.
quint16 freePort();

// Passes the automation handshake with key as a client, by hand, on a connected socket, so
// that a test can write frame bytes as it likes. The peer may be in this process or another.
bool handshakeByHand(QTcpSocket& socket, const QByteArray& key);

// The path of this program's file (which carries the type library of a server binding).
QString programPath();

} // namespace testsupport
