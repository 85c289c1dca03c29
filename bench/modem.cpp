// Benchmarks of the audio modem: the real-time demodulator's throughput and real-time factor at
// 44.1 kHz, the thread CPU time of a render block (two demodulators and the modulator) as
// percentiles, and the robustness table (packet error rate against SNR) printed after the
// benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/RenderBlockFixture.h"
#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"
#include "sim/readers/ModemLab.h"

namespace {

using namespace lumo;
using namespace lumo::rivar;

using bench::replySignal;

void BM_Demodulator(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto signal = replySignal(rate);
  AE1_ManchesterRealTimeDecoder decoder;
  decoder.SetDataRate(static_cast<int>(rate));
  decoder.SetEndDetectingMethod(AE1_EndDetectingMethod_Silence);
  uint8_t packet[2048];
  int64_t packets = 0;
  for (auto _ : state) {
    for (int16_t s : signal)
      if (decoder.InputSample(s)) packets += decoder.GetPacket(packet, sizeof(packet)) > 0;
    benchmark::ClobberMemory();
  }
  const double samples = static_cast<double>(signal.size()) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Seconds of audio per second of processing (one decoder, 44.1 kHz).
  state.counters["realtime_factor"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_Demodulator)->Arg(2000)->Arg(4000)->Arg(7350)->Unit(benchmark::kMillisecond);

// One render cycle of the player: two demodulators on the recorded block and the modulator
// filling the output, with the block driven by hand (no thread, no clock). Reported: percentiles
// of the thread CPU time of a cycle, against the block's duration.
void BM_RenderBlock(benchmark::State& state) {
  const auto frames = static_cast<uint32_t>(state.range(0));
  bench::RenderBlockFixture fixture(frames);
  if (fixture.unit() == nullptr) {
    state.SkipWithError("audio unit did not start");
    return;
  }
  constexpr int kCyclesPerIteration = 1000;
  std::vector<double> all;
  for (auto _ : state) {
    const auto us = fixture.cycleCpuMicros(kCyclesPerIteration);
    all.insert(all.end(), us.begin(), us.end());
  }
  std::sort(all.begin(), all.end());
  const double budgetUs = frames * 1e6 / 44100.0;
  state.counters["p50_us"] = bench::percentile(all, 0.5);
  state.counters["p99_us"] = bench::percentile(all, 0.99);
  state.counters["p999_us"] = bench::percentile(all, 0.999);
  state.counters["budget_us"] = budgetUs;
  state.counters["p999_share_of_budget"] = bench::percentile(all, 0.999) / budgetUs;
  state.counters["cycles"] = static_cast<double>(all.size());
}
BENCHMARK(BM_RenderBlock)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void printRobustnessTable(int packets) {
  std::printf(
      "\nPacket error rate through the virtual jack (%d packets of 16 bytes per cell; gain 0.3,\n"
      "DC offset 1500, SNR relative to a full-scale square after the gain)\n",
      packets);
  std::printf("%-8s %-7s %-7s %-7s %-11s %-11s\n", "bit/s", "SNR dB", "drift", "clock", "reply PER",
              "command PER");
  sim::runRobustnessGrid(packets, [](const sim::LinkConditions& c, const sim::LinkResult& reply,
                                     const sim::LinkResult& command) {
    std::printf("%-8.0f %-7.0f %+-7.2f %+-7.2f %-11.3f %-11.3f\n", c.bitRate, c.snrDb, c.drift, c.readerClock,
                reply.packetErrorRate(), command.packetErrorRate());
  });
}

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::runWithTable(argc, argv, "table_packets", 40,
                                   [](int packets) { printRobustnessTable(packets); });
}
