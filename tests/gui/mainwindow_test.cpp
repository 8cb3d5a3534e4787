// The board client's main window driven through its widgets: start state, modes, board colours
// and editing, the server name, the queries against a stand-in server, and the result list.

#include "automation/exceptions.h"
#include "fakequillbox.h"
#include "formtest.h"
#include "quarnel/frmMain.h"
#include "quarnel/imagelist.h"
#include "testsupport/dialogrecorder.h"
#include "vcl/application.h"
#include "vcl/graphics.h"
#include "vcl/radiogroup.h"
#include "vcl/statusbar.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace quarnel;
using advgrid::TAdvStringGrid;
using guitest::q;
using vcl::DialogRecorder;
using Kind = DialogRecorder::Kind;

namespace {

constexpr double kSecond = 1.0 / (24 * 60 * 60);

} // namespace

class MainWindowTest : public QObject, public guitest::FormFixture {
    Q_OBJECT

private:
    QLineEdit* findWord() const { return child<QLineEdit>("edFindWord"); }
    QPushButton* go() const { return child<QPushButton>("Button1"); }
    QPushButton* find() const { return child<QPushButton>("Button2"); }
    QLabel* findResult() const { return child<QLabel>("lblFindResult"); }
    TImageList* images() const { return child<TImageList>("ImageList1"); }

    // The index of the picture in ImageList1, -1 for none.
    int imageOf(const QIcon& icon) const {
        if (icon.isNull())
            return -1;
        for (int i = 0; i < images()->Count(); ++i)
            if (images()->icon(i).cacheKey() == icon.cacheKey())
                return i;
        return -2;
    }
    int headerImage(int column) const { return imageOf(list().headerIcon(column)); }

    QStringList rowTexts(int column) const {
        QStringList texts;
        for (int i = 0; i < list().rowCount(); ++i)
            texts << list().text(i, column);
        return texts;
    }

    void typeInto(QWidget* widget, const QString& text) {
        widget->setFocus();
        QTest::keyClicks(widget, text);
    }
    void clickHeader(int column) {
        QHeaderView* header = results()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    QPoint centre(int col, int row) const { return board()->CellRect(col, row).center(); }
    QColor pixelOf(int col, int row) const {
        board()->viewport()->repaint();
        const QImage image = board()->viewport()->grab().toImage();
        return image.pixelColor(board()->CellRect(col, row).bottomRight() - QPoint(1, 1));
    }

private slots:
    void init();
    void cleanup();

    void freshStartState();
    void theFirstKeysGoToTheRackAndEnterSearches();
    void componentsMenusAndPopup();
    void enterRunsTheRackSearchUnlessTheControlUsesIt();
    void f6TogglesEveryPlaceTheModeShows();
    void squareColours();
    void typingOnSquaresInEditMode();
    void rightClickOpensThePopupOnlyInInspectMode();
    void serverNameAnswers_data();
    void serverNameAnswers();
    void withoutServerNameQueriesOnlySayIt();
    void rackSearchStepByStep();
    void oddWordsAreListedAndScored();
    void oddAnswersEndInTheErrorBox();
    void elapsedTimeTexts_data();
    void elapsedTimeTexts();
    void busyBlinkAlternatesAndKeepsItsPhase();
    void dictionaryCheck();
    void theFocusComesBackToTheCommandThatHadIt();
    void altFDoesOneThingOnEachPage();
    void headerCaptionsStayWholeBesideTheSortMark();
    void failedQueriesLeaveTheWindowWorking();
    void sortingByColumnsWithTheirMarks();
    void noSortOnAnEmptyList();
    void exitClosesWithoutAQuestion();
};

void MainWindowTest::init() {
    QVERIFY(open());
}

void MainWindowTest::cleanup() {
    close();
    QCOMPARE(server.liveObjects, 0);
    if (!server.unexpected.empty())
        QFAIL(qPrintable("unexpected call of " + q(server.unexpected.front())));
}

void MainWindowTest::freshStartState() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Plovette [untitled]"));
    QCOMPARE(panel(PanelMode), "EDIT");
    for (int p : {PanelBusy, PanelMessage, PanelElapsed})
        QCOMPARE(panel(p), "");
    QVERIFY(action("EditMode1")->isChecked());
    QVERIFY(board()->Options() & advgrid::goEditing);
    QCOMPARE(board()->SelectionColor(), vcl::clHighlight());
    QCOMPARE(child<vcl::TRadioGroup>("rdgFindOptions")->ItemIndex(), 0);
    QCOMPARE(rack()->text(), QString());
    QCOMPARE(findWord()->text(), QString());
    QCOMPARE(findResult()->text(), QString());
    QCOMPARE(list().rowCount(), 0);
    QCOMPARE(child<QTabWidget>("PageControl1")->currentWidget(), child<QWidget>("TabSheet1"));
    QCOMPARE(form->serverName(), "");
    QCOMPARE(form->fileName(), "");
    QCOMPARE(form->creditsRunning(), false);
    QCOMPARE(form->sortColumn(), 0);
    QCOMPARE(form->busyText(), "");
    QVERIFY(!seiko()->isActive());
    QCOMPARE(seiko()->interval(), 200);
    QCOMPARE(seiko()->property("Tag").toInt(), 0);
    for (QWidget* trigger : {static_cast<QWidget*>(go()), static_cast<QWidget*>(find())})
        QVERIFY(trigger->isEnabled());
    for (const char* item : {"NormalInspect1", "FuzzyLogic1", "InspectAttached1"})
        QVERIFY(action(item)->isEnabled());
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c)
            QCOMPARE(board()->Cells(c, r), "");
    // "&Go" is the one default button; the window can be minimised but not maximised.
    QVERIFY(go()->isDefault());
    QVERIFY(!find()->isDefault());
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
}

