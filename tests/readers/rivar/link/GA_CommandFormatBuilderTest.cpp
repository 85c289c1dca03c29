/*
 * Compares complete command frames byte for byte for the client codes, since the code, together
 * with the command and format number, decides the layout. Further tests cover length fields of
 * long payloads, the playing time and readable text a build leaves behind, the settings loaded per
 * client code, and channel frames built from a record. The client code has to be set before its
 * defaults are loaded, and both before a frame is built. A code with no layout gives no result,
 * which is different from an empty frame.
 */
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_CommandFormatBuilder.h"
#include "readers/rivar/link/GA_ReaderKeys.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Value;
using testing::Bytes;
using testing::H;
using testing::X;

class CommandFormatBuilderTest : public lumo::testing::LumoTest {
 protected:
  // Loads the client code and its defaults again before each frame, so rows with different codes
  // can share one builder. Settings made directly on the builder, such as the sub-protocol
  // version, are not passed through here.
  std::optional<Bytes> build(int clientCode, uint8_t cmd, bool resend, const Bytes& payload, bool pre = true,
                             bool dummy = true, int format = 0) {
    b.setClientCode(clientCode);
    b.setDefaultSettingByClientCode();
    return b.getWholeCommandData_isResend_dataOut_isRequirePreamble_isRequireDummy_commandFormat(
        cmd, resend, payload, pre, dummy, format);
  }
  // One builder serves a whole test, so the playing time and readable text of the last build can
  // be read after it.
  GA_CommandFormatBuilder b;
};

