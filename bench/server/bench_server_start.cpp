// The start of the server until it is ready, two ways. Start to ready: the scripted twin of the
// program (the same program block) started by hand, from the moment before its process starts
// to the moment its window is shown, which is after its class object is registered and its word
// list loaded and just before its loop serves (the twin stamps that moment with the machine's
// monotonic clock). Cold activation: the real server until it answers: a private machine with its
// own activator, the shipped program and word list registered, and each round a cold activation
// (the activator starts "vellacor -Embedding", which registers its class object and loads its word
// list before its loop serves the request) followed by one IsValidWord. The round ends when the
// released server has ended. Also: a register start (process start to exit) for the cost of the
// process itself. Run with --benchmark_repetitions=N for medians.

#include "Vellacor_TLB.h"
#include "benchsupport.h"
#include "rpctest/support.h"

#include <QElapsedTimer>

#include <QRegularExpression>
#include <benchmark/benchmark.h>
#include <memory>

using namespace rpctest;

namespace {

// Made on first use and ended by main() while the application still runs, so that its activator
// ends with the benchmark instead of keeping the caller's pipe open.
std::unique_ptr<Machine> privateMachine;

Machine& machine() {
    if (!privateMachine) {
        privateMachine = std::make_unique<Machine>();
        privateMachine->startActivator();
        privateMachine->registerServer(program("vellacor"));
    }
    return *privateMachine;
}

qint64 lastLaunched() {
    const QRegularExpression re("launched \\S+ -Embedding \\(pid (\\d+)\\)");
    qint64 pid = 0;
    for (auto m = re.globalMatch(machine().activatorLog()); m.hasNext();)
        pid = m.next().captured(1).toLongLong();
    return pid;
}

void BM_StartToReady(benchmark::State& state) {
    const QString twin = program("vellacor_scripted");
    if (machine().run(twin, {"-regserver"}) != 0)
        state.SkipWithError("cannot register");
    for (auto _ : state) {
        QProcess server;
        server.setProcessEnvironment(machine().environment());
        const qint64 start = benchsupport::monotonicNs();
        server.start(twin, {});
        server.waitForStarted();
        const qint64 pid = server.processId();
        qint64 ready = 0;
        if (!waitUntil(
                [&] { return (ready = benchsupport::twinShownAt(machine().home(), pid)) != 0; }))
            state.SkipWithError("not ready");
        state.SetIterationTime(static_cast<double>(ready - start) / 1e9);
        server.kill();
        server.waitForFinished();
    }
    // Back to the real program for the activations.
    machine().registerServer(program("vellacor"));
}
BENCHMARK(BM_StartToReady)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ColdActivationToFirstAnswer(benchmark::State& state) {
    machine();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        ComPtr<IQuillbox> box = CoQuillbox::CreateRemote("\\\\localhost");
        Variant value;
        if (box->IsValidWord(u"zymurgy", &value) != S_OK || value != Variant(true))
            state.SkipWithError("no answer");
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        box.reset();
        const qint64 pid = lastLaunched();
        if (!waitUntil([&] { return !processAlive(pid); }))
            state.SkipWithError("the server did not end");
    }
}
BENCHMARK(BM_ColdActivationToFirstAnswer)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_RegisterStart(benchmark::State& state) {
    machine();
    for (auto _ : state)
        if (machine().run(program("vellacor"), {"-regserver"}) != 0)
            state.SkipWithError("failed");
}
BENCHMARK(BM_RegisterStart)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    app();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    privateMachine.reset();
    return 0;
}