void MainWindowTest::componentsMenusAndPopup() {
    const struct {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
    } items[] = {
        {"New1", "&New", {}},
        {"Open1", "&Open...", {}},
        {"Save1", "&Save", {}},
        {"SaveAs1", "Save &As...", {}},
        {"Exit1", "E&xit", {}},
        {"Cut1", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"Copy1", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"Paste1", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"PasteSpecial1", "Paste &from source...", {}},
        {"EditMode1", "&Edit Mode", QKeySequence(Qt::Key_F6)},
        {"Servername1", "Server name...", QKeySequence(Qt::Key_F7)},
        {"Index1", "&Index", {}},
        {"About1", "&About...", {}},
        {"NormalInspect1", "Inspect with &Rack", {}},
        {"FuzzyLogic1", "Inspect &possibilities", {}},
        {"InspectAttached1", "Inspect Attached words", {}},
    };
    for (const auto& item : items) {
        QAction* a = action(item.name);
        QVERIFY2(a, item.name);
        QCOMPARE(a->text(), QString::fromLatin1(item.caption));
        QCOMPARE(a->shortcut(), item.shortcut);
    }
    QVERIFY(action("N2")->isSeparator());

    // The menus in their order, each with its items in order.
    const QList<QAction*> menus = child<QMenuBar>("MainMenu1")->actions();
    QStringList menuCaptions;
    for (QAction* menu : menus)
        menuCaptions << menu->text();
    QCOMPARE(menuCaptions, (QStringList{"&File", "&Edit", "&Tools", "&Help"}));
    const auto names = [this](const char* menu) {
        QStringList list;
        for (QAction* a : child<QMenu>(menu)->actions())
            list << a->objectName();
        return list;
    };
    QCOMPARE(names("File1"), (QStringList{"New1", "Open1", "Save1", "SaveAs1", "N2", "Exit1"}));
    QCOMPARE(names("Edit1"), (QStringList{"Cut1", "Copy1", "Paste1", "PasteSpecial1"}));
    QCOMPARE(names("Tools1"), (QStringList{"EditMode1", "Servername1"}));
    QCOMPARE(names("Help1"), (QStringList{"Index1", "About1"}));
    QCOMPARE(names("PopupMenu1"),
             (QStringList{"NormalInspect1", "FuzzyLogic1", "InspectAttached1"}));

    for (const char* name :
         {"StatusBar1",   "Panel1",     "Panel2",    "Panel3",        "Panel4",
          "Splitter1",    "Label1",     "edRack",    "Button1",       "rdgFindOptions",
          "PageControl1", "TabSheet1",  "TabSheet4", "ResultView",    "GroupBox1",
          "Label2",       "edFindWord", "Button2",   "lblFindResult", "Board",
          "Seiko",        "Saver",      "Opener",    "ImageList1"})
        QVERIFY2(form->findChild<QObject*>(QString::fromLatin1(name)), name);

    QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("Rack letters:"));
    QCOMPARE(go()->text(), QStringLiteral("&Go"));
    QCOMPARE(find()->text(), QStringLiteral("&Find"));
    QCOMPARE(child<QLabel>("Label2")->text(), QStringLiteral("Word:"));
    QCOMPARE(child<QGroupBox>("GroupBox1")->title(), QStringLiteral("Dictionary:"));
    auto* options = child<vcl::TRadioGroup>("rdgFindOptions");
    QCOMPARE(options->itemCount(), 2);
    QCOMPARE(options->button(0)->text(), QStringLiteral("Find words &out of letters of rack"));
    QCOMPARE(options->button(1)->text(), QStringLiteral("Find words with &all letters of rack"));
    auto* pages = child<QTabWidget>("PageControl1");
    QCOMPARE(pages->tabText(0), QStringLiteral("&Results"));
    QCOMPARE(pages->tabText(1), QStringLiteral("&Statistics:"));
    for (const char* dialog : {"Saver", "Opener"}) {
        QObject* d = form->findChild<QObject*>(QString::fromLatin1(dialog));
        QCOMPARE(d->property("DefaultExt").toString(), QStringLiteral("gam"));
        QCOMPARE(d->property("Filter").toString(), QStringLiteral("Pelmora files (*.gam)|*.gam"));
    }

    // The result list's columns, with the "Word" column's mark from the start.
    QCOMPARE(list().columnCount(), 3);
    QCOMPARE(list().headerText(0), QStringLiteral("Word"));
    QCOMPARE(list().headerText(1), QStringLiteral("Points"));
    QCOMPARE(list().headerText(2), QStringLiteral("Length"));
    // The captions in the window's face, as the rows.
    QCOMPARE(results()->horizontalHeader()->font(), results()->font());
    QCOMPARE(results()->columnWidth(0), 75);
    // At least the design's widths; wider where the caption needs it beside the sort mark.
    QVERIFY(results()->columnWidth(1) >= 50);
    QVERIFY(results()->columnWidth(2) >= 50);
    QCOMPARE(headerImage(0), 0);
    QCOMPARE(headerImage(1), -1);
    QCOMPARE(headerImage(2), -1);

    // Six pictures of 16 by 16 pixels, each different.
    QCOMPARE(images()->Count(), 6);
    std::set<qint64> distinct;
    for (int i = 0; i < images()->Count(); ++i) {
        const QImage picture = images()->icon(i).pixmap(16, 16).toImage();
        QCOMPARE(picture.size(), QSize(16, 16));
        QVERIFY(picture.hasAlphaChannel());
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        distinct.insert(picture.cacheKey());
        QVERIFY(picture != images()->icon((i + 1) % 6).pixmap(16, 16).toImage());
    }

    // The status bar's panels: widths and alignments; the last one reaches the bar's end.
    auto* bar = child<vcl::StatusBar>("StatusBar1");
    QCOMPARE(bar->panelCount(), 4);
    QCOMPARE(bar->panelRect(0).width(), 80);
    QCOMPARE(bar->panelRect(1).width(), 80);
    QCOMPARE(bar->panelRect(2).width(), 275);
    QCOMPARE(bar->panelRect(3).right(), bar->width() - 1);
    const int before = bar->panelRect(3).width();
    form->resize(form->width() + 40, form->height());
    QTRY_COMPARE(bar->panelRect(3).width(), before + 40);

    // The tab order: the pages, then the rack box, then the board.
    QWidget* focus = child<QTabWidget>("PageControl1")->tabBar();
    focus->setFocus();
    QStringList chain;
    for (int i = 0; i < 6; ++i) {
        focus = focus->nextInFocusChain();
        while (!(focus->focusPolicy() & Qt::TabFocus) || !focus->isVisible() || !focus->isEnabled())
            focus = focus->nextInFocusChain();
        chain << (focus->objectName().isEmpty() ? focus->metaObject()->className()
                                                : focus->objectName());
    }
    QCOMPARE(chain, (QStringList{"ResultView", "edRack", "Button1", "QRadioButton", "QRadioButton",
                                 "Board"}));
}

