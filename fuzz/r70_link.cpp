// Fuzzes the R70 reader's receive path: the bytes are cut into notification chunks (sizes from
// byte 0) and assembled into packets; each packet, and the whole input, goes through the frame
// reader and the command client's decoding; byte 1 sometimes wraps the rest as a well-formed frame
// so the fuzzer reaches the reply decoding past the checks. The card-data blocks the engine reads
// (track text cutting, card info) get the raw text too.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "readers/r70/BlueToothSDK.h"
#include "readers/r70/CardData.h"
#include "readers/r70/Crypto.h"
#include "readers/r70/TransClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::r70;
  if (size < 2) return 0;
  const uint8_t chunking = data[0];
  Bytes rest(data + 2, data + size);
  Bytes bytes = (data[1] & 0x80) && !rest.empty() && rest.size() <= kMaxSendBody ? Crypto::GetSendBytes(rest) : rest;

  uint8_t out[kMaxRecvBody];
  (void)GetRecvBytes(bytes.data(), static_cast<int>(bytes.size()), out, sizeof out);
  (void)TransClient::getRsp(BtRsp{1, bytes});

  std::deque<Bytes> queue;
  const size_t piece = 1 + chunking % 40;
  for (size_t at = 0; at < bytes.size(); at += piece)
    queue.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + piece)));
  while (queueHoldsWholePacket(queue)) {
    Bytes packet = takePacket(queue);
    if (packet.empty()) break;
    Rsp rsp = TransClient::getRsp(BtRsp{1, packet});
    (void)rsp;
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string t2, t3, pan, expiry;
  GetTrack2AndTrack3(text, t2, t3);
  (void)GetCardInfo(t2, pan, expiry);
  (void)GetTrack(t2);
  return 0;
}
