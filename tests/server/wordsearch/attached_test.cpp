#include "fixtures.h"

#include <climits>
#include <limits>
#include <optional>

using namespace wordsearch;
using namespace wordsearch::testing;

namespace {

const Words kPeaList = {"PEA", "SEA", "TEA", "AT", "AS", "AP"};
const Words kPetList = {"PEA", "PET", "SEA", "SET", "AS", "AP"};

} // namespace

TEST(AttachedSearch, FiltersTheLineByItsCrossingWords) {
    struct Case {
        const char* what;
        Words list;
        std::vector<FakeEntries::Entry> entries;
        AnsiString rack, pattern;
        Words expected;
    };
    Words peaTwice = kPeaList;
    peaTwice.push_back("AT");
    Words petWithTa = kPetList;
    petWithTa.push_back("TA");
    const std::vector<Case> cases = {
        {"candidates order the answer", kPeaList, {{"A?", 1}}, "PST", "?EA", {"TEA", "SEA", "PEA"}},
        {"a crossing word listed twice",
         peaTwice,
         {{"A?", 1}},
         "PST",
         "?EA",
         {"TEA", "SEA", "PEA", "TEA"}},
        {"a blank's letter stays lower case",
         kPeaList,
         {{"A?", 1}},
         "PS#",
         "?EA",
         {"tEA", "SEA", "PEA"}},
        {"the rest of the line is filtered",
         kPetList,
         {{"A?", 1}},
         "PSAT",
         "?E?",
         {"SEA", "SET", "PEA", "PET"}},
        {"no entries", kPetList, {}, "PSAT", "?E?", {"PEA", "PET", "SEA", "SET"}},
        {"a crossing pattern without open square", kPetList, {{"AX", 1}}, "PSAT", "?E?", {}},
        {"an entry without candidates", kPetList, {{"A?", 1}, {"Q?", 3}}, "PSAT", "?E?", {}},
        {"a second entry filters again",
         petWithTa,
         {{"A?", 1}, {"?A", 3}},
         "PSAT",
         "?E?",
         {"SET", "PET"}},
        {"no word fits the line", kPetList, {{"A?", 1}}, "PSAT", "?ZZ", {}},
        {"a full line the list holds", {"CAT"}, {}, "", "cat", {"CAT"}},
        {"a full line the list lacks", {"CAT"}, {}, "", "cot", {}},
        {"the shared square is the only open one", {"PEA", "AT"}, {{"?T", 3}}, "A", "pe?", {"peA"}},
        {"the rack is trimmed", kPeaList, {{"A?", 1}}, " PST\t", "?EA", {"TEA", "SEA", "PEA"}},
        {"a lower-case crossing pattern fits nothing", kPeaList, {{"a?", 1}}, "PST", "?EA", {}},
        {"mask characters stay classes in the filter",
         {"CAT", "COT", "CA"},
         {{"?A", 1}},
         "CT",
         "?@?",
         {"CAT", "COT"}},
        // The first pass marks byte 2 into a quote; the filter's scan of the line words then
        // takes everything after that quote as one token.
        {"a mark that opens a quote",
         {"\x02"
          "EA",
          "PEA", "PX"},
         {},
         "EP",
         "??A",
         {"\"EA", "PEA"}},
        {"a mark that opens a quote, filtered",
         {"\x02"
          "EA",
          "PEA", "PX"},
         {{"?X", 1}},
         "EP",
         "??A",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BothForms(c.list).attached(c.entries, c.rack, c.pattern), c.expected);
    }
}

TEST(AttachedSearch, RepeatsWordsOncePerMatchingCandidate) {
    const Words list = {"PEA", "PEA", "PET", "SEA", "AS", "AP", "AP"};
    const BothForms forms(list);
    // Each copy of a line word comes back once for every candidate that matches it ...
    EXPECT_EQ(forms.attached({{"A?", 1}}, "PSAT", "?E?"),
              (Words{"SEA", "PEA", "PEA", "PET", "PEA", "PEA", "PET"}));
    // ... while a line whose only open square is the shared one gives the pattern once per
    // candidate, however many copies the first pass found.
    EXPECT_EQ(forms.attached({{"A?", 1}}, "PSAT", "?EA"), (Words{"SEA", "PEA", "PEA"}));
}

