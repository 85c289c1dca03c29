// The ZF200 driver's helpers: hexadecimal conversions, length fields, the version test and the
// error texts.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/SecureRandom.h"
#include "readers/zf200/Tool.h"
#include "support/LumoTest.h"

namespace lumo::zf200 {
namespace {

// Checks the helper functions in tables, each row run under a trace of its input so that a failure
// names the case. The fixture adds nothing to LumoTest. Only the random-text test touches shared
// state: it installs its own source in SecureRandom before drawing and sets it back to null at the
// end.
class Zf200Tool : public testing::LumoTest {};

TEST_F(Zf200Tool, HexConversionsAndLengthFields) {
  // Text is read two characters to a byte, in either letter case. An unpaired last character is
  // dropped, so "ABC" gives AB alone.
  const struct {
    const char* text;
    Bytes bytes;
  } toBytes[] = {
      {"0a1B", {0x0A, 0x1B}}, {"ABC", {0xAB}}, {"", {}},
      {"3D", {0x3D}},         {"6=", {0x06}},  // a digit then a non-digit: that digit
      {"=3", {0x00}},                          // a non-digit first: 0
      {" 7", {0x07}},                          // a leading blank or sign as the C library reads them
      {"-1", {0xFF}},
  };
  for (const auto& c : toBytes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stringToHexData(c.text), c.bytes);
  }
  EXPECT_EQ(dataToHexString({0x0A, 0xFF}), "0AFF");
  EXPECT_EQ(dataToHexString({}), "");

  // The width is a minimum: 60 is 3C and is padded to 003C, while 0x12345 keeps its five digits at
  // width 4. Zero still yields one digit at width 0.
  const struct {
    int value, width;
    const char* text;
  } lengths[] = {{60, 4, "003C"}, {0, 4, "0000"}, {0x12345, 4, "12345"}, {255, 0, "FF"}, {0, 0, "0"}};
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tool::formatLenth(c.value, c.width), c.text);
  }
  EXPECT_EQ(Tool::intToHex(255), "FF");
  EXPECT_EQ(Tool::intToHex(0x7FFFFFFF), "7FFFFFFF");
  EXPECT_EQ(Tool::intToHex(-17), "0");  // no digit from outside the table
  EXPECT_EQ(Tool::createZero(3), "000");
  // A negative count gives empty text.
  EXPECT_EQ(Tool::createZero(-1), "");
  EXPECT_EQ(Tool::convertByteToString(0xA5), "A5");
  EXPECT_EQ(Tool::convertByteToString(0x09), "09");
}

TEST_F(Zf200Tool, RandomTextIsUpperCaseHexFromTheSecureSource) {
  // A seeded source makes the drawn texts the same on each run, so the test for distinct values
  // cannot fail by chance.
  platform::SecureRandom::setSource(platform::SecureRandom::seeded(7));
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    // The argument counts characters, not bytes.
    const std::string r = Tool::createRandStr(8);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r.find_first_not_of("0123456789ABCDEF"), std::string::npos) << r;
    seen.insert(r);
  }
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(Tool::createRandStr(0), "");
  platform::SecureRandom::setSource(nullptr);
}

// Parts compare as numbers: 11 is above 8 in 1.5.11, though as text "11" sorts before "8". A
// reader that gives no version at all counts as newer, unlike one whose text has no version part.
TEST_F(Zf200Tool, VersionsCompareNumberByNumber) {
  const struct {
    std::optional<std::string> reader;
    const char* reference;
    bool newer;
  } cases[] = {
      {"ZF200_V1.5.11", "1.5.8", true},
      {"ZF200_V1.5.8", "1.5.8", false},
      {"ZF200_V1.4.9", "1.5.8", false},  // the first difference decides: older
      {"ZF200_V2.0.0", "1.5.8", true},
      {"ZF200_V1.5.9\r\nbuild 3", "1.5.8", true},
      {"ZF200_V1.5", "1.5.8", false},
      {"ZF200_V1.5.99999999999999999999", "1.5.8", true},  // a long number does not wrap round
      {"ZF200 9.9.9", "1.5.8", false},                     // no version part
      {std::nullopt, "1.5.8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader.value_or("(none)"));
    EXPECT_EQ(Tool::comPareVersion(c.reader, c.reference), c.newer);
  }
}

TEST_F(Zf200Tool, ErrorTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {-1318, "PPSE返回数据不存在PDOL,请换卡交易"}, {-1317, "PPSE返回数据不存在PDOL,请换卡交易"},
      {-2124, "FDDA失败"},   {-1, "蓝牙数据错误"},   {-3, "获取icc数据错误"},
      {-2, "error:-2"},      {-1308, "error:-1308"}, {-2119, "error:-2119"},
  };
  // A code without a text of its own comes back as "error:" and its number. The table has no
  // ranges to lean on: -2 lies between -1 and -3, which both have texts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ErrorCode::showErrorMsg(c.code), c.text);
  }
}

}  // namespace
}  // namespace lumo::zf200
