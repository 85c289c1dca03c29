// Fuzzes the ZF200 reader's reply decoding with every input inside a valid arq reply frame:
// 02 81 01 SEQ, the package (TYPE and ID from bytes 1 and 2, LEN as BCD, the rest of the input as
// DATA), the CRC-16 and 03, so each input passes the frame checks. The frame reaches the service's
// re-assembly in chunks (sizes from byte 0) and the parser at once; the reply is then read as the
// command modules read theirs: response code and class, counted and BCD payload fields, and the
// EMV transaction result that follows two status bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/ArqFuzzSupport.h"
#include "readers/zf200/arq/ArqService.h"
#include "readers/zf200/arq/ArqTransceiver.h"
#include "readers/zf200/arq/EmvParam.h"

namespace {

using namespace lumo::zf200;

// The command modules' payload readers (payloadBcd is theirs).
struct Reader : ArqServerFunction {
  Reader() : ArqServerFunction(nullptr) {}
  using ArqServerFunction::payloadBcd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t n = std::min<size_t>(size - 3, ArqService::kMaxReplyData);
  const std::vector<uint8_t> frame = fuzzing::replyFrame(data[1], data[2], data + 3, n);

  // Re-assembly from chunks: the whole frame comes out as LEN + 4 bytes, once.
  static ArqService service;
  static const bool bound = [] {
    auto waiting = std::make_shared<ArqSimpleTransceiver>();
    int packageLen = 0;
    waiting->buildSendPackage(0x0B, 0x04, &packageLen);
    service.setTransceiver(waiting);
    return true;
  }();
  (void)bound;
  int whole = 0;
  for (size_t at = 0, k = 0; at < frame.size(); ++k) {
    const size_t piece = std::min<size_t>(1 + (data[0] * 7 + k * 13) % 64, frame.size() - at);
    const int r = service.arqOnFrameReceived(frame.data() + at, static_cast<int>(piece));
    at += piece;
    if (r > 0) {
      if (at != frame.size() || r != static_cast<int>(n) + 4) __builtin_trap();
      whole = r;
    }
  }
  if (whole == 0) __builtin_trap();  // a valid frame is never refused

  ArqSimpleTransceiver t;
  if (t.receiveframe(frame.data(), static_cast<int>(frame.size())) != static_cast<int>(n) + 4)
    __builtin_trap();
  t.setReceiveFlag(true);
  const int len = t.getFrameDataLen();
  if (len != static_cast<int>(n) - 2) __builtin_trap();
  (void)t.getFrameRespond();
  (void)t.check83TypeRespond();
  (void)t.check50TypeRespond();

  // Fields where the command modules read them: BCD numbers of 1, 2 and 4 bytes after the code,
  // a counted field (a one-byte or BCD count, then that many bytes), and fields at picked places.
  uint8_t out[1024];
  for (int width : {1, 2, 4}) {
    const auto v = Reader::payloadBcd(&t, 0, width);
    if (v && (*v < 0 || *v > ArqConverts::kMaxEightDigits)) __builtin_trap();
  }
  if (const auto count = Reader::payloadBcd(&t, 0, 2)) {
    const int c = static_cast<int>(*count);
    if (t.getFrameData(out, sizeof out, 2, c) > static_cast<int>(sizeof out)) __builtin_trap();
  }
  if (len > 0) {
    uint8_t head = 0;
    if (t.getFrameData(&head, 1, 0, 1) == 1) (void)t.getFrameData(out, sizeof out, 1, head);
  }
  const int at = data[0] & 0x3F;
  (void)t.getFrameData(out, sizeof out, at, data[1] & 0x3F);
  (void)t.getFrameData(out, sizeof out, at, len - at);

  // The EMV result: the payload after two 0 status bytes, as the transaction step reads it.
  if (len >= 0) {
    std::vector<uint8_t> reply(static_cast<size_t>(len) + 2, 0);
    if (t.getFrameData(reply.data() + 2, len, 0, len) != len) __builtin_trap();
    EmvReturn record;
    const int used = record.inEmvReturn(reply.data(), len + 2, 0);
    if (used > len + 2 || record.getDataLen() < 0 || record.getDataLen() > EmvReturn::kMaxData)
      __builtin_trap();
    if (used > 0 && (record.getTransRet() < -10000 || record.getResult() < -10000)) __builtin_trap();
  }
  return 0;
}
