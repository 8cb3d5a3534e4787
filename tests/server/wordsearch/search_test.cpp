/*
 * Table cases for rack and pattern search on small lists, each run through BothForms, which checks
 * that the fast form gives the same words as the step-by-step form before the case compares them
 * with its expected list. Rack cases cover the options, blanks, repeats, tokens split at spaces
 * and tokens held together by quotes; pattern cases cover open squares, lower-case marks for blank
 * letters and the trimming of the rack. The odd-byte tables pin down how bytes outside A to Z are
 * taken and marked.
 */
#include "fixtures.h"

#include <climits>

using namespace wordsearch;
using namespace wordsearch::testing;

namespace {

// Words of 1 to 9 letters: eight blanks under foFromRack cover all but the 9-letter word, while
// foAllRackLetters returns all nine, as it does with an empty rack.
const Words kLengths = {"A",      "AB",      "ABC",      "ABCD",     "ABCDE",
                        "ABCDEF", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI"};

} // namespace

TEST(RackSearch, AnswersEachOption) {
    struct Case {
        const char* what;
        Words list;
        AnsiString rack;
        int option;
        Words expected;
    };
    // Lengths 12, 13, 13, 14 and 13; the 15-letter rack lacks Z, so the last word never fits, and
    // the expected lists keep 13 letters and up for long, up to 13 for short and exactly 13 for
    // exact.
    const Words thirteen = {"ABCDEFGHIJKL", "ABCDEFGHIJKLM", "ABCDEFGHIJKLN", "ABCDEFGHIJKLMN",
                            "ABCDEFGHIJKLZ"};
    // Option 5 on {"CAT", "ICE CREAM", "CAT"} returns every space-separated token in list order,
    // repeats included; the quoted case keeps the CR LF of the joined text inside one token, as in
    // "\"A\r\nB\"".
    const std::vector<Case> cases = {
        {"a blank covers one absent letter only",
         {"AB", "BA", "AA", "BC"},
         "A#",
         foFromRack,
         {"AB", "BA"}},
        {"each rack letter is used once", {"ABA", "AAA", "BAB"}, "AAB", foFromRack, {"ABA"}},
        {"eight blanks", kLengths, "########", foFromRack,
         Words(kLengths.begin(), kLengths.end() - 1)},
        {"eight blanks, all rack letters", kLengths, "########", foAllRackLetters, kLengths},
        {"empty rack, from rack", kLengths, "", foFromRack, {}},
        {"empty rack, long", kLengths, "", foFromRackLong, {}},
        {"empty rack, all rack letters", kLengths, "", foAllRackLetters, kLengths},
        {"all rack letters",
         {"TEA", "AEE", "TEE", "EAT"},
         "AE",
         foAllRackLetters,
         {"TEA", "AEE", "EAT"}},
        {"a rack blank spends itself",
         {"TEA", "AEE", "TEE"},
         "AE#",
         foAllRackLetters,
         {"TEA", "AEE"}},
        {"a rack letter the word lacks", {"TEA", "AEE", "TEE"}, "A E", foAllRackLetters, {}},
        {"rack letters needed twice",
         {"TEA", "AEE", "EYE"},
         "EE",
         foAllRackLetters,
         {"AEE", "EYE"}},
        {"lower case never matches upper case", {"CAT", "cat"}, "cat", foFromRack, {"cat"}},
        {"long words",
         thirteen,
         "ABCDEFGHIJKLMNO",
         foFromRackLong,
         {"ABCDEFGHIJKLM", "ABCDEFGHIJKLN", "ABCDEFGHIJKLMN"}},
        {"short words",
         thirteen,
         "ABCDEFGHIJKLMNO",
         foFromRackShort,
         {"ABCDEFGHIJKL", "ABCDEFGHIJKLM", "ABCDEFGHIJKLN"}},
        {"exact words",
         thirteen,
         "ABCDEFGHIJKLMNO",
         foFromRackExact,
         {"ABCDEFGHIJKLM", "ABCDEFGHIJKLN"}},
        {"other options take every token",
         {"CAT", "ICE CREAM", "CAT"},
         "Q",
         5,
         {"CAT", "ICE", "CREAM", "CAT"}},
        {"option 32767", {"CAT", "DOG"}, "", 32767, {"CAT", "DOG"}},
        {"option -1", {"CAT", "DOG"}, "", -1, {"CAT", "DOG"}},
        {"empty list", {}, "", -1, {}},
        {"blank lines only", {"", "  ", ""}, "", -1, {}},
        {"duplicates in list order",
         {"TEA", "EAT", "TEA"},
         "TEA",
         foFromRack,
         {"TEA", "EAT", "TEA"}},
        {"a line with a space is two words", {"ICE CREAM"}, "ICERAM", foFromRack, {"ICE", "CREAM"}},
        {"a quoted stretch is one word", {"\"A", "B\"", "C"}, "", -1, {"\"A\r\nB\"", "C"}},
        {"an unclosed quote runs to the end", {"X", "\"Y", "Z"}, "", -1, {"X", "\"Y\r\nZ\r\n"}},
        {"a word longer than the rack", {"AAB"}, "A#", foFromRack, {}},
        {"words of 64 letters and more",
         {std::string(64, 'A'), std::string(70, 'A'), "AA"},
         std::string(65, 'A'),
         foFromRack,
         {std::string(64, 'A'), "AA"}},
    };
    // A fresh BothForms per case, so each list is joined and indexed on its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BothForms(c.list).rack(c.rack, c.option), c.expected);
    }
}

