// Benchmarks of the Bluetooth receive parsers: AA/BB reassembly and unstuffing of replies from
// 20 bytes to 2 KB arriving in 20-byte notifications (replies per second), and C11 and C08
// reassembly of the same replies.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "readers/rivar/link/GA_BTReceiveParser.h"

namespace {

using lumo::rivar::GA_BTReceiveParser;
using Bytes = std::vector<uint8_t>;

constexpr size_t kChunk = 20;

// Seeding with the size makes the bytes repeatable: a given size yields the same reply in every
// run and in all three benchmarks, so their figures compare on equal content.
Bytes randomReply(size_t size) {
  std::mt19937 rng(static_cast<unsigned>(size));
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Cuts the wire bytes in order into pieces of kChunk. The min keeps the end iterator inside `wire`
// when the size is no multiple of 20: 205 bytes give ten pieces of 20 and one of 5.
std::vector<Bytes> chunks(const Bytes& wire) {
  std::vector<Bytes> out;
  for (size_t at = 0; at < wire.size(); at += kChunk)
    out.emplace_back(wire.begin() + static_cast<std::ptrdiff_t>(at),
                     wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), at + kChunk)));
  return out;
}

template <typename Feed>
void run(benchmark::State& state, const std::vector<Bytes>& pieces, Feed feed) {
  // One parser serves every iteration, so whatever it holds after a reply's last piece is still
  // there when the first piece comes round again.
  GA_BTReceiveParser parser;
  int64_t replies = 0;
  for (auto _ : state) {
    // Counts the frames the parser hands back, not the passes made, so a pass that completes no
    // frame adds nothing to the rate.
    for (const Bytes& p : pieces) replies += static_cast<int64_t>(feed(parser, p).frames.size());
    benchmark::ClobberMemory();
  }
  state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kIsRate);
}

void BM_AABB(benchmark::State& state) {
  const Bytes reply = randomReply(static_cast<size_t>(state.range(0)));
  // Stuffing and cutting happen while the arguments are built, before the timed loop in `run`, so
  // only the parsing is measured.
  run(state, chunks(GA_BTReceiveParser::addByteStuffing(reply)),
      [](GA_BTReceiveParser& p, const Bytes& c) { return p.handleAnalyseByteStuffingData_AABB(c); });
  // Bytes are counted at the reply's size before stuffing, which leaves the framing overhead out
  // of the throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AABB)->Arg(20)->Arg(200)->Arg(2048);

void BM_C11(benchmark::State& state) {
  Bytes frame{0x00, 0x00};
  const size_t n = static_cast<size_t>(state.range(0));
  // The length goes high byte first and covers the body alone: 2048 becomes 08 00, 200 becomes 00
  // C8.
  frame.push_back(static_cast<uint8_t>(n >> 8));
  frame.push_back(static_cast<uint8_t>(n & 0xFF));
  const Bytes body = randomReply(n);
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(0x00);
  run(state, chunks(frame), [](GA_BTReceiveParser& p, const Bytes& c) { return p.handleAnalyseByteStuffingData_C11(c); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_C11)->Arg(20)->Arg(200)->Arg(2048);

void BM_C08(benchmark::State& state) {
  // A message of the given size (command, length byte, data, check) in 80-byte packets.
  const size_t n = static_cast<size_t>(state.range(0));
  // The length field is one byte, so it stops at 255: a size of 200 is sent as C8 and 2048 as FF,
  // where a bare cast of 2048 would give 00.
  Bytes message{0x00, 0x21, static_cast<uint8_t>(std::min<size_t>(n, 255))};
  const Bytes body = randomReply(n);
  message.insert(message.end(), body.begin(), body.end());
  // The packets are joined into one stream and then cut again by `chunks`, so the parser has to
  // find the packets again from 20-byte pieces.
  Bytes wire;
  for (const Bytes& packet : GA_BTReceiveParser::repackageForC08(message, 80))
    wire.insert(wire.end(), packet.begin(), packet.end());
  run(state, chunks(wire), [](GA_BTReceiveParser& p, const Bytes& c) { return p.handleAnalyseByteStuffingData_C08(c, 0); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_C08)->Arg(20)->Arg(200)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
