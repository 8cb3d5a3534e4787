/*
 * Checks the scoring helpers: letter values, the 15 by 15 premium map and its colours, the
 * free-square test and WordPoints. WordPoints gets its board through a reader made by Board, which
 * fails the test whenever scoring reads a square off the board or one with no premium to lose.
 * Each table row therefore checks both the points and which squares scoring looks at. WordPoints
 * takes the row first, while premiumAt, squareColor and the readers take the column first.
 */
#include "quarnel/scoring.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <utility>

using namespace quarnel;

namespace {

// A board of tiles that fails the test when a square is read that scoring must not look at:
// one off the board, or a square without a premium to lose.
class Board {
public:
    // Returns *this so a case can chain puts inline; a second put on the same square replaces its
    // text.
    Board& put(int column, int row, AnsiString text) {
        squares_[{column, row}] = std::move(text);
        return *this;
    }
    // The lambda captures this, so a reader is valid only while its Board lives; each case calls
    // it within the same full expression.
    BoardText reader() const {
        return [this](int column, int row) -> AnsiString {
            if (!onBoard(column, row)) {
                ADD_FAILURE() << "read off the board at " << column << ", " << row;
                return {};
            }
            // Scoring may read only squares whose premium a tile could cancel; plain and centre
            // squares carry no multiplier, as the centre case's 1 + 3 = 4 for AB shows.
            const TPremiumSquare code = premiumAt(column, row);
            if (code == psPlain || code == psCentre)
                ADD_FAILURE() << "read a square without premium at " << column << ", " << row;
            const auto it = squares_.find({column, row});
            // A square never put reads as empty text, which isFreeSquare counts as free.
            return it == squares_.end() ? AnsiString() : it->second;
        };
    }

private:
    std::map<std::pair<int, int>, AnsiString> squares_;
};

// Reader for modes that only add face values; any read at all is a failure.
BoardText neverRead() {
    return [](int column, int row) -> AnsiString {
        ADD_FAILURE() << "board read at " << column << ", " << row;
        return {};
    };
}

} // namespace

TEST(LetterValue, OnlyUpperCaseLettersCount) {
    const std::pair<char, int> cases[] = {{'A', 1},  {'D', 2}, {'K', 5},  {'J', 8},   {'Q', 10},
                                          {'Z', 10}, {'q', 0}, {'a', 0},  {'#', 0},   {'?', 0},
                                          {' ', 0},  {'7', 0}, {'\0', 0}, {'\xC4', 0}};
    for (const auto& [ch, value] : cases)
        EXPECT_EQ(LetterValue(ch), value) << "character code " << int(ch);

    int total = 0;
    // Each code 0 to 255 is cast to char, so signed-char platforms also feed negative values; only
    // A to Z may score, and their values add to 87.
    for (int code = 0; code < 256; ++code) {
        const int v = LetterValue(static_cast<char>(code));
        if (code < 'A' || code > 'Z')
            EXPECT_EQ(v, 0) << "character code " << code;
        total += v;
    }
    EXPECT_EQ(total, 87);
}

// The counts add to 225, every square of the 15 by 15 board.
TEST(PremiumMap, CountsPerCode) {
    const std::pair<TPremiumSquare, int> counts[] = {{psPlain, 164},     {psDoubleLetter, 24},
                                                     {psDoubleWord, 16}, {psTripleLetter, 12},
                                                     {psTripleWord, 8},  {psCentre, 1}};
    for (const auto& [code, count] : counts) {
        int n = 0;
        for (TPremiumSquare c : PremiumMap)
            n += c == code;
        EXPECT_EQ(n, count) << "code " << code;
    }
    EXPECT_EQ(premiumAt(7, 7), psCentre);
    for (auto [c, r] :
         {std::pair{0, 0}, {7, 0}, {14, 0}, {0, 7}, {14, 7}, {0, 14}, {7, 14}, {14, 14}})
        EXPECT_EQ(premiumAt(c, r), psTripleWord) << c << ", " << r;
}

TEST(PremiumMap, IsSymmetric) {
    for (int r = 0; r < BoardSize; ++r)
        for (int c = 0; c < BoardSize; ++c) {
            // The map is row-major, so (column 3, row 0) is index 3 and (column 0, row 3) is index
            // 45.
            const TPremiumSquare code = PremiumMap[BoardSize * r + c];
            // The square must equal its transpose, its left-right mirror and its top-bottom
            // mirror.
            EXPECT_EQ(code, PremiumMap[BoardSize * c + r]) << c << ", " << r;
            EXPECT_EQ(code, PremiumMap[BoardSize * r + (BoardSize - 1 - c)]) << c << ", " << r;
            EXPECT_EQ(code, PremiumMap[BoardSize * (BoardSize - 1 - r) + c]) << c << ", " << r;
        }
}

TEST(PremiumMap, OffBoardIsPlain) {
    for (auto [c, r] : {std::pair{-1, 0}, {15, 0}, {0, -1}, {0, 15}, {INT_MIN, INT_MAX}})
        EXPECT_EQ(premiumAt(c, r), psPlain) << c << ", " << r;
}

