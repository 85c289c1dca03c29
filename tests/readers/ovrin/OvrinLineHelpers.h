#pragma once
// Lines and frames for the Ovrin modem tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/audio/HeadsetJack.h"

namespace lumo::ovrin::testline {

using Bytes = std::vector<uint8_t>;

// The reader's side of the line: resampled by `ratio` (output rate / input rate) and its clock
// drift, with DC offset, gain and noise.
inline std::vector<int16_t> line(const std::vector<int16_t>& in, double ratio, double drift, double dc,
                                 double gain, double snrDb, uint64_t seed = 5) {
  platform::NoiseSource noise(seed);
  const double sigma = std::isfinite(snrDb) ? gain * 32767 / std::pow(10, snrDb / 20) : 0;
  std::vector<int16_t> out;
  const double step = (1.0 + drift) / ratio;
  for (double t = 0; t + 1 < static_cast<double>(in.size()); t += step) {
    const auto k = static_cast<size_t>(t);
    const double v = in[k] + (t - static_cast<double>(k)) * (in[k + 1] - in[k]);
    out.push_back(static_cast<int16_t>(std::clamp(v * gain + dc + sigma * noise.gaussian(), -32768.0, 32767.0)));
  }
  return out;
}

inline std::vector<int16_t> padded(std::vector<int16_t> s, size_t before, size_t after) {
  s.insert(s.begin(), before, 0);
  s.insert(s.end(), after, 0);
  return s;
}

// A reply frame 0x6D, LEN, the packet, check byte.
inline Bytes replyFrame(const Bytes& packet) {
  Bytes f = {0x6D, static_cast<uint8_t>(packet.size() >> 8), static_cast<uint8_t>(packet.size())};
  f.insert(f.end(), packet.begin(), packet.end());
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}

inline Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// The bits of a reply: (0, 1) pairs and ones before, start bit, 8 bits least significant first,
// stop bit per byte, three ones after.
inline std::vector<int> asyncBits(const Bytes& frame, int pairs, int ones) {
  std::vector<int> bits;
  for (int i = 0; i < pairs; ++i) bits.insert(bits.end(), {0, 1});
  bits.insert(bits.end(), static_cast<size_t>(ones), 1);
  for (uint8_t b : frame) {
    bits.push_back(0);
    for (int k = 0; k < 8; ++k) bits.push_back(b >> k & 1);
    bits.push_back(1);
  }
  bits.insert(bits.end(), 3, 1);
  return bits;
}

// The bits as the reader sends them, at the recorder's rate: `markHz` for a 1, `spaceHz` for a
// 0, phase-continuous, sine-shaped or square (each sample the mean of the square over its
// interval, as an ADC takes it), the reader's clock off by `clock` (0.01: 1 % fast).
inline std::vector<int16_t> toneSignal(const std::vector<int>& bits, double rate, double bitRate,
                                       double markHz, double spaceHz, bool square, double clock,
                                       double amplitude = 8000) {
  std::vector<int16_t> out;
  const double speed = 1 + clock;
  const auto total = static_cast<size_t>(static_cast<double>(bits.size()) * rate / bitRate / speed);
  constexpr int kSub = 16;
  double phase = 0;
  for (size_t i = 0; i < total; ++i) {
    double v = 0;
    for (int k = 0; k < kSub; ++k) {
      const double t = (static_cast<double>(i) + (k + 0.5) / kSub) / rate * speed;
      const size_t at = std::min(bits.size() - 1, static_cast<size_t>(t * bitRate));
      phase += 2 * M_PI * (bits[at] ? markHz : spaceHz) * speed / rate / kSub;
      v += square ? (std::sin(phase) >= 0 ? 1.0 : -1.0) : std::sin(phase);
    }
    out.push_back(static_cast<int16_t>(std::lround(amplitude * v / kSub)));
  }
  return out;
}

// White noise `snrDb` below the mean power of the loud samples, over the whole recording.
inline std::vector<int16_t> withNoise(std::vector<int16_t> s, double snrDb, uint64_t seed) {
  return platform::NoiseSource::addedAtSnr(std::move(s), snrDb, seed);
}

}  // namespace lumo::ovrin::testline
