/*
 * Tests the sorting of the result list. compareCaptions orders words by byte codes, folding only a
 * to z. ResultViewCompare compares the caption or a sub-item parsed as an integer, chosen by
 * column, and flips the result by direction. ResultSortState keeps the sort column, a direction
 * tag per column and the header marks: a click toggles the clicked column's tag and makes it the
 * sort column, and the rows are then resorted with the state's compare. Refused clicks leave the
 * state as it was.
 */
#include "quarnel/resultsort.h"

#include "automation/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace quarnel;

namespace {

// Builds a row whose sub-items hold points and then length, the texts that columns 1 and 2 parse.
ResultRow row(const char* word, const char* points, const char* length) {
    return {word, {points, length}};
}

// Reduces a compare result to -1, 0 or 1, since ResultViewCompare's magnitude varies with the
// codes or values compared.
int sign(int v) {
    return (v > 0) - (v < 0);
}

std::vector<AnsiString> captions(const std::vector<ResultRow>& rows) {
    std::vector<AnsiString> out;
    for (const auto& r : rows)
        out.push_back(r.caption);
    return out;
}

} // namespace

TEST(CompareCaptions, FoldsAsciiLettersOnly) {
    // The expected result is the difference of the first pair of differing folded bytes or,
    // failing that, of the lengths: "AB" against "ABCD" has no differing byte, so 2 - 4 gives -2.
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"ab", "AB", 0},
        {"AB", "ABC", -1},
        {"ABC", "AB", 1},
        {"AB", "ABCD", -2},        // difference of the lengths
        {"A", "C", -2},            // difference of the codes
        {"a", "B", -1},            // folded: 'A' before 'B', though 'a' > 'B' as bytes
        {"[", "a", 26},            // '[' (91) against the folded 'A' (65)
        {"\xE4", "\xC4", 32},      // no folding outside a..z
        {"\xC4", "Z", 0xC4 - 'Z'}, // codes are unsigned bytes
        {"", "", 0},
        {"", "A", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareCaptions(c.a, c.b), c.result) << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST(ResultViewCompare, ByColumnAndDirection) {
    // Column 0 compares captions, 1 the points and 2 the length, with direction 1 reversing the
    // sign; a column outside 0 to 2, such as 3 or -1, compares as equal. A leading space or sign
    // is accepted, so " 2" and "+7" parse.
    const struct {
        ResultRow a, b;
        int column, direction, sign;
    } cases[] = {
        {row("ab", "4", "2"), row("AB", "4", "2"), 0, 0, 0},
        {row("ab", "4", "2"), row("AB", "4", "2"), 0, 1, 0},
        {row("AB", "4", "2"), row("ABC", "5", "3"), 0, 0, -1},
        {row("AB", "4", "2"), row("ABC", "5", "3"), 0, 1, 1},
        {row("ABC", "5", "3"), row("AB", "4", "2"), 0, 1, -1},
        // Values, not texts: 9 goes before 10.
        {row("X", "9", "1"), row("Y", "10", "1"), 1, 0, -1},
        {row("X", "9", "1"), row("Y", "10", "1"), 1, 1, 1},
        {row("X", "7", "3"), row("Y", "7", "12"), 1, 0, 0},
        {row("X", "7", "3"), row("Y", "7", "12"), 2, 0, -1},
        {row("X", "7", "3"), row("Y", "7", "12"), 2, 1, 1},
        {row("X", "7", "3"), row("Y", "7", "3"), 2, 1, 0},
        // Each column reads its own sub-item.
        {row("X", "5", "2"), row("Y", "3", "7"), 1, 0, 1},
        {row("X", "5", "2"), row("Y", "3", "7"), 2, 0, -1},
        {row("X", "-3", "2"), row("Y", " 2", "+7"), 1, 0, -1},
        {row("A", "1", "1"), row("B", "2", "2"), 3, 0, 0},
        {row("A", "1", "1"), row("B", "2", "2"), -1, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sign(ResultViewCompare(c.a, c.b, c.column, c.direction)), c.sign)
            << c.a.caption << " vs " << c.b.caption << ", column " << c.column << ", direction "
            << c.direction;
}

TEST(ResultViewCompare, SubItemThatIsNoIntegerRaises) {
    // Each text fails the integer parse: empty, letters only, a trailing letter, a trailing space,
    // and a value past the int range.
    for (const char* text : {"", "abc", "12x", "3 ", "99999999999"}) {
        try {
            // Only the first row's points are bad, so parsing that row alone must raise the
            // exception.
            ResultViewCompare(row("A", text, "1"), row("B", "1", "1"), 1, 0);
            ADD_FAILURE() << "no exception for \"" << text << '"';
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "'" + AnsiString(text) + "' is not a valid integer value");
        }
    }
}

