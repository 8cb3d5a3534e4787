#include "quarnel/patterns.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

using namespace quarnel;

namespace {

// A grid of square texts, 15 x 15 unless told, that fails the test on a read outside the grid,
// and can tell which squares were read.
class Board {
public:
    explicit Board(int columns = BoardSize, int rows = BoardSize)
        : columns_(columns), rows_(rows) {}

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
    BoardGrid grid() {
        const BoardText text = [this](int column, int row) -> AnsiString {
            if (column < 0 || column >= columns_ || row < 0 || row >= rows_)
                ADD_FAILURE() << "read outside the " << columns_ << " x " << rows_ << " grid at "
                              << column << ", " << row;
            read_.insert({column, row});
            const auto it = squares_.find({column, row});
            return it == squares_.end() ? AnsiString() : it->second;
        };
        return {text, columns_, rows_};
    }
    bool wasRead(int column, int row) const { return read_.count({column, row}) > 0; }

private:
    int columns_;
    int rows_;
    std::map<std::pair<int, int>, AnsiString> squares_;
    std::set<std::pair<int, int>> read_;
};

struct Line {
    TWordDirection direction;
    AnsiString pattern;
};

Line selectionPattern(Board& board, BoardSelection selection) {
    Line line{wdAcross, ""};
    GetSelectionPattern(selection, line.direction, line.pattern, board.grid());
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
                    board.grid());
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
    GetSelectionPattern({1, 1, 2, 2}, direction, pattern, board.grid());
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
        GetRangePattern(c.row, c.column, c.last, c.kind, pattern, board.grid());
        EXPECT_EQ(pattern, c.pattern) << c.row << ", " << c.column << " to " << c.last;
    }
}

TEST(GetSelectionPattern, LinesReadToTheGridsOwnEdge) {
    // A board file can grow the grid past 15 x 15; its squares read like any other, and a square
    // past its last row or column is free and never read (the fixture fails such a read).
    struct Case {
        const char* what;
        BoardSelection selection;
        TWordDirection direction;
        AnsiString pattern;
    };
    Board square(16, 16);
    square.put(0, 15, "Q").put(15, 0, "Z").put(15, 3, "E").down(5, 13, "A.B").put(9, 15, "W");
    const Case squareCases[] = {
        {"one square in row 14, Q below it", {0, 14, 0, 14}, wdDown, "?Q"},
        {"one square in the last row", {0, 15, 0, 15}, wdDown, "Q?"},
        {"one square in the last column", {15, 3, 15, 3}, wdDown, "E?"},
        {"across to the last column", {12, 3, 15, 3}, wdAcross, "???E"},
        {"across the last two columns", {14, 0, 15, 0}, wdAcross, "?Z"},
        {"down to the last row", {5, 12, 5, 15}, wdDown, "?A?B"},
        {"the whole last row", {0, 15, 15, 15}, wdAcross, "Q????B???W??????"},
        {"the whole last column", {15, 0, 15, 15}, wdDown, "Z??E????????????"},
    };
    for (const Case& c : squareCases) {
        const Line line = selectionPattern(square, c.selection);
        EXPECT_EQ(line.direction, c.direction) << "16 x 16: " << c.what;
        EXPECT_EQ(line.pattern, c.pattern) << "16 x 16: " << c.what;
    }

    // 20 columns of 15 rows: across past column 14, down only to row 14.
    Board wide(20, 15);
    wide.put(15, 0, "X").put(19, 0, "Y").put(19, 14, "W").put(17, 5, "K").put(18, 12, "M");
    const Case wideCases[] = {
        {"across from column 14 to the last", {14, 0, 19, 0}, wdAcross, "?X???Y"},
        {"one square in the last column and row", {19, 14, 19, 14}, wdDown, "W?"},
        {"one square past column 14", {17, 5, 17, 5}, wdDown, "K?"},
        {"down column 18 to the last row", {18, 10, 18, 14}, wdDown, "??M??"},
        {"the whole top row", {0, 0, 19, 0}, wdAcross, "???????????????X???Y"},
    };
    for (const Case& c : wideCases) {
        const Line line = selectionPattern(wide, c.selection);
        EXPECT_EQ(line.direction, c.direction) << "20 x 15: " << c.what;
        EXPECT_EQ(line.pattern, c.pattern) << "20 x 15: " << c.what;
    }
    EXPECT_TRUE(wide.wasRead(19, 0));
    EXPECT_TRUE(square.wasRead(0, 15));

    // The two squares of a row that starts in the last column: the second lies past it.
    AnsiString pattern;
    GetRangePattern(3, 15, 15, wdAcross, pattern, square.grid());
    EXPECT_EQ(pattern, "E?");
    GetRangePattern(0, 19, 19, wdAcross, pattern, wide.grid());
    EXPECT_EQ(pattern, "Y?");
}

