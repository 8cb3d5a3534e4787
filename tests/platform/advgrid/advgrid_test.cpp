/*
 * Drives a TAdvStringGrid inside a shown window with real key and mouse events, then checks what
 * it stores, how its editor opens and refuses input, how it selects, what it paints and how it
 * reports handler errors. The GridTest fixture builds a window holding a line edit and the grid,
 * sets the grid's options, edit mask and cell colour handler, waits for the window to be active
 * and gives the grid the focus. Key helpers send to whichever widget holds the focus, so the same
 * call reaches either the grid or its open editor. Painting is checked by grabbing the viewport
 * into an image. The tests read beeps and exception boxes from the recorder member.
 */
#include "advgrid/advgrid.h"
#include "automation/exceptions.h"
#include "testsupport/dialogrecorder.h"
#include "testsupport/vclapp.h"
#include "vcl/graphics.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace advgrid;
using vcl::DialogRecorder;
using Kind = DialogRecorder::Kind;

namespace {

// kYellow and kAqua are the two colours of the chequer that SetUp's colour handler paints; kBlue
// differs from both, so it can only come from the selection text colour.
const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kBlue(0, 0, 255);

// A window with the board and one other control to move the focus to.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The title is set before anything can fail, because the refusal test expects the
        // exception box's caption to be this title.
        testsupport::testApplication().setTitle("Plovette");
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        other = new QLineEdit(window.get());
        grid = new TAdvStringGrid(window.get());
        layout->addWidget(other);
        layout->addWidget(grid);
        // goEditing lets typing and Enter open the editor, and goTabs keeps Tab inside the grid.
        // The tests show that range selection by mouse works only with editing off, and that
        // goDrawFocusSelected makes the current square take the selection colour too.
        grid->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                         goRangeSelect | goDrawFocusSelected | goEditing | goTabs);
        // The tests show what this mask does: one letter is accepted and stored upper case, and
        // any other character is refused with a beep while the editor stays open.
        grid->OnGetEditMask = [](QObject*, int, int, AnsiString& value) { value = ">L<"; };
        // A chequered board of two colours; cells beyond 15 by 15 keep the grid's colour.
        grid->OnGetCellColor = [](QObject*, int row, int col, TGridDrawState, QBrush& brush,
                                  QFont&) {
            // The handler gets the row first and the column second, unlike CellRect(col, row). For
            // example, row 0 and col 1 give an odd sum and yellow, while (0, 0) gives aqua.
            // Squares at row or column 15 or beyond leave the brush alone and show the grid's
            // Color.
            if (row < 15 && col < 15)
                brush.setColor((row + col) % 2 ? kYellow : kAqua);
        };
        window->resize(420, 420);
        window->show();
        window->activateWindow();
        // Later focus changes and key clicks reach widgets only once the window is active, so the
        // fixture stops here if it never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        grid->setFocus();
    }

    void setEditing(bool on) {
        // This reads the whole option set and flips only goEditing, so the other flags chosen in
        // SetUp stay as they are.
        TGridOptions options = grid->Options();
        options.setFlag(goEditing, on);
        grid->setOptions(options);
    }

    // Selects a range of one square, which makes that square the current one; SelectCells takes
    // two columns and then two rows.
    void current(int col, int row) { grid->SelectCells(col, col, row, row); }

    // Keys go where the focus is, as the keyboard's do.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to the focus widget rather than to the grid. An open editor, which holds the
        // focus, therefore gets them, just as keyboard input would.
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    }
    void type(const char* text) {
        // Each character is sent as its own key click, so the mask judges every keystroke
        // separately.
        for (const char* c = text; *c; ++c)
            QTest::keyClicks(QApplication::focusWidget(), QString(QChar(*c)));
    }

    // CellRect is in viewport coordinates, and ClientToScreen maps those same coordinates, so this
    // point can be clicked on the viewport directly.
    QPoint centre(int col, int row) const { return grid->CellRect(col, row).center(); }
    QWidget* viewport() const { return grid->viewport(); }

    QImage render() {
        // repaint() paints at once, so the grab below shows the latest cells and options rather
        // than a pending update.
        grid->viewport()->repaint();
        return grid->viewport()->grab().toImage();
    }
    QColor pixel(const QImage& image, QPoint p) { return image.pixelColor(p); }
    // A point of the cell that its letter does not cover.
    QPoint background(int col, int row) const {
        // For CellRect(0, 0) = (0, 0, 20, 20), bottomRight() is (19, 19) and the point is (18,
        // 18).
        return grid->CellRect(col, row).bottomRight() - QPoint(1, 1);
    }

    // Returns null while the grid holds the focus. The fixture's other control is a QLineEdit too,
    // so tests that click it also check that the focus is not on it.
    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }

    // Declared first, so it is destroyed last and outlives the window and everything inside it.
    DialogRecorder recorder;
    // The window owns the layout, the line edit and the grid through Qt parenting; other and grid
    // are plain pointers into it.
    std::unique_ptr<QWidget> window;
    QLineEdit* other = nullptr;
    TAdvStringGrid* grid = nullptr;
};

