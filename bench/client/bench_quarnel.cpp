// Figures of the board client's window, offscreen:
//   BM_ShowWordResults/N  the listing alone: N words of the shipped list into an empty list,
//                         one row at a time with the message pump after each
//   BM_MessagePump/N      N message pumps in the same shown window and nothing else: the floor
//                         that the listing's pump after each row sets
//   BM_SortResults/C      a click on column C's header with the whole shipped list listed (each
//                         click flips the direction)
//   BM_Go/<rack>/hand     "&Go" from the click to its end (the last row listed and the pump
//                         after it) against a server started by hand, which stays running
//   BM_Go/<rack>/activate the same when every query starts the server by activation (the
//                         previous query's server has ended before the click)
//   BM_InspectAttached/hand
//                         "Inspect Attached words" from the click to the last row listed, on a
//                         board with four words crossing the open line of row 7, columns 4 to
//                         10, and the rack AEINRST (every anagram of the rack survives the
//                         crossings), against a server started by hand
// Each Go and inspection reports the rows it listed. The server runs on a private machine:
// a temporary AUTOMATION_HOME, a free port and its own activator.

#include "advgrid/advgrid.h"
#include "quarnel/frmMain.h"
#include "quarnel/resultlist.h"
#include "quarnel/scoring.h"
#include "rpctest/support.h"
#include "testsupport/dialogrecorder.h"
#include "vcl/application.h"
#include "vcl/statusbar.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace quarnel;

namespace {

std::unique_ptr<rpctest::Machine> machine;
QProcess* handServer = nullptr;

std::vector<AnsiString> shippedWords(std::size_t count) {
    QFile file(QStringLiteral(QUARNEL_WORD_LIST));
    std::vector<AnsiString> words;
    if (!file.open(QIODevice::ReadOnly))
        return words;
    while (words.size() < count && !file.atEnd())
        words.push_back(file.readLine().trimmed().toStdString());
    return words;
}

Variant resultWords(const std::vector<AnsiString>& words) {
    SafeArray array = SafeArray::vector(VT_BSTR, 0, static_cast<std::int32_t>(words.size()));
    for (std::size_t i = 0; i < words.size(); ++i)
        array.at(i + 1) = Variant::fromAnsi(words[i]);
    return Variant(std::move(array));
}

std::unique_ptr<TForm1> shownWindow() {
    auto form = std::make_unique<TForm1>();
    form->show();
    vcl::Application::ProcessMessages();
    return form;
}

void BM_ShowWordResults(benchmark::State& state) {
    const std::vector<AnsiString> list = shippedWords(static_cast<std::size_t>(state.range(0)));
    if (list.size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the shipped word list is missing or short");
        return;
    }
    const Variant words = resultWords(list);
    const auto form = shownWindow();
    auto* view = qobject_cast<TResultList*>(
        form->findChild<QAbstractItemView*>(QStringLiteral("ResultView"))->model());
    for (auto _ : state) {
        state.PauseTiming();
        view->clear();
        vcl::Application::ProcessMessages();
        state.ResumeTiming();
        form->ShowWordResults(words, 0, 0, ScorePlain, 7);
    }
    state.counters["rows"] = static_cast<double>(view->rowCount());
}
BENCHMARK(BM_ShowWordResults)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_MessagePump(benchmark::State& state) {
    const auto form = shownWindow();
    for (auto _ : state)
        for (std::int64_t i = 0; i < state.range(0); ++i)
            vcl::Application::ProcessMessages();
}
BENCHMARK(BM_MessagePump)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_SortResults(benchmark::State& state) {
    const std::vector<AnsiString> list = shippedWords(static_cast<std::size_t>(-1));
    const auto form = shownWindow();
    form->ShowWordResults(resultWords(list), 0, 0, ScorePlain, 7);
    vcl::Application::ProcessMessages();
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        form->ResultViewColumnClick(column);
        vcl::Application::ProcessMessages();
    }
    state.counters["rows"] = static_cast<double>(
        form->findChild<QAbstractItemView*>(QStringLiteral("ResultView"))->model()->rowCount());
}
BENCHMARK(BM_SortResults)->Arg(ColumnWord)->Arg(ColumnPoints)->Unit(benchmark::kMillisecond);

