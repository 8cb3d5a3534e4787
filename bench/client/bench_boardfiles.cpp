// Figures of the board files and the import, offscreen, each with its message pumps:
//   BM_SaveBoardFile    File|Save of a full 15 x 15 board (written beside, flushed, renamed)
//   BM_OpenBoardFile    File|Open of that file into the board
//   BM_OpenRefused/K    File|Open of a file that is refused with "Cannot open file": a FIFO, the
//                       device /dev/zero, 63 MiB of CR (one empty line per byte), and 50 MB of
//                       short fields: lines of 1000, lines of 15, and two lines
//   BM_OpenLfFile       File|Open of 63 MiB of LF: one line, so one square of 126 M characters
//   Each reports peak_MB, the process's peak resident memory so far, and base_MB, its resident
//   memory before the first open: run one benchmark per process (--benchmark_filter) for the
//   figure of that case.
//   BM_ImportPage/N     Edit|"Paste from source..." of a page of about 1 MB from the clipboard:
//                       tables of N characters of text before the board table of 225 tags
//                       (a message pump after each table and each tag)

#include "advgrid/advgrid.h"
#include "quarnel/frmMain.h"
#include "testsupport/dialogrecorder.h"
#include "testsupport/repeatedfile.h"
#include "vcl/application.h"

#include <QAction>
#include <QClipboard>
#include <QTemporaryDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnel;

namespace {

struct Window {
    vcl::DialogRecorder recorder;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
    advgrid::TAdvStringGrid* board = form->findChild<advgrid::TAdvStringGrid*>("Board");

    Window() {
        form->show();
        vcl::Application::ProcessMessages();
        for (int row = 0; row < 15; ++row)
            for (int col = 0; col < 15; ++col)
                board->setCells(col, row, AnsiString(1, static_cast<char>('A' + (row + col) % 26)));
    }
    void trigger(const char* action) { form->findChild<QAction*>(action)->trigger(); }
};

void BM_SaveBoardFile(benchmark::State& state) {
    Window window;
    QTemporaryDir dir;
    const AnsiString file = dir.filePath("bench.gam").toStdString();
    window.recorder.answerFileDialog(file);
    window.trigger("SaveAs1");
    for (auto _ : state)
        window.trigger("Save1");
    if (!window.recorder.callsOf(vcl::DialogRecorder::Kind::ExceptionBox).empty())
        state.SkipWithError("the save failed");
}

// File|Open of file, timed, for as long as the state asks.
void openEachIteration(benchmark::State& state, Window& window, const AnsiString& file) {
    for (auto _ : state) {
        state.PauseTiming();
        window.recorder.clear();
        window.recorder.answerFileDialog(file);
        state.ResumeTiming();
        window.trigger("Open1");
    }
}

void BM_OpenBoardFile(benchmark::State& state) {
    Window window;
    QTemporaryDir dir;
    const AnsiString file = dir.filePath("bench.gam").toStdString();
    window.recorder.answerFileDialog(file);
    window.trigger("SaveAs1");
    openEachIteration(state, window, file);
    if (!window.recorder.callsOf(vcl::DialogRecorder::Kind::ExceptionBox).empty())
        state.SkipWithError("the read failed");
}

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

double peakMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6; // ru_maxrss is in KiB
}

enum RefusedFile { Fifo, DevZero, CrFile, ShortFields, BoardLines, TwoLines };

using testsupport::writeRepeated;

// Two lines of "A," pairs, each line of bytesALine ending in "A" CR LF.
bool writeTwoWideLines(const QString& path, qint64 bytesALine) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk = QByteArray("A,").repeated(1 << 19);
    for (int line = 0; line < 2; ++line) {
        qint64 left = bytesALine - 3;
        for (; left >= chunk.size(); left -= chunk.size())
            if (file.write(chunk) < 0)
                return false;
        if (file.write(chunk.left(static_cast<qsizetype>(left & ~qint64(1)))) < 0 ||
            file.write(left & 1 ? "AA\r\n" : "A\r\n") < 0)
            return false;
    }
    return true;
}

