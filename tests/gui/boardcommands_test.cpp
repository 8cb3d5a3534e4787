// The board's popup commands driven through the window against a stand-in server that records
// what it was sent: the two selection inspections, the attached-words inspection and the state
// they leave behind, also when a query fails.

#include "automation/exceptions.h"
#include "formtest.h"
#include "vcl/application.h"
#include "vcl/dialogs.h"

using namespace quarnel;
using guitest::FakeServer;
using guitest::FormFixture;
using guitest::q;
using vcl::DialogRecorder;
using Kind = DialogRecorder::Kind;

namespace {

const AnsiString kRefused =
    "Functionality defunct at function address P > 3001:09A.\r\n"
    "Message: Com'on give me a break huh? Try a dictionary will you? Please? Outta here!";
const AnsiString kNoLine = "Please select a range in one row or column, or fill in the Rack!";

// The entries of an attached-words array as "pattern index direction column row", after
// checking its frame: lower bound 0 and an empty element 0.
QStringList entriesOf(const Variant& attached) {
    QStringList entries;
    if (attached.vt() != (VT_ARRAY | VT_VARIANT) || attached.arrayLowBound(1) != 0 ||
        attached.arrayGet({0}).vt() != VT_EMPTY)
        return {"bad frame"};
    for (std::int32_t i = 1; i <= attached.arrayHighBound(1); ++i) {
        const Variant entry = attached.arrayGet({i});
        if (entry.vt() != (VT_ARRAY | VT_VARIANT) || entry.arrayLowBound(1) != 0 ||
            entry.arrayHighBound(1) != 4 || entry.arrayGet({0}).vt() != VT_BSTR) {
            entries << "bad entry";
            continue;
        }
        QString text = q(entry.arrayGet({0}).toAnsi());
        for (std::int32_t k = 1; k <= 4; ++k) {
            const Variant element = entry.arrayGet({k});
            text += element.vt() == VT_I4 ? QStringLiteral(" %1").arg(element.toInt())
                                          : QStringLiteral(" bad");
        }
        entries << text;
    }
    return entries;
}

} // namespace

