#pragma once
// The test process and its machine.

#include <QCoreApplication>
#include <QString>

namespace testsupport {

// The test process's application: the one it made already (a widget one, say), else a
// QCoreApplication made on first use; the thread's apartment initialised either way.
QCoreApplication& app();

// A loopback port that nothing listened on a moment ago.
quint16 freePort();

// The path of this program's file (which carries the type library of a server binding).
QString programPath();

} // namespace testsupport
