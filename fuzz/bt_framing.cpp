// Fuzzes the Bluetooth receive parsers under random chunking: AA/BB stuffing, C08 packets (both
// sub-protocols), C10 and C11 frames. Byte 0 picks the framing, byte 1 seeds the chunk sizes; the
// rest is what the reader sent. Every rebuilt reply then goes through its reply check. The
// parsers must read only bytes that arrived, never keep more than they were given, and an AA/BB
// reply must come back whole when stuffed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "readers/rivar/link/GA_BTReceiveParser.h"
#include "readers/rivar/link/GA_ValidateSignalResult.h"

namespace {

using lumo::rivar::GA_BTReceiveParser;
using lumo::rivar::GA_ValidateSignalResult;
using Bytes = std::vector<uint8_t>;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int framing = data[0] % 5;
  uint32_t seed = data[1] | 1u;
  const Bytes input(data + 2, data + size);
  GA_BTReceiveParser parser;
  GA_ValidateSignalResult validator;
  size_t at = 0;
  while (at < input.size()) {
    seed = seed * 1103515245u + 12345u;
    const size_t n = std::min(input.size() - at, static_cast<size_t>(1 + (seed >> 16) % 40));
    const Bytes chunk(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    GA_BTReceiveParser::Output out;
    switch (framing) {
      case 0:
        out = parser.handleAnalyseByteStuffingData_AABB(chunk);
        for (const Bytes& f : out.frames) {
          GA_BTReceiveParser again;
          const auto back = again.handleAnalyseByteStuffingData_AABB(GA_BTReceiveParser::addByteStuffing(f));
          check(back.frames.size() == 1 && back.frames[0] == f && again.buffer().empty());
          validator.validateSignalResult_C05(static_cast<int>(f.size()), f);
        }
        break;
      case 1:
      case 2:
        out = parser.handleAnalyseByteStuffingData_C08(chunk, framing - 1);
        for (const Bytes& f : out.frames) validator.validateSignalResult_C08(static_cast<int>(f.size()), f, framing - 1);
        break;
      case 3:
        out = parser.handleAnalyseByteStuffingData_C10(chunk);
        for (const Bytes& f : out.frames) validator.validateSignalResult_C10(static_cast<int>(f.size()), f);
        break;
      default:
        out = parser.handleAnalyseByteStuffingData_C11(chunk);
        for (const Bytes& f : out.frames) validator.validateSignalResult_C11(static_cast<int>(f.size()), f, false);
        break;
    }
    check(parser.buffer().size() <= at);
    check(parser.level2().size() <= at);
  }
  return 0;
}