class BoardCommandsTest : public QObject, public FormFixture {
    Q_OBJECT

private:
    void select(int firstCol, int lastCol, int firstRow, int lastRow) {
        board()->SelectCells(firstCol, lastCol, firstRow, lastRow);
    }
    QStringList messageBoxes() const {
        QStringList texts;
        for (const DialogRecorder::Call& call : callsOf(Kind::MessageBox))
            texts << q(call.text);
        return texts;
    }
    // The board with crossing words around the line of row 7, columns 3 to 7: ?A???, with S
    // above and O below column 3, E above column 5, nothing by column 6 and N, O below column 7.
    void crossingBoard() {
        across(4, 7, "A");
        down(3, 6, "S.O");
        board()->setCells(5, 6, "E");
        down(7, 8, "NO");
        select(3, 7, 7, 7);
    }

private slots:
    void init() {
        makeForm();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    void cleanup() {
        if (!dropForm())
            QFAIL(
                "a server object outlived its query, or the server saw a call it does not answer");
    }

    void selectionInspectionsOnARowAndAColumn();
    void possibilitiesRefusesOrAsks_data();
    void possibilitiesRefusesOrAsks();
    void inspectWithRackOnOddSelections();
    void aBlankScoresNothing();
    void guardsAndTheItemsDisabledMeanwhile();
    void attachedWordsOnCrossingWords();
    void attachedWordsDownAColumn();
    void attachedWordsSeeABoardEditMadeMeanwhile();
    void inspectionsReadAGrownBoardToItsEdge();
    void attachedWordsWithoutAQuery();
    void attachedWordsBoxForNoLineOrNoRack_data();
    void attachedWordsBoxForNoLineOrNoRack();
    void oddAnswersEndInTheErrorBoxOrAPlainList();
    void failedInspectionsLeaveTheWindowWorking();
    void newEmptiesTheBoardAndNamesItUntitled();
};

void BoardCommandsTest::selectionInspectionsOnARowAndAColumn() {
    nameServer();
    addOldRow();
    across(3, 7, ".A.T.");
    select(3, 7, 7, 7);
    rack()->setText(" ab# ");
    server.words = {"BAITS", "cARTs"};
    action("NormalInspect1")->trigger();

    // The rack as typed; the pattern of the line; each word scored across from column 3, whose
    // free double letter counts (B: 6), and lower-case letters worth nothing.
    QCOMPARE(server.selections.size(), 1u);
    QCOMPARE(server.selections[0].rack, " ab# ");
    QCOMPARE(server.selections[0].pattern, "?A?T?");
    QCOMPARE(server.machines, std::vector<AnsiString>{"\\\\localhost"});
    QCOMPARE(rows(), (QStringList{"BAITS 10 5 3", "cARTs 3 5 3"}));
    QCOMPARE(panel(PanelMessage), "?A?T?");
    // From the start time, after the server object was made: the call's reading of the clock
    // and the end's.
    QCOMPARE(panel(PanelElapsed), "0 (s) 2 (ms)");
    QCOMPARE(panel(PanelBusy), "");
    QCOMPARE(form->busyText(), "Inspecting...");
    QVERIFY(!seiko()->isActive());
    QCOMPARE(rack()->text(), QStringLiteral(" ab# "));

    action("FuzzyLogic1")->trigger();
    QCOMPARE(server.selections.size(), 2u);
    QCOMPARE(server.selections[1].rack, "########");
    QCOMPARE(server.selections[1].pattern, "?A?T?");
    QCOMPARE(rows(), (QStringList{"BAITS 10 5 3", "cARTs 3 5 3"}));
    // Both sent a one-dimensional array of strings with only its element 0.
    for (const FakeServer::PatternCall& call : server.selections) {
        QCOMPARE(call.results.vt(), VT_ARRAY | VT_BSTR);
        QCOMPARE(call.results.parray().elementType(), VT_BSTR);
        QVERIFY(call.results.parray().bounds() == (std::vector<SafeArrayBound>{{0, 1}}));
    }

    // Down column 2 from row 4: scored down, the double letter of row 6 doubling the E.
    board()->setCells(2, 5, "B");
    select(2, 2, 4, 6);
    server.words = {"ABE"};
    action("NormalInspect1")->trigger();
    QCOMPARE(server.selections[2].pattern, "?B?");
    QCOMPARE(rows(), QStringList{"ABE 6 3 3"});
    QCOMPARE(panel(PanelMessage), "?B?");
    action("FuzzyLogic1")->trigger();
    QCOMPARE(server.selections[3].pattern, "?B?");
    QCOMPARE(server.selections[3].rack, "########");
    QVERIFY(inspectItemsEnabled());
    QVERIFY(recorder->calls().empty());
}

void BoardCommandsTest::possibilitiesRefusesOrAsks_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("refused");
    QTest::newRow("seven open squares and a letter") << "A......." << true;
    QTest::newRow("six open squares and a letter") << "......A" << false;
    QTest::newRow("a line without a letter") << "..." << true;
    QTest::newRow("a whole empty row") << "..............." << true;
    QTest::newRow("a line full of letters") << "CAT" << false;
    QTest::newRow("a 2 x 2 selection") << "" << true;
}

