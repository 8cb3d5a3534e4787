#include "wordsearch/wordindex.h"

#include "hyperstr/hyperstr.h"
#include "lines.h"
#include "wordsearch/literal.h"
#include "wordsearch/memory.h"
#include "wordsearch/wordlist.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace wordsearch {
namespace {

std::vector<AnsiString> withinLimit(std::vector<AnsiString> answer, const AnswerLimit& limit) {
    AnswerBudget(limit).takeAll(answer);
    return answer;
}

// Token kinds, above the 26 letter bits.
constexpr uint32_t kUpperOnly = 1u << 30;   // every byte is one of A to Z
constexpr uint32_t kLettersOnly = 1u << 31; // every byte is an ASCII letter
constexpr uint32_t kLetterBits = (1u << 26) - 1;
// Tokens at least this long share the last length group.
constexpr std::size_t kLengthGroups = 64;

bool isDelimiter(char c) {
    return c == '\n' || c == '\r' || c == ' ';
}
bool isUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
char upper(char c) {
    return isLower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 32) : c;
}

// The pattern characters that WildMatch gives a meaning of their own, besides the open square.
bool isMaskClass(char c) {
    return c == '#' || c == '@' || c == '$' || c == '~' || c == '*';
}

bool hasOpenSquare(std::string_view s) {
    return s.find(OpenSquare) != std::string_view::npos;
}

// Each byte read as Windows-1252 and case-folded as QString's case-insensitive compare does it,
// unit by unit.
const std::array<char16_t, 256>& foldTable() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = static_cast<char16_t>(QChar::toCaseFolded(
                static_cast<char32_t>(ansi::charToUtf16(static_cast<unsigned char>(b)))));
        return t;
    }();
    return table;
}

bool foldEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const auto& fold = foldTable();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold[static_cast<unsigned char>(a[i])] != fold[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

// Each byte as the smallest byte that folds to the same unit: equal keys, equal folds.
const std::array<uint8_t, 256>& foldKeys() {
    static const std::array<uint8_t, 256> keys = [] {
        const auto& fold = foldTable();
        std::array<uint8_t, 256> k{};
        for (int b = 0; b < 256; ++b) {
            int first = 0;
            while (fold[static_cast<std::size_t>(first)] != fold[static_cast<std::size_t>(b)])
                ++first;
            k[static_cast<std::size_t>(b)] = static_cast<uint8_t>(first);
        }
        return k;
    }();
    return keys;
}

uint64_t mix(uint64_t h, uint64_t w) {
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 32);
}

// True when all eight bytes are letters A to Z, each its own key.
bool allUpper(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    // Below 0x80 no byte carries into the next: the high bit tells >= 'A' and >= '[' apart.
    const uint64_t fromA = w + ones * (0x80 - 'A');
    const uint64_t pastZ = w + ones * (0x80 - 'Z' - 1);
    return (w & high) == 0 && (fromA & ~pastZ & high) == high;
}

// The keys of count (at most eight) bytes, the first in the low byte, looked up one by one.
uint64_t keysOf(const unsigned char* p, std::size_t count) {
    const auto& key = foldKeys();
    uint64_t w = 0;
    for (std::size_t j = 0; j < count; ++j)
        w |= uint64_t{key[p[j]]} << (8 * j);
    return w;
}

constexpr uint64_t kHashSeed = 0xcbf29ce484222325ull;

uint64_t finishHash(uint64_t h) {
    // The slot is taken from the high bits and the tag from the low ones: mix both ways.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// A hash of the folded text, taken eight keys at a time; eight bytes of capital letters are their
// own keys. readable bytes from s's start may be read, for a last short step read whole.
uint64_t foldHash(std::string_view s, std::size_t readable = 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    uint64_t h = kHashSeed ^ n;
    std::size_t i = 0;
    uint64_t w;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&w, p + i, 8);
        h = mix(h, allUpper(w) ? w : keysOf(p + i, 8));
    }
    const std::size_t rest = n - i;
    w = 0;
    if (rest > 0 && i + 8 <= readable) {
        std::memcpy(&w, p + i, 8);
        w &= ~uint64_t{0} >> (8 * (8 - rest));
        // Capital letters stand in for the bytes past the end, in the test only.
        if (!allUpper(w | (0x4141414141414141ull << (8 * rest))))
            w = keysOf(p + i, rest);
    } else {
        w = keysOf(p + i, rest);
    }
    return finishHash(mix(h, w));
}

uint32_t letterBit(char c) {
    return 1u << (c - 'A');
}

#if defined(__SSE2__) && defined(__x86_64__)
// The common line of a word list: one to fifteen letters A to Z, then CR LF.
struct PlainLine {
    unsigned length;
    uint32_t letters; // bit 0 = A
    uint64_t hash;    // foldHash of the line
};

