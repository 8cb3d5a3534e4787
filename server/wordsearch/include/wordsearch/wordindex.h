#pragma once
// The searches of wordsearch.h answered from work done once when the word list loads: token
// offsets and letter masks of the word text, tokens grouped by length, and a case-folded hash of
// the lines. Every answer equals the step-by-step form's on every input: same words, same order,
// same repetitions, same lower-case marks. Tokens outside the plain case (bytes other than the
// letters A to Z) go through the step-by-step test of one word.

#include "wordsearch/memory.h"
#include "wordsearch/wordsearch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wordsearch {

class WordIndex {
public:
    // Builds the joined word text of the lines (each followed by CR LF) and the index over it.
    explicit WordIndex(const std::vector<AnsiString>& lines);
    // The same from the word list file's bytes, cut into lines as SplitWordListLines does, without
    // a string per line: loading touches far less memory. Bytes that already are the joined text
    // (CR LF after every line, no zero byte) become the text as they are.
    static WordIndex fromFileBytes(std::string bytes);

    // The joined word text, the same as JoinWordText(lines).
    const AnsiString& text() const { return text_; }
    std::size_t lineCount() const { return lineStarts_.size() - 1; }
    std::string_view line(std::size_t i) const;

    // As FindLineIgnoreCase over the lines.
    int findLine(std::string_view word) const;
    // As FindRackWords over text().
    std::vector<AnsiString> findRackWords(const AnsiString& rack, int option,
                                          const AnswerLimit& limit = {}) const;
    // As FindPatternWords over text().
    std::vector<AnsiString> findPatternWords(const AnsiString& pattern, const AnsiString& rack,
                                             const AnswerLimit& limit = {}) const;
    // As FindAttachedWords over the lines and text(), reading the entries the same way.
    std::vector<AnsiString> findAttachedWords(AttachedEntries& entries, const AnsiString& rack,
                                              const AnsiString& pattern,
                                              const AnswerLimit& limit = {}) const;

    // What the index holds beyond the lines it was built from, text included.
    std::size_t memoryBytes() const;

private:
    // A token's length is its group's, except in the last group (see longLengths_).
    struct Token {
        uint32_t start;
        uint32_t bits; // letters present (bit 0 = A) after upper-casing, and the kind flags
    };
    struct PatternQuery;
    // The filter pass of the attached-words search for one entry.
    class EntryFilter;
    // What one pass over the text gathers: the tokens in text order, and the lines whose hash is
    // known but which are not in the line table yet.
    struct Scanned;

    WordIndex() = default;
    // Cuts the bytes into lines and gathers the index in the same pass.
    void scanFileBytes(std::string bytes, Scanned& scanned);
    // The same over the joined text of lines given one by one.
    void scanText(Scanned& scanned);
    // Groups the tokens by length and puts the last lines into the line table.
    void build(Scanned& scanned);
    // An empty line table with room for lines lines.
    void makeLineTable(std::size_t lines);
    // Line i, of the given hash, into the line table a few lines later, when its slot has been
    // fetched; text holds the lines so far.
    void queueLine(Scanned& scanned, uint64_t hash, const char* text);
    void insertLine(std::size_t i, uint64_t hash, const char* text);
    uint32_t slotTag(uint64_t hash) const;
    // The bits of a slot that hold the line's index + 1.
    uint32_t slotIndexMask() const;
    // Line i of the lines so far, in text, which is text_ once the load is done.
    std::string_view lineIn(const char* text, std::size_t i) const;
    std::size_t firstSlot(uint64_t hash) const;
    std::size_t nextSlot(std::size_t s) const;
    std::size_t lengthAt(std::size_t k) const;
    std::string_view tokenText(std::size_t k, std::size_t length) const;
    template <class Visit> void forEachTokenInText(Visit visit) const;
    template <class Visit> void forTokensOfLength(std::size_t n, Visit visit) const;
    // A match as its place in the text and its length, which sort into the order of the text.
    uint64_t matchKey(std::size_t k, std::size_t length) const;
    std::vector<AnsiString> inTextOrder(std::vector<uint64_t>& matched) const;
    std::vector<AnsiString> rackWords(const AnsiString& rack, int option) const;
    std::vector<AnsiString> patternWords(const AnsiString& pattern, const AnsiString& rack,
                                         bool upperTokens) const;

    // Where a long list's line starts, line table and tokens are.
    std::shared_ptr<LoadArena> arena_;
    AnsiString text_;
    ArenaVector<uint32_t> lineStarts_; // one per line, then the end of the text
    // Open addressing over folded lines: the line's index + 1 (0 = free) in the low slotIndexBits_
    // bits, low bits of its hash in the bits left over, so that most other lines are passed by at
    // a glance. The longer the list, the shorter that tag; a lookup stays right, only slower.
    ArenaVector<uint32_t> lineSlots_;
    unsigned slotIndexBits_ = 0;
    // Tokens grouped by length (the longest share the last group), each group in text order.
    ArenaVector<Token> tokens_;
    std::vector<uint32_t> groupStart_;  // where each group begins in tokens_
    std::vector<uint32_t> oddTokens_;   // places in tokens_ of the tokens with bytes other than A-Z
    std::vector<uint32_t> longLengths_; // the lengths of the last group's tokens, in its order
};

} // namespace wordsearch
