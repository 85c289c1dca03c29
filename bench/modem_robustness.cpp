// The robustness table of the audio readers' reply decoders: frame error rate against SNR, the
// reader's clock off by -1 %, 0 and +1 %, on square and on sine-shaped (band-limited) replies,
// with each decoder's speed; the 1200 bit/s FSK replies are also written as WAVs and decoded by
// minimodem (`minimodem --rx 1200`), when it is on the PATH.
//   bench_modem_robustness [--frames=N] [--snr=a,b,...] [--only=fsk|tone1000|tone4000|ruiyu|calibration]
//                          [--keep_wavs=DIR]
//
// The signals are made here from the line codes alone (not by the project's encoders), at the
// phone's recorder rate, with fractional bit and half-wave lengths:
//  - Ovrin two-tone 1000 bit/s (8000 Hz) and 4000 bit/s (32000 Hz): a 1 one cycle of the lower
//    tone, a 0 two cycles of the double tone; 100 ones, bytes (start, 8 bits, stop), 3 ones;
//  - Ovrin FSK 1200 bit/s (8000 Hz): 1200 Hz for a 1, 2200 Hz for a 0, phase-continuous; 160
//    (0, 1) pairs and 80 ones, bytes, 3 ones;
//  - RuiYu reply (44100 Hz): 200 head half-waves of 14 samples, one cycle per bit (two of 14 for
//    a 0, two of 7 for a 1), 9-bit bytes with even parity, 120 closing half-waves of 7;
//  - RuiYu calibration reply (44100 Hz): 64 head half-waves of 22, F2F bits (a 0 one half-wave
//    of 22, a 1 two of 11), half-waves of 22 to 4400 samples in all (at least 24).
// Square: each half-wave at +-A, each sample the mean over its interval; sine-shaped: each half-wave a half
// sine of its own length (the square through a low-pass that keeps only the fundamental). SNR = mean power of
// the reply / power of the white Gaussian noise added over the whole recording (quiet between replies too).
// Frames are 40 bytes (Ovrin), 26 bytes (RuiYu), the 6-byte calibration reply (one calibration
// per trial, answered = 0x45). A frame counts as received only when delivered exactly.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "platform/audio/WavFile.h"
#include "readers/ovrin/FskModem.h"
#include "readers/ovrin/TwoToneModem.h"
#include "readers/ruiyu/PoseeyCalibration.h"
#include "readers/ruiyu/PoseeyModem.h"

extern char** environ;

namespace {

using namespace lumo;
using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

constexpr double kAmplitude = 8000;

enum class Code { Tone1000, Tone4000, Fsk, RuiYu, Calibration };
enum class Shape { Square, Sine };

struct CodeInfo {
  const char* name;
  double rate;
  size_t block;  // the phone's recorder block
};

CodeInfo infoOf(Code c) {
  switch (c) {
    case Code::Tone1000:
      return {"Ovrin two-tone 1000", 8000, 1601};
    case Code::Tone4000:
      return {"Ovrin two-tone 4000", 32000, 6401};
    case Code::Fsk:
      return {"Ovrin FSK 1200", 8000, 1601};
    case Code::RuiYu:
      return {"RuiYu reply", 44100, 8821};
    case Code::Calibration:
      return {"RuiYu calibration", 44100, 8821};
  }
  return {};
}

// A recording under construction: half-waves or tones appended at fractional times.
class Synth {
 public:
  Synth(Shape shape, double scale) : shape_(shape), scale_(scale) {}
  void silence(double samples) {
    end_ += samples;
    fill();
  }
  void halfWave(double length) {
    length *= scale_;
    const double start = end_;
    end_ += length;
    // Square: each sample is the mean of the wave over its interval, as an ADC sees it (the
    // sample that holds an edge lies between the two levels).
    if (shape_ == Shape::Square && !out_.empty() && partial_ > 0) {
      const double inside = std::min(end_, static_cast<double>(out_.size())) - start;
      out_.back() = static_cast<int16_t>(std::lround(out_.back() + sign_ * kAmplitude * inside));
    }
    while (static_cast<double>(out_.size()) < end_) {
      const double t = static_cast<double>(out_.size());
      double v = std::sin(M_PI * (t - start) / length);
      if (shape_ == Shape::Square) {
        const double covered = std::min(1.0, end_ - t);  // of [t, t + 1)
        v = covered;
        partial_ = 1 - covered;
      }
      out_.push_back(static_cast<int16_t>(std::lround(sign_ * kAmplitude * v)));
      power_ += kAmplitude * kAmplitude * v * v;
      ++loud_;
    }
    sign_ = -sign_;
  }
  // A phase-continuous sine tone of `hz` for `samples` (at the recorder rate).
  void tone(double hz, double samples, double rate) {
    end_ += samples * scale_;
    while (static_cast<double>(out_.size()) < end_) {
      phase_ += 2 * M_PI * hz / scale_ / rate;
      const double v = std::sin(phase_);
      out_.push_back(static_cast<int16_t>(std::lround(kAmplitude * v)));
      power_ += kAmplitude * kAmplitude * v * v;
      ++loud_;
    }
  }
  Samples& samples() { return out_; }
  double length() const { return end_; }
  double signalPower() const { return loud_ > 0 ? power_ / static_cast<double>(loud_) : 0; }