// A new window takes the rack first: the keys typed into it, through the window system as the
// keyboard sends them, land in the rack edit, and Enter runs the rack search.
void MainWindowTest::theFirstKeysGoToTheRackAndEnterSearches() {
    QCOMPARE(QApplication::focusWidget(), rack());
    nameServer();
    QWindow* window = form->windowHandle();
    for (const char key : {'a', 'b', '#'})
        QTest::keyClick(window, key);
    QCOMPARE(rack()->text(), QStringLiteral("ab#"));
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(server.racks, std::vector<AnsiString>{"AB#"});
    QCOMPARE(rack()->text(), QStringLiteral("AB#"));
}

void MainWindowTest::enterRunsTheRackSearchUnlessTheControlUsesIt() {
    nameServer();
    rack()->setFocus();
    QTest::keyClick(rack(), Qt::Key_Return);
    QCOMPARE(server.racks.size(), 1u);

    // From the dictionary's word edit too: the rack search, not the dictionary check.
    child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    typeInto(findWord(), "cat");
    QTest::keyClick(findWord(), Qt::Key_Enter);
    QCOMPARE(server.racks.size(), 2u);
    QVERIFY(server.lookups.empty());

    // The board uses Enter in EDIT mode (it opens the square's editor); in INSPECT mode it does
    // not.
    board()->setFocus();
    QTest::keyClick(board(), Qt::Key_Return);
    QVERIFY(board()->EditorMode());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(server.racks.size(), 2u);
    form->EditMode1Click();
    QTest::keyClick(board(), Qt::Key_Return);
    QCOMPARE(server.racks.size(), 3u);
}

void MainWindowTest::f6TogglesEveryPlaceTheModeShows() {
    board()->setCells(4, 4, "A");
    board()->SelectCells(2, 5, 3, 6);
    const advgrid::TGridRect selection = board()->Selection();
    const auto options = board()->Options();

    QTest::keyClick(form.get(), Qt::Key_F6);
    QCOMPARE(panel(PanelMode), "INSPECT");
    QVERIFY(!action("EditMode1")->isChecked());
    QVERIFY(!(board()->Options() & advgrid::goEditing));
    QCOMPARE(board()->Options(), options & ~advgrid::TGridOptions(advgrid::goEditing));
    QCOMPARE(board()->SelectionColor(), QColor(255, 0, 0));
    // The selection shows in red.
    QCOMPARE(pixelOf(3, 4), QColor(255, 0, 0));

    QTest::keyClick(form.get(), Qt::Key_F6);
    QCOMPARE(panel(PanelMode), "EDIT");
    QVERIFY(action("EditMode1")->isChecked());
    QCOMPARE(board()->Options(), options);
    QCOMPARE(board()->SelectionColor(), vcl::clHighlight());
    QCOMPARE(pixelOf(3, 4), vcl::clHighlight());

    // Nothing else changed.
    QCOMPARE(board()->Selection(), selection);
    QCOMPARE(board()->Cells(4, 4), "A");
    for (int p : {PanelBusy, PanelMessage, PanelElapsed})
        QCOMPARE(panel(p), "");
}

