// The R70 link frame both ways, its ciphers and text helpers, and the command builders.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/Clock.h"
#include "readers/r70/Crypto.h"
#include "readers/r70/PosCmd.h"
#include "readers/r70/R70TestSupport.h"
#include "support/LumoTest.h"

namespace lumo::r70 {
namespace {

using testing::bodyOfPhoneFrame;
using testing::fromHex;
using testing::hex;
using testing::readerFrame;

// Clears the link key before each test. Crypto keeps the key as shared state and
// WorkKeyChangesBothDirections replaces it, while readerFrame and bodyOfPhoneFrame work only under
// kLinkKeyStart. Without the reset, results would depend on the order the tests run in.
class R70FrameTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    Crypto::resetWorkKey();
  }
};

// A frame is two length bytes, DES blocks and one XOR byte. Inside the blocks are two length
// bytes, the body, its own XOR byte and zeros up to a multiple of 8. A body of 5 fills 2+5+1 = 8
// bytes, so the frame is 8+3 = 11; a body of 6 needs 9, padded to 16, so 19.
TEST_F(R70FrameTest, FrameSizesAndTheInnerLayout) {
  struct Case {
    size_t body;
    size_t frame;
  } cases[] = {{1, 11}, {5, 11}, {6, 19}, {13, 19}, {14, 27}, {501, 507}};
  for (const auto& c : cases) {
    Bytes body(c.body, 0x41);
    Bytes frame = Crypto::GetSendBytes(body);
    // Must stop the test on a mismatch: bodyOfPhoneFrame below cuts three bytes off the frame and
    // cannot take an empty one.
    ASSERT_EQ(frame.size(), c.frame) << c.body;
    // The outer length is big-endian and counts the ciphertext and the check byte, but not its own
    // two bytes.
    EXPECT_EQ(frame[0] * 256 + frame[1], static_cast<int>(c.frame) - 2) << c.body;
    EXPECT_EQ(bodyOfPhoneFrame(frame), body) << c.body;
  }
  // A1: inner 00 02 A1 A3 00 00 00 00, frame 00 09 ...
  Bytes frame = Crypto::GetSendBytes({0xA1});
  Bytes key(kLinkKeyStart, kLinkKeyStart + 8);
  // Drops the two length bytes and the trailing check byte, leaving only ciphertext. The inner
  // length 0002 counts the body and its check byte, and A3 is 00^02^A1.
  Bytes inner = *platform::crypto::desEcbDecrypt(key, Bytes(frame.begin() + 2, frame.end() - 1));
  EXPECT_EQ(hex(inner), "0002A1A300000000");
  EXPECT_EQ(frame[0], 0x00);
  EXPECT_EQ(frame[1], 0x09);
}

