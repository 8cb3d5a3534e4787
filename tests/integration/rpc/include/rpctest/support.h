#pragma once
// Fixtures for tests that run real activators and servers on loopback: a private machine
// (AUTOMATION_HOME in a temporary folder, a free port, its own activator) and helpers to run
// programs and wait for conditions with deadlines.

#include "testsupport/environment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rpctest {

// The application and a free port, as every test has them.
using testsupport::app;
using testsupport::freePort;

// Where the built programs are: activator, autocall, the test server and client.
QString program(const QString& name);

// Handles events until condition() holds or the time is up; whether it holds.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);

bool processAlive(qint64 pid);

// Settings of this process's environment for a scope, in the form of Machine's extra
// ("NAME=value"; "-NAME" takes it away); the old values come back at its end.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const QStringList& settings);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

class Machine {
public:
    // extra: settings for the environment of the activator and of the programs started here
    // ("AUTOMATION_START_TIMEOUT_MS=500"; "-DISPLAY" takes a variable away).
    explicit Machine(const QStringList& extra = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const QString& home() const { return home_; }
    // One more setting of the extra kind, for the programs started from now on.
    void addSetting(const QString& setting) { extra_ << setting; }
    quint16 port() const { return port_; }
    QProcessEnvironment environment() const;

    // Runs every program of this machine through the command prefix, e.g. {"ip", "netns",
    // "exec", NAME} for a machine of its own network; the prefix must exec the program, so that
    // the pid is the program's.
    void setCommandPrefix(const QStringList& prefix) { prefix_ = prefix; }

    // args: the activator's own ("--listen", ADDRESS).
    void startActivator(const QStringList& args = {});
    void stopActivator();
    qint64 activatorPid() const;

    // Registers a server program (the test server unless another is named) with -regserver.
    void registerServer(const QString& path = program("rpc_testserver"));
    // Writes $AUTOMATION_HOME/testserver.conf.
    void configureServer(const QString& text);

    // A program started with this machine's environment; killed when the machine ends.
    QProcess* start(const QString& path, const QStringList& args);
    // Runs a program to its end: its exit code (-1 when it did not end in time).
    int run(const QString& path, const QStringList& args, QByteArray* out = nullptr,
            int timeoutMs = 30000);

    // The lines of testserver.log ("<pid> <event>"), the pids of the server starts, and
    // whether a process logged an event.
    QStringList serverLog() const;
    std::vector<qint64> serverStarts() const;
    bool serverLogged(qint64 pid, const QString& event) const;
    QString activatorLog() const;

private:
    void launch(QProcess& process, const QString& path, const QStringList& args) const;

    QTemporaryDir dir_;
    QString home_;
    quint16 port_;
    QStringList extra_;
    QStringList prefix_;
    QByteArray savedHome_, savedPort_;
    std::unique_ptr<QProcess> activator_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

// A client process (rpc_testclient) driven line by line: each command answers with one line.
class Client {
public:
    Client(Machine& machine, const QString& machineName = QStringLiteral("localhost"));
    // Sends the command and waits for its answer line ("" when none came in time).
    QString ask(const QString& command, int timeoutMs = 30000);
    void send(const QString& command);
    QString answer(int timeoutMs = 30000);
    bool hasAnswer(); // a line is there to read, without waiting
    QProcess& process() { return *process_; }

private:
    QProcess* process_;
};

} // namespace rpctest