void MainWindowTest::squareColours() {
    const struct {
        int col, row;
        QColor colour;
    } squares[] = {
        {0, 0, QColor(255, 0, 0)},       {7, 7, QColor(255, 0, 255)}, {1, 1, QColor(249, 167, 255)},
        {5, 1, QColor(0, 0, 255)},       {3, 0, QColor(0, 255, 255)}, {1, 0, QColor(255, 255, 0)},
        {14, 14, QColor(255, 0, 0)},     {7, 14, QColor(255, 0, 0)},  {6, 6, QColor(0, 255, 255)},
        {13, 13, QColor(249, 167, 255)},
    };
    // The current square is painted as selected; keep it away from the squares looked at.
    board()->SelectCells(10, 10, 12, 12);
    for (const auto& s : squares)
        QCOMPARE(pixelOf(s.col, s.row), s.colour);

    // The event gives every square of the board one of the six colours, never the grid's own.
    const std::set<QRgb> six = {QColor(255, 255, 0).rgb(),   QColor(0, 255, 255).rgb(),
                                QColor(249, 167, 255).rgb(), QColor(0, 0, 255).rgb(),
                                QColor(255, 0, 0).rgb(),     QColor(255, 0, 255).rgb()};
    std::map<QRgb, int> counts;
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 15; ++c) {
            QBrush brush(vcl::clBtnFace());
            QFont font;
            form->BoardGetCellColor(board(), r, c, {}, brush, font);
            QVERIFY(six.count(brush.color().rgb()));
            ++counts[brush.color().rgb()];
        }
    QCOMPARE(counts[QColor(255, 255, 0).rgb()], 164);
    QCOMPARE(counts[QColor(255, 0, 255).rgb()], 1);

    // Cells beyond the board, as a larger board file makes them, keep the grid's colour.
    board()->setRowCount(16);
    form->resize(form->width(), form->height() + 60);
    QTRY_VERIFY(board()->viewport()->rect().contains(board()->CellRect(7, 15)));
    QCOMPARE(pixelOf(0, 15), vcl::clBtnFace());
    QCOMPARE(pixelOf(7, 15), vcl::clBtnFace());
    QCOMPARE(pixelOf(0, 14), QColor(255, 0, 0));
    QBrush brush(vcl::clBtnFace());
    QFont font;
    form->BoardGetCellColor(board(), 15, 0, {}, brush, font);
    QCOMPARE(brush.color(), vcl::clBtnFace());

    AnsiString mask;
    form->BoardGetEditMask(board(), 3, 3, mask);
    QCOMPARE(mask, ">L<");
}

void MainWindowTest::typingOnSquaresInEditMode() {
    board()->setFocus();
    board()->SelectCells(4, 4, 6, 6);
    QTest::keyClicks(board(), "q");
    QCOMPARE(board()->Cells(4, 6), "Q");
    QVERIFY(!board()->EditorMode());
    QCOMPARE(board()->Selection(), (advgrid::TGridRect{4, 6, 4, 6}));

    board()->SelectCells(8, 8, 2, 2);
    for (const char* refused : {"7", "#"}) {
        QTest::keyClicks(QApplication::focusWidget(), refused);
        QCOMPARE(board()->Cells(8, 2), "");
    }
    QCOMPARE(recorder->beeps(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!board()->EditorMode());
    QCOMPARE(board()->Cells(8, 2), "");

    board()->setCells(1, 1, "A");
    board()->SelectCells(1, 1, 1, 1);
    QTest::keyClicks(board(), "B");
    QCOMPARE(board()->Cells(1, 1), "B");
    QCOMPARE(board()->Selection(), (advgrid::TGridRect{1, 1, 1, 1}));
    QCOMPARE(recorder->calls().size(), 2u);

    // In INSPECT mode typing changes no square.
    form->EditMode1Click();
    QTest::keyClicks(board(), "Z");
    QCOMPARE(board()->Cells(1, 1), "B");
    QVERIFY(!board()->EditorMode());
}

void MainWindowTest::rightClickOpensThePopupOnlyInInspectMode() {
    auto* popup = child<QMenu>("PopupMenu1");
    board()->SelectCells(2, 4, 3, 3);
    QTest::mouseClick(board()->viewport(), Qt::RightButton, {}, centre(9, 9));
    QVERIFY(!popup->isVisible());

    form->EditMode1Click();
    board()->SelectCells(2, 4, 3, 3);
    const advgrid::TGridRect selection = board()->Selection();
    QTest::mouseClick(board()->viewport(), Qt::LeftButton, {}, centre(9, 9));
    QVERIFY(!popup->isVisible());

    board()->SelectCells(2, 4, 3, 3);
    const QPoint at = centre(9, 9);
    QTest::mouseClick(board()->viewport(), Qt::RightButton, {}, at);
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->geometry().topLeft(), board()->viewport()->mapToGlobal(at));
    QCOMPARE(board()->Selection(), selection);
    popup->close();
    QTRY_VERIFY(!popup->isVisible());
}

void MainWindowTest::serverNameAnswers_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("name");
    QTest::addRow("plain") << false << "wordhost"
                           << "\\\\wordhost";
    QTest::addRow("blanks around") << false << "  wordhost \t"
                                   << "\\\\wordhost";
    QTest::addRow("two backslashes") << false << "\\\\wordhost"
                                     << "\\\\wordhost";
    QTest::addRow("one backslash") << false << "\\wordhost"
                                   << "\\\\\\wordhost";
    QTest::addRow("inner backslashes") << false << "word\\\\host"
                                       << "word\\\\host";
    QTest::addRow("empty") << false << ""
                           << "";
    QTest::addRow("blanks only") << false << "   "
                                 << "";
    QTest::addRow("cancel") << true << ""
                            << "";
}

void MainWindowTest::serverNameAnswers() {
    QFETCH(bool, cancel);
    QFETCH(QString, answer);
    QFETCH(QString, name);
    // A name in use beforehand: every answer replaces it, an empty one too.
    nameServer("previous");
    if (cancel)
        recorder->answerInputBox(std::nullopt);
    else
        recorder->answerInputBox(ansi::fromQString(answer));
    QTest::keyClick(form.get(), Qt::Key_F7);

    const std::vector<DialogRecorder::Call> asked = recorder->callsOf(Kind::InputBox);
    QCOMPARE(asked.size(), 1u);
    QCOMPARE(asked[0].caption, "Plovette");
    QCOMPARE(asked[0].text, "Name of the server where the Vellacor is located");
    QCOMPARE(asked[0].defaultText, "");
    QCOMPARE(q(form->serverName()), name);
    QCOMPARE(recorder->beeps(), name.isEmpty() ? 1 : 0);
    // The name in use is shown nowhere.
    for (int p = 0; p < 4; ++p)
        QVERIFY(!q(panel(p)).contains("wordhost"));
    if (!name.isEmpty()) {
        go()->click();
        QCOMPARE(q(server.machines.back()), name);
    }
}