TEST(GetSelectionPattern, ARowOrColumnPastAShrunkGridIsFree) {
    // After a file of 10 lines the grid has 10 rows; the squares below keep their text hidden.
    Board shrunk(15, 10);
    shrunk.put(4, 9, "T").put(4, 10, "H");
    EXPECT_EQ(selectionPattern(shrunk, {4, 9, 4, 9}).pattern, "T?");
    EXPECT_FALSE(shrunk.wasRead(4, 10));
    EXPECT_EQ(crossPattern(shrunk, 5, 9, wdDown), (Cross{4, 9, "T?"}));
    EXPECT_EQ(crossPattern(shrunk, 4, 8, wdAcross), (Cross{4, 8, "?T"}));
    EXPECT_FALSE(shrunk.wasRead(4, 10));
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

TEST(GetCrossPattern, ReadsOnlyTheFifteenByFifteenBoardOfALargerGrid) {
    Board board(16, 16);
    board.down(6, 13, "ABC").across(13, 4, "DEF").put(15, 4, "F").down(15, 3, "G");
    // Down column 6 and across row 4, the runs stop after row 14 and column 14.
    EXPECT_EQ(crossPattern(board, 6, 12, wdAcross), (Cross{6, 12, "?AB"}));
    EXPECT_FALSE(board.wasRead(6, 15));
    EXPECT_EQ(crossPattern(board, 12, 4, wdDown), (Cross{12, 4, "?DE"}));
    EXPECT_FALSE(board.wasRead(15, 4));
    // A square of column 15 on an across line: its column lies outside the board, so nothing
    // crosses it there; on a down line the letters of column 14 to its left do.
    EXPECT_EQ(crossPattern(board, 15, 5, wdAcross), (Cross{15, 5, "?"}));
    EXPECT_FALSE(board.wasRead(15, 3));
    board.put(14, 6, "H").put(13, 6, "I");
    EXPECT_EQ(crossPattern(board, 15, 6, wdDown), (Cross{13, 6, "IH?"}));
    // A square of row 15 on a down line: nothing crosses it.
    board.put(4, 15, "J");
    EXPECT_EQ(crossPattern(board, 5, 15, wdDown), (Cross{5, 15, "?"}));
    EXPECT_FALSE(board.wasRead(4, 15));
}

TEST(AttachedRows, ALineOfAGrownGridCrossesAtItsOpenSquaresOnly) {
    // Column 15 of a 16 x 16 grid, rows 0 to 2: ?Q?, with A, B and C in column 14 beside it. The
    // lettered square of row 1 is no open square, so B forms no crossing word.
    Board board(16, 16);
    board.put(15, 1, "Q").down(14, 0, "ABC");
    const BoardSelection selection{15, 0, 15, 2};
    const Line line = selectionPattern(board, selection);
    ASSERT_EQ(line.pattern, "?Q?");
    ASSERT_EQ(line.direction, wdDown);
    EXPECT_EQ(attachedWordAt(selection, wdDown, 1, board.grid()),
              (TAttachedWord{"A?", 1, wdDown, 14, 0}));
    EXPECT_EQ(attachedWordAt(selection, wdDown, 3, board.grid()),
              (TAttachedWord{"C?", 3, wdDown, 14, 2}));
    // Column 15 lies off the premium map: plain squares. The crossing words start on the
    // lettered triple word of (14, 0) and on the plain (14, 2).
    EXPECT_EQ(attachedRows("SQI", line.pattern, selection, wdDown, board.grid()),
              (std::vector<AttachedRow>{
                  {"SQI", 5, 1 + 10 + 1, 3},
                  {"AS", 4, 1 + 1, 2},
                  {"CI", 4, 3 + 1, 2},
              }));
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
        return attachedWordAt(selection, wdAcross, position, board.grid());
    };
    EXPECT_EQ(entry(2), (TAttachedWord{"O?", 2, wdAcross, 3, 4}));
    EXPECT_EQ(entry(4), (TAttachedWord{"?N", 4, wdAcross, 5, 5}));
    EXPECT_EQ(entry(5), std::nullopt);

    // Down column 9 from row 1: the square at position 3 has D left of it.
    Board column;
    column.put(8, 3, "D");
    EXPECT_EQ(attachedWordAt({9, 1, 9, 4}, wdDown, 3, column.grid()),
              (TAttachedWord{"D?", 3, wdDown, 8, 3}));
    // A position past the board's edge reads nothing.
    EXPECT_EQ(attachedWordAt({13, 0, 14, 0}, wdAcross, 3, column.grid()), std::nullopt);
}

