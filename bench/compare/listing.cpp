// The client's side of bench_compare, in a process of its own (the client's binding and the
// server's do not share a program): the same rows into a plain QTableWidget, filled at once,
// and through the client's listing, which handles the pending messages after every row.

#include "benchsupport.h"
#include "sides.h"

#include "quarnel/frmMain.h"
#include "quarnel/scoring.h"
#include "vcl/application.h"

#include <QFile>
#include <QTableWidget>

#include <memory>

using namespace benchcompare;

namespace {

// Both sides fill this many rows, and each one divides its single timed run by it to give a
// per-row figure.
constexpr int kRows = 5000;

// Reads at most kRows trimmed lines. A file that cannot be opened yields an empty vector, and a
// short file yields fewer words; main rejects both.
std::vector<AnsiString> shippedWords() {
    QFile file(QStringLiteral(TWX_PATH));
    std::vector<AnsiString> words;
    if (file.open(QIODevice::ReadOnly))
        while (words.size() < kRows && !file.atEnd())
            words.push_back(file.readLine().trimmed().toStdString());
    return words;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::quietOffscreenPlatform();
    vcl::Application app(argc, argv);
    const std::vector<AnsiString> list = shippedWords();
    // Ends with exit code 1 before anything is timed, so neither side fills fewer than kRows rows.
    if (list.size() != kRows) {
        std::fprintf(stderr, "the word list %s is missing or short\n", TWX_PATH);
        return 1;
    }
    // Words are put at indices 1 to kRows; index 0 is not assigned here.
    SafeArray array = SafeArray::vector(VT_BSTR, 0, kRows);
    for (int i = 0; i < kRows; ++i)
        array.at(i + 1) = Variant::fromAnsi(list[static_cast<std::size_t>(i)]);
    const Variant words(std::move(array));

    const Side plain{
        "plain QTableWidget, 3 columns, filled at once", [&] {
            QTableWidget table(0, 3);
            table.show();
            // The table is shown and its events handled before the clock starts, so the first
            // showing of the window is not counted in the sample.
            vcl::Application::ProcessMessages();
            // One run is timed and divided by kRows: a fill of 40,000 us gives 8 us per row.
            return microsecondsEach(
                       1,
                       [&] {
                           table.setRowCount(kRows);
                           for (int r = 0; r < kRows; ++r) {
                               const AnsiString& w = list[static_cast<std::size_t>(r)];
                               table.setItem(r, 0, new QTableWidgetItem(QString::fromLatin1(w)));
                               table.setItem(r, 1, new QTableWidgetItem(QString::number(w.size())));
                               table.setItem(r, 2, new QTableWidgetItem(QString::number(w.size())));
                           }
                           // Handling the pending messages inside the timed job counts the work
                           // queued by the fill along with the fill itself.
                           vcl::Application::ProcessMessages();
                       }) /
                   kRows;
        }};
    const Side client{
        "Quarnel's listing, a pump after each row", [&] {
            // A new form is made for each sample and destroyed at the end of the lambda, so no
            // sample starts with rows left by an earlier one.
            auto form = std::make_unique<quarnel::TForm1>();
            form->show();
            vcl::Application::ProcessMessages();
            // The whole array is handed over in one call, and the time is divided per row as on
            // the plain side.
            return microsecondsEach(
                       1, [&] { form->ShowWordResults(words, 0, 0, quarnel::ScorePlain, 7); }) /
                   kRows;
        }};
    // plain is the base, so the printed ratio is the listing's median over the table's; 9 rounds
    // follow one warm-up round.
    comparePair("Listing 5,000 words, per row", "us", plain, client, 9);
    return 0;
}
