/*
 * Checks the 1-based string helpers of hyperstr against tables of cases: scanning tokens with a
 * moving cursor, counting and finding a character, matching masks with wildcards and character
 * classes, deleting with space padding, searching with '?', and walking marked segments. Each test
 * builds a vector of cases and compares the whole result of each row, with SCOPED_TRACE naming the
 * input so a failing row can be found. NextToken and TextBetween are called again and again on one
 * int cursor, and the recorded (result, cursor) pairs show that a cursor of 0 ends a scan and
 * stays ended.
 */
#include "hyperstr/hyperstr.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

using namespace hyperstr;

namespace {

using Steps = std::vector<std::pair<std::string, int>>;

// Every (token, cursor) pair that repeated calls give, up to and including the first empty one.
Steps scan(const std::string& text, const std::string& delims, int cursor) {
    Steps steps;
    // The guard caps the loop at 100 calls, so a cursor that never reaches an empty token fails
    // the comparison instead of spinning forever.
    for (int guard = 0; guard < 100; ++guard) {
        std::string token = NextToken(text, delims, cursor);
        // The cursor is recorded after the call, so each pair shows where the next call starts;
        // for "AB CD" from 1 the first pair is ("AB", 4), 4 being the C just past the space.
        steps.emplace_back(token, cursor);
        if (token.empty())
            break;
    }
    return steps;
}

} // namespace

// Leading delimiters are skipped, the token runs to the next delimiter, and the cursor moves past
// that one delimiter, or to 0 at the end; "  AB  " from 1 skips positions 1 and 2, takes AB at 3
// and 4, and sets the cursor to 6, past the space at 5, after which only delimiters remain and the
// result is "" with 0.
TEST(NextToken, ScansAsTheTokenRuleSays) {
    // Line ends and space together, so a CR LF pair splits tokens just as a blank does.
    const std::string words = "\n\r ";
    struct Case {
        std::string text, delims;
        int cursor;
        Steps steps;
    };
    // Out-of-range cursors (0, negative, past the end, INT_MAX, INT_MIN) and an empty delimiter
    // set all give an empty token and a cursor of 0 on the first call.
    const std::vector<Case> cases = {
        {"AB CD", " ", 1, {{"AB", 4}, {"CD", 0}, {"", 0}}},
        {"  AB  ", " ", 1, {{"AB", 6}, {"", 0}}},
        {"CAT\r\nDOG\r\n", words, 1, {{"CAT", 5}, {"DOG", 10}, {"", 0}}},
        {"ABCD", " ", 3, {{"CD", 0}, {"", 0}}},
        {"AB", " ", 2, {{"B", 0}, {"", 0}}},
        {"ICE CREAM\r\n", words, 1, {{"ICE", 5}, {"CREAM", 11}, {"", 0}}},
        // Delimiters inside a quoted stretch belong to the token, quotes included.
        {"A\"B C\"D E", " ", 1, {{"A\"B C\"D", 9}, {"E", 0}, {"", 0}}},
        {"\"A\r\nB\"\r\nC\r\n", words, 1, {{"\"A\r\nB\"", 8}, {"C", 11}, {"", 0}}},
        // An unclosed stretch runs to the very end, line ends included.
        {"X\r\n\"AB\r\nCD\r\n", words, 1, {{"X", 3}, {"\"AB\r\nCD\r\n", 0}, {"", 0}}},
        // A quote that is itself a delimiter cuts while outside a stretch.
        {"a\"b\"c", "\"", 1, {{"a", 3}, {"b", 5}, {"c", 0}, {"", 0}}},
        // Nothing to give.
        {"", words, 1, {{"", 0}}},
        {" \r\n ", words, 1, {{"", 0}}},
        {"AB", "", 1, {{"", 0}}},
        {"AB", " ", 0, {{"", 0}}},
        {"AB", " ", -7, {{"", 0}}},
        {"AB", " ", 3, {{"", 0}}},
        {"AB", " ", INT_MAX, {{"", 0}}},
        {"AB", " ", INT_MIN, {{"", 0}}},
    };
    for (const Case& c : cases) {
        // PrintToString shows control characters escaped, so rows with CR LF stay readable in the
        // trace.
        SCOPED_TRACE(testing::PrintToString(c.text) + " from " + std::to_string(c.cursor));
        EXPECT_EQ(scan(c.text, c.delims, c.cursor), c.steps);
    }
}

