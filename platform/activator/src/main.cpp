// The machine's activation service: one per AUTOMATION_HOME.
//   activator [--listen ADDRESS] [--port N]

#include "activator/service.h"
#include "automation/registry.h"
#include "automation/rpc/endpoint.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace automation::rpc;

namespace {

constexpr int kDefaultStartTimeoutMs = 60000;

int startTimeoutMs() {
    bool ok = false;
    const int ms = qEnvironmentVariable("AUTOMATION_START_TIMEOUT_MS").toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultStartTimeoutMs;
}

// Every line goes to stderr and to $AUTOMATION_HOME/activator.log.
void installLog(const QString& home) {
    const QByteArray path = QFile::encodeName(home + QStringLiteral("/activator.log"));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    setLogSink([fd](const QString& line) {
        const QByteArray text = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                                 QStringLiteral(" activator[%1]: ").arg(::getpid()) + line + '\n')
                                    .toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        std::fflush(stderr);
        if (fd >= 0)
            (void)!::write(fd, text.constData(), static_cast<std::size_t>(text.size()));
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("activator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Starts automation servers on demand."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"), QStringLiteral("Address to listen on (default: loopback)."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port (default: AUTOMATION_PORT or 4135)."),
                                        QStringLiteral("N"), QString::number(activatorPort()));
    parser.addOption(listenOption);
    parser.addOption(portOption);
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "activator: %s\n%s",
                     qPrintable(parser.errorText().isEmpty() ? QStringLiteral("unexpected argument")
                                                             : parser.errorText()),
                     qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    QHostAddress address;
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!address.setAddress(parser.value(listenOption)) || !portOk || port == 0 || port > 65535) {
        std::fprintf(stderr, "activator: bad address or port\n%s", qPrintable(parser.helpText()));
        return 2;
    }

    const QString home = automation::automationHome();
    // The lock belongs to the open file: it ends with this process, however it ends.
    const int lock = ::open(QFile::encodeName(home + QStringLiteral("/activator.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        std::fprintf(stderr, "activator: cannot open the lock in %s\n", qPrintable(home));
        return 1;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::printf("activator: an activator already runs for %s\n", qPrintable(home));
        return 0;
    }
    installLog(home);

    std::string keyError;
    const auto key = machineKey(&keyError);
    if (!key) {
        logLine(QString::fromStdString(keyError));
        return 1;
    }

    activator::ProcessLauncher launcher;
    activator::ActivatorCore core(
        launcher,
        [](const CLSID& clsid, HRESULT* failure) -> std::optional<QString> {
            try {
                return automation::Registry::machine().value(
                    QStringLiteral("HKEY_CLASSES_ROOT\\CLSID\\%1\\LocalServer32")
                        .arg(QString::fromStdString(GUIDToString(clsid))));
            } catch (const std::exception& e) {
                logLine(QString::fromLocal8Bit(e.what()));
                *failure = REGDB_E_READREGDB;
                return std::nullopt;
            }
        },
        startTimeoutMs(), logLine);
    launcher.setCore(&core);
    activator::ActivatorService service(core, *key);
    QString error;
    if (!service.listen(address, static_cast<quint16>(port), &error)) {
        logLine(QStringLiteral("cannot listen on %1 port %2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(error));
        return 1;
    }
    launcher.setPort(service.port());
    if (!writeActivatorAddress({service.address(), service.port(), ::getpid()})) {
        logLine(QStringLiteral("cannot write %1/activator.addr").arg(home));
        return 1;
    }
    logLine(QStringLiteral("listening on %1 port %2")
                .arg(service.address().toString())
                .arg(service.port()));
    return app.exec();
}
