#pragma once
// The grid's current square and selection: one rectangle spanned by an anchor and the current
// square, always inside the grid and always holding the current square.

namespace advgrid {

struct TGridCoord {
    int X; // column
    int Y; // row
    bool operator==(const TGridCoord&) const = default;
};

struct TGridRect {
    int Left;
    int Top;
    int Right;
    int Bottom;
    bool operator==(const TGridRect&) const = default;
};

class GridSelection {
public:
    GridSelection(int colCount, int rowCount);

    // Keeps the anchor and the current square inside the new bounds (at least one by one).
    void resize(int colCount, int rowCount);
    int colCount() const { return cols_; }
    int rowCount() const { return rows_; }

    TGridCoord current() const { return current_; }
    TGridCoord anchor() const { return anchor_; }
    TGridRect rect() const;
    bool contains(int col, int row) const;
    bool isCurrent(int col, int row) const { return current_ == TGridCoord{col, row}; }

    // Makes (col, row), clamped into the grid, the current square. extend keeps the anchor, so
    // the selection spans from it; otherwise the selection is the current square alone.
    void moveTo(int col, int row, bool extend);
    void moveBy(int dCol, int dRow, bool extend);
    // The square after (forward) or before the current one, row by row; it stays at either end.
    void tab(bool forward);
    // The rectangle, ordered and clamped into the grid: its top left becomes the anchor and its
    // bottom right the current square.
    void select(int firstCol, int lastCol, int firstRow, int lastRow);

private:
    TGridCoord clamped(int col, int row) const;

    int cols_;
    int rows_;
    TGridCoord anchor_{0, 0};
    TGridCoord current_{0, 0};
};

} // namespace advgrid
