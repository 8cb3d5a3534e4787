#include "quarnel/patterns.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

using namespace quarnel;

namespace {

// A board of square texts that fails the test on a read off the board, and can tell which
// squares were read.
class Board {
public:
    Board& put(int column, int row, AnsiString text) {
        squares_[{column, row}] = std::move(text);
        return *this;
    }
    // Letters along a row or down a column from (column, row), one per square; "." leaves a
    // square free.
    Board& across(int column, int row, std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i)
            if (letters[i] != '.')
                put(column + static_cast<int>(i), row, AnsiString(1, letters[i]));
        return *this;
    }
    Board& down(int column, int row, std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i)
            if (letters[i] != '.')
                put(column, row + static_cast<int>(i), AnsiString(1, letters[i]));
        return *this;
    }
    BoardText reader() {
        return [this](int column, int row) -> AnsiString {
            if (!onBoard(column, row))
                ADD_FAILURE() << "read off the board at " << column << ", " << row;
            read_.insert({column, row});
            const auto it = squares_.find({column, row});
            return it == squares_.end() ? AnsiString() : it->second;
        };
    }
    bool wasRead(int column, int row) const { return read_.count({column, row}) > 0; }

private:
    std::map<std::pair<int, int>, AnsiString> squares_;
    std::set<std::pair<int, int>> read_;
};

struct Line {
    TWordDirection direction;
    AnsiString pattern;
};

Line selectionPattern(Board& board, BoardSelection selection) {
    Line line{wdAcross, ""};
    GetSelectionPattern(selection, line.direction, line.pattern, board.reader());
    return line;
}

struct Cross {
    int startCol;
    int startRow;
    AnsiString pattern;
    friend bool operator==(const Cross&, const Cross&) = default;
};

Cross crossPattern(Board& board, int column, int row, TWordDirection direction) {
    Cross cross{-7, -7, "unset"};
    GetCrossPattern(column, row, direction, cross.startCol, cross.startRow, cross.pattern,
                    board.reader());
    return cross;
}

std::ostream& operator<<(std::ostream& out, const Cross& cross) {
    return out << cross.pattern << " from " << cross.startCol << ", " << cross.startRow;
}

} // namespace

TEST(GetSelectionPattern, LinesOfEveryShape) {
    struct Case {
        const char* what;
        BoardSelection selection;
        TWordDirection direction;
        AnsiString pattern;
    };
    Board board;
    board.put(3, 3, "A").put(5, 3, "T");    // row 3: ?A?T? in columns 2 to 6
    board.put(2, 5, "B");                   // column 2: B over a free square
    board.put(9, 14, "Z");                  // the last row
    board.put(7, 9, " x ").put(8, 9, "AB"); // a lower-case letter, two letters in a square
    board.put(14, 0, "E").put(14, 14, "W"); // the right edge
    const Case cases[] = {
        {"row 3, columns 2 to 6", {2, 3, 6, 3}, wdAcross, "?A?T?"},
        {"column 4, rows 0 to 2, all free", {4, 0, 4, 2}, wdDown, "???"},
        {"2 x 2: untouched", {3, 3, 4, 4}, wdAcross, ""},
        {"whole board: untouched", {0, 0, 14, 14}, wdAcross, ""},
        {"one square with B, free below", {2, 5, 2, 5}, wdDown, "B?"},
        {"one free square in row 14", {4, 14, 4, 14}, wdDown, "??"},
        {"one lettered square in row 14", {9, 14, 9, 14}, wdDown, "Z?"},
        {"whole row 3", {0, 3, 14, 3}, wdAcross, "???A?T?????????"},
        {"whole column 14", {14, 0, 14, 14}, wdDown, "E?????????????W"},
        {"squares read trimmed, several letters kept", {6, 9, 9, 9}, wdAcross, "?xAB?"},
        {"row ending at the right edge", {13, 0, 14, 0}, wdAcross, "?E"},
        {"one square in the last column", {14, 14, 14, 14}, wdDown, "W?"},
    };
    for (const Case& c : cases) {
        const Line line = selectionPattern(board, c.selection);
        EXPECT_EQ(line.direction, c.direction) << c.what;
        EXPECT_EQ(line.pattern, c.pattern) << c.what;
    }
}