// Reads p as such a line from one block of 16 bytes, without a step per byte; false when it is
// not one. p[0] to p[16] must be readable.
bool readPlainLine(const char* p, PlainLine& line) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i fromA = _mm_sub_epi8(bytes, _mm_set1_epi8('A'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(fromA, _mm_set1_epi8(25)), fromA);
    const auto run =
        static_cast<unsigned>(std::countr_one(static_cast<unsigned>(_mm_movemask_epi8(isLetter))));
    if (run == 0 || run >= 16 || p[run] != '\r' || p[run + 1] != '\n')
        return false;
    const __m128i inRun =
        _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                       _mm_set1_epi8(static_cast<char>(run)));

    // Each letter's bit as 2 to the power of its place in the alphabet: a float with that
    // exponent, truncated to an integer. The bytes past the run get exponent 0, which is 0.
    const __m128i exponents = _mm_and_si128(_mm_add_epi8(fromA, _mm_set1_epi8(127)), inRun);
    const __m128i zero = _mm_setzero_si128();
    const auto powers = [](__m128i e) {
        return _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(e, 23)));
    };
    const __m128i low = _mm_unpacklo_epi8(exponents, zero);
    const __m128i high = _mm_unpackhi_epi8(exponents, zero);
    __m128i bits = _mm_or_si128(
        _mm_or_si128(powers(_mm_unpacklo_epi16(low, zero)), powers(_mm_unpackhi_epi16(low, zero))),
        _mm_or_si128(powers(_mm_unpacklo_epi16(high, zero)),
                     powers(_mm_unpackhi_epi16(high, zero))));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, _MM_SHUFFLE(1, 0, 3, 2)));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 3, 0, 1)));
    line.letters = static_cast<uint32_t>(_mm_cvtsi128_si32(bits));

    // foldHash's steps for a line of capital letters, which are their own keys: the first eight
    // bytes, then the rest (none for a line of eight) when the line has eight or more.
    const __m128i text = _mm_and_si128(bytes, inRun);
    const auto first = static_cast<uint64_t>(_mm_cvtsi128_si64(text));
    const auto second = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(text, text)));
    const uint64_t h = mix(kHashSeed ^ run, first);
    line.hash = finishHash(run >= 8 ? mix(h, second) : h);
    line.length = run;
    return true;
}
#endif

// Marks, while a token is scanned, above its letter bits: a double quote among its bytes (the
// quote count is then taken again), and in keep, a byte that goes on with the token.
constexpr uint32_t kQuoteSeen = 1u << 29;
constexpr uint32_t kGoesOn = 1u << 28;

// What a byte does to the bits of the token that holds it: bits = (bits | set) & keep, both in
// one entry (set low, keep high). Delimiters and the zero byte that ends the text stop a token's
// run, so their keep lacks kGoesOn.
struct TokenBytes {
    std::array<uint64_t, 256> step{};
    TokenBytes() {
        for (int b = 0; b < 256; ++b) {
            const auto u = static_cast<unsigned char>(b);
            uint32_t set = 0, keep = ~(kUpperOnly | kLettersOnly);
            if (isUpper(u)) {
                set = letterBit(static_cast<char>(b));
                keep = ~0u;
            } else if (isLower(u)) {
                set = letterBit(upper(static_cast<char>(b)));
                keep = ~kUpperOnly;
            } else if (u == '"') {
                set = kQuoteSeen;
            } else if (isDelimiter(static_cast<char>(b)) || u == 0) {
                keep &= ~kGoesOn;
            }
            step[static_cast<std::size_t>(b)] = set | uint64_t{keep} << 32;
        }
    }
    uint32_t apply(uint32_t bits, unsigned char c) const {
        return (bits | static_cast<uint32_t>(step[c])) & static_cast<uint32_t>(step[c] >> 32);
    }
};

const TokenBytes& tokenBytes() {
    static const TokenBytes table;
    return table;
}

constexpr uint32_t kNewToken = kUpperOnly | kLettersOnly;
// A list whose arrays take at least this much gets an arena of its own.
constexpr std::size_t kArenaFrom = std::size_t{1} << 20;

// A third full: a new line finds a free slot in under two probes on average, where two thirds
// full took about five.
std::size_t slotCountFor(std::size_t lines) {
    return std::max<std::size_t>(16, lines * 3);
}
constexpr std::size_t kMaxText = std::numeric_limits<uint32_t>::max() - 1;

void checkSize(std::size_t at) {
    if (at >= kMaxText)
        throw std::length_error("word list too large");
}

// The plain case of the filter: non-empty words without delimiters or quotes, so that the joined
// list cuts back into exactly its own strings.
bool cutsIntoItself(const AnsiString& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (isDelimiter(c) || c == '"')
            return false;
    return true;
}

bool lettersOnly(const AnsiString& s) {
    for (char c : s)
        if (!isUpper(static_cast<unsigned char>(upper(c))))
            return false;
    return true;
}

} // namespace

// A pattern prepared for the plain case: its fixed squares and open squares, and the letter counts
// and blanks of the (trimmed) rack.
struct WordIndex::PatternQuery {
    bool plain = true; // no mask class besides the open square
    std::size_t length = 0;
    std::vector<std::pair<uint32_t, char>> fixed;
    std::vector<uint32_t> open;
    std::array<int, 26> counts{};
    int blanks = 0;