TEST_F(GridTest, BoardGeometryAndLooks) {
    EXPECT_EQ(grid->ColCount(), 15);
    EXPECT_EQ(grid->RowCount(), 15);
    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    // 20 by 20 pixels of each square, a grid line between squares.
    EXPECT_EQ(grid->CellRect(0, 0), QRect(0, 0, 20, 20));
    // Each square takes 20 pixels plus a 1-pixel line, so column 3 starts at 3 * 21 = 63 and row 2
    // at 2 * 21 = 42.
    EXPECT_EQ(grid->CellRect(3, 2), QRect(63, 42, 20, 20));
    // Column 15 lies outside a 15-column board, so its rectangle is empty.
    EXPECT_EQ(grid->CellRect(15, 0), QRect());
    EXPECT_EQ(grid->Color(), vcl::clBtnFace());
    EXPECT_EQ(grid->font().family(), "Arial");
    EXPECT_TRUE(grid->font().bold());
    EXPECT_EQ(grid->font().pixelSize(), 13);
    EXPECT_EQ(grid->ClientToScreen(QPoint(5, 7)), grid->viewport()->mapToGlobal(QPoint(5, 7)));
}

TEST_F(GridTest, CellsInsideAndOutsideTheGrid) {
    grid->setCells(0, 0, "A");
    // Bytes above 127 must come back unchanged, because the grid stores the text as 8-bit bytes.
    grid->setCells(14, 14, " z\xE9\x81 "); // any 8-bit text, as a file may store it
    EXPECT_EQ(grid->Cells(0, 0), "A");
    EXPECT_EQ(grid->Cells(14, 14), " z\xE9\x81 ");
    EXPECT_EQ(grid->Cells(1, 0), "");
    // Writes outside the board are ignored and reads there give empty text, at all four edges, and
    // the board does not grow.
    for (auto [col, row] : {std::pair{15, 0}, {0, 15}, {-1, 0}, {0, -1}}) {
        grid->setCells(col, row, "X");
        EXPECT_EQ(grid->Cells(col, row), "");
    }
    EXPECT_EQ(grid->ColCount(), 15);
    EXPECT_EQ(grid->RowCount(), 15);

    grid->setRowCount(16);
    EXPECT_EQ(grid->Cells(0, 15), "");
    grid->setCells(0, 15, "Q");
    EXPECT_EQ(grid->Cells(0, 15), "Q");
    EXPECT_EQ(grid->Cells(14, 14), " z\xE9\x81 ");
    // After shrinking, row 15 is out of range again, so reading it gives empty text.
    grid->setRowCount(15);
    EXPECT_EQ(grid->Cells(0, 15), "");
}

TEST_F(GridTest, TypedLetterIsStoredUpperCaseAndTheSquareStays) {
    current(3, 4);
    // With no editor open, a typed letter is stored directly in the current square. The editor
    // does not stay open and the focus stays on the grid.
    type("q");
    EXPECT_EQ(grid->Cells(3, 4), "Q");
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Selection(), (TGridRect{3, 4, 3, 4}));
    EXPECT_EQ(QApplication::focusWidget(), grid);

    // A letter typed on a square that holds one replaces it.
    grid->setCells(5, 5, "A");
    current(5, 5);
    type("B");
    EXPECT_EQ(grid->Cells(5, 5), "B");
    // Enter opens the editor with the letter; typing over it closes it again.
    key(Qt::Key_Return);
    ASSERT_TRUE(grid->EditorMode());
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "B");
    type("c");
    EXPECT_EQ(grid->Cells(5, 5), "C");
    EXPECT_FALSE(grid->EditorMode());
    // Neither a beep nor a box took place anywhere in this sequence.
    EXPECT_EQ(recorder.calls().size(), 0u);
}

