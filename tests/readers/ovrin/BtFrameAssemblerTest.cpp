// Bluetooth link frames of the Ovrin reader: building command frames, and gathering reply frames
// from notification values however the radio cuts them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypto/Crypto.h"
#include "readers/ovrin/BtFrameAssembler.h"

namespace lumo::ovrin {
namespace {

using Outcome = BtFrameAssembler::Outcome;

// A reply frame written by hand: 6D, N, payload, check byte (optionally spoilt).
Bytes btReplyFrame(const Bytes& payload, bool spoil = false) {
  Bytes f{0x6D, static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size() & 0xFF)};
  f.insert(f.end(), payload.begin(), payload.end());
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(static_cast<uint8_t>(x ^ (spoil ? 0x01 : 0)));
  return f;
}

Bytes btSlice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(OvrinBtFrames, CommandFrames) {
  EXPECT_EQ(platform::crypto::hexEncode(*makeBtFrame({})), "4D00004D");
  EXPECT_EQ(platform::crypto::hexEncode(*makeBtFrame({0x02, 0x80})), "4D00020280CD");
  EXPECT_EQ(makeBtFrame(Bytes(2045, 0))->size(), 2049u);
  EXPECT_FALSE(makeBtFrame(Bytes(2046, 0)));
}

TEST(OvrinBtFrames, ReassemblyFromNotifications) {
  const Bytes a = btReplyFrame({0x02, 0x80, 0x00, 0x01, 0x02});  // 9 bytes
  const Bytes big = btReplyFrame(Bytes(300, 0x5A));              // first length byte 01
  const Bytes longReply = btReplyFrame(Bytes(2045, 0x33));       // 2049 bytes in all
  Bytes overlong = a;
  overlong.push_back(0x00);
  const struct {
    const char* name;
    std::vector<Bytes> values;
    std::vector<Outcome> outcomes;
    const Bytes* delivered = nullptr;  // the frame handed on (the short reply unless named)
  } cases[] = {
      {"one notification", {a}, {Outcome::Frame}},
      {"three notifications",
       {btSlice(a, 0, 3), btSlice(a, 3, 6), btSlice(a, 6, 9)},
       {Outcome::Waiting, Outcome::Waiting, Outcome::Frame}},
      {"a head before its length",
       {btSlice(big, 0, 1), btSlice(big, 1, 200), btSlice(big, 200, big.size())},
       {Outcome::Waiting, Outcome::Waiting, Outcome::Frame},
       &big},
      {"a bad first byte is dropped and the next value starts again",
       {Bytes{0x4D, 0x00}, a},
       {Outcome::Dropped, Outcome::Frame}},
      {"one value past the frame's end", {overlong, a}, {Outcome::LengthError, Outcome::Frame}},
      {"a later value past the frame's end",
       {btSlice(a, 0, 5), btSlice(overlong, 5, 10), a},
       {Outcome::Waiting, Outcome::LengthError, Outcome::Frame}},
      {"a wrong check byte", {btReplyFrame({0x01}, true), a}, {Outcome::CheckError, Outcome::Frame}},
      {"a reply longer than a command frame",
       {btSlice(longReply, 0, 1000), btSlice(longReply, 1000, longReply.size())},
       {Outcome::Waiting, Outcome::Frame},
       &longReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BtFrameAssembler assembler;
    ASSERT_EQ(c.values.size(), c.outcomes.size());
    for (size_t i = 0; i < c.values.size(); ++i) {
      auto r = assembler.accept(c.values[i]);
      EXPECT_EQ(r.outcome, c.outcomes[i]) << "value " << i;
      if (r.outcome == Outcome::Frame) {
        EXPECT_EQ(r.frame, c.delivered ? *c.delivered : a);
      }
    }
    EXPECT_FALSE(assembler.inside());
  }
}

// A frame that never ends holds no more than its two length bytes allow (65535 + 4 bytes): the
// value that runs past it is refused uncopied, and the next frame start is read again.
TEST(OvrinBtFrames, AFrameThatNeverEndsIsBounded) {
  const Bytes a = btReplyFrame({0x02, 0x80, 0x00});
  const struct {
    const char* name;
    Bytes head;
    size_t valueSize;
  } cases[] = {
      {"length FFFF, 100-byte values", {0x6D, 0xFF, 0xFF}, 100},
      {"length FFFF, one 1 MB value", {0x6D, 0xFF, 0xFF}, 1 << 20},
      {"length 8000, 20-byte values", {0x6D, 0x80, 0x00}, 20},
      {"head alone, then 512-byte values", {0x6D}, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BtFrameAssembler assembler;
    EXPECT_EQ(assembler.accept(c.head).outcome, Outcome::Waiting);
    const Bytes value(c.valueSize, 0x6D);  // every byte a frame head: still inside the frame
    Outcome last = Outcome::Waiting;
    size_t most = 0;
    for (int i = 0; i < 2000 && last == Outcome::Waiting; ++i) {
      last = assembler.accept(value).outcome;
      most = std::max(most, assembler.buffered());
    }
    EXPECT_EQ(last, Outcome::LengthError);
    EXPECT_LE(most, size_t{65535 + 4});
    EXPECT_EQ(assembler.buffered(), 0u);
    EXPECT_FALSE(assembler.inside());
    auto r = assembler.accept(a);
    EXPECT_EQ(r.outcome, Outcome::Frame);
    EXPECT_EQ(r.frame, a);
  }
}

TEST(OvrinBtFrames, AResetDropsABrokenFrameSoTheNextReplyIsWhole) {
  const Bytes a = btReplyFrame({0x09, 0x07, 0x00});
  BtFrameAssembler assembler;
  EXPECT_EQ(assembler.accept(btSlice(a, 0, 4)).outcome, Outcome::Waiting);
  assembler.reset();  // the link dropped mid-reply
  auto r = assembler.accept(a);
  EXPECT_EQ(r.outcome, Outcome::Frame);
  EXPECT_EQ(r.frame, a);
}

}  // namespace
}  // namespace lumo::ovrin
