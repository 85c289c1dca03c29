#include "readers/ruiyu/LineConditioner.h"

#include <algorithm>
#include <cmath>

namespace lumo::ruiyu {

namespace {

constexpr double kHysteresis = 1.0 / 3;  // of the band's peak level
constexpr double kMinSwitch = 150;       // below this the comparator never switches
constexpr double kLevelHold = 0.003;     // the peak level decays over some 3 ms
constexpr double kSquelchOpen = 2.5;     // times the noise floor

}  // namespace

void LineConditioner::configure(double sampleRate, double lowHz, double highHz, bool squelch) {
  squelch_ = squelch;
  maxRun_ = 1.25 * sampleRate / (2 * lowHz);
  lastSwitch_ = 0;
  floor_ = 0;
  learnUntil_ = static_cast<uint64_t>(0.02 * sampleRate);
  floorRise_ = 1 / (0.2 * sampleRate);
  floorFall_ = 1 / (0.02 * sampleRate);
  floorCreep_ = 1 / (20 * sampleRate);
  // DC and hum: a first-order high-pass a tenth of the way to the lower tone.
  hpRate_ = std::exp(-2 * M_PI * 0.1 * lowHz / sampleRate);
  hpIn_ = hpOut_ = 0;
  // Low-pass: a Hamming-windowed sinc, three cycles of the cut-off long.
  const double fc = std::min(highHz, 0.45 * sampleRate) / sampleRate;
  const size_t half = std::clamp<size_t>(static_cast<size_t>(std::lround(1.5 / fc)), 2, (kMaxTaps - 1) / 2);
  taps_.assign(2 * half + 1, 0);
  double sum = 0;
  for (size_t k = 0; k < taps_.size(); ++k) {
    const double m = static_cast<double>(k) - static_cast<double>(half);
    const double sinc = m == 0 ? 2 * fc : std::sin(2 * M_PI * fc * m) / (M_PI * m);
    const double window =
        0.54 - 0.46 * std::cos(2 * M_PI * static_cast<double>(k) / static_cast<double>(2 * half));
    taps_[k] = static_cast<float>(sinc * window);
    sum += taps_[k];
  }
  for (auto& t : taps_) t = static_cast<float>(t / sum);
  std::fill(std::begin(line_), std::end(line_), 0.0f);
  lineAt_ = 0;
  decay_ = std::exp(-1 / (kLevelHold * sampleRate));
  // A switch is known once the wave has passed a third of its level: well within a quarter of
  // the low tone's period.
  delay_ = std::clamp<size_t>(static_cast<size_t>(sampleRate / lowHz / 4) + 2, 3, kPending / 2);
  level_ = previous_ = lastUp_ = lastDown_ = 0;
  sign_ = outSign_ = 1;
  n_ = 0;
  pendingHead_ = pendingCount_ = 0;
}

const int16_t* LineConditioner::run(const int16_t* in, size_t n) {
  out_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // High-pass, then the low-pass over the last taps.
    hpOut_ = hpRate_ * (hpOut_ + in[i] - hpIn_);
    hpIn_ = in[i];
    const size_t count = taps_.size();
    line_[lineAt_] = line_[lineAt_ + count] = static_cast<float>(hpOut_);
    lineAt_ = lineAt_ + 1 == count ? 0 : lineAt_ + 1;
    const float* x = &line_[lineAt_];
    float acc = 0;
    for (size_t k = 0; k < count; ++k) acc += taps_[k] * x[k];
    const double y = acc;
    const double t = static_cast<double>(n_);
    if ((y < 0) != (previous_ < 0)) {
      const double at = t - 1 + previous_ / (previous_ - y);
      (y < 0 ? lastDown_ : lastUp_) = at;
    }
    previous_ = y;
    level_ = std::max(std::fabs(y), level_ * decay_);
    const double h = std::max(kMinSwitch, kHysteresis * level_);
    int to = 0;
    if (sign_ > 0 && y < -h) to = -1;
    if (sign_ < 0 && y > h) to = 1;
    if (to != 0) {
      sign_ = to;
      if (pendingCount_ == kPending) {  // cannot happen within the delay; keep the newest
        pendingHead_ = (pendingHead_ + 1) % kPending;
        --pendingCount_;
      }
      const size_t slot = (pendingHead_ + pendingCount_++) % kPending;
      pendingAt_[slot] = to < 0 ? lastDown_ : lastUp_;
      pendingSign_[slot] = to;
    }
    // The sample `delay_` back takes the sign of the last switch at or before it.
    const double m = t - static_cast<double>(delay_);
    while (pendingCount_ > 0 && pendingAt_[pendingHead_] <= m + 0.5) {
      outSign_ = pendingSign_[pendingHead_];
      lastSwitch_ = pendingAt_[pendingHead_];
      pendingHead_ = (pendingHead_ + 1) % kPending;
      --pendingCount_;
    }
    double written = level_;
    if (squelch_) {
      const bool open = n_ >= learnUntil_ && level_ >= kSquelchOpen * floor_;
      if (n_ < learnUntil_)
        floor_ = std::max(floor_, level_);
      else if (level_ < floor_)
        floor_ = std::max(kMinSwitch, floor_ + (level_ - floor_) * floorFall_);
      else
        floor_ += (level_ - floor_) * (open ? floorCreep_ : floorRise_);
      if (!open || m - lastSwitch_ > maxRun_) written = 0;
    }
    out_[i] = static_cast<int16_t>(outSign_ * std::min(32767.0, std::round(written)));
    ++n_;
  }
  return out_.data();
}

}  // namespace lumo::ruiyu
