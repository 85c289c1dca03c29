/*
 * Cuts the phone's audio into bursts, decodes them into commands and plays the handler's answers
 * back. The render cycle and the worker exchange buffer indexes and waveform pointers through
 * single-producer, single-consumer rings, so each buffer or waveform has one owner at a time.
 * Configuration, handler and received commands sit behind a mutex that the render side avoids on
 * the real-time thread. Two counters, answers queued and answers played, tell whether a reply is
 * still outstanding.
 */
#include "sim/readers/SimAudioReader.h"

#include <algorithm>

#include "platform/audio/AudioUnit.h"
#include "platform/core/Log.h"

namespace lumo::sim {

namespace {
constexpr size_t kMaxBurst = 44100 * 20;
}  // namespace

SimAudioReader::SimAudioReader() : SimAudioReader(Config{}) {}

SimAudioReader::SimAudioReader(const Config& config) : config_(config), quietSeconds_(config.quietSeconds) {
  for (uint32_t i = 0; i < kBurstBuffers; ++i) {
    // Left uninitialised: pages are only touched by bursts that use them.
    buffers_.emplace_back(new int16_t[kMaxBurst]);
    // Buffer 0 goes straight to the detector, so only 1 and 2 start in the free ring.
    if (i > 0) freeBuffers_.push(i);
  }
  filling_ = 0;
  haveBuffer_ = true;
  detector_.setBuffer(buffers_[0].get(), kMaxBurst);
  worker_ = std::thread([this] { workerLoop(); });
}

SimAudioReader::~SimAudioReader() {
  stop_.store(true);
  // The counter has to change after the stop flag is set: the worker's wait then returns even if
  // the notification came before it began waiting.
  wake_.fetch_add(1);
  wake_.notify_one();
  worker_.join();
  if (playing_) delete playing_;
  Wave* w = nullptr;
  while (toPlay_.pop(&w)) delete w;
  while (played_.pop(&w)) delete w;
}

void SimAudioReader::setConfig(const Config& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
  quietSeconds_.store(config.quietSeconds);
}

SimAudioReader::Config SimAudioReader::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void SimAudioReader::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void SimAudioReader::sendReply(const std::vector<uint8_t>& bytes) {
  queueReply(bytes, 0.0);
}

std::vector<std::vector<uint8_t>> SimAudioReader::receivedCommands() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t SimAudioReader::receivedCount() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

void SimAudioReader::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool SimAudioReader::isReplying() const {
  return repliesPlayed_.load(std::memory_order_acquire) != repliesQueued_.load(std::memory_order_acquire);
}

void SimAudioReader::queueReply(const std::vector<uint8_t>& bytes, double delaySeconds) {
  ReplyLineOptions options = config().reply;
  options.leadingSilence = static_cast<int>(delaySeconds * options.sampleRate);
  options.trailingSilence = 64;
  auto wave = std::make_unique<Wave>(encodeReplyLine(bytes, options));
  std::lock_guard lock(replyMutex_);
  // Finished waveforms are freed here, off the render thread. Draining on each call also bounds
  // the ring, since only the waiting answers and the one playing can come back before the next
  // call.
  Wave* done = nullptr;
  while (played_.pop(&done)) delete done;
  // Counted before the push, so isReplying() cannot report false while this answer waits. A failed
  // push is balanced by counting the answer as played.
  repliesQueued_.fetch_add(1, std::memory_order_release);
  if (toPlay_.push(wave.get())) {
    wave.release();
  } else {
    repliesPlayed_.fetch_add(1, std::memory_order_release);
    LOG_WARN("SimReader", "too many answers waiting; one dropped");
  }
}

void SimAudioReader::powerCycle() {
  // The new life number makes the worker skip bursts queued before the power loss, while the flag
  // leaves the detector and the playing state to the render side, which owns them.
  life_.fetch_add(1, std::memory_order_acq_rel);
  restartDue_.store(true, std::memory_order_release);
}

void SimAudioReader::restart() {
  detector_.reset();
  if (playing_) {
    played_.push(playing_);
    playing_ = nullptr;
    repliesPlayed_.fetch_add(1, std::memory_order_release);
  }
  Wave* w = nullptr;
  while (toPlay_.pop(&w)) {
    played_.push(w);
    repliesPlayed_.fetch_add(1, std::memory_order_release);
  }
}

void SimAudioReader::decodeBurst(const int16_t* samples, size_t length) {
  Handler handler;
  Config config;
  {
    // Copied so that the handler runs without the lock; it may call sendReply() or config(), which
    // take the same mutex.
    std::lock_guard lock(mutex_);
    handler = handler_;
    config = config_;
  }
  std::vector<uint8_t> command =
      decodeCommandBurst(std::span<const int16_t>(samples, length), config.command);
  decodingIndex_ = 0;
  std::optional<std::vector<uint8_t>> reply;
  if (command.size() >= config.minimumBurstBytes && handler) reply = handler(command);
  // Alternates are tried also when the first decoding was too short to offer to the handler. An
  // empty answer still counts as taken and ends the search, but nothing is played for it.
  for (size_t i = 0; !reply && handler && i < config.alternateCommands.size(); ++i) {
    std::vector<uint8_t> other =
        decodeCommandBurst(std::span<const int16_t>(samples, length), config.alternateCommands[i]);
    if (other.size() < config.minimumBurstBytes) continue;
    decodingIndex_ = static_cast<int>(i + 1);
    reply = handler(other);
    // The recorded command changes only when an alternate is taken; otherwise the first decoding
    // stays, if long enough.
    if (reply) command = std::move(other);
  }
  if (command.size() < config.minimumBurstBytes) return;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(command);
  }
  if (reply && !reply->empty()) queueReply(*reply, config.replyDelaySeconds);
}