 private:
  void fill() {
    while (static_cast<double>(out_.size()) < end_) out_.push_back(0);
    sign_ = 1;
    partial_ = 0;
  }
  Shape shape_;
  double scale_;
  Samples out_;
  double end_ = 0;
  double sign_ = 1;
  double phase_ = 0;
  double partial_ = 0;  // share of the last sample the next half-wave fills
  double power_ = 0;
  size_t loud_ = 0;
};

std::vector<int> asyncBits(const Bytes& frame, int preamblePairs, int preambleOnes) {
  std::vector<int> bits;
  for (int i = 0; i < preamblePairs; ++i) bits.insert(bits.end(), {0, 1});
  bits.insert(bits.end(), static_cast<size_t>(preambleOnes), 1);
  for (uint8_t b : frame) {
    bits.push_back(0);
    for (int k = 0; k < 8; ++k) bits.push_back(b >> k & 1);
    bits.push_back(1);
  }
  bits.insert(bits.end(), 3, 1);
  return bits;
}

void appendFrame(Synth& s, Code code, const Bytes& frame) {
  switch (code) {
    case Code::Tone1000:
    case Code::Tone4000: {
      const double bit = 8;  // both: 8 samples a bit at the recorder rate
      for (int b : asyncBits(frame, 0, 100)) {
        if (b)
          for (int k = 0; k < 2; ++k) s.halfWave(bit / 2);
        else
          for (int k = 0; k < 4; ++k) s.halfWave(bit / 4);
      }
      break;
    }
    case Code::Fsk:
      for (int b : asyncBits(frame, 160, 80)) s.tone(b ? 1200 : 2200, 8000.0 / 1200, 8000);
      break;
    case Code::RuiYu: {
      for (int i = 0; i < 200; ++i) s.halfWave(14);
      for (uint8_t byte : frame) {
        int ones = 0;
        for (int k = 0; k < 9; ++k) {
          const int bit = k < 8 ? (byte >> k) & 1 : ones % 2;
          ones += bit;
          s.halfWave(bit ? 7 : 14);
          s.halfWave(bit ? 7 : 14);
        }
      }
      for (int i = 0; i < 120; ++i) s.halfWave(7);
      break;
    }
    case Code::Calibration: {
      const double begin = s.length();
      for (int i = 0; i < 64; ++i) s.halfWave(22);
      for (uint8_t byte : frame) {
        int ones = 0;
        for (int k = 0; k < 9; ++k) {
          const int bit = k < 8 ? (byte >> k) & 1 : ones % 2;
          ones += bit;
          if (bit) {
            s.halfWave(11);
            s.halfWave(11);
          } else {
            s.halfWave(22);
          }
        }
      }
      for (int i = 0; i < 24 || s.length() - begin < 4400; ++i) s.halfWave(22);
      break;
    }
  }
}

Bytes randomFrame(Code code, std::mt19937_64& rng) {
  if (code == Code::Calibration)
    return {0x5B, 0x01, 0x02, 0x10, 0x20, 0x5B ^ 0x01 ^ 0x02 ^ 0x10 ^ 0x20 ^ 0x01};
  Bytes f;
  if (code == Code::RuiYu) {
    f.resize(26);
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    f[0] = 0x5B;
    f[2] = static_cast<uint8_t>(f.size() - 4);
    if (f[21] == 0x55 && f[22] == 0xAA) f[21] = 0;
  } else {
    f = {0x6D, 0, 36};
    for (int i = 0; i < 36; ++i) f.push_back(static_cast<uint8_t>(rng()));
    f.push_back(0);
  }
  uint8_t x = 0;
  for (size_t i = 0; i + 1 < f.size(); ++i) x ^= f[i];
  f.back() = x;
  return f;
}

// Noise at `snrDb` below the signal's mean power, over the whole recording.
void addNoise(Samples& s, double signalPower, double snrDb, uint64_t seed) {
  platform::NoiseSource noise(seed);
  const double sigma = std::sqrt(signalPower / std::pow(10, snrDb / 10));
  for (auto& v : s) v = static_cast<int16_t>(std::clamp(v + sigma * noise.gaussian(), -32768.0, 32767.0));
}

struct Cell {
  int sent = 0;
  int good = 0;
  double audioSeconds = 0;
  double decodeSeconds = 0;
  double fer() const { return sent ? 1.0 - static_cast<double>(good) / sent : 1.0; }
};

int matchInOrder(const std::vector<Bytes>& sent, const std::vector<Bytes>& got) {
  size_t next = 0;
  int good = 0;
  for (const auto& g : got)
    for (size_t k = next; k < sent.size(); ++k)
      if (sent[k] == g) {
        ++good;
        next = k + 1;
        break;
      }
  return good;
}

std::vector<Bytes> decodeStream(Code code, const Samples& s) {
  std::vector<Bytes> got;
  const size_t block = infoOf(code).block;
  ovrin::F2fDecoder f2f;
  ovrin::Ovrin4kDecoder k4;
  ovrin::fskdecode::Decoder fsk;
  ruiyu::AudDecodeState st;
  if (code == Code::RuiYu) ruiyu::auddecode_decode_init(&st, 10240, 44100);
  for (size_t at = 0; at < s.size(); at += block) {
    const size_t n = std::min(block, s.size() - at);
    switch (code) {
      case Code::Tone1000:
        f2f.inputsample(&s[at], n);
        for (int r = f2f.getsamples(); r == ovrin::F2fDecoder::kValid || r == ovrin::F2fDecoder::kInvalid;
             r = f2f.getsamples())
          if (r == ovrin::F2fDecoder::kValid) got.push_back(f2f.f2f_res());
        break;
      case Code::Tone4000:
        k4.ovrin_4k_inputsample(&s[at], n);
        k4.ovrin_4k_getsamples();
        for (int r; (r = k4.ovrin_4k_GetFskData()) != -1;)
          if (r == 2) got.push_back(k4.ovrin_4k_f2f_res());
        break;
      case Code::Fsk:
        fsk.inputsample(&s[at], n);
        if (fsk.getsamples() == ovrin::fskdecode::kReady)
          for (auto f = fsk.GetFskData(); !f.empty(); f = fsk.GetFskData()) got.push_back(f);
        break;
      case Code::RuiYu: {
        uint8_t out[ruiyu::kMaxReplyFrame];
        uint32_t len = 0;
        if (ruiyu::auddecode_decode(&st, &s[at], static_cast<uint32_t>(n), out, &len) == 1)
          got.emplace_back(out, out + len);
        break;
      }
      case Code::Calibration:
        break;
    }
  }
  if (code == Code::RuiYu) ruiyu::auddecode_decode_close(&st);
  return got;
}

// One calibration: the verdict.
uint8_t calibrate(const Samples& s) {
  ruiyu::ComCaliState st;
  ruiyu::comcali_decode_init(&st, 20480, 44100);
  uint8_t verdict = 0;
  uint32_t len = 0;
  const size_t block = infoOf(Code::Calibration).block;
  for (size_t at = 0; at < s.size(); at += block) {
    const auto n = static_cast<uint32_t>(std::min(block, s.size() - at));
    if (ruiyu::comcali_decode(&st, &s[at], n, &verdict, &len) == 1) break;
  }
  ruiyu::comcali_decode_close(&st);
  return verdict;
}

using Clock = std::chrono::steady_clock;

struct Signal {
  Samples samples;
  std::vector<Bytes> frames;
};

Signal makeSignal(Code code, Shape shape, double clock, double snr, int frames, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Synth s(shape, 1.0 / (1.0 + clock));
  Signal sig;
  const double gap = infoOf(code).rate * 0.1;
  s.silence(gap);
  for (int i = 0; i < frames; ++i) {
    sig.frames.push_back(randomFrame(code, rng));
    appendFrame(s, code, sig.frames.back());
    s.silence(gap);
  }
  sig.samples = std::move(s.samples());
  addNoise(sig.samples, s.signalPower(), snr, seed * 7 + 1);
  return sig;
}

Cell runCell(Code code, Shape shape, double clock, double snr, int frames, uint64_t seed) {
  Cell cell;
  const double rate = infoOf(code).rate;
  if (code == Code::Calibration) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < frames; ++i) {
      Synth s(shape, 1.0 / (1.0 + clock));
      s.silence(6000 + static_cast<double>(rng() % 2000));
      appendFrame(s, code, randomFrame(code, rng));
      s.silence(40000);
      Samples samples = std::move(s.samples());
      addNoise(samples, s.signalPower(), snr, seed * 31 + static_cast<uint64_t>(i));
      const auto t0 = Clock::now();
      const uint8_t verdict = calibrate(samples);
      cell.decodeSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      cell.audioSeconds += static_cast<double>(samples.size()) / rate;
      ++cell.sent;
      cell.good += verdict == ruiyu::kCalibrationAnswered;
    }
    return cell;
  }
  const Signal sig = makeSignal(code, shape, clock, snr, frames, seed);
  const auto t0 = Clock::now();
  const auto got = decodeStream(code, sig.samples);
  cell.decodeSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  cell.audioSeconds = static_cast<double>(sig.samples.size()) / rate;
  cell.sent = frames;
  cell.good = matchInOrder(sig.frames, got);
  return cell;
}

