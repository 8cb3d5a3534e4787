// Reads a grid of square texts, a selection, a direction and a result word from the input and
// runs the line pattern, the crossing patterns of its open squares and the listing of the word.
// Each must keep its shape: every entry points at an open square of the pattern and crosses it,
// and the listing starts with the word itself and adds at most one row per open square. No
// square outside the grid is read.

#include "quarnel/patterns.h"

#include <cstdlib>
#include <string_view>
#include <vector>

using namespace quarnel;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    const auto at = [&](std::size_t i) { return static_cast<int>(data[i]); };
    // A grid of 1 to 20 columns and rows: smaller than the board after a short board file, or
    // larger after a long one.
    const int columns = 1 + at(4) % 20;
    const int gridRows = 1 + at(5) % 20;
    BoardSelection selection{at(0) % columns, at(1) % gridRows, at(2) % columns, at(3) % gridRows};
    if (selection.Left > selection.Right)
        std::swap(selection.Left, selection.Right);
    if (selection.Top > selection.Bottom)
        std::swap(selection.Top, selection.Bottom);
    const bool rowFirst = (at(4) / 20) & 1;

    // The rest: the result word, then the squares row by row, each ended by a line feed.
    std::string_view rest(reinterpret_cast<const char*>(data) + 6, size - 6);
    const std::size_t wordEnd = rest.find('\n');
    const std::string_view word = rest.substr(0, wordEnd);
    rest = wordEnd == std::string_view::npos ? std::string_view() : rest.substr(wordEnd + 1);
    std::vector<AnsiString> squares(static_cast<std::size_t>(columns * gridRows));
    for (AnsiString& square : squares) {
        const std::size_t end = rest.find('\n');
        square = AnsiString(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    BoardGrid board{nullptr, columns, gridRows};
    board.text = [&](int column, int row) {
        require(board.contains(column, row));
        return squares[static_cast<std::size_t>(columns * row + column)];
    };

    TWordDirection direction = rowFirst ? wdDown : wdAcross;
    AnsiString pattern = "unchanged";
    GetSelectionPattern(selection, direction, pattern, board);
    const bool oneLine = selection.Left == selection.Right || selection.Top == selection.Bottom;
    if (!oneLine) {
        require(pattern == "unchanged");
        return 0;
    }
    require(pattern.size() >= 2);
    require(direction == wdAcross || direction == wdDown);

    int open = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] != OpenSquare)
            continue;
        ++open;
        const int position = static_cast<int>(p) + 1;
        if (const std::optional<TAttachedWord> entry =
                attachedWordAt(selection, direction, position, board)) {
            require(entry->SquareIndex == position);
            require(entry->MainDirection == direction);
            require(entry->CrossPattern.find(OpenSquare) != AnsiString::npos);
            require(entry->CrossPattern.size() >= 2);
        }
    }
    const std::vector<AttachedRow> rows = attachedRows(word, pattern, selection, direction, board);
    require(!rows.empty() && rows.size() <= static_cast<std::size_t>(open) + 1);
    require(rows[0].caption == word && rows[0].image == 4 + direction);
    for (std::size_t i = 1; i < rows.size(); ++i)
        require(rows[i].image == 5 - direction && rows[i].length >= 2);
    return 0;
}