    PatternQuery(std::string_view pattern, std::string_view rack) : length(pattern.size()) {
        for (std::size_t p = 0; p < pattern.size(); ++p) {
            if (pattern[p] == OpenSquare)
                open.push_back(static_cast<uint32_t>(p));
            else if (isMaskClass(pattern[p]))
                plain = false;
            else
                fixed.emplace_back(static_cast<uint32_t>(p), pattern[p]);
        }
        setRack(rack);
    }
    // Open squares are the given ones; used for a pattern with one square left out.
    PatternQuery(std::vector<std::pair<uint32_t, char>> f, std::vector<uint32_t> o, std::size_t n,
                 std::string_view rack)
        : length(n), fixed(std::move(f)), open(std::move(o)) {
        setRack(rack);
    }

    void setRack(std::string_view rack) {
        for (char c : rack) {
            if (isUpper(static_cast<unsigned char>(c)))
                ++counts[static_cast<std::size_t>(c - 'A')];
            else if (c == BlankTile)
                ++blanks;
        }
    }

    // The test of one word of the letters A to Z and of the pattern's length: a fixed square takes
    // its own byte, each open square a letter of the rack, else a blank.
    bool fits(const char* w) const {
        for (const auto& [p, b] : fixed)
            if (w[p] != b)
                return false;
        std::array<int, 26> avail = counts;
        int left = blanks;
        for (uint32_t p : open) {
            int& a = avail[static_cast<std::size_t>(w[p] - 'A')];
            if (a > 0)
                --a;
            else if (left > 0)
                --left;
            else
                return false;
        }
        return true;
    }

    // The word as the test leaves it: open-square letters the rack lacks in lower case.
    AnsiString marked(const char* w) const {
        AnsiString out(w, length);
        for (uint32_t p : open)
            if (counts[static_cast<std::size_t>(w[p] - 'A')] == 0)
                out[p] = static_cast<char>(out[p] + 32);
        return out;
    }
};

// The filter pass of the attached-words search for one entry: the words of the line that survive
// each of the entry's candidates, candidate by candidate, as FilterPatternWords gives them.
// Within one entry the answer for a candidate depends on its upper-cased working pattern alone,
// so each one is worked out once. The words that fit the line with the entry's square left out
// are grouped by their letter there, which answers every letter for that square at once.
class WordIndex::EntryFilter {
public:
    EntryFilter(const std::vector<AnsiString>& mainLine, const AnsiString& pattern,
                const AnsiString& rack, const AnswerLimit& limit)
        : mainLine_(mainLine), pattern_(pattern), upperPattern_(ansi::upperCase(pattern)),
          rack_(rack), budget_(limit) {
        plainList_ = std::all_of(mainLine.begin(), mainLine.end(), cutsIntoItself);
        letterList_ = plainList_ && std::all_of(mainLine.begin(), mainLine.end(), lettersOnly);
        if (letterList_) {
            upperList_.reserve(mainLine.size());
            for (const AnsiString& m : mainLine)
                upperList_.push_back(ansi::upperCase(m));
        }
    }

    // The entry is read once per candidate, where the reference reads it.
    std::vector<AnsiString> survivors(const std::vector<AnsiString>& candidates,
                                      AttachedEntries& entries, int32_t entry) {
        for (const AnsiString& candidate : candidates) {
            const Working working = workingPattern(candidate, entries, entry);
            if (!plainList_)
                keepAsReference(working.pattern);
            else if (!hasOpenSquare(working.pattern))
                keepWhole(working.pattern);
            else
                keepFitting(working);
        }
        return std::move(survivors_);
    }

private:
    struct Working {
        AnsiString pattern;
        int32_t square;
        bool written; // the candidate's letter went into the pattern at the square
    };

    // The line's pattern with the candidate's letter at the entry's square, when both places
    // exist.
    Working workingPattern(const AnsiString& candidate, AttachedEntries& entries,
                           int32_t entry) const {
        const auto k = static_cast<std::size_t>(
            hyperstr::CharPosFrom(entries.crossPattern(entry), OpenSquare, 1));
        Working w{pattern_, entries.squareIndex(entry), false};
        w.written = k >= 1 && k <= candidate.size() && w.square >= 1 &&
                    static_cast<std::size_t>(w.square) <= w.pattern.size();
        if (w.written)
            w.pattern[static_cast<std::size_t>(w.square) - 1] = candidate[k - 1];
        return w;
    }

    void keep(const AnsiString& word) {
        budget_.take(word.size());
        survivors_.push_back(word);
    }

    // A line that does not cut back into its own words takes the reference's own step.
    void keepAsReference(const AnsiString& working) {
        const std::size_t before = survivors_.size();
        FilterPatternWords(mainLine_, working, rack_, survivors_);
        budget_.takeFrom(survivors_, before);
    }

    // A full working pattern survives as itself when the line holds it, ignoring case.
    void keepWhole(const AnsiString& working) {
        const AnsiString upperWorking = ansi::upperCase(working);
        auto hit = wholeHits_.find(upperWorking);
        if (hit == wholeHits_.end()) {
            const bool held = std::any_of(mainLine_.begin(), mainLine_.end(), [&](const auto& m) {
                return foldEquals(m, upperWorking);
            });
            hit = wholeHits_.emplace(upperWorking, held).first;
        }
        if (hit->second)
            keep(working);
    }