TEST(PremiumColours, SquaresAndColourRefs) {
    const struct {
        int column, row;
        Rgb rgb;
    } squares[] = {
        {0, 0, {255, 0, 0}}, {7, 7, {255, 0, 255}}, {1, 1, {249, 167, 255}},
        {5, 1, {0, 0, 255}}, {3, 0, {0, 255, 255}}, {1, 0, {255, 255, 0}},
    };
    for (const auto& s : squares)
        EXPECT_EQ(squareColor(s.column, s.row), s.rgb) << s.column << ", " << s.row;

    // colorRefs is indexed by the code itself, so this relies on psPlain being 0 and the codes
    // running without gaps up to psCentre; code 6 lies past them and must throw.
    const std::uint32_t colorRefs[] = {65535, 16776960, 16754681, 16711680, 255, 16711935};
    for (int code = psPlain; code <= psCentre; ++code)
        EXPECT_EQ(premiumColor(static_cast<TPremiumSquare>(code)).colorRef(), colorRefs[code]);
    EXPECT_THROW(premiumColor(static_cast<TPremiumSquare>(6)), std::out_of_range);

    for (int r = 0; r < BoardSize; ++r)
        for (int c = 0; c < BoardSize; ++c)
            EXPECT_TRUE(squareColor(c, r).has_value()) << c << ", " << r;
    for (auto [c, r] : {std::pair{15, 0}, {0, 15}, {15, 15}, {-1, 3}})
        EXPECT_FALSE(squareColor(c, r).has_value()) << c << ", " << r;
}

// Control characters such as \x01 and \x1F trim away like blanks, while \xA0 and any letter leave
// the square taken.
TEST(FreeSquare, TrimmedTextDecides) {
    for (const char* text : {"", " ", "\t\r\n", "\x01 \x1F"})
        EXPECT_TRUE(isFreeSquare(text)) << '"' << text << '"';
    for (const char* text : {"A", " a ", "#", "\xA0", "AB"})
        EXPECT_FALSE(isFreeSquare(text)) << '"' << text << '"';
}

// QUIZ across from row 0, column 0 covers columns 0 to 3, and Z lands on the double letter at
// column 3: 10 + 1 + 1 + 20 = 32, tripled by the free triple word at (0, 0) to 96. A tile there
// leaves 32. A lower-case q scores 0, giving 22 × 3 = 66, and mode 2 adds only face values, 22.
TEST(WordPoints, Table) {
    const struct {
        const char* name;
        int row, column;
        const char* word;
        int mode;
        Board board;
        int points;
    } cases[] = {
        {"QUIZ on an empty board", 0, 0, "QUIZ", 0, {}, 96},
        {"QUIZ through a tile on the triple word", 0, 0, "QUIZ", 0, Board().put(0, 0, "Q"), 32},
        {"a tile of other text counts as a tile", 0, 0, "QUIZ", 0, Board().put(0, 0, " x "), 32},
        {"blanks on a square leave it free", 0, 0, "QUIZ", 0, Board().put(0, 0, " \t"), 96},
        {"blank's lower-case letter", 0, 0, "qUIZ", 0, {}, 66},
        {"plain sum", 0, 0, "QUIZ", 2, {}, 22},
        {"mode 3", 0, 0, "QUIZ", 3, {}, 0},
        {"mode -1", 0, 0, "QUIZ", -1, {}, 0},
        {"two triple words", 0, 0, "ABCDEFGH", 0, {}, 198},
        {"centre has no multiplier", 7, 7, "AB", 0, {}, 4},
        {"down over a double word", 1, 1, "AT", 1, {}, 4},
        {"down past the last row", 14, 0, "AX", 1, {}, 27},
        {"across past the last column", 0, 14, "AX", 0, {}, 27},
        {"starting left of the board", 0, -1, "AB", 0, {}, 12},
        {"start far off the board", 0, INT_MAX, "QUIZ", 0, {}, 22},
        {"down start far off the board", INT_MAX, 0, "QUIZ", 1, {}, 22},
        // The square is addressed by column then row: a tile at column 3 of row 0 takes the
        // double letter away, one at column 0 of row 3 does not.
        {"across reads (column, row)", 0, 3, "Z", 0, Board().put(3, 0, "Z"), 10},
        {"across ignores the transposed square", 0, 3, "Z", 0, Board().put(0, 3, "Z"), 20},
        {"down reads (column, row)", 3, 0, "Z", 1, Board().put(0, 3, "Z"), 10},
        {"down ignores the transposed square", 3, 0, "Z", 1, Board().put(3, 0, "Z"), 20},
        {"triple letter", 1, 5, "X", 0, {}, 24},
        {"blank on a letter premium stays 0", 1, 5, "x", 0, {}, 0},
        {"blank on a free word premium multiplies", 1, 1, "aT", 1, {}, 2},
        {"word premium under a tile is lost", 1, 1, "AT", 1, Board().put(1, 1, "A"), 2},
        {"empty word across", 0, 0, "", 0, {}, 0},
        {"empty word down", 0, 0, "", 1, {}, 0},
        {"empty word plain", 0, 0, "", 2, {}, 0},
    };
    // Letters past the edge count at face value and are never read. For example, A on the triple
    // word at (0, 14) with X below the board gives (1 + 8) × 3 = 27. A blank on a free word
    // premium still multiplies: (0 + 1) × 2 = 2 at (1, 1).
    for (const auto& c : cases)
        EXPECT_EQ(WordPoints(c.row, c.column, c.word, c.mode, c.board.reader()), c.points)
            << c.name;
}

// Nothing is asserted here; any board read fails the test through neverRead's ADD_FAILURE.
TEST(WordPoints, PlainSumAndUnknownModesNeverReadTheBoard) {
    for (int mode : {2, 3, -1, INT_MIN})
        WordPoints(0, 0, "QUIZ", mode, neverRead());
}
