#include "testsupport/environment.h"

#include "automation/com.h"

#include <QTcpServer>

#include <filesystem>

namespace testsupport {

namespace {

void initialiseApartment() {
    static const bool initialised = SUCCEEDED(CoInitialize(nullptr));
    (void)initialised;
}

} // namespace

QCoreApplication& app() {
    if (QCoreApplication* own = QCoreApplication::instance()) {
        initialiseApartment();
        return *own;
    }
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    initialiseApartment();
    return application;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString programPath() {
    return QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
}

} // namespace testsupport
