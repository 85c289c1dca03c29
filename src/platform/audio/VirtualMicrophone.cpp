/*
 * Queues sound for the built-in microphone and hands it to the render thread. play() resamples to
 * the hardware rate and pushes into a lock-free ring, and capture() pops from it and pads with
 * silence. Running totals of samples pushed, popped and to be dropped tie the two sides together,
 * so silence() only moves a mark and the render side does the discarding.
 */
#include "platform/audio/VirtualMicrophone.h"

#include <algorithm>

#include "platform/core/Singletons.h"

namespace lumo::platform {

VirtualMicrophone& VirtualMicrophone::builtIn() {
  static VirtualMicrophone* mic = [] {
    auto* m = new VirtualMicrophone();
    Singletons::registerReset("VirtualMicrophone", [m] { m->silence(); });
    return m;
  }();
  return *mic;
}

VirtualMicrophone::VirtualMicrophone() : ring_(std::make_unique<SpscRing<int16_t, kSoundRing>>()) {}

VirtualMicrophone::~VirtualMicrophone() = default;

bool VirtualMicrophone::play(const std::vector<int16_t>& samples, double rate) {
  if (samples.empty()) return true;
  // Written as a negated range so that NaN is refused too.
  if (!(rate >= 8000.0 && rate <= kHardwareRate)) return false;
  // Linear interpolation up to the hardware rate.
  const double step = rate / kHardwareRate;
  // The last output falls at or before the last input sample: 8000 samples at 8000 Hz give 44094 +
  // 1 = 44095.
  const size_t outCount = static_cast<size_t>(static_cast<double>(samples.size() - 1) / step) + 1;
  // Checked before the first push, so a refused sound leaves nothing behind. The consumer can only
  // free more room meanwhile.
  if (outCount > kSoundRing - ring_->size()) return false;
  for (size_t i = 0; i < outCount; ++i) {
    const double at = static_cast<double>(i) * step;
    const size_t k = static_cast<size_t>(at);
    const double f = at - static_cast<double>(k);
    const double a = samples[k];
    const double b = k + 1 < samples.size() ? samples[k + 1] : a;
    ring_->push(static_cast<int16_t>(std::clamp(a + (b - a) * f, -32768.0, 32767.0)));
  }
  pushed_.fetch_add(outCount, std::memory_order_release);
  return true;
}

size_t VirtualMicrophone::pending() const {
  const uint64_t pushed = pushed_.load(std::memory_order_acquire);
  // Dropped samples may still sit in the ring, so the larger mark counts. Samples can be popped
  // before play() adds them to pushed_, hence the guard against a negative difference.
  const uint64_t gone = std::max(popped_.load(std::memory_order_acquire), dropUntil_.load(std::memory_order_acquire));
  return pushed > gone ? static_cast<size_t>(pushed - gone) : 0;
}

void VirtualMicrophone::silence() {
  dropUntil_.store(pushed_.load(std::memory_order_acquire), std::memory_order_release);
}

void VirtualMicrophone::capture(int16_t* mono, uint32_t frames) {
  // Two units rendering at once would both take from the ring, which has room for one taker: the
  // second hears silence.
  if (taking_.test_and_set(std::memory_order_acquire)) {
    std::fill(mono, mono + frames, int16_t{0});
    return;
  }
  int16_t v;
  uint64_t popped = popped_.load(std::memory_order_relaxed);
  const uint64_t dropUntil = dropUntil_.load(std::memory_order_acquire);
  while (popped < dropUntil && ring_->pop(&v)) ++popped;
  uint32_t i = 0;
  for (; i < frames && ring_->pop(&v); ++i) mono[i] = v;
  // Stored before the flag is released, so the next taker starts from the current total.
  popped_.store(popped + i, std::memory_order_release);
  taking_.clear(std::memory_order_release);
  std::fill(mono + i, mono + frames, int16_t{0});
}

}  // namespace lumo::platform