void BoardCommandsTest::possibilitiesRefusesOrAsks() {
    QFETCH(QString, line);
    QFETCH(bool, refused);
    nameServer();
    addOldRow();
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "Found: 3");
    if (line.isEmpty()) {
        select(2, 3, 2, 3);
    } else {
        across(0, 9, line.toStdString());
        select(0, static_cast<int>(line.size()) - 1, 9, 9);
    }
    action("FuzzyLogic1")->trigger();
    QVERIFY(inspectItemsEnabled());
    if (refused) {
        QCOMPARE(messageBoxes(), QStringList{q(kRefused)});
        QCOMPARE(callsOf(Kind::MessageBox)[0].caption, "Quarnel");
        QCOMPARE(callsOf(Kind::MessageBox)[0].flags,
                 unsigned(vcl::MB_OK | vcl::MB_ICONINFORMATION));
        QVERIFY(server.machines.empty());
        QCOMPARE(rows(), QStringList{"OLD 1 3 -1"});
        QCOMPARE(panel(PanelMessage), "Found: 3");
    } else {
        QVERIFY(recorder->calls().empty());
        QCOMPARE(server.selections.size(), 1u);
        QCOMPARE(server.selections[0].rack, "########");
        QCOMPARE(q(server.selections[0].pattern), QString(line).replace('.', '?'));
        QCOMPARE(list().rowCount(), 0);
    }
}

void BoardCommandsTest::inspectWithRackOnOddSelections() {
    nameServer();
    rack()->setText("AB");
    // Several rows and columns: the empty pattern goes to the server; the list empties.
    addOldRow();
    select(2, 3, 2, 3);
    action("NormalInspect1")->trigger();
    QCOMPARE(server.selections.back().pattern, "");
    QCOMPARE(list().rowCount(), 0);
    QCOMPARE(panel(PanelMessage), "");

    // One square: itself and the one below, scored down from it; row 14 gives "?" below.
    struct Case {
        int col, row;
        AnsiString pattern;
    };
    board()->setCells(4, 14, "Q");
    board()->setCells(14, 0, "W");
    for (const Case& c : {Case{4, 14, "Q?"}, Case{14, 0, "W?"}, Case{0, 0, "??"}}) {
        select(c.col, c.col, c.row, c.row);
        action("NormalInspect1")->trigger();
        QCOMPARE(server.selections.back().pattern, c.pattern);
    }

    // A line full of letters, lower case and a square of two letters from a file: sent whole.
    across(0, 3, "CAT");
    board()->setCells(3, 3, "xy");
    select(0, 14, 3, 3);
    action("NormalInspect1")->trigger();
    QCOMPARE(server.selections.back().pattern, "CATxy???????????");
    select(0, 3, 3, 3);
    action("NormalInspect1")->trigger();
    QCOMPARE(server.selections.back().pattern, "CATxy");
    QCOMPARE(panel(PanelMessage), "CATxy");
    QVERIFY(inspectItemsEnabled());
    QVERIFY(recorder->calls().empty());
}

void BoardCommandsTest::aBlankScoresNothing() {
    // ?AT on the double letter of row 7, column 3: CAT with a lower-case c scores A and T only.
    nameServer();
    across(3, 7, ".AT");
    select(3, 5, 7, 7);
    rack()->setText("AB#");
    server.words = {"cAT", "BAT"};
    action("NormalInspect1")->trigger();
    QCOMPARE(server.selections[0].rack, "AB#");
    QCOMPARE(rows(), (QStringList{"cAT 2 3 3", "BAT 8 3 3"}));
}

