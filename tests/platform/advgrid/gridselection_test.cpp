/*
 * Tests a grid selection made of a current cell, an anchor cell and the ordered rectangle between
 * them. The selection is moved, extended from the anchor, clamped to the grid, resized, stepped
 * with tab and set directly. Coordinates are column first, then row.
 */
#include "advgrid/gridselection.h"

#include <gtest/gtest.h>

using namespace advgrid;

namespace {

TEST(GridSelectionTest, MovesAndExtendsFromTheAnchor) {
    GridSelection s(15, 15);
    EXPECT_EQ(s.rect(), (TGridRect{0, 0, 0, 0}));
    s.moveTo(5, 6, false);
    // From (5, 6), extending by (2, 1) moves only the current cell to (7, 7); the anchor stays
    // where moveTo left it.
    s.moveBy(2, 1, true);
    EXPECT_EQ(s.anchor(), (TGridCoord{5, 6}));
    EXPECT_EQ(s.current(), (TGridCoord{7, 7}));
    EXPECT_EQ(s.rect(), (TGridRect{5, 6, 7, 7}));
    // From (7, 7), moving by (-4, -3) gives (3, 4), which is above and left of the anchor (5, 6),
    // so rect() swaps the corners into {3, 4, 5, 6}.
    s.moveBy(-4, -3, true); // past the anchor: the rectangle is ordered
    EXPECT_EQ(s.rect(), (TGridRect{3, 4, 5, 6}));
    EXPECT_TRUE(s.contains(4, 5));
    EXPECT_FALSE(s.contains(6, 5));
    // Without extending, the anchor follows the current cell to (4, 4), and the rectangle shrinks
    // to that one cell.
    s.moveBy(1, 0, false);
    EXPECT_EQ(s.rect(), (TGridRect{4, 4, 4, 4}));
}

TEST(GridSelectionTest, StaysInsideTheGrid) {
    GridSelection s(15, 15);
    s.moveBy(-1, -1, false);
    EXPECT_EQ(s.current(), (TGridCoord{0, 0}));
    s.moveTo(20, 30, true);
    EXPECT_EQ(s.rect(), (TGridRect{0, 0, 14, 14}));
    s.resize(10, 16);
    EXPECT_EQ(s.rect(), (TGridRect{0, 0, 9, 14}));
    // Counts below one are held at one, so the only cell left is (0, 0).
    s.resize(0, -3);
    EXPECT_EQ(s.colCount(), 1);
    EXPECT_EQ(s.rect(), (TGridRect{0, 0, 0, 0}));
}

TEST(GridSelectionTest, TabRunsRowByRowAndStopsAtTheEnds) {
    GridSelection s(3, 2);
    // On a grid of 3 columns by 2 rows, tab wraps from the last column to the next row. At the
    // last cell it stays put.
    const TGridCoord forward[] = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 1}};
    for (const TGridCoord& expected : forward) {
        s.tab(true);
        EXPECT_EQ(s.current(), expected);
    }
    s.moveTo(0, 1, true);
    // Tabbing back from (0, 1) wraps to (2, 0) and drops the extended rectangle.
    s.tab(false);
    EXPECT_EQ(s.current(), (TGridCoord{2, 0}));
    EXPECT_EQ(s.rect(), (TGridRect{2, 0, 2, 0}));
    s.moveTo(0, 0, false);
    s.tab(false);
    EXPECT_EQ(s.current(), (TGridCoord{0, 0}));
}

TEST(GridSelectionTest, SelectOrdersAndClamps) {
    GridSelection s(15, 15);
    s.select(2, 6, 3, 3);
    EXPECT_EQ(s.rect(), (TGridRect{2, 3, 6, 3}));
    EXPECT_EQ(s.anchor(), (TGridCoord{2, 3}));
    EXPECT_EQ(s.current(), (TGridCoord{6, 3}));
    // Columns 9 and 4 are ordered into 4..9, and rows 20 and -2 are clamped to 14 and 0.
    s.select(9, 4, 20, -2);
    EXPECT_EQ(s.rect(), (TGridRect{4, 0, 9, 14}));
}

} // namespace