int launches() {
    return static_cast<int>(machine->activatorLog().count(QStringLiteral(" launched ")));
}
int ends() {
    return static_cast<int>(machine->activatorLog().count(QStringLiteral(" exited ")));
}

bool startHandServer() {
    const int registered = static_cast<int>(machine->activatorLog().count(" registered "));
    handServer = machine->start(rpctest::program("vellacor"), {});
    return rpctest::waitUntil(
        [&] { return machine->activatorLog().count(" registered ") > registered; });
}

void stopHandServer() {
    if (!handServer)
        return;
    // The activator learns of the end from the lost connection; let it log that first.
    const qsizetype logged = machine->activatorLog().size();
    handServer->kill();
    handServer->waitForFinished(5000);
    handServer = nullptr;
    rpctest::waitUntil([&] { return machine->activatorLog().size() > logged; }, 3000);
}

void BM_Go(benchmark::State& state, const char* rack, bool byHand) {
    if (byHand ? !startHandServer() : false) {
        state.SkipWithError("the server started by hand did not register");
        return;
    }
    vcl::DialogRecorder recorder;
    const auto form = shownWindow();
    recorder.answerInputBox(AnsiString("localhost"));
    form->findChild<QAction*>(QStringLiteral("Servername1"))->trigger();
    auto* go = form->findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* view = form->findChild<QAbstractItemView*>(QStringLiteral("ResultView"))->model();
    form->findChild<QLineEdit*>(QStringLiteral("edRack"))->setText(QString::fromLatin1(rack));
    for (auto _ : state) {
        if (!byHand) {
            // The last query's server ends on its own; the next one starts a new one.
            state.PauseTiming();
            rpctest::waitUntil([] { return ends() >= launches(); });
            state.ResumeTiming();
        }
        go->click();
        if (!recorder.callsOf(vcl::DialogRecorder::Kind::ExceptionBox).empty()) {
            state.SkipWithError(recorder.calls().back().text.c_str());
            break;
        }
    }
    const double rows = view->rowCount();
    state.counters["rows"] = rows;
    if (byHand)
        stopHandServer();
}

void BM_InspectAttached(benchmark::State& state) {
    if (!startHandServer()) {
        state.SkipWithError("the server started by hand did not register");
        return;
    }
    vcl::DialogRecorder recorder;
    const auto form = shownWindow();
    recorder.answerInputBox(AnsiString("localhost"));
    form->findChild<QAction*>(QStringLiteral("Servername1"))->trigger();
    recorder.clear();
    auto* board = form->findChild<advgrid::TAdvStringGrid*>(QStringLiteral("Board"));
    board->setCells(4, 6, "T");
    board->setCells(6, 8, "S");
    board->setCells(8, 6, "O");
    board->setCells(10, 6, "E");
    board->SelectCells(4, 10, 7, 7);
    form->findChild<QLineEdit*>(QStringLiteral("edRack"))->setText(QStringLiteral("AEINRST"));
    auto* inspect = form->findChild<QAction*>(QStringLiteral("InspectAttached1"));
    auto* view = form->findChild<QAbstractItemView*>(QStringLiteral("ResultView"))->model();
    for (auto _ : state) {
        inspect->trigger();
        if (!recorder.calls().empty()) {
            state.SkipWithError(recorder.calls().back().text.c_str());
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(view->rowCount());
    stopHandServer();
}

void registerGo() {
    for (const char* rack : {"AEINRST", "AEILRT#"}) {
        benchmark::RegisterBenchmark((std::string("BM_Go/") + rack + "/hand").c_str(), BM_Go, rack,
                                     true)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark((std::string("BM_Go/") + rack + "/activate").c_str(), BM_Go,
                                     rack, false)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    benchmark::Initialize(&argc, argv);
    machine = std::make_unique<rpctest::Machine>();
    machine->startActivator();
    machine->registerServer(rpctest::program("vellacor"));
    registerGo();
    benchmark::RegisterBenchmark("BM_InspectAttached/hand", BM_InspectAttached)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    machine.reset();
    return 0;
}
