#pragma once
// What the server's searches share: the word text's delimiters, the tiles and squares, the rack
// search's options and the entries of the attached-words search. The step-by-step forms are in
// literal.h, the fast ones in wordindex.h.

#include "ansi/ansi.h"

#include <cstdint>
#include <vector>

namespace wordsearch {

// Line feed, carriage return and space cut the word text into words.
inline const AnsiString WordDelimiters = "\n\r ";
inline constexpr char BlankTile = '#';
inline constexpr char OpenSquare = '?';
// The limit of the length tests of the rack search.
inline constexpr int LongWordLength = 13;

enum TFindOption : int16_t {
    foFromRack = 0,
    foAllRackLetters = 1,
    foFromRackLong = 2,
    foFromRackShort = 3,
    foFromRackExact = 4,
};

// Rows of candidates of the attached-words search; row i belongs to entry i, row 0 is unused.
using TResultGrid = std::vector<std::vector<AnsiString>>;

// The entries of the attached-words search as the automation layer holds them. The search calls
// these exactly where it reads an entry, so a malformed entry fails at that point and no sooner:
// the high bound once (only when the line has words), CrossPattern of each entry in the crossing
// pass up to the first entry without candidates, then CrossPattern and SquareIndex of entry i
// once per candidate of that entry in the filter pass. Each call returns the same value for the
// same entry or throws.
struct AttachedEntries {
    virtual ~AttachedEntries() = default;
    virtual int32_t highBound() = 0;
    virtual AnsiString crossPattern(int32_t i) = 0;
    virtual int32_t squareIndex(int32_t i) = 0;
};

} // namespace wordsearch