void MainWindowTest::withoutServerNameQueriesOnlySayIt() {
    rack()->setText("abc");
    findResult()->setText("Word found!");
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelElapsed, "1 (s) 2 (ms)");
    go()->click();
    QCOMPARE(panel(PanelMessage), "Please, specify a servername!");
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "");
    find()->click();
    QCOMPARE(panel(PanelMessage), "Please, specify a servername!");

    QVERIFY(server.machines.empty());
    QCOMPARE(rack()->text(), QStringLiteral("abc"));
    QCOMPARE(findResult()->text(), QStringLiteral("Word found!"));
    QCOMPARE(panel(PanelElapsed), "1 (s) 2 (ms)");
    QCOMPARE(panel(PanelBusy), "");
    QVERIFY(!seiko()->isActive());
    QVERIFY(go()->isEnabled() && find()->isEnabled());
    QVERIFY(recorder->calls().empty());
}

void MainWindowTest::rackSearchStepByStep() {
    nameServer();
    server.words = {"CAB", "BAD", "ABCD", "A"};
    // Rows of an earlier query go first.
    addOldRow();
    struct Seen {
        bool goEnabled;
        bool blinking;
        QString rack;
        int rows;
    };
    std::vector<Seen> seen;
    server.duringCall = [&] {
        seen.push_back({go()->isEnabled(), seiko()->isActive(), rack()->text(), list().rowCount()});
        clock += 0.25 * kSecond;
    };
    typeInto(rack(), "abc#");
    go()->click();

    QCOMPARE(server.racks, (std::vector<AnsiString>{"ABC#"}));
    QCOMPARE(server.options, (std::vector<int>{0}));
    QCOMPARE(server.machines, (std::vector<AnsiString>{"\\\\localhost"}));
    QCOMPARE(seen.size(), 1u);
    QVERIFY(!seen[0].goEnabled);
    QVERIFY(seen[0].blinking);
    QCOMPARE(seen[0].rack, QStringLiteral("ABC#"));
    QCOMPARE(seen[0].rows, 0);
    QCOMPARE(form->busyText(), "Searching...");

    QCOMPARE(rack()->text(), QStringLiteral("ABC#"));
    QCOMPARE(panel(PanelMessage), "Found: 4");
    // From the start time, after the server object: the call's reading of the clock, its
    // 250 ms and the end's reading.
    QCOMPARE(panel(PanelElapsed), "0 (s) 252 (ms)");
    QCOMPARE(panel(PanelBusy), "");
    QVERIFY(!seiko()->isActive());
    QVERIFY(go()->isEnabled());
    QCOMPARE(rowTexts(0), (QStringList{"CAB", "BAD", "ABCD", "A"}));
    QCOMPARE(rowTexts(1), (QStringList{"7", "6", "9", "1"}));
    QCOMPARE(rowTexts(2), (QStringList{"3", "3", "4", "1"}));
    // A word as long as the rack text gets the large gem.
    QList<int> marks;
    for (int i = 0; i < list().rowCount(); ++i) {
        marks << list().image(i);
        QCOMPARE(imageOf(list().icon(i)), marks.back());
    }
    QCOMPARE(marks, (QList<int>{3, 3, 2, 3}));
    QVERIFY(recorder->calls().empty());

    // The second option sends 1; a rack with blanks is sent as it stands and its blanks count
    // for the full length; the board is not looked at.
    child<vcl::TRadioGroup>("rdgFindOptions")->button(1)->click();
    rack()->setText(" ab ");
    board()->setCells(0, 0, "Q");
    server.words = {"CAB", " AB ", "ABCD"};
    go()->click();
    QCOMPARE(server.options.back(), 1);
    QCOMPARE(server.racks.back(), " AB ");
    QCOMPARE(rowTexts(0), (QStringList{"CAB", "AB", "ABCD"}));
    QCOMPARE(rowTexts(1), (QStringList{"7", "4", "9"}));
    QCOMPARE(list().image(1), 2);

    // An empty rack is sent too; no word found shows a count of 0 and still the time.
    rack()->clear();
    server.words.clear();
    clock += 75.5 * kSecond;
    go()->click();
    QCOMPARE(server.racks.back(), "");
    QCOMPARE(panel(PanelMessage), "Found: 0");
    QCOMPARE(list().rowCount(), 0);
    QCOMPARE(panel(PanelElapsed), "0 (s) 252 (ms)");
    QCOMPARE(server.machines.size(), 3u);
}

void MainWindowTest::oddWordsAreListedAndScored() {
    nameServer();
    const AnsiString longWord(300, 'Z');
    server.words = {"",
                    "quiz",
                    "Quiz",
                    " TEA ",
                    "AB\tC",
                    "\xC4"
                    "BC\xE9",
                    "\x80\xFF",
                    longWord,
                    "A B"};
    rack()->setText("QUIZ");
    go()->click();
    QCOMPARE(panel(PanelMessage), "Found: 9");
    QCOMPARE(rowTexts(0),
             (QStringList{"", "quiz", "Quiz", "TEA", "AB\tC", QString::fromUtf8("ÄBCé"),
                          QString::fromUtf8("€ÿ"), q(longWord), "A B"}));
    // Points and lengths of each word as the server sent it, blanks and tabs included.
    QCOMPARE(rowTexts(1), (QStringList{"0", "0", "10", "3", "7", "6", "0", "3000", "4"}));
    QCOMPARE(rowTexts(2), (QStringList{"0", "4", "4", "5", "4", "4", "2", "300", "3"}));
    QList<int> marks;
    for (int i = 0; i < list().rowCount(); ++i)
        marks << list().image(i);
    QCOMPARE(marks, (QList<int>{3, 2, 2, 3, 2, 2, 3, 3, 3}));
    QVERIFY(recorder->calls().empty());
}

