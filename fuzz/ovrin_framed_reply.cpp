// Fuzzes the Ovrin reply parser with every input inside a valid reply frame: the fuzzer's bytes
// from byte 2 on are the frame's payload (00 CLASS SUB STATUS LEN DATA), wrapped in the head
// 0x6D, its two length bytes and the check byte, so each input passes the frame check and reaches
// the per-command walks. Byte 0 picks the kept request values and the parser's modes; byte 1 bit 0
// writes the data length LEN as the frame holds it (else the fuzzer's own LEN stands), bit 1 runs
// the repair mode. Nothing the parser reports reaches outside its field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/OvrinFuzzSupport.h"
#include "readers/ovrin/ReplyParser.h"

using namespace lumo::ovrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The parser takes frames of at most kMaxReplyFrame bytes: a longer payload would only meet its
  // first refusal.
  const size_t n = std::min(size - 2, kMaxReplyFrame - 4);
  std::vector<uint8_t> frame = {kReplyHead, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
  frame.insert(frame.end(), data + 2, data + 2 + n);
  // LEN (frame bytes 7 and 8) counts the data between byte 9 and the check byte.
  if ((data[1] & 0x01) && frame.size() >= 9) {
    const size_t len = frame.size() - 9;
    frame[7] = static_cast<uint8_t>(len >> 8);
    frame[8] = static_cast<uint8_t>(len & 0xFF);
  }
  frame.push_back(xorOf(frame.data(), frame.size()));

  fuzzing::parseBothVariants(frame, data[0], (data[1] & 0x02) != 0);
  return 0;
}
