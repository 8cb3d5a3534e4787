// The fast forms against the step-by-step forms: on the shipped word list with game-like racks,
// lines and crossings, and on small random lists of odd bytes. Any difference in words, order,
// repetitions, lower-case marks, entry reads or failures is a fault.

#include "fixtures.h"
#include "testsupport/shippedlist.h"

#include <random>
#include <unordered_map>

using namespace wordsearch;
using namespace wordsearch::testing;

namespace {

#ifdef WORDSEARCH_SHORT_RUN
// Each loop count is divided by this, so with 4 the rack test runs 1200 / 4 = 300 cases and the
// random-list test 30000 / 4 = 7500.
constexpr int kScale = 4; // the sanitizer build runs a quarter of the cases
#else
constexpr int kScale = 1;
#endif

// Letters in the proportions of a tile bag, so racks look like racks.
const std::string kBag = "AAAAAAAAABBCCDDDDEEEEEEEEEEEEFFGGGHHIIIIIIIIIJKLLLLMMNNNNNNOOOOOOOOPPQ"
                         "RRRRRRSSSSTTTTTTUUUUVVWWXYYZ";

// Wraps one Mersenne Twister seeded by each test, so every random choice in a test comes from this
// one stream in order, and a failing case recurs on the next run with the same standard library.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    // Gives 0 to n - 1; n must be at least 1, so pick needs a non-empty string.
    int upTo(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
    // upTo(100) is 0 to 99, so chance(15) holds for 15 of the 100 values, chance(0) never and
    // chance(100) always.
    bool chance(int percent) { return upTo(100) < percent; }
    char pick(const std::string& from) {
        return from[static_cast<std::size_t>(upTo(static_cast<int>(from.size())))];
    }
    std::string draw(const std::string& from, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += pick(from);
        return s;
    }

private:
    std::mt19937 engine_;
};

// Built once from the shipped file: the split lines, their joined text, the index read from the
// raw bytes, and for each length the lines of that length.
struct Shipped {
    Words lines;
    AnsiString text;
    WordIndex index;
    // Points into lines, which are not changed after the constructor, so the pointers stay valid;
    // lines of 32 bytes or more get no group.
    std::vector<std::vector<const AnsiString*>> byLength;

    // The index is made from the file's bytes, as the server loads it.
    Shipped()
        : lines(SplitWordListLines(testsupport::shippedWordList())), text(JoinWordText(lines)),
          index(WordIndex::fromFileBytes(testsupport::shippedWordList())), byLength(32) {
        for (const AnsiString& w : lines)
            if (w.size() < byLength.size())
                byLength[w.size()].push_back(&w);
    }
    // Draws a length in range and retries until its group holds a word; maxLength must stay below
    // 32, and a range with no word at all would loop forever.
    const AnsiString& word(Random& r, int minLength, int maxLength) const {
        for (;;) {
            const auto& group = byLength[static_cast<std::size_t>(r.between(minLength, maxLength))];
            if (!group.empty())
                return *group[static_cast<std::size_t>(r.upTo(static_cast<int>(group.size())))];
        }
    }
};

// A function-local static, built on the first call and shared by every test here, so the file is
// read and indexed once.
const Shipped& shipped() {
    static const Shipped list;
    return list;
}

std::string rackOf(Random& r, int letters, int blanks) {
    std::string rack = r.draw(kBag, letters) + std::string(static_cast<std::size_t>(blanks), '#');
    // The blanks were appended after the letters, so this shuffle is what moves them; its seed
    // comes from r, which keeps the whole rack repeatable from the test's seed.
    std::shuffle(rack.begin(), rack.end(), std::mt19937(static_cast<uint32_t>(r.upTo(1 << 30))));
    return rack;
}

// A line of the board: a word with some squares open.
std::string lineOf(Random& r, const AnsiString& word, int open) {
    std::string pattern = word;
    // Squares are picked with repeats, so open is an upper bound on how many squares open; any
    // open of 1 or more opens at least one.
    for (int i = 0; i < open; ++i)
        pattern[static_cast<std::size_t>(r.upTo(static_cast<int>(pattern.size())))] = OpenSquare;
    return pattern;
}

// Runs one attached-words case through both forms; failures must match too.
void compareAttached(const Words& lines, const AnsiString& text, const WordIndex& index,
                     const std::vector<FakeEntries::Entry>& entries,
                     std::optional<int32_t> highBound, const AnsiString& rack,
                     const AnsiString& pattern) {
    // Each form gets its own fake over the same entries, so each log records one form's reads
    // alone and the two can be compared.
    FakeEntries forLiteral(entries, highBound), forFast(entries, highBound);
    Words literal, fast;
    // "-" stands for no exception, so both forms must throw the same message or neither may throw.
    std::string literalError = "-", fastError = "-";
    try {
        literal = FindAttachedWords(lines, text, forLiteral, rack, pattern);
    } catch (const std::exception& e) {
        literalError = e.what();
    }
    try {
        fast = index.findAttachedWords(forFast, rack, pattern);
    } catch (const std::exception& e) {
        fastError = e.what();
    }
    ASSERT_EQ(fast, literal);
    ASSERT_EQ(fastError, literalError);
    // The logs hold the entry reads in order, so a form that reads more, fewer or in another order
    // fails here even when the words agree.
    ASSERT_EQ(forFast.log(), forLiteral.log());
}

} // namespace

