// Arbitrary word list bytes and queries: loading the file either way gives the same lines and
// text, and every fast search answers, reads its entries and fails exactly as the step-by-step
// search does.

#include "lines.h"
#include "testsupport/fakeentries.h"
#include "wordsearch/literal.h"
#include "wordsearch/wordindex.h"
#include "wordsearch/wordlist.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace wordsearch;
using testsupport::FakeEntries;

namespace {

// The searches run under a limit of the kind a reply sets, small enough that an input whose
// candidates multiply the line's words (a few hundred lines and three entries can make tens of
// millions) stops within milliseconds, and large enough that most answers fit.
constexpr AnswerLimit kLimit{1000, 8000};

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct Outcome {
    std::vector<AnsiString> words;
    std::string error;
    std::vector<std::string> log;
    bool operator==(const Outcome&) const = default;
};

template <class Search>
Outcome run(const std::vector<FakeEntries::Entry>& entries, int32_t high, Search search) {
    FakeEntries e(entries, high);
    Outcome o;
    try {
        o.words = search(e);
    } catch (const std::exception& ex) {
        o.error = ex.what();
    }
    o.log = e.log();
    return o;
}

// A fast search under the limit answers as the reference does when that answer fits, and
// stops otherwise.
template <class Search>
void checkLimited(const std::vector<AnsiString>& reference, Search search) {
    bool fits = true;
    try {
        AnswerBudget(kLimit).takeAll(reference);
    } catch (const AnswerTooLarge&) {
        fits = false;
    }
    try {
        const std::vector<AnsiString> answer = search(kLimit);
        check(fits && answer == reference);
    } catch (const AnswerTooLarge&) {
        check(!fits);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const AnsiString rack = in.ConsumeRandomLengthString(12);
    const AnsiString pattern = in.ConsumeRandomLengthString(12);
    const int option = in.ConsumeIntegralInRange<int>(-1, 5);
    std::vector<FakeEntries::Entry> entries(in.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (auto& e : entries) {
        e.crossPattern = in.ConsumeRandomLengthString(8);
        e.squareIndex = in.ConsumeIntegralInRange<int32_t>(-1, 14);
    }
    const int32_t high = in.ConsumeBool() ? static_cast<int32_t>(entries.size())
                                          : in.ConsumeIntegralInRange<int32_t>(-2, 5);
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    const std::vector<AnsiString> lines = SplitWordListLines(bytes);
    const AnsiString text = JoinWordText(lines);
    const WordIndex index = WordIndex::fromFileBytes(bytes);
    check(index.text() == text && index.lineCount() == lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        check(index.line(i) == lines[i]);
    check(WordIndex(lines).text() == text);
    const auto counts = wordsearch::detail::countLines(bytes);
    check(counts.lines == lines.size() &&
          counts.spaces == static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')));

    check(index.findLine(pattern) == FindLineIgnoreCase(lines, pattern));
    const std::vector<AnsiString> rackWords = FindRackWords(text, rack, option);
    check(index.findRackWords(rack, option) == rackWords);
    checkLimited(rackWords, [&](const AnswerLimit& l) {
        return index.findRackWords(rack, option, l);
    });
    const std::vector<AnsiString> patternWords = FindPatternWords(text, pattern, rack);
    check(index.findPatternWords(pattern, rack) == patternWords);
    checkLimited(patternWords, [&](const AnswerLimit& l) {
        return index.findPatternWords(pattern, rack, l);
    });

    // Both stop at the limit at the same point: the same failure, after the same reads of the
    // entries (which name the entry and the candidate where each stopped). What either had
    // gathered by then is dropped, so there is no more to compare; within the limit the whole
    // answer is compared.
    const Outcome literal = run(entries, high, [&](AttachedEntries& e) {
        return FindAttachedWords(lines, text, e, rack, pattern, kLimit);
    });
    const Outcome fast = run(entries, high, [&](AttachedEntries& e) {
        return index.findAttachedWords(e, rack, pattern, kLimit);
    });
    check(fast == literal);
    return 0;
}
