// The searches on the shipped word list, step-by-step and fast side by side, and the cost of
// loading the list and building the index. Run with --benchmark_repetitions=N for medians.

#include "testsupport/shippedlist.h"
#include "wordsearch/literal.h"
#include "wordsearch/wordindex.h"
#include "wordsearch/wordlist.h"

#include <benchmark/benchmark.h>

using namespace wordsearch;

namespace {

struct Shipped {
    std::vector<AnsiString> lines = SplitWordListLines(testsupport::shippedWordList());
    AnsiString text = JoinWordText(lines);
    WordIndex index{lines};
};

const Shipped& shipped() {
    static const Shipped list;
    return list;
}

class Entries : public AttachedEntries {
public:
    struct Entry {
        AnsiString crossPattern;
        int32_t squareIndex;
    };
    explicit Entries(std::vector<Entry> e) : entries_(std::move(e)) {}
    int32_t highBound() override { return static_cast<int32_t>(entries_.size()); }
    AnsiString crossPattern(int32_t i) override { return entries_.at(i - 1).crossPattern; }
    int32_t squareIndex(int32_t i) override { return entries_.at(i - 1).squareIndex; }

private:
    std::vector<Entry> entries_;
};

// A seven-letter rack with 0, 1 or 2 of its letters given up for blanks.
const char* const kRacks[] = {"RETAINS", "RETAIN#", "RETAI##"};

void rackArgs(benchmark::internal::Benchmark* b) {
    for (int option : {foFromRack, foAllRackLetters})
        for (int blanks = 0; blanks <= 2; ++blanks)
            b->Args({blanks, option});
    b->ArgNames({"blanks", "option"});
}

void BM_Rack_Literal(benchmark::State& state) {
    const Shipped& list = shipped();
    const AnsiString rack = kRacks[state.range(0)];
    std::size_t words = 0;
    for (auto _ : state)
        words = FindRackWords(list.text, rack, static_cast<int>(state.range(1))).size();
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_Rack_Literal)->Apply(rackArgs)->Unit(benchmark::kMicrosecond);

void BM_Rack_Fast(benchmark::State& state) {
    const Shipped& list = shipped();
    const AnsiString rack = kRacks[state.range(0)];
    std::size_t words = 0;
    for (auto _ : state)
        words = list.index.findRackWords(rack, static_cast<int>(state.range(1))).size();
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_Rack_Fast)->Apply(rackArgs)->Unit(benchmark::kMicrosecond);

// A seven-square line with two letters and five open squares.
const AnsiString kLine = "??A??E?";
const char* const kPatternRacks[] = {"RETAINS", "########"};

void BM_Pattern_Literal(benchmark::State& state) {
    const Shipped& list = shipped();
    const AnsiString rack = kPatternRacks[state.range(0)];
    std::size_t words = 0;
    for (auto _ : state)
        words = FindPatternWords(list.text, kLine, rack).size();
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_Pattern_Literal)->Arg(0)->Arg(1)->ArgName("blankrack")->Unit(benchmark::kMicrosecond);

void BM_Pattern_Fast(benchmark::State& state) {
    const Shipped& list = shipped();
    const AnsiString rack = kPatternRacks[state.range(0)];
    std::size_t words = 0;
    for (auto _ : state)
        words = list.index.findPatternWords(kLine, rack).size();
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_Pattern_Fast)->Arg(0)->Arg(1)->ArgName("blankrack")->Unit(benchmark::kMicrosecond);

// A mid-game line: A at its second square and E at its fourth, crossed at its first, third and
// fifth squares by words already on the board.
const AnsiString kAttachedLine = "?A?E?";
const AnsiString kAttachedRack = "RETAIN#";
const std::vector<Entries::Entry> kAttachedEntries = {{"?AT", 1}, {"A?E", 3}, {"?O", 5}};

void BM_Attached_Literal(benchmark::State& state) {
    const Shipped& list = shipped();
    std::size_t words = 0;
    for (auto _ : state) {
        Entries entries(kAttachedEntries);
        words =
            FindAttachedWords(list.lines, list.text, entries, kAttachedRack, kAttachedLine).size();
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_Attached_Literal)->Unit(benchmark::kMicrosecond);

void BM_Attached_Fast(benchmark::State& state) {
    const Shipped& list = shipped();
    std::size_t words = 0;
    for (auto _ : state) {
        Entries entries(kAttachedEntries);
        words = list.index.findAttachedWords(entries, kAttachedRack, kAttachedLine).size();
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_Attached_Fast)->Unit(benchmark::kMicrosecond);

// A word near the end of the list, asked in lower case.
const AnsiString kLookup = "zymurgy";

void BM_WholeLine_Literal(benchmark::State& state) {
    const Shipped& list = shipped();
    int found = -1;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = FindLineIgnoreCase(list.lines, kLookup));
    state.counters["index"] = found;
}
BENCHMARK(BM_WholeLine_Literal)->Unit(benchmark::kMicrosecond);

void BM_WholeLine_Fast(benchmark::State& state) {
    const Shipped& list = shipped();
    int found = -1;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = list.index.findLine(kLookup));
    state.counters["index"] = found;
}
BENCHMARK(BM_WholeLine_Fast)->Unit(benchmark::kNanosecond);

// Loading: the file read and indexed straight from its bytes (the server's way), and for
// comparison the file cut into a string per line and the index built from those lines.
void BM_Load_FileToIndex(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = WordIndex::fromFileBytes(testsupport::shippedWordList()).memoryBytes();
    state.counters["index_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Load_FileToIndex)->Unit(benchmark::kMillisecond);

void BM_Load_FileToLines(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitWordListLines(testsupport::shippedWordList()).size());
}
BENCHMARK(BM_Load_FileToLines)->Unit(benchmark::kMillisecond);

void BM_Load_LinesToIndex(benchmark::State& state) {
    const Shipped& list = shipped();
    for (auto _ : state)
        benchmark::DoNotOptimize(WordIndex(list.lines).memoryBytes());
}
BENCHMARK(BM_Load_LinesToIndex)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
