#pragma once
// The sample ring the demodulator and the calibration decoder keep their recorded samples in:
// `ring` (its size fixed at init), `writeCount` and `readCount` (samples ever written and
// consumed; positions are the counts modulo the size) and a `scratch` area for reads that wrap
// round the end. Shared by both decoders' state records.
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumo::ruiyu::ring {

template <class State>
uint32_t unread(const State& st) {
  return st.writeCount - st.readCount;
}

// n samples from the read position plus `offset`, in place or copied into the scratch area; null
// when fewer are buffered or a wrapping read does not fit the scratch area.
template <class State>
const int16_t* peek(State& st, uint32_t n, uint32_t offset = 0) {
  if (st.ring.empty() || unread(st) < n + offset) return nullptr;
  const size_t size = st.ring.size();
  const size_t at = (static_cast<size_t>(st.readCount) + offset) % size;
  if (at + n <= size) return &st.ring[at];
  if (n > sizeof(st.scratch) / sizeof(st.scratch[0])) return nullptr;
  const size_t first = size - at;
  std::memcpy(st.scratch, &st.ring[at], first * sizeof(int16_t));
  std::memcpy(st.scratch + first, &st.ring[0], (n - first) * sizeof(int16_t));
  return st.scratch;
}

// Appends a block; more than a ring's worth keeps the newest samples, and a reader left more
// than a ring behind loses the oldest unread ones.
template <class State>
void append(State& st, const int16_t* samples, uint32_t count) {
  const size_t size = st.ring.size();
  if (size == 0 || samples == nullptr || count == 0) return;
  if (count > size) {
    samples += count - size;
    count = static_cast<uint32_t>(size);
  }
  size_t at = st.writeCount % size;
  uint32_t left = count;
  while (left > 0) {
    const size_t chunk = std::min<size_t>(left, size - at);
    std::memcpy(&st.ring[at], samples, chunk * sizeof(int16_t));
    samples += chunk;
    left -= static_cast<uint32_t>(chunk);
    at = 0;
  }
  st.writeCount += count;
  // Overrun: the oldest unread samples are gone; reading on from the old position would take newer
  // samples out of their order (a corrupted reply), so the read goes on from the oldest kept one.
  if (unread(st) > size) st.readCount = st.writeCount - static_cast<uint32_t>(size);
}

}  // namespace lumo::ruiyu::ring
