// The frame codec alone: the call of a query with a 1,000-element string array, and the
// largest real answer (every word of a 115k-word list).

#include "automation/rpc/wire.h"

#include <benchmark/benchmark.h>

using namespace automation::rpc;

namespace {

Variant strings(int n, int length) {
    SafeArray a = SafeArray::vector(VT_BSTR, 0, n - 1);
    for (int i = 0; i < n; ++i)
        a.at(i) = Variant(BStr(std::u16string(static_cast<std::size_t>(length), u'A' + i % 26)));
    return Variant(std::move(a));
}

void run(benchmark::State& state, const Message& m) {
    QByteArray frame;
    for (auto _ : state) {
        frame = encodeFrame(m);
        const DecodeResult r = decodeMessage(
            {reinterpret_cast<const std::uint8_t*>(frame.constData()) + kFrameHeaderBytes,
             static_cast<std::size_t>(frame.size()) - kFrameHeaderBytes});
        benchmark::DoNotOptimize(r.message);
    }
    state.SetBytesProcessed(state.iterations() * frame.size());
}

void BM_CallWith1000Strings(benchmark::State& state) {
    run(state, Message{1, CallRequest{1, IID_IDispatch, 1, {strings(1000, 10)}}});
}
BENCHMARK(BM_CallWith1000Strings);

void BM_AnswerWith115kWords(benchmark::State& state) {
    run(state, Message{1, CallReply{S_OK, {Variant(), strings(115000, 10)}, std::nullopt}});
}
BENCHMARK(BM_AnswerWith115kWords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
