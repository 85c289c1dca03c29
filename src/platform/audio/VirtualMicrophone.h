#pragma once
// The phone's built-in microphone: what sounds in the room reaches it. A simulated device (a
// buyer's phone playing its pay code as tones) plays sound into it; the audio unit records it
// whenever nothing with a microphone of its own is plugged into the headset jack (a plugged
// headset's microphone replaces the built-in one, as on the phone). Sound waits in the ring until
// something records it (the buyer holds the phone up until the shop listens); silence() drops it.
//
// play() may be called from any one thread at a time; the render thread takes the samples
// without lock or allocation.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioUnit.h"
#include "platform/audio/SpscQueue.h"

namespace lumo::platform {

class VirtualMicrophone : public AudioEndpoint {
 public:
  // Room for about 23 s of sound at the hardware's 44100 Hz.
  static constexpr size_t kSoundRing = size_t{1} << 20;
  static constexpr double kHardwareRate = 44100.0;

  // The built-in one (reset between tests: what was still to sound is dropped).
  static VirtualMicrophone& builtIn();

  VirtualMicrophone();
  ~VirtualMicrophone() override;
  VirtualMicrophone(const VirtualMicrophone&) = delete;
  VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;

  // Sound of `rate` samples a second (8000 to 44100), heard after what is still sounding; false
  // (nothing queued) when it does not fit in what remains of the ring.
  bool play(const std::vector<int16_t>& samples, double rate);
  // Samples at the hardware rate still to be heard.
  size_t pending() const;
  // Drops what is still to sound (the next render cycle skips it; later sound is kept).
  void silence();

  // AudioEndpoint: the microphone's samples (silence once the queued sound has been heard).
  // The audio unit calls it whenever no endpoint is connected.
  void capture(int16_t* mono, uint32_t frames) override;
  void playback(const uint8_t*, uint32_t) override {}

 private:
  std::unique_ptr<SpscRing<int16_t, kSoundRing>> ring_;
  std::atomic<uint64_t> pushed_{0};     // samples queued by play(), ever
  std::atomic<uint64_t> dropUntil_{0};  // samples up to this count are dropped unheard
  std::atomic<uint64_t> popped_{0};
  std::atomic_flag taking_ = ATOMIC_FLAG_INIT;     // samples taken by the render side, ever
};

}  // namespace lumo::platform
