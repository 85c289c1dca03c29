// Fuzzes the R70 reader's reply decoding with every input inside a valid reply frame: the
// fuzzer's bytes from byte 1 on are the reply body (status, second header byte, content), put in
// the inner frame (length, body, check byte, zero padding), encrypted under the link key and
// wrapped in the outer frame (length, ciphertext, check byte), so each input passes both checks.
// The frame arrives in notification chunks (sizes from byte 0) and goes through the transport's
// packet assembly, the command client's decoding, and the card-data readers that take the reply's
// content: the device information text, the track text, the card number and expiry, the card
// sequence number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/r70/BlueToothSDK.h"
#include "readers/r70/CardData.h"
#include "readers/r70/Crypto.h"
#include "readers/r70/RQEMV.h"
#include "readers/r70/TransClient.h"

using namespace lumo::r70;

namespace {

// A reply frame as the reader writes it, under the link key the library starts with.
Bytes replyFrame(const uint8_t* body, size_t n) {
  Bytes inner{static_cast<uint8_t>((n + 1) >> 8), static_cast<uint8_t>((n + 1) & 0xFF)};
  inner.insert(inner.end(), body, body + n);
  inner.push_back(CommCalcXOR(inner.data(), static_cast<int>(inner.size())));
  while (inner.size() % 8 != 0) inner.push_back(0);
  Bytes frame(2 + inner.size() + 1, 0);
  const auto key = Crypto::communicateKey();
  if (Des(key.data(), inner.data(), static_cast<int>(inner.size()), frame.data() + 2, 0) !=
      static_cast<int>(inner.size()))
    return {};
  frame[0] = static_cast<uint8_t>((inner.size() + 1) >> 8);
  frame[1] = static_cast<uint8_t>((inner.size() + 1) & 0xFF);
  frame.back() = CommCalcXOR(frame.data(), static_cast<int>(frame.size()) - 1);
  return frame;
}

std::string textOf(const Bytes& b) {
  std::string s(b.begin(), b.end());
  const auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static RQEMVEx* engine = [] {
    lumo::platform::RunLoop::setMainThread();
    lumo::platform::Clock::useVirtual(lumo::platform::WallTime{});  // nothing runs on its own
    Crypto::resetWorkKey();
    return new RQEMVEx();
  }();
  // A body of up to 512 bytes is taken; the longer ones (up to 1021 fit the ciphertext) test the
  // refusal past it.
  const size_t n = std::min<size_t>(size - 1, kMaxRecvCipher - 3);
  const Bytes frame = replyFrame(data + 1, n);
  if (frame.empty()) return 0;

  // Through the transport's packet assembly, in notification chunks.
  std::deque<Bytes> queue;
  const size_t piece = 1 + data[0] % 40;
  for (size_t at = 0; at < frame.size(); at += piece)
    queueChunk(queue, Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                            frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + piece))));
  if (queuedBytes(queue) > kMaxQueuedBytes) __builtin_trap();
  const Bytes packet = takePacket(queue);
  if (packet != frame) __builtin_trap();  // a whole frame of at most 1027 bytes is handed on whole

  const Rsp rsp = TransClient::getRsp(BtRsp{1, packet});
  const bool bodyTaken = n >= 1 && n <= static_cast<size_t>(kMaxRecvBody);
  if ((rsp.status == 5) == bodyTaken) __builtin_trap();  // every body that fits is decoded
  if (rsp.status == 5) return 0;

  const std::string text = textOf(rsp.content);
  (void)engine->parseDeviceInfo(text);
  std::string track2, track3, cardNo, expiry, out;
  GetTrack2AndTrack3(text, track2, track3);
  (void)GetCardInfo(track2, cardNo, expiry);
  (void)GetTrack(track2);
  const Bytes key(16, 0x11);
  (void)GetEncryptMagsData(track2, track3, "12345678", "000001", key, cardNo, expiry, out);
  (void)GetEncryptICCData(track2, toHex(rsp.content), "12345678", "000001", key, cardNo, expiry, out);
  std::string icText = track2;
  (void)ProcessICMagsData(icText);
  (void)ProcessMagsData(track3);
  (void)GetEncryptPinData(text, "12345678", "000001", key, cardNo, out);
  (void)cardSeqNoHex(rsp.content);
  return 0;
}
