#pragma once
// Small word lists run through both forms of every search; the two must agree before a test
// looks at the answer.

#include "testsupport/fakeentries.h"
#include "wordsearch/literal.h"
#include "wordsearch/wordindex.h"
#include "wordsearch/wordlist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wordsearch::testing {

using Words = std::vector<AnsiString>;

using testsupport::FakeEntries;

// One word list with both forms over it.
struct BothForms {
    Words lines;
    AnsiString text;
    WordIndex index;

    explicit BothForms(Words l) : lines(std::move(l)), text(JoinWordText(lines)), index(lines) {}

    Words rack(const AnsiString& rack, int option) const {
        Words literal = FindRackWords(text, rack, option);
        EXPECT_EQ(index.findRackWords(rack, option), literal) << "fast form differs";
        return literal;
    }
    Words pattern(const AnsiString& pattern, const AnsiString& rack) const {
        Words literal = FindPatternWords(text, pattern, rack);
        EXPECT_EQ(index.findPatternWords(pattern, rack), literal) << "fast form differs";
        return literal;
    }
    // Runs each form with its own copy of the entries; both must read them the same way.
    Words attached(const std::vector<FakeEntries::Entry>& entries, const AnsiString& rack,
                   const AnsiString& pattern, std::optional<int32_t> highBound = {},
                   std::vector<std::string>* log = nullptr) const {
        FakeEntries forLiteral(entries, highBound), forFast(entries, highBound);
        Words literal = FindAttachedWords(lines, text, forLiteral, rack, pattern);
        EXPECT_EQ(index.findAttachedWords(forFast, rack, pattern), literal) << "fast form differs";
        EXPECT_EQ(forFast.log(), forLiteral.log()) << "the forms read the entries differently";
        if (log)
            *log = forLiteral.log();
        return literal;
    }
    int line(const AnsiString& word) const {
        const int literal = FindLineIgnoreCase(lines, word);
        EXPECT_EQ(index.findLine(word), literal) << "fast form differs";
        return literal;
    }
};

} // namespace wordsearch::testing
