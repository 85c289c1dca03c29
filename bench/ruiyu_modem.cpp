// Benchmarks of the RuiYu reader's audio link at 44.1 kHz: the demodulator's and the calibration
// decoder's real-time factor (seconds of audio per second of processing, fed in recorder blocks
// of 8821 samples), and the frame error table printed after the benchmarks: replies through a
// line with noise (SNR relative to a full-scale square after the gain), the reader's clock drift
// and a DC offset.
//   bench_ruiyu_modem [--no_table] [--table_frames=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchTable.h"
#include "platform/audio/HeadsetJack.h"
#include "readers/ruiyu/PoseeyCalibration.h"
#include "readers/ruiyu/PoseeyModem.h"
#include "sim/readers/ruiyu/RuiYuLineCode.h"

namespace {

using namespace lumo;
using namespace lumo::ruiyu;

constexpr uint32_t kBlock = 8821;

std::vector<uint8_t> randomFrame(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> f(n);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  f[0] = 0x5B;
  f[2] = static_cast<uint8_t>(n - 4);
  uint8_t x = 0;
  for (size_t i = 0; i + 1 < n; ++i) x ^= f[i];
  f.back() = x;
  return f;
}

// The line: drift (linear resampling), gain, DC offset, white noise.
std::vector<int16_t> throughLine(const std::vector<int16_t>& in, double drift, double dc, double snrDb,
                                 platform::NoiseSource& noise, double gain = 0.5) {
  const double sigma = std::isfinite(snrDb) ? gain * 32767 / std::pow(10, snrDb / 20) : 0;
  std::vector<int16_t> out;
  out.reserve(in.size() + in.size() / 20);
  for (double t = 0; t + 1 < static_cast<double>(in.size()); t += 1.0 + drift) {
    const auto k = static_cast<size_t>(t);
    const double v = in[k] + (t - static_cast<double>(k)) * (in[k + 1] - in[k]);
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
  state.counters["realtime_factor"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  auddecode_decode_close(&st);
}
BENCHMARK(BM_Demodulator)->Unit(benchmark::kMillisecond);

// A calibration: a second of quiet and the reader's reply, until the verdict.
void BM_CalibrationDecoder(benchmark::State& state) {
  platform::NoiseSource noise(5);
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
    comcali_decode_init(&st, 20480, 44100);
    uint8_t verdict = 0;
    uint32_t len = 0;
    for (size_t at = 0; at < signal.size(); at += kBlock) {
      const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, signal.size() - at));
      fed += n;
      if (comcali_decode(&st, &signal[at], n, &verdict, &len) == 1) break;
    }
    answered += verdict == kCalibrationAnswered;
  }
  state.counters["realtime_factor"] = benchmark::Counter(fed / 44100.0, benchmark::Counter::kIsRate);
  state.counters["answered_share"] = static_cast<double>(answered) / static_cast<double>(state.iterations());
  comcali_decode_close(&st);
}
BENCHMARK(BM_CalibrationDecoder)->Unit(benchmark::kMillisecond);

// Share of replies not decoded (or decoded wrong) over `frames` frames of 26 bytes.
double frameErrorRate(int frames, double snr, double drift, double dc) {
  std::mt19937_64 rng(11);
  platform::NoiseSource noise(13);
  AudDecodeState st;
  auddecode_decode_init(&st, 10240, 44100);
  std::vector<std::vector<uint8_t>> sent;
  std::vector<int16_t> clean;
  for (int i = 0; i < frames; ++i) {
    sent.push_back(randomFrame(rng, 26));
    const auto wave = sim::encodeRuiYuReply(sent.back());
    clean.insert(clean.end(), 3000, 0);
    clean.insert(clean.end(), wave.begin(), wave.end());
  }
  clean.insert(clean.end(), 20000, 0);
  const auto signal = throughLine(clean, drift, dc, snr, noise);
  size_t next = 0;
  int good = 0;
  for (size_t at = 0; at < signal.size(); at += kBlock) {
    uint8_t out[kMaxReplyFrame];
    uint32_t len = 0;
    const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, signal.size() - at));
    if (auddecode_decode(&st, &signal[at], n, out, &len) != 1) continue;
    const std::vector<uint8_t> got(out, out + len);
    for (size_t k = next; k < sent.size(); ++k)
      if (sent[k] == got) {
        ++good;
        next = k + 1;
        break;
      }
  }
  auddecode_decode_close(&st);
  return 1.0 - static_cast<double>(good) / frames;
}

void printTable(int frames) {
  std::printf(
      "\nFrame error rate of 26-byte replies at 44.1 kHz (%d frames per cell, gain 0.5, recorder\n"
      "blocks of 8821 samples; SNR relative to a full-scale square after the gain)\n",
      frames);
  std::printf("%-7s %-7s %-7s %-6s\n", "SNR dB", "drift", "DC", "FER");
  for (double snr : {30.0, 20.0, 18.0, 16.0, 14.0, 12.0})
    for (double drift : {-0.02, 0.0, 0.02})
      for (double dc : {0.0, 3000.0})
        std::printf("%-7.0f %+-7.2f %-7.0f %-6.3f\n", snr, drift, dc, frameErrorRate(frames, snr, drift, dc));
}

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::runWithTable(argc, argv, "table_frames", 40, [](int frames) { printTable(frames); });
}