TEST(AttachedSearch, SquareIndexOutsideTheLineWritesNothing) {
    const BothForms forms(kPetList);
    for (const int32_t square : {0, 4, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(square);
        // Both candidates (AS, AP) filter with the pattern as sent, so every word passes twice.
        EXPECT_EQ(forms.attached({{"A?", square}}, "PSAT", "?E?"),
                  (Words{"PEA", "PET", "SEA", "SET", "PEA", "PET", "SEA", "SET"}));
    }
    EXPECT_EQ(forms.attached({{"A?", 4}}, "PSAT", "?EA"), (Words{"PEA", "SEA", "PEA", "SEA"}));
}

TEST(AttachedSearch, ReadsEntriesOnlyWhereTheSearchNeedsThem) {
    struct Case {
        const char* what;
        std::vector<FakeEntries::Entry> entries;
        AnsiString pattern;
        std::optional<int32_t> highBound;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"no line words: nothing read", {{"A?", 1}}, "?ZZ", {}, {}},
        {"per candidate in the filter",
         {{"A?", 1}, {"?A", 3}},
         "?E?",
         {},
         {"H", "C1", "C2", "C1", "S1", "C1", "S1", "C2", "S2"}},
        {"the crossing pass stops at the first empty entry",
         {{"Q?", 1}, {"A?", 3}},
         "?E?",
         {},
         {"H", "C1"}},
        {"a huge high bound read up to the first empty entry",
         {{"Q?", 1}},
         "?E?",
         INT_MAX,
         {"H", "C1"}},
        {"no entries", {}, "?E?", 0, {"H"}},
        {"a negative high bound", {{"A?", 1}}, "?E?", -5, {"H"}},
    };
    Words list = kPetList;
    list.push_back("TA");
    const BothForms forms(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        forms.attached(c.entries, "PSAT", c.pattern, c.highBound, &log);
        EXPECT_EQ(log, c.log);
    }
}

TEST(AttachedSearch, FailsWhereAnEntryIsRead) {
    struct Case {
        const char* what;
        std::vector<FakeEntries::Entry> entries;
        int32_t failCross, failSquare;
        std::string error;
        std::vector<std::string> log;
    };
    const std::string conversion = "Invalid variant type conversion";
    const std::vector<Case> cases = {
        // The first SquareIndex read comes after the whole crossing pass.
        {"square index of entry 1",
         {{"A?", 1}, {"?A", 3}},
         0,
         1,
         conversion,
         {"H", "C1", "C2", "C1", "S1"}},
        {"cross pattern of entry 2", {{"A?", 1}, {"?A", 3}}, 2, 0, conversion, {"H", "C1", "C2"}},
        // Entry 1 has no candidates, so entry 2 is never read.
        {"after an empty entry", {{"Q?", 1}, {"?A", 3}}, 2, 2, "", {"H", "C1"}},
        {"a high bound beyond the entries",
         {{"A?", 1}},
         0,
         0,
         "Variant array index out of bounds",
         {"H", "C1", "C2"}},
    };
    Words list = kPetList;
    list.push_back("TA");
    const AnsiString text = JoinWordText(list);
    const WordIndex index(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto highBound =
            c.error.rfind("Variant array", 0) == 0 ? std::optional<int32_t>(2) : std::nullopt;
        FakeEntries literal(c.entries, highBound), fast(c.entries, highBound);
        for (FakeEntries* e : {&literal, &fast}) {
            e->failCrossPatternOf(c.failCross);
            e->failSquareIndexOf(c.failSquare);
        }
        std::string literalError, fastError;
        try {
            FindAttachedWords(list, text, literal, "PSAT", "?E?");
        } catch (const std::exception& e) {
            literalError = e.what();
        }
        try {
            index.findAttachedWords(fast, "PSAT", "?E?");
        } catch (const std::exception& e) {
            fastError = e.what();
        }
        EXPECT_EQ(literalError, c.error);
        EXPECT_EQ(fastError, c.error);
        EXPECT_EQ(literal.log(), c.log);
        EXPECT_EQ(fast.log(), c.log);
    }
}

