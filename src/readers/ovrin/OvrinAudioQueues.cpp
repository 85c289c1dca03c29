#include "readers/ovrin/OvrinAudioQueues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"

namespace lumo::ovrin {

namespace {

constexpr const char* kQueuesTag = "ovrin.audio";

platform::AudioStreamFormat ovrinFormat(double rate) {
  platform::AudioStreamFormat f;
  f.sampleRate = rate;
  f.channels = 1;
  f.bitsPerChannel = 16;
  f.bytesPerFrame = 2;
  return f;
}

}  // namespace

AQPlayer::~AQPlayer() {
  DisposeQueue();
}

platform::AudioStatus AQPlayer::StartQueue(std::vector<int16_t> samples, double rate) {
  DisposeQueue();
  {
    std::lock_guard lock(mutex_);
    // Held, not pointed at: the queue's thread reads them after the caller has gone on, and the
    // next command's samples are made on the caller's thread meanwhile.
    samples_ = std::move(samples);
    position_ = 0;
  }
  platform::AudioStatus st = 0;
  queue_ = platform::AudioQueue::newOutput(ovrinFormat(rate), &AQPlayer::AQBufferCallback, this, &st);
  if (!queue_) return st ? st : -1;
  platform::AudioQueueBuffer* buffers[3] = {};
  for (auto& b : buffers) {
    if ((st = queue_->allocateBuffer(kBufferSamples * 2, &b)) != 0) {
      LUMO_LOG(platform::LogLevel::Error, kQueuesTag, "AudioQueueAllocateBuffer error");
      return st;
    }
    AQBufferCallback(this, queue_.get(), b);
  }
  {
    // Cleared after priming: a playback that fits the primed buffers is done only once played.
    std::lock_guard lock(mutex_);
    done_ = false;
  }
  queue_->setVolume(1.0f);
  return queue_->start();
}

void AQPlayer::AQBufferCallback(void* self, platform::AudioQueue* queue, platform::AudioQueueBuffer* buffer) {
  auto* p = static_cast<AQPlayer*>(self);
  size_t n = 0;
  {
    std::lock_guard lock(p->mutex_);
    if (p->position_ >= p->samples_.size()) {
      p->done_ = true;
    } else {
      n = std::min<size_t>(kBufferSamples, p->samples_.size() - p->position_);
      std::memcpy(buffer->audioData, p->samples_.data() + p->position_, n * 2);
      // The last buffer is played whole; its tail is silence, not the samples it held before.
      std::memset(static_cast<char*>(buffer->audioData) + n * 2, 0, (kBufferSamples - n) * 2);
      p->position_ += n;
    }
  }
  if (n == 0) {
    queue->stop(false);
    return;
  }
  buffer->audioDataByteSize = kBufferSamples * 2;
  queue->enqueueBuffer(buffer);
}

platform::AudioStatus AQPlayer::StopQueue() {
  return queue_ ? queue_->stop(true) : 0;
}

platform::AudioStatus AQPlayer::PauseQueue() {
  LUMO_LOG(platform::LogLevel::Info, kQueuesTag, "PauseQueue");
  // The platform's audio queues have no pause: stopping at once is the nearest they offer.
  return queue_ ? queue_->stop(true) : 0;
}

void AQPlayer::DisposeQueue() {
  LUMO_LOG(platform::LogLevel::Info, kQueuesTag, "DisposeQueue");
  queue_.reset();
}

bool AQPlayer::isDone() const {
  std::lock_guard lock(mutex_);
  return done_;
}

size_t AQPlayer::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

AQRecorder::~AQRecorder() {
  // Stopped before the queue goes: a last buffer filled meanwhile is no longer handed on.
  StopRecord();
  queue_.reset();
}

uint32_t AQRecorder::ComputeRecordBufferSize(double rate) {
  return static_cast<uint32_t>(std::ceil(0.2f * rate)) * 2;
}

bool AQRecorder::StartRecord(double rate, BlockHandler handler) {
  StopRecord();
  queue_.reset();
  {
    std::lock_guard lock(mutex_);
    handler_ = std::make_shared<BlockHandler>(std::move(handler));
  }
  packets_ = 0;
  platform::AudioStatus st = 0;
  queue_ = platform::AudioQueue::newInput(ovrinFormat(rate), &AQRecorder::MyInputBufferHandler, this, &st);
  const char* failed = queue_ ? nullptr : "AudioQueueNewInput failed";
  // Sized by the rate the queue reports back, not the one asked for.
  const uint32_t bytes = queue_ ? ComputeRecordBufferSize(queue_->format().sampleRate) : 0;
  for (int i = 0; i < 3 && !failed; ++i) {
    platform::AudioQueueBuffer* b = nullptr;
    if ((st = queue_->allocateBuffer(bytes, &b)) != 0 || (st = queue_->enqueueBuffer(b)) != 0)
      failed = "AudioQueue buffer set-up failed";
  }
  if (!failed) {
    running_ = true;
    if ((st = queue_->start()) != 0) {
      running_ = false;  // a queue that did not start must not read as recording
      failed = "AudioQueueStart failed";
    }
  }
  if (failed) {
    LUMO_LOG(platform::LogLevel::Error, kQueuesTag, "Error: {} ({})", failed, st);
    queue_.reset();
  }
  return failed == nullptr;
}

void AQRecorder::StopRecord() {
  running_ = false;
  {
    std::lock_guard lock(mutex_);
    handler_.reset();  // blocks already posted find no handler
  }
  if (queue_) queue_->stop(true);
}

void AQRecorder::MyInputBufferHandler(void* self, platform::AudioQueue* queue,
                                      platform::AudioQueueBuffer* buffer, uint32_t packets) {
  auto* r = static_cast<AQRecorder*>(self);
  std::weak_ptr<BlockHandler> handler;
  {
    std::lock_guard lock(r->mutex_);
    handler = r->handler_;
  }
  if (packets > 0) r->packets_ += packets;
  // Blocks of a stopped recorder reach no one: the parser stops recording once a reply is
  // complete, and the stop's last block would otherwise be decoded into the next command.
  if (packets > 0 && r->running_ && !handler.expired()) {
    const auto* s = static_cast<const int16_t*>(buffer->audioData);
    std::vector<int16_t> block(s, s + buffer->audioDataByteSize / 2);
    // Decoded on the main loop, not here: the controller's state, reply timer and listener live
    // there without a lock, and a parse on this thread would race the caller's next command.
    platform::RunLoop::main().post([handler, block = std::move(block)]() mutable {
      if (auto h = handler.lock()) (*h)(std::move(block));
    });
  }
  // The buffer always goes back to its queue, also after a reply with STATUS 0x0A or 0x01: kept
  // out, three such replies took every buffer and recording went silent until the next start.
  queue->enqueueBuffer(buffer);
}

}  // namespace lumo::ovrin
