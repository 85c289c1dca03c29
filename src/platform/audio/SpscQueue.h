#pragma once
// Lock-free single-producer single-consumer queues with fixed storage (no allocation after
// construction), for handing data from the audio render thread to other threads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace lumo::platform {

// A bounded ring; push fails when full.
template <class T, size_t Capacity>
class SpscRing {
 public:
  bool push(const T& value) {
    const uint64_t h = head_.load(std::memory_order_relaxed);
    if (h - tail_.load(std::memory_order_acquire) >= Capacity) return false;
    slots_[h % Capacity] = value;
    head_.store(h + 1, std::memory_order_release);
    return true;
  }
  bool pop(T* out) {
    const uint64_t t = tail_.load(std::memory_order_relaxed);
    if (t == head_.load(std::memory_order_acquire)) return false;
    *out = slots_[t % Capacity];
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }
  size_t size() const { return static_cast<size_t>(head_.load() - tail_.load()); }
  bool empty() const { return size() == 0; }

 private:
  std::array<T, Capacity> slots_{};
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
};

// A ring that keeps the newest `Capacity` items: when full, a new item replaces the oldest unread
// one. The producer never waits; items are filled in place (beginPush / commitPush) and read in
// place (pop with a reader function), so large slots are never copied twice.
//
// The consumer announces the slot it is reading; the producer never writes that slot (two spare
// slots make this possible). Should the producer lap a reader that stalls in the middle of a read,
// the new item is dropped instead (counted in dropped()).
template <class T, size_t Capacity>
class SpscLatestQueue {
  static constexpr size_t kSlots = Capacity + 2;
  static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

 public:
  // Producer: the slot to fill, or nullptr when the item must be dropped.
  T* beginPush() {
    const uint64_t h = head_.load(std::memory_order_relaxed);
    uint64_t t = tail_.load();
    while (h - t >= Capacity) {
      if (tail_.compare_exchange_weak(t, t + 1)) {
        overwritten_.fetch_add(1, std::memory_order_relaxed);
        break;
      }
    }
    const uint64_t reading = reading_.load();
    if (reading != kNone && reading % kSlots == h % kSlots) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    return &slots_[h % kSlots];
  }
  void commitPush() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Consumer: calls `read(const T&)` with the oldest unread item; false when empty.
  template <class F>
  bool pop(F&& read) {
    for (;;) {
      const uint64_t t = tail_.load();
      if (t == head_.load(std::memory_order_acquire)) return false;
      reading_.store(t);
      if (tail_.load() != t) {
        reading_.store(kNone);
        continue;
      }
      read(static_cast<const T&>(slots_[t % kSlots]));
      uint64_t expected = t;
      tail_.compare_exchange_strong(expected, t + 1);
      reading_.store(kNone);
      return true;
    }
  }

  size_t size() const {
    const uint64_t t = tail_.load();
    const uint64_t h = head_.load();
    return h > t ? static_cast<size_t>(h - t) : 0;
  }
  // Items replaced before they were read, and items dropped because the reader held their slot.
  uint64_t overwritten() const { return overwritten_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

 private:
  std::array<T, kSlots> slots_{};
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
  alignas(64) std::atomic<uint64_t> reading_{kNone};
  std::atomic<uint64_t> overwritten_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace lumo::platform