// Each entry whose candidates share the letter at the line's square repeats the line's words
// once for every such candidate: three candidates triple the answer with each entry. A search
// stops as soon as its answer or the candidate lists would pass the limit, and answers as
// before within it. The step-by-step form stops at the same point: the same entry reads, up to
// the candidate where the fast form stops.
TEST(AnswerLimit, ASearchStopsAsSoonAsItsAnswerWouldPassTheLimit) {
    const Words lines = {"SEA", "SET", "SA", "SB", "SC"};
    const AnsiString text = JoinWordText(lines);
    const WordIndex index(lines);
    const std::size_t any = std::numeric_limits<std::size_t>::max();
    const auto entries = [](int n, bool emptyLast) {
        std::vector<FakeEntries::Entry> e(static_cast<std::size_t>(n), {"??", 1});
        if (emptyLast)
            e.push_back({"Q?", 1});
        return e;
    };
    struct Case {
        const char* what;
        int entries;
        bool emptyLast;
        AnswerLimit limit;
        std::optional<std::size_t> words; // of the answer; none: the search stops
        std::size_t reads;                // of the entries, up to the answer or the stop
    };
    // Without a limit three entries are read in 1 + 3 + 3 * 2 * 3 reads (high bound, crossing
    // pass, two fields per candidate). With a limit of 20, the second entry's filter passes it
    // on its third candidate, the third entry's on its second.
    const std::vector<Case> cases = {
        {"no limit", 3, false, {}, 54, 22},
        {"just within", 2, false, {18, 18 * 3}, 18, 15},
        {"one word over", 2, false, {17, any}, std::nullopt, 15},
        {"one letter over", 2, false, {any, 18 * 3 - 1}, std::nullopt, 15},
        {"the last entry passes it", 3, false, {20, any}, std::nullopt, 1 + 3 + 6 + 6 + 4},
        {"the second entry passes it", 3, false, {17, any}, std::nullopt, 1 + 3 + 6 + 6},
        // The answer is empty, but the candidates of seven entries pass twenty words first.
        {"the candidate lists pass it", 7, true, {20, any}, std::nullopt, 1 + 7},
        {"the candidate lists within it", 6, true, {20, any}, 0, 1 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEntries forFast(entries(c.entries, c.emptyLast));
        FakeEntries forLiteral(entries(c.entries, c.emptyLast));
        if (c.words) {
            const Words fast = index.findAttachedWords(forFast, "SABCT", "?E?", c.limit);
            EXPECT_EQ(fast.size(), *c.words);
            EXPECT_EQ(FindAttachedWords(lines, text, forLiteral, "SABCT", "?E?", c.limit), fast);
        } else {
            EXPECT_THROW(index.findAttachedWords(forFast, "SABCT", "?E?", c.limit),
                         AnswerTooLarge);
            EXPECT_THROW(FindAttachedWords(lines, text, forLiteral, "SABCT", "?E?", c.limit),
                         AnswerTooLarge);
        }
        EXPECT_EQ(forFast.log().size(), c.reads);
        EXPECT_EQ(forLiteral.log(), forFast.log());
    }

    // The rack and pattern searches hold their answers to the limit in the same way.
    const Words rack = index.findRackWords("SABCTE", foFromRack);
    const Words pattern = index.findPatternWords("S?", "ABC");
    ASSERT_EQ(rack.size(), 5u);
    ASSERT_EQ(pattern.size(), 3u);
    EXPECT_EQ(index.findRackWords("SABCTE", foFromRack, {5, 12}), rack);
    EXPECT_THROW(index.findRackWords("SABCTE", foFromRack, {4, any}), AnswerTooLarge);
    EXPECT_THROW(index.findRackWords("SABCTE", foFromRack, {any, 11}), AnswerTooLarge);
    EXPECT_EQ(index.findPatternWords("S?", "ABC", {3, 6}), pattern);
    EXPECT_THROW(index.findPatternWords("S?", "ABC", {2, any}), AnswerTooLarge);
}
