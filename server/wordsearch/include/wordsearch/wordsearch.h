#pragma once
// What the server's searches share: the word text's delimiters, the tiles and squares, the rack
// search's options and the entries of the attached-words search. The step-by-step forms are in
// literal.h, the fast ones in wordindex.h.

#include "ansi/ansi.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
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

// What one answer may hold: at most words words with letters letters in all.
struct AnswerLimit {
    std::size_t words = std::numeric_limits<std::size_t>::max();
    std::size_t letters = std::numeric_limits<std::size_t>::max();
};

// A search whose answer would pass its limit stops with this as soon as it knows; the
// attached-words search also stops when its candidate lists together would. So the working
// memory of one search stays a small multiple of what its limit allows.
struct AnswerTooLarge : std::length_error {
    AnswerTooLarge() : std::length_error("the answer passes its limit") {}
};

// Counts the words of an answer, or of candidate lists, against a limit as they come.
class AnswerBudget {
public:
    explicit AnswerBudget(const AnswerLimit& limit) : limit_(limit) {}
    void take(std::size_t length) {
        if (++words_ > limit_.words || length > limit_.letters - letters_)
            throw AnswerTooLarge();
        letters_ += length;
    }
    void takeAll(const std::vector<AnsiString>& words) {
        for (const AnsiString& w : words)
            take(w.size());
    }
    // The words from first on, taken when they have been appended.
    void takeFrom(const std::vector<AnsiString>& words, std::size_t first) {
        for (std::size_t i = first; i < words.size(); ++i)
            take(words[i].size());
    }

private:
    AnswerLimit limit_;
    std::size_t words_ = 0;
    std::size_t letters_ = 0;
};

} // namespace wordsearch