TEST_F(CommandFormatBuilderTest, FramesPerClientCode) {
  struct Case {
    const char* name;
    int clientCode;
    uint8_t cmd;
    bool resend;
    const char* payload;
    bool pre, dummy;
    int format;
    const char* frame;
  };
  // Z16 counts for 16 bytes of preamble, so the first code 7 frame is 16 + 8 = 24 bytes long. In
  // that frame 1A is the command, 00 the resend flag, 00 01 the payload length, 10 the payload and
  // 8A the CRC-8 over those five bytes. C04 has a one-byte length and no resend flag, so its
  // resent frame equals the first one. In the generic command, length 06 counts the two bytes of
  // the format number, 00 03, and the four payload bytes. In C01, D6 goes before a D6 or 9B that
  // is data or check byte.
  const Case cases[] = {
      {"C04", 0, 0x02, false, "AA BB", true, true, 0, "Z80 01 02 02 AA BB 48 00"},
      {"C04 via code 4 format 1", 4, 0x02, true, "AA BB", true, true, 1, "Z80 01 02 02 AA BB 48 00"},
      {"C05 code 7", 7, 0x1A, false, "10", true, true, 0, "Z16 01 1A 00 00 01 10 8A 00"},
      {"C05 no preamble no dummy", 7, 0x1A, false, "10", false, false, 0, "1A 00 00 01 10 8A"},
      {"C05 resend", 7, 0x1A, true, "10", true, true, 0, "Z16 01 1A 01 00 01 10 9C 00"},
      {"C05 ack has no flag or length", 7, 0xF1, false, "02 01", true, true, 0, "Z16 01 F1 02 01 2A 00"},
      {"C05 code 4 ignores wishes", 4, 0x1A, false, "10", false, false, 0, "Z16 01 1A 00 00 01 10 8A 00"},
      {"C05 format 50 resend", 4, 0x50, true, "10", true, true, 0x50, "Z16 01 50 81 00 01 10 B8 00"},
      {"C05 format 50", 13, 0x50, false, "10", true, true, 0, "Z16 01 50 80 00 01 10 AE 00"},
      {"C05 raw 55", 7, 0x55, false, "01 02 03", true, true, 0, "01 02 03"},
      {"C05 empty payload", 7, 0x1A, false, "", true, true, 0, ""},
      {"generic command", 0, 0x99, false, "01 02 03 04", true, true, 3,
       "Z16 01 22 FF 00 00 00 06 00 03 01 02 03 04 61 00"},
      {"C01 escapes D6", 3, 0x00, false, "D6", true, true, 0, "Z16 01 9B 00 D6 D6 2C B9 Z5"},
      {"C01 escapes a 9B CRC", 3, 0x00, false, "86", true, true, 0, "Z16 01 9B 00 86 D6 9B B9 Z5"},
      {"C03 little-endian length", 1, 0x05, false, "AA", true, true, 0, "00 01 05 01 00 AA 7A 00 00"},
      {"C03 code 2", 2, 0x05, false, "AA", true, true, 0, "00 01 05 01 00 AA 7A 00 00"},
      {"C06", 5, 0x10, true, "AA", true, true, 0, "Z8 01 02 10 01 00 01 AA 6E 03 00"},
      {"C06 ack", 5, 0xF1, false, "03 04", true, true, 0, "Z8 01 02 03 04 23 03 00"},
      {"C06 ack without its two bytes", 5, 0xF1, false, "03", true, true, 0, ""},
      {"C07 08 is C05", 6, 0x08, false, "AA", true, true, 0, "Z16 01 08 00 00 01 AA 53 00"},
      {"C07 22 is generic", 9, 0x22, false, "AA", true, true, 0, "Z16 01 22 FF 00 00 00 03 00 00 AA 41 00"},
      {"C07 other is C04", 6, 0x05, true, "AA", true, true, 0, "Z80 01 05 01 AA 8A 00"},
      {"C08 code 8", 8, 0x10, false, "AA", true, true, 0, "Z16 01 10 01 AA E8 00"},
      {"C08 code 11 keeps 01", 11, 0x10, false, "AA", true, true, 0, "01 10 01 AA E8"},
      {"C09", 10, 0x10, false, "AA BB", true, true, 0, "AA BB"},
      {"C10", 12, 0x10, false, "AA", true, true, 0, "00 10 00 01 AA"},
  };
  for (const auto& c : cases) {
    auto frame = build(c.clientCode, c.cmd, c.resend, H(c.payload), c.pre, c.dummy, c.format);
    // Rows with an empty frame still need a result here: an empty payload builds a present but
    // empty frame.
    ASSERT_TRUE(frame) << c.name;
    EXPECT_EQ(X(*frame), X(H(c.frame))) << c.name;
  }
}

// Code 13 has a layout for command 50, as the table above shows, but none for 1A.
TEST_F(CommandFormatBuilderTest, CodesWithoutFormatBuildNothing) {
  EXPECT_FALSE(build(13, 0x1A, false, H("10")));
  EXPECT_FALSE(build(14, 0x1A, false, H("10")));
  EXPECT_FALSE(build(99, 0x1A, false, H("10")));
}

// With 300 payload bytes a one-byte length field is too small. What goes into it depends on the
// command.
TEST_F(CommandFormatBuilderTest, LengthFieldsOfLongPayloads) {
  const Bytes big(300, 0x5A);
  auto ff = build(0, 0x1B, false, big);
  ASSERT_TRUE(ff);
  ASSERT_EQ(ff->size(), 80u + 1 + 2 + 300 + 2);
  // Index 82 is the length byte: 80 bytes of preamble, then 01 and the command. Command 1B puts FF
  // there, and its check byte follows the payload at 83 + 300 = 383.
  EXPECT_EQ((*ff)[82], 0xFF);
  EXPECT_EQ((*ff)[383], GA_getCRC8_CCITT(testing::cat(H("1B FF"), big)));
  auto mod = build(0, 0x02, false, big);
  // Command 02 keeps the low byte of the length instead: 300 is 012C, so 2C is sent.
  EXPECT_EQ((*mod)[82], 0x2C);

  // With this version, command D0 for code 11 gets a flag byte and a two-byte length, 00 and 00
  // 01, while command 10 keeps its one-byte length.
  b.setSubProtocolVersion(1);
  EXPECT_EQ(X(*build(11, 0xD0, false, H("AA"))), "01D0000001AA27");
  EXPECT_EQ(X(*build(11, 0x10, false, H("AA"))), "011001AAE8");
}

