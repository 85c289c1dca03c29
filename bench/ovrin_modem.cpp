// Benchmarks of the Ovrin reader's audio link receivers: the real-time factor (seconds of audio
// per second of processing, fed in recorder blocks) of the 1000 bit/s two-tone receiver (8000 Hz),
// the 4000 bit/s one (32000 Hz) and the 1200 bit/s FSK receiver (8000 Hz; its decision filter as
// shipped and with the fifth coefficient weighted by p[i]). After the benchmarks:
//  - the error table: frame and byte error rate of 40-byte replies through a line with noise (SNR
//    relative to a full-scale square after the gain), the reader's clock drift and a DC offset;
//  - the FSK anchor: the same 1200 bit/s, 1200/2200 Hz replies written as 8000 Hz WAVs and
//    decoded by `fskdecode` and by `minimodem --rx 1200` (skipped with a note when absent).
// Delivered frames are cut at their LEN field, as the parser reads them. Byte error rate: 1 -
// (longest common subsequence of the bytes sent and the bytes delivered) / bytes sent, so lost and
// wrong bytes count.
//   bench_ovrin_modem [--no_table] [--table_frames=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/audio/WavFile.h"
#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/TwoToneModem.h"

extern char** environ;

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

enum class Rx { Tone1000, Tone4000, Fsk, FskWithLastTap };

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
    case Rx::Fsk: return {"FSK 1200 bit/s", 8000, 0.5, 1601};
    case Rx::FskWithLastTap: return {"FSK 1200 bit/s, p[i] tap", 8000, 0.5, 1601};
  }
  return {};
}

