/*
 * Helpers for the test process. app() returns the running application, or makes a core one once,
 * and initialises the COM apartment in both cases. freePort and programPath ask the operating
 * system. handshakeByHand runs the client side of the handshake by pumping the event loop and the
 * socket in turn, so the peer can sit in this process or in another.
 */
#include "testsupport/environment.h"

#include "automation/com.h"
#include "automation/rpc/handshake.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>

namespace testsupport {

namespace {

void initialiseApartment() {
    // The static makes CoInitialize run only on the first call, on whichever thread makes it.
    static const bool initialised = SUCCEEDED(CoInitialize(nullptr));
    (void)initialised;
}

} // namespace

QCoreApplication& app() {
    if (QCoreApplication* own = QCoreApplication::instance()) {
        initialiseApartment();
        return *own;
    }
    // argc and argv are static because the application keeps references to them for its whole
    // life.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    initialiseApartment();
    return application;
}

quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose one. The probe closes on return, so another listener may take
    // the port before the caller binds it.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString programPath() {
    return QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
}

bool handshakeByHand(QTcpSocket& socket, const QByteArray& key) {
    using automation::rpc::Handshake;
    Handshake h(automation::rpc::Role::Client, key);
    socket.write(h.greeting());
    QByteArray in, out;
    const QDeadlineTimer deadline(5000);
    // The loop ends when the handshake finishes or fails, after five seconds, or when the peer
    // disconnects.
    while (h.state() == Handshake::State::InProgress && !deadline.hasExpired() &&
           socket.state() == QAbstractSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5); // a peer in this process
        socket.waitForReadyRead(5);                               // or in another
        in += socket.readAll();
        (void)h.feed(in, out); // h.state() is checked by the loop
        socket.write(out);
        out.clear();
    }
    // A timeout or a lost connection leaves the state short of Done and returns false.
    return h.state() == Handshake::State::Done;
}

} // namespace testsupport
