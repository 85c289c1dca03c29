#pragma once
// The Ovrin library's sound side over the platform audio queues.
//
// `AQPlayer` plays one modulated command: a new output queue per command at the modem's rate,
// three buffers of 735 samples refilled from its own copy of the samples; the queue stops by
// itself after the last sample. `AQRecorder` records the microphone in 0.2-s buffers at the
// receive rate; each filled buffer is copied, handed to the main loop, and the buffer goes back to
// its queue at once, whatever the reply turns out to be.
//
// Threads: both are driven from the main loop; the queues' callbacks run on the queues' own
// thread and touch only the player's sample copy (under its lock) or copy and post.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioQueue.h"

namespace lumo::ovrin {

// Both queues live in the library's namespace lumo::ovrin, not in namespaces of their own
// (icAQPlayer, icAqRecorder): one namespace per reader library.
class AQPlayer {
 public:
  static constexpr uint32_t kBufferSamples = 735;
  ~AQPlayer();
  int mode = 0;
  // Replaces any queue by a new one playing `samples` at `rate`; the platform status (0 started).
  platform::AudioStatus StartQueue(std::vector<int16_t> samples, double rate);
  platform::AudioStatus StopQueue();
  platform::AudioStatus PauseQueue();
  void DisposeQueue();
  bool isDone() const;
  // Samples handed to the queue of the current command (tests).
  size_t position() const;
  // Samples the current queue has played, the silent tail of the last buffer included (tests).
  uint64_t samplesPlayed() const { return queue_ ? queue_->samplesDone() : 0; }

 private:
  static void AQBufferCallback(void* self, platform::AudioQueue* queue, platform::AudioQueueBuffer* buffer);
  std::unique_ptr<platform::AudioQueue> queue_;
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  size_t position_ = 0;
  bool done_ = true;
};

class AQRecorder {
 public:
  using BlockHandler = std::function<void(std::vector<int16_t>)>;
  ~AQRecorder();
  int recvMode = 0;
  // Starts recording at `rate`; each filled buffer reaches `handler` on the main loop. False
  // when the queue could not be set up (logged).
  bool StartRecord(double rate, BlockHandler handler);
  void StopRecord();
  bool isRunning() const { return running_; }
  // Packets recorded since the last StartRecord.
  uint64_t packetCount() const { return packets_; }
  // Bytes of 0.2 s at `rate`: ceil(0.2 x rate) frames of 2 bytes.
  static uint32_t ComputeRecordBufferSize(double rate);

 private:
  static void MyInputBufferHandler(void* self, platform::AudioQueue* queue,
                                   platform::AudioQueueBuffer* buffer, uint32_t packets);
  std::unique_ptr<platform::AudioQueue> queue_;
  std::mutex mutex_;  // the handler, read on the queue's thread
  std::shared_ptr<BlockHandler> handler_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> packets_{0};
};

}  // namespace lumo::ovrin
