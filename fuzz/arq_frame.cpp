// Fuzzes the ZF200 reader's reply path: the received bytes are cut into chunks (sizes taken from
// the input) and fed to the arq service's re-assembly, which hands whole frames to the parser; the
// same bytes also go to the parser at once, and to the EMV result record's reader at an offset
// picked by byte 1. Byte 0 picks the chunk sizes; byte 1 sometimes turns the rest into a
// well-formed frame with that content, so the fuzzer reaches the reply accessors.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/ArqFuzzSupport.h"
#include "readers/zf200/arq/ArqService.h"
#include "readers/zf200/arq/ArqTransceiver.h"
#include "readers/zf200/arq/EmvParam.h"

namespace {

using lumo::zf200::ArqConverts;
using lumo::zf200::ArqService;
using lumo::zf200::ArqSimpleTransceiver;
using lumo::zf200::CRC16;

std::vector<uint8_t> wellFormed(const uint8_t* data, size_t n) {
  return lumo::zf200::fuzzing::replyFrame(0x0B, 0x04, data, n > 1013 ? 1013 : n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t chunking = data[0];
  std::vector<uint8_t> bytes =
      (data[1] & 0x80) ? wellFormed(data + 2, size - 2) : std::vector<uint8_t>(data + 2, data + size);

  // The EMV result record: never reads past the bytes, never keeps more than its data buffer.
  {
    lumo::zf200::EmvReturn record;
    const int at = data[1] & 0x07;
    const int used = record.inEmvReturn(data + 2, static_cast<int>(size - 2), at);
    if (used > 0 &&
        (static_cast<size_t>(at + used) > size - 2 || record.getDataLen() > lumo::zf200::EmvReturn::kMaxData))
      __builtin_trap();
  }

  ArqSimpleTransceiver direct;
  if (direct.receiveframe(bytes.data(), static_cast<int>(bytes.size())) >= 0) {
    direct.setReceiveFlag(true);
    uint8_t out[1024];
    const int len = direct.getFrameDataLen();
    (void)direct.getFrameRespond();
    (void)direct.check83TypeRespond();
    (void)direct.check50TypeRespond();
    (void)direct.getFrameData(out, sizeof out, 0, len);
    (void)direct.getFrameData(out, sizeof out, data[1] & 0x3F, 8);
  }

  ArqService service;
  auto waiting = std::make_shared<ArqSimpleTransceiver>();
  int packageLen = 0;
  waiting->buildSendPackage(0x0B, 0x04, &packageLen);
  service.setTransceiver(waiting);
  size_t at = 0;
  for (size_t k = 0; at < bytes.size(); ++k) {
    // Chunk sizes 1 to 64 from the selector and the position, or 20 as the link sends them.
    size_t n =
        (chunking & 0x80) ? 20 : 1 + ((chunking * 31 + k * 17 + (at < bytes.size() ? bytes[at] : 0)) % 64);
    if (n > bytes.size() - at) n = bytes.size() - at;
    service.arqOnFrameReceived(bytes.data() + at, static_cast<int>(n));
    at += n;
  }
  return 0;
}
