// Benchmarks of the RuiYu reader's audio link at 44.1 kHz: the demodulator's and the calibration
// decoder's real-time factor (seconds of audio per second of processing, fed in recorder blocks
// of 8821 samples). Their robustness is `bench_modem_robustness`'s table.
//   bench_ruiyu_modem [benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "readers/ruiyu/PoseeyCalibration.h"
#include "readers/ruiyu/PoseeyModem.h"
#include "sim/readers/ruiyu/RuiYuLineCode.h"

namespace {

using namespace lumo;
using namespace lumo::ruiyu;

constexpr uint32_t kBlock = 8821;

// Random bytes with three places fixed: 0x5B first, the length n - 4 in the third byte (22 for a
// 26-byte frame) and a closing XOR. Needs n of at least 4, or the length wraps.
std::vector<uint8_t> randomFrame(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> f(n);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  f[0] = 0x5B;
  f[2] = static_cast<uint8_t>(n - 4);
  uint8_t x = 0;
  // Stops short of the last byte, whose random filling must not enter the sum, and runs after the
  // length is set because the sum covers it.
  for (size_t i = 0; i + 1 < n; ++i) x ^= f[i];
  f.back() = x;
  return f;
}

// The line: drift (linear resampling), gain, DC offset, white noise.
std::vector<int16_t> throughLine(const std::vector<int16_t>& in, double drift, double dc, double snrDb,
                                 platform::NoiseSource& noise, double gain = 0.5) {
  // Noise is measured against full scale times gain, not the signal's own level: gain 0.5 at 30 dB
  // gives a sigma of about 518. An infinite snrDb turns noise off.
  const double sigma = std::isfinite(snrDb) ? gain * 32767 / std::pow(10, snrDb / 20) : 0;
  std::vector<int16_t> out;
  out.reserve(in.size() + in.size() / 20);
  // A positive drift steps faster through the input and shortens the output. The bound keeps in[k
  // + 1] inside the vector, and empty input gives empty output.
  for (double t = 0; t + 1 < static_cast<double>(in.size()); t += 1.0 + drift) {
    const auto k = static_cast<size_t>(t);
    const double v = in[k] + (t - static_cast<double>(k)) * (in[k + 1] - in[k]);
    // Clamped before the cast, since converting an out-of-range double to int16_t is undefined.
    out.push_back(
        static_cast<int16_t>(std::clamp(v * gain + dc + sigma * noise.gaussian(), -32768.0, 32767.0)));
  }
  return out;
}

// Ten seconds of replies of 26 bytes with silence between them, at 30 dB.
std::vector<int16_t> replySignal() {
  std::mt19937_64 rng(7);
  platform::NoiseSource noise(3);
  std::vector<int16_t> clean;
  while (clean.size() < 441000) {
    const auto wave = sim::encodeRuiYuReply(randomFrame(rng, 26));
    clean.insert(clean.end(), 3000, 0);
    clean.insert(clean.end(), wave.begin(), wave.end());
  }
  return throughLine(clean, 0.0, 0, 30, noise);
}

void BM_Demodulator(benchmark::State& state) {
  const auto signal = replySignal();
  AudDecodeState st;
  // Set up once: the decoder's state carries over from block to block and from one pass to the
  // next.
  auddecode_decode_init(&st, 10240, 44100);
  int64_t frames = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < signal.size(); at += kBlock) {
      uint8_t out[kMaxReplyFrame];
      uint32_t len = 0;
      const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, signal.size() - at));
      frames += auddecode_decode(&st, &signal[at], n, out, &len) == 1;
    }
    benchmark::ClobberMemory();
  }
  const double samples = static_cast<double>(signal.size()) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Audio seconds divided by elapsed time: ten seconds decoded in 5 ms would show 2000.
  state.counters["realtime_factor"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  auddecode_decode_close(&st);
}
BENCHMARK(BM_Demodulator)->Unit(benchmark::kMillisecond);

// A calibration: a second of quiet and the reader's reply, until the verdict.
void BM_CalibrationDecoder(benchmark::State& state) {
  platform::NoiseSource noise(5);
  // The last byte is the XOR of the five before it and a further 0x01, so 0x69 where randomFrame's
  // rule would give 0x68.
  const std::vector<uint8_t> reply = {0x5B, 0x01, 0x02, 0x10, 0x20, 0x5B ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20 ^ 0x01};
  std::vector<int16_t> clean(20000, 0);
  const auto wave = sim::encodeRuiYuCalibrationReply(reply);
  clean.insert(clean.end(), wave.begin(), wave.end());
  clean.insert(clean.end(), 30000, 0);
  const auto signal = throughLine(clean, 0.0, 0, 30, noise);
  ComCaliState st;
  int64_t answered = 0;
  double fed = 0;
  for (auto _ : state) {
    // Each pass starts afresh, because the one before stopped at its verdict.
    comcali_decode_init(&st, 20480, 44100);
    uint8_t verdict = 0;
    uint32_t len = 0;
    for (size_t at = 0; at < signal.size(); at += kBlock) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, signal.size() - at));
      // Counted before the decoder can break out, so the factor covers the blocks really fed,
      // including the deciding one, and not the unread rest.
      fed += n;
      if (comcali_decode(&st, &signal[at], n, &verdict, &len) == 1) break;
    }
    // A return of 1 ends the pass whatever the verdict; only an answered one counts, so a share of
    // 1 means every pass succeeded.
    answered += verdict == kCalibrationAnswered;
  }
  state.counters["realtime_factor"] = benchmark::Counter(fed / 44100.0, benchmark::Counter::kIsRate);
  state.counters["answered_share"] = static_cast<double>(answered) / static_cast<double>(state.iterations());
  comcali_decode_close(&st);
}
BENCHMARK(BM_CalibrationDecoder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
