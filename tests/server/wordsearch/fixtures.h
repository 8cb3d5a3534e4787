#pragma once
// Small word lists run through both forms of every search; the two must agree before a test
// looks at the answer.

#include "wordsearch/literal.h"
#include "wordsearch/wordindex.h"
#include "wordsearch/wordlist.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace wordsearch::testing {

using Words = std::vector<AnsiString>;

// Entries of the attached-words search that record every read, so a test can see when and how
// often the search reads them; an entry can be set to fail on its n-th read of one kind.
class FakeEntries : public AttachedEntries {
public:
    struct Entry {
        AnsiString crossPattern;
        int32_t squareIndex;
    };

    // The high bound is the number of entries unless given.
    explicit FakeEntries(std::vector<Entry> entries, std::optional<int32_t> highBound = {})
        : entries_(std::move(entries)),
          highBound_(highBound.value_or(static_cast<int32_t>(entries_.size()))) {}

    int32_t highBound() override {
        log_.push_back("H");
        return highBound_;
    }
    AnsiString crossPattern(int32_t i) override {
        log_.push_back("C" + std::to_string(i));
        if (i == failCrossAt_)
            throw std::runtime_error("Invalid variant type conversion");
        return at(i).crossPattern;
    }
    int32_t squareIndex(int32_t i) override {
        log_.push_back("S" + std::to_string(i));
        if (i == failSquareAt_)
            throw std::runtime_error("Invalid variant type conversion");
        return at(i).squareIndex;
    }

    void failCrossPatternOf(int32_t i) { failCrossAt_ = i; }
    void failSquareIndexOf(int32_t i) { failSquareAt_ = i; }
    const std::vector<std::string>& log() const { return log_; }

private:
    const Entry& at(int32_t i) const {
        if (i < 1 || static_cast<std::size_t>(i) > entries_.size())
            throw std::runtime_error("Variant array index out of bounds");
        return entries_[static_cast<std::size_t>(i) - 1];
    }

    std::vector<Entry> entries_;
    int32_t highBound_;
    int32_t failCrossAt_ = 0;
    int32_t failSquareAt_ = 0;
    std::vector<std::string> log_;
};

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
