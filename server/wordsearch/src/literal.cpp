/*
 * The step-by-step searches over the word text: each one cuts the text into tokens with scanTokens
 * and tests them in order, so results keep text order. MatchRack serves the rack search and
 * FitsPattern the pattern searches; FitsPattern marks the word it accepts, and that marked copy is
 * what the results hold. The attached-words search chains the rest: CollectPatternWords finds the
 * line's words, CollectCrossWords fills one grid row per entry, and FilterPatternWords narrows the
 * line once per candidate, entry after entry.
 */
#include "wordsearch/literal.h"

#include "hyperstr/hyperstr.h"
#include "wordsearch/wordlist.h"

namespace wordsearch {
namespace {

using hyperstr::CharPosFrom;
using hyperstr::CountCharFrom;

// Hands every token of text, in order, to visit: the cursor starts at 1 and the first empty
// token ends the scan.
template <class Visit> void scanTokens(const AnsiString& text, Visit visit) {
    int cursor = 1;
    for (;;) {
        AnsiString token = hyperstr::NextToken(text, WordDelimiters, cursor);
        if (token.empty())
            return;
        visit(token);
    }
}

bool hasOpenSquare(const AnsiString& pattern) {
    return CharPosFrom(pattern, OpenSquare, 1) > 0;
}

int lengthOf(const AnsiString& s) {
    return static_cast<int>(s.size());
}

} // namespace

// Letters are taken from the pool to cover the probe; foAllRackLetters swaps the two, so every
// rack byte must be found in the word. Blanks are counted from the rack in every option. The
// length options test the word against limit before any letter is read, and an option outside the
// enum accepts every word.
bool MatchRack(const AnsiString& word, const AnsiString& rack, int limit, int option) {
    int blanks = CountCharFrom(rack, BlankTile, 1);
    const int length = lengthOf(word);
    const AnsiString* pool = &rack;
    const AnsiString* probe = &word;
    switch (option) {
    case foFromRack:
        break;
    case foAllRackLetters:
        pool = &word;
        probe = &rack;
        break;
    case foFromRackLong:
        if (length < limit)
            return false;
        break;
    case foFromRackShort:
        if (length > limit)
            return false;
        break;
    case foFromRackExact:
        if (length != limit)
            return false;
        break;
    default:
        return true;
    }
    // Each character taken from the pool is written at its place in the probe; how often a
    // character stands here is how many of the pool's copies are used up.
    AnsiString taken(rack.size(), ' ');
    for (int i = 1; i <= lengthOf(*probe); ++i) {
        const char c = (*probe)[static_cast<std::size_t>(i) - 1];
        // Example with foFromRack, rack "AB#" and word "CAB": C is not in the pool and spends the
        // one blank, then A and B each find an unused copy, so the word passes; a second C would
        // fail.
        if (CharPosFrom(*pool, c, 1) == 0) {
            if (blanks > 0) {
                --blanks;
                continue;
            }
            return false;
        }
        if (CountCharFrom(taken, c, 1) >= CountCharFrom(*pool, c, 1))
            return false;
        if (i <= lengthOf(taken))
            taken[static_cast<std::size_t>(i) - 1] = c;
    }
    return true;
}

std::vector<AnsiString> FindRackWords(const AnsiString& text, const AnsiString& rack, int option) {
    std::vector<AnsiString> results;
    scanTokens(text, [&](AnsiString& token) {
        if (MatchRack(token, rack, LongWordLength, option))
            results.push_back(std::move(token));
    });
    return results;
}

// The letters at open squares must come from the rack, each rack byte used once, or else from a
// blank. Letters the rack lacks are lowered in word itself, which is why word is not const and
// callers keep the marked copy.
bool FitsPattern(AnsiString& word, const AnsiString& rack, const AnsiString& pattern, int n) {
    if (lengthOf(word) != n)
        return false;
    if (!hyperstr::WildMatch(word, pattern, false))
        return false;
    AnsiString needed;
    for (std::size_t p = 0; p < pattern.size() && p < word.size(); ++p) {
        if (pattern[p] != OpenSquare)
            continue;
        // For word "CAT", pattern "C?T" and rack "B#": the rack lacks A, so word becomes "CaT",
        // and A then takes the blank, so "CaT" fits.
        const char c = word[p];
        needed += c;
        if (CharPosFrom(rack, c, 1) == 0)
            word[p] = static_cast<char>((static_cast<unsigned char>(c) + 32) & 0xFF);
    }
    needed = ansi::trim(needed);
    AnsiString pool = rack;
    int blanks = CountCharFrom(rack, BlankTile, 1);
    for (char c : needed) {
        const int at = CharPosFrom(pool, c, 1);
        if (at > 0)
            hyperstr::DeleteChars(pool, at, 1);
        else if (blanks > 0)
            --blanks;
        else
            return false;
    }
    return true;
}

std::vector<AnsiString> FindPatternWords(const AnsiString& text, const AnsiString& pattern,
                                         const AnsiString& rack) {
    std::vector<AnsiString> results;
    const AnsiString trimmed = ansi::trim(rack);
    // A pattern without an open square gives an empty answer before any token is read.
    if (!hasOpenSquare(pattern))
        return results;
    scanTokens(text, [&](AnsiString& token) {
        if (FitsPattern(token, trimmed, pattern, lengthOf(pattern)))
            results.push_back(std::move(token));
    });
    return results;
}

void CollectPatternWords(const std::vector<AnsiString>& wordList, const AnsiString& pattern,
                         const AnsiString& rack, std::vector<AnsiString>& mainLine) {
    const AnsiString trimmed = ansi::trim(rack);
    const AnsiString text = JoinWordText(wordList);
    const AnsiString upper = ansi::upperCase(pattern);
    if (hasOpenSquare(upper)) {
        scanTokens(text, [&](AnsiString& token) {
            if (FitsPattern(token, trimmed, upper, lengthOf(upper)))
                mainLine.push_back(std::move(token));
        });
    } else if (FindLineIgnoreCase(wordList, upper) >= 0) {
        mainLine.push_back(upper);
    }
}

int CollectCrossWords(const AnsiString& wordText, const AnsiString& crossPattern,
                      const AnsiString& rack, std::size_t row, TResultGrid& grid) {
    const AnsiString trimmed = ansi::trim(rack);
    int count = 0;
    // The row is made before the open-square test, so grid[row] exists even when 0 is returned.
    if (grid.size() <= row)
        grid.resize(row + 1);
    if (!hasOpenSquare(crossPattern))
        return 0;
    scanTokens(wordText, [&](const AnsiString& token) {
        // Candidates are in capitals except where FitsPattern lowered a letter the rack lacks.
        AnsiString upper = ansi::upperCase(token);
        if (FitsPattern(upper, trimmed, crossPattern, lengthOf(crossPattern))) {
            grid[row].push_back(std::move(upper));
            ++count;
        }
    });
    return count;
}

void FilterPatternWords(const std::vector<AnsiString>& mainLine, const AnsiString& workingPattern,
                        const AnsiString& rack, std::vector<AnsiString>& survivors) {
    const AnsiString trimmed = ansi::trim(rack);
    const AnsiString text = JoinWordText(mainLine);
    const AnsiString upper = ansi::upperCase(workingPattern);
    if (hasOpenSquare(workingPattern)) {
        scanTokens(text, [&](AnsiString& token) {
            // The test runs on an upper-cased copy, but the survivor is the token as the line
            // holds it.
            AnsiString copy = ansi::upperCase(token);
            if (FitsPattern(copy, trimmed, upper, lengthOf(upper)))
                survivors.push_back(std::move(token));
        });
    } else if (FindLineIgnoreCase(mainLine, upper) >= 0) {
        survivors.push_back(workingPattern);
    }
}

std::vector<AnsiString> FindAttachedWords(const std::vector<AnsiString>& wordList,
                                          const AnsiString& wordText, AttachedEntries& entries,
                                          const AnsiString& rack, const AnsiString& pattern,
                                          const AnswerLimit& limit) {
    std::vector<AnsiString> mainLine;
    std::vector<AnsiString> survivors;
    CollectPatternWords(wordList, pattern, rack, mainLine);
    // An empty line ends the search before highBound is called.
    if (mainLine.empty())
        return {};

    // Rows are added as the entries are reached, so a huge high bound allocates nothing ahead.
    const int32_t n = entries.highBound();
    TResultGrid grid(1);
    AnswerBudget candidates(limit);
    // The 64-bit counter lets the loop end when n is the largest int32_t; an n of zero or less
    // skips both passes. One entry without candidates empties the whole answer.
    for (int64_t i = 1; i <= n; ++i) {
        const AnsiString crossPattern = entries.crossPattern(static_cast<int32_t>(i));
        if (CollectCrossWords(wordText, crossPattern, rack, static_cast<std::size_t>(i), grid) == 0)
            return {};
        candidates.takeAll(grid[static_cast<std::size_t>(i)]);
    }

    for (int64_t i = 1; i <= n; ++i) {
        const auto entry = static_cast<int32_t>(i);
        AnswerBudget kept(limit);
        for (const AnsiString& candidate : grid[static_cast<std::size_t>(i)]) {
            const std::size_t before = survivors.size();
            // k is the 1-based place of the cross pattern's first open square, where the candidate
            // holds the crossing letter; square is where that letter goes in the line's pattern.
            const int k = CharPosFrom(entries.crossPattern(entry), OpenSquare, 1);
            const int32_t square = entries.squareIndex(entry);
            AnsiString working = pattern;
            if (k >= 1 && k <= lengthOf(candidate) && square >= 1 && square <= lengthOf(working))
                working[static_cast<std::size_t>(square) - 1] =
                    candidate[static_cast<std::size_t>(k) - 1];
            FilterPatternWords(mainLine, working, rack, survivors);
            // Only the words this candidate appended are counted, so a word let through by several
            // candidates stands and counts once for each.
            kept.takeFrom(survivors, before);
        }
        // The next entry filters what this one let through.
        mainLine = survivors;
        survivors.clear();
    }
    AnswerBudget(limit).takeAll(mainLine);
    return mainLine;
}

} // namespace wordsearch