// CountCharFrom counts matches from the 1-based start to the end, and CharPosFrom gives the first
// matching position at or after start, or 0; for "ABCA" and 'A' from 2 these are 1 and 4, and
// matching is case-sensitive.
TEST(CharScan, CountsAndFindsFromAPosition) {
    struct Case {
        std::string text;
        char c;
        int start, count, pos;
    };
    // A start of 0, below 0 or past the length gives 0 for both; the last row shows a non-ASCII
    // byte compared as a plain char, found only at position 3 when searching from 2.
    const std::vector<Case> cases = {
        {"ABCA", 'A', 1, 2, 1}, {"ABCA", 'A', 2, 1, 4},         {"ABCA", 'A', 4, 1, 4},
        {"ABCA", 'a', 1, 0, 0}, {"ABCA", 'D', 1, 0, 0},         {"ABCA", 'A', 5, 0, 0},
        {"ABCA", 'A', 0, 0, 0}, {"ABCA", 'A', -1, 0, 0},        {"ABCA", 'A', INT_MAX, 0, 0},
        {"", 'A', 1, 0, 0},     {"\xE9x\xE9", '\xE9', 2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.c + " from " + std::to_string(c.start));
        EXPECT_EQ(CountCharFrom(c.text, c.c, c.start), c.count);
        EXPECT_EQ(CharPosFrom(c.text, c.c, c.start), c.pos);
    }
}

// '?' takes any character, '#' a digit, '@' a letter, '$' a letter or digit and '*' any run;
// "ABXBC" against "A*BC" first tries B at 2, fails on C against X, then lets the star take more
// until BC lines up at 4 and 5.
TEST(WildMatch, FollowsTheMaskTable) {
    struct Case {
        std::string text, mask;
        bool ignoreCase, result;
    };
    // '~' accepts '-' and a non-ASCII byte but neither a space nor a letter, and '@' refuses a
    // non-ASCII byte; in "ABAC" against "*B?B", after B at 2 and A for '?', C fails the last B and
    // no later B can start the match, so the result is false.
    const std::vector<Case> cases = {
        {"CAT", "C?T", false, true},
        {"COT", "C?T", false, true},
        {"CAT", "CAT", false, true},
        {"CAT", "cat", false, false},
        {"CAT", "cat", true, true},
        {"C\xC9T", "c\xE9t", true, false}, // only ASCII letters fold
        {"CA1", "CA#", false, true},
        {"CAT", "?A#", false, false},
        {"x", "@", false, true},
        {"5", "@", false, false},
        {"5", "$", false, true},
        {"q", "$", false, true},
        {"-", "$", false, false},
        {"-", "~", false, true},
        {" ", "~", false, false},
        {"a", "~", false, false},
        {"\xE9", "~", false, true},
        {"\xE9", "@", false, false},
        // The mask used up wins even with text left; text used up with mask left loses.
        {"CATS", "CAT", false, true},
        {"CA", "CAT", false, false},
        {"CA", "CA*", false, true},
        {"CA", "CA**", false, true},
        // Back-tracking to the last star.
        {"ABXBC", "A*BC", false, true},
        {"ABXBD", "A*BC", false, false},
        {"AXBYC", "A*B*C", false, true},
        {"AXBYD", "A*B*C", false, false},
        {"AAAB", "*AB", false, true},
        {"ABAC", "*B?B", false, false},
        {"ABCB", "*B?B", false, true},
        {"XYZ", "*", false, true},
        // Empty text or mask never match.
        {"", "", false, false},
        {"", "*", false, false},
        {"A", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " ~ " + c.mask);
        EXPECT_EQ(WildMatch(c.text, c.mask, c.ignoreCase), c.result);
    }
}