TEST_F(GridTest, CharactersThatAreNoLettersAreRefusedWithABeep) {
    grid->setCells(2, 2, "A");
    current(2, 2);
    // A refused character opens the editor with the square's letter and leaves that text as it
    // was.
    type("7");
    EXPECT_EQ(recorder.beeps(), 1);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(editor()->text(), "A");
    type("#");
    type(" ");
    EXPECT_EQ(recorder.beeps(), 3);
    EXPECT_EQ(editor()->text(), "A");
    // Escape abandons the editor, and the square keeps its letter.
    key(Qt::Key_Escape);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(2, 2), "A");
    EXPECT_EQ(recorder.calls().size(), 3u); // beeps only, no box
}

TEST_F(GridTest, EmptiedEditorIsRefusedOnEnterAndEscapeRestoresTheLetter) {
    grid->setCells(6, 7, "A");
    current(6, 7);
    key(Qt::Key_Return);
    key(Qt::Key_Backspace);
    EXPECT_EQ(editor()->text(), "");
    // Committing an emptied editor first beeps, then shows an exception box. The editor stays
    // open.
    key(Qt::Key_Return);

    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[0].kind, Kind::Beep);
    EXPECT_EQ(recorder.calls()[1].kind, Kind::ExceptionBox);
    EXPECT_EQ(recorder.calls()[1].text, "Invalid input value.  Use escape key to abandon changes.");
    EXPECT_EQ(recorder.calls()[1].caption, "Plovette");
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_NE(editor(), nullptr); // the editor keeps the focus
    EXPECT_EQ(grid->Cells(6, 7), "A");

    key(Qt::Key_Escape);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(6, 7), "A");
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(GridTest, EmptiedEditorKeepsTheFocusWhenAnotherControlIsClicked) {
    grid->setCells(1, 1, "A");
    current(1, 1);
    key(Qt::Key_Return);
    // Delete and then Backspace make sure the editor ends up empty wherever its cursor sits.
    key(Qt::Key_Delete);
    key(Qt::Key_Backspace);
    // Leaving by clicking another control is refused like Enter, and the focus stays in the
    // editor.
    QTest::mouseClick(other, Qt::LeftButton);
    QApplication::processEvents();

    EXPECT_EQ(recorder.beeps(), 1);
    ASSERT_EQ(recorder.callsOf(Kind::ExceptionBox).size(), 1u);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_NE(editor(), nullptr);
    EXPECT_NE(QApplication::focusWidget(), other);

    // A click on another square is refused the same way and does not move the current square.
    recorder.clear();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centre(4, 4));
    QApplication::processEvents();
    EXPECT_EQ(recorder.callsOf(Kind::ExceptionBox).size(), 1u);
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 1, 1}));

    // Once a valid letter is typed, the editor commits and closes.
    type("k");
    EXPECT_EQ(grid->Cells(1, 1), "K");
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridTest, UnchangedEditorClosesWithoutComplaint) {
    current(8, 8);
    key(Qt::Key_Return);
    ASSERT_TRUE(grid->EditorMode());
    // An editor that was opened and left unchanged closes on Enter even though its text is empty;
    // only an edited, emptied editor is refused.
    key(Qt::Key_Return);
    EXPECT_FALSE(grid->EditorMode());
    key(Qt::Key_Return);
    QTest::mouseClick(other, Qt::LeftButton); // leaving an unchanged editor stores nothing
    QApplication::processEvents();
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(8, 8), "");
    EXPECT_EQ(recorder.calls().size(), 0u);
}

TEST_F(GridTest, WithEditingOffTypingChangesNothing) {
    grid->setCells(4, 4, "A");
    current(4, 4);
    setEditing(false);
    // With goEditing off, typing, Enter and a click on the current square all leave the square and
    // the editor alone.
    type("q");
    key(Qt::Key_Return);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centre(4, 4));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(4, 4), "A");
    EXPECT_EQ(recorder.calls().size(), 0u);

    // Switching editing off closes an open editor and keeps the square's letter.
    setEditing(true);
    key(Qt::Key_Return);
    key(Qt::Key_Backspace);
    // The editor was open with emptied text; switching editing off closes it, and the square keeps
    // its letter.
    setEditing(false);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Cells(4, 4), "A");
}

