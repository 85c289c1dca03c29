#pragma once
// Stand-in for the device's audio queues: an output queue plays buffers of 16-bit mono samples
// the application enqueues, an input queue fills enqueued buffers with the microphone's samples,
// each at its own rate (8000 to 44100 Hz), resampled to and from the hardware's 44100 Hz. Both
// go through the audio hardware's endpoint (the virtual headset jack when something is plugged).
//
// Threads: the queues' callbacks (a buffer played or filled, the is-running listener when a
// drained queue stops) run on the queues' own thread, never on the render thread; under the
// virtual clock and in manual drive that is right after the hardware's render cycle, on the
// thread that runs it (the main loop's timer under the virtual clock). The operations below may
// be called from any thread, the callbacks included.
//
//   AudioStatus st;
//   auto q = AudioQueue::newInput(format, &onBuffer, this, &st);
//   AudioQueueBuffer* b; q->allocateBuffer(17642, &b); q->enqueueBuffer(b); q->start();
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace lumo::platform {

struct AudioQueueBuffer {
  void* audioData = nullptr;
  uint32_t audioDataBytesCapacity = 0;
  uint32_t audioDataByteSize = 0;
};

enum class AudioQueueProperty { IsRunning };

// Levels of the last filled buffer of an input queue (or the last played one of an output
// queue), in decibels relative to full scale; -120 for silence.
struct AudioQueueLevelMeterState {
  float averagePower = -120.0f;
  float peakPower = -120.0f;
};

class AudioQueue {
 public:
  using OutputCallback = void (*)(void* userData, AudioQueue* queue, AudioQueueBuffer* buffer);
  using InputCallback = void (*)(void* userData, AudioQueue* queue, AudioQueueBuffer* buffer,
                                 uint32_t packets);
  using PropertyListener = void (*)(void* userData, AudioQueue* queue, AudioQueueProperty property);

  static constexpr double kMinimumRate = 8000.0;
  static constexpr double kMaximumRate = 44100.0;

  // Failures the device can be made to report (tests).
  struct Faults {
    bool create = false;
    bool allocate = false;
    bool enqueue = false;
    bool start = false;
    bool stop = false;
    bool reset = false;
    bool flush = false;
    bool setParameter = false;
    bool addListener = false;
  };
  static Faults& faults();

  // The format must be linear PCM, signed 16-bit, packed, one channel, at 8000 to 44100 Hz.
  // Null (with the status) when the format or the device refuses.
  static std::unique_ptr<AudioQueue> newOutput(const AudioStreamFormat& format, OutputCallback callback,
                                               void* userData, AudioStatus* status = nullptr);
  static std::unique_ptr<AudioQueue> newInput(const AudioStreamFormat& format, InputCallback callback,
                                              void* userData, AudioStatus* status = nullptr);
  // Disposing stops the queue at once; its buffers go with it.
  ~AudioQueue();
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  // Buffers belong to the queue; their capacity is rounded down to whole samples.
  AudioStatus allocateBuffer(uint32_t bytes, AudioQueueBuffer** buffer);
  // Output: plays audioDataByteSize bytes, then hands the buffer back through the callback.
  // Input: fills it to its capacity, then hands it over. A buffer already queued is refused.
  AudioStatus enqueueBuffer(AudioQueueBuffer* buffer);
  AudioStatus start();
  // Immediate: ends at once (queued buffers dropped, not handed back). Otherwise an output queue
  // plays what is queued first; an input queue ends at once either way.
  AudioStatus stop(bool immediate);
  // Drops the queued buffers without handing them back; a running queue keeps running.
  AudioStatus reset();
  // Output: what is queued plays on (no effect on timing here). Input: nothing.
  AudioStatus flush();
  AudioStatus setVolume(float volume);  // output gain 0 .. 1
  float volume() const;
  AudioStatus setLevelMetering(bool enabled);
  AudioStatus levelMeter(AudioQueueLevelMeterState* state) const;
  // Called whenever the queue starts or stops (drained included).
  AudioStatus addIsRunningListener(PropertyListener listener, void* userData);
  AudioStatus removeIsRunningListener(PropertyListener listener, void* userData);
  bool isRunning() const;
  bool isInput() const { return input_; }
  const AudioStreamFormat& format() const { return format_; }
  // Samples this queue has played or recorded at its own rate (diagnostics, tests).
  uint64_t samplesDone() const;

  struct Impl;

 private:
  AudioQueue(const AudioStreamFormat& format, bool input);
  // A queue of this format, or null with the status (refused format, no callback, device fault).
  static std::unique_ptr<AudioQueue> make(const AudioStreamFormat& format, bool input, bool haveCallback,
                                          AudioStatus* status);
  const AudioStreamFormat format_;
  const bool input_;
  std::unique_ptr<Impl> impl_;
  friend class AudioQueueEngine;
};

}  // namespace lumo::platform