    void keepFitting(const Working& working) {
        for (uint32_t m : fitting(working))
            keep(mainLine_[m]);
    }

    // The places in the line of the words that fit the working pattern.
    const std::vector<uint32_t>& fitting(const Working& working) {
        const AnsiString upperWorking = ansi::upperCase(working.pattern);
        auto hits = fitting_.find(upperWorking);
        if (hits != fitting_.end())
            return hits->second;
        std::vector<uint32_t> list;
        const char letter =
            working.written ? upperWorking[static_cast<std::size_t>(working.square) - 1] : '\0';
        if (letterList_ && working.written && letter != OpenSquare &&
            PatternQuery(upperWorking, rack_).plain) {
            // Only words of A to Z are in the line: any other byte at the square fits none.
            if (isUpper(static_cast<unsigned char>(letter)))
                list = byLetterAt(working.square)[static_cast<std::size_t>(letter - 'A')];
        } else {
            list = scan(upperWorking);
        }
        return fitting_.emplace(upperWorking, std::move(list)).first->second;
    }

    // The words of the line that fit it with the square left open to any letter, by that letter.
    const std::array<std::vector<uint32_t>, 26>& byLetterAt(int32_t square) {
        auto found = bySquare_.find(square);
        if (found != bySquare_.end())
            return found->second;
        const auto skip = static_cast<uint32_t>(square - 1);
        const std::size_t n = upperPattern_.size();
        std::vector<std::pair<uint32_t, char>> fixed;
        std::vector<uint32_t> open;
        for (uint32_t p = 0; p < n; ++p) {
            if (p == skip)
                continue;
            if (upperPattern_[p] == OpenSquare)
                open.push_back(p);
            else
                fixed.emplace_back(p, upperPattern_[p]);
        }
        const PatternQuery query(std::move(fixed), std::move(open), n, rack_);
        std::array<std::vector<uint32_t>, 26> groups;
        for (std::size_t m = 0; m < upperList_.size(); ++m)
            if (upperList_[m].size() == n && query.fits(upperList_[m].data()))
                groups[static_cast<std::size_t>(upperList_[m][skip] - 'A')].push_back(
                    static_cast<uint32_t>(m));
        return bySquare_.emplace(square, std::move(groups)).first->second;
    }

    // Every word of the line against the working pattern.
    std::vector<uint32_t> scan(const AnsiString& upperWorking) const {
        std::vector<uint32_t> hits;
        const PatternQuery query(upperWorking, rack_);
        const int length = static_cast<int>(upperWorking.size());
        for (std::size_t m = 0; m < mainLine_.size(); ++m) {
            bool fits;
            if (query.plain && letterList_ && upperList_[m].size() == upperWorking.size()) {
                fits = query.fits(upperList_[m].data());
            } else {
                AnsiString copy = ansi::upperCase(mainLine_[m]);
                fits = FitsPattern(copy, rack_, upperWorking, length);
            }
            if (fits)
                hits.push_back(static_cast<uint32_t>(m));
        }
        return hits;
    }

    const std::vector<AnsiString>& mainLine_;
    const AnsiString& pattern_;
    const AnsiString upperPattern_;
    const AnsiString& rack_;
    bool plainList_ = false;
    bool letterList_ = false; // plain, and every word of the letters A to Z in either case
    std::vector<AnsiString> upperList_; // the line upper-cased, for a letter list
    AnswerBudget budget_;
    std::vector<AnsiString> survivors_;
    std::unordered_map<AnsiString, std::vector<uint32_t>> fitting_;
    std::unordered_map<AnsiString, bool> wholeHits_;
    std::unordered_map<int32_t, std::array<std::vector<uint32_t>, 26>> bySquare_;
};

struct WordIndex::Scanned {
    // Lines wait this many lines for their slot, asked for when they were hashed.
    static constexpr std::size_t kAhead = 16;
    std::array<uint64_t, kAhead> waiting{}; // the hashes of the waiting lines, by index
    std::size_t hashed = 0;                 // lines hashed so far
    std::size_t inserted = 0;               // of those, the lines in the table
    std::size_t lineRoom = 0;               // the lines the table was made for

    ArenaVector<Token> tokens;         // in text order
    ArenaVector<uint8_t> groups;       // each token's length group
    std::vector<uint32_t> longLengths; // the lengths of the last group's tokens, in text order
    std::array<uint32_t, kLengthGroups> groupSizes{};

    void add(std::size_t start, std::size_t length, uint32_t bits) {
        bits &= ~kQuoteSeen;
        const std::size_t group = std::min(length, kLengthGroups - 1);
        tokens.push_back({static_cast<uint32_t>(start), bits});
        groups.push_back(static_cast<uint8_t>(group));
        ++groupSizes[group];
        if (group == kLengthGroups - 1)
            longLengths.push_back(static_cast<uint32_t>(length));
    }
};

WordIndex::WordIndex(const std::vector<AnsiString>& lines) : text_(JoinWordText(lines)) {
    checkSize(text_.size());
    lineStarts_.reserve(lines.size() + 1);
    std::size_t at = 0;
    for (const AnsiString& line : lines) {
        lineStarts_.push_back(static_cast<uint32_t>(at));
        at += line.size() + 2;
    }
    lineStarts_.push_back(static_cast<uint32_t>(at));
    Scanned scanned;
    scanText(scanned);
    build(scanned);
}