TEST_F(CommandFormatBuilderTest, PlayingTimeAndReadableText) {
  auto frame = build(7, 0x1A, false, H("10"));
  // Eight bits per byte at the output frequency of code 7: 24 * 8 = 192 bits at 11025 per second,
  // about 17.4 ms. Preamble and trailing byte count too.
  EXPECT_DOUBLE_EQ(b.signalPlayingTime(), 24 * 8 / 11025.0);
  // The readable text leaves out the preamble and puts the fields in brackets.
  EXPECT_EQ(b.Debug_SendHexString(), " 01 (1A) 00 (0001) (10) (8A) 00");
  // An empty C05 payload leaves the last playing time alone.
  b.getWholeCommandData_C05(0x1A, false, {}, 16, 1, 0);
  EXPECT_DOUBLE_EQ(b.signalPlayingTime(), 24 * 8 / 11025.0);
  build(3, 0, false, H("D6 01"));
  // rfind from position 0 tests for a prefix. The payload holds one byte that needs escaping, D6,
  // so the count is 1.
  EXPECT_EQ(b.Debug_SendHexString().rfind("[EscChar: 1]: ", 0), 0u);
}

TEST_F(CommandFormatBuilderTest, ClientProfiles) {
  struct Case {
    int code;
    int callback;
    double out, in, volume;
    bool hide, history, audio, bt2, bt4;
  };
  // These are the float values 0.85f and 0.8f widened to double. The volumes are compared exactly,
  // so a plain 0.85 or 0.8 would not match.
  const double v85 = 0.8500000238418579, v80 = 0.800000011920929;
  const Case cases[] = {
      {0, 4, 4000, 2000, v85, true, false, true, false, false},
      {6, 4, 4000, 2000, v85, true, false, true, false, false},
      {9, 4, 4000, 2000, v85, true, false, true, false, false},
      {1, 3, 11025, 7350, 1.0, true, false, true, false, false},
      {3, 1, 3100, 2000, v80, true, false, true, false, false},
      {4, 3, 3000, 4000, v85, true, true, true, false, false},
      {5, 6, 3150, 2000, v85, true, true, true, true, false},
      {7, 3, 11025, 7350, v85, true, true, true, true, true},
      {8, 4, 4009, 2000, v85, true, false, true, false, false},
      {10, 5, 3000, 4000, 1.0, false, true, false, false, true},
      {11, 4, 4009, 2000, v85, true, false, false, false, true},
      {12, 4, 4009, 2000, v85, true, false, false, false, true},
      {13, 4, 11025, 7350, v85, true, false, true, true, true},
  };
  // A new builder for every row keeps the settings of one code from hiding what the next one fails
  // to set.
  for (const auto& c : cases) {
    GA_CommandFormatBuilder p;
    p.setClientCode(c.code);
    p.setDefaultSettingByClientCode();
    EXPECT_EQ(p.audioCallbackCode(), c.callback) << c.code;
    EXPECT_EQ(p.outputFrequency(), c.out) << c.code;
    EXPECT_EQ(p.inputFrequency(), c.in) << c.code;
    EXPECT_EQ(p.audioVolume(), c.volume) << c.code;
    EXPECT_EQ(p.isHideSystemVolumePopup(), c.hide) << c.code;
    EXPECT_EQ(p.isEnableCommandHistory(), c.history) << c.code;
    EXPECT_EQ(p.isEnableAudio(), c.audio) << c.code;
    EXPECT_EQ(p.isEnableBTv2(), c.bt2) << c.code;
    EXPECT_EQ(p.isEnableBTv4(), c.bt4) << c.code;
  }
  // Code 2 and unknown codes keep what was there.
  GA_CommandFormatBuilder p;
  // Code 7 is loaded first so that there are known values to keep.
  p.setClientCode(7);
  p.setDefaultSettingByClientCode();
  for (int code : {2, 14, 40}) {
    p.setClientCode(code);
    p.setDefaultSettingByClientCode();
    EXPECT_EQ(p.outputFrequency(), 11025.0) << code;
    EXPECT_TRUE(p.isEnableBTv4()) << code;
  }
}

