// Fuzzes the Ovrin reply parser, audio and Bluetooth variants, on arbitrary reply frames. Byte 0
// picks the kept request values (02 93 and 02 A0 modes, control mode), the send mode and the
// communication mode; byte 1 sometimes turns the rest into a frame with a correct head, length and
// check byte, so that the fuzzer reaches the per-command walks. Every copy stays within its field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/ovrin/ReplyParser.h"

using namespace lumo::ovrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> frame(data + 2, data + size);
  if (data[1] & 0x80) {
    std::vector<uint8_t> f = {0x6D, static_cast<uint8_t>(frame.size() >> 8), static_cast<uint8_t>(frame.size())};
    f.insert(f.end(), frame.begin(), frame.end());
    f.push_back(xorOf(f.data(), f.size()));
    frame.swap(f);
  }
  for (auto variant : {ReplyParser::Variant::Audio, ReplyParser::Variant::Bluetooth}) {
    OvrinRequests requests(variant == ReplyParser::Variant::Audio ? OvrinRequests::Side::Audio
                                                                 : OvrinRequests::Side::Bluetooth);
    requests.kept().mode0293 = data[0] & 3;
    requests.kept().modeA0 = (data[0] >> 2) & 3;
    requests.kept().controlMode = data[0];
    requests.kept().randomLenA0 = data[0] & 7;
    ReplyParserHost host;
    ReplyParser parser(variant, requests, host);
    parser.modes().sendMode = (data[0] >> 4) & 1;
    parser.modes().communicationMode = (data[0] >> 5) & 3;
    parser.modes().deviceKind = (data[0] & 0x80) ? 5 : -1;
    parser.modes().repairRunning = (data[1] & 0x40) != 0;
    ParsedReply record;
    const int r = parser.ParseResult(frame.data(), frame.size(), record);
    if (r > 1 || r < -200) __builtin_trap();
    if (record.raw.len < 0 || static_cast<size_t>(record.raw.len) > kMaxReplyFrame) __builtin_trap();
    if (record.cardBlock.len > 500 || record.encPin.len > 50 || record.psamNo.len > 100) __builtin_trap();
  }
  return 0;
}
