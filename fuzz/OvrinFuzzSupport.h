#pragma once
// What the Ovrin reply fuzz targets share: one frame parsed by both variants of the reply parser,
// audio and Bluetooth, with the kept request values and the parser's modes taken from one byte,
// and what the parser reports checked to stay within its fields.
#include <cstdint>
#include <vector>

#include "readers/ovrin/ReplyParser.h"

namespace lumo::ovrin::fuzzing {

inline void parseBothVariants(const std::vector<uint8_t>& frame, uint8_t modes, bool repairRunning) {
  for (auto variant : {ReplyParser::Variant::Audio, ReplyParser::Variant::Bluetooth}) {
    OvrinRequests requests(variant == ReplyParser::Variant::Audio ? OvrinRequests::Side::Audio
                                                                  : OvrinRequests::Side::Bluetooth);
    requests.kept().mode0293 = modes & 3;
    requests.kept().modeA0 = (modes >> 2) & 3;
    requests.kept().controlMode = modes;
    requests.kept().randomLenA0 = modes & 7;
    ReplyParserHost host;
    ReplyParser parser(variant, requests, host);
    parser.modes().sendMode = (modes >> 4) & 1;
    parser.modes().communicationMode = (modes >> 5) & 3;
    parser.modes().deviceKind = (modes & 0x80) ? 5 : -1;
    parser.modes().repairRunning = repairRunning;
    ParsedReply record;
    const int r = parser.ParseResult(frame.data(), frame.size(), record);
    if (r > kPrintPackageMissing || r < -200) __builtin_trap();
    if (record.raw.len < 0 || static_cast<size_t>(record.raw.len) > kMaxReplyFrame) __builtin_trap();
    if (record.cardBlock.len > 500 || record.encPin.len > 50 || record.psamNo.len > 100) __builtin_trap();
  }
}

}  // namespace lumo::ovrin::fuzzing
