#include "sim/readers/BurstDetector.h"

#include <algorithm>
#include <cmath>

namespace lumo::sim {

namespace {
// An envelope no line noise reaches: a signal.
constexpr double kBurstLoud = 4000.0;
}  // namespace

void BurstDetector::start(int16_t x) {
  capturing_ = true;
  quiet_ = 0;
  peak_ = 0;
  length_ = 0;
  for (size_t k = 0; k < kPreroll; ++k) keep(preroll_[(prerollPos_ + k) % kPreroll]);
  keep(x);
}

bool BurstDetector::push(int16_t x) {
  const double d = std::abs(x - dc_);
  envelope_ += (d - envelope_) / 16.0;
  if (warmup_ < kWarmup && envelope_ > kBurstLoud) {
    // The phone started playing at once (its audio starts with the first command): there is no
    // quiet line to learn, and the burst has begun.
    warmup_ = kWarmup;
    start(x);
    return false;
  }
  if (warmup_ < kWarmup) {
    ++warmup_;
    dc_ += (x - dc_) / 64.0;
    floor_ += (envelope_ - floor_) / 64.0;
    preroll_[prerollPos_++ % kPreroll] = x;
    return false;
  }
  if (!capturing_) {
    if (envelope_ > std::max(3.0 * floor_, 600.0)) {
      start(x);
    } else {
      dc_ += (x - dc_) / 4096.0;
      floor_ += (envelope_ - floor_) / 1024.0;
      preroll_[prerollPos_++ % kPreroll] = x;
    }
    return false;
  }
  keep(x);
  // Quiet: near the floor learned before the burst, or far below the burst's own level (a burst
  // that began before any floor was learned).
  peak_ = std::max(peak_, envelope_);
  quiet_ = envelope_ < std::max({2.0 * floor_, 400.0, 0.15 * peak_}) ? quiet_ + 1 : 0;
  if (quiet_ <= quietLimit_ && length_ < capacity_) return false;
  capturing_ = false;
  // Trim the quiet tail.
  const size_t trimmed = length_ > quiet_ ? length_ - quiet_ + 32 : length_;
  length_ = std::min({trimmed, length_, capacity_});
  return true;
}

}  // namespace lumo::sim