TEST(RackSearch, OddBytesTakeTheStepByStepTest) {
    // Words with bytes other than A to Z: the taken record starts as spaces and a word's own "#"
    // can be taken from the rack like a letter.
    const BothForms forms({"A B", "\"A B\"", "#A", "A#", "##", "a1", "\xC9T\xC9"});
    struct Case {
        AnsiString rack;
        int option;
        Words expected;
    };
    // With rack "##" the words "##" and "a1", two bytes outside A to Z each, come in beside those
    // that "#A" gives; the last case takes both high bytes of its word from the rack.
    const std::vector<Case> cases = {
        {"#A", foFromRack, {"A", "B", "#A", "A#"}},
        {"##", foFromRack, {"A", "B", "#A", "A#", "##", "a1"}},
        {" A", foAllRackLetters, {}},
        {"#", foAllRackLetters, {"A", "B", "\"A B\"", "#A", "A#", "##", "a1", "\xC9T\xC9"}},
        {"\xC9\xC9T", foFromRack, {"\xC9T\xC9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rack + " / " + std::to_string(c.option));
        EXPECT_EQ(forms.rack(c.rack, c.option), c.expected);
    }
}

TEST(PatternSearch, MatchesAndMarksBlankLetters) {
    struct Case {
        const char* what;
        Words list;
        AnsiString pattern, rack;
        Words expected;
    };
    // Worked case "?AT" with "AB#": B and A come from the rack and stay upper case, C and E take
    // the blank and come out as "cAT" and "eAT", and COT fails on the fixed A.
    const std::vector<Case> cases = {
        {"letters must come from the rack", {"CAT", "COT", "CUT"}, "C?T", "A", {"CAT"}},
        {"a blank gives a lower-case letter",
         {"CAT", "BAT", "AAT", "EAT", "COT"},
         "?AT",
         "AB#",
         {"cAT", "BAT", "AAT", "eAT"}},
        {"one rack E for two squares stays upper case", {"EE", "EA"}, "??", "E#", {"EE", "Ea"}},
        {"eight blanks", {"CAT", "CATS", "DOG"}, "C??", "########", {"Cat"}},
        {"empty rack", {"CAT"}, "C?T", "", {}},
        {"spaces only", {"CAT"}, "C?T", "   ", {}},
        {"the rack is trimmed", {"CAT"}, "C?T", " \tA\x01 ", {"CAT"}},
        {"no open square", {"CAT"}, "CAT", "A", {}},
        {"empty pattern", {"CAT"}, "", "A", {}},
        {"lower-case pattern letter", {"CAT"}, "c?T", "A", {}},
        {"trailing space in the pattern", {"CAT"}, "C?T ", "A", {}},
        {"duplicates in list order", {"CAT", "COT", "CAT"}, "C?T", "AO", {"CAT", "COT", "CAT"}},
        {"# in a pattern takes a digit", {"CAT", "CA1"}, "?A#", "C", {"CA1"}},
        {"a blank covers a letter used up", {"TOOT"}, "T??T", "O#", {"TOOT"}},
        {"two letters, one blank", {"TEAT", "TOOT"}, "T??T", "E#", {"TEaT"}},
        {"too few blanks", {"TOOT"}, "T??T", "#", {}},
        {"only open squares need the rack", {"CAT"}, "@?@", "A", {"CAT"}},
        {"star", {"CAT", "COT"}, "*?T", "A", {"CAT"}},
        {"words of 64 letters and more",
         {std::string(70, 'A'), std::string(64, 'A') + "B"},
         std::string(64, 'A') + "?",
         "B",
         {std::string(64, 'A') + "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BothForms(c.list).pattern(c.pattern, c.rack), c.expected);
    }
}

TEST(PatternSearch, MarksAndPoolsOddBytesStepByStep) {
    // The lower-case mark adds 32 to any byte; the pool pads with spaces that a needed space can
    // take; needed letters are trimmed before the pool is used.
    const BothForms forms({"\"A B\"", "A#", "#A", "\x02X", "\xC9T"});
    struct Case {
        AnsiString pattern, rack;
        Words expected;
    };
    // The mark adds 32 to a byte: a space (32) becomes "@" (64), B becomes b, 0x02 becomes a quote
    // (34) and 0xC9 becomes 0xE9, as the expected words show.
    const std::vector<Case> cases = {
        {"\"?\?\?\"", "A", {}},
        {"\"?\?\?\"", "A#", {"\"A@b\""}},
        {"\"A?B\"", "AB", {"\"A@B\""}},
        {"A?", "#", {"A#"}},
        {"?A", "#", {"#A"}},
        {"??", "#", {"a#", "#a", "\"x"}},
        {"?X", "#", {"\"X"}},
        {"?T", "\xC9", {"\xC9T"}},
        {"?T", "#", {"\xE9T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " / " + c.rack);
        EXPECT_EQ(forms.pattern(c.pattern, c.rack), c.expected);
    }
}
