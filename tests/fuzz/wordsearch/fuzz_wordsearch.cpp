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
    check(index.findRackWords(rack, option) == FindRackWords(text, rack, option));
    check(index.findPatternWords(pattern, rack) == FindPatternWords(text, pattern, rack));
    const Outcome literal = run(entries, high, [&](AttachedEntries& e) {
        return FindAttachedWords(lines, text, e, rack, pattern);
    });
    const Outcome fast = run(entries, high, [&](AttachedEntries& e) {
        return index.findAttachedWords(e, rack, pattern);
    });
    check(fast == literal);
    return 0;
}