// The modulated frames with quiet between them, at the modulator's rate.
std::vector<int16_t> modulate(Rx rx, const std::vector<Bytes>& frames) {
  ToneEncoder tone(rx == Rx::Tone4000);
  fskencode::Encoder fsk;
  const bool isFsk = rx == Rx::Fsk || rx == Rx::FskWithLastTap;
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
  explicit Receiver(Rx rx) : rx_(rx), fsk_(rx == Rx::FskWithLastTap) {}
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
        k4_.inputsample(s, n);
        k4_.getsamples();
        for (int r; (r = k4_.GetFskData()) != -1;)
          if (r == 2) frames.push_back(k4_.f2f_res());
        break;
      case Rx::Fsk:
      case Rx::FskWithLastTap:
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
    ->Arg(static_cast<int>(Rx::FskWithLastTap))
    ->Unit(benchmark::kMillisecond);

size_t commonSubsequence(const Bytes& a, const Bytes& b) {
  std::vector<size_t> row(b.size() + 1, 0), prev(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j)
      row[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    std::swap(row, prev);
  }
  return prev[b.size()];
}

Bytes joined(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
  return all;
}

double byteErrorRate(const std::vector<Bytes>& sent, const Bytes& got) {
  const Bytes all = joined(sent);
  return 1.0 - static_cast<double>(commonSubsequence(all, got)) / static_cast<double>(all.size());
}

double frameErrorRate(const std::vector<Bytes>& sent, const std::vector<Bytes>& got) {
  size_t next = 0, good = 0;
  for (const auto& g : got)
    for (size_t k = next; k < sent.size(); ++k)
      if (sent[k] == g) {
        ++good;
        next = k + 1;
        break;
      }
  return 1.0 - static_cast<double>(good) / static_cast<double>(sent.size());
}

std::vector<Bytes> randomFrames(int count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Bytes> frames;
  for (int i = 0; i < count; ++i) frames.push_back(replyFrame(rng));
  return frames;
}

void printErrorTable(int count) {
  constexpr Rx kAll[] = {Rx::Tone1000, Rx::Tone4000, Rx::Fsk, Rx::FskWithLastTap};
  std::printf(
      "\nFrame / byte error rate of 40-byte replies (%d frames per cell, gain 0.5; SNR relative to a\n"
      "full-scale square after the gain; drift of the reader's clock; recorder blocks as the phone's)\n",
      count);
  std::printf("%-6s %-6s %-5s | %-13s | %-13s | %-13s | %-13s\n", "SNR dB", "drift", "DC", "tone 1000",
              "tone 4000", "FSK 1200", "FSK p[i] tap");
  const auto frames = randomFrames(count, 11);
  auto row = [&](double snr, double drift, double dc) {
    std::printf("%-6.0f %+-6.2f %-5.0f", snr, drift, dc);
    for (Rx rx : kAll) {
      platform::NoiseSource noise(13);
      const auto heard = throughLine(modulate(rx, frames), shapeOf(rx).ratio, drift, dc, snr, noise);
      const auto got = receiveAll(rx, heard);
      std::printf(" | %.3f / %.3f", frameErrorRate(frames, got), byteErrorRate(frames, joined(got)));
    }
    std::printf("\n");
  };
  for (double snr : {30.0, 20.0, 15.0, 12.0, 9.0, 6.0})
    for (double drift : {-0.02, 0.0, 0.02}) row(snr, drift, 0);
  for (double snr : {30.0, 15.0, 9.0}) row(snr, 0, 3000);
}

// minimodem's decoded bytes of a WAV file and its wall time; false when it cannot be run.
bool runMinimodem(const std::string& wav, const std::string& outPath, Bytes& out, double& seconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = "minimodem", a1 = "--rx", a2 = "--quiet", a3 = "--file", a4 = wav, a5 = "1200";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "minimodem", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return false;
  std::ifstream in(outPath, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool minimodemPresent() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, end - at) + "/minimodem").c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

void printAnchorTable(int count) {
  std::printf(
      "\nFSK anchor: the same 1200 bit/s, 1200/2200 Hz replies (%d frames of 40 bytes per cell, 8000 Hz\n"
      "WAVs, gain 0.5, no drift); real-time factor (x) and byte error rate\n",
      count);
  const bool haveMinimodem = minimodemPresent();
  if (!haveMinimodem) std::printf("(minimodem not found on PATH: its column is skipped)\n");
  std::printf("%-6s | %-17s | %-17s | %-17s\n", "SNR dB", "fskdecode", "fskdecode p[i]", "minimodem --rx 1200");
  const auto dir = std::filesystem::temp_directory_path() / ("lumo_ovrin_anchor_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto frames = randomFrames(count, 17);
  for (double snr : {30.0, 20.0, 15.0, 12.0, 9.0, 6.0}) {
    platform::NoiseSource noise(19);
    platform::WavData wav;
    wav.sampleRate = 8000;
    wav.samples = throughLine(modulate(Rx::Fsk, frames), 0.5, 0, 0, snr, noise);
    const std::string wavPath = (dir / "fsk.wav").string();
    std::string error;
    if (!platform::writeWav(wavPath, wav, &error)) {
      std::printf("cannot write %s: %s\n", wavPath.c_str(), error.c_str());
      break;
    }
    const auto read = platform::readWav(wavPath);
    const std::vector<int16_t>& samples = read ? read->samples : wav.samples;
    const double audio = static_cast<double>(samples.size()) / 8000.0;
    std::printf("%-6.0f", snr);
    for (Rx rx : {Rx::Fsk, Rx::FskWithLastTap}) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto got = receiveAll(rx, samples);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf(" | %8.0fx  %.3f", audio / s, byteErrorRate(frames, joined(got)));
    }
    Bytes out;
    double s = 0;
    if (haveMinimodem && runMinimodem(wavPath, (dir / "out.bin").string(), out, s))
      std::printf(" | %8.0fx  %.3f\n", audio / s, byteErrorRate(frames, out));
    else
      std::printf(" | %-17s\n", "-");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::runWithTable(argc, argv, "table_frames", 40, [](int frames) {
    printErrorTable(frames);
    printAnchorTable(frames);
  });
}
