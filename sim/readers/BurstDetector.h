#pragma once
// Cuts a stream of samples into bursts of signal between silences, as a reader's input stage does:
// it follows the line's DC level, a short envelope and the noise floor (learnt during a warm-up);
// a burst starts when the envelope rises well above the floor (with a short pre-roll of the
// samples before it) and ends after `quietLimit` quiet samples or when its buffer is full. The
// burst goes into a buffer the caller provides; no allocation, no lock.
#include <cstddef>
#include <cstdint>

namespace lumo::sim {

class BurstDetector {
 public:
  static constexpr size_t kPreroll = 64;
  static constexpr size_t kWarmup = 1024;

  // Where the next burst goes; null: bursts are followed but not kept (length() still counts).
  void setBuffer(int16_t* data, size_t capacity) {
    data_ = data;
    capacity_ = capacity;
  }
  void setQuietLimit(size_t samples) { quietLimit_ = samples; }
  bool capturing() const { return capturing_; }
  // As new: a burst being captured is dropped, and the line's level and floor are learnt again
  // (the buffer and the quiet limit stay).
  void reset() {
    int16_t* data = data_;
    const size_t capacity = capacity_, quietLimit = quietLimit_;
    *this = BurstDetector{};
    data_ = data;
    capacity_ = capacity;
    quietLimit_ = quietLimit;
  }

  // Feeds one sample; true when a burst has just ended. Its samples are the first length() of the
  // buffer (the quiet tail trimmed to 32 samples).
  bool push(int16_t x);
  size_t length() const { return length_; }

 private:
  void start(int16_t first);
  void keep(int16_t x) {
    if (data_ != nullptr && length_ < capacity_) data_[length_] = x;
    ++length_;
  }

  int16_t preroll_[kPreroll] = {};
  size_t prerollPos_ = 0;
  double dc_ = 0, envelope_ = 0, floor_ = 0;
  size_t warmup_ = 0;
  bool capturing_ = false;
  double peak_ = 0;
  size_t quiet_ = 0;
  size_t quietLimit_ = 441;
  int16_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
};

}  // namespace lumo::sim
