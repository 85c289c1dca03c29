// The arq frame both ways: writer and CRC, package builder, parser, reply accessors, BCD, and the
// service's re-assembly of received chunks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "readers/zf200/arq/ArqService.h"
#include "readers/zf200/arq/ArqTransceiver.h"
#include "support/LumoTest.h"
#include "readers/zf200/ArqTestSupport.h"

namespace lumo::zf200 {
namespace {

using testing::hex;

// Turns a spaced hex dump into bytes by dropping the blanks before decoding. The decoder's result
// is dereferenced unchecked, so the text must hold nothing but whole hex pairs and spaces; a
// typing error here ends in undefined behaviour rather than in a failed expectation.
Bytes fromHex(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  return *platform::crypto::hexDecode(digits);
}

// A reply frame written by hand: 02, header, SEQ, TYPE, ID, LEN, DATA, CRC, 03.
Bytes replyFrame(const Bytes& header, uint8_t type, uint8_t id, const Bytes& data) {
  // The fixed part grows to eight bytes: 02 at index 0, the header at 1 and 2, SEQ 05 at 3, type
  // at 4, id at 5, LEN at 6 and 7. DATA therefore begins at index 8, which the tests rely on when
  // they damage single bytes.
  Bytes f = {0x02};
  f.insert(f.end(), header.begin(), header.end());
  f.insert(f.end(), {0x05, type, id});
  f.resize(f.size() + 2);
  // LEN is two BCD bytes, so 16 data bytes are announced as 00 16, not 00 10. It has to be written
  // before the CRC is taken, because the CRC covers it.
  ArqConverts::dec2Bcd(static_cast<long>(data.size()), f.data(), static_cast<int>(f.size()) - 2, 2);
  f.insert(f.end(), data.begin(), data.end());
  // The sum starts at index 1 and runs over size - 1 bytes, leaving out the leading 02 but taking
  // in header, SEQ, LEN and DATA. It goes out low byte first.
  uint16_t crc = static_cast<uint16_t>(CRC16::crc16(0, f.data(), 1, static_cast<int>(f.size()) - 1));
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(0x03);
  return f;
}

// Stands in for the transport: it copies each frame, since the pointer need not outlive the call,
// and reports the count it took. A shortBy other than 0 makes that count differ from len, which
// the service must treat as a failed send.
class RecordingTransmit : public DataTransmit {
 public:
  int _arq_send_frame(const uint8_t* frame, int len) override {
    frames.emplace_back(frame, frame + len);
    return len + shortBy;
  }
  std::vector<Bytes> frames;
  int shortBy = 0;
};

// ---------------------------------------------------------------------------------------------

TEST(ArqConvertsTest, BcdBothWays) {
  // The third argument of bcd2Dec is a byte offset, so one byte from offset 1 reads 34, and a
  // count of 0 gives 0.
  const uint8_t b1234[] = {0x12, 0x34};
  EXPECT_EQ(ArqConverts::bcd2Dec(b1234, 2), 1234);
  EXPECT_EQ(ArqConverts::bcd2Dec(b1234, 1, 1), 34);
  EXPECT_EQ(ArqConverts::bcd2Dec(b1234, 0), 0);
  // Nibbles are weighted, not checked: 1A gives 1 * 10 + 10 = 20. Callers that need real decimal
  // digits have to check the range of the result themselves.
  const uint8_t nibbles[] = {0x1A};  // a nibble above 9 weighs in
  EXPECT_EQ(ArqConverts::bcd2Dec(nibbles, 1), 20);
  struct {
    long value;
    int n;
    const char* bytes;
  } cases[] = {{1234, 2, "12 34"}, {567, 1, "67"}, {7, 3, "00 00 07"}, {1500, 4, "00 00 15 00"}, {-5, 2, "00 00"}};
  for (const auto& c : cases) {
    Bytes out(static_cast<size_t>(c.n));
    ArqConverts::dec2Bcd(c.value, out.data(), c.n);
    EXPECT_EQ(hex(out), c.bytes) << c.value;
  }
}

// Sends built packages through the recording transport and compares whole frames. A package is
// type, id, LEN and DATA; the service wraps it in seven more bytes: 02, two header bytes, SEQ, two
// CRC bytes and 03. Two parameters thus make a package of 6 and a frame of 13.
TEST(ArqFrameWriterTest, FramesCarrySeqCrcAndLength) {
  ArqService service;
  auto transmit = std::make_shared<RecordingTransmit>();
  service.setDataTransmit(std::make_shared<DataTransmitWrapper>(transmit));
  struct {
    int seq;
    uint8_t type, id;
    Bytes params;
    const char* frame;
  } cases[] = {
      {2, 0x0B, 0x04, {}, "02 81 01 02 0B 04 00 00 AA FC 03"},
      {3, 0x0B, 0x02, {0x01, 0x01}, "02 81 01 03 0B 02 00 02 01 01 87 B1 03"},
  };
  for (const auto& c : cases) {
    ArqSimpleTransceiver t;
    t.appendParameter(c.params.data(), static_cast<int>(c.params.size()));
    int len = 0;
    uint8_t* package = t.buildSendPackage(c.type, c.id, &len);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(len, static_cast<int>(c.params.size()) + 4);
    // The value set here goes out unchanged as SEQ, so sending does not advance the counter first.
    // That lets the expected frames and their CRCs be fixed text.
    ArqService::frame_sequence = c.seq;
    // No length is passed along with the package, so the size of the frame comes from the LEN
    // bytes inside it.
    EXPECT_EQ(service.arqSendFrame(package), 0);
    EXPECT_EQ(hex(transmit->frames.back()), c.frame);
  }
  // A transport that takes another count fails the send.
  transmit->shortBy = -1;
  ArqSimpleTransceiver t;
  int len = 0;
  EXPECT_EQ(service.arqSendFrame(t.buildSendPackage(0x00, 0x01, &len)), -1);
  // The counter is static and outlives this service. Without the reset, later tests in the same
  // process would start from the 3 left by the last case.
  ArqService::frame_sequence = 1;
}

// A missing transport has its own code, -1000, distinct from the -1 of a transport that took the
// wrong count.
TEST(ArqFrameWriterTest, NoTransportIsMinus1000) {
  ArqService service;
  ArqSimpleTransceiver t;
  int len = 0;
  EXPECT_EQ(service.arqSendFrame(t.buildSendPackage(0x0B, 0x04, &len)), -1000);
}

// Both sides of the size limit. Building consumes the parameter list whether it succeeds or not,
// so parameters of a refused command cannot slip into the next one.
TEST(ArqPackageTest, AtMost1024DataBytesAndTheListStartsEmptyAgain) {
  ArqSimpleTransceiver t;
  Bytes big(1024, 0x5A);
  t.appendParameter(big.data(), 1024);
  int len = 0;
  uint8_t* package = t.buildSendPackage(0x08, 0x04, &len);
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(len, 1028);
  // LEN 1024 in BCD, 10 24; the returned length of 1028 adds the four bytes of type, id and LEN.
  EXPECT_EQ(package[2], 0x10);
  EXPECT_EQ(package[3], 0x24);
  EXPECT_TRUE(t.toByteArray().empty());

  big.push_back(0x5A);
  t.appendParameter(big.data(), 1025);
  EXPECT_EQ(t.buildSendPackage(0x08, 0x05, &len), nullptr);
  EXPECT_EQ(t.getCurrentCmdId(), 0x04);  // the command in progress is unchanged
  EXPECT_TRUE(t.toByteArray().empty());  // nothing left over for the next command
}

// A refused package fails the exchange unsent and leaves no reply behind: the previous command's
// reply no longer reads as one.
TEST(ArqPackageTest, ARefusedPackageLeavesTheReceiveFlagClear) {
  ArqService service;
  auto transmit = std::make_shared<RecordingTransmit>();
  service.setDataTransmit(std::make_shared<DataTransmitWrapper>(transmit));
  ArqServerFunction function(&service);
  ArqSimpleTransceiver t;
  const Bytes previous = replyFrame({0x81, 0x01}, 0x0B, 0x04, {0x00, 0x00, 0x12, 0x34});
  // receiveframe stores the reply but does not raise the flag; setting it by hand puts the
  // transceiver in the state after a completed command, where the accessors would answer 0 as
  // response code.
  ASSERT_GT(t.receiveframe(previous.data(), static_cast<int>(previous.size())), 0);
  t.setReceiveFlag(true);
  const Bytes big(1025, 0x5A);
  t.appendParameter(big.data(), 1025);
  // The 1025 bytes make the package builder refuse, which comes back as -2. The flag has to be
  // cleared on this path too, or getFrameRespond would report the earlier command's success for a
  // command that was not sent.
  EXPECT_EQ(function.sendRecvMessage(0x08, 0x05, &t), -2);
  EXPECT_TRUE(transmit->frames.empty());
  EXPECT_FALSE(t.getReceiveFlag());
  EXPECT_EQ(t.getFrameRespond(), -1);
}

TEST(ArqPackageTest, TimeOutIgnoresNegativeValues) {
  ArqSimpleTransceiver t;
  EXPECT_EQ(t.getArqTimeOut(), 3000);
  t.setArqTimeOut(1200);
  t.setArqTimeOut(-5);
  EXPECT_EQ(t.getArqTimeOut(), 1200);
  // Called without an argument, the setter restores the default of 3000, whereas a negative value
  // leaves the current one in place.
  t.setArqTimeOut();
  EXPECT_EQ(t.getArqTimeOut(), 3000);
}

// ---------------------------------------------------------------------------------------------

TEST(ArqReceiveFrameTest, FindsTheFirstValidFrame) {
  const Bytes good = replyFrame({0x81, 0x01}, 0xE0, 0x01, {0x00, 0x00, 0x12, 0x34});
  Bytes badCrc = good;
  // With four data bytes the CRC sits at index 12 and 13, so this flips its low byte and leaves
  // DATA and the closing 03 intact.
  badCrc[12] ^= 0xFF;
  Bytes noEnd = good;
  noEnd.back() = 0x00;
  auto concat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct {
    const char* what;
    Bytes run;
    int result;
  } cases[] = {
      {"one frame", good, 8},
      {"header 01 81", replyFrame({0x01, 0x81}, 0xE0, 0x01, {0x00, 0x00, 0x12, 0x34}), 8},
      {"bytes before the start", concat({{0x55, 0x03, 0x81}, good}), 8},
      {"bad CRC, then a good frame", concat({badCrc, good}), 8},
      {"no 03, then a good frame", concat({noEnd, good}), 8},
      {"a 02 inside a bad header starts a frame", concat({{0x02, 0x81}, good}), 8},
      {"header 81 81", replyFrame({0x81, 0x81}, 0xE0, 0x01, {0x00, 0x00}), -1},
      {"cut short", Bytes(good.begin(), good.end() - 1), -1},
      {"bad CRC only", badCrc, -1},
      {"LEN 0000", replyFrame({0x81, 0x01}, 0xE0, 0x01, {}), 4},
      {"LEN above the buffer", fromHex("02 81 01 05 E0 01 10 25 00 00"), -1},
      {"empty", {}, -1},
  };
  // The result counts what is kept of the frame: type, id, two LEN bytes and DATA, so four data
  // bytes give 8 and LEN 0000 gives 4. After a failed candidate the search goes on inside the
  // bytes already seen: in 02 81 02 81 01 the second 02 stands where a header byte was expected,
  // and skipping past it would lose the good frame.
  for (const auto& c : cases) {
    ArqSimpleTransceiver t;
    t.appendParameter(0x55);  // a command being built while a reply arrives keeps its parameters
    EXPECT_EQ(t.receiveframe(c.run.data(), static_cast<int>(c.run.size())), c.result) << c.what;
    EXPECT_EQ(hex(t.toByteArray()), "55") << c.what;
    if (c.result == 8) {
      // The buffer begins at the type byte; 02, header, SEQ, CRC and 03 are not copied into it.
      Bytes copied(t.getTransceiverBuffer(), t.getTransceiverBuffer() + 8);
      EXPECT_EQ(hex(copied), "E0 01 00 04 00 00 12 34") << c.what;
    }
  }
}

// The first two DATA bytes are the response code, read as a signed 16-bit number, high byte first:
// 83 05 is 33541 - 65536 = -31995. The 83 check maps it to -(3000 + 5) and the 50 check maps 50 01
// to -(5000 + 1); each gives 0 for other codes. The payload length is DATA less 2, so it turns
// negative when the code itself is incomplete, and the response is then -1.
TEST(ArqReceiveFrameTest, ReplyAccessors) {
  struct {
    Bytes data;
    int dataLen, respond, c83, c50;
  } cases[] = {
      {{0x00, 0x00, 0x12, 0x34}, 2, 0, 0, 0},
      {{0x83, 0x05}, 0, -31995, -3005, 0},
      {{0x50, 0x01}, 0, 20481, 0, -5001},
      {{}, -2, -1, 0, 0},
      {{0x83}, -1, -1, 0, 0},
  };
  for (const auto& c : cases) {
    ArqSimpleTransceiver t;
    Bytes f = replyFrame({0x81, 0x01}, 0x0B, 0x04, c.data);
    ASSERT_GT(t.receiveframe(f.data(), static_cast<int>(f.size())), 0);
    EXPECT_EQ(t.getFrameRespond(), -1);  // no reply until the flag is set
    EXPECT_EQ(t.getFrameDataLen(), 0);
    t.setReceiveFlag(true);
    EXPECT_EQ(t.getFrameDataLen(), c.dataLen) << hex(c.data);
    EXPECT_EQ(t.getFrameRespond(), c.respond) << hex(c.data);
    EXPECT_EQ(t.check83TypeRespond(), c.c83) << hex(c.data);
    EXPECT_EQ(t.check50TypeRespond(), c.c50) << hex(c.data);
  }
}

// The arguments are target, target size, offset into the payload and count. Offset 0 is the byte
// after the response code, hence 12. A clear flag gives -1, a range that does not fit gives -2,
// and success gives the count copied.
TEST(ArqReceiveFrameTest, PayloadCopiesCheckBufferAndRange) {
  ArqSimpleTransceiver t;
  Bytes f = replyFrame({0x81, 0x01}, 0xE0, 0x01, {0x00, 0x00, 0x12, 0x34});
  t.receiveframe(f.data(), static_cast<int>(f.size()));
  uint8_t out[4] = {};
  EXPECT_EQ(t.getFrameData(out, 4, 0, 2), -1);  // flag clear
  t.setReceiveFlag(true);
  EXPECT_EQ(t.getFrameData(out, 4, 0, 2), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_EQ(t.getFrameData(out, 1, 0, 2), -2);   // buffer too small
  EXPECT_EQ(t.getFrameData(out, 4, 1, 2), -2);   // past the payload
  EXPECT_EQ(t.getFrameData(out, 4, -1, 1), -2);  // before it
}

// ---------------------------------------------------------------------------------------------
// Re-assembly of chunks on the receive side: the service parses once the frame is whole.

class ArqReassemblyTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    service.setTransceiver(std::make_shared<ArqSimpleTransceiver>());
  }
  int feed(const Bytes& chunk) { return service.arqOnFrameReceived(chunk.data(), static_cast<int>(chunk.size())); }
  ArqService service;
};

// Feeds each case chunk by chunk and checks every return value: 0 means the frame is still
// incomplete, -1 that the chunk or the collected bytes were refused, and a positive number is the
// parsed size, here 4 + 16 = 20. Most refusals are followed by a good frame, to show that
// collected bytes were discarded and the service is idle again.
TEST_F(ArqReassemblyTest, ChunkRules) {
  const Bytes frame = replyFrame({0x81, 0x01}, 0x0B, 0x04, Bytes(16, 0x31));  // 27 bytes
  // Takes the half-open range from..to, so piece(0, 20) and piece(20, 27) join without a gap or an
  // overlap.
  auto piece = [&](size_t from, size_t to) { return Bytes(frame.begin() + static_cast<long>(from), frame.begin() + static_cast<long>(to)); };
  struct Step {
    Bytes chunk;
    int result;
  };
  struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"whole", {{frame, 20}}},
      {"20-byte pieces", {{piece(0, 20), 0}, {piece(20, 27), 20}}},
      {"a first piece under 8 bytes waits", {{piece(0, 5), 0}, {piece(5, 20), 0}, {piece(20, 27), 20}}},
      {"an empty chunk", {{{}, -1}, {piece(0, 20), 0}, {{}, 0}, {piece(20, 27), 20}}},
      {"a chunk not starting with 02 while idle", {{piece(1, 27), -1}, {frame, 20}}},
      {"a piece past the frame's end, then a new frame", {{piece(0, 20), 0}, {Bytes(30, 0x03), -1}, {frame, 20}}},
      {"a last piece running past the frame's end", {{piece(0, 20), 0}, {[&] { Bytes b = piece(20, 27); b.push_back(0x02); b.push_back(0x81); return b; }(), 20}}},
      {"two frames in the first piece", {{[&] { Bytes two = frame; two.insert(two.end(), frame.begin(), frame.end()); return two; }(), 20}}},
      {"LEN above 1013", {{fromHex("02 81 01 05 0B 04 10 14 00 00"), -1}, {frame, 20}}},
      {"a bad CRC is refused, the next frame parses", {{[&] { Bytes b = frame; b[10] ^= 1; return b; }(), -1}, {frame, 20}}},
      {"LEN FFFF", {{fromHex("02 81 01 05 0B 04 FF FF 00 00"), -1}, {frame, 20}}},
      {"LEN 9999", {{fromHex("02 81 01 05 0B 04 99 99 00 00"), -1}, {frame, 20}}},
      // A frame that never ends is refused once it holds its 1024 bytes; what follows while idle
      // is dropped, and the next frame start is read again.
      {"a 1013-byte frame that never ends", [&] {
         // 1013 is the largest LEN accepted, since 8 bytes before DATA and 3 after it make exactly
         // 1024. These 8 bytes plus 50 chunks of 20 give 1008, still waiting; the next chunk would
         // make 1028.
         std::vector<Step> steps = {{fromHex("02 81 01 05 0B 04 10 13"), 0}};
         for (int i = 0; i < 50; ++i) steps.push_back({Bytes(20, 0x5A), 0});  // 1008 bytes
         steps.push_back({Bytes(20, 0x5A), -1});                             // past 1024: refused
         // Now idle, the service drops each chunk because it does not begin with 02, rather than
         // collecting it.
         for (int i = 0; i < 100; ++i) steps.push_back({Bytes(20, 0x5A), -1});
         steps.push_back({frame, 20});
         return steps;
       }()},
  };
  for (const auto& c : cases) {
    // A service per case keeps a half-collected frame from leaking into the next one.
    ArqService fresh;
    fresh.setTransceiver(std::make_shared<ArqSimpleTransceiver>());
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(fresh.arqOnFrameReceived(c.steps[i].chunk.data(), static_cast<int>(c.steps[i].chunk.size())),
                c.steps[i].result)
          << c.what << ", step " << i;
  }
}

// Without a transceiver there is nothing to parse into, so even a valid frame gives -1. The
// fixture's service has one and accepts the same bytes: 4 + 2 = 6.
TEST_F(ArqReassemblyTest, NoTransceiverDropsTheChunk) {
  ArqService bare;
  const Bytes frame = replyFrame({0x81, 0x01}, 0x0B, 0x04, {0x00, 0x00});
  EXPECT_EQ(bare.arqOnFrameReceived(frame.data(), static_cast<int>(frame.size())), -1);
  EXPECT_EQ(feed(frame), 6);
}

}  // namespace
}  // namespace lumo::zf200
