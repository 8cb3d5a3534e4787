// End-to-end figures of the object RPC on loopback, with a private AUTOMATION_HOME, a free
// port, the real activator and the test server:
//   warm        new object + one call with a 1,000-element string array in/out + release,
//               against a running server: median and p99 over 2,000 queries
//   cold        the same query when it has to start the server, up to the server's end:
//               median over 50, with the part before the class object was registered
//   concurrent  16 client processes x 500 queries against one server: throughput, maximum
//               latency, failed queries, live objects afterwards
// bench_rpc [warm|cold|concurrent]... (all three when none is named)

#include "RpcTest_TLB.h"
#include "rpctest/support.h"

#include "automation/com.h"
#include "automation/exceptions.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace rpctest;
using Clock = std::chrono::steady_clock;

namespace {

// This is the size of the array that is sent and also the size the answer must have.
constexpr int kArrayElements = 1000;

// Uses the same clock as the stamps in testserver.timing, because cold() subtracts its t0 from
// them.
qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Indices 0 to 999 hold QUERYWORD0 to QUERYWORD999.
Variant words() {
    SafeArray a = SafeArray::vector(VT_BSTR, 0, kArrayElements - 1);
    for (int i = 0; i < kArrayElements; ++i)
        a.at(i) = Variant(BStr::fromQString(QStringLiteral("QUERYWORD%1").arg(i)));
    return Variant(std::move(a));
}

// One query: a new object, one call, the release. Whether it succeeded.
bool query(const Variant& items) {
    // An Exception thrown while creating or calling the object counts as a failed query, and the
    // run goes on.
    try {
        ComPtr<ITestBox> box = CoTestBox::CreateRemote("\\\\localhost");
        // Reverse takes the array in and out through the pointer, so a copy is sent and items
        // stays as it was for the check.
        Variant copy = items;
        if (FAILED(box->Reverse(&copy)) || copy.parray().elementCount() != kArrayElements)
            return false;
        // Passes only when the answer's first element equals the request's last one
        // (QUERYWORD999), as a reversed array gives.
        return copy.parray().at(0) == items.parray().at(kArrayElements - 1);
    } catch (const Exception&) {
        return false;
    }
}

// Picks a rank rounded to the nearest index, round(p * (n - 1)) capped at n - 1. With n = 2000, p
// = 0.99 gives index 1979, p = 1.0 gives the maximum and p = 0 the minimum.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

// The object made here to ask Info is itself live, so 1 is subtracted from the server's count.
int liveObjectsBesidesOurs() {
    const auto box = CoTestBox::CreateRemote("\\\\localhost");
    Variant pid, live;
    box->Info(&pid, &live);
    return live.lVal() - 1;
}

// Waits for "registered" in the server's log, so the queries that follow reach a running server
// and do not activate one.
QProcess* startServerByHand(Machine& machine) {
    QProcess* server = machine.start(program("rpc_testserver"), {});
    waitUntil([&] { return machine.serverLogged(server->processId(), "registered"); });
    return server;
}

void warm(Machine& machine) {
    QProcess* server = startServerByHand(machine);
    const Variant items = words();
    // 50 untimed queries come before the measured ones.
    for (int i = 0; i < 50; ++i)
        query(items);
    std::vector<double> us;
    int failed = 0;
    for (int i = 0; i < 2000; ++i) {
        const auto t0 = Clock::now();
        // A failed query is counted and its time is still part of the percentiles.
        failed += query(items) ? 0 : 1;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::printf("warm: 2000 queries, median %.0f us, p99 %.0f us, max %.0f us, failed %d\n",
                percentile(us, 0.5), percentile(us, 0.99), percentile(us, 1.0), failed);
    server->kill();
    server->waitForFinished();
}

void cold(Machine& machine) {
    // This run configures the server with "timing 1", and its last step sets the configuration
    // back to empty for the runs after it.
    machine.configureServer("timing 1\n");
    const Variant items = words();
    std::vector<double> total, beforeRegistered, toMain;
    int failed = 0;
    for (int i = 0; i < 50; ++i) {
        // Recording the start count before the query lets the wait below tell this query's server
        // start from earlier ones, and the newest entry is its pid.
        const std::size_t startsBefore = machine.serverStarts().size();
        const qint64 t0 = monotonicNs();
        const bool ok = query(items);
        waitUntil([&] { return machine.serverStarts().size() > startsBefore; });
        const qint64 pid = machine.serverStarts().back();
        // Polls every 100 us until the started server has ended, so total covers the time up to
        // the server's end, not just up to the answer.
        while (processAlive(pid))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const qint64 end = monotonicNs();
        failed += ok ? 0 : 1;
        total.push_back((end - t0) / 1e6);
        QFile timing(machine.home() + "/testserver.timing");
        timing.open(QIODevice::ReadOnly);
        // Each line reads "<pid> <event> <ns>". Only this round's pid counts, and its "registered"
        // and "main" stamps minus t0 are turned from ns into ms.
        for (const QByteArray& line : timing.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && f[0].toLongLong() == pid && f[1] == "registered")
                beforeRegistered.push_back((f[2].toLongLong() - t0) / 1e6);
            if (f.size() == 3 && f[0].toLongLong() == pid && f[1] == "main")
                toMain.push_back((f[2].toLongLong() - t0) / 1e6);
        }
    }
    std::printf("cold: 50 queries that start the server, median %.1f ms to the server's end "
                "(min %.1f, max %.1f); before the class object was registered: median %.1f ms "
                "(of which to the server's main: %.1f ms); failed %d\n",
                percentile(total, 0.5), percentile(total, 0.0), percentile(total, 1.0),
                percentile(beforeRegistered, 0.5), percentile(toMain, 0.5), failed);
    machine.configureServer("");
}

void concurrent(Machine& machine) {
    constexpr int kClients = 16, kQueries = 500;
    QProcess* server = startServerByHand(machine);
    std::vector<QProcess*> clients;
    // The clock starts before the clients are spawned, so their process starts count in the
    // seconds and the throughput.
    const auto t0 = Clock::now();
    for (int i = 0; i < kClients; ++i)
        clients.push_back(machine.start(QCoreApplication::applicationFilePath(),
                                        {"--client", QString::number(kQueries)}));
    int ok = 0, failed = 0;
    double maxUs = 0;
    for (QProcess* c : clients) {
        // Waits up to 600,000 ms, ten minutes, for each client in turn.
        c->waitForFinished(600000);
        const QList<QByteArray> f = c->readAllStandardOutput().trimmed().split(' ');
        // A client that exits nonzero, or whose output is not three fields, has all of its 500
        // queries counted as failed.
        if (f.size() != 3 || c->exitCode() != 0) {
            failed += kQueries;
            continue;
        }
        ok += f[0].toInt();
        failed += f[1].toInt();
        maxUs = std::max(maxUs, f[2].toDouble());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Throughput counts only successful queries, and the maximum latency is turned from us into
    // ms.
    std::printf("concurrent: %d clients x %d queries in %.2f s, %.0f queries/s, max latency "
                "%.1f ms, failed %d, live objects afterwards %d\n",
                kClients, kQueries, seconds, ok / seconds, maxUs / 1000, failed,
                liveObjectsBesidesOurs());
    server->kill();
    server->waitForFinished();
}

// One of the concurrent clients: "<ok> <failed> <max latency in us>".
int client(int queries) {
    app();
    const Variant items = words();
    int ok = 0, failed = 0;
    double maxUs = 0;
    for (int i = 0; i < queries; ++i) {
        const auto t0 = Clock::now();
        (query(items) ? ok : failed)++;
        maxUs =
            std::max(maxUs, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::printf("%d %d %.0f\n", ok, failed, maxUs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Client mode is checked first, so a client process does not start an activator or register a
    // server.
    if (argc == 3 && std::string(argv[1]) == "--client")
        return client(std::atoi(argv[2]));
    app();
    QStringList runs;
    for (int i = 1; i < argc; ++i)
        runs << QString::fromLocal8Bit(argv[i]);
    // With no names given, all three runs go in this order.
    if (runs.isEmpty())
        runs = {"warm", "cold", "concurrent"};
    // One Machine, with one activator and one registration, serves every run, in the order named;
    // a name may repeat.
    Machine machine;
    machine.startActivator();
    machine.registerServer();
    for (const QString& run : runs) {
        if (run == "warm")
            warm(machine);
        else if (run == "cold")
            cold(machine);
        else if (run == "concurrent")
            concurrent(machine);
        else
            std::fprintf(stderr, "unknown run %s\n", qPrintable(run));
    }
    return 0;
}
