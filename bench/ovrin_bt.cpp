// Benchmark of the Ovrin Bluetooth reader's receive side: reply frames of 20 bytes to 2 KB cut
// into 20-byte notification values and gathered back into whole frames, then (second benchmark)
// each whole frame parsed by the Bluetooth reply parser.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "readers/ovrin/BtFrameAssembler.h"
#include "readers/ovrin/OvrinLink.h"
#include "readers/ovrin/ReplyParser.h"

namespace {

using namespace lumo::ovrin;

// A reply frame of `frameSize` bytes (a 09 07 reply with filler data) in 20-byte values.
std::vector<Bytes> notificationValues(size_t frameSize) {
  const size_t payload = frameSize - 4;
  Bytes frame{kReplyHead, static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload & 0xFF)};
  const Bytes head{0x00, 0x09, 0x07, 0x00, static_cast<uint8_t>((payload - 6) >> 8), static_cast<uint8_t>((payload - 6) & 0xFF)};
  for (size_t i = 0; i < payload; ++i) frame.push_back(i < head.size() ? head[i] : static_cast<uint8_t>(i * 29));
  frame.push_back(xorOf(frame.data(), frame.size()));
  std::vector<Bytes> values;
  for (size_t at = 0; at < frame.size(); at += 20)
    values.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(at),
                        frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 20)));
  return values;
}

void reassemble(benchmark::State& state, bool parse) {
  const auto values = notificationValues(static_cast<size_t>(state.range(0)));
  BtFrameAssembler assembler;
  OvrinRequests requests(OvrinRequests::Side::Bluetooth);
  ReplyParserHost host;
  ReplyParser parser(ReplyParser::Variant::Bluetooth, requests, host);
  auto record = std::make_unique<ParsedReply>();
  int64_t frames = 0;
  for (auto _ : state) {
    BtFrameAssembler::Result r;
    for (const auto& v : values) r = assembler.accept(v);
    if (r.outcome != BtFrameAssembler::Outcome::Frame) state.SkipWithError("the frame was not gathered");
    if (parse) benchmark::DoNotOptimize(parser.ParseResult(r.frame.data(), r.frame.size(), *record));
    benchmark::DoNotOptimize(r);
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * state.range(0));
}

void BM_OvrinBtReassembly(benchmark::State& state) { reassemble(state, false); }
void BM_OvrinBtReassemblyAndParse(benchmark::State& state) { reassemble(state, true); }
BENCHMARK(BM_OvrinBtReassembly)->Arg(20)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OvrinBtReassemblyAndParse)->Arg(20)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
