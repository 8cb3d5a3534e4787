/*
 * Builds the text patterns of board lines used for word search, where each square adds its trimmed
 * letters or OpenSquare when free. GetSelectionPattern chooses across or down from a one-line
 * selection and reaches GetRowPattern or GetColumnPattern through GetRangePattern. GetCrossPattern
 * gathers the perpendicular run of letters through a square. attachedWordAt and attachedRows use
 * those cross patterns to find the words that a candidate word in the selection would form
 * crossways, and score them with WordPoints.
 */
#include "quarnel/patterns.h"

#include "quarnel/resultsort.h"

#include <algorithm>

namespace quarnel {
namespace {

// A square's part of a pattern: its trimmed text, all of it, or "?" when it is free or lies
// outside the grid.
AnsiString squarePattern(const BoardGrid& board, int column, int row) {
    // A square holding several characters adds all of them, so a pattern can be longer than its
    // count of squares.
    AnsiString text = ansi::trim(board.square(column, row));
    if (text.empty())
        text.assign(1, OpenSquare);
    return text;
}

// Board coordinates of one square, column first as BoardGrid::square takes them.
struct Square {
    int column = 0;
    int row = 0;
};

// Positions are 1-based: with Left 3, Top 7, across and position 4, the square is (6, 7).
Square squareOfPosition(const BoardSelection& selection, TWordDirection direction, int position) {
    if (direction == wdAcross)
        return {selection.Left + position - 1, selection.Top};
    return {selection.Left, selection.Top + position - 1};
}

} // namespace

// If the selection spans both ways, it returns with direction and pattern untouched; a one-square
// selection (width and height 0) takes the down branch.
void GetSelectionPattern(const BoardSelection& selection, TWordDirection& direction,
                         AnsiString& pattern, const BoardGrid& board) {
    const int width = selection.Right - selection.Left;
    const int height = selection.Bottom - selection.Top;
    if (width != 0 && height != 0)
        return;
    if (width > 0) {
        GetRangePattern(selection.Top, selection.Left, selection.Right, wdAcross, pattern, board);
        direction = wdAcross;
    } else {
        GetRangePattern(selection.Top, selection.Left, selection.Bottom, wdDown, pattern, board);
        direction = wdDown;
    }
}

// A kind other than wdAcross or wdDown leaves pattern unchanged.
void GetRangePattern(int row, int column, int last, TWordDirection kind, AnsiString& pattern,
                     const BoardGrid& board) {
    if (kind == wdAcross)
        GetRowPattern(column, row, last, pattern, board);
    else if (kind == wdDown)
        GetColumnPattern(column, row, last, pattern, board);
}

// Columns first..last are inclusive: first 2 and last 4 read squares 2, 3 and 4.
void GetRowPattern(int first, int row, int last, AnsiString& pattern, const BoardGrid& board) {
    AnsiString line = squarePattern(board, first, row);
    // The tail takes at least one square, so a line is never shorter than two.
    int c = first + 1;
    do
        line += squarePattern(board, c++, row);
    while (c <= last);
    pattern = std::move(line);
}

// Same as GetRowPattern but walks rows first..last, inclusive, in one column.
void GetColumnPattern(int column, int first, int last, AnsiString& pattern,
                      const BoardGrid& board) {
    AnsiString line = squarePattern(board, column, first);
    int r = first + 1;
    do
        line += squarePattern(board, column, r++);
    while (r <= last);
    pattern = std::move(line);
}

// Walks both ways from the square, perpendicular to direction, until a square is off the board or
// blank. The square itself always becomes OpenSquare, whatever it holds. For letters at rows 3 and
// 4 and at row 6 around row 5, the pattern has two letters, "?", then one letter, and the start is
// row 3.
void GetCrossPattern(int column, int row, TWordDirection direction, int& startCol, int& startRow,
                     AnsiString& pattern, const BoardGrid& board) {
    // The crossing word runs down for a line across, and across for a line down.
    const int dc = direction == wdAcross ? 0 : 1;
    const int dr = direction == wdAcross ? 1 : 0;
    // Ends a walk on an off-board square or on one that is blank after trimming.
    const auto letter = [&](int c, int r) -> std::optional<AnsiString> {
        if (!onBoard(c, r))
            return std::nullopt;
        AnsiString text = ansi::trim(board.square(c, r));
        if (text.empty())
            return std::nullopt;
        return text;
    };
    AnsiString before;
    int c = column - dc;
    int r = row - dr;
    while (const std::optional<AnsiString> text = letter(c, r)) {
        before.insert(0, *text);
        c -= dc;
        r -= dr;
    }
    // Each walk stops one step past its last letter, so the start steps back one; with no letters
    // before, it is the square itself.
    startCol = c + dc;
    startRow = r + dr;
    AnsiString after;
    c = column + dc;
    r = row + dr;
    while (const std::optional<AnsiString> text = letter(c, r)) {
        after += *text;
        c += dc;
        r += dr;
    }
    pattern = before + OpenSquare + after;
}

// Counts every OpenSquare character in the pattern, whether it came from a free square or an
// off-board one.
int openSquares(std::string_view pattern) {
    return static_cast<int>(std::count(pattern.begin(), pattern.end(), OpenSquare));
}

bool possibilitiesRefused(std::string_view pattern) {
    const int open = openSquares(pattern);
    return open > 6 || static_cast<std::size_t>(open) == pattern.size();
}

// Gives nullopt when no letters touch the square crossways, because the cross pattern is then the
// lone "?".
std::optional<TAttachedWord> attachedWordAt(const BoardSelection& selection,
                                            TWordDirection direction, int position,
                                            const BoardGrid& board) {
    const Square square = squareOfPosition(selection, direction, position);
    TAttachedWord entry;
    GetCrossPattern(square.column, square.row, direction, entry.CrossStartCol, entry.CrossStartRow,
                    entry.CrossPattern, board);
    if (ansi::trim(entry.CrossPattern) == "?")
        return std::nullopt;
    entry.SquareIndex = position;
    entry.MainDirection = direction;
    return entry;
}

// The first row is the word itself, scored in the main direction. Each open square of the pattern
// that has crossing letters and lies within the word then adds a row. That row is the cross word
// with the candidate's letter put into its gap, scored in the other direction.
std::vector<AttachedRow> attachedRows(std::string_view word, std::string_view pattern,
                                      const BoardSelection& selection, TWordDirection direction,
                                      const BoardGrid& board) {
    // across holds the perpendicular direction: wdDown for a word placed across, wdAcross
    // otherwise.
    const TWordDirection across = direction == wdAcross ? wdDown : wdAcross;
    const BoardText squares = [&board](int column, int row) { return board.square(column, row); };
    std::vector<AttachedRow> rows;
    // The image FirstAttachedImage + direction marks these rows, which is what columnClick checks
    // to refuse sorting them.
    rows.push_back({AnsiString(word), FirstAttachedImage + direction,
                    WordPoints(selection.Top, selection.Left, word, direction, squares),
                    static_cast<std::int32_t>(word.size())});
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] != OpenSquare)
            continue;
        const Square square = squareOfPosition(selection, direction, static_cast<int>(k) + 1);
        int startCol = 0;
        int startRow = 0;
        AnsiString cross;
        GetCrossPattern(square.column, square.row, direction, startCol, startRow, cross, board);
        if (ansi::trim(cross) == "?" || k >= word.size())
            continue;
        // GetCrossPattern puts OpenSquare at the crossing square; the candidate's letter at that
        // offset replaces it.
        cross[cross.find(OpenSquare)] = word[k];
        rows.push_back({cross, FirstAttachedImage + across,
                        WordPoints(startRow, startCol, cross, across, squares),
                        static_cast<std::int32_t>(cross.size())});
    }
    return rows;
}

} // namespace quarnel