WordIndex WordIndex::fromFileBytes(std::string bytes) {
    WordIndex index;
    {
        Scanned scanned;
        index.scanFileBytes(std::move(bytes), scanned);
        index.build(scanned);
    }
    // The scan's own arrays were the arena's last.
    if (index.arena_) {
        const auto end = [](const auto& v) {
            return reinterpret_cast<uintptr_t>(v.data() + v.capacity());
        };
        const uintptr_t last =
            std::max({end(index.lineStarts_), end(index.lineSlots_), end(index.tokens_)});
        index.arena_->trimAfter(reinterpret_cast<const void*>(last));
    }
    return index;
}

void WordIndex::scanText(Scanned& scanned) {
    makeLineTable(lineCount());
    scanned.lineRoom = lineCount();
    for (std::size_t i = 0; i < lineCount(); ++i)
        queueLine(scanned, foldHash(line(i)), text_.data());
    const TokenBytes& bytes = tokenBytes();
    forEachTokenInText([&](std::size_t start, std::size_t length) {
        uint32_t bits = kNewToken;
        for (char c : std::string_view(text_).substr(start, length))
            bits = bytes.apply(bits, static_cast<unsigned char>(c));
        scanned.add(start, length, bits);
    });
}

// One pass over the file's bytes: the lines by SplitWordListLines's rules, each line's hash, and
// the tokens of the joined text by forEachTokenInText's rule, placed where they stand in that
// text. The bytes are the joined text as long as every line ends with CR LF; from the first line
// that does not, the text is written out line by line.
void WordIndex::scanFileBytes(std::string bytes, Scanned& scanned) {
    const TokenBytes& table = tokenBytes();
    const char* in = bytes.data();
    const std::size_t n = bytes.size();
    // Just the room the lines and tokens take: each page of it is fresh memory, dear on first
    // touch. A token ends at a space or a line end, or at the end of the text.
    const detail::LineCounts counts = detail::countLines(bytes);
    // Each line takes at least its CR LF in the text.
    checkSize(2 * counts.lines);
    const std::size_t tokenRoom = counts.lines + counts.spaces + 1;
    const std::size_t arrays = (counts.lines + 1) * sizeof(uint32_t) +
                               slotCountFor(counts.lines) * sizeof(uint32_t) +
                               tokenRoom * (2 * sizeof(Token) + 1) + 5 * 16;
    if (arrays >= kArenaFrom) {
        arena_ = std::make_shared<LoadArena>(arrays);
        const ArenaAllocator<char> from(arena_);
        lineStarts_ = ArenaVector<uint32_t>(from);
        lineSlots_ = ArenaVector<uint32_t>(from);
        tokens_ = ArenaVector<Token>(from);
        scanned.tokens = ArenaVector<Token>(from);
        scanned.groups = ArenaVector<uint8_t>(from);
    }
    // The index's arrays first, the scan's own last, to be given back.
    reserveWritable(lineStarts_, counts.lines + 1);
    makeLineTable(counts.lines);
    reserveWritable(tokens_, tokenRoom);
    reserveWritable(scanned.tokens, tokenRoom);
    reserveWritable(scanned.groups, tokenRoom);
    scanned.lineRoom = counts.lines;

    std::string out;
    bool writing = false;
    std::size_t o = 0; // where the next byte stands in the joined text
    bool inToken = false, quoted = false;
    std::size_t tokenStart = 0;
    uint32_t bits = 0;
    // A delimiter ends a token, except inside quotes, where it is one of the token's bytes.
    const auto delimiter = [&](unsigned char c) {
        if (inToken) {
            if (quoted) {
                bits = table.apply(bits, c);
            } else {
                scanned.add(tokenStart, o - tokenStart, bits);
                inToken = false;
            }
        }
        ++o;
    };

    std::size_t i = 0;
    while (i < n && in[i] != '\0') {
        checkSize(o);
#if defined(__SSE2__) && defined(__x86_64__)
        // Leaves the state the steps below leave for such a line.
        PlainLine plain;
        if (!inToken && i + 17 <= n && readPlainLine(in + i, plain)) {
            lineStarts_.push_back(static_cast<uint32_t>(o));
            queueLine(scanned, plain.hash, writing ? out.data() : in);
            scanned.add(o, plain.length, kNewToken | plain.letters);
            if (writing) {
                out.append(in + i, plain.length);
                out += "\r\n";
            }
            o += plain.length + 2;
            i += plain.length + 2;
            continue;
        }
#endif
        const std::size_t lineIn = i;
        lineStarts_.push_back(static_cast<uint32_t>(o));
        for (; i < n; ++i) {
            const auto c = static_cast<unsigned char>(in[i]);
            if (c == '\r' || c == '\n' || c == '\0')
                break;
            if (c == ' ') {
                delimiter(c);
                continue;
            }
            if (!inToken) {
                checkSize(o);
                inToken = true;
                quoted = false;
                tokenStart = o;
                bits = kNewToken;
            }
            // The token's bytes up to the next delimiter or end, in locals of their own.
            // No set holds a bit that a keep clears, so the sets and the keeps gather apart,
            // two short chains instead of one long one.
            uint32_t set = 0, keep = ~0u;
            std::size_t k = i;
            for (; k < n; ++k) {
                const uint64_t step = table.step[static_cast<unsigned char>(in[k])];
                if (!((step >> 32) & kGoesOn))
                    break;
                set |= static_cast<uint32_t>(step);
                keep &= static_cast<uint32_t>(step >> 32);
            }
            if (set & kQuoteSeen)
                quoted ^= std::count(in + i, in + k, '"') % 2 != 0;
            bits = (bits | set) & keep;
            o += k - i;
            i = k - 1;
        }
        queueLine(scanned, foldHash({in + lineIn, i - lineIn}, n - lineIn),
                  writing ? out.data() : in);
        const bool crlf = i + 1 < n && in[i] == '\r' && in[i + 1] == '\n';
        if (!crlf && !writing) {
            writing = true;
            reserveWritable(out, n + n / 4 + 2);
            out.assign(in, lineIn);
        }
        if (writing) {
            out.append(in + lineIn, i - lineIn);
            out += "\r\n";
        }
        delimiter('\r');
        delimiter('\n');
        if (i < n && in[i] != '\0')
            i += crlf ? 2 : 1;
    }
    checkSize(o);
    // Only a quoted stretch is still open here: it runs to the end of the text.
    if (inToken)
        scanned.add(tokenStart, o - tokenStart, bits);
    lineStarts_.push_back(static_cast<uint32_t>(o));
    if (writing) {
        text_ = std::move(out);
    } else {
        bytes.resize(o);
        text_ = std::move(bytes);
    }
}

