#pragma once
// Cryptographically secure random bytes (getrandom). Tests may install a deterministic source.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumo::platform {

class SecureRandom {
 public:
  static void fill(uint8_t* out, size_t n);
  static std::vector<uint8_t> bytes(size_t n);
  static uint32_t uniform(uint32_t upperExclusive);  // unbiased; 0 when upperExclusive <= 1
  static uint64_t next64();
  // Fisher-Yates shuffle with uniform().
  template <class It>
  static void shuffle(It first, It last) {
    auto n = static_cast<size_t>(last - first);
    for (size_t i = n; i > 1; --i) {
      size_t j = uniform(static_cast<uint32_t>(i));
      std::swap(first[i - 1], first[j]);
    }
  }
  // Tests: a deterministic source (null restores the system source).
  using Source = std::function<void(uint8_t*, size_t)>;
  static void setSource(Source source);
  // A deterministic source from a seed, for tests.
  static Source seeded(uint64_t seed);
};

}  // namespace lumo::platform