void BoardCommandsTest::guardsAndTheItemsDisabledMeanwhile() {
    // No server name: the message, whatever the item's state, and nothing else.
    addOldRow();
    across(3, 7, ".A");
    select(3, 4, 7, 7);
    rack()->setText("B");
    for (const char* name : {"NormalInspect1", "FuzzyLogic1", "InspectAttached1"}) {
        for (bool enabled : {true, false}) {
            child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "before");
            action(name)->setEnabled(enabled);
            if (QString(name) == "NormalInspect1")
                form->NormalInspect1Click();
            else if (QString(name) == "FuzzyLogic1")
                form->FuzzyLogic1Click();
            else
                form->InspectAttached1Click();
            QCOMPARE(panel(PanelMessage), "Please, specify a servername!");
            QCOMPARE(action(name)->isEnabled(), enabled);
            action(name)->setEnabled(true);
        }
    }
    QCOMPARE(rows(), QStringList{"OLD 1 3 -1"});
    QVERIFY(server.machines.empty());

    // With a server name, a disabled item does nothing.
    nameServer();
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "before");
    action("NormalInspect1")->setEnabled(false);
    form->NormalInspect1Click();
    action("NormalInspect1")->setEnabled(true);
    action("FuzzyLogic1")->setEnabled(false);
    form->FuzzyLogic1Click();
    action("FuzzyLogic1")->setEnabled(true);
    action("InspectAttached1")->setEnabled(false);
    form->InspectAttached1Click();
    action("InspectAttached1")->setEnabled(true);
    QCOMPARE(panel(PanelMessage), "before");
    QVERIFY(server.machines.empty());
    QVERIFY(recorder->calls().empty());

    // While a query runs: the selection inspections disable their two items, the attached-words
    // inspection all three; the message panel then reads "Lookup... attached words".
    struct During {
        bool normal, fuzzy, attached;
        QString message;
        QString busy;
    };
    std::vector<During> during;
    server.duringCall = [&] {
        during.push_back({action("NormalInspect1")->isEnabled(), action("FuzzyLogic1")->isEnabled(),
                          action("InspectAttached1")->isEnabled(), q(panel(PanelMessage)),
                          q(form->busyText())});
    };
    board()->setCells(3, 6, "X");
    server.words = {"BA"};
    action("NormalInspect1")->trigger();
    action("FuzzyLogic1")->trigger();
    action("InspectAttached1")->trigger();
    QCOMPARE(during.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(!during[i].normal && !during[i].fuzzy && during[i].attached);
        QCOMPARE(during[i].busy, QStringLiteral("Inspecting..."));
    }
    QVERIFY(!during[2].normal && !during[2].fuzzy && !during[2].attached);
    QCOMPARE(during[2].message, QStringLiteral("Lookup... attached words"));
    QCOMPARE(during[2].busy, QStringLiteral("Checking..."));
    QVERIFY(inspectItemsEnabled());
}

void BoardCommandsTest::attachedWordsOnCrossingWords() {
    nameServer();
    addOldRow();
    crossingBoard();
    rack()->setText("ab#cd");
    // A word returned twice; a blank's x carried into its crossing word.
    server.words = {"TAxES", "TAxES"};
    action("InspectAttached1")->trigger();

    QCOMPARE(server.attached.size(), 1u);
    const FakeServer::PatternCall& call = server.attached[0];
    QCOMPARE(call.rack, "AB#CD");
    QCOMPARE(call.pattern, "?A???");
    QCOMPARE(entriesOf(call.attachedWords),
             (QStringList{"S?O 1 0 3 6", "E? 3 0 5 6", "?NO 5 0 7 7"}));
    QCOMPARE(call.results.vt(), VT_ARRAY | VT_VARIANT);
    QCOMPARE(call.results.arrayHighBound(1), 0);
    QCOMPARE(rack()->text(), QStringLiteral("ab#cd"));

    // Across from column 3 (its double letter free: T 2), the crossing words down from their
    // first letters (STO crosses that double letter too); lower case counts nothing.
    const QStringList one = {"TAxES 5 5 4", "STO 4 3 5", "Ex 1 2 5", "SNO 3 3 5"};
    QCOMPARE(rows(), one + one);
    QCOMPARE(panel(PanelMessage), "Found: 2");
    // From the start time, before the server object: its making, the call and the end.
    QCOMPARE(panel(PanelElapsed), "0 (s) 3 (ms)");
    QCOMPARE(panel(PanelBusy), "");
    QVERIFY(!seiko()->isActive());
    QVERIFY(inspectItemsEnabled());

    // Such a list is never sorted.
    form->ResultViewColumnClick(1);
    QCOMPARE(rows(), one + one);
    QVERIFY(recorder->calls().empty());
}