void WordIndex::makeLineTable(std::size_t lines) {
    // The text's size limit keeps the index bits below 32.
    slotIndexBits_ = static_cast<unsigned>(std::bit_width(lines));
    const std::size_t slotCount = slotCountFor(lines);
    reserveWritable(lineSlots_, slotCount);
    lineSlots_.assign(slotCount, 0);
}

void WordIndex::queueLine(Scanned& scanned, uint64_t hash, const char* text) {
    // A line past the count would fill the table made for the count.
    if (scanned.hashed == scanned.lineRoom)
        throw std::logic_error("word list lines miscounted");
    __builtin_prefetch(&lineSlots_[firstSlot(hash)]);
    if (scanned.hashed - scanned.inserted == Scanned::kAhead) {
        insertLine(scanned.inserted, scanned.waiting[scanned.inserted % Scanned::kAhead], text);
        ++scanned.inserted;
    }
    scanned.waiting[scanned.hashed % Scanned::kAhead] = hash;
    ++scanned.hashed;
}

void WordIndex::insertLine(std::size_t i, uint64_t hash, const char* text) {
    // The first of equal lines owns the slot, so a lookup answers the first index as a scan does.
    const uint32_t tag = slotTag(hash);
    const uint32_t indexBits = slotIndexMask();
    const std::string_view wanted = lineIn(text, i);
    std::size_t s = firstSlot(hash);
    for (; lineSlots_[s] != 0; s = nextSlot(s))
        if ((lineSlots_[s] & ~indexBits) == tag &&
            foldEquals(lineIn(text, (lineSlots_[s] & indexBits) - 1), wanted))
            return;
    lineSlots_[s] = tag | static_cast<uint32_t>(i + 1);
}

void WordIndex::build(Scanned& scanned) {
    for (; scanned.inserted < scanned.hashed; ++scanned.inserted)
        insertLine(scanned.inserted, scanned.waiting[scanned.inserted % Scanned::kAhead],
                   text_.data());

    // The tokens into their length groups, each group keeping the order of the text.
    groupStart_.assign(kLengthGroups + 1, 0);
    for (std::size_t g = 0; g < kLengthGroups; ++g)
        groupStart_[g + 1] = groupStart_[g] + scanned.groupSizes[g];
    reserveWritable(tokens_, groupStart_.back());
    tokens_.resize(groupStart_.back());
    longLengths_ = std::move(scanned.longLengths);
    std::vector<uint32_t> fill(groupStart_.begin(), groupStart_.end() - 1);
    for (std::size_t k = 0; k < scanned.tokens.size(); ++k) {
        const Token& t = scanned.tokens[k];
        const uint32_t at = fill[scanned.groups[k]]++;
        tokens_[at] = t;
        if (!(t.bits & kUpperOnly))
            oddTokens_.push_back(at);
    }
}

// Tokens by the scan's rule: delimiters cut, except inside a double-quoted stretch.
template <class Visit> void WordIndex::forEachTokenInText(Visit visit) const {
    const std::size_t size = text_.size();
    std::size_t pos = 0;
    for (;;) {
        while (pos < size && isDelimiter(text_[pos]))
            ++pos;
        if (pos == size)
            return;
        const std::size_t start = pos;
        bool quoted = false;
        while (pos < size) {
            const char c = text_[pos];
            if (!quoted && isDelimiter(c))
                break;
            if (c == '"')
                quoted = !quoted;
            ++pos;
        }
        visit(start, pos - start);
        if (pos < size)
            ++pos;
    }
}

