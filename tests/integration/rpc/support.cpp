/*
 * Runs each test against a private machine. Machine points AUTOMATION_HOME and AUTOMATION_PORT at
 * a temporary folder and a free port, both in this process's environment and in every program it
 * launches, and puts the old values back when it ends. Programs started through start() are killed
 * when the machine ends, and so are the servers listed in testserver.log and any activator named
 * in the address file. The machine's logs are read afresh from their files on each call, so tests
 * poll them through waitUntil, which keeps the event loop turning. Client drives a test client
 * process one line at a time over its stdin and stdout.
 */
#include "rpctest/support.h"

#include "automation/com.h"
#include "automation/rpc/endpoint.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace rpctest {

QString program(const QString& name) {
    // RPCTEST_BIN_DIR is a string literal from the build, joined to "/" by literal concatenation.
    return QStringLiteral(RPCTEST_BIN_DIR "/") + name;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    // Makes sure a QCoreApplication exists before processEvents is called.
    app();
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    // The condition is tested before the deadline, so one that holds at once returns true even
    // with a timeout of 0.
    while (!condition()) {
        if (QDateTime::currentMSecsSinceEpoch() > deadline)
            return false;
        // Up to 5 ms of event handling, then a 2 ms sleep, so socket and process events are
        // delivered between checks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Signal 0 only probes. A pid of 0 or less, a process that does not exist, or a failed probe all
// give false.
bool processAlive(qint64 pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    // A zombie has ended too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows ") " after the command name, which may itself hold spaces or
    // parentheses, hence lastIndexOf. For example, "123 (a b) Z ..." gives "Z". A text without ')'
    // counts as alive.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

ScopedEnvironment::ScopedEnvironment(const QStringList& settings) {
    for (const QString& setting : settings) {
        const bool remove = setting.startsWith('-');
        // "-NAME" removes the variable. Otherwise the name ends at the first '=' and the value is
        // everything after it, so "A=b=c" sets A to "b=c".
        const QByteArray name = (remove ? setting.mid(1) : setting.section('=', 0, 0)).toUtf8();
        // An unset variable is saved as nullopt, so a variable that was set but empty is restored
        // as set.
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional<QByteArray>(qgetenv(name.constData()))
                                      : std::nullopt);
        if (remove)
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), setting.section('=', 1).toUtf8());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Restores in reverse order, so a name listed twice ends with the value it had before the
    // first setting.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

// This process's own environment is changed too, so code in the test process that reads these
// variables sees the private home and port.
Machine::Machine(const QStringList& extra) : extra_(extra) {
    app();
    home_ = dir_.path();
    port_ = freePort();
    // qgetenv gives a null array for an unset variable. The destructor relies on this to tell
    // unset from empty.
    savedHome_ = qgetenv("AUTOMATION_HOME");
    savedPort_ = qgetenv("AUTOMATION_PORT");
    qputenv("AUTOMATION_HOME", home_.toUtf8());
    qputenv("AUTOMATION_PORT", QByteArray::number(port_));
}

Machine::~Machine() {
    // Programs started here go first, then every server that logged a start, then the activator,
    // all while AUTOMATION_HOME still names this home.
    for (auto& p : started_) {
        p->kill();
        p->waitForFinished(5000);
    }
    for (qint64 pid : serverStarts())
        if (processAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    stopActivator();
    // An activator that a server started by itself.
    if (const auto where = automation::rpc::readActivatorAddress();
        where && processAlive(where->pid))
        ::kill(static_cast<pid_t>(where->pid), SIGKILL);
    if (savedHome_.isNull())
        qunsetenv("AUTOMATION_HOME");
    else
        qputenv("AUTOMATION_HOME", savedHome_);
    if (savedPort_.isNull())
        qunsetenv("AUTOMATION_PORT");
    else
        qputenv("AUTOMATION_PORT", savedPort_);
}

QProcessEnvironment Machine::environment() const {
    // The system environment already holds the two variables set by the constructor. extra_ is
    // applied last, so a setting can override or remove even those two.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("AUTOMATION_HOME", home_);
    env.insert("AUTOMATION_PORT", QString::number(port_));
    for (const QString& setting : extra_) {
        if (setting.startsWith('-'))
            env.remove(setting.mid(1));
        else
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    }
    return env;
}

void Machine::launch(QProcess& process, const QString& path, const QStringList& args) const {
    process.setProcessEnvironment(environment());
    // With a prefix, its first word is the program, and the rest of the prefix comes before the
    // real path and its arguments.
    if (prefix_.isEmpty())
        process.start(path, args);
    else
        process.start(prefix_.front(), prefix_.mid(1) + QStringList{path} + args);
}

void Machine::startActivator(const QStringList& args) {
    // The stale address file is removed first, so the wait below can only match a file holding
    // this activator's pid after a space.
    QFile::remove(home_ + "/activator.addr");
    activator_ = std::make_unique<QProcess>();
    activator_->setStandardOutputFile(home_ + "/activator.out");
    activator_->setStandardErrorFile(home_ + "/activator.err");
    launch(*activator_, program("activator"), args);
    activator_->waitForStarted();
    const qint64 pid = activator_->processId();
    // The wait's result is not checked. After the default 15 s, tests go on whether or not the
    // address file appeared.
    waitUntil([&] {
        QFile f(home_ + "/activator.addr");
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(" " + QByteArray::number(pid));
    });
}

void Machine::stopActivator() {
    if (!activator_)
        return;
    activator_->kill();
    activator_->waitForFinished(5000);
    activator_.reset();
}

qint64 Machine::activatorPid() const {
    return activator_ ? activator_->processId() : 0;
}

void Machine::registerServer(const QString& path) {
    run(path, {"-regserver"});
}

void Machine::configureServer(const QString& text) {
    QFile f(home_ + "/testserver.conf");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
}

QProcess* Machine::start(const QString& path, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    // stderr is kept apart from stdout, so tests can read a server's stderr on its own.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    launch(*p, path, args);
    p->waitForStarted();
    started_.push_back(std::move(p));
    return started_.back().get();
}

int Machine::run(const QString& path, const QStringList& args, QByteArray* out, int timeoutMs) {
    QProcess p;
    launch(p, path, args);
    // On timeout the program is killed and reaped. A crash also gives -1.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList Machine::serverLog() const {
    QFile f(home_ + "/testserver.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

std::vector<qint64> Machine::serverStarts() const {
    std::vector<qint64> pids;
    for (const QString& line : serverLog())
        if (line.section(' ', 1, 1) == "start")
            pids.push_back(line.section(' ', 0, 0).toLongLong());
    return pids;
}

bool Machine::serverLogged(qint64 pid, const QString& event) const {
    // Matches whole lines only: pid 12 with "registered" does not match "123 registered".
    return serverLog().contains(QString::number(pid) + ' ' + event);
}

QString Machine::activatorLog() const {
    QFile f(home_ + "/activator.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The process belongs to the machine and is killed when the machine ends.
Client::Client(Machine& machine, const QString& machineName)
    : process_(machine.start(program("rpc_testclient"), {machineName})) {}

void Client::send(const QString& command) {
    process_->write((command + '\n').toUtf8());
    process_->waitForBytesWritten();
}

bool Client::hasAnswer() {
    // A zero wait takes in bytes the client has already written, without blocking.
    process_->waitForReadyRead(0);
    return process_->canReadLine();
}

QString Client::answer(int timeoutMs) {
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    while (!process_->canReadLine()) {
        const qint64 left = deadline - QDateTime::currentMSecsSinceEpoch();
        if (left <= 0 || process_->state() == QProcess::NotRunning)
            return {};
        // Waits at most 100 ms at a time, so the deadline and a client that has ended are checked
        // in between.
        process_->waitForReadyRead(static_cast<int>(std::min<qint64>(left, 100)));
    }
    // trimmed drops the line break and any trailing space.
    return QString::fromUtf8(process_->readLine()).trimmed();
}

QString Client::ask(const QString& command, int timeoutMs) {
    send(command);
    return answer(timeoutMs);
}

} // namespace rpctest
