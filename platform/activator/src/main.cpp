// The machine's activation service: one per AUTOMATION_HOME.
//   activator [--listen ADDRESS] [--port N]
//   activator --stop      ends the one that runs

#include "activator/service.h"
#include "automation/registry.h"
#include "automation/rpc/admission.h"
#include "automation/rpc/endpoint.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace automation::rpc;

namespace {

constexpr int kDefaultStartTimeoutMs = 60000;

int startTimeoutMs() {
    bool ok = false;
    const int ms = qEnvironmentVariable("AUTOMATION_START_TIMEOUT_MS").toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultStartTimeoutMs;
}

constexpr off_t kMaxLogBytes = 1 << 20;

// Every line goes to stderr and to $AUTOMATION_HOME/activator.log. Past kMaxLogBytes the log
// becomes activator.log.1 (replacing the one before) and a new one starts.
void installLog(const QString& home) {
    const QByteArray path = QFile::encodeName(home + QStringLiteral("/activator.log"));
    const QByteArray previous = path + ".1";
    const auto open = [path] {
        return ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    };
    auto fd = std::make_shared<int>(open());
    setLogSink([fd, open, path, previous](const QString& line) {
        const QByteArray text = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                                 QStringLiteral(" activator[%1]: ").arg(::getpid()) + line + '\n')
                                    .toUtf8();
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
        std::fflush(stderr);
        if (*fd < 0)
            return;
        struct stat st {};
        if (::fstat(*fd, &st) == 0 && st.st_size + text.size() > kMaxLogBytes &&
            ::rename(path.constData(), previous.constData()) == 0) {
            ::close(*fd);
            *fd = open();
            if (*fd < 0)
                return;
        }
        (void)!::write(*fd, text.constData(), static_cast<std::size_t>(text.size()));
    });
}

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so that the address file goes with the process.
void quitOnSignals(QCoreApplication& app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Whether an activator holds the lock of home.
bool lockHeld(const QString& home) {
    const int fd = ::open(QFile::encodeName(home + QStringLiteral("/activator.lock")).constData(),
                          O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// activator --stop: asks the running activator to end and waits for it.
int stopRunning(const QString& home) {
    const auto where = readActivatorAddress();
    if (!lockHeld(home) || !where || where->pid <= 0) {
        std::printf("activator: no activator runs for %s\n", qPrintable(home));
        return 0;
    }
    if (::kill(static_cast<pid_t>(where->pid), SIGTERM) != 0) {
        std::fprintf(stderr, "activator: cannot stop pid %lld: %s\n",
                     static_cast<long long>(where->pid), std::strerror(errno));
        return 1;
    }
    for (int waited = 0; waited < 10000 && lockHeld(home); waited += 20)
        ::usleep(20 * 1000);
    if (lockHeld(home)) {
        std::fprintf(stderr, "activator: pid %lld did not stop\n",
                     static_cast<long long>(where->pid));
        return 1;
    }
    std::printf("activator: stopped the activator of %s (pid %lld)\n", qPrintable(home),
                static_cast<long long>(where->pid));
    return 0;
}

// What the command line asks for.
struct Options {
    QHostAddress address;
    quint16 port = 0;
    bool stop = false;
};

// The options, or nullopt with *exitCode set when the program ends here: 0 after the help, 2
// after a bad command line (with the help).
std::optional<Options> parseCommandLine(const QStringList& arguments, int* exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Starts automation servers on demand."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"), QStringLiteral("Address to listen on (default: loopback)."),
        QStringLiteral("ADDRESS"), defaultActivatorAddress().toString());
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port (default: AUTOMATION_PORT or 4135)."),
                                        QStringLiteral("N"), QString::number(activatorPort()));
    const QCommandLineOption stopOption(QStringLiteral("stop"),
                                        QStringLiteral("End the activator that runs."));
    parser.addOption(listenOption);
    parser.addOption(portOption);
    parser.addOption(stopOption);
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "activator: %s\n%s",
                     qPrintable(parser.errorText().isEmpty() ? QStringLiteral("unexpected argument")
                                                             : parser.errorText()),
                     qPrintable(parser.helpText()));
        *exitCode = 2;
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        *exitCode = 0;
        return std::nullopt;
    }
    Options options;
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!options.address.setAddress(parser.value(listenOption)) || !portOk || port == 0 ||
        port > 65535) {
        std::fprintf(stderr, "activator: bad address or port\n%s", qPrintable(parser.helpText()));
        *exitCode = 2;
        return std::nullopt;
    }
    options.port = static_cast<quint16>(port);
    options.stop = parser.isSet(stopOption);
    return options;
}

// Takes the lock of home for the rest of the process: the lock belongs to the open file, so it
// ends with this process however it ends. False with *exitCode set when it cannot: 1 when the
// lock cannot be opened, 0 when another activator holds it.
bool takeLock(const QString& home, int* exitCode) {
    const int lock = ::open(QFile::encodeName(home + QStringLiteral("/activator.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        std::fprintf(stderr, "activator: cannot open the lock in %s\n", qPrintable(home));
        *exitCode = 1;
        return false;
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::printf("activator: an activator already runs for %s\n", qPrintable(home));
        *exitCode = 0;
        return false;
    }
    return true;
}

// The program registered for a class in the machine's registry (activator::ClassLookup).
std::optional<QString> registeredProgram(const CLSID& clsid, HRESULT* failure) {
    try {
        return automation::Registry::machine().value(
            QStringLiteral("HKEY_CLASSES_ROOT\\CLSID\\%1\\LocalServer32")
                .arg(QString::fromStdString(GUIDToString(clsid))));
    } catch (const std::exception& e) {
        logLine(QString::fromLocal8Bit(e.what()));
        *failure = REGDB_E_READREGDB;
        return std::nullopt;
    }
}

// Runs the event loop until a signal ends it, then ends the process. The servers that it
// started go on (they announce themselves to the next activator): ending here spares them the
// kill of their process objects' destructors.
[[noreturn]] void runUntilStopped(QCoreApplication& app) {
    quitOnSignals(app);
    const int code = app.exec();
    removeActivatorAddress(::getpid());
    logLine(QStringLiteral("stopped"));
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

// Serves activations on the options' address and tells clients where (the address file). Ends
// the process once stopped; returns 1 only when the service cannot start.
int serve(QCoreApplication& app, const Options& options, const QString& home) {
    std::string keyError;
    const auto key = machineKey(&keyError);
    if (!key) {
        logLine(QString::fromStdString(keyError));
        return 1;
    }
    activator::ProcessLauncher launcher;
    activator::ActivatorCore core(launcher, registeredProgram, startTimeoutMs(), logLine);
    launcher.setCore(&core);
    activator::ActivatorService service(core, *key);
    QString error;
    if (!service.listen(options.address, options.port, &error)) {
        logLine(QStringLiteral("cannot listen on %1 port %2: %3")
                    .arg(options.address.toString())
                    .arg(options.port)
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
    runUntilStopped(app);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("activator"));
    int exitCode = 0;
    const std::optional<Options> options = parseCommandLine(app.arguments(), &exitCode);
    if (!options)
        return exitCode;
    const QString home = automation::automationHome();
    if (options->stop)
        return stopRunning(home);
    if (!takeLock(home, &exitCode))
        return exitCode;
    installLog(home);
    raiseFileLimit();
    return serve(app, *options, home);
}