bool minimodemPresent() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string dirs = path;
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, end - at) + "/minimodem").c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// minimodem's bytes from a WAV file; false when it cannot be run.
bool runMinimodem(const std::string& wav, const std::string& outPath, Bytes& out, double& seconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string a0 = "minimodem", a1 = "--rx", a2 = "--quiet", a3 = "--file", a4 = wav, a5 = "1200";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "minimodem", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return false;
  std::ifstream in(outPath, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Frames found whole, in order, in a byte stream.
int framesIn(const std::vector<Bytes>& sent, const Bytes& stream) {
  int good = 0;
  auto from = stream.begin();
  for (const auto& f : sent) {
    const auto at = std::search(from, stream.end(), f.begin(), f.end());
    if (at == stream.end()) continue;
    ++good;
    from = at + static_cast<ptrdiff_t>(f.size());
  }
  return good;
}

Cell runMinimodemCell(double clock, double snr, int frames, uint64_t seed, const std::filesystem::path& dir) {
  Cell cell;
  const Signal sig = makeSignal(Code::Fsk, Shape::Sine, clock, snr, frames, seed);
  platform::WavData wav;
  wav.sampleRate = 8000;
  wav.samples = sig.samples;
  char name[64];
  std::snprintf(name, sizeof(name), "fsk_%+.0fdB_clock%+.0f.wav", snr, clock * 100);
  const std::string path = (dir / name).string();
  if (!platform::writeWav(path, wav)) return cell;
  Bytes out;
  double seconds = 0;
  if (!runMinimodem(path, (dir / "minimodem.out").string(), out, seconds)) return cell;
  cell.sent = frames;
  cell.good = framesIn(sig.frames, out);
  cell.audioSeconds = static_cast<double>(sig.samples.size()) / 8000;
  cell.decodeSeconds = seconds;
  return cell;
}

std::vector<double> parseList(const std::string& text) {
  std::vector<double> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(',', at), text.size());
    out.push_back(std::atof(text.substr(at, end - at).c_str()));
    at = end + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 200;
  std::vector<double> snrs = {15, 12, 9, 6, 3};
  std::string keep, only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--frames=", 0) == 0)
      frames = std::max(1, std::atoi(a.c_str() + 9));
    else if (a.rfind("--snr=", 0) == 0)
      snrs = parseList(a.substr(6));
    else if (a.rfind("--keep_wavs=", 0) == 0)
      keep = a.substr(12);
    else if (a.rfind("--only=", 0) == 0)
      only = a.substr(7);
    else {
      std::fprintf(stderr, "usage: %s [--frames=N] [--snr=a,b,...] [--only=CODE] [--keep_wavs=DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  const double clocks[] = {-0.01, 0.0, 0.01};
  std::printf(
      "Frame error rate by SNR (dB; mean reply power / white noise power at the recorder rate),\n"
      "%d frames a cell (Ovrin 40 bytes, RuiYu 26 bytes, calibration: one calibration each);\n"
      "speed: seconds of recording decoded per second of processing (one thread)\n\n",
      frames);
  std::printf("| decoder | shape | clock |");
  for (double snr : snrs) std::printf(" %g dB |", snr);
  std::printf(" speed |\n|---|---|---|");
  for (size_t i = 0; i < snrs.size(); ++i) std::printf("---|");
  std::printf("---|\n");
  const Code codes[] = {Code::Fsk, Code::Tone1000, Code::Tone4000, Code::RuiYu, Code::Calibration};
  const bool haveMinimodem = minimodemPresent();
  const auto dir = keep.empty()
                       ? std::filesystem::temp_directory_path() / ("lumo_modems_" + std::to_string(getpid()))
                       : std::filesystem::path(keep);
  std::filesystem::create_directories(dir);
  auto printRow = [&](const char* name, const char* shape, double clock,
                      const std::function<Cell(double)>& cellAt) {
    std::printf("| %s | %s | %+.0f %% |", name, shape, clock * 100);
    double audio = 0, spent = 0;
    for (double snr : snrs) {
      const Cell c = cellAt(snr);
      audio += c.audioSeconds;
      spent += c.decodeSeconds;
      if (c.sent == 0)
        std::printf(" - |");
      else
        std::printf(" %.3f |", c.fer());
    }
    if (spent > 0)
      std::printf(" %.0f× |\n", audio / spent);
    else
      std::printf(" - |\n");
    std::fflush(stdout);
  };
  const char* keys[] = {"tone1000", "tone4000", "fsk", "ruiyu", "calibration"};  // by Code
  for (Code code : codes) {
    if (!only.empty() && only != keys[static_cast<int>(code)]) continue;
    for (Shape shape : {Shape::Sine, Shape::Square}) {
      if (code == Code::Fsk && shape == Shape::Square) continue;
      for (double clock : clocks) {
        printRow(infoOf(code).name, shape == Shape::Sine ? "sine" : "square", clock, [&](double snr) {
          return runCell(code, shape, clock, snr, frames,
                         static_cast<uint64_t>(1000 + snr * 10 + clock * 1000));
        });
      }
    }
    if (code == Code::Fsk) {
      for (double clock : clocks) {
        printRow("minimodem --rx 1200", "sine", clock, [&](double snr) {
          if (!haveMinimodem) return Cell{};
          return runMinimodemCell(clock, snr, frames, static_cast<uint64_t>(1000 + snr * 10 + clock * 1000),
                                  dir);
        });
      }
    }
  }
  if (!haveMinimodem) std::printf("\n(minimodem is not on the PATH: its rows are empty)\n");
  if (keep.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
