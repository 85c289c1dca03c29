// Fuzzes the Ovrin reply parser, audio and Bluetooth variants, on arbitrary reply frames. Byte 0
// picks the kept request values (02 93 and 02 A0 modes, control mode), the send mode and the
// communication mode; byte 1 sometimes turns the rest into a frame with a correct head, length and
// check byte, so that the fuzzer reaches the per-command walks. Every copy stays within its field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/OvrinFuzzSupport.h"
#include "readers/ovrin/ReplyParser.h"

using namespace lumo::ovrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> frame(data + 2, data + size);
  if (data[1] & 0x80) {
    std::vector<uint8_t> f = {0x6D, static_cast<uint8_t>(frame.size() >> 8),
                              static_cast<uint8_t>(frame.size())};
    f.insert(f.end(), frame.begin(), frame.end());
    f.push_back(xorOf(f.data(), f.size()));
    frame.swap(f);
  }
  fuzzing::parseBothVariants(frame, data[0], (data[1] & 0x40) != 0);
  return 0;
}