void BM_OpenRefused(benchmark::State& state) {
    Window window;
    QTemporaryDir dir;
    AnsiString file;
    bool made = true;
    switch (state.range(0)) {
    case Fifo:
        file = dir.filePath("fifo.gam").toStdString();
        made = ::mkfifo(file.c_str(), 0600) == 0;
        break;
    case DevZero:
        file = "/dev/zero";
        break;
    case CrFile:
        file = dir.filePath("cr.gam").toStdString();
        made = writeRepeated(QString::fromStdString(file), "\r", 63 << 20);
        break;
    case ShortFields:
        file = dir.filePath("fields.gam").toStdString();
        made = writeRepeated(QString::fromStdString(file),
                             QByteArray("A,").repeated(999) + "A\r\n", 50 * 1000 * 1000);
        break;
    case BoardLines:
        file = dir.filePath("board-lines.gam").toStdString();
        made = writeRepeated(QString::fromStdString(file),
                             QByteArray("A,").repeated(14) + "A\r\n", 50 * 1000 * 1000);
        break;
    case TwoLines:
        file = dir.filePath("two-lines.gam").toStdString();
        made = writeTwoWideLines(QString::fromStdString(file), 25 * 1000 * 1000);
        break;
    }
    if (!made) {
        state.SkipWithError("the file could not be made");
        return;
    }
    state.counters["base_MB"] = residentMB();
    openEachIteration(state, window, file);
    const auto boxes = window.recorder.callsOf(vcl::DialogRecorder::Kind::ExceptionBox);
    if (boxes.empty() || boxes.back().text.rfind("Cannot open file", 0) != 0)
        state.SkipWithError("the file was not refused");
    state.counters["peak_MB"] = peakMB();
}

void BM_OpenLfFile(benchmark::State& state) {
    Window window;
    QTemporaryDir dir;
    const AnsiString file = dir.filePath("lf.gam").toStdString();
    if (!writeRepeated(QString::fromStdString(file), "\n", 63 << 20)) {
        state.SkipWithError("the file could not be made");
        return;
    }
    state.counters["base_MB"] = residentMB();
    openEachIteration(state, window, file);
    if (!window.recorder.callsOf(vcl::DialogRecorder::Kind::ExceptionBox).empty())
        state.SkipWithError("the read failed");
    state.counters["peak_MB"] = peakMB();
}

// About 1 MB of tables before the board's, each with text of textBytes.
QString megabytePage(int textBytes) {
    QString page = QStringLiteral("<html><body>");
    const QString filler = QStringLiteral("<table class=\"news\"><tr><td>") +
                           QString(textBytes, QLatin1Char('x')) +
                           QStringLiteral("</td></tr></table>\n");
    while (page.size() < 1000 * 1000)
        page += filler;
    page += QStringLiteral("<table id=\"board\">");
    for (int i = 0; i < 225; ++i)
        page += i % 3 ? QStringLiteral("<td><img src=\"/img/tiles/%1.gif\"></td>")
                            .arg(QChar('a' + i % 26))
                      : QStringLiteral("<td><img src=\"/img/empty.gif\"></td>");
    page += QStringLiteral("</table></body></html>");
    return page;
}

void BM_ImportPage(benchmark::State& state) {
    Window window;
    const QString page = megabytePage(static_cast<int>(state.range(0)));
    QGuiApplication::clipboard()->setText(page);
    for (auto _ : state)
        window.trigger("PasteSpecial1");
    const auto boxes = window.recorder.callsOf(vcl::DialogRecorder::Kind::MessageBox);
    if (boxes.empty() || boxes.back().text != "Board was imported")
        state.SkipWithError("the page was not imported");
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["tables"] = static_cast<double>(page.count(QStringLiteral("<table")));
}

} // namespace

BENCHMARK(BM_SaveBoardFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBoardFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRefused)
    ->ArgName("file")
    ->Arg(Fifo)
    ->Arg(DevZero)
    ->Arg(CrFile)
    ->Arg(ShortFields)
    ->Arg(BoardLines)
    ->Arg(TwoLines)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLfFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPage)->Arg(400)->Arg(4000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
