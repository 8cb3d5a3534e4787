// The board client's queries against the real word finder: activation of the registered server
// on a private machine, the rack search and the dictionary check through the window, and a
// server that is gone and comes back.
//
// With QUARNEL_SCREENSHOT set to a file name, the window is photographed after the rack search,
// with QUARNEL_ATTACHED_SCREENSHOT after the attached-words inspection (run it under xvfb-run
// with QT_QPA_PLATFORM=xcb to take it from a real display).

#include "advgrid/advgrid.h"
#include "automation/com.h"
#include "formtest.h"
#include "quarnel/frmMain.h"
#include "rpctest/support.h"
#include "testsupport/dialogrecorder.h"
#include "vcl/application.h"
#include "vcl/statusbar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>

using namespace quarnel;
using vcl::DialogRecorder;
using Kind = DialogRecorder::Kind;

namespace {

// The letters' values, A to Z, to check points without the client's own scoring.
constexpr int kLetterValues[26] = {1, 3, 3, 2,  1, 4, 2, 4, 1, 8, 5, 1, 3,
                                   1, 1, 3, 10, 1, 1, 1, 1, 4, 4, 8, 4, 10};

// The plain sum of a word's letters: a blank's lower-case letter is worth nothing.
int plainSum(const AnsiString& word) {
    // Only capital letters add to the sum; a lower-case letter or any other character is skipped.
    // So "hASTE" scores its A, S, T and E and nothing for the h, which is why the selection test
    // expects 4 for it and 7 for "CASTE".
    int sum = 0;
    for (char ch : word)
        if (ch >= 'A' && ch <= 'Z')
            sum += kLetterValues[ch - 'A'];
    return sum;
}

// Pairs the call's HRESULT with the words the server sent back, kept in the order of its array.
// Both the window's rows and the panel's count are compared against this.
struct ServerWords {
    HRESULT result;
    std::vector<AnsiString> words;
};

// The server's own answer, asked without the window.
ServerWords askServer(const AnsiString& rack, std::int16_t option) {
    // A connection of its own to the local machine, apart from the window's, so the expected list
    // never passes through the client code under test.
    const ComPtr<IQuillbox> server = CoQuillbox::CreateRemote("\\\\localhost");
    // Starts as an empty BSTR array that the call fills in place.
    Variant words(SafeArray::vector(VT_BSTR, 0, 0));
    // The result is stored unchecked; each caller compares it with S_OK itself.
    ServerWords answer{server->GetWordRack(BStr::fromAnsi(rack), &words, option), {}};
    // Elements are read from index 1 up to the upper bound, and index 0 is skipped. The helpers
    // below fill their own arrays from 1 in the same way.
    for (std::int32_t i = 1; i <= words.arrayHighBound(1); ++i)
        answer.words.push_back(words.arrayGet({i}).toAnsi());
    return answer;
}

// Reads nothing when the answer is not an array. A failed call therefore gives an empty word list
// with its HRESULT still there to check.
ServerWords wordsOf(HRESULT result, const Variant& answer) {
    ServerWords words{result, {}};
    if (answer.isArray())
        for (std::int32_t i = 1; i <= answer.arrayHighBound(1); ++i)
            words.words.push_back(answer.arrayGet({i}).toAnsi());
    return words;
}

// The rack and the pattern go to the server as given. The selection test passes the same "?A?T?"
// that the window builds from the board.
ServerWords askSelection(const AnsiString& rack, const AnsiString& pattern) {
    const ComPtr<IQuillbox> server = CoQuillbox::CreateRemote("\\\\localhost");
    Variant words(SafeArray::vector(VT_BSTR, 0, 0));
    const HRESULT hr =
        server->GetWordSelection(BStr::fromAnsi(rack), BStr::fromAnsi(pattern), &words);
    return wordsOf(hr, words);
}

// One word that crosses the selected line: its pattern, the 1-based square of the line where it
// crosses, a direction, and the column and row of its first square. For example, {"?S", 3, 0, 6,
// 7} crosses at the third square and starts at column 6, row 7, with the S below.
struct Entry {
    const char* crossPattern;
    std::int32_t index, direction, column, row;
};

ServerWords askAttached(const std::vector<Entry>& entries, const AnsiString& rack,
                        const AnsiString& pattern) {
    const ComPtr<IQuillbox> server = CoQuillbox::CreateRemote("\\\\localhost");
    // The upper bound equals the entry count and index 0 is left empty, so the entries land at 1
    // to n. Each entry is an array whose fields sit at 0 to 4.
    SafeArray attached =
        SafeArray::vector(VT_VARIANT, 0, static_cast<std::int32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SafeArray entry = SafeArray::vector(VT_VARIANT, 0, 4);
        entry.at(0) = Variant::fromAnsi(entries[i].crossPattern);
        entry.at(1) = Variant(entries[i].index);
        entry.at(2) = Variant(entries[i].direction);
        entry.at(3) = Variant(entries[i].column);
        entry.at(4) = Variant(entries[i].row);
        // The entry is moved into the Variant, so it is not touched again in this iteration.
        attached.at(i + 1) = Variant(std::move(entry));
    }
    Variant results(SafeArray::vector(VT_VARIANT, 0, 0));
    const HRESULT hr = server->GetWordAttached(Variant(std::move(attached)), BStr::fromAnsi(rack),
                                               BStr::fromAnsi(pattern), &results);
    return wordsOf(hr, results);
}

} // namespace

