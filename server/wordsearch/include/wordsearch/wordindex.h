#pragma once
// The searches of wordsearch.h answered from work done once when the word list loads: token
// offsets and letter masks of the word text, tokens grouped by length, and a case-folded hash of
// the lines. Every answer equals the step-by-step form's on every input: same words, same order,
// same repetitions, same lower-case marks. Tokens outside the plain case (bytes other than the
// letters A to Z) go through the step-by-step test of one word.

#include "wordsearch/wordsearch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wordsearch {

class WordIndex {
public:
    // Builds the joined word text of the lines (each followed by CR LF) and the index over it.
    explicit WordIndex(const std::vector<AnsiString>& lines);

    // The joined word text, the same as JoinWordText(lines).
    const AnsiString& text() const { return text_; }
    std::size_t lineCount() const { return lineStarts_.size() - 1; }
    std::string_view line(std::size_t i) const;

    // As FindLineIgnoreCase over the lines.
    int findLine(std::string_view word) const;
    // As FindRackWords over text().
    std::vector<AnsiString> findRackWords(const AnsiString& rack, int option) const;
    // As FindPatternWords over text().
    std::vector<AnsiString> findPatternWords(const AnsiString& pattern,
                                             const AnsiString& rack) const;
    // As FindAttachedWords over the lines and text(), reading the entries the same way.
    std::vector<AnsiString> findAttachedWords(AttachedEntries& entries, const AnsiString& rack,
                                              const AnsiString& pattern) const;

    // What the index holds beyond the lines it was built from, text included.
    std::size_t memoryBytes() const;

private:
    struct Token {
        uint32_t start;
        uint32_t length;
        uint32_t bits; // letters present (bit 0 = A) after upper-casing, and the kind flags
    };
    struct PatternQuery;

    std::string_view tokenText(const Token& t) const { return {text_.data() + t.start, t.length}; }
    template <class Visit> void forTokensOfLength(std::size_t n, Visit visit) const;
    std::vector<AnsiString> patternWords(const AnsiString& pattern, const AnsiString& rack,
                                         bool upperTokens) const;
    std::vector<AnsiString> filterEntry(const std::vector<AnsiString>& mainLine,
                                        const std::vector<AnsiString>& candidates,
                                        AttachedEntries& entries, int32_t entry,
                                        const AnsiString& pattern, const AnsiString& rack) const;

    AnsiString text_;
    std::vector<uint32_t> lineStarts_;  // one per line, then the end of the text
    std::vector<uint32_t> lineSlots_;   // open addressing over folded lines: index + 1, 0 = free
    std::vector<Token> tokens_;         // in the order of the text
    std::vector<uint32_t> byLength_;    // token numbers grouped by length, each group in text order
    std::vector<uint32_t> lengthStart_; // where each length's group begins in byLength_
};

} // namespace wordsearch