TEST(ShippedList, HoldsUpperCaseWordsOnCrLfLines) {
    const Shipped& list = shipped();
    EXPECT_GT(list.lines.size(), 100000u);
    // The index read from the bytes and the one built from the lines must both give the joined
    // text.
    EXPECT_EQ(list.index.text(), list.text);
    ASSERT_EQ(list.index.lineCount(), list.lines.size());
    EXPECT_EQ(WordIndex(list.lines).text(), list.text);
    for (const AnsiString& w : list.lines) {
        ASSERT_FALSE(w.empty());
        for (char c : w)
            ASSERT_TRUE(c >= 'A' && c <= 'Z') << w;
    }
}

TEST(ShippedList, EveryLineIsFoundAtItsFirstPlaceInEitherCase) {
    const Shipped& list = shipped();
    std::unordered_map<AnsiString, int> first;
    // emplace keeps the first index for each upper-cased key, so a repeated word maps to its
    // earliest line.
    for (std::size_t i = 0; i < list.lines.size(); ++i)
        first.emplace(ansi::upperCase(list.lines[i]), static_cast<int>(i));
    for (const AnsiString& w : list.lines) {
        const int expected = first.at(ansi::upperCase(w));
        AnsiString lower = w;
        // Adding 32 lowers a capital, e.g. 'C' (67) to 'c' (99); the other test checks that every
        // line holds only A to Z.
        for (char& c : lower)
            c = static_cast<char>(c + 32);
        ASSERT_EQ(list.index.findLine(w), expected) << w;
        ASSERT_EQ(list.index.findLine(lower), expected) << w;
        // No line of the list holds a blank.
        ASSERT_EQ(list.index.findLine(w + "#"), -1) << w;
    }
}

TEST(FastFormsOnShippedList, RackSearch) {
    const Shipped& list = shipped();
    Random r(1);
    for (int n = 0; n < 1200 / kScale; ++n) {
        // Kinds 0 to 5 (60 %) give a game rack of 4 to 7 letters and up to two blanks; 6 and 7
        // give short or long racks with any option from 0 to 4; 8 and 9 put one odd byte in a
        // rack.
        const int kind = r.upTo(10);
        std::string rack;
        int option = r.chance(50) ? foFromRack : foAllRackLetters;
        if (kind < 6) {
            rack = rackOf(r, 7 - r.upTo(3), r.upTo(3));
        } else if (kind < 8) {
            // With foAllRackLetters the rack is 1 to 3 letters and at most one blank, otherwise 0
            // to 15 letters and up to two blanks; the option is then replaced either way.
            rack = option == foAllRackLetters ? rackOf(r, r.between(1, 3), r.upTo(2))
                                              : rackOf(r, r.between(0, 15), r.upTo(3));
            option = r.upTo(5);
        } else {
            // Odd racks: lower case, spaces, other bytes.
            rack = rackOf(r, r.between(1, 8), r.upTo(2));
            rack[static_cast<std::size_t>(r.upTo(static_cast<int>(rack.size())))] =
                r.pick("a ?\xC9\"1");
        }
        SCOPED_TRACE(rack + " / " + std::to_string(option));
        ASSERT_EQ(list.index.findRackWords(rack, option), FindRackWords(list.text, rack, option));
    }
    for (const int option : {-1, 5})
        ASSERT_EQ(list.index.findRackWords("AB", option), FindRackWords(list.text, "AB", option));
}