TEST(AttachedRows, TheWordThenItsCrossingWordsScored) {
    // Row 7 from column 3: ?A?, with S above and O below column 3, and E above column 5. The
    // free (3, 7) is a double letter; every other square of these words is plain.
    Board board;
    board.across(4, 7, "A").put(3, 6, "S").put(3, 8, "O").put(5, 6, "E");
    const BoardSelection selection{3, 7, 5, 7};
    // The blank's lower-case c scores nothing in either word, also on the double letter.
    EXPECT_EQ(attachedRows("cAT", "?A?", selection, wdAcross, board.grid()),
              (std::vector<AttachedRow>{
                  {"cAT", 4, 0 + 1 + 1, 3},
                  {"ScO", 5, 1 + 0 + 1, 3},
                  {"ET", 5, 1 + 1, 2},
              }));
    // A C from the rack counts twice in both.
    EXPECT_EQ(attachedRows("CAT", "?A?", selection, wdAcross, board.grid()),
              (std::vector<AttachedRow>{
                  {"CAT", 4, 2 * 3 + 1 + 1, 3},
                  {"SCO", 5, 1 + 2 * 3 + 1, 3},
                  {"ET", 5, 1 + 1, 2},
              }));

    // A column's rows carry the images the other way round. Column 5, rows 0 and 1, with B
    // left of row 1: X lands on the free triple letter of (5, 1) in both words.
    Board down;
    down.put(4, 1, "B");
    EXPECT_EQ(attachedRows("AX", "??", {5, 0, 5, 1}, wdDown, down.grid()),
              (std::vector<AttachedRow>{
                  {"AX", 5, 1 + 3 * 8, 2},
                  {"BX", 4, 3 + 3 * 8, 2},
              }));
}

TEST(AttachedRows, AWordTooShortFormsNoCrossingWordPastItsEnd) {
    Board board;
    board.put(1, 1, "O").put(2, 1, "N");
    const std::vector<AttachedRow> rows =
        attachedRows("A", "??", {1, 0, 2, 0}, wdAcross, board.grid());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].caption, "AO");
    EXPECT_TRUE(attachedRows("", "??", {1, 0, 2, 0}, wdAcross, board.grid()).size() == 1);
}
