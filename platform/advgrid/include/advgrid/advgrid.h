#pragma once
// TAdvStringGrid: the string grid component of the board. Every cell is a square (no header rows
// or columns); cells hold 8-bit text. The grid paints each cell in the colour that OnGetCellColor
// gives it, edits a cell in a masked in-place editor that closes by itself once its mask is full,
// and keeps one selection rectangle that always holds the current square.

#include "advgrid/editmask.h"
#include "advgrid/gridselection.h"
#include "ansi/ansi.h"
#include "automation/exceptions.h"
#include "vcl/controls.h"

#include <QBrush>
#include <QFont>
#include <QTableWidget>
#include <functional>
#include <map>

class QLineEdit;

// The grid's file errors: a file that cannot be created or opened, or one too large to load.
AUTOMATION_EXCEPTION_CLASS(EAdvGridError, Exception);

namespace advgrid {

class CellEditor;

enum TGridOption {
    goFixedVertLine = 0x001,
    goFixedHorzLine = 0x002,
    goVertLine = 0x004,
    goHorzLine = 0x008,
    goRangeSelect = 0x010,
    goDrawFocusSelected = 0x020,
    goEditing = 0x040,
    goTabs = 0x080,
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

enum TGridDrawStateFlag { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// Asked for every cell the grid paints, and for the colour of an opened editor; the handler sets
// the brush's colour, which starts as the grid's Color.
using TGridColorEvent = std::function<void(QObject* Sender, int ARow, int ACol,
                                           TGridDrawState AState, QBrush& ABrush, QFont& AFont)>;
// Asked when a cell's editor opens; Value starts empty, and an empty mask edits without one.
using TGetEditEvent = std::function<void(QObject* Sender, int ACol, int ARow, AnsiString& Value)>;
// A mouse button pressed on the grid, at X and Y in the grid's client coordinates.
using TMouseEvent = std::function<void(QObject* Sender, vcl::TMouseButton Button,
                                       vcl::TShiftState Shift, int X, int Y)>;

class TAdvStringGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit TAdvStringGrid(QWidget* parent = nullptr);
    ~TAdvStringGrid() override;

    // At least 1. The cells beyond a smaller count are no longer shown and keep their text, which
    // they show again when the count grows back.
    int ColCount() const { return columnCount(); }
    void setColCount(int count);
    int RowCount() const { return rowCount(); }
    void setRowCount(int count);

    // The size of a cell without its grid line.
    int DefaultColWidth() const { return defaultColWidth_; }
    void setDefaultColWidth(int width);
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void setDefaultRowHeight(int height);

    // The grid's own colour: the brush a cell starts with, and the area beyond the cells.
    QColor Color() const { return color_; }
    void setColor(const QColor& color);

    TGridOptions Options() const { return options_; }
    void setOptions(TGridOptions options);

    QColor SelectionColor() const { return selectionColor_; }
    void setSelectionColor(const QColor& color);
    QColor SelectionTextColor() const { return selectionTextColor_; }
    void setSelectionTextColor(const QColor& color);

    // A cell outside the grid reads as the empty text; setting one does nothing.
    AnsiString Cells(int ACol, int ARow) const;
    void setCells(int ACol, int ARow, const AnsiString& text);

    TGridRect Selection() const { return selection_.rect(); }
    int Col() const { return selection_.current().X; }
    int Row() const { return selection_.current().Y; }
    void SelectCells(int firstCol, int lastCol, int firstRow, int lastRow);

    // Empties every cell in all rows and columns.
    void ClearCells();

    // The cells as delimited text (csvtext.h), a line per row, handling the pending window
    // messages after each line. The save replaces the file only once all of it is written, so a
    // failed save leaves the old file as it was: EAdvGridError "Cannot create file <name>" when
    // the file cannot be made, EInOutError when writing fails. The load raises EAdvGridError
    // "Cannot open file <name>" before any cell changes; it makes the rows the file's lines (at
    // least 1), only ever grows the columns, and keeps every cell for which the file has no field.
    void SaveToCsvFile(const AnsiString& fileName);
    void LoadFromCsvFile(const AnsiString& fileName);

    // Whether a cell's editor is open.
    bool EditorMode() const { return editing_; }
    // The open cell editor, nullptr while no cell is being edited.
    QLineEdit* InplaceEditor() const;
    // Types the clipboard's text into the open editor through its mask.
    void PasteToEditor();

    // A cell's area without its grid lines, in client coordinates; empty outside the grid.
    QRect CellRect(int ACol, int ARow) const;
    QPoint ClientToScreen(const QPoint& point) const;

    TGridColorEvent OnGetCellColor;
    TGetEditEvent OnGetEditMask;
    TMouseEvent OnMouseDown;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    friend class CellDelegate;
    friend class CellEditor;

    void paintCell(QPainter* painter, const QRect& rect, int col, int row);
    TGridDrawState drawState(int col, int row) const;
    QBrush cellBrush(int col, int row, TGridDrawState state, QFont& font);
    void updateSections();
    void currentMoved();
    void hideCellsBeyond(int colCount, int rowCount);
    void showHiddenCells();
    void press(QMouseEvent* event, bool doubleClick);
    std::optional<TGridCoord> cellAt(const QPoint& point, bool clamp) const;
    bool navigate(QKeyEvent* event);

    // The in-place editor.
    void showEditor(const QString& typed = QString());
    bool finishEdit();
    void cancelEdit();
    void hideEditor();
    void editorFocusLost();
    void rejectEdit();
    void placeEditor();

    GridSelection selection_;
    TGridOptions options_;
    int defaultColWidth_ = 20;
    int defaultRowHeight_ = 20;
    QColor color_;
    QColor selectionColor_;
    QColor selectionTextColor_;
    QColor fontColor_;
    QColor lineColor_;
    bool dragging_ = false;
    bool paintErrorPending_ = false;

    CellEditor* editor_ = nullptr;
    bool editing_ = false;
    int editSession_ = 0;
    TGridCoord editCell_{0, 0};
    std::optional<EditMask> editMask_;
    // Texts of cells beyond the row or column count, by (row, column).
    std::map<std::pair<int, int>, QString> hiddenCells_;
};

} // namespace advgrid