void BoardCommandsTest::attachedWordsDownAColumn() {
    // Column 9, rows 2 to 4: ?E?, with R left of row 2 and nothing by row 4.
    nameServer();
    board()->setCells(9, 3, "E");
    board()->setCells(8, 2, "R");
    select(9, 9, 2, 4);
    rack()->setText("BT");
    server.words = {"BET"};
    action("InspectAttached1")->trigger();
    QCOMPARE(entriesOf(server.attached[0].attachedWords), QStringList{"R? 1 1 8 2"});
    // R lies on a double letter that it covers already, so it counts once.
    QCOMPARE(rows(), (QStringList{"BET 5 3 5", "RB 4 2 4"}));
    QCOMPARE(panel(PanelMessage), "Found: 1");
}

void BoardCommandsTest::attachedWordsSeeABoardEditMadeMeanwhile() {
    // Row 2, columns 0 to 2, open, with X above column 0 only. A letter put below column 2
    // while the first square is visited counts for the third; the listing reads the board anew.
    // The double word of (2, 2) doubles both words that cover it.
    nameServer();
    board()->setCells(0, 1, "X");
    select(0, 2, 2, 2);
    rack()->setText("ABC");
    QTimer::singleShot(0, form.get(), [this] { board()->setCells(2, 3, "Y"); });
    server.words = {"ABC"};
    action("InspectAttached1")->trigger();
    QCOMPARE(entriesOf(server.attached[0].attachedWords),
             (QStringList{"X? 1 0 0 1", "?Y 3 0 2 2"}));
    QCOMPARE(rows(), (QStringList{"ABC 14 3 4", "XA 9 2 5", "CY 14 2 5"}));
}

void BoardCommandsTest::inspectionsReadAGrownBoardToItsEdge() {
    // A board file of 16 lines of 16 fields gives the grid a 16th row and column.
    nameServer();
    board()->setRowCount(16);
    board()->setColCount(16);
    board()->setCells(0, 15, "Q");
    select(0, 0, 14, 14);
    rack()->setText("AB");
    action("NormalInspect1")->trigger();
    QCOMPARE(server.selections.back().pattern, "?Q");

    // Column 15, rows 0 to 2: ?Q?, with A, B and C in column 14 beside it. Only the open
    // squares are visited; column 15 lies off the premium map.
    board()->setCells(15, 1, "Q");
    down(14, 0, "ABC");
    select(15, 15, 0, 2);
    server.words = {"SQI"};
    action("InspectAttached1")->trigger();
    QCOMPARE(server.attached.back().pattern, "?Q?");
    QCOMPARE(entriesOf(server.attached.back().attachedWords),
             (QStringList{"A? 1 1 14 0", "C? 3 1 14 2"}));
    QCOMPARE(rows(), (QStringList{"SQI 12 3 5", "AS 2 2 4", "CI 4 2 4"}));
}

void BoardCommandsTest::attachedWordsWithoutAQuery() {
    nameServer();
    rack()->setText("AB");
    struct Case {
        const char* what;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"open squares without neighbours",
         [&] {
             across(3, 7, ".A..");
             select(3, 6, 7, 7);
         }},
        {"a line full of letters, lettered squares around",
         [&] {
             across(3, 7, "CAT");
             down(2, 6, "X.Y");
             down(6, 6, "X.Y");
             select(3, 5, 7, 7);
         }},
        {"GRATITUD, one letter short",
         [&] {
             across(3, 7, "GRATITUD");
             select(3, 10, 7, 7);
         }},
        {"GRATITUDES, one letter long",
         [&] {
             across(3, 7, "GRATITUDES");
             select(3, 12, 7, 7);
         }},
    };
    for (const Case& c : cases) {
        board()->ClearCells();
        c.setUp();
        child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelElapsed, "");
        clock += 0.25 / (24 * 60 * 60);
        action("InspectAttached1")->trigger();
        QVERIFY2(server.machines.empty(), c.what);
        QCOMPARE(panel(PanelMessage), "No attached words found...");
        // No server: the end's reading only.
        QCOMPARE(panel(PanelElapsed), "0 (s) 1 (ms)");
        QVERIFY2(!form->creditsRunning() && !boardEmpty(), c.what);
        QVERIFY(inspectItemsEnabled());
    }

    // VT_BOOL from the server: no word.
    addOldRow();
    board()->ClearCells();
    crossingBoard();
    action("InspectAttached1")->trigger();
    QCOMPARE(server.attached.size(), 1u);
    QCOMPARE(panel(PanelMessage), "No words found...");
    QCOMPARE(list().rowCount(), 0);
    QVERIFY(recorder->calls().empty());
}

