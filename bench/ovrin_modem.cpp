// Benchmarks of the Ovrin reader's audio link receivers: the real-time factor (seconds of audio
// per second of processing, fed in recorder blocks) of the 1000 bit/s two-tone receiver (8000 Hz),
// the 4000 bit/s one (32000 Hz) and the 1200 bit/s FSK receiver (8000 Hz), on replies modulated
// by the link's own encoders. Their robustness is `bench_modem_robustness`'s table.
//   bench_ovrin_modem [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/TwoToneModem.h"

namespace {

using namespace lumo;
using namespace lumo::ovrin;
using Bytes = std::vector<uint8_t>;

constexpr size_t kPayload = 36;  // + head, length and check byte: 40-byte frames

Bytes replyFrame(std::mt19937_64& rng) {
  Bytes f = {0x6D, 0, static_cast<uint8_t>(kPayload)};
  for (size_t i = 0; i < kPayload; ++i) f.push_back(static_cast<uint8_t>(rng()));
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}

// The line: resampled by `ratio` (output rate / input rate) and the drift, gain, DC offset, noise.
std::vector<int16_t> throughLine(const std::vector<int16_t>& in, double ratio, double drift, double dc, double snrDb,
                                 platform::NoiseSource& noise, double gain = 0.5) {
  const double sigma = std::isfinite(snrDb) ? gain * 32767 / std::pow(10, snrDb / 20) : 0;
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(static_cast<double>(in.size()) * ratio * 1.05));
  const double step = (1.0 + drift) / ratio;
  for (double t = 0; t + 1 < static_cast<double>(in.size()); t += step) {
    const auto k = static_cast<size_t>(t);
    const double v = in[k] + (t - static_cast<double>(k)) * (in[k + 1] - in[k]);
    out.push_back(
        static_cast<int16_t>(std::clamp(v * gain + dc + sigma * noise.gaussian(), -32768.0, 32767.0)));
  }
  return out;
}

enum class Rx { Tone1000, Tone4000, Fsk };

struct RxShape {
  const char* name;
  uint32_t rate;   // recorder rate
  double ratio;    // recorder rate / modulator rate
  size_t block;    // recorder block
};

RxShape shapeOf(Rx rx) {
  switch (rx) {
    case Rx::Tone1000: return {"two-tone 1000 bit/s", 8000, 0.5, 1601};
    case Rx::Tone4000: return {"two-tone 4000 bit/s", 32000, 1.0, 6401};
    case Rx::Fsk:
      return {"FSK 1200 bit/s", 8000, 0.5, 1601};
  }
  return {};
}

// The modulated frames with quiet between them, at the modulator's rate.
std::vector<int16_t> modulate(Rx rx, const std::vector<Bytes>& frames) {
  ToneEncoder tone(rx == Rx::Tone4000);
  fskencode::Encoder fsk;
  const bool isFsk = rx == Rx::Fsk;
  const size_t gap = isFsk ? 3200 : (rx == Rx::Tone4000 ? 6400 : 3200);
  std::vector<int16_t> out(gap, 0);
  for (const auto& f : frames) {
    const auto wave = isFsk ? fsk.GetPlayData(f.data(), f.size()) : tone.GetPlayData(f.data(), f.size());
    out.insert(out.end(), wave.begin(), wave.end());
    out.insert(out.end(), gap, 0);
  }
  return out;
}

// One receiver of any kind: feed a block, collect the frames it delivers.
class Receiver {
 public:
  explicit Receiver(Rx rx) : rx_(rx) {}
  void feed(const int16_t* s, size_t n, std::vector<Bytes>& frames) {
    const size_t before = frames.size();
    collect(s, n, frames);
    for (size_t i = before; i < frames.size(); ++i) {
      auto& f = frames[i];
      if (f.size() >= 3) f.resize(std::min(f.size(), 4 + (static_cast<size_t>(f[1]) << 8 | f[2])));
    }
  }

 private:
  void collect(const int16_t* s, size_t n, std::vector<Bytes>& frames) {
    switch (rx_) {
      case Rx::Tone1000:
        f2f_.inputsample(s, n);
        if (f2f_.getsamples() == F2fDecoder::kValid) frames.push_back(f2f_.f2f_res());
        break;
      case Rx::Tone4000:
        k4_.ovrin_4k_inputsample(s, n);
        k4_.ovrin_4k_getsamples();
        for (int r; (r = k4_.ovrin_4k_GetFskData()) != -1;)
          if (r == 2) frames.push_back(k4_.ovrin_4k_f2f_res());
        break;
      case Rx::Fsk:
        fsk_.inputsample(s, n);
        if (fsk_.getsamples() == fskdecode::kReady) frames.push_back(fsk_.GetFskData());
        break;
    }
  }

  Rx rx_;
  F2fDecoder f2f_;
  Ovrin4kDecoder k4_;
  fskdecode::Decoder fsk_;
};

std::vector<Bytes> receiveAll(Rx rx, const std::vector<int16_t>& signal) {
  Receiver r(rx);
  std::vector<Bytes> frames;
  const size_t block = shapeOf(rx).block;
  for (size_t at = 0; at < signal.size(); at += block) r.feed(&signal[at], std::min(block, signal.size() - at), frames);
  return frames;
}

// Ten seconds of replies at 30 dB, at the receiver's rate.
std::vector<int16_t> benchSignal(Rx rx) {
  std::mt19937_64 rng(7);
  platform::NoiseSource noise(3);
  const RxShape shape = shapeOf(rx);
  std::vector<Bytes> frames;
  std::vector<int16_t> signal;
  while (signal.size() < 10 * shape.rate) {
    frames.push_back(replyFrame(rng));
    signal = throughLine(modulate(rx, frames), shape.ratio, 0, 0, 30, noise);
  }
  return signal;
}

void BM_Receiver(benchmark::State& state) {
  const auto rx = static_cast<Rx>(state.range(0));
  const RxShape shape = shapeOf(rx);
  state.SetLabel(shape.name);
  const auto signal = benchSignal(rx);
  int64_t frames = 0;
  for (auto _ : state) {
    frames += static_cast<int64_t>(receiveAll(rx, signal).size());
    benchmark::ClobberMemory();
  }
  const double samples = static_cast<double>(signal.size()) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["realtime_factor"] = benchmark::Counter(samples / shape.rate, benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Receiver)
    ->Arg(static_cast<int>(Rx::Tone1000))
    ->Arg(static_cast<int>(Rx::Tone4000))
    ->Arg(static_cast<int>(Rx::Fsk))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