TEST_F(CommandFormatBuilderTest, ChannelFrames) {
  b.setClientCode(13);
  b.setDefaultSettingByClientCode();
  struct Case {
    const char* name;
    Value record;
    const char* frame;
  };
  // In the audio row the inner part, 10 00 00 01 AB 7F, has its own check byte, and its 6 bytes
  // are the outer length 00 06. In the resent block, 21 holds the highest block index 2 in the
  // upper half and the current index 1 in the lower. That block carries its data bare, without an
  // inner part.
  const Case cases[] = {
      {"bluetooth ack", Value::dict({{"apiCommandID", ""}}), "00 00 00 00 00"},
      {"audio single command",
       Value::dict({{"apiCommandID", "10"},
                    {"cCommandStatus", 0},
                    {"apiCommandData", H("AB")},
                    {"isAudioCommand", true}}),
       "Z16 01 10 00 00 00 06 10 00 00 01 AB 7F 3B 00"},
      {"resent block",
       Value::dict({{"apiCommandID", "10"},
                    {"apiCommandData", H("AA BB")},
                    {"intChannelStatus", 1},
                    {"isResend", true},
                    {"maxBlockIndex", 2},
                    {"currentBlockIndex", 1}}),
       "41 21 00 02 AA BB 3D"},
      {"init goes as C05",
       Value::dict({{"apiCommandID", "50"}, {"apiCommandData", H("10")}, {"isResend", true}}),
       "Z16 01 50 81 00 01 10 B8 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(X(b.getWholeCommandData_C11(c.record)), X(H(c.frame))) << c.name;
  // Picks the resent block by its position, so reordering the table changes what is tested here.
  b.getWholeCommandData_C11(cases[2].record);
  EXPECT_EQ(b.Debug_SendHexString().rfind("Sent BLOCK >>>:", 0), 0u);
}

TEST_F(CommandFormatBuilderTest, ChannelDataEncryptsUnderChannelKey) {
  Value record = Value::dict({{"apiCommandID", "10"}, {"cCommandStatus", 2}, {"apiCommandData", H("AB")}});
  // Unencrypted channel data is the command, the status, a two-byte length, the data and a CRC-8
  // over all of these.
  EXPECT_EQ(X(b.getChannelData_C11(record)),
            "1002"
            "0001"
            "AB" +
                X({GA_getCRC8_CCITT(H("10 02 00 01 AB"))}));
  record["isRequireChannelEncryption"] = true;
  const Bytes enc = b.getChannelData_C11(record);
  // The six plain bytes are filled with two zeros to one 8-byte block, because the cipher takes
  // whole blocks only. The decryption below shows those zeros at the end.
  ASSERT_EQ(enc.size(), 8u);
  auto plain = GA_TripleDES_SC::decrypt_CBC(enc, GA_ReaderKeys::channelKey());
  ASSERT_TRUE(plain);
  EXPECT_EQ(X(*plain), "10020001AB" + X({GA_getCRC8_CCITT(H("10 02 00 01 AB"))}) + "0000");
  // The header marks encryption.
  record["apiCommandData"] = H("AB");
  // Only the first header byte matters here, and no preamble precedes it because the record is not
  // marked as an audio command.
  EXPECT_EQ(b.getWholeCommandData_C11(record)[0], 0x80);
}

}  // namespace
}  // namespace lumo::rivar