uint32_t WordIndex::slotTag(uint64_t hash) const {
    return static_cast<uint32_t>(hash << slotIndexBits_);
}

uint32_t WordIndex::slotIndexMask() const {
    return static_cast<uint32_t>((uint64_t{1} << slotIndexBits_) - 1);
}

std::size_t WordIndex::firstSlot(uint64_t hash) const {
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * lineSlots_.size()) >>
                                    64);
}

std::size_t WordIndex::nextSlot(std::size_t s) const {
    return s + 1 == lineSlots_.size() ? 0 : s + 1;
}

std::string_view WordIndex::line(std::size_t i) const {
    return lineIn(text_.data(), i);
}

std::string_view WordIndex::lineIn(const char* text, std::size_t i) const {
    return {text + lineStarts_[i], lineStarts_[i + 1] - lineStarts_[i] - 2};
}

std::size_t WordIndex::memoryBytes() const {
    const std::size_t arrays = arena_ ? arena_->size()
                                      : lineStarts_.capacity() * sizeof(uint32_t) +
                                            lineSlots_.capacity() * sizeof(uint32_t) +
                                            tokens_.capacity() * sizeof(Token);
    return sizeof(*this) + text_.capacity() + arrays + groupStart_.capacity() * sizeof(uint32_t) +
           oddTokens_.capacity() * sizeof(uint32_t) + longLengths_.capacity() * sizeof(uint32_t);
}

int WordIndex::findLine(std::string_view word) const {
    const uint64_t hash = foldHash(word);
    const uint32_t tag = slotTag(hash);
    const uint32_t indexBits = slotIndexMask();
    for (std::size_t s = firstSlot(hash); lineSlots_[s] != 0; s = nextSlot(s)) {
        const uint32_t i = (lineSlots_[s] & indexBits) - 1;
        if ((lineSlots_[s] & ~indexBits) == tag && foldEquals(line(i), word))
            return static_cast<int>(i);
    }
    return -1;
}

std::size_t WordIndex::lengthAt(std::size_t k) const {
    const std::size_t longest = groupStart_[kLengthGroups - 1];
    if (k >= longest)
        return longLengths_[k - longest];
    return static_cast<std::size_t>(std::upper_bound(groupStart_.begin(), groupStart_.end(), k) -
                                    groupStart_.begin() - 1);
}

std::string_view WordIndex::tokenText(std::size_t k, std::size_t length) const {
    return {text_.data() + tokens_[k].start, length};
}

template <class Visit> void WordIndex::forTokensOfLength(std::size_t n, Visit visit) const {
    const std::size_t g = std::min(n, kLengthGroups - 1);
    for (std::size_t k = groupStart_[g]; k < groupStart_[g + 1]; ++k)
        if (g < kLengthGroups - 1 || lengthAt(k) == n)
            visit(k);
}

uint64_t WordIndex::matchKey(std::size_t k, std::size_t length) const {
    return (static_cast<uint64_t>(tokens_[k].start) << 32) | length;
}

std::vector<AnsiString> WordIndex::inTextOrder(std::vector<uint64_t>& matched) const {
    std::sort(matched.begin(), matched.end());
    std::vector<AnsiString> results;
    results.reserve(matched.size());
    for (uint64_t key : matched)
        results.emplace_back(text_.data() + (key >> 32), key & 0xFFFFFFFFu);
    return results;
}

std::vector<AnsiString> WordIndex::findRackWords(const AnsiString& rack, int option,
                                                 const AnswerLimit& limit) const {
    return withinLimit(rackWords(rack, option), limit);
}