// Drives the real window against the registered word finder and checks each result against what
// the server returns when asked directly.
class ClientEndToEndTest : public QObject {
    Q_OBJECT

private:
    // Made once in initTestCase. The recorder and the form are made anew for each test in init and
    // dropped in cleanup.
    std::unique_ptr<rpctest::Machine> machine;
    std::unique_ptr<DialogRecorder> recorder;
    std::unique_ptr<TForm1> form;

    template <class T> T* child(const char* name) const {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    AnsiString panel(int index) const {
        return child<vcl::StatusBar>("StatusBar1")->panelText(index);
    }
    QTableView* results() const { return child<QTableView>("ResultView"); }
    // Builds a new wrapper over the result view on each call, so every check reads the view's
    // current rows.
    guitest::ResultList list() const { return guitest::ResultList(results()); }
    QLineEdit* rack() const { return child<QLineEdit>("edRack"); }
    QPushButton* go() const { return child<QPushButton>("Button1"); }
    QPushButton* find() const { return child<QPushButton>("Button2"); }
    QString findResult() const { return child<QLabel>("lblFindResult")->text(); }
    std::vector<DialogRecorder::Call> boxes() const {
        return recorder->callsOf(Kind::ExceptionBox);
    }

    // The rows must match the words in count and order. Points must equal the plain letter sum and
    // length the byte count. The image is 2 for words of fullLength letters and 3 for shorter
    // ones; with the seven-letter rack AEINRST, fullLength 7 marks the words that use the whole
    // rack.
    void checkRowsAre(const std::vector<AnsiString>& words, std::size_t fullLength) {
        QCOMPARE(list().rowCount(), static_cast<int>(words.size()));
        for (std::size_t i = 0; i < words.size(); ++i) {
            const int row = static_cast<int>(i);
            const AnsiString& word = words[i];
            QCOMPARE(ansi::fromQString(list().text(row, 0)), word);
            QCOMPARE(list().text(row, 1).toInt(), plainSum(word));
            QCOMPARE(list().text(row, 2).toULongLong(), word.size());
            QCOMPARE(list().image(row), word.size() == fullLength ? 2 : 3);
        }
    }
    // Holds after successful and failed searches alike: both buttons are enabled again, the timer
    // named Seiko is stopped, and the busy panel is empty.
    void checkWindowWorks() {
        QVERIFY(go()->isEnabled());
        QVERIFY(find()->isEnabled());
        QVERIFY(!child<QTimer>("Seiko")->isActive());
        QCOMPARE(panel(PanelBusy), "");
    }

private slots:
    // The word-finder program is registered once, and every test then reaches it through the
    // activator on this machine.
    void initTestCase() {
        machine = std::make_unique<rpctest::Machine>();
        machine->startActivator();
        machine->registerServer(rpctest::program("vellacor"));
    }
    void init() {
        recorder = std::make_unique<DialogRecorder>();
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The answer is queued before the action fires, so the input box it opens gets
        // "localhost". The window stores the name with two leading backslashes in front.
        recorder->answerInputBox(AnsiString("localhost"));
        child<QAction>("Servername1")->trigger();
        QCOMPARE(form->serverName(), "\\\\localhost");
        // Drops the calls made while choosing the server, so each test starts with an empty
        // record.
        recorder->clear();
    }
    void cleanup() {
        // The form is reset first, while the recorder that answers its dialogs still exists.
        form.reset();
        recorder.reset();
    }
    void cleanupTestCase() { machine.reset(); }

    void rackSearchAndDictionaryCheck();
    void deadOrMissingServerThenBack();
    void selectionInspections();
    void attachedWordsInspection();
};

void ClientEndToEndTest::rackSearchAndDictionaryCheck() {
    // The expected rows come straight from the server with option 0. Requiring more than 100 words
    // keeps the row-by-row comparison meaningful.
    const ServerWords expected = askServer("AEINRST", 0);
    QCOMPARE(expected.result, S_OK);
    QVERIFY(expected.words.size() > 100);

    rack()->setFocus();
    // The rack is typed in lower case; the click leaves it in upper case, as the next check shows.
    QTest::keyClicks(rack(), "aeinrst");
    go()->click();
    QCOMPARE(rack()->text(), QStringLiteral("AEINRST"));
    QCOMPARE(panel(PanelMessage), "Found: " + std::to_string(expected.words.size()));
    checkRowsAre(expected.words, 7);
    QVERIFY(QRegularExpression("^[0-9]+ \\(s\\) [0-9]+ \\(ms\\)$")
                .match(ansi::toQString(panel(PanelElapsed)))
                .hasMatch());
    checkWindowWorks();
    // A successful search records no dialog, beep or other call.
    QVERIFY(recorder->calls().empty());

    if (const QByteArray shot = qgetenv("QUARNEL_SCREENSHOT"); !shot.isEmpty()) {
        // Both gems in sight: the rows around the first word as long as the rack.
        for (int i = 0; i < list().rowCount(); ++i)
            if (list().image(i) == 2) {
                // Centres the first row marked 2, so that rows with both images show in the
                // picture.
                results()->scrollTo(list().index(i, 0), QAbstractItemView::PositionAtCenter);
                break;
            }
        QTest::qWait(300);
        // Saves the picture to the file named by the variable; an empty or unset variable skips
        // this block.
        QVERIFY(form->screen()->grabWindow(form->winId()).save(QString::fromLocal8Bit(shot)));
    }

    // The second option: words that hold every letter of the rack.
    const ServerWords allLetters = askServer("AEINRST", 1);
    QVERIFY(!allLetters.words.empty());
    // The two options must give different lists, or a search that ignored the radio button would
    // still pass.
    QVERIFY(allLetters.words != expected.words);
    // The radio button is taken by its order among the window's radio buttons, not by name.
    form->findChildren<QRadioButton*>().at(1)->click();
    go()->click();
    QCOMPARE(panel(PanelMessage), "Found: " + std::to_string(allLetters.words.size()));
    checkRowsAre(allLetters.words, 7);

    // The dictionary check, the word compared without regard to case.
    const struct {
        const char* word;
        const char* answer;
        int beeps;
    } lookups[] = {
        {"RETAINS", "Word found!", 0},
        {" retains ", "Word found!", 0},
        {"QXZQ", "Word not found!", 1},
    };
    // Each lookup starts from a cleared record, so the recorded calls are the beeps alone: none
    // for a hit and one for the miss. " retains " is found, so leading and trailing spaces and
    // case do not matter.
    for (const auto& lookup : lookups) {
        recorder->clear();
        child<QLineEdit>("edFindWord")->setText(QString::fromLatin1(lookup.word));
        find()->click();
        QCOMPARE(findResult(), QString::fromLatin1(lookup.answer));
        QCOMPARE(recorder->beeps(), lookup.beeps);
        QCOMPARE(recorder->calls().size(), static_cast<std::size_t>(lookup.beeps));
    }
    // The lookups leave the message panel of the last search as it was.
    QCOMPARE(panel(PanelMessage), "Found: " + std::to_string(allLetters.words.size()));
    checkWindowWorks();
}

// Covers both failures of reaching the server — no activator, then no registered class — and
// checks that each clears on its own once put right.
void ClientEndToEndTest::deadOrMissingServerThenBack() {
    const ServerWords expected = askServer("QUIZ", 0);
    QCOMPARE(expected.result, S_OK);
    rack()->setText("QUIZ");
    child<QLineEdit>("edFindWord")->setText("QUIZ");

    // No activator on the machine: the system's text, and the window goes on.
    machine->stopActivator();
    go()->click();
    find()->click();
    // The search and the lookup each raise one box with the system's text. The caption is the
    // application title set in main.
    QCOMPARE(boxes().size(), 2u);
    for (const DialogRecorder::Call& box : boxes()) {
        QCOMPARE(box.text, "The RPC server is unavailable.");
        QCOMPARE(box.caption, "Plovette");
    }
    QCOMPARE(list().rowCount(), 0);
    checkWindowWorks();

    // Restarting the activator is enough: the next search and lookup work, and the box count stays
    // at two.
    machine->startActivator();
    go()->click();
    QCOMPARE(panel(PanelMessage), "Found: " + std::to_string(expected.words.size()));
    checkRowsAre(expected.words, 4);
    find()->click();
    QCOMPARE(findResult(), QStringLiteral("Word found!"));
    QCOMPARE(boxes().size(), 2u);

    // The class not registered on the machine, then registered again.
    QCOMPARE(machine->run(rpctest::program("vellacor"), {"-unregserver"}), 0);
    // With the class unregistered, only the search is tried, adding one box with the system's text
    // for that code.
    go()->click();
    QCOMPARE(boxes().size(), 3u);
    QCOMPARE(boxes().back().text, "Class not registered.");
    checkWindowWorks();
    // Once the class is registered again, the next search adds no box and brings back the same
    // rows.
    machine->registerServer(rpctest::program("vellacor"));
    go()->click();
    QCOMPARE(boxes().size(), 3u);
    checkRowsAre(expected.words, 4);
}

void ClientEndToEndTest::selectionInspections() {
    // Cells are given as (column, row). The A sits at column 3 and the T at column 5 of row 3. The
    // selection covers columns 2 to 6 of that row, which gives the pattern ?A?T? that the panel
    // shows.
    auto* board = child<advgrid::TAdvStringGrid>("Board");
    board->setCells(3, 3, "A");
    board->setCells(5, 3, "T");
    board->SelectCells(2, 6, 3, 3);
    rack()->setText("BCSE#");
    // NormalInspect1 asks with the rack, and FuzzyLogic1 with eight blanks in its place; both go
    // through the same checks.
    for (const char* item : {"NormalInspect1", "FuzzyLogic1"}) {
        const bool possibilities = QString(item) == "FuzzyLogic1";
        const ServerWords expected = askSelection(possibilities ? "########" : "BCSE#", "?A?T?");
        QCOMPARE(expected.result, S_OK);
        QVERIFY(!expected.words.empty());
        child<QAction>(item)->trigger();
        QCOMPARE(list().rowCount(), static_cast<int>(expected.words.size()));
        std::map<AnsiString, int> points;
        for (std::size_t i = 0; i < expected.words.size(); ++i) {
            const int row = static_cast<int>(i);
            const AnsiString& word = expected.words[i];
            QCOMPARE(ansi::fromQString(list().text(row, 0)), word);
            // The double word of (3, 3) holds the A: every square of the line scores plain.
            QCOMPARE(list().text(row, 1).toInt(), plainSum(word));
            // Image 3 on every row: no row of a selection inspection is marked as using the whole
            // rack.
            QCOMPARE(list().image(row), 3);
            points[word] = list().text(row, 1).toInt();
        }
        if (possibilities) {
            // Eight blanks: only the A and the T on the board count.
            for (const auto& [word, value] : points)
                QCOMPARE(value, 2);
        } else {
            // C, S and E from the rack, or the blank's h.
            QCOMPARE(points["CASTE"], 7);
            QCOMPARE(points["BASTE"], 7);
            QCOMPARE(points["hASTE"], 4);
        }
        // After a selection inspection, the message panel shows the pattern rather than a count.
        QCOMPARE(panel(PanelMessage), "?A?T?");
        checkWindowWorks();
    }
    QVERIFY(recorder->calls().empty());
}

// Checks the inspection of a line crossed by other words: one row per found word followed by one
// row per crossing, against the server asked directly with the same entries.
void ClientEndToEndTest::attachedWordsInspection() {
    // Row 7, columns 4 to 10, open, with four words crossing it: T above column 4, S below
    // column 6, O above column 8 and E above column 10.
    auto* board = child<advgrid::TAdvStringGrid>("Board");
    board->setCells(4, 6, "T");
    board->setCells(6, 8, "S");
    board->setCells(8, 6, "O");
    board->setCells(10, 6, "E");
    // Selects columns 4 to 10 of row 7, seven open squares for the seven rack letters.
    board->SelectCells(4, 10, 7, 7);
    // Typed in lower case, while the server is asked with AEINRST. The inspection must leave the
    // rack as typed.
    rack()->setText("aeinrst");
    // Squares 1, 3, 5 and 7 of the line are columns 4, 6, 8 and 10. Each entry gives its crossing
    // pattern and the column and row where that word begins.
    const ServerWords expected = askAttached(
        {{"T?", 1, 0, 4, 6}, {"?S", 3, 0, 6, 7}, {"O?", 5, 0, 8, 6}, {"E?", 7, 0, 10, 6}},
        "AEINRST", "???????");
    QCOMPARE(expected.result, S_OK);
    QVERIFY(expected.words.size() >= 7);

    child<QAction>("InspectAttached1")->trigger();
    QVERIFY(recorder->calls().empty());
    QCOMPARE(panel(PanelMessage), "Found: " + std::to_string(expected.words.size()));
    // Five rows per found word: the word itself, then its four crossing words.
    QCOMPARE(list().rowCount(), static_cast<int>(expected.words.size() * 5));
    for (std::size_t i = 0; i < expected.words.size(); ++i) {
        const AnsiString& word = expected.words[i];
        // first is the word's own row; its crossing words follow at first+1 to first+4, in the
        // order of the entries.
        const int first = static_cast<int>(i * 5);
        QCOMPARE(ansi::fromQString(list().text(first, 0)), word);
        QCOMPARE(list().image(first), 4);
        // Seven letters worth 1 each on plain squares (the centre has no multiplier).
        QCOMPARE(list().text(first, 1), QStringLiteral("7"));
        QCOMPARE(list().text(first, 2), QStringLiteral("7"));
        // Built from the entries: T before letter 1, the S after letter 3, O before letter 5, E
        // before letter 7. For "RETAINS" these would be TR, TS, OI and ES.
        const AnsiString crossing[] = {"T" + word.substr(0, 1), word.substr(2, 1) + "S",
                                       "O" + word.substr(4, 1), "E" + word.substr(6, 1)};
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(ansi::fromQString(list().text(first + 1 + k, 0)), crossing[k]);
            QCOMPARE(list().image(first + 1 + k), 5);
            // Two letters worth 1: the S and the O lie on double letters they already cover.
            QCOMPARE(list().text(first + 1 + k, 1), QStringLiteral("2"));
            QCOMPARE(list().text(first + 1 + k, 2), QStringLiteral("2"));
        }
    }
    // The attached inspection leaves the rack as typed.
    QCOMPARE(rack()->text(), QStringLiteral("aeinrst"));
    checkWindowWorks();
    // The action is still enabled after it has run.
    QVERIFY(child<QAction>("InspectAttached1")->isEnabled());

    if (const QByteArray shot = qgetenv("QUARNEL_ATTACHED_SCREENSHOT"); !shot.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(form->screen()->grabWindow(form->winId()).save(QString::fromLocal8Bit(shot)));
    }
}

// The title set here is the caption the error boxes carry. If CoInitialize fails, the run ends
// with 1 before any test.
int main(int argc, char** argv) {
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    ClientEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "client_e2e_test.moc"