// An empty body and one of 502 bytes, one past the longest that is sent, both give an empty
// result.
TEST_F(R70FrameTest, BodiesThatCannotBeSentGiveNoFrame) {
  EXPECT_TRUE(Crypto::GetSendBytes({}).empty());
  EXPECT_TRUE(Crypto::GetSendBytes(Bytes(502, 1)).empty());
  uint8_t small[8];
  uint8_t body[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(GetSendBytes(body, 5, small, sizeof small), 0);  // the output does not hold 11 bytes
}

TEST_F(R70FrameTest, RoundTripOfEveryBodyLength) {
  for (int n = 1; n <= kMaxSendBody; ++n) {
    Bytes body(static_cast<size_t>(n));
    // The step of 7 is odd, so values repeat only after 256 bytes and a shifted or swapped byte
    // shows up. Adding n makes bodies of neighbouring lengths differ from their first byte.
    for (int i = 0; i < n; ++i) body[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + n);
    ASSERT_EQ(Crypto::GetRecvBytes(Crypto::GetSendBytes(body)), body) << n;
  }
}

TEST_F(R70FrameTest, ReceivedFramesAreChecked) {
  Bytes good = readerFrame({0x00, 0x12, 0x34, 0x56});
  EXPECT_EQ(hex(Crypto::GetRecvBytes(good)), "00123456");

  uint8_t out[kMaxRecvBody];
  Bytes outerBroken = good;
  // Only the check byte changes and the ciphertext stays intact, so this is the outer failure: -1,
  // with EE left in the output.
  outerBroken.back() ^= 0x01;
  EXPECT_EQ(GetRecvBytes(outerBroken.data(), static_cast<int>(outerBroken.size()), out, sizeof out), -1);
  EXPECT_EQ(out[0], 0xEE);
  // readerFrame spoils the inner check before it encrypts and then computes the outer one over the
  // result. The frame therefore passes the outer check and fails on the inner one: -2, with EF in
  // the output.
  Bytes innerBroken = readerFrame({0x00, 0x12}, true);
  EXPECT_EQ(GetRecvBytes(innerBroken.data(), static_cast<int>(innerBroken.size()), out, sizeof out), -2);
  EXPECT_EQ(out[0], 0xEF);

  // Frames that are not whole frames, or whose inner length names no body inside the data.
  auto withInner = [](Bytes inner) {
    Bytes key(kLinkKeyStart, kLinkKeyStart + 8);
    Bytes cipher = *platform::crypto::desEcbEncrypt(key, inner);
    Bytes f{static_cast<uint8_t>((cipher.size() + 1) >> 8), static_cast<uint8_t>((cipher.size() + 1) & 0xFF)};
    f.insert(f.end(), cipher.begin(), cipher.end());
    f.push_back(testing::xorOf(f, f.size()));
    return f;
  };
  // Sets the last byte to the XOR of those before it: 0001000000000000 ends in 01,
  // 00FF000000000000 in FF.
  auto closeInner = [](Bytes inner) {
    inner.back() = testing::xorOf(inner, inner.size() - 1);
    return inner;
  };
  // Each entry breaks one rule. Ten bytes is one short of the smallest frame, 11. The 513-byte
  // body takes 516 inner bytes, padded to 520, so its ciphertext stays under 1024 and the body
  // size alone is too large.
  struct Case {
    const char* name;
    Bytes frame;
  } refused[] = {
      {"empty", {}},
      {"10 bytes", Bytes(good.begin(), good.begin() + 10)},
      {"ciphertext not a multiple of 8", [&] {
         // A 7-byte body gives 16 bytes of ciphertext; the inserted byte makes 17. The check is
         // then computed again so that it still matches.
         Bytes f = readerFrame(Bytes(7, 0x01));
         f.insert(f.end() - 1, 0x00);
         f.back() = testing::xorOf(f, f.size() - 1);
         return f;
       }()},
      {"ciphertext over 1024", Bytes(1024 + 8 + 3, 0x00)},
      {"inner length 0", withInner(closeInner(fromHex("0000000000000000")))},
      {"inner length 1 (no body)", withInner(closeInner(fromHex("0001000000000000")))},
      {"inner length past the data", withInner(closeInner(fromHex("00FF000000000000")))},
      {"inner length FFFF", withInner(closeInner(fromHex("FFFF000000000000")))},
      {"inner length 8000", withInner(closeInner(fromHex("8000000000000000")))},
      {"a body of 513 bytes, past the body buffer", readerFrame(Bytes(513, 0x00))},
  };
  for (const auto& c : refused) EXPECT_TRUE(Crypto::GetRecvBytes(c.frame).empty()) << c.name;
}

TEST_F(R70FrameTest, CiphersAndTextHelpers) {
  // Two equal key halves reduce two-key triple DES to single DES, which is why Des and Des3_2 must
  // agree here.
  Bytes half = fromHex("0123456789ABCDEF");
  Bytes key16 = half;
  key16.insert(key16.end(), half.begin(), half.end());
  uint8_t in[13] = "hello, world";
  uint8_t a[16], b[16];
  // The 13 bytes are the 12 characters and their terminator, rounded up to two blocks. The last
  // argument is 0 to encrypt and 1 to decrypt.
  EXPECT_EQ(Des(half.data(), in, 13, a, 0), 16);
  EXPECT_EQ(Des3_2(key16.data(), in, 13, b, 0), 16);
  EXPECT_EQ(std::memcmp(a, b, 16), 0);
  uint8_t back[16];
  EXPECT_EQ(Des(half.data(), a, 16, back, 1), 16);
  EXPECT_EQ(std::memcmp(back, in, 13), 0);
  static uint8_t big[1025];
  // Holds 1025 rounded up to whole blocks, as Des is given no output size.
  static uint8_t bigOut[1032];
  EXPECT_EQ(Des(half.data(), big, 1025, bigOut, 0), -1);
  EXPECT_EQ(Des3_2(key16.data(), big, 513, bigOut, 0), -1);

  uint8_t bcd[2] = {};
  // An odd digit count leaves one nibble over: true puts the zero in front (0123), false puts it
  // at the end (1230).
  asc2bcd(bcd, "123", 3, true);
  EXPECT_EQ(hex(Bytes(bcd, bcd + 2)), "0123");
  asc2bcd(bcd, "123", 3, false);
  EXPECT_EQ(hex(Bytes(bcd, bcd + 2)), "1230");
  asc2bcd(bcd, "aF", 2, false);
  EXPECT_EQ(bcd[0], 0xAF);

  // With 3 nibbles out of 1234, right picks the last three and otherwise the first three are
  // taken.
  struct {
    uint8_t bytes[2];
    int nibbles;
    bool right;
    const char* text;
  } unpack[] = {{{0x12, 0x34}, 4, false, "1234"}, {{0x12, 0x34}, 3, true, "234"}, {{0x12, 0x34}, 3, false, "123"}};
  for (const auto& u : unpack) {
    char text[8] = {};
    bcd2asc(text, u.bytes, u.nibbles, u.right);
    EXPECT_STREQ(text, u.text);
  }

  uint8_t two[2];
  hex2byte("a1B2", 4, two);
  EXPECT_EQ(hex(Bytes(two, two + 2)), "A1B2");
  char text[5] = {};
  byte2hex(two, 2, text);
  EXPECT_STREQ(text, "A1B2");
  uint8_t x[2];
  EXPECT_EQ(CalcXor(x, two, two, 2), 2);
  // Both bytes are zero only if their OR is, as a value XORed with itself must give.
  EXPECT_EQ(x[0] | x[1], 0);
  EXPECT_EQ(CommCalcXOR(two, 0), 0);
  EXPECT_EQ(CommCalcXOR(two, 2), 0xA1 ^ 0xB2);
}

TEST_F(R70FrameTest, WorkKeyChangesBothDirections) {
  Bytes body{0x00, 0x01, 0x02};
  Bytes before = Crypto::GetSendBytes(body);
  Crypto::SetWorkKey({1, 2, 3});  // too short: ignored
  EXPECT_EQ(Crypto::GetSendBytes(body), before);
  // Nine bytes are accepted, where three were ignored above.
  Crypto::SetWorkKey(fromHex("1122334455667788AA"));
  EXPECT_NE(Crypto::GetSendBytes(body), before);
  EXPECT_EQ(Crypto::GetRecvBytes(Crypto::GetSendBytes(body)), body);
  // The outer check needs no key and still matches; the old ciphertext decrypts to different bytes
  // under the new key, and the frame is refused.
  EXPECT_TRUE(Crypto::GetRecvBytes(before).empty());
}

// ---- command builders ----

TEST_F(R70FrameTest, CommandBodies) {
  // The expected bodies are the command byte and its arguments. Amounts travel as decimal text
  // behind a length byte, so -5 becomes 02 2D 35. The PIN block argument keeps only its low byte:
  // 300 is 012C, sent as 2C.
  struct Case {
    const char* name;
    Bytes frame;
    const char* body;
  } cases[] = {
      {"get master key", PosCmd::buildGetMasterKeyCmd(), "D301"},
      {"set master key", PosCmd::buildSetMasterKeyCmd(), "D300"},
      {"version", PosCmd::buildQueryR70VersionCmd(), "A1"},
      {"swipe on", PosCmd::buildSetPlaintextMagsStateCmd(1), "A301"},
      {"swipe off", PosCmd::buildSetPlaintextMagsStateCmd(0), "A300"},
      {"PIN of 1234", PosCmd::buildPassAmtAndGetPlaintextPinCmd(1234), "B1060431323334"},
      {"PIN of 0", PosCmd::buildPassAmtAndGetPlaintextPinCmd(0), "B1060130"},
      {"PIN of -5", PosCmd::buildPassAmtAndGetPlaintextPinCmd(-5), "B106022D35"},
      {"PIN cancel", PosCmd::buildCancelPassAmtAndGetPlaintextPinCmd(), "B100"},
      {"PIN block of 300", PosCmd::buildPassAmtAndGetEncryptPinBlockCmd(300), "B32C"},
      {"capture", PosCmd::buildCaptureDataCmd(1, 6), "AC0106"},
      {"capture cancel", PosCmd::buildCaptureCancelCmd(), "AC00"},
      {"field 55 of nothing", PosCmd::buildGetDE55DataCmd(""), "C300"},
      {"field 55", PosCmd::buildGetDE55DataCmd("123456"), "C306313233343536"},
      {"finish, all empty", PosCmd::buildFinishTransactionCmd("", "", "", "", "", ""), "C73030303000000000"},
      {"finish", PosCmd::buildFinishTransactionCmd("910A", "AB12CD", "00", "", "01", "00"),
       "C73031303004000602393130414142313243443030"},
      {"amount", PosCmd::buildSetPassAmtCmd({'1', '0', '0'}), "D103313030"},
      {"visual PIN", PosCmd::buildSetPassVisualPinCmd({'1', '2'}), "D2023132"},
      {"inject", PosCmd::buildInjectWkCmd(2, {0xAA, 0xBB}), "AE02AABB"},
      {"apdu", PosCmd::buildTransmitApduCmd({0x00, 0xA4}), "A800A4"},
      {"pin block", PosCmd::buildGetPinBlockCmd(9), "AF0109"},
      {"cpu id", PosCmd::buildGetCpuIdCmd(), "B5"},
      {"track 2", PosCmd::buildGetTrack2Cmd(), "C8"},
      {"sequence", PosCmd::buildGetField23PanSeqNoCmd(), "C5"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(bodyOfPhoneFrame(c.frame)), c.body) << c.name;
  // Nine bytes are fixed: the command, four code characters and four length bytes. The texts add
  // 4+0+6+2 = 12, giving 21. The lengths do not follow the argument order: the empty fourth
  // argument's length comes right after the first's.
  EXPECT_EQ(PosCmd::finishBody("910A", "AB12CD", "00", "", "01", "00").size(), 21u);
  EXPECT_EQ(PosCmd::finishBody("", "", "", "", "", "").size(), 9u);
}

TEST_F(R70FrameTest, CommandsThatDoNotFitAreNotBuilt) {
  // The C3 body may reach 100 bytes: command, length and 98 characters.
  EXPECT_EQ(PosCmd::buildGetDE55DataCmd(std::string(98, '1')).empty(), false);
  EXPECT_TRUE(PosCmd::buildGetDE55DataCmd(std::string(99, '1')).empty());
  // Nine fixed bytes and 91 characters make exactly 100.
  EXPECT_FALSE(PosCmd::buildFinishTransactionCmd(std::string(91, 'A'), "", "", "", "", "").empty());  // 100 bytes
  EXPECT_TRUE(PosCmd::buildFinishTransactionCmd(std::string(92, 'A'), "", "", "", "", "").empty());
  // Here the frame's own limit of 501 applies: the command byte leaves room for 500.
  EXPECT_TRUE(PosCmd::buildTransmitApduCmd(Bytes(501, 0)).empty());
  EXPECT_FALSE(PosCmd::buildTransmitApduCmd(Bytes(500, 0)).empty());
}

TEST_F(R70FrameTest, WorkKeyCommandCarriesKeyAndLocalTime) {
  Bytes key(kLinkKeyStart, kLinkKeyStart + 8);
  Bytes body = PosCmd::setWorkKeyBody(key, "20150701093005");
  // One command byte, 8 key bytes and 14 time digits, which is why the time starts at offset 9.
  ASSERT_EQ(body.size(), 23u);
  EXPECT_EQ(body[0], 0xA0);
  EXPECT_EQ(std::string(body.begin() + 9, body.end()), "20150701093005");
  std::string now = PosCmd::localDateTime14();
  EXPECT_EQ(now.size(), 14u);
  Bytes framed = bodyOfPhoneFrame(PosCmd::buildSetWorkKeyCmd(key));
  EXPECT_EQ(framed.size(), 23u);
  // 09:30:05 on 1 July 2015 in the device's time zone (Asia/Shanghai, UTC+8), hour of 24.
  platform::Clock::useVirtual(*platform::wallTimeFromUnixSeconds(1435714205));
  framed = bodyOfPhoneFrame(PosCmd::buildSetWorkKeyCmd(key));
  EXPECT_EQ(std::string(framed.begin() + 9, framed.end()), "20150701093005");
  // Twelve hours after the first time, so a 12-hour format would print 09 again.
  platform::Clock::useVirtual(*platform::wallTimeFromUnixSeconds(1435757405));  // 21:30:05
  framed = bodyOfPhoneFrame(PosCmd::buildSetWorkKeyCmd(key));
  EXPECT_EQ(std::string(framed.begin() + 9, framed.end()), "20150701213005");
}

}  // namespace
}  // namespace lumo::r70
