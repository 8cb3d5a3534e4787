#pragma once
// Entries of the attached-words search that record every read, so a test can see when and how
// often the search reads them; an entry can be set to fail on its read of one kind, as a variant
// of the wrong type fails.

#include "wordsearch/wordsearch.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class FakeEntries : public wordsearch::AttachedEntries {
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
    // "H" for each read of the high bound, "C<i>" and "S<i>" for the two fields of entry i.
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

} // namespace testsupport