void SimAudioReader::workerLoop() {
  uint32_t seen = wake_.load();
  for (;;) {
    Burst burst;
    while (bursts_.pop(&burst)) {
      // A burst heard before the reader lost its power is gone with it.
      if (burst.life == life_.load(std::memory_order_acquire))
        decodeBurst(buffers_[burst.buffer].get(), burst.length);
      freeBuffers_.push(burst.buffer);
    }
    if (stop_.load()) return;
    wake_.wait(seen);
    // Read before the ring is drained again, so a burst queued during the drain changes the
    // counter and the next wait returns at once.
    seen = wake_.load();
  }
}

void SimAudioReader::takeFreeBuffer() {
  uint32_t index = 0;
  haveBuffer_ = freeBuffers_.pop(&index);
  filling_ = index;
  // With no buffer free the detector gets a null one and still marks where bursts end, so that
  // process() can count the loss.
  detector_.setBuffer(haveBuffer_ ? buffers_[index].get() : nullptr, kMaxBurst);
}

void SimAudioReader::onBurst(uint32_t buffer, size_t length) {
  if (!platform::RemoteIOUnit::onRealTimeThread()) {
    // Not real time: decode now, in this cycle, and keep the buffer.
    decodeBurst(buffers_[buffer].get(), length);
    return;
  }
  bursts_.push(Burst{buffer, length,
                     life_.load(std::memory_order_acquire)});  // never full: at most kBurstBuffers exist
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
  takeFreeBuffer();
}

void SimAudioReader::process(const int16_t* in, int16_t* out, size_t n) {
  if (restartDue_.exchange(false, std::memory_order_acq_rel)) restart();
  // Answer first: what is being played, then what waits.
  for (size_t i = 0; i < n; ++i) {
    if (playing_ == nullptr) {
      if (!toPlay_.pop(&playing_)) {
        std::fill(out + i, out + n, int16_t{0});
        break;
      }
      playPos_ = 0;
    }
    out[i] = playPos_ < playing_->size() ? (*playing_)[playPos_++] : int16_t{0};
    if (playPos_ >= playing_->size()) {
      played_.push(playing_);  // never full: see its capacity
      playing_ = nullptr;
      repliesPlayed_.fetch_add(1, std::memory_order_release);
    }
  }

  // The default 0.01 s gives 441 samples.
  detector_.setQuietLimit(static_cast<size_t>(quietSeconds_.load(std::memory_order_relaxed) * 44100.0));
  for (size_t i = 0; i < n; ++i) {
    const bool wasCapturing = detector_.capturing();
    // A missing buffer is looked for only between bursts, because swapping it in midway would
    // leave a burst without its beginning.
    if (!wasCapturing && !haveBuffer_) takeFreeBuffer();
    if (!detector_.push(in[i])) continue;
    if (haveBuffer_)
      onBurst(filling_, detector_.length());
    else
      droppedBursts_.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace lumo::sim