TEST(GetSelectionPattern, TheOutputsStayForASelectionOfSeveralRowsAndColumns) {
    Board board;
    TWordDirection direction = wdDown;
    AnsiString pattern = "KEPT";
    GetSelectionPattern({1, 1, 2, 2}, direction, pattern, board.reader());
    EXPECT_EQ(direction, wdDown);
    EXPECT_EQ(pattern, "KEPT");
    EXPECT_FALSE(board.wasRead(1, 1));
}

TEST(GetRangePattern, RowsAndColumnsOfAtLeastTwoSquares) {
    Board board;
    board.across(0, 0, "CAT").down(5, 2, "DOG");
    const struct {
        int row, column, last;
        TWordDirection kind;
        AnsiString pattern;
    } cases[] = {
        {0, 0, 2, wdAcross, "CAT"}, {0, 1, 1, wdAcross, "AT"},  {0, 2, 0, wdAcross, "T?"},
        {2, 5, 4, wdDown, "DOG"},   {3, 5, 3, wdDown, "OG"},    {4, 5, -3, wdDown, "G?"},
        {0, 0, 2, 2, "untouched"},  {0, 0, 2, -1, "untouched"},
    };
    for (const auto& c : cases) {
        AnsiString pattern = "untouched";
        GetRangePattern(c.row, c.column, c.last, c.kind, pattern, board.reader());
        EXPECT_EQ(pattern, c.pattern) << c.row << ", " << c.column << " to " << c.last;
    }
}

TEST(GetCrossPattern, TheWordCrossingTheLineAndItsStart) {
    struct Case {
        const char* what;
        Board board;
        int column, row;
        TWordDirection direction;
        Cross cross;
    };
    Case cases[] = {
        {"CD?E down column 6", Board().down(6, 2, "CD.E"), 6, 4, wdAcross, {6, 2, "CD?E"}},
        {"four letters from row 0", Board().down(6, 0, "WXYZ.E"), 6, 4, wdAcross, {6, 0, "WXYZ?E"}},
        {"across row 8 from column 0", Board().across(0, 8, "ABC"), 3, 8, wdDown, {0, 8, "ABC?"}},
        {"nothing above or below", Board().across(0, 4, "ABCDEFG"), 3, 4, wdAcross, {3, 4, "?"}},
        {"nothing left or right", Board().down(3, 0, "ABCDEFG"), 3, 4, wdDown, {3, 4, "?"}},
        {"letters down to the edge",
         Board().down(2, 10, ".EDGE"),
         2,
         10,
         wdAcross,
         {2, 10, "?EDGE"}},
        {"letters right to the edge",
         Board().across(10, 7, ".EDGE"),
         10,
         7,
         wdDown,
         {10, 7, "?EDGE"}},
        {"a square in row 0 and column 14",
         Board().down(14, 0, ".A"),
         14,
         0,
         wdAcross,
         {14, 0, "?A"}},
        {"the whole column but the square",
         Board().down(0, 0, "ABCDEFG.IJKLMNO"),
         0,
         7,
         wdAcross,
         {0, 0, "ABCDEFG?IJKLMNO"}},
        {"squares trimmed, two letters kept",
         Board().put(5, 5, " Q ").put(5, 6, "").put(5, 7, "xy"),
         5,
         6,
         wdAcross,
         {5, 5, "Q?xy"}},
    };
    for (Case& c : cases) {
        // The square itself is never read, whatever it holds.
        c.board.put(c.column, c.row, "!");
        EXPECT_EQ(crossPattern(c.board, c.column, c.row, c.direction), c.cross) << c.what;
        EXPECT_FALSE(c.board.wasRead(c.column, c.row)) << c.what;
    }
}

TEST(GetCrossPattern, StopsAtTheFirstFreeSquareEachWay) {
    Board board;
    board.down(6, 0, "A.CD.E.G");
    EXPECT_EQ(crossPattern(board, 6, 4, wdAcross), (Cross{6, 2, "CD?E"}));
    EXPECT_FALSE(board.wasRead(6, 0));
    EXPECT_FALSE(board.wasRead(6, 7));
}