TEST(ResultSortState, StartsWithWordMarkedAscending) {
    const ResultSortState state;
    EXPECT_EQ(state.sortColumn(), ColumnWord);
    for (int c = 0; c < ResultColumnCount; ++c)
        EXPECT_EQ(state.tag(c), 0);
    EXPECT_EQ(state.imageIndex(ColumnWord), ImageAscending);
    EXPECT_EQ(state.imageIndex(ColumnPoints), ImageNone);
    EXPECT_EQ(state.imageIndex(ColumnLength), ImageNone);
}

TEST(ResultSortState, PointsThenLengthThenPoints) {
    std::vector<ResultRow> rows = {row("ZAP", "14", "3"), row("AT", "2", "2"),
                                   row("QUIZ", "22", "4"), row("ZA", "11", "2")};
    ResultSortState state;
    // Every click must be accepted. stable_sort keeps the earlier order among rows that the new
    // column ties, so the previous sort acts as a second key.
    const auto click = [&](int column) {
        ASSERT_TRUE(state.columnClick(column, static_cast<int>(rows.size()), ImageWord));
        std::stable_sort(rows.begin(), rows.end(), [&](const ResultRow& a, const ResultRow& b) {
            return state.compare(a, b) < 0;
        });
    };
    // Tags and images are listed per column as Word, Points, Length, with -1 for no mark. The
    // first Points click turns its tag from 0 to 1, sorting 22, 14, 11, 2. Length then ties ZA and
    // AT at 2, and they keep their order. The second Points click returns its tag to 0, ascending.
    const struct {
        int column;
        int tags[3];
        int images[3];
        std::vector<AnsiString> order;
    } steps[] = {
        {ColumnPoints, {0, 1, 0}, {-1, 1, -1}, {"QUIZ", "ZAP", "ZA", "AT"}},
        {ColumnLength, {0, 1, 1}, {-1, -1, 1}, {"QUIZ", "ZAP", "ZA", "AT"}},
        {ColumnPoints, {0, 0, 1}, {-1, 0, -1}, {"AT", "ZA", "ZAP", "QUIZ"}},
        {ColumnWord, {1, 0, 1}, {1, -1, -1}, {"ZAP", "ZA", "QUIZ", "AT"}},
        {ColumnWord, {0, 0, 1}, {0, -1, -1}, {"AT", "QUIZ", "ZA", "ZAP"}},
    };
    for (const auto& step : steps) {
        click(step.column);
        EXPECT_EQ(state.sortColumn(), step.column);
        for (int c = 0; c < ResultColumnCount; ++c) {
            EXPECT_EQ(state.tag(c), step.tags[c]) << "after column " << step.column;
            EXPECT_EQ(state.imageIndex(c), step.images[c]) << "after column " << step.column;
        }
        EXPECT_EQ(captions(rows), step.order) << "after column " << step.column;
    }
}

TEST(ResultSortState, RefusedClicksChangeNothing) {
    ResultSortState state;
    ASSERT_TRUE(state.columnClick(ColumnPoints, 3, ImageFullWord));
    // A copy taken after one accepted click, so each refused call is checked against a state that
    // is no longer the default.
    const ResultSortState before = state;
    const auto same = [&] {
        EXPECT_EQ(state.sortColumn(), before.sortColumn());
        for (int c = 0; c < ResultColumnCount; ++c) {
            EXPECT_EQ(state.tag(c), before.tag(c));
            EXPECT_EQ(state.imageIndex(c), before.imageIndex(c));
        }
    };
    // A refused click returns false and a bad column throws std::out_of_range; same() shows that
    // neither kind changes the state.
    EXPECT_FALSE(state.columnClick(ColumnLength, 0, ImageWord)); // empty list
    same();
    EXPECT_FALSE(state.columnClick(ColumnLength, 5, 4)); // attached-words rows
    same();
    EXPECT_FALSE(state.columnClick(ColumnLength, 5, 5));
    same();
    EXPECT_THROW(state.columnClick(3, 5, ImageWord), std::out_of_range);
    same();
    EXPECT_THROW(state.SetSortColumn(-1), std::out_of_range);
    same();
}

TEST(ResultSortState, SetSortColumnLeavesOtherDirections) {
    ResultSortState state;
    // ToggleColumnDirection flips Length's tag to 1 without making Length the sort column.
    state.ToggleColumnDirection(ColumnLength); // Length descending, marked
    EXPECT_EQ(state.imageIndex(ColumnLength), ImageDescending);
    EXPECT_EQ(state.imageIndex(ColumnWord), ImageAscending); // a bare toggle touches no other mark
    // SetSortColumn toggles Word's tag from 0 to 1 and marks it descending. Length keeps its tag 1
    // but loses its mark, as in the click steps, where only the sort column shows one.
    state.SetSortColumn(ColumnWord);
    EXPECT_EQ(state.tag(ColumnWord), 1);
    EXPECT_EQ(state.imageIndex(ColumnWord), ImageDescending);
    EXPECT_EQ(state.tag(ColumnLength), 1);
    EXPECT_EQ(state.imageIndex(ColumnLength), ImageNone);
    EXPECT_EQ(state.sortColumn(), ColumnWord); // only a click moves the sort column
}