void MainWindowTest::oddAnswersEndInTheErrorBox() {
    nameServer();
    const auto array = [](VARTYPE type, std::vector<SafeArrayBound> bounds,
                          std::vector<Variant> elements) {
        SafeArray a(type, std::move(bounds));
        for (std::size_t i = 0; i < elements.size(); ++i)
            a.at(i) = elements[i];
        return Variant(std::move(a));
    };
    const Variant word = Variant::fromAnsi("CAB");
    const struct {
        const char* name;
        Variant answer;
        const char* found; // panel 2 afterwards
        QStringList rows;  // listed before the failure, if any
        const char* box;   // nullptr: no box
    } cases[] = {
        {"no array", Variant(false), "", {}, "Variant is not an array."},
        {"empty", Variant(), "", {}, "Variant is not an array."},
        {"no elements", array(VT_BSTR, {{0, 0}}, {}), "Found: -1", {}, nullptr},
        {"variants that convert",
         array(VT_VARIANT, {{0, 3}}, {Variant(), word, Variant(42)}),
         "Found: 2",
         {"CAB", "42"},
         nullptr},
        {"an element without text",
         array(VT_VARIANT, {{0, 3}}, {Variant(), word, Variant::null()}),
         "Found: 2",
         {"CAB"},
         "Invalid variant type conversion."},
        {"words from index 3 on",
         array(VT_BSTR, {{3, 2}}, {word, word}),
         "Found: 4",
         {},
         "Variant array index out of bounds."},
        // Element 1 is the third here; the two before it are never read.
        {"a lower bound below 0",
         array(VT_BSTR, {{-1, 3}}, {Variant::fromAnsi("NO"), Variant::fromAnsi("ON"), word}),
         "Found: 1",
         {"CAB"},
         nullptr},
        // The bound is the server's word; the room made for the rows is what the array holds.
        {"a bound far beyond its one element",
         array(VT_BSTR, {{2000000000, 1}}, {word}),
         "Found: 2000000000",
         {},
         "Variant array index out of bounds."},
        {"two dimensions",
         array(VT_BSTR, {{0, 2}, {0, 2}}, {word, word, word, word}),
         "Found: 1",
         {},
         "Variant array index out of bounds."},
    };
    for (const auto& c : cases) {
        child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "");
        recorder->clear();
        server.rackAnswer = c.answer;
        go()->click();
        QVERIFY2(panel(PanelMessage) == c.found, c.name);
        QVERIFY2(rowTexts(0) == c.rows, c.name);
        QVERIFY2(errorBoxes() == (c.box ? QStringList{c.box} : QStringList{}), c.name);
        QVERIFY2(go()->isEnabled() && !seiko()->isActive(), c.name);
    }

    // The dictionary check counts only the boolean true as found.
    child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    for (const Variant& answer :
         {Variant(std::int32_t(1)), Variant::fromAnsi("true"), Variant(), Variant(false)}) {
        recorder->clear();
        server.lookupAnswer = answer;
        find()->click();
        QCOMPARE(findResult()->text(), QStringLiteral("Word not found!"));
        QCOMPARE(recorder->beeps(), 1);
    }
}

void MainWindowTest::elapsedTimeTexts_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // The time of the call; the call's and the end's readings of the clock add 2 ms.
    QTest::addRow("a quarter second") << 0.25 << "0 (s) 252 (ms)";
    QTest::addRow("75.5 seconds") << 75.5 << "15 (s) 502 (ms)";
    QTest::addRow("two minutes") << 120.0 << "0 (s) 2 (ms)";
    QTest::addRow("no time") << 0.0 << "0 (s) 2 (ms)";
}

void MainWindowTest::elapsedTimeTexts() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    nameServer();
    server.words = {"A"};
    server.duringCall = [&] { clock += seconds * kSecond; };
    go()->click();
    QCOMPARE(q(panel(PanelElapsed)), text);
}

void MainWindowTest::busyBlinkAlternatesAndKeepsItsPhase() {
    nameServer();
    QStringList shown;
    server.duringCall = [&] {
        // Ticks of the timer while the call runs.
        for (int i = 0; i < 3; ++i) {
            form->SeikoTimer();
            shown << q(panel(PanelBusy));
        }
    };
    go()->click();
    QCOMPARE(shown, (QStringList{"Searching...", "", "Searching..."}));
    QCOMPARE(panel(PanelBusy), "");
    // The query ended with the text shown: the phase stays, so the next query's first tick
    // hides it.
    QCOMPARE(seiko()->property("Tag").toInt(), 1);
    shown.clear();
    child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    find()->click();
    QCOMPARE(shown, (QStringList{"", "Lookup...", ""}));
    QCOMPARE(panel(PanelBusy), "");
    QCOMPARE(seiko()->property("Tag").toInt(), 0);
    QVERIFY(!seiko()->isActive());
}

// Disabling the focused button during its command moved the focus to the rack with its text
// selected, so the next key replaced the rack.
void MainWindowTest::theFocusComesBackToTheCommandThatHadIt() {
    nameServer();
    rack()->setText("AB");
    for (int page : {1, 0}) {
        child<QTabWidget>("PageControl1")->setCurrentIndex(page);
        QPushButton* button = page == 1 ? find() : go();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(server.lookups.size() + server.racks.size(), page == 1 ? 1u : 2u);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClicks(QApplication::focusWidget(), "X");
        QCOMPARE(rack()->text(), QString("AB"));
    }
}