TEST_F(GridTest, ClickOnTheCurrentSquareOpensItsEditor) {
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centre(2, 3));
    EXPECT_EQ(grid->Selection(), (TGridRect{2, 3, 2, 3}));
    EXPECT_FALSE(grid->EditorMode());
    // The first click only makes (2, 3) current; a second click on the current square opens its
    // editor.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centre(2, 3));
    EXPECT_TRUE(grid->EditorMode());
    type("x");
    EXPECT_EQ(grid->Cells(2, 3), "X");
}

TEST_F(GridTest, PaintsEachCellInTheColourOfTheEvent) {
    std::set<std::pair<int, int>> asked;
    auto paint = grid->OnGetCellColor;
    // The wrapper records each (row, col) the grid asks for and forwards to SetUp's handler, so
    // the chequer is still painted.
    grid->OnGetCellColor = [&](QObject* sender, int row, int col, TGridDrawState state,
                               QBrush& brush, QFont& font) {
        asked.insert({row, col});
        paint(sender, row, col, state, brush, font);
    };
    grid->SelectCells(9, 10, 3, 3); // current square (10, 3)
    grid->setCells(12, 12, "W");
    const QImage image = render();
    // The set drops repeats. 225 = 15 * 15 therefore means every square was asked for at least
    // once.
    EXPECT_EQ(asked.size(), 225u);
    EXPECT_EQ(pixel(image, background(0, 0)), kAqua);
    EXPECT_EQ(pixel(image, background(1, 0)), kYellow);
    EXPECT_EQ(pixel(image, background(7, 7)), kAqua);
    // (12 + 12) is even, so the square is aqua; its letter does not change the background colour.
    EXPECT_EQ(pixel(image, background(12, 12)), kAqua);
    // The selected squares, the current one among them, show the selection colour.
    EXPECT_EQ(pixel(image, background(9, 3)), vcl::clHighlight());
    EXPECT_EQ(pixel(image, background(10, 3)), vcl::clHighlight());
    EXPECT_EQ(pixel(image, background(11, 3)), kAqua);

    grid->setSelectionColor(vcl::clRed());
    TGridOptions options = grid->Options();
    options.setFlag(goDrawFocusSelected, false);
    grid->setOptions(options);
    const QImage red = render();
    EXPECT_EQ(pixel(red, background(9, 3)), vcl::clRed());
    // Without goDrawFocusSelected, the current square (10, 3) shows its chequer colour: 13 is odd,
    // so it is yellow. Selected square (9, 3) still takes the red selection colour.
    EXPECT_EQ(pixel(red, background(10, 3)), kYellow); // current, not drawn as selected
}

TEST_F(GridTest, LettersOfSelectedSquaresTakeTheSelectionTextColour) {
    grid->setCells(5, 5, "W");
    grid->setCells(6, 5, "W");
    grid->SelectCells(5, 5, 5, 5);
    grid->setSelectionTextColor(kBlue);
    const QImage image = render();
    // Counts the pixels of exactly this colour inside column col of row 5.
    auto count = [&](int col, QColor colour) {
        int n = 0;
        const QRect r = grid->CellRect(col, 5);
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                n += image.pixelColor(x, y) == colour;
        return n;
    };
    EXPECT_GT(count(5, kBlue), 0);
    EXPECT_EQ(count(6, kBlue), 0);
    // The letter of the unselected square is drawn in the window text colour.
    EXPECT_GT(count(6, vcl::clWindowText()), 0);
}

// A square holding far more text than it can show (a board file of one huge field) looks the
// same as one holding just what fits: narrow glyphs, spaces and line ends included.
TEST_F(GridTest, ASquareOfHugeTextShowsWhatFitsOfIt) {
    // Wide squares fit many narrow glyphs, so the comparison covers more than a few characters.
    // The rectangle is read after the width change.
    grid->setDefaultColWidth(120);
    const QRect square = grid->CellRect(2, 1);
    AnsiString shortText, hugeText;
    for (int i = 0; shortText.size() < 1000; ++i)
        shortText += i % 7 == 0 ? "\r\n" : i % 3 ? "il" : ".,";
    for (hugeText = shortText; hugeText.size() < 4000000;)
        hugeText += hugeText;
    grid->setCells(2, 1, shortText);
    const QImage expected = render().copy(square);
    grid->setCells(2, 1, hugeText);
    EXPECT_EQ(render().copy(square), expected);
    grid->setCells(2, 1, shortText.substr(0, 20));
    // If 20 bytes already filled the square, the equality above would prove nothing; a different
    // image shows that the square holds more than 20.
    EXPECT_NE(render().copy(square), expected); // the square shows more than 20 of them
}

