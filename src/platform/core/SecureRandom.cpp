/*
 * Supplies random bytes from the kernel, or from a replacement installed through setSource(), and
 * builds integers from them. Each draw goes through fill(), which copies the current source under
 * a mutex and calls it after unlocking, so a running source may itself draw or call setSource().
 */
#include "platform/core/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace lumo::platform {

namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

SecureRandom::Source& source() {
  // Never destroyed, so draws made while the process exits still find it.
  static auto* s = new SecureRandom::Source();
  return *s;
}

void systemFill(uint8_t* out, size_t n) {
  while (n > 0) {
    ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without the kernel's generator nothing secret can be made safely.
      std::abort();
    }
    // getrandom() may deliver fewer bytes than asked; the loop fetches the rest.
    out += got;
    n -= static_cast<size_t>(got);
  }
}

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void SecureRandom::fill(uint8_t* out, size_t n) {
  if (n == 0) return;
  Source s;
  {
    std::lock_guard g(sourceMutex());
    s = source();
  }
  if (s)
    s(out, n);
  else
    systemFill(out, n);
}

std::vector<uint8_t> SecureRandom::bytes(size_t n) {
  std::vector<uint8_t> b(n);
  fill(b.data(), n);
  return b;
}

uint64_t SecureRandom::next64() {
  uint8_t b[8];
  fill(b, sizeof b);
  uint64_t v = 0;
  for (uint8_t x : b) v = (v << 8) | x;
  return v;
}

uint32_t SecureRandom::uniform(uint32_t upperExclusive) {
  if (upperExclusive <= 1) return 0;
  // Values below 2^32 mod n would make the low results more likely: draw again.
  const uint32_t threshold = static_cast<uint32_t>(-upperExclusive) % upperExclusive;
  for (;;) {
    uint8_t b[4];
    fill(b, sizeof b);
    uint32_t r = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    // For 6 the threshold is 4: the 2^32 - 4 values kept divide evenly among the six remainders.
    if (r >= threshold) return r % upperExclusive;
  }
}

void SecureRandom::setSource(Source s) {
  std::lock_guard g(sourceMutex());
  source() = std::move(s);
}

SecureRandom::Source SecureRandom::seeded(uint64_t seed) {
  // fill() copies the source for each draw; the shared state makes the copies continue one
  // sequence instead of restarting it.
  auto state = std::make_shared<std::pair<std::mutex, uint64_t>>();
  state->second = seed;
  return [state](uint8_t* out, size_t n) {
    std::lock_guard g(state->first);
    while (n > 0) {
      uint64_t v = splitmix64(state->second);
      // Unused bytes of a word are dropped: two 4-byte fills differ from one of 8.
      for (int i = 0; i < 8 && n > 0; ++i, --n) {
        *out++ = static_cast<uint8_t>(v >> (8 * i));
      }
    }
  };
}

}  // namespace lumo::platform