// Removes count characters at a 1-based index, capped at the end, shifts the rest left and pads
// with spaces so the length stays the same; the result is the length without padding, so "ABCDE"
// at 2 for 2 becomes "ADE  " and gives 3.
TEST(DeleteChars, ShiftsLeftAndPadsWithSpaces) {
    struct Case {
        std::string text;
        int index, count;
        std::string after;
        int result;
    };
    // A bad index or a count of 0 or less leaves the text alone and gives its full length, 5 here.
    const std::vector<Case> cases = {
        {"ABCDE", 2, 2, "ADE  ", 3},
        {"ABCDE", 1, 1, "BCDE ", 4},
        {"ABCDE", 5, 1, "ABCD ", 4},
        {"ABCDE", 4, 10, "ABC  ", 3},
        {"ABCDE", 1, INT_MAX, "     ", 0},
        {"ABCDE", 0, 1, "ABCDE", 5},
        {"ABCDE", 6, 1, "ABCDE", 5},
        {"ABCDE", -3, 2, "ABCDE", 5},
        {"ABCDE", 2, 0, "ABCDE", 5},
        {"ABCDE", 2, -4, "ABCDE", 5},
        {"", 1, 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.index) + " x " + std::to_string(c.count));
        // A copy, because DeleteChars changes the text in place and the cases are const.
        std::string text = c.text;
        EXPECT_EQ(DeleteChars(text, c.index, c.count), c.result);
        EXPECT_EQ(text, c.after);
    }
}

// Gives the 1-based position of the pattern at or after start, or 0, with '?' in the pattern
// taking any character.
TEST(SearchFrom, FindsAtOrAfterStart) {
    struct Case {
        std::string text, pattern;
        int start, result;
    };
    const std::vector<Case> cases = {
        {"ABCABC", "BC", 1, 2},  {"ABCABC", "BC", 2, 2},     {"ABCABC", "BC", 3, 5},
        {"ABCABC", "BC", 6, 0},  {"ABCABC", "BC", 7, 0},     {"ABCABC", "BC", 0, 0},
        {"ABCABC", "BC", -1, 0}, {"ABCABC", "bc", 1, 0},     {"ABCABC", "", 1, 0},
        {"", "A", 1, 0},         {"AB", "ABC", 1, 0},        {"ABCABC", "B?A", 1, 2},
        {"ABCABC", "?", 4, 4},   {"ABCABC", "C??", 4, 0},    {"ABCABC", "A?C", 2, 4},
        {"ABC", "ABC", 1, 1},    {"ABC", "ABC", INT_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.pattern + " from " + std::to_string(c.start));
        EXPECT_EQ(SearchFrom(c.text, c.pattern, c.start), c.result);
    }
}

// Each call finds open at or after pos, then close after it, returns the text between and moves
// pos past close, or gives "" and 0.
TEST(TextBetween, WalksSegmentsAndStopsForGood) {
    struct Case {
        std::string text, open, close;
        int pos;
        Steps steps;
    };
    // In the first row the first call gives x and 9, one past the 8-character first segment; the
    // third starts at 17, past the 16-character text, so it gives "" and 0, and the fourth from 0
    // stays there.
    const std::vector<Case> cases = {
        {"<A>x</A><A>y</A>", "<A>", "</A>", 1, {{"x", 9}, {"y", 17}, {"", 0}, {"", 0}}},
        {"..<A>x</A>.", "<A>", "</A>", 3, {{"x", 11}, {"", 0}}},
        // An empty segment still advances the position.
        {"<A></A>!", "<A>", "</A>", 1, {{"", 8}, {"", 0}}},
        // The position must lie above 0 and below the text's length.
        {"<A>x</A>", "<A>", "</A>", 8, {{"", 0}}},
        {"<A>x</A>", "<A>", "</A>", 0, {{"", 0}}},
        {"<A>x</A>", "<A>", "</A>", -2, {{"", 0}}},
        {"<A>x</A>", "<A>", "</A>", INT_MAX, {{"", 0}}},
        // Missing markers.
        {"<A>x", "<A>", "</A>", 1, {{"", 0}}},
        {"x</A>", "<A>", "</A>", 1, {{"", 0}}},
        {"<A>", "<A>", ">", 1, {{"", 0}}},
        {"<A>x</A>", "", "</A>", 1, {{"", 0}}},
        {"<A>x</A>", "<A>", "", 1, {{"", 0}}},
        // Tag walk as the board import does it.
        {"<INPUT a><INPUT b>", "<INPUT", ">", 1, {{" a", 10}, {" b", 19}, {"", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " from " + std::to_string(c.pos));
        Steps steps;
        int pos = c.pos;
        // As many calls as expected steps, all sharing pos, so each call starts where the previous
        // one left it.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            std::string got = TextBetween(c.text, c.open, c.close, pos);
            steps.emplace_back(got, pos);
        }
        EXPECT_EQ(steps, c.steps);
    }
}
