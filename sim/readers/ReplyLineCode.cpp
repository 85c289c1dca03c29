#include "sim/readers/ReplyLineCode.h"

#include <cmath>

namespace lumo::sim {

std::vector<int16_t> encodeReplyLine(std::span<const uint8_t> data, const ReplyLineOptions& o) {
  const double T = o.sampleRate / o.dataRate;
  // Level changes at exact instants; each sample takes the level in force at its instant.
  std::vector<double> changes;  // times (in samples) at which the level flips
  double t = 0;
  const auto half = [&] {
    t += T / 2;
    changes.push_back(t);
  };
  const auto full = [&] {
    t += T;
    changes.push_back(t);
  };
  for (int i = 0; i < o.preambleHalfPeriods; ++i) half();
  full();  // start marker: the last preamble half interval, then a full one
  int previous = 1;
  const auto bit = [&](int b) {
    if (b == previous) {
      half();
      half();
    } else {
      full();
      previous = b;
    }
  };
  for (uint8_t byte : data)
    for (int k = 7; k >= 0; --k) bit((byte >> k) & 1);
  for (int i = 0; i < o.trailingBits; ++i) bit(previous);

  const size_t body = static_cast<size_t>(std::ceil(t));
  std::vector<int16_t> out(
      static_cast<size_t>(o.leadingSilence) + body + static_cast<size_t>(o.trailingSilence), 0);
  int16_t level = o.amplitude;
  size_t next = 0;
  for (size_t i = 0; i < body; ++i) {
    while (next < changes.size() && static_cast<double>(i) + 0.5 >= changes[next]) {
      level = level == o.amplitude ? static_cast<int16_t>(-o.amplitude) : o.amplitude;
      ++next;
    }
    out[static_cast<size_t>(o.leadingSilence) + i] = level;
  }
  return out;
}

}  // namespace lumo::sim