// "&File" and "&Find" share the key: on the page with the Find button Alt+F clicks it, on the
// others it opens the File menu; never only a move of the focus.
void MainWindowTest::altFDoesOneThingOnEachPage() {
    nameServer();
    auto* pages = child<QTabWidget>("PageControl1");
    auto* file = child<QMenu>("File1");
    pages->setCurrentIndex(1);
    typeInto(findWord(), "cat");
    QTest::keyClick(findWord(), Qt::Key_F, Qt::AltModifier);
    QCOMPARE(server.lookups, std::vector<AnsiString>{"cat"});
    QCOMPARE(findWord()->text(), QString("cat"));
    QVERIFY(!file->isVisible());

    pages->setCurrentIndex(0);
    rack()->setFocus();
    QTest::keyClick(rack(), Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    QCOMPARE(server.lookups.size(), 1u);
    file->hide();
}

// With the sort mark shown, "Points" and "Length" were cut to "Point" and "Lengt".
void MainWindowTest::headerCaptionsStayWholeBesideTheSortMark() {
    QHeaderView* header = results()->horizontalHeader();
    const QFontMetrics metrics(header->font());
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    addOldRow();
    for (int column = 0; column < 3; ++column) {
        clickHeader(column); // its mark shows
        const QString caption = list().headerText(column);
        const QIcon mark = list().headerIcon(column);
        QVERIFY(!mark.isNull());
        QStyleOptionHeader option;
        option.initFrom(header);
        option.rect = QRect(0, 0, header->sectionSize(column), header->height());
        option.text = caption;
        option.icon = mark;
        // Where the style draws the caption: the label's room less the mark and its margin.
        const QRect label =
            header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
        QVERIFY2(label.width() - results()->iconSize().width() - margin >=
                     metrics.horizontalAdvance(caption),
                 qPrintable(caption));
    }
}

void MainWindowTest::dictionaryCheck() {
    nameServer();
    server.dictionary = {"CAT", "dog", ""};
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "Found: 12");
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelElapsed, "1 (s) 2 (ms)");
    rack()->setText("abc");
    addOldRow();
    child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    struct Seen {
        bool findEnabled;
        QString label;
    };
    std::vector<Seen> seen;
    server.duringCall = [&] { seen.push_back({find()->isEnabled(), findResult()->text()}); };

    const struct {
        const char* typed;
        AnsiString sent;
        const char* answer;
        int beeps;
    } cases[] = {
        {"  CAT ", "CAT", "Word found!", 0},
        // Not upper-cased by the command.
        {"dog", "dog", "Word found!", 0},
        {"cat", "cat", "Word not found!", 1},
        {"", "", "Word found!", 0},
    };
    for (const auto& c : cases) {
        findWord()->setText(QString::fromLatin1(c.typed));
        recorder->clear();
        seen.clear();
        find()->click();
        QCOMPARE(server.lookups.back(), c.sent);
        QCOMPARE(findResult()->text(), QString::fromLatin1(c.answer));
        QCOMPARE(recorder->beeps(), c.beeps);
        QCOMPARE(seen.size(), 1u);
        QVERIFY(!seen[0].findEnabled);
        QCOMPARE(seen[0].label, QString());
        QVERIFY(find()->isEnabled());
        QCOMPARE(panel(PanelBusy), "");
        QVERIFY(!seiko()->isActive());
    }
    QCOMPARE(form->busyText(), "Lookup...");
    // The check leaves the rack search's texts, the list and the rack alone.
    QCOMPARE(panel(PanelMessage), "Found: 12");
    QCOMPARE(panel(PanelElapsed), "1 (s) 2 (ms)");
    QCOMPARE(rack()->text(), QStringLiteral("abc"));
    QCOMPARE(rowTexts(0), QStringList{"OLD"});
}