TEST(FastFormsOnShippedList, PatternSearch) {
    const Shipped& list = shipped();
    Random r(2);
    for (int n = 0; n < 1200 / kScale; ++n) {
        const AnsiString& word = list.word(r, 2, 15);
        std::string pattern = lineOf(r, word, r.between(1, static_cast<int>(word.size())));
        std::string rack = r.chance(15) ? "########" : rackOf(r, 7 - r.upTo(2), r.upTo(3));
        // One case in ten puts a byte other than a capital into the pattern, and one in twenty
        // wraps the rack in a space and a tab.
        if (r.chance(10))
            pattern[static_cast<std::size_t>(r.upTo(static_cast<int>(pattern.size())))] =
                r.pick("a*@#$~ ");
        if (r.chance(5))
            rack = " " + rack + "\t";
        SCOPED_TRACE(pattern + " / " + rack);
        ASSERT_EQ(list.index.findPatternWords(pattern, rack),
                  FindPatternWords(list.text, pattern, rack));
    }
}

TEST(FastFormsOnShippedList, AttachedSearch) {
    const Shipped& list = shipped();
    Random r(3);
    for (int n = 0; n < 500 / kScale; ++n) {
        // A mid-game line: a word of the list with a few squares open, and for up to three open
        // squares a crossing word with its square open.
        const AnsiString& word = list.word(r, 3, 9);
        const std::string pattern = lineOf(r, word, r.between(1, 4));
        const std::string rack = r.chance(10) ? "#######" : rackOf(r, 7 - r.upTo(2), r.upTo(2));
        std::vector<int32_t> open;
        // Open squares are stored from 1, so 0 and size + 1 lie just outside the line.
        for (std::size_t p = 0; p < pattern.size(); ++p)
            if (pattern[p] == OpenSquare)
                open.push_back(static_cast<int32_t>(p + 1));
        // Shuffled with a seed of n, so the crossings take different open squares, chosen at
        // random.
        std::shuffle(open.begin(), open.end(), std::mt19937(static_cast<uint32_t>(n)));
        std::vector<FakeEntries::Entry> entries;
        // lineOf opened at least one square, so open is not empty and count is 1 to 3.
        const int count = std::min<int>(r.between(1, 3), static_cast<int>(open.size()));
        for (int e = 0; e < count; ++e) {
            const AnsiString& cross = list.word(r, 2, 5);
            // A crossing word gets one extra square opened in 30 % of cases, then one more forced
            // open; in 3 % it becomes the whole word with no open square.
            std::string crossPattern = lineOf(r, cross, r.chance(70) ? 0 : 1);
            crossPattern[static_cast<std::size_t>(r.upTo(static_cast<int>(cross.size())))] =
                OpenSquare;
            if (r.chance(3))
                crossPattern = cross;
            int32_t square = open[static_cast<std::size_t>(e)];
            // In 3 % of cases the square is moved just outside the line, to 0 or to size + 1.
            if (r.chance(3))
                square = r.chance(50) ? 0 : static_cast<int32_t>(pattern.size()) + 1;
            entries.push_back({crossPattern, square});
        }
        SCOPED_TRACE(pattern + " / " + rack + " / " + ::testing::PrintToString(entries.size()));
        compareAttached(list.lines, list.text, list.index, entries, {}, rack, pattern);
        // An ASSERT inside compareAttached only leaves that function, so the loop stops here on
        // its failure.
        if (HasFatalFailure())
            return;
    }
    // A full line and a line with every square open.
    compareAttached(list.lines, list.text, list.index, {}, {}, "", "quiz");
    compareAttached(list.lines, list.text, list.index, {{"?AT", 1}, {"O?", 4}}, {}, "########",
                    "????");
}