std::vector<AnsiString> WordIndex::rackWords(const AnsiString& rack, int option) const {
    if (option < foFromRack || option > foFromRackExact) {
        std::vector<AnsiString> every;
        forEachTokenInText([&](std::size_t start, std::size_t length) {
            every.emplace_back(std::string_view(text_).substr(start, length));
        });
        return every;
    }

    std::array<int, 26> counts{};
    uint32_t rackLetters = 0;
    int blanks = 0;
    bool otherBytes = false;
    for (char c : rack) {
        if (isUpper(static_cast<unsigned char>(c))) {
            ++counts[static_cast<std::size_t>(c - 'A')];
            rackLetters |= letterBit(c);
        } else if (c == BlankTile) {
            ++blanks;
        } else {
            otherBytes = true;
        }
    }
    // Tokens with other bytes take the step-by-step test; all matches go back into text order.
    std::vector<uint64_t> matched;
    for (uint32_t k : oddTokens_)
        if (MatchRack(AnsiString(tokenText(k, lengthAt(k))), rack, LongWordLength, option))
            matched.push_back(matchKey(k, lengthAt(k)));

    if (option == foAllRackLetters) {
        // The rack is the probe: each "#" spends its own blank, so every other rack byte must be a
        // letter the word holds at least as often.
        if (otherBytes)
            return inTextOrder(matched);
        std::vector<std::pair<char, int>> repeated;
        for (std::size_t x = 0; x < counts.size(); ++x)
            if (counts[x] > 1)
                repeated.emplace_back(static_cast<char>('A' + x), counts[x]);
        for (uint32_t k = 0; k < tokens_.size(); ++k) {
            const Token& t = tokens_[k];
            if (!(t.bits & kUpperOnly) || (rackLetters & ~t.bits) != 0)
                continue;
            const std::string_view word = tokenText(k, lengthAt(k));
            const bool enough = std::all_of(repeated.begin(), repeated.end(), [&](const auto& r) {
                return std::count(word.begin(), word.end(), r.first) >= r.second;
            });
            if (enough)
                matched.push_back(matchKey(k, word.size()));
        }
        return inTextOrder(matched);
    }

    // The rack is the pool: a letter the rack holds is used at most as often as it holds it, a
    // letter it lacks takes a blank. A word of plain letters longer than the rack cannot pass, so
    // only the length groups up to the rack's length are read.
    std::size_t lo = 1, hi = rack.size();
    if (option == foFromRackLong)
        lo = LongWordLength;
    else if (option == foFromRackShort)
        hi = std::min<std::size_t>(hi, LongWordLength);
    else if (option == foFromRackExact)
        lo = hi = rack.size() >= LongWordLength ? LongWordLength : 0;
    const std::size_t end =
        lo >= 1 && lo <= hi ? groupStart_[std::min(hi, kLengthGroups - 1) + 1] : 0;
    for (std::size_t k = groupStart_[std::min(lo, kLengthGroups - 1)]; k < end; ++k) {
        const Token& t = tokens_[k];
        if (!(t.bits & kUpperOnly) || std::popcount(t.bits & kLetterBits & ~rackLetters) > blanks)
            continue;
        const std::size_t length = lengthAt(k);
        if (length < lo || length > hi)
            continue;
        std::array<int, 26> avail = counts;
        int left = blanks;
        bool ok = true;
        for (char c : tokenText(k, length)) {
            const auto x = static_cast<std::size_t>(c - 'A');
            if (counts[x] == 0) {
                ok = left-- > 0;
            } else {
                ok = avail[x]-- > 0;
            }
            if (!ok)
                break;
        }
        if (ok)
            matched.push_back(matchKey(k, length));
    }
    return inTextOrder(matched);
}

std::vector<AnsiString> WordIndex::patternWords(const AnsiString& pattern, const AnsiString& rack,
                                                bool upperTokens) const {
    std::vector<AnsiString> results;
    const PatternQuery query(pattern, rack);
    const uint32_t plainKind = upperTokens ? kLettersOnly : kUpperOnly;
    const int n = static_cast<int>(pattern.size());
    AnsiString buffer;
    forTokensOfLength(pattern.size(), [&](std::size_t k) {
        const Token& t = tokens_[k];
        const std::string_view word = tokenText(k, pattern.size());
        if (query.plain && (t.bits & plainKind)) {
            const char* w = word.data();
            if (!(t.bits & kUpperOnly)) {
                buffer = ansi::upperCase(word);
                w = buffer.data();
            }
            if (query.fits(w))
                results.push_back(query.marked(w));
            return;
        }
        AnsiString copy = upperTokens ? ansi::upperCase(word) : AnsiString(word);
        if (FitsPattern(copy, rack, pattern, n))
            results.push_back(std::move(copy));
    });
    return results;
}

std::vector<AnsiString> WordIndex::findPatternWords(const AnsiString& pattern,
                                                    const AnsiString& rack,
                                                    const AnswerLimit& limit) const {
    if (!hasOpenSquare(pattern))
        return {};
    return withinLimit(patternWords(pattern, ansi::trim(rack), false), limit);
}

std::vector<AnsiString> WordIndex::findAttachedWords(AttachedEntries& entries,
                                                     const AnsiString& rack,
                                                     const AnsiString& pattern,
                                                     const AnswerLimit& limit) const {
    const AnsiString trimmed = ansi::trim(rack);
    const AnsiString upperPattern = ansi::upperCase(pattern);
    std::vector<AnsiString> mainLine;
    if (hasOpenSquare(upperPattern))
        mainLine = patternWords(upperPattern, trimmed, false);
    else if (findLine(upperPattern) >= 0)
        mainLine.push_back(upperPattern);
    if (mainLine.empty())
        return {};

    const int32_t n = entries.highBound();
    // Each entry's words repeat the line's once for every candidate that lets them through, so
    // the lists can outgrow any answer long before the last entry: they are held to the limit.
    AnswerBudget candidates(limit);
    TResultGrid grid(1);
    for (int64_t i = 1; i <= n; ++i) {
        const AnsiString crossPattern = entries.crossPattern(static_cast<int32_t>(i));
        if (!hasOpenSquare(crossPattern))
            return {};
        grid.push_back(patternWords(crossPattern, trimmed, true));
        if (grid.back().empty())
            return {};
        candidates.takeAll(grid.back());
    }
    for (int64_t i = 1; i <= n; ++i)
        mainLine =
            EntryFilter(mainLine, pattern, trimmed, limit)
                .survivors(grid[static_cast<std::size_t>(i)], entries, static_cast<int32_t>(i));
    return withinLimit(std::move(mainLine), limit);
}

} // namespace wordsearch