void MainWindowTest::failedQueriesLeaveTheWindowWorking() {
    nameServer();
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelMessage, "Found: 3");
    child<vcl::StatusBar>("StatusBar1")->setPanelText(PanelElapsed, "1 (s) 2 (ms)");
    addOldRow();
    // What the window shows at the moment the error box opens.
    struct AtBox {
        bool goEnabled;
        bool findEnabled;
        bool blinking;
        QString busy;
        int liveObjects;
    };
    std::vector<AtBox> atBox;
    recorder->whileShown = [&](const DialogRecorder::Call& call) {
        if (call.kind == Kind::ExceptionBox)
            atBox.push_back({go()->isEnabled(), find()->isEnabled(), seiko()->isActive(),
                             q(panel(PanelBusy)), server.liveObjects});
    };
    // The blink shows its text when the failure comes.
    server.duringCall = [&] { form->SeikoTimer(); };

    // A dead server: activation fails with the system's text.
    server.failCreation = [] { throw EOleSysError(AnsiString(), HRESULT(0x800706BA)); };
    rack()->setText("abc");
    go()->click();
    QCOMPARE(errorBoxes(), QStringList{"The RPC server is unavailable."});
    QCOMPARE(recorder->callsOf(Kind::ExceptionBox)[0].caption, "Plovette");
    QCOMPARE(list().rowCount(), 0);
    QCOMPARE(panel(PanelMessage), "Found: 3");
    QCOMPARE(panel(PanelElapsed), "1 (s) 2 (ms)");

    // The call fails with an error object: its description without trailing stops and blanks.
    server.failCreation = nullptr;
    server.failCall = E_UNEXPECTED;
    server.errorDescription = "Word list not loaded.. \r\n";
    go()->click();
    QCOMPARE(errorBoxes().back(), QStringLiteral("Word list not loaded."));
    QCOMPARE(rack()->text(), QStringLiteral("ABC"));
    QCOMPARE(list().rowCount(), 0);
    QCOMPARE(panel(PanelMessage), "Found: 3");
    QCOMPARE(panel(PanelElapsed), "1 (s) 2 (ms)");

    // Without an error object: the system's text for the code, or the code itself.
    server.errorDescription.reset();
    server.failCall = HRESULT(0x80041234);
    go()->click();
    QCOMPARE(errorBoxes().back(), QStringLiteral("OLE error 80041234."));

    // The dictionary check: a failed call leaves the label empty, a failed creation keeps it.
    child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    findResult()->setText("Word found!");
    server.failCall = E_UNEXPECTED;
    find()->click();
    QCOMPARE(errorBoxes().back(), QStringLiteral("Catastrophic failure."));
    QCOMPARE(findResult()->text(), QString());
    findResult()->setText("Word found!");
    server.failCall.reset();
    server.failCreation = [] { throw EOleSysError(AnsiString(), HRESULT(0x800706BA)); };
    find()->click();
    QCOMPARE(findResult()->text(), QStringLiteral("Word found!"));

    // Each time the trigger was back, the blink off and the server object released before the
    // box showed.
    QCOMPARE(atBox.size(), 5u);
    for (const AtBox& state : atBox) {
        QVERIFY(state.goEnabled);
        QVERIFY(state.findEnabled);
        QVERIFY(!state.blinking);
        QCOMPARE(state.busy, QString());
        QCOMPARE(state.liveObjects, 0);
    }

    // The server is back: the next queries work.
    server.failCreation = nullptr;
    server.words = {"CAB"};
    server.dictionary = {"CAB"};
    findWord()->setText("CAB");
    find()->click();
    QCOMPARE(findResult()->text(), QStringLiteral("Word found!"));
    go()->click();
    QCOMPARE(panel(PanelMessage), "Found: 1");
    QCOMPARE(rowTexts(0), QStringList{"CAB"});
    QCOMPARE(errorBoxes().size(), 5);
}

void MainWindowTest::sortingByColumnsWithTheirMarks() {
    nameServer();
    server.words = {"TEA", "QUIZ", "AB", "ZAX", "CAT", "ab"};
    go()->click();
    QCOMPARE(rowTexts(1), (QStringList{"3", "22", "4", "19", "5", "0"}));

    clickHeader(1);
    QCOMPARE(form->sortColumn(), 1);
    QCOMPARE(rowTexts(0), (QStringList{"QUIZ", "ZAX", "CAT", "AB", "TEA", "ab"}));
    QCOMPARE(headerImage(0), -1);
    QCOMPARE(headerImage(1), 1);
    QCOMPARE(headerImage(2), -1);

    clickHeader(2);
    QCOMPARE(form->sortColumn(), 2);
    const QStringList lengths = rowTexts(2);
    QCOMPARE(lengths, (QStringList{"4", "3", "3", "3", "2", "2"}));
    QCOMPARE(rowTexts(0).first(), QStringLiteral("QUIZ"));
    QCOMPARE(headerImage(1), -1);
    QCOMPARE(headerImage(2), 1);

    // "Points" keeps its own direction: it was descending, now it sorts ascending.
    clickHeader(1);
    QCOMPARE(rowTexts(1), (QStringList{"0", "3", "4", "5", "19", "22"}));
    QCOMPARE(headerImage(1), 0);
    QCOMPARE(headerImage(2), -1);
    QCOMPARE(form->sortState().tag(1), 0);
    QCOMPARE(form->sortState().tag(2), 1);
    QCOMPARE(form->sortState().tag(0), 0);

    // A new query's rows stand in the server's order under the marks of the last sort; the
    // next click on the same column flips it once more.
    server.words = {"AB", "QUIZ", "TEA"};
    go()->click();
    QCOMPARE(rowTexts(0), (QStringList{"AB", "QUIZ", "TEA"}));
    QCOMPARE(headerImage(1), 0);
    clickHeader(1);
    QCOMPARE(rowTexts(0), (QStringList{"QUIZ", "AB", "TEA"}));
    QCOMPARE(headerImage(1), 1);

    // By word: ascending is the second click on it here (its direction starts ascending and the
    // first click flips it), captions compared without regard to case, a prefix first.
    server.words = {"abc", "AB", "b", "ABD"};
    go()->click();
    clickHeader(0);
    QCOMPARE(rowTexts(0), (QStringList{"b", "ABD", "abc", "AB"}));
    clickHeader(0);
    QCOMPARE(rowTexts(0), (QStringList{"AB", "abc", "ABD", "b"}));
    QCOMPARE(headerImage(0), 0);
}

void MainWindowTest::noSortOnAnEmptyList() {
    clickHeader(1);
    clickHeader(2);
    QCOMPARE(form->sortColumn(), 0);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(form->sortState().tag(c), 0);
    QCOMPARE(headerImage(0), 0);
    QCOMPARE(headerImage(1), -1);
    QCOMPARE(headerImage(2), -1);

    // Nor after a query that found nothing.
    nameServer();
    go()->click();
    clickHeader(1);
    QCOMPARE(form->sortState().tag(1), 0);
    QCOMPARE(headerImage(0), 0);
}

void MainWindowTest::exitClosesWithoutAQuestion() {
    board()->setCells(7, 7, "Q");
    action("Exit1")->trigger();
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(recorder->calls().empty());

    // The close button does the same.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(form->close());
    QVERIFY(recorder->calls().empty());
}

int main(int argc, char** argv) {
    vcl::Application application(argc, argv);
    application.setTitle("Plovette");
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwindow_test.moc"