void BoardCommandsTest::attachedWordsBoxForNoLineOrNoRack_data() {
    QTest::addColumn<QString>("rackText");
    QTest::addColumn<bool>("twoByTwo");
    QTest::newRow("empty rack") << "" << false;
    QTest::newRow("a rack of spaces") << "   " << false;
    QTest::newRow("2 x 2 selection") << "AB" << true;
    QTest::newRow("GRATITUDE with an empty rack") << "" << false;
}

void BoardCommandsTest::attachedWordsBoxForNoLineOrNoRack() {
    QFETCH(QString, rackText);
    QFETCH(bool, twoByTwo);
    nameServer();
    addOldRow();
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "before");
    if (QString(QTest::currentDataTag()).startsWith("GRATITUDE")) {
        across(3, 7, "GRATITUDE");
        select(3, 11, 7, 7);
    } else {
        crossingBoard();
        if (twoByTwo)
            select(3, 4, 7, 8);
    }
    rack()->setText(rackText);
    action("InspectAttached1")->trigger();
    QCOMPARE(messageBoxes(), QStringList{q(kNoLine)});
    QCOMPARE(callsOf(Kind::MessageBox)[0].caption, "Quarnel");
    QCOMPARE(callsOf(Kind::MessageBox)[0].flags, 48u);
    QVERIFY(server.machines.empty());
    QCOMPARE(rows(), QStringList{"OLD 1 3 -1"});
    QCOMPARE(panel(PanelMessage), "before");
    QVERIFY(!boardEmpty());
    QVERIFY(!form->creditsRunning());
    QVERIFY(inspectItemsEnabled());
}

void BoardCommandsTest::oddAnswersEndInTheErrorBoxOrAPlainList() {
    nameServer();
    rack()->setText("ABC");
    crossingBoard();
    const auto array = [](std::initializer_list<Variant> elements) {
        SafeArray a = SafeArray::vector(VT_VARIANT, 0, static_cast<std::int32_t>(elements.size()));
        std::size_t i = 1;
        for (const Variant& v : elements)
            a.at(i++) = v;
        return Variant(std::move(a));
    };
    struct Case {
        const char* what;
        Variant answer;
        QStringList rows;
        QString box;
    };
    const Case cases[] = {
        {"VT_BOOL true", Variant(true), {}, {}},
        {"numbers for words", array({Variant(std::int32_t(42))}), {"42 0 2 4", "S4O 2 3 5"}, {}},
        // A word too short to reach a crossing square forms no crossing word there.
        {"a word shorter than the pattern",
         array({Variant::fromAnsi(" TA ")}),
         {"TA 3 2 4", "STO 4 3 5"},
         {}},
        {"an empty answer array", Variant(SafeArray::vector(VT_BSTR, 0, -1)), {}, {}},
        {"an array in an array", array({array({})}), {}, "Invalid variant type conversion"},
        {"a number", Variant(std::int32_t(3)), {}, "Variant is not an array"},
    };
    for (const Case& c : cases) {
        recorder->clear();
        server.attachedAnswer = c.answer;
        action("InspectAttached1")->trigger();
        QCOMPARE(rows(), c.rows);
        QCOMPARE(errorBoxes(), c.box.isEmpty() ? QStringList() : QStringList{c.box + "."});
        QVERIFY2(inspectItemsEnabled(), c.what);
        QVERIFY2(!seiko()->isActive(), c.what);
    }

    // The same for the selection inspections.
    select(3, 7, 7, 7);
    for (const char* item : {"NormalInspect1", "FuzzyLogic1"}) {
        recorder->clear();
        server.selectionAnswer = Variant(true);
        action(item)->trigger();
        QCOMPARE(errorBoxes(), QStringList{"Variant is not an array."});
        server.selectionAnswer = array({Variant(std::int32_t(7)), Variant()});
        action(item)->trigger();
        QCOMPARE(rows(), (QStringList{"7 0 1 3", " 0 0 2"}));
        QVERIFY(inspectItemsEnabled());
    }
}

