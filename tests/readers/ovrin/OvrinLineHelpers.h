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

}  // namespace lumo::ovrin::testline