TEST_F(GridTest, CellsBeyondTheEventsBoardShowTheGridColour) {
    grid->setRowCount(16);
    // The selection moves to (0, 0), so neither square checked below is drawn as selected.
    grid->SelectCells(0, 0, 0, 0);
    const QImage image = render();
    EXPECT_EQ(pixel(image, background(3, 15)), vcl::clBtnFace());
    // Row 14 and column 3 sum to 17, which is odd, so the square is yellow.
    EXPECT_EQ(pixel(image, background(3, 14)), kYellow);
}

TEST_F(GridTest, OpenEditorShowsTheSquaresColour) {
    current(1, 0);
    key(Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    const QImage image = editor()->grab().toImage();
    // The handler is asked with row 0 and col 1, an odd sum, so the editor's background is yellow.
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), kYellow);
    EXPECT_EQ(editor()->geometry(), grid->CellRect(1, 0));
}

void drag(QWidget* viewport, QPoint from, QPoint to,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mousePress(viewport, Qt::LeftButton, modifiers, from);
    // A move to the midpoint before the end gives the grid some motion between press and release.
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, to);
}

TEST_F(GridTest, DragSelectsARangeOnlyWithEditingOff) {
    setEditing(false);
    // With editing off, the drag selects the whole rectangle and the current square becomes the
    // end point.
    drag(viewport(), centre(2, 2), centre(5, 4));
    EXPECT_EQ(grid->Selection(), (TGridRect{2, 2, 5, 4}));
    EXPECT_EQ(grid->Col(), 5);
    EXPECT_EQ(grid->Row(), 4);

    setEditing(true);
    drag(viewport(), centre(2, 2), centre(5, 4));
    // With editing on, the same drag only moves the current square to where the button was
    // released, and no editor opens.
    EXPECT_EQ(grid->Selection(), (TGridRect{5, 4, 5, 4}));
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridTest, ShiftClickSelectsFromTheCurrentSquareOnlyWithEditingOff) {
    setEditing(false);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centre(6, 6));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(3, 8));
    // The shift-click extends from the current square (6, 6) to (3, 8), and the rectangle is
    // normalised to {3, 6, 6, 8}.
    EXPECT_EQ(grid->Selection(), (TGridRect{3, 6, 6, 8}));

    setEditing(true);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(1, 1));
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 1, 1}));
}

TEST_F(GridTest, ArrowsMoveAndShiftArrowsExtendInBothModes) {
    for (bool editing : {true, false}) {
        setEditing(editing);
        current(4, 4);
        // From (4, 4), two Shift+Right and one Shift+Down extend to (6, 5). A plain Left then
        // collapses the selection to one square one column left of the end point.
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(grid->Selection(), (TGridRect{4, 4, 6, 5})) << editing;
        key(Qt::Key_Left);
        EXPECT_EQ(grid->Selection(), (TGridRect{5, 5, 5, 5})) << editing;
        EXPECT_FALSE(grid->EditorMode());
    }
}

TEST_F(GridTest, TabMovesToTheNextSquare) {
    current(14, 0);
    // Tab from the last column wraps to the first column of the next row; Backtab goes back.
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->Selection(), (TGridRect{0, 1, 0, 1}));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid->Selection(), (TGridRect{14, 0, 14, 0}));
    EXPECT_EQ(QApplication::focusWidget(), grid);

    // An open editor is closed first; a refused one keeps the square.
    key(Qt::Key_Return);
    // An unchanged open editor is closed first, and then Tab moves on.
    key(Qt::Key_Tab);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Selection(), (TGridRect{0, 1, 0, 1}));
    grid->setCells(0, 1, "A");
    key(Qt::Key_Return);
    key(Qt::Key_Backspace);
    // Tab on an emptied editor is refused with a box, and the square stays current.
    key(Qt::Key_Tab);
    EXPECT_EQ(recorder.callsOf(Kind::ExceptionBox).size(), 1u);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->Selection(), (TGridRect{0, 1, 0, 1}));
    key(Qt::Key_Escape);

    // Without goTabs, Tab leaves the grid.
    TGridOptions options = grid->Options();
    options.setFlag(goTabs, false);
    grid->setOptions(options);
    // Without goTabs, Tab moves the focus out of the grid and the selection stays.
    key(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->Selection(), (TGridRect{0, 1, 0, 1}));
}

