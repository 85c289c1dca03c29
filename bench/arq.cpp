// Benchmark of the ZF200 reader's receive side: a 1 KB reply (1013 DATA bytes, the largest the
// collection buffer holds) arriving in 20-byte pieces (the smallest link) and in 45-byte pieces
// (the ZF200's link), re-assembled and parsed by the arq service into the waiting command's
// transceiver; reports replies per second. Also the frame check (CRC-16) over 1 KB, in bytes per
// second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "readers/zf200/arq/ArqService.h"
#include "readers/zf200/arq/ArqTransceiver.h"
#include "sim/readers/zf200/SimArqReader.h"

namespace {

using namespace lumo;

void BM_ArqReplyInPieces(benchmark::State& state) {
  zf200::ArqService service;
  auto transceiver = std::make_shared<zf200::ArqSimpleTransceiver>();
  int len = 0;
  transceiver->buildSendPackage(0x08, 0x03, &len);
  service.setTransceiver(transceiver);
  std::vector<uint8_t> payload(1011);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  const auto frame = sim::SimArqReader::frame(9, 0x08, 0x03, 0x0000, payload);
  const size_t piece = static_cast<size_t>(state.range(0));
  int64_t replies = 0;
  for (auto _ : state) {
    int last = 0;
    for (size_t at = 0; at < frame.size(); at += piece) {
      const size_t n = std::min(piece, frame.size() - at);
      last = service.arqOnFrameReceived(frame.data() + at, static_cast<int>(n));
    }
    benchmark::DoNotOptimize(last);
    if (last != 1017) state.SkipWithError("the reply did not parse");
    ++replies;
  }
  state.counters["replies/s"] = benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(replies * static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_ArqReplyInPieces)->Arg(20)->Arg(45)->Unit(benchmark::kMicrosecond);

void BM_ArqCrc16(benchmark::State& state) {
  std::vector<uint8_t> bytes(1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  for (auto _ : state) {
    const int16_t crc = zf200::CRC16::crc16(0, bytes.data(), 0, static_cast<int>(bytes.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ArqCrc16);

}  // namespace

BENCHMARK_MAIN();
