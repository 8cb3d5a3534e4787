#pragma once
// A board line as the server's pattern queries take it: one character per square, its letter or
// "?" for a free one, and for a free square of the line the pattern of the word crossing it. Also
// the entries of an attached-words query and the rows that list its answer.

#include "ansi/ansi.h"
#include "quarnel/scoring.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnel {

using TWordDirection = std::int32_t;
inline constexpr TWordDirection wdAcross = 0;
inline constexpr TWordDirection wdDown = 1;

inline constexpr char OpenSquare = '?';
inline constexpr char BlankTile = '#';

// The board's selection: columns Left to Right, rows Top to Bottom, 0-based.
struct BoardSelection {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// The grid the lines are read from: its squares' text and its numbers of columns and rows. A
// board file can give it more than 15 of either, or fewer rows; a square outside it is free and
// is never read.
struct BoardGrid {
    BoardText text;
    int columns = BoardSize;
    int rows = BoardSize;

    bool contains(int column, int row) const {
        return column >= 0 && column < columns && row >= 0 && row < rows;
    }
    // The square's text; the empty text outside the grid.
    AnsiString square(int column, int row) const {
        return contains(column, row) ? text(column, row) : AnsiString();
    }
};

// One row or one column: the line's pattern and direction. A single square counts as a column
// of two squares. A selection of several rows and columns leaves both outputs as they were.
// The line reads to the grid's own last row and column, also past the 15 x 15 board.
void GetSelectionPattern(const BoardSelection& selection, TWordDirection& direction,
                         AnsiString& pattern, const BoardGrid& board);
// last is the last column for wdAcross and the last row for wdDown; another kind leaves the
// pattern as it was.
void GetRangePattern(int row, int column, int last, TWordDirection kind, AnsiString& pattern,
                     const BoardGrid& board);
// At least two squares: first and first + 1 when last <= first.
void GetRowPattern(int first, int row, int last, AnsiString& pattern, const BoardGrid& board);
void GetColumnPattern(int column, int first, int last, AnsiString& pattern, const BoardGrid& board);

// The word that crosses a line of direction at (column, row): the unbroken letters before the
// square, "?", the letters after it, and the square its first letter lies on. The square itself
// is not read; only squares of the 15 x 15 board are, however large the grid.
void GetCrossPattern(int column, int row, TWordDirection direction, int& startCol, int& startRow,
                     AnsiString& pattern, const BoardGrid& board);

// The number of "?" in a pattern.
int openSquares(std::string_view pattern);

// "Inspect possibilities" asks nothing for a line of more than six open squares or without a
// letter: eight blanks would find nearly every word of its length.
bool possibilitiesRefused(std::string_view pattern);

// One element of the attached-words array (elements 0 to 4 of a TAttachedWord).
struct TAttachedWord {
    AnsiString CrossPattern;
    std::int32_t SquareIndex = 0;
    std::int32_t MainDirection = wdAcross;
    std::int32_t CrossStartCol = 0;
    std::int32_t CrossStartRow = 0;
    friend bool operator==(const TAttachedWord&, const TAttachedWord&) = default;
};

// The entry for position p (1-based) of the line's pattern, whose square lies p - 1 squares from
// the selection's first one, when that square has a lettered neighbour across the line; none for
// a bare "?".
std::optional<TAttachedWord> attachedWordAt(const BoardSelection& selection,
                                            TWordDirection direction, int position,
                                            const BoardGrid& board);

// A row of the attached-words list: a result word or one of the words it forms across the line.
struct AttachedRow {
    AnsiString caption;
    int image = 0;
    std::int32_t points = 0;
    std::int32_t length = 0;
    friend bool operator==(const AttachedRow&, const AttachedRow&) = default;
};

// The rows of one result word (trimmed by the caller): the word laid along the line from the
// selection's first square, then for each free square of the pattern with a lettered neighbour
// the crossing word with the result word's letter in it. The board is read anew. A word too short
// to reach a square forms no crossing word there.
std::vector<AttachedRow> attachedRows(std::string_view word, std::string_view pattern,
                                      const BoardSelection& selection, TWordDirection direction,
                                      const BoardGrid& board);

} // namespace quarnel
