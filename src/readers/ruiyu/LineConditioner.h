#pragma once
// What the RuiYu decoders read instead of the raw recording: the reader's reply regenerated as a
// clean square wave. Both decoders measure half-waves between sign changes; on a recording those
// are moved by noise (a sine-shaped wave chatters round each zero crossing), by DC and by hum.
// The conditioner
//  - takes off DC and hum (a first-order high-pass far below the tones) and the noise above the
//    reply's band (a linear-phase low-pass: every frequency of the band is delayed alike, so a
//    switch between the two tones does not move the crossings);
//  - follows the band's peak level and switches a comparator with hysteresis (a third of it), so
//    that noise round a crossing cannot switch it back and forth;
//  - places each switch at the last zero crossing before it (interpolated), and writes the wave
//    at the band's level, `delay()` samples late: quiet stays quiet, a loud reply stays loud;
//  - optionally keeps silent while the band is not well above the noise floor it has learnt.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::ruiyu {

class LineConditioner {
 public:
  // The band from `lowHz` (the lower tone) to `highHz` (where the low-pass starts) at
  // `sampleRate`; starts over. With `squelch`, the noise floor is learnt from the first 20 ms
  // (the reply never comes that soon) and afterwards while the band is not well above it; the
  // wave is written as silence while the band's level stays below 2.5 times the floor, and past
  // 1.25 times the lower tone's half-wave without a switch (no tone of the reply is that slow).
  void configure(double sampleRate, double lowHz, double highHz, bool squelch = false);
  // The regenerated wave of `n` more samples.
  const int16_t* run(const int16_t* in, size_t n);
  size_t delay() const { return delay_; }

 private:
  static constexpr size_t kPending = 64;
  static constexpr size_t kMaxTaps = 64;
  // High-pass state.
  double hpRate_ = 0, hpIn_ = 0, hpOut_ = 0;
  // Low-pass: symmetric taps over a doubled ring (no wrap inside the sum).
  std::vector<float> taps_;
  float line_[2 * kMaxTaps] = {};
  size_t lineAt_ = 0;
  double decay_ = 0.99;
  bool squelch_ = false;
  double maxRun_ = 0;
  double lastSwitch_ = 0;
  double floor_ = 0, floorRise_ = 0, floorFall_ = 0, floorCreep_ = 0;
  uint64_t learnUntil_ = 0;
  double level_ = 0;
  double previous_ = 0;
  double lastUp_ = 0, lastDown_ = 0;
  int sign_ = 1;
  int outSign_ = 1;
  uint64_t n_ = 0;
  size_t delay_ = 4;
  // Switches waiting to be written: time and new sign.
  double pendingAt_[kPending] = {};
  int pendingSign_[kPending] = {};
  size_t pendingHead_ = 0, pendingCount_ = 0;
  std::vector<int16_t> out_;
};

}  // namespace lumo::ruiyu
