// Fuzzes the touch-tone receiver that hears a buyer's pay code: arbitrary 8000 Hz samples, fed in
// blocks of the size byte 0 picks. Only touch-tone digits come out, and the pay code is read from
// them as the receiving screen reads it (digits up to "#", at most 32 of them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/Dtmf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t block = 16u << (data[0] & 7);
  std::vector<int16_t> samples((size - 1) / 2);
  std::memcpy(samples.data(), data + 1, samples.size() * 2);
  std::string digits;
  std::vector<std::string> codes;
  lumo::platform::Dtmf::Receiver receiver([&](char digit) {
    if (!std::strchr("0123456789*#ABCD", digit) || digit == 0) __builtin_trap();
    if (digit >= '0' && digit <= '9') {
      digits += digit;
      if (digits.size() > 32) digits.clear();
    } else if (digit == '#' && !digits.empty()) {
      codes.push_back(digits);
      digits.clear();
    } else {
      digits.clear();
    }
  });
  if (!receiver.usable()) return 0;
  for (size_t at = 0; at < samples.size(); at += block)
    receiver.listen(samples.data() + at, std::min(block, samples.size() - at));
  for (const auto& code : codes)
    if (code.empty() || code.size() > 32) __builtin_trap();
  return 0;
}
