#pragma once
// Letter values, the premium squares of the board and the points of a word.

#include "ansi/ansi.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quarnel {

inline constexpr int BoardSize = 15;

inline constexpr std::array<char, 26> TileLetters = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
                                                     'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R',
                                                     'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'};
inline constexpr std::array<std::int32_t, 26> TileValues = {
    1, 3, 3, 2, 1, 4, 2, 4, 1, 8, 5, 1, 3, 1, 1, 3, 10, 1, 1, 1, 1, 4, 4, 8, 4, 10};

// The value of one character: only "A" to "Z" count; lower case (a blank's letter), "#", "?" and
// everything else are worth 0.
std::int32_t LetterValue(char ch);

enum TPremiumSquare : std::int32_t {
    psPlain = 0,
    psDoubleLetter = 1,
    psDoubleWord = 2,
    psTripleLetter = 3,
    psTripleWord = 4,
    psCentre = 5,
};

// Row by row: the code of square (column c, row r) is entry 15 * r + c.
// clang-format off
inline constexpr std::array<TPremiumSquare, BoardSize * BoardSize> PremiumMap = [] {
    constexpr std::int32_t rows[BoardSize][BoardSize] = {
        {4, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 4},
        {0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0},
        {0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0},
        {1, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1},
        {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
        {0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0},
        {0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0},
        {4, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 4},
        {0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0},
        {0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3, 0},
        {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
        {1, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1},
        {0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0},
        {0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0},
        {4, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 4},
    };
    std::array<TPremiumSquare, BoardSize * BoardSize> map{};
    for (int r = 0; r < BoardSize; ++r)
        for (int c = 0; c < BoardSize; ++c)
            map[BoardSize * r + c] = static_cast<TPremiumSquare>(rows[r][c]);
    return map;
}();
// clang-format on

constexpr bool onBoard(std::int64_t column, std::int64_t row) {
    return column >= 0 && column < BoardSize && row >= 0 && row < BoardSize;
}

// The code of a square; a square off the board scores as a plain one.
constexpr TPremiumSquare premiumAt(std::int64_t column, std::int64_t row) {
    return onBoard(column, row) ? PremiumMap[BoardSize * row + column] : psPlain;
}

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // The Windows COLORREF form, 0x00BBGGRR.
    constexpr std::uint32_t colorRef() const {
        return std::uint32_t{red} | std::uint32_t{green} << 8 | std::uint32_t{blue} << 16;
    }
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// Indexed by TPremiumSquare: yellow, aqua, light violet, blue, red, fuchsia.
inline constexpr std::array<Rgb, 6> PremiumColors = {
    Rgb{255, 255, 0}, Rgb{0, 255, 255}, Rgb{249, 167, 255},
    Rgb{0, 0, 255},   Rgb{255, 0, 0},   Rgb{255, 0, 255},
};

// Throws std::out_of_range for a value that is none of the six codes.
Rgb premiumColor(TPremiumSquare code);

// The fill colour of a board cell; none for a cell off the 15 x 15 board, which keeps the grid's
// own colour.
std::optional<Rgb> squareColor(int column, int row);

// A free square is one whose text, trimmed, is empty; otherwise the trimmed text is its letter.
bool isFreeSquare(std::string_view squareText);

// The text of the board's square at (column, row).
using BoardText = std::function<AnsiString(int column, int row)>;

inline constexpr std::int32_t ScoreAcross = 0; // along row `row` from `column`
inline constexpr std::int32_t ScoreDown = 1;   // along column `column` from `row`
inline constexpr std::int32_t ScorePlain = 2;  // no place on the board: the plain sum

// The points of a word whose first letter lies on (column, row). A premium counts only while
// its square is free; squares off the board count as plain and are never read, and neither are
// plain and centre squares. Any mode but the three above gives 0.
std::int32_t WordPoints(std::int32_t row, std::int32_t column, std::string_view word,
                        std::int32_t mode, const BoardText& board);

} // namespace quarnel
