// Benchmark of the Ovrin Bluetooth reader's receive side: reply frames of 20 bytes to 2 KB cut
// into 20-byte notification values and gathered back into whole frames.
#include <benchmark/benchmark.h>

#include <vector>

#include "readers/ovrin/BtFrameAssembler.h"
#include "readers/ovrin/OvrinLink.h"

namespace {

using namespace lumo::ovrin;

void BM_OvrinBtReassembly(benchmark::State& state) {
  const size_t frameSize = static_cast<size_t>(state.range(0));
  Bytes frame{kReplyHead, static_cast<uint8_t>((frameSize - 4) >> 8), static_cast<uint8_t>((frameSize - 4) & 0xFF)};
  for (size_t i = 3; i + 1 < frameSize; ++i) frame.push_back(static_cast<uint8_t>(i * 29));
  frame.push_back(xorOf(frame.data(), frame.size()));
  std::vector<Bytes> values;
  for (size_t at = 0; at < frame.size(); at += 20)
    values.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(at),
                        frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 20)));
  BtFrameAssembler assembler;
  int64_t frames = 0;
  for (auto _ : state) {
    BtFrameAssembler::Result r;
    for (const auto& v : values) r = assembler.accept(v);
    if (r.outcome != BtFrameAssembler::Outcome::Frame) state.SkipWithError("the frame was not gathered");
    benchmark::DoNotOptimize(r);
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * state.range(0));
}
BENCHMARK(BM_OvrinBtReassembly)->Arg(20)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
