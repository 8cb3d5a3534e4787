/*
 * Scores words from letter values and premium squares. WordPoints walks the word over the board
 * from its start and applies letter and word premiums only on squares the board text shows as
 * free. Letters already on the board therefore score their plain value, and word multipliers
 * combine by product.
 */
#include "quarnel/scoring.h"

#include <limits>
#include <stdexcept>

namespace quarnel {

// The match is exact and case-sensitive, the first match wins, and a character not in TileLetters
// is worth 0.
std::int32_t LetterValue(char ch) {
    for (std::size_t i = 0; i < TileLetters.size(); ++i)
        if (TileLetters[i] == ch)
            return TileValues[i];
    return 0;
}

// Throws std::out_of_range for a code outside psPlain..psCentre, then indexes PremiumColors by the
// code.
Rgb premiumColor(TPremiumSquare code) {
    if (code < psPlain || code > psCentre)
        throw std::out_of_range("not a premium square code");
    return PremiumColors[static_cast<std::size_t>(code)];
}

// Gives nullopt for a square off the board instead of reaching premiumColor.
std::optional<Rgb> squareColor(int column, int row) {
    if (!onBoard(column, row))
        return std::nullopt;
    return premiumColor(premiumAt(column, row));
}

// Blank or whitespace-only text counts as a free square.
bool isFreeSquare(std::string_view squareText) {
    return ansi::trim(squareText).empty();
}

// An unknown mode scores 0. With values 1, 2 and 3, a free double letter on the second square and
// a free double word on the third, sum is 1+4+3 = 8 and the result is 16, capped at the 32-bit
// maximum.
std::int32_t WordPoints(std::int32_t row, std::int32_t column, std::string_view word,
                        std::int32_t mode, const BoardText& board) {
    // 64 bits so that neither a start near the integer limits nor a very long word overflows;
    // only squares on the board multiply, so the multiplier stays small.
    std::int64_t multiplier = 1;
    std::int64_t sum = 0;
    if (mode == ScoreAcross || mode == ScoreDown) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            const std::int64_t offset = static_cast<std::int64_t>(i);
            const std::int64_t c = mode == ScoreAcross ? std::int64_t{column} + offset : column;
            const std::int64_t r = mode == ScoreDown ? std::int64_t{row} + offset : row;
            const std::int64_t v = LetterValue(word[i]);
            const TPremiumSquare code = premiumAt(c, r);
            // Codes outside psDoubleLetter..psTripleWord score the plain value.
            const bool premium = code >= psDoubleLetter && code <= psTripleWord;
            if (premium && isFreeSquare(board(static_cast<int>(c), static_cast<int>(r)))) {
                switch (code) {
                case psDoubleLetter:
                    sum += 2 * v;
                    break;
                case psTripleLetter:
                    sum += 3 * v;
                    break;
                case psDoubleWord:
                    multiplier *= 2;
                    sum += v;
                    break;
                default: // psTripleWord
                    multiplier *= 3;
                    sum += v;
                    break;
                }
            } else {
                sum += v;
            }
        }
    } else if (mode == ScorePlain) {
        for (char ch : word)
            sum += LetterValue(ch);
    }
    const std::int64_t points = multiplier * sum;
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(points > most ? most : points);
}

} // namespace quarnel
