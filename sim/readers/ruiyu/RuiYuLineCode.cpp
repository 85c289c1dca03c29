/*
 * Makes the reader's replies as sound samples and recovers the phone's commands from sampled
 * sound. The encoders turn each bit into half-waves through HalfWaveWriter, which keeps the timing
 * exact at any sample rate. In the other direction, feed() measures the runs between sign changes,
 * endRun() stores each one and watches for the calibration tone, and decodeBurst() reads the
 * stored lengths once quiet ends the burst. The listener keeps its state between feed() calls, so
 * a burst may span several buffers.
 */
#include "sim/readers/ruiyu/RuiYuLineCode.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumo::sim {

namespace {

constexpr double kReplyHalfWave441 = 14.0;  // low tone half-wave at 44100 Hz
constexpr double kCaliBit441 = 22.0;        // two-frequency bit cell at 44100 Hz
constexpr int16_t kHeardThreshold = 3000;
constexpr double kLoudEnvelope = 6000.0;

// Appends half-waves of the given (fractional) lengths, alternating sign, phase-continuous.
class HalfWaveWriter {
 public:
  HalfWaveWriter(std::vector<int16_t>& out, int16_t amplitude, bool sine)
      : out_(out), amplitude_(amplitude), sine_(sine) {}
  void add(double length) {
    const double begin = end_;
    end_ += length;
    // Rounding the running end, not each length, keeps the error from adding up: at 48000 Hz a
    // half-wave of 15.24 samples is written as 15, 15, then 16.
    const auto until = static_cast<size_t>(std::llround(end_));
    while (out_.size() - start_ < until) {
      const double shape =
          sine_ ? std::sin(M_PI * (static_cast<double>(out_.size() - start_) + 0.5 - begin) / length) : 1.0;
      const auto v = static_cast<int16_t>(std::lround(amplitude_ * std::clamp(shape, 0.0, 1.0)));
      out_.push_back(positive_ ? v : static_cast<int16_t>(-v));
    }
    positive_ = !positive_;
  }
  void repeat(double length, int count) {
    for (int i = 0; i < count; ++i) add(length);
  }

 private:
  std::vector<int16_t>& out_;
  int16_t amplitude_;
  bool sine_;
  // Set from out_, which therefore has to be declared before it; lengths count from here even when
  // the vector already holds samples.
  size_t start_ = out_.size();
  double end_ = 0;
  bool positive_ = true;
};

}  // namespace

std::vector<int16_t> encodeRuiYuReply(std::span<const uint8_t> bytes, const RuiYuReplyOptions& o) {
  const double n = kReplyHalfWave441 * o.sampleRate / 44100.0;
  std::vector<int16_t> out;
  HalfWaveWriter w(out, o.amplitude, o.sineShaped);
  w.repeat(n, o.headHalfWaves);
  for (uint8_t byte : bytes) {
    int ones = 0;
    for (int k = 0; k < 9; ++k) {
      // The ninth bit makes the number of ones even. 5B has five ones, so it goes out as 1 1 0 1 1
      // 0 1 0 and then parity 1.
      const int bit = k < 8 ? (byte >> k) & 1 : ones % 2;
      ones += bit;
      w.repeat(bit ? n / 2 : n, 2);
    }
  }
  w.repeat(n / 2, o.closingHalfWaves);
  return out;
}

std::vector<int16_t> ruiYuHighTone(size_t samples, const RuiYuReplyOptions& o) {
  const double n = kReplyHalfWave441 * o.sampleRate / 44100.0;
  std::vector<int16_t> out;
  HalfWaveWriter w(out, o.amplitude, o.sineShaped);
  while (out.size() < samples) w.add(n / 2);
  // Cuts the last half-wave where it passes the requested count.
  out.resize(samples);
  return out;
}

std::vector<int16_t> encodeRuiYuCalibrationReply(std::span<const uint8_t> bytes, const RuiYuReplyOptions& o) {
  const double n = kCaliBit441 * o.sampleRate / 44100.0;
  std::vector<int16_t> out;
  HalfWaveWriter w(out, o.amplitude, o.sineShaped);
  w.repeat(n, 64);
  for (uint8_t byte : bytes) {
    int ones = 0;
    for (int k = 0; k < 9; ++k) {
      const int bit = k < 8 ? (byte >> k) & 1 : ones % 2;
      ones += bit;
      // Both bit values last n samples, so the cells stay evenly spaced; a 1 is told from a 0 by
      // the extra sign change in its middle.
      if (bit)
        w.repeat(n / 2, 2);
      else
        w.add(n);
    }
  }
  // Six bytes at 44100 Hz take 64 + 54 + 24 cells of 22 samples, 3124 in all, so the loop below
  // adds 58 more half-waves to reach 4400.
  const auto minimum = static_cast<size_t>(4400 * o.sampleRate / 44100.0);
  w.repeat(n, 24);
  while (out.size() < minimum) w.add(n);
  return out;
}