TEST(FastFormsOnRandomLists, AgreeOnOddBytes) {
    // Quotes, blanks, lower case, "#", "?", the mask characters, Windows-1252 letters, bytes that
    // the lower-case mark turns into quotes or open squares, and even line ends inside a line.
    const std::string bytes =
        std::string("ABEABEABE\"# ?a*@$~1\xC9\xE9\x02\x03\x1F") + std::string(1, '\0') + "\r\n";
    const std::string letters = "ABEABE#?a ";
    Random r(4);
    for (int n = 0; n < 30000 / kScale; ++n) {
        // Up to 24 lines; 70 % take only A, B and E from the first six bytes of letters, the rest
        // any odd byte, each line up to 5 bytes.
        Words lines(static_cast<std::size_t>(r.upTo(25)));
        for (AnsiString& line : lines)
            line = r.draw(r.chance(70) ? letters.substr(0, 6) : bytes, r.upTo(6));
        const BothForms forms(lines);
        // Six times in ten a line of the list with about 40 % of its bytes replaced, so near
        // misses of real lines come up; otherwise, or on an empty list, fresh bytes up to max - 1
        // long.
        const auto some = [&](const std::string& from, int max) {
            if (!lines.empty() && r.chance(60)) {
                std::string s =
                    lines[static_cast<std::size_t>(r.upTo(static_cast<int>(lines.size())))];
                for (char& c : s)
                    if (r.chance(40))
                        c = r.pick(from);
                return s;
            }
            return r.draw(from, r.upTo(max));
        };
        SCOPED_TRACE(::testing::PrintToString(lines));

        const std::string rack = r.draw(r.chance(70) ? letters : bytes, r.upTo(7));
        // Runs from -1 to 5, so the out-of-range options -1 and 5 come up too.
        const int option = r.between(-1, 5);
        ASSERT_EQ(forms.index.findRackWords(rack, option), FindRackWords(forms.text, rack, option))
            << ::testing::PrintToString(rack) << " / " << option;

        const std::string pattern = some(r.chance(70) ? "??AB" : bytes, 6);
        ASSERT_EQ(forms.index.findPatternWords(pattern, rack),
                  FindPatternWords(forms.text, pattern, rack))
            << ::testing::PrintToString(pattern) << " / " << ::testing::PrintToString(rack);

        const AnsiString word = some(r.chance(50) ? "aAbBeE" : bytes, 5);
        ASSERT_EQ(forms.index.findLine(word), FindLineIgnoreCase(lines, word))
            << ::testing::PrintToString(word);

        std::vector<FakeEntries::Entry> entries(static_cast<std::size_t>(r.upTo(4)));
        for (auto& e : entries) {
            e.crossPattern = some(r.chance(70) ? "??AB" : bytes, 4);
            // Squares from -1 to size + 1 reach past both ends of the line.
            e.squareIndex = r.between(-1, static_cast<int>(pattern.size()) + 1);
        }
        // One case in ten passes a bound of -1 to 5 to the fakes; otherwise none.
        const auto highBound =
            r.chance(10) ? std::optional<int32_t>(r.between(-1, 5)) : std::nullopt;
        SCOPED_TRACE(::testing::PrintToString(pattern) + " / " + ::testing::PrintToString(rack));
        compareAttached(lines, forms.text, forms.index, entries, highBound, rack, pattern);
        if (HasFatalFailure())
            return;
    }
}

TEST(FastFormsOnRandomFiles, IndexFromTheBytesAgreesWithTheLines) {
    // Files cut at CR LF, CR, LF and LF CR, with zero bytes, no last line end, and quotes that
    // run over line ends and to the end of the text: the one pass over the bytes must find the
    // lines and tokens that the lines' joined text holds.
    const std::string bytes = "AB E\"a#\r\n\r\n\n\0?";
    const std::string plain = "ABE";
    Random r(11);
    for (int n = 0; n < 20000 / kScale; ++n) {
        // Half the files draw from the odd bytes, the rest from A, B, E, CR, LF, space and quote,
        // up to 39 bytes long.
        const std::string file = r.draw(r.chance(50) ? bytes : plain + "\r\n \"", r.upTo(40));
        SCOPED_TRACE(::testing::PrintToString(file));
        const Words lines = SplitWordListLines(file);
        const AnsiString text = JoinWordText(lines);
        const WordIndex index = WordIndex::fromFileBytes(file);
        ASSERT_EQ(index.text(), text);
        ASSERT_EQ(index.lineCount(), lines.size());
        // Each line is compared, not only the count and joined text, so lines that merely join to
        // the same text still fail.
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(index.line(i), lines[i]) << i;

        const std::string rack = r.draw(plain + "#a", r.upTo(6));
        const int option = r.between(-1, 5);
        ASSERT_EQ(index.findRackWords(rack, option), FindRackWords(text, rack, option))
            << ::testing::PrintToString(rack) << " / " << option;
        const std::string pattern = r.draw(plain + "??\"", r.upTo(5));
        ASSERT_EQ(index.findPatternWords(pattern, rack), FindPatternWords(text, pattern, rack))
            << ::testing::PrintToString(pattern);
        // A random word in 30 % of cases or when the file has no lines, otherwise one of its
        // lines; then each capital is lowered with even odds.
        std::string word =
            lines.empty() || r.chance(30)
                ? r.draw(plain + "a ", r.upTo(4))
                : lines[static_cast<std::size_t>(r.upTo(static_cast<int>(lines.size())))];
        for (char& c : word)
            if (c >= 'A' && c <= 'Z' && r.chance(50))
                c = static_cast<char>(c + 32);
        ASSERT_EQ(index.findLine(word), FindLineIgnoreCase(lines, word))
            << ::testing::PrintToString(word);
    }
}