TEST_F(GridTest, SelectCellsAndClearCells) {
    grid->SelectCells(3, 1, 9, 7);
    // Reversed bounds are normalised: columns 3 and 1 become 1..3, and rows 9 and 7 become 7..9.
    EXPECT_EQ(grid->Selection(), (TGridRect{1, 7, 3, 9}));
    grid->SelectCells(12, 20, 13, 40);
    // Bounds beyond the board are clamped: 20 becomes column 14 and 40 becomes row 14.
    EXPECT_EQ(grid->Selection(), (TGridRect{12, 13, 14, 14}));

    grid->setRowCount(16);
    grid->setColCount(17);
    for (int col = 0; col < 17; ++col)
        for (int row = 0; row < 16; ++row)
            grid->setCells(col, row, "A");
    // ClearCells empties every square of the current size, including the grown row and columns,
    // and keeps the size.
    grid->ClearCells();
    for (int col = 0; col < 17; ++col)
        for (int row = 0; row < 16; ++row)
            ASSERT_EQ(grid->Cells(col, row), "") << col << "," << row;
    EXPECT_EQ(grid->RowCount(), 16);
    EXPECT_EQ(grid->ColCount(), 17);
}

TEST_F(GridTest, MouseDownReportsEveryButtonAndOnlyTheLeftMovesTheSelection) {
    struct Down {
        vcl::TMouseButton button;
        vcl::TShiftState shift;
        int x, y;
    };
    std::vector<Down> downs;
    grid->OnMouseDown = [&](QObject* sender, vcl::TMouseButton button, vcl::TShiftState shift,
                            int x, int y) {
        // Every press reports the grid itself as the sender.
        EXPECT_EQ(sender, grid);
        downs.push_back({button, shift, x, y});
    };
    setEditing(false);
    drag(viewport(), centre(2, 2), centre(4, 3));
    const TGridRect range{2, 2, 4, 3};
    const QPoint at = centre(9, 9);
    // Right and middle presses are reported but leave the selection and the current column as the
    // drag left them.
    QTest::mouseClick(viewport(), Qt::RightButton, {}, at);
    QTest::mouseClick(viewport(), Qt::MiddleButton, Qt::ControlModifier, at);
    EXPECT_EQ(grid->Selection(), range);
    EXPECT_EQ(grid->Col(), 4);

    setEditing(true);
    QTest::mouseClick(viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(grid->Selection(), range);
    EXPECT_FALSE(grid->EditorMode());

    // The four presses are the drag's left press, the right click, the Ctrl+middle click and the
    // right click with editing on.
    ASSERT_EQ(downs.size(), 4u);
    EXPECT_EQ(downs[0].button, vcl::mbLeft);
    EXPECT_EQ(downs[0].x, centre(2, 2).x());
    EXPECT_EQ(downs[1].button, vcl::mbRight);
    // The shift state carries the pressed button as well as any modifier keys.
    EXPECT_EQ(downs[1].shift, vcl::TShiftState(vcl::ssRight));
    EXPECT_EQ(downs[1].x, at.x());
    EXPECT_EQ(downs[1].y, at.y());
    EXPECT_EQ(downs[2].button, vcl::mbMiddle);
    EXPECT_EQ(downs[2].shift, vcl::ssMiddle | vcl::ssCtrl);
    EXPECT_EQ(downs[3].button, vcl::mbRight);
}

TEST_F(GridTest, HandlerExceptionsGoToTheDefaultBox) {
    grid->OnMouseDown = [](QObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
        throw Exception("Popup failed");
    };
    QTest::mouseClick(viewport(), Qt::RightButton, {}, centre(1, 1));
    ASSERT_EQ(recorder.callsOf(Kind::ExceptionBox).size(), 1u);
    // The box adds a final period to the exception's message.
    EXPECT_EQ(recorder.calls()[0].text, "Popup failed.");

    // A colour handler that fails while painting: one box once the paint is over.
    recorder.clear();
    grid->OnGetCellColor = [](QObject*, int, int, TGridDrawState, QBrush&, QFont&) {
        throw Exception("No colour");
    };
    render();
    // A handler that throws during painting shows nothing while the paint runs; the box appears
    // only once pending events are processed.
    EXPECT_EQ(recorder.calls().size(), 0u);
    QApplication::processEvents();
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].text, "No colour.");
}

} // namespace