// ---------------------------------------------------------------------------------------------

RuiYuCommandListener::RuiYuCommandListener(double sampleRate) : rate_(sampleRate) {}

// Called at each sign change and at the end of a burst, with run_ holding the finished half-wave.
// A tone is reported once: toneReported_ stays set until a run of another length or quiet clears
// it.
void RuiYuCommandListener::endRun() {
  const double tone = rate_ / 1000.0;  // samples of a 500 Hz half-wave
  if (run_ > 0.75 * tone && run_ < 1.25 * tone) {
    if (++toneRun_ >= 250 && !toneReported_) {  // about a quarter of a second of tone
      toneReported_ = true;
      out_.push_back({Heard::Kind::CalibrationTone, {}});
    }
  } else {
    toneRun_ = 0;
    toneReported_ = false;
  }
  halfWaves_.push_back(run_);
  // Bounds the memory a long tone can take. The longest frame, 259 bytes of at most 32 half-waves
  // each, needs 8288, so the newest 10000 still hold it whole.
  if (halfWaves_.size() > 20000) halfWaves_.erase(halfWaves_.begin(), halfWaves_.begin() + 10000);
}

std::vector<RuiYuCommandListener::Heard> RuiYuCommandListener::feed(const int16_t* samples, size_t n) {
  out_.clear();
  for (size_t i = 0; i < n; ++i) {
    const int16_t x = samples[i];
    // A smoothed magnitude, not the sample itself, decides loudness, since a wave passes through
    // zero in every cycle.
    envelope_ += 0.05 * (std::abs(static_cast<double>(x)) - envelope_);
    if (envelope_ < kLoudEnvelope) {
      // 5 ms of quiet ends a burst.
      if (++quiet_ > static_cast<size_t>(rate_ / 200) && sign_ != 0) {
        endRun();
        if (auto frame = decodeBurst(halfWaves_, rate_)) out_.push_back({Heard::Kind::Command, *frame});
        halfWaves_.clear();
        sign_ = 0;
        run_ = 0;
        toneRun_ = 0;
        toneReported_ = false;
      }
      // Between bursts nothing is measured, so faint noise cannot start a run.
      if (sign_ == 0) continue;
    } else {
      quiet_ = 0;
    }
    // Samples within the threshold keep the previous sign, so small ripples around zero do not
    // split a half-wave.
    const int now = x > kHeardThreshold ? 1 : (x < -kHeardThreshold ? -1 : sign_);
    if (sign_ != 0 && now != sign_) {
      endRun();
      run_ = 0;
    }
    if (now != 0) sign_ = now;
    run_ += 1;
  }
  return out_;
}

std::optional<std::vector<uint8_t>> RuiYuCommandListener::decodeBurst(const std::vector<float>& halfWaves,
                                                                      double sampleRate) {
  // Symbols from half-waves: A = two long (one 1000 Hz cycle), B = four short (two 2000 Hz).
  const double longHalf = sampleRate / 2000.0;
  std::vector<char> symbols;
  size_t i = 0;
  // At 44100 Hz longHalf is 22.05 samples: a long half-wave lies between about 16.5 and 30.9, a
  // short one between 5.5 and 16.5.
  auto isLong = [&](size_t k) { return halfWaves[k] > 0.75 * longHalf && halfWaves[k] < 1.4 * longHalf; };
  auto isShort = [&](size_t k) { return halfWaves[k] > 0.25 * longHalf && halfWaves[k] <= 0.75 * longHalf; };
  while (i < halfWaves.size()) {
    if (i + 1 < halfWaves.size() && isLong(i) && isLong(i + 1)) {
      symbols.push_back('A');
      i += 2;
    } else if (i + 3 < halfWaves.size() && isShort(i) && isShort(i + 1) && isShort(i + 2) && isShort(i + 3)) {
      symbols.push_back('B');
      i += 4;
    } else {
      // Skipping a single half-wave lets the pairing fall back into step after a stray one.
      symbols.push_back('?');
      i += 1;
    }
  }
  const std::string text(symbols.begin(), symbols.end());
  const size_t sync = text.find("BABABABAAAAAAAAA");
  if (sync == std::string::npos) return std::nullopt;
  size_t at = sync + 16;
  std::vector<uint8_t> bytes;
  size_t want = 3;
  while (bytes.size() < want) {
    if (at + 8 > text.size()) return std::nullopt;
    uint8_t v = 0;
    for (int k = 0; k < 8; ++k) {
      const char c = text[at + static_cast<size_t>(k)];
      if (c == '?') return std::nullopt;
      if (c == 'A') v |= static_cast<uint8_t>(1u << k);
    }
    bytes.push_back(v);
    at += 8;
    // The third byte counts what lies between itself and the check byte; the 4 adds head, serial,
    // length and check. A length of 2 makes a 6-byte frame.
    if (bytes.size() == 3) want = static_cast<size_t>(bytes[2]) + 4;
  }
  return bytes;
}

}  // namespace lumo::sim
