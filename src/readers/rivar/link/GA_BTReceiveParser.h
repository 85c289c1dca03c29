#pragma once
// Rebuilds reader replies from the chunks a Bluetooth transport delivers, for each framing:
// AA/BB byte stuffing (client code 7), channel frames by their length (13), C08 packets with a
// second level that joins long messages (11) and C10 frames (12). Each feed returns the replies
// that are complete; what is left stays buffered for the next chunk. Only bytes that arrived are
// read. One parser belongs to one thread (the engine's validation thread).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::rivar {

class GA_BTReceiveParser {
 public:
  using Bytes = std::vector<uint8_t>;

  struct Output {
    std::vector<Bytes> frames;  // complete replies, oldest first (stuffing removed)
    int truncated = 0;          // AA/BB replies cut short by the start of the next one
    int badPackets = 0;         // C08 packets with a first byte that is neither F0 nor F1
  };

  // AA, the bytes with CC before every AA, BB and CC, BB.
  static Bytes addByteStuffing(const Bytes& frame);
  // CC followed by CC, BB or AA stands for that byte; any other byte stands for itself.
  static Bytes removeByteStuffing(const Bytes& inner);
  // The reader's start-up packet 66 07 00 3F 00 00 03 E8 01 BD is in the chunk.
  static bool isStartUpPacket(const Bytes& chunk);
  // The C08 packets of a frame (its first byte dropped; F1: one packet; else F0 packets of at
  // most `payloadSize` bytes), each closed by the two's complement of its byte sum.
  static std::vector<Bytes> repackageForC08_BLE_Array(const Bytes& frame, int payloadSize);
  static uint8_t calculateC08_BleChecksum(const Bytes& bytes);

  // The longest AA/BB reply the buffer holds: its AA and the longest reply these frames carry (an
  // ID, a byte, a 16-bit length, 65535 bytes and a check byte) with every byte escaped.
  static constexpr size_t kMaxStuffedReply = 1 + 2 * (4 + 0xFFFF + 1);

  // A reply ends at an unescaped BB; an unescaped AA starts a new one (a reply still open is
  // then counted as truncated and dropped). A first chunk that does not start with AA is dropped.
  // A reply longer than kMaxStuffedReply without its BB is dropped and counted as truncated, and
  // the next AA, wherever it comes, starts the next reply.
  // The stuffing is read byte by byte as it arrives, not by searching the hex text of the buffer
  // for "BBAA" and "CCCCBB" after a 0.15 s quiet time: a search of the text takes a reply that
  // ends in an escaped BB (CC CC CC BB) for complete and can cut a reply where those digits meet
  // across byte boundaries, so a reply would be lost or damaged; here a reply is complete the
  // moment its own closing BB arrives.
  Output handleAnalyseByteStuffingData_AABB(const Bytes& chunk);
  // Channel frames: AA 51 or AA F1 50 (an old reply) takes the whole buffer; otherwise frames by
  // the length their header gives.
  Output handleAnalyseByteStuffingData_C11(const Bytes& chunk);
  Output handleAnalyseByteStuffingData_C08(const Bytes& chunk, int subProtocol);
  Output handleAnalyseByteStuffingData_C10(const Bytes& chunk);

  // Empties the buffers (both levels).
  void clear();
  void clearPrimary() {
    buffer_.clear();
    escaped_ = false;
    resync_ = false;
  }
  const Bytes& buffer() const { return buffer_; }
  const Bytes& level2() const { return level2_; }

 private:
  void handleAnalyseByteStuffingData_C08_Level2(const Bytes& packet, int subProtocol, Output& out);

  Bytes buffer_;
  Bytes level2_;
  bool collecting_ = false;
  bool escaped_ = false;  // AA/BB: the last byte of the open reply was an unescaped CC
  bool resync_ = false;   // AA/BB: an overlong reply was dropped; the next AA starts a reply
};

}  // namespace lumo::rivar
