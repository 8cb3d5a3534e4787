/*
 * Keeps a rectangular cell selection as an anchor and a current cell, both clamped to a grid of at
 * least one column and one row. A move shifts the current cell alone when extending, or takes the
 * anchor along otherwise. rect derives the normalised rectangle from the two corners, so Left ≤
 * Right and Top ≤ Bottom whichever way the selection was made.
 */
#include "advgrid/gridselection.h"

#include <algorithm>

namespace advgrid {

// A zero or negative count becomes 1, so cols_ - 1 and rows_ - 1 in clamped never drop below 0.
GridSelection::GridSelection(int colCount, int rowCount)
    : cols_(std::max(colCount, 1)), rows_(std::max(rowCount, 1)) {}

void GridSelection::resize(int colCount, int rowCount) {
    cols_ = std::max(colCount, 1);
    rows_ = std::max(rowCount, 1);
    // After a shrink both corners are pulled inside; an anchor at column 7 with 5 columns moves to
    // column 4.
    anchor_ = clamped(anchor_.X, anchor_.Y);
    current_ = clamped(current_.X, current_.Y);
}

TGridCoord GridSelection::clamped(int col, int row) const {
    return {std::clamp(col, 0, cols_ - 1), std::clamp(row, 0, rows_ - 1)};
}

TGridRect GridSelection::rect() const {
    return {std::min(anchor_.X, current_.X), std::min(anchor_.Y, current_.Y),
            std::max(anchor_.X, current_.X), std::max(anchor_.Y, current_.Y)};
}

bool GridSelection::contains(int col, int row) const {
    const TGridRect r = rect();
    return col >= r.Left && col <= r.Right && row >= r.Top && row <= r.Bottom;
}

void GridSelection::moveTo(int col, int row, bool extend) {
    current_ = clamped(col, row);
    if (!extend)
        anchor_ = current_;
}

void GridSelection::moveBy(int dCol, int dRow, bool extend) {
    moveTo(current_.X + dCol, current_.Y + dRow, extend);
}

// Tab wraps between rows: with 3 columns, forward from (2,0) goes to (0,1). At the first or last
// cell the position stays, but the selection still collapses to that one cell.
void GridSelection::tab(bool forward) {
    int col = current_.X;
    int row = current_.Y;
    if (forward) {
        if (col + 1 < cols_) {
            ++col;
        } else if (row + 1 < rows_) {
            col = 0;
            ++row;
        }
    } else {
        if (col > 0) {
            --col;
        } else if (row > 0) {
            col = cols_ - 1;
            --row;
        }
    }
    moveTo(col, row, false);
}

void GridSelection::select(int firstCol, int lastCol, int firstRow, int lastRow) {
    // The corners are normalised, so the anchor becomes the top-left cell.
    anchor_ = clamped(std::min(firstCol, lastCol), std::min(firstRow, lastRow));
    current_ = clamped(std::max(firstCol, lastCol), std::max(firstRow, lastRow));
}

} // namespace advgrid