void BoardCommandsTest::failedInspectionsLeaveTheWindowWorking() {
    nameServer();
    rack()->setText("ABC");
    crossingBoard();
    struct AtBox {
        bool itemsEnabled;
        bool blinking;
        QString busy;
        int liveObjects;
    };
    std::vector<AtBox> atBox;
    recorder->whileShown = [&](const DialogRecorder::Call& call) {
        if (call.kind == Kind::ExceptionBox)
            atBox.push_back({inspectItemsEnabled(), seiko()->isActive(), q(panel(PanelBusy)),
                             server.liveObjects});
    };
    // The blink shows its text when the failure comes.
    server.duringCall = [&] { form->SeikoTimer(); };
    const char* const items[] = {"NormalInspect1", "FuzzyLogic1", "InspectAttached1"};

    server.failCreation = [] { throw EOleSysError(AnsiString(), HRESULT(0x800706BA)); };
    for (const char* item : items) {
        addOldRow();
        action(item)->trigger();
        // The list was not cleared: the server object came first.
        QCOMPARE(list().rowCount(), QString(item) == "InspectAttached1" ? 0 : 1);
    }
    QCOMPARE(errorBoxes(), QStringList(3, "The RPC server is unavailable."));

    server.failCreation = nullptr;
    server.failCall = E_UNEXPECTED;
    server.errorDescription = "Word list not loaded.. \r\n";
    for (const char* item : items)
        action(item)->trigger();
    QCOMPARE(errorBoxes().mid(3), QStringList(3, "Word list not loaded."));

    QCOMPARE(atBox.size(), 6u);
    for (const AtBox& state : atBox) {
        QVERIFY(state.itemsEnabled);
        QVERIFY(!state.blinking);
        QCOMPARE(state.busy, QString());
        QCOMPARE(state.liveObjects, 0);
    }

    // The server is back.
    server.failCall.reset();
    server.words = {"TAxES"};
    action("InspectAttached1")->trigger();
    QCOMPARE(panel(PanelMessage), "Found: 1");
    action("NormalInspect1")->trigger();
    QCOMPARE(panel(PanelMessage), "?A???");
    QCOMPARE(errorBoxes().size(), 6);
}

void BoardCommandsTest::newEmptiesTheBoardAndNamesItUntitled() {
    across(0, 0, "ABCDEFGHIJKLMNO");
    down(14, 0, "ABCDEFGHIJKLMNO");
    board()->SelectCells(2, 5, 3, 3);
    rack()->setText("XYZ");
    addOldRow();
    form->EditMode1Click();
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "Found: 3");
    form->SetCaptionFileName("/tmp/some.gam");
    action("New1")->trigger();
    QVERIFY(boardEmpty());
    QCOMPARE(form->windowTitle(), QStringLiteral("Plovette [untitled]"));
    QCOMPARE(form->fileName(), "");
    QVERIFY(!form->creditsRunning());
    // Nothing else changes.
    QCOMPARE(board()->Selection(), (advgrid::TGridRect{2, 3, 5, 3}));
    QCOMPARE(board()->RowCount(), 15);
    QCOMPARE(board()->ColCount(), 15);
    QCOMPARE(panel(PanelMode), "INSPECT");
    QCOMPARE(panel(PanelMessage), "Found: 3");
    QCOMPARE(rack()->text(), QStringLiteral("XYZ"));
    QCOMPARE(rows(), QStringList{"OLD 1 3 -1"});
    QVERIFY(recorder->calls().empty());
}

int main(int argc, char** argv) {
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    BoardCommandsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "boardcommands_test.moc"
