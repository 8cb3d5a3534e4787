// The four operations through TQuillbox's table in this process, on the shipped word list: the
// search with its argument conversion, the growth of a fresh TResultWords and the log row (to a
// log that keeps nothing). Run with --benchmark_repetitions=N for medians.

#include "servertest/support.h"

#include "wordfindauto/worddata.h"

#include <benchmark/benchmark.h>

using namespace servertest;

namespace {

// AddRow returns row 0 for every row, and the other two calls do nothing.
class DiscardingLog final : public vellacor::TCallLog {
public:
    int AddRow(int, const AnsiString&, const AnsiString&, const AnsiString&) override { return 0; }
    void SetRowImage(int, int) override {}
    void SetRowEndTime(int, const AnsiString&) override {}
};

struct Loaded {
    // The members, box included, are built before this body runs, so the log is set and the list
    // loaded after the object exists but before any benchmark call reaches it.
    Loaded() {
        vellacor::SetCallLog(&log);
        vellacor::LoadWordData(TWX_PATH);
    }
    DiscardingLog log;
    Server server;
    ComPtr<IQuillbox> box = server.create();
};

IQuillbox* box() {
    // Built once, on the first call made inside any benchmark, and shared by all of them
    // afterwards.
    static Loaded loaded;
    return loaded.box.get();
}

const char16_t* const kRacks[] = {u"RETAINS", u"RETAIN#", u"RETAI##"};

void BM_GetWordRack(benchmark::State& state) {
    // range(0) picks 0, 1 or 2 blanks from kRacks.
    const BStr rack = kRacks[state.range(0)];
    const auto option = static_cast<std::int16_t>(state.range(1));
    std::int32_t words = 0;
    for (auto _ : state) {
        // A fresh result array is made on each iteration, so preparing it is part of the measured
        // time.
        Variant results = wordArray();
        if (box()->GetWordRack(rack, &results, option) != S_OK)
            state.SkipWithError("failed");
        // The high bound of dimension 1 from the last iteration becomes the words counter.
        words = results.arrayHighBound(1);
    }
    state.counters["words"] = words;
}
// The product gives six runs: blanks 0, 1 and 2, each with option 0 and 1.
BENCHMARK(BM_GetWordRack)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"blanks", "option"})
    ->Unit(benchmark::kMicrosecond);

void BM_GetWordSelection(benchmark::State& state) {
    // Argument 1 swaps the rack for eight blanks.
    const BStr rack = state.range(0) ? BStr(u"########") : BStr(u"RETAINS");
    std::int32_t words = 0;
    for (auto _ : state) {
        Variant results = wordArray();
        if (box()->GetWordSelection(rack, u"??A??E?", &results) != S_OK)
            state.SkipWithError("failed");
        words = results.arrayHighBound(1);
    }
    state.counters["words"] = words;
}
BENCHMARK(BM_GetWordSelection)->Arg(0)->Arg(1)->ArgName("blankrack")->Unit(benchmark::kMicrosecond);

// The mid-game line of bench/wordsearch: ?A?E? crossed at its squares 1, 3 and 5.
void BM_GetWordAttached(benchmark::State& state) {
    const Variant entries =
        attachedWords({attachedWord("?AT", 1), attachedWord("A?E", 3), attachedWord("?O", 5)});
    std::int32_t words = 0;
    for (auto _ : state) {
        Variant results = variantArray(0, {Variant()});
        if (box()->GetWordAttached(entries, u"RETAIN#", u"?A?E?", &results) != S_OK)
            state.SkipWithError("failed");
        // An answer of type VT_BOOL is counted as 0 words; any other answer is read by its high
        // bound.
        words = results.vt() == VT_BOOL ? 0 : results.arrayHighBound(1);
    }
    state.counters["words"] = words;
}
BENCHMARK(BM_GetWordAttached)->Unit(benchmark::kMicrosecond);

void BM_IsValidWord(benchmark::State& state) {
    Variant value;
    for (auto _ : state) {
        if (box()->IsValidWord(u"zymurgy", &value) != S_OK)
            state.SkipWithError("failed");
        benchmark::DoNotOptimize(value);
    }
    // Records whether the last answer was a nonzero bool.
    state.counters["found"] = value.boolVal() != 0;
}
BENCHMARK(BM_IsValidWord)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
