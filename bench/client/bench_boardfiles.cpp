// Figures of the board files and the import, offscreen, each with its message pumps:
//   BM_SaveBoardFile    File|Save of a full 15 x 15 board (written beside, flushed, renamed)
//   BM_OpenBoardFile    File|Open of that file into the board
//   BM_ImportPage/N     Edit|"Paste from source..." of a page of about 1 MB from the clipboard:
//                       tables of N characters of text before the board table of 225 tags
//                       (a message pump after each table and each tag)

#include "advgrid/advgrid.h"
#include "quarnel/frmMain.h"
#include "testsupport/dialogrecorder.h"
#include "vcl/application.h"

#include <QAction>
#include <QClipboard>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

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

void BM_OpenBoardFile(benchmark::State& state) {
    Window window;
    QTemporaryDir dir;
    const AnsiString file = dir.filePath("bench.gam").toStdString();
    window.recorder.answerFileDialog(file);
    window.trigger("SaveAs1");
    for (auto _ : state) {
        state.PauseTiming();
        window.recorder.answerFileDialog(file);
        state.ResumeTiming();
        window.trigger("Open1");
    }
    if (!window.recorder.callsOf(vcl::DialogRecorder::Kind::ExceptionBox).empty())
        state.SkipWithError("the read failed");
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