TEST(PossibilitiesRefused, MoreThanSixOpenSquaresOrNoLetter) {
    const std::pair<AnsiString, bool> cases[] = {
        {"??????A", false},
        {"???????A", true},
        {"A??????", false},
        {"AB", false},
        {"?", true},
        {"???", true},
        {"", true},
        {"?A?A?A?A?A?A", false},
        {"?A?A?A?A?A?A?A", true},
    };
    for (const auto& [pattern, refused] : cases)
        EXPECT_EQ(possibilitiesRefused(pattern), refused) << pattern;
}

TEST(AttachedWordAt, EntriesOnlyWhereALetterLiesAcrossTheLine) {
    // Row 5, columns 2 to 6: C?T?? with O above column 3, N below column 5, nothing by column 6.
    Board board;
    board.across(2, 5, "C.T").put(3, 4, "O").put(5, 6, "N");
    const BoardSelection selection{2, 5, 6, 5};
    const auto entry = [&](int position) {
        return attachedWordAt(selection, wdAcross, position, board.reader());
    };
    EXPECT_EQ(entry(2), (TAttachedWord{"O?", 2, wdAcross, 3, 4}));
    EXPECT_EQ(entry(4), (TAttachedWord{"?N", 4, wdAcross, 5, 5}));
    EXPECT_EQ(entry(5), std::nullopt);

    // Down column 9 from row 1: the square at position 3 has D left of it.
    Board column;
    column.put(8, 3, "D");
    EXPECT_EQ(attachedWordAt({9, 1, 9, 4}, wdDown, 3, column.reader()),
              (TAttachedWord{"D?", 3, wdDown, 8, 3}));
    // A position past the board's edge reads nothing.
    EXPECT_EQ(attachedWordAt({13, 0, 14, 0}, wdAcross, 3, column.reader()), std::nullopt);
}

TEST(AttachedRows, TheWordThenItsCrossingWordsScored) {
    // Row 7 from column 3: ?A?, with S above and O below column 3, and E above column 5.
    Board board;
    board.across(4, 7, "A").put(3, 6, "S").put(3, 8, "O").put(5, 6, "E");
    const BoardSelection selection{3, 7, 5, 7};
    const BoardText read = board.reader();
    const std::vector<AttachedRow> rows = attachedRows("cAT", "?A?", selection, wdAcross, read);
    const std::vector<AttachedRow> expected = {
        {"cAT", 4, WordPoints(7, 3, "cAT", ScoreAcross, read), 3},
        {"ScO", 5, WordPoints(6, 3, "ScO", ScoreDown, read), 3},
        {"ET", 5, WordPoints(6, 5, "ET", ScoreDown, read), 2},
    };
    EXPECT_EQ(rows, expected);
    // The blank's lower-case c scores nothing in either word; (3, 7) is a double letter.
    EXPECT_EQ(rows[0].points, 1 + 1);
    EXPECT_EQ(rows[1].points, 1 + 0 + 1);

    // A column's rows carry the images the other way round.
    Board down;
    down.put(4, 1, "B");
    const std::vector<AttachedRow> columnRows =
        attachedRows("AX", "??", {5, 0, 5, 1}, wdDown, down.reader());
    ASSERT_EQ(columnRows.size(), 2u);
    EXPECT_EQ(columnRows[0].image, 5);
    EXPECT_EQ(columnRows[1],
              (AttachedRow{"BX", 4, WordPoints(1, 4, "BX", ScoreAcross, down.reader()), 2}));
}

TEST(AttachedRows, AWordTooShortFormsNoCrossingWordPastItsEnd) {
    Board board;
    board.put(1, 1, "O").put(2, 1, "N");
    const std::vector<AttachedRow> rows =
        attachedRows("A", "??", {1, 0, 2, 0}, wdAcross, board.reader());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].caption, "AO");
    EXPECT_TRUE(attachedRows("", "??", {1, 0, 2, 0}, wdAcross, board.reader()).size() == 1);
}
