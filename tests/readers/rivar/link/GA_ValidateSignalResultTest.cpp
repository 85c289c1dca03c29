/*
 * Feeds reply bytes to the validation rules and checks what they leave behind: the state passed to
 * an observer, the command ID, the payload and a result record. One helper picks the rule, so a
 * table of replies can run against a single validator, whose earlier results must not show through
 * in later ones. An answer comes during the call, except in the Bluetooth form of rule C06, which
 * gathers pieces and answers once the test clock has moved past a quiet time or the longest reply
 * is reached. Further tests cover the channel rule C11, its static helpers, log texts and damaged
 * replies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "LinkTestSupport.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "readers/rivar/link/GA_ValidateSignalResult.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Value;
using testing::Bytes;
using testing::cat;
using testing::H;
using testing::withCrc;
using testing::X;
using V = GA_ValidateSignalResult;

// A name stands for one method with fixed extra arguments: C08 and C08Sub1 call the same method
// with 0 and 1, and C05Plain is C05 without its special checks.
enum class Rule { C01, C03, C04, C05, C05Plain, C06, C07, C08, C08Sub1, C09, C10, Generic, C11 };

void run(V& v, Rule rule, const Bytes& b) {
  const int n = static_cast<int>(b.size());
  switch (rule) {
    case Rule::C01:
      return v.validateSignalResult_C01(n, b);
    case Rule::C03:
      return v.validateSignalResult_C03(n, b);
    case Rule::C04:
      return v.validateSignalResult_C04(n, b);
    case Rule::C05:
      return v.validateSignalResult_C05(n, b);
    case Rule::C05Plain:
      return v.validateSignalResult_C05_WithoutSpecialChecking(n, b);
    case Rule::C06:
      return v.validateSignalResult_C06(n, b, false, false);
    case Rule::C07:
      return v.validateSignalResult_C07(n, b);
    case Rule::C08:
      return v.validateSignalResult_C08(n, b, 0);
    case Rule::C08Sub1:
      return v.validateSignalResult_C08(n, b, 1);
    case Rule::C09:
      return v.validateSignalResult_C09(n, b);
    case Rule::C10:
      return v.validateSignalResult_C10(n, b);
    case Rule::Generic:
      return v.validateSignalResult_RUzovedGenericCommand(n, b);
    case Rule::C11:
      // This method returns a number, unlike the others, so its call cannot be the operand of a
      // return in a void function.
      v.validateSignalResult_C11(n, b, false);
      return;
  }
}

class ValidateSignalResultTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // Keeping the whole sequence of states, not just the last one, lets a test notice a missing or
    // a doubled announcement.
    v.setObserver([this](int s) { states.push_back(s); });
  }
  V v;
  std::vector<int> states;
};

constexpr int kSilent = -1;

struct ReplyCase {
  const char* name;
  Rule rule;
  Bytes reply;
  // The same fault can have different states by rule: a wrong special byte is a length error in
  // C05 but a checksum error in C03 and in the generic reply.
  int state;                     // kSilent: nothing announced
  // A row that leaves this out does not check the ID, and one without a result does not name a
  // payload; a failed row must still end with an empty one.
  int cmd = -1;                  // expected cCmdID when >= 0
  const char* result = nullptr;  // expected payload hex
};

// Generic reply: 22, byte 1, length, set ID 00 03, payload 01 02, special check byte, CRC with FF.
const Bytes kGeneric = withCrc("22 FF 00 05 00 03 01 02 E3");
// Byte 1 is changed after the CRC was made and the CRC is not renewed. The reply still passes,
// because the check counts byte 1 as FF whatever arrived.
Bytes genericWithByte1(uint8_t b1) {
  Bytes r = kGeneric;
  r[1] = b1;
  return r;
}

// C03 wrapped reply: inner C03 reply 07 0001 BB + CRC, special check byte D3, outer CRC.
const Bytes kWrapped = withCrc("20 06 00 07 01 00 BB 21 D3");

// In kWrapped the outer length 06 00 has its low byte first and counts the inner reply, its CRC
// and D3; the inner length 01 00 covers BB alone. A long C06 reply has seven bytes around its
// payload: 02, command, one more byte, two length bytes, CRC and 03. In the C08 row F1 00 AA 65
// the last byte brings the sum to hex 200, zero in its low byte.
TEST_F(ValidateSignalResultTest, RepliesTable) {
  // C05 rows hold command, flag byte, two length bytes with the high one first, payload and CRC:
  // 1A 00 0001 10 8A yields 10. In the 27 rows length 2 counts AA and a special byte, which C05
  // checks and removes and C05Plain leaves in. C04 has one length byte, at index 1, or at index 2
  // after 99 FF. In C01 rows D6 marks an escaped byte, so D6 9B becomes 9B and counts once toward
  // the length.
  const ReplyCase cases[] = {
      // C05
      {"C05 reply", Rule::C05, H("1A 00 00 01 10 8A"), V::kPassed, 0x1A, "10"},
      {"C05 bad CRC", Rule::C05, H("1A 00 00 01 10 8B"), V::kChecksumError, 0x1A},
      {"C05 length beyond data", Rule::C05, H("1A 00 00 05 10 8A"), V::kLengthError},
      {"C05 header cut short", Rule::C05, H("1A 00 00"), V::kLengthError},
      {"C05 AA bad CRC is silent", Rule::C05, H("AA 00 00 01 10 00"), kSilent},
      {"C05 66 passes as is", Rule::C05, H("66 12 34"), V::kPassed, 0x66, "661234"},
      {"C05 27 special byte right", Rule::C05, H("27 00 00 02 AA 0F 85"), V::kPassed, 0x27, "AA"},
      {"C05 27 special byte wrong", Rule::C05, H("27 00 00 02 AA 00 A8"), V::kLengthError},
      {"C05 ack", Rule::C05, H("F1 02 01 2A"), V::kPassed, 0xF1, "0201"},
      {"C05 ack too short", Rule::C05, H("F1 02 01"), V::kLengthError},
      {"C05 plain 27 keeps its last byte", Rule::C05Plain, H("27 00 00 02 AA 00 A8"), V::kPassed, 0x27,
       "AA00"},
      {"C05 plain AA bad CRC reported", Rule::C05Plain, H("AA 00 00 01 10 00"), V::kChecksumError},
      // C04
      {"C04 reply", Rule::C04, withCrc("05 02 AA BB"), V::kPassed, 0x05, "AABB"},
      {"C04 long form 99 FF", Rule::C04, withCrc("99 FF 02 AA BB"), V::kPassed, 0x99, "AABB"},
      {"C04 long form cut", Rule::C04, H("99 FF"), V::kLengthError},
      {"C04 short", Rule::C04, H("05 05 AA"), V::kLengthError},
      {"C04 bad CRC", Rule::C04, H("05 02 AA BB 00"), V::kChecksumError},
      {"C04 one byte", Rule::C04, H("05"), V::kLengthError},
      {"C04 22 goes generic", Rule::C04, kGeneric, V::kPassed, 0x22, "0102"},
      // generic command
      {"generic reply", Rule::Generic, kGeneric, V::kPassed, 0x22, "0102"},
      {"generic CRC uses FF", Rule::Generic, genericWithByte1(0x00), V::kPassed, 0x22, "0102"},
      {"generic special byte wrong", Rule::Generic, withCrc("22 FF 00 05 00 03 01 02 E4"), V::kChecksumError},
      {"generic short", Rule::Generic, H("22 FF 00 05 00 03"), V::kLengthError},
      {"generic length too small", Rule::Generic, withCrc("22 FF 00 01 00"), V::kLengthError},
      // C01
      {"C01 reply", Rule::C01, H("9B 05 00 01 AA 04 B9"), V::kPassed, 0x05, "050001AA"},
      {"C01 escaped payload byte", Rule::C01, H("9B 05 00 01 D6 9B 93 B9"), V::kPassed, 0x05, "0500019B"},
      {"C01 no start", Rule::C01, H("9A 05 00 01 AA 04 B9"), V::kFormatError},
      {"C01 no end", Rule::C01, H("9B 05 00 01 AA 04 B8"), V::kFormatError},
      {"C01 short", Rule::C01, H("9B 05 00 09 AA 04 B9"), V::kLengthError},
      {"C01 bad CRC", Rule::C01, H("9B 05 00 01 AA 05 B9"), V::kChecksumError},
      {"C01 escapes cut the header", Rule::C01, H("9B 3C D6 D6"), V::kLengthError, 0x3C},
      // C03
      {"C03 ack", Rule::C03, withCrc("F1 01 AA"), V::kPassed, 0xF1, "AA"},
      {"C03 17", Rule::C03, H("17"), V::kPassed, 0x17, ""},
      {"C03 reply", Rule::C03, withCrc("05 01 00 AA"), V::kPassed, 0x05, "AA"},
      {"C03 reply short", Rule::C03, H("05 09 00 AA 00"), V::kLengthError},
      {"C03 wrapped", Rule::C03, kWrapped, V::kPassed, 0x07, "BB"},
      {"C03 wrapped bad special byte", Rule::C03, withCrc("20 06 00 07 01 00 BB 21 D4"), V::kChecksumError},
      {"C03 wrapped inner length beyond", Rule::C03, withCrc("20 06 00 07 09 00 BB 21 AD"), V::kLengthError,
       0x07},
      // C07
      {"C07 ack", Rule::C07, withCrc("F1 00 12 34"), V::kPassed, 0xF1, "1234"},
      {"C07 ack short", Rule::C07, H("F1 00 12 34"), V::kLengthError},
      {"C07 23 is C04", Rule::C07, withCrc("23 01 AA"), V::kPassed, 0x23, "AA"},
      {"C07 other is C05", Rule::C07, H("1A 00 00 01 10 8A"), V::kPassed, 0x1A, "10"},
      // C08
      {"C08 reply", Rule::C08, withCrc("10 01 AA"), V::kPassed, 0x10, "AA"},
      {"C08 sub-protocol long length", Rule::C08Sub1, withCrc("D0 05 00 01 AA"), V::kPassed, 0xD0, "AA"},
      {"C08 wrapped F1", Rule::C08, H("F1 00 AA 65"), V::kPassed, 0xF1, "AA"},
      {"C08 wrapper sum wrong", Rule::C08, H("F0 00 10 01 AA E8 00"), V::kChecksumError},
      {"C08 short", Rule::C08, H("10 05 AA"), V::kLengthError},
      // C09, C10
      {"C09", Rule::C09, H("12 34"), V::kPassed, 0x12, "1234"},
      {"C10", Rule::C10, H("00 44 01"), V::kPassed, 0x44, "004401"},
      {"C10 short", Rule::C10, H("00"), V::kLengthError},
      // C06
      {"C06 short form", Rule::C06, H("02 10 05 4C 03"), V::kPassed, 0x10, "05"},
      {"C06 long form", Rule::C06, H("02 11 00 00 01 AA 1A 03"), V::kPassed, 0x11, "AA"},
      {"C06 long form bad CRC", Rule::C06, H("02 11 00 00 01 AA 1B 03"), V::kChecksumError},
      {"C06 incomplete", Rule::C06, H("02 11 00 00 09 AA 1A 03"), V::kFormatError},
      {"C06 not a reply", Rule::C06, H("05 11 00"), V::kFormatError},
      {"C06 zero filler", Rule::C06, H("00 00 01"), kSilent},
  };
  for (const auto& c : cases) {
    states.clear();
    run(v, c.rule, c.reply);
    if (c.state == kSilent) {
      EXPECT_TRUE(states.empty()) << c.name;
      EXPECT_EQ(v.getCmdOrAckValidationState(), 0) << c.name;
      continue;
    }
    // This ends the test on a mismatch, because the next line reads states[0], which does not
    // exist when nothing was announced.
    ASSERT_EQ(states.size(), 1u) << c.name;
    EXPECT_EQ(states[0], c.state) << c.name;
    if (c.cmd >= 0) {
      EXPECT_EQ(v.cCmdID(), c.cmd) << c.name;
    }
    if (c.result) {
      EXPECT_EQ(X(v.commandDataResult()), c.result) << c.name;
    }
    // A failed reply must not leave the payload of an earlier row in place, where a caller could
    // take it for the new one.
    if (c.state != V::kPassed) {
      EXPECT_TRUE(v.commandDataResult().empty()) << c.name;
    }
  }
}

TEST_F(ValidateSignalResultTest, SideResults) {
  // Byte 1 of a C05 reply is kept as the resend byte. The CRC covers it, hence 9C here where a 00
  // in that place gave 8A.
  run(v, Rule::C05, H("1A 01 00 01 10 9C"));
  EXPECT_EQ(v.cResendByte(), 0x01);
  // The flag byte is taken before the length check, so a cut reply still sets it.
  run(v, Rule::C05, H("1A 05 00"));
  EXPECT_EQ(v.getCmdOrAckValidationState(), V::kLengthError);
  EXPECT_EQ(v.cResendByte(), 0x05);
  run(v, Rule::C05, H("1A 01 00 01 10 9C"));
  EXPECT_EQ(v.currReceivedByteStr(), "1A010001109C");
  EXPECT_EQ(v.Debug_ReceivedHexString(), "[Length: 6]:1A010001109C");
  run(v, Rule::Generic, kGeneric);
  EXPECT_EQ(v.commandDataResultDict(), Value::dict({{"cmdSetID", "0003"}}));
  run(v, Rule::C04, withCrc("05 02 AA BB"));
  // The set ID from the generic reply is gone: this check starts from an empty record, not from
  // the one before.
  EXPECT_EQ(v.commandDataResultDict(), Value(Value::Dict{}));
  // A card-data packet or swipe error named in the vocabulary passes unchanged, unchecked.
  v.setCmdSetDict(Value::dict({{"kCmdSet_RUzoved_GetKsn_0x02", 0x02}, {"kFormatID_0x32", 0x32}}));
  run(v, Rule::C04, H("32 01 02 03 99"));
  EXPECT_EQ(v.getCmdOrAckValidationState(), V::kPassed);
  EXPECT_EQ(X(v.commandDataResult()), "3201020399");
  run(v, Rule::C04, H("02 09 02"));
  EXPECT_EQ(v.getCmdOrAckValidationState(), V::kLengthError);
  run(v, Rule::C04, withCrc("05 02 AA BB"));
  // A zero or negative count changes nothing.
  v.validateSignalResult_C05(0, H("1A 00 00 01 10 8A"));
  EXPECT_EQ(X(v.commandDataResult()), "AABB");
  v.validateSignalResult_C05(-1, H("1A 00 00 01 10 8A"));
  EXPECT_EQ(X(v.commandDataResult()), "AABB");
  // The count is what arrived; bytes beyond it are not looked at.
  v.validateSignalResult_C05(6, cat(H("1A 00 00 01 10 8A"), H("FF FF")));
  EXPECT_EQ(v.getCmdOrAckValidationState(), V::kPassed);
  EXPECT_EQ(X(v.commandDataResult()), "10");
}

TEST_F(ValidateSignalResultTest, ChannelReplies) {
  struct Case {
    const char* name;
    Bytes reply;
    bool announced;
    Value record;
  };
  // A frame takes its length plus 5 bytes, four of header and one of CRC, so length 2 makes 7.
  // Byte 21 splits into highest block index 2 and current block 1.
  const Bytes frame = withCrc("40 21 00 02 AB CD");
  const Bytes swiper = withCrc("F1 00 01 02 03 04 05 06 07 08 09");
  const Bytes oldFirmware = withCrc("51 00 00 01 AA");
  // A frame announcing 5 data bytes needs 10 in all; with only 7 there, the rule stays silent
  // instead of reporting an error. An old firmware reply that fails its check is silent too, while
  // a complete channel frame with a bad CRC is reported.
  const Case cases[] = {
      {"channel frame", frame, true,
       Value::dict({{"firstByte", 0x40},
                    {"isResend", true},
                    {"isEncrypted", false},
                    {"maxBlockIndex", 2},
                    {"currentBlockIndex", 1},
                    {"channelStatus", 0},
                    {"channelDataLength", 2},
                    {"channelData", H("AB CD")},
                    {"wholeReceivedData", frame}})},
      {"not fully arrived", H("40 21 00 05 AB CD 00"), false, {}},
      {"bad CRC", H("40 21 00 02 AB CD 00"), true,
       Value::dict({{"ChannelValidationError", "ChannelValidationError_Crc"}})},
      {"too short", H("40 21 00"), true,
       Value::dict({{"ChannelValidationError", "ChannelValidationError_Format"}})},
      {"swiper command", swiper, true, Value::dict({{"SwitchAPI_isSwiperCommand", true}})},
      {"start-up response", H("01 66 07 00 3F 00 00 03 E8 01 BD"), true,
       Value::dict({{"SwitchAPI_isBT0x66StartUpResponse", true}})},
      {"old firmware reply", oldFirmware, true,
       Value::dict(
           {{"SwitchAPI_isReceivedOldFirmwareCommand", true}, {"SwitchAPI_OldCommandData", oldFirmware}})},
      {"old firmware reply failing its check", H("51 00 00 01 AA 00"), false, {}},
  };
  for (const auto& c : cases) {
    states.clear();
    EXPECT_EQ(v.validateSignalResult_C11(static_cast<int>(c.reply.size()), c.reply, false), 0);
    if (!c.announced) {
      EXPECT_TRUE(states.empty()) << c.name;
      continue;
    }
    // Channel failures arrive with this same state, so a caller has to look into the record to
    // tell them from data.
    EXPECT_EQ(states, std::vector<int>{V::kChannelRecord}) << c.name;
    EXPECT_EQ(v.commandDataResultDict(), c.record)
        << c.name << ": " << v.commandDataResultDict().toJsonString();
  }
}

TEST_F(ValidateSignalResultTest, OldProtocolHelpers) {
  const std::pair<const char*, bool> old[] = {
      {"51", true},  {"4E 00", true}, {"F1 50", true},  {"AA 51", true}, {"AA F1 99", true},
      {"F1", false}, {"AA", false},   {"AA 52", false}, {"", false},     {"40 21 00 02", false},
  };
  for (const auto& [hex, expected] : old) EXPECT_EQ(V::isOldCommandProtocol(H(hex)), expected) << hex;

  // In the second row the outer AA and BB go, and a CC before AA, BB or CC is dropped while the
  // byte after it stays: CC AA becomes AA and CC CC becomes CC.
  const std::pair<const char*, const char*> stuffing[] = {
      {"51 CC AA", "51 CC AA"},  // no leading AA: unchanged
      {"AA 51 CC AA CC BB CC CC 01 BB", "51 AA BB CC 01"},
      {"AA CC 01 BB", "CC 01"},  // CC before another byte stays
      {"AA 51 BB", "AA 51 BB"},  // fewer than 4 bytes: delimiters kept
  };
  for (const auto& [in, out] : stuffing) EXPECT_EQ(X(V::removeByteStuffing(H(in))), X(H(out))) << in;

  // An ordinary reply takes its length plus 5 bytes, so 31 with length 1 has 6. An F1 reply is
  // three bytes and a CRC. A leading AA and closing BB are taken off before the check.
  const std::pair<Bytes, bool> c05[] = {
      {{}, true},
      {withCrc("F1 02 01"), true},
      {H("F1 02 01 00"), false},
      {H("F1 02"), false},
      {withCrc("31 00 00 01 AA"), true},
      {cat(H("AA"), cat(withCrc("31 00 00 01 AA"), H("BB"))), true},
      {withCrc("51 00 00 01"), true},  // length exactly L + 4 with 51: CRC at L + 3
      {H("31 00 00 01 AA"), false},
      {H("31 00"), false},
  };
  for (const auto& [in, expected] : c05) EXPECT_EQ(V::validateC05CommandFormat_C11(in), expected) << X(in);

  // 01 02 is read high byte first as 258, to which four header bytes and the CRC are added. Three
  // bytes do not hold the whole length field yet, hence -1.
  EXPECT_EQ(V::getExpectedCommandLength_C11(H("40 21 01 02")), 0x102 + 5);
  EXPECT_EQ(V::getExpectedCommandLength_C11(H("40 21 01")), -1);
  EXPECT_EQ(X(V::hexStringToBytes("A")), "");
  EXPECT_EQ(X(V::hexStringToBytes("ABC")), "AB");
  EXPECT_EQ(X(V::hexStringToBytes("0a1B")), "0A1B");
}

// Bluetooth 2 replies may arrive in pieces: held until 0.25 s pass without a new one.
TEST_F(ValidateSignalResultTest, BluetoothPiecesAreJoinedAfterTheQuietTime) {
  const Bytes whole = H("02 11 00 00 01 AA 1A 03");
  // The cut falls between the two length bytes, so the first piece alone cannot tell how long the
  // reply will be.
  const Bytes first(whole.begin(), whole.begin() + 4), second(whole.begin() + 4, whole.end());
  v.validateSignalResult_C06(static_cast<int>(first.size()), first, true, false);
  platform::Clock::advance(platform::millis(200));
  v.validateSignalResult_C06(static_cast<int>(second.size()), second, true, false);
  platform::Clock::advance(platform::millis(200));
  // By now 400 ms have passed since the first piece but only 200 since the second, so the second
  // piece must have restarted the wait.
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(v.tempBTv2Data(), whole);
  platform::Clock::advance(platform::millis(100));
  EXPECT_EQ(states, std::vector<int>{V::kPassed});
  EXPECT_EQ(X(v.commandDataResult()), "AA");
  EXPECT_TRUE(v.tempBTv2Data().empty());
  platform::Clock::advance(platform::seconds(1));
  EXPECT_EQ(states.size(), 1u);
}

// Pieces that never pause for the quiet time are gathered only up to the longest reply: what is
// gathered then is checked (a whole reply at its head passes) and the gathering starts again, so
// the buffer stays bounded however long the reader sends.
TEST_F(ValidateSignalResultTest, PiecesWithoutAPauseAreCheckedAtTheLongestReply) {
  // Length FFFF asks for 65535 bytes plus 7, so the noise ends up completing that reply and its
  // CRC fails. In the second case the reply is whole after two pieces, and the noise behind it
  // does not spoil it.
  const struct {
    const char* name;
    std::vector<Bytes> head;
    int firstState;
  } cases[] = {
      {"a reply start whose length is never reached", {H("02 11 00 FF FF")}, V::kChecksumError},
      {"a whole reply, then noise", {H("02 11 00 00"), H("01 AA 1A 03")}, V::kPassed},
  };
  const Bytes noise(4096, 0x01);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    states.clear();
    size_t largest = 0;
    auto piece = [&](const Bytes& b) {
      v.validateSignalResult_C06(static_cast<int>(b.size()), b, true, false);
      largest = std::max(largest, v.tempBTv2Data().size());
      // 200 ms is shorter than the quiet time, so while the pieces keep coming only the size limit
      // can bring on a check.
      platform::Clock::advance(platform::millis(200));
    };
    for (const Bytes& b : c.head) piece(b);
    for (int i = 0; i < 100; ++i) piece(noise);  // 400 KB, never 0.25 s apart
    EXPECT_LE(largest, V::kMaxBTv2Reply);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), c.firstState);
    // After the first check the gathering starts again inside the noise, whose 01 is not the reply
    // start 02, hence the format errors.
    for (size_t i = 1; i < states.size(); ++i) EXPECT_EQ(states[i], V::kFormatError) << i;
    platform::Clock::advance(platform::seconds(1));
    EXPECT_TRUE(v.tempBTv2Data().empty());
  }
}

TEST_F(ValidateSignalResultTest, PendingJoinDoesNotOutliveTheValidator) {
  {
    // The piece starts the quiet-time wait, then the validator goes out of scope. A wait still
    // running would reach a destroyed object when the clock moves on.
    V shortLived;
    shortLived.setObserver([this](int s) { states.push_back(s); });
    const Bytes piece = H("02 11 00");
    shortLived.validateSignalResult_C06(3, piece, true, false);
  }
  platform::Clock::advance(platform::seconds(1));
  EXPECT_TRUE(states.empty());
}

// Failure texts reach the application's log (it writes info and above, never debug).
TEST_F(ValidateSignalResultTest, FailureTextsReachTheApplicationLog) {
  static std::vector<std::string> logged;
  platform::Log::setLevel(platform::LogLevel::Info);
  platform::Log::setSink(
      [](platform::LogLevel, std::string_view, std::string_view m) { logged.emplace_back(m); });
  const struct {
    Rule rule;
    Bytes reply;
    const char* text;
  } cases[] = {
      {Rule::C05, H("1A 00 00 01 10 8B"), "GALog_CHS_C05"},
      {Rule::C05, H("1A 00 00 05 10 8A"), "GALog_DLNM_C05_2"},
      {Rule::C05Plain, H("1A 00 00 05 10 8A"), "GALog_DLNM_C05_2_Sp"},
      {Rule::C04, H("05 02 AA BB 00"), "GALog_CHS_C04_2"},
      {Rule::Generic, withCrc("22 FF 00 05 00 03 01 02 E4"), "GALog_CHS_CGC_4"},
      {Rule::C03, withCrc("20 06 00 07 01 00 BB 21 D4"), "GALog_CHS_CGC_3"},
      {Rule::C06, H("02"), "DoradLog_UCA_2"},
  };
  for (const auto& c : cases) {
    logged.clear();
    run(v, c.rule, c.reply);
    EXPECT_EQ(logged, std::vector<std::string>{c.text}) << c.text;
  }
  platform::Log::setSink(nullptr);
  platform::Log::resetForTest();
}

// Cut or corrupted replies of every rule: a state or a silent end, never a read past the end
// (the sanitizers watch).
TEST_F(ValidateSignalResultTest, TruncatedAndCorruptedRepliesAreSafe) {
  const std::pair<Rule, Bytes> valid[] = {
      {Rule::C01, H("9B 05 00 01 AA 04 B9")},
      {Rule::C03, kWrapped},
      {Rule::C03, withCrc("F1 01 AA")},
      {Rule::C04, withCrc("99 FF 02 AA BB")},
      {Rule::C05, H("27 00 00 02 AA 0F 85")},
      {Rule::C05Plain, H("1A 00 00 01 10 8A")},
      {Rule::C06, H("02 11 00 00 01 AA 1A 03")},
      {Rule::C07, withCrc("F1 00 12 34")},
      {Rule::C08, cat(H("F0 00"), withCrc("10 01 AA"))},
      {Rule::C08Sub1, withCrc("D0 05 00 01 AA")},
      {Rule::C10, H("00 44 01")},
      {Rule::Generic, kGeneric},
      {Rule::C11, withCrc("40 21 00 02 AB CD")},
      {Rule::C11, withCrc("AA 51 00 00 01 AA")},
  };
  for (const auto& [rule, reply] : valid) {
    for (size_t len = 1; len <= reply.size(); ++len) {
      Bytes cut(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(len));
      run(v, rule, cut);
      cut.back() ^= 0x5A;
      run(v, rule, cut);
      // Length fields at their largest.
      Bytes big = cut;
      // Where these replies have a length field, it begins within bytes 1 to 4. FF there makes it
      // claim far more than arrived, 255 bytes in the one-byte forms and 65535 in the two-byte
      // ones.
      for (size_t i = 1; i < big.size() && i < 5; ++i) big[i] = 0xFF;
      run(v, rule, big);
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace lumo::rivar
