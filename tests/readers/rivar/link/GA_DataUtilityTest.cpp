/*
 * Exercises the conversion helpers: hex and text, number and range tests, checksums and padding,
 * and reading and writing TLV data. Most cases sit at the edges, with empty text, odd digit
 * counts, values cut short and lengths that need more than one byte, because these helpers answer
 * bad input with a fixed result. The TLV tests check reader and writer apart and then feed the
 * writer's text back to the reader.
 */
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Value;
using testing::Bytes;
using testing::H;
using testing::X;
using U = GA_DataUtility;

class DataUtilityTest : public lumo::testing::LumoTest {};

TEST_F(DataUtilityTest, HexConversions) {
  // An odd digit count gets a zero in front, so ABC is read as 0A BC. A pair is read up to its
  // first non-hex character, so 1G gives 01. A pair that starts with one repeats the byte before
  // it, or gives 00 at the beginning.
  const std::pair<const char*, const char*> toBytes[] = {
      {"", ""}, {"A", "0A"}, {"ABC", "0ABC"}, {"0a1b", "0A1B"}, {"1G", "01"}, {"G1", "00"}, {"12G1", "1212"},
  };
  for (const auto& [in, out] : toBytes) EXPECT_EQ(X(U::hexStringToBytes(in)), out) << in;
  EXPECT_EQ(U::hexStringToUnsignedChar("F"), 0x0F);
  EXPECT_EQ(U::hexStringToUnsignedChar(""), 0);
  EXPECT_EQ(U::hexStringToInt("1F4"), 500);
  EXPECT_EQ(U::hexStringToInt("zz"), 0);
  // The saturated value has all 32 bits set, which is -1 as a signed int.
  EXPECT_EQ(U::hexStringToInt("FFFFFFFFFF"), -1);  // saturates at 32 bits
  EXPECT_EQ(U::hexStringToAscii("313233"), "123");
  // A left-over digit at the end is dropped here, whereas hexStringToBytes puts a zero in front of
  // the text.
  EXPECT_EQ(U::hexStringToAscii("41424"), "AB");
  // Byte 80 lies outside ASCII, so the whole text is refused, including the valid 41 before it.
  EXPECT_EQ(U::hexStringToAscii("4180"), std::nullopt);
  EXPECT_EQ(U::asciiStringToHexString("6222"), "36323232");
  EXPECT_EQ(U::asciiStringToHexString(""), "");
  EXPECT_EQ(U::nsDataToHexString(H("00AB")), "00AB");
  const uint8_t raw[] = {0x01, 0xFE};
  EXPECT_EQ(U::convertUnsignedCharArrayToString(raw, 2), "01FE");
  EXPECT_EQ(U::convertUnsignedCharArrayToString(raw, -1), "");
  EXPECT_EQ(U::convertIntTo2ByteData(0x1234), H("1234"));
  EXPECT_EQ(U::convertIntTo2ByteString(300), "012C");
  // Each character becomes a byte of its own and only decimal digits count, so the letter a turns
  // into 00.
  EXPECT_EQ(U::convertIntToByteString_OneDigitToOneByte("1a3"), "010003");
  // The size is in bytes, so 2 means four hex digits. The last part may be shorter.
  EXPECT_EQ(U::splitHexStringIntoXbyteArray("0102030405", 2),
            (std::vector<std::string>{"0102", "0304", "05"}));
  EXPECT_TRUE(U::splitHexStringIntoXbyteArray("", 2).empty());
  // Size 0 gives the whole text back as a single part.
  EXPECT_EQ(U::splitHexStringIntoXbyteArray("0102", 0), std::vector<std::string>{"0102"});
}

TEST_F(DataUtilityTest, TextTests) {
  // indexOf takes the text to look for first, while isContainString and countOccurencesOfString
  // take it second. An empty search text counts as not found in all three.
  EXPECT_EQ(U::indexOf("cd", "abcdcd"), 2);
  EXPECT_EQ(U::indexOf("x", "abc"), -1);
  EXPECT_EQ(U::indexOf("", "abc"), -1);
  EXPECT_TRUE(U::isContainString("abc", "bc"));
  EXPECT_FALSE(U::isContainString("abc", ""));
  EXPECT_EQ(U::countOccurencesOfString("aXbXXc", "X"), 3);
  EXPECT_EQ(U::countOccurencesOfString("abc", ""), 0);
  // Length, start and count. The start must lie inside the text even when the count is 0, so 10,
  // 10, 0 fails, and 5 + 6 runs past 10.
  const std::tuple<int, int, int, bool> ranges[] = {
      {10, 0, 10, true}, {10, 9, 1, true},   {10, 10, 0, false},
      {10, 5, 6, false}, {10, -1, 2, false}, {10, 2, -1, false},
  };
  for (const auto& [len, from, sub, ok] : ranges)
    EXPECT_EQ(U::isValidSubstringRange(len, from, sub), ok) << from;
  EXPECT_TRUE(U::isNumeric("12.50"));
  EXPECT_TRUE(U::isNumeric(""));
  EXPECT_FALSE(U::isNumeric("1a"));
  EXPECT_EQ(U::convertBitStringToUnsignedChar("10000001"), 0x81);
  // The bits are filled from the left, so 101 is read as 1010 0000.
  EXPECT_EQ(U::convertBitStringToUnsignedChar("101"), 0xA0);  // short text: missing bits are 0
  EXPECT_EQ(U::getNoDuplicatedValueArray({Value(1), Value("a"), Value(1)}).size(), 2u);
  // -1 marks a currency code that is not known and must be kept apart from 0, which is a real
  // answer: 392, the yen, has no decimals.
  const std::pair<int, int> minor[] = {{156, 2}, {840, 2}, {392, 0}, {48, 3}, {999, -1}, {0, -1}};
  for (const auto& [code, digits] : minor)
    EXPECT_EQ(U::getCurrencyMinorUnitByCurrencyCode(code), digits) << code;
}

TEST_F(DataUtilityTest, ChecksumsAndPadding) {
  EXPECT_EQ(U::CalculateCrc8(H("616263")), 0x5F);
  EXPECT_TRUE(U::isChecksumValid_Crc8(H("616263"), 0x5F));
  // Empty data passes. Otherwise the last byte is compared with the check byte of those before it,
  // A5 for 616263.
  EXPECT_TRUE(U::validateSpCrc({}));
  EXPECT_TRUE(U::validateSpCrc(H("616263A5")));
  EXPECT_FALSE(U::validateSpCrc(H("616263A6")));
  EXPECT_EQ(U::appendZeroPadding("0102030405"), "0102030405000000");
  // Data that already fills its block still gets a whole block of zeros.
  EXPECT_EQ(U::appendZeroPadding("0102030405060708"), "01020304050607080000000000000000");
  // Three bytes are missing from the block, so three bytes with the value 3 are added.
  EXPECT_EQ(U::appendPKCS7Padding("0102030405"), "0102030405030303");
  EXPECT_EQ(U::addLeadingZero("12345", 4), "0");
  EXPECT_EQ(U::addLeadingZero("1234", 4), "");
  EXPECT_EQ(U::addLeadingZero("1234", 0), "");
}

TEST_F(DataUtilityTest, TlvParsing) {
  struct Case {
    const char* hex;
    Value dict;
  };
  // Zero bytes between or after the entries are skipped. In DF8203 the high bit of 82 says that
  // the tag goes on, so it has three bytes. An entry cut short is left out instead of being stored
  // in part.
  const Case cases[] = {
      {"9F0201050000", Value::dict({{"9F02", "05"}})},
      {"5A", Value::dict()},
      {"5A0212", Value::dict()},  // value cut short
      {"5A81", Value::dict()},    // two-byte length without its second byte
      {"5A00", Value::dict({{"5A", ""}})},
      {"5A01115A0122", Value::dict({{"5A", "22"}})},  // later one wins
      {"DF82030101C40412345678", Value::dict({{"DF8203", "01"}, {"C4", "12345678"}})},
      {"5F", Value::dict()},  // multi-byte tag with nothing after
  };
  for (const auto& c : cases) EXPECT_EQ(U::convertTlvHexStringToDict(c.hex), c.dict) << c.hex;

  // A length byte of 84 is a plain length of 132.
  const std::string v132(264, 'A');
  EXPECT_EQ(U::convertTlvHexStringToDict("C184" + v132).getString("C1"), v132);
  // 82 takes the next two bytes.
  const std::string v300(600, 'B');
  EXPECT_EQ(U::convertTlvHexStringToDict("C182012C" + v300).getString("C1"), v300);

  const Bytes raw = H("C4021234C501AB");
  // Format 1 stores the whole entry, with tag and length, under its tag. Format 2 gives an empty
  // dictionary.
  EXPECT_EQ(U::convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(raw.data(), 7, 1),
            Value::dict({{"C4", "C4021234"}, {"C5", "C501AB"}}));
  EXPECT_EQ(U::convertTlvUnsignedCharDataToDict_tlvLength_returnDictFormat(raw.data(), 7, 2), Value::dict());
  EXPECT_EQ(U::convertTlvToDict(Value::dict({{"tlvData", raw}})).size(), 2u);
  EXPECT_EQ(U::convertTlvToDict(Value::dict()), Value::dict());
  EXPECT_EQ(U::filterTlv("C4021234C501AB", {"C5"}), "C501AB");

  // The list keeps repeated tags as separate entries, which a dictionary cannot. It also keeps a
  // value cut short: C5 announces two bytes, and the single AB is returned.
  EXPECT_EQ(
      U::convertTlvHexStringToArrayOfDict("C40112C40134C502AB"),
      Value::array({Value::dict({{"C4", "12"}}), Value::dict({{"C4", "34"}}), Value::dict({{"C5", "AB"}})}));
  EXPECT_EQ(U::convertTlvHexStringToArrayOfDict("C"), Value::array());
}

TEST_F(DataUtilityTest, TlvWriting) {
  EXPECT_EQ(U::convertTlvDictToHexString(Value::dict({{"9F02", "000000000100"}})), "9F0206000000000100");
  const std::string v300(300, 'A');
  // 300 digits are 150 bytes, or 96 in hex, which no longer fits the short form and needs 81 in
  // front. The 300 bytes below need 82 and two length bytes.
  EXPECT_EQ(U::convertTlvDictToHexString(Value::dict({{"C1", v300}})), "C18196" + v300);
  const std::string v600(600, 'A');
  EXPECT_EQ(U::convertTlvDictToHexString(Value::dict({{"C1", v600}})), "C182012C" + v600);
  // 131072 digits are 65536 bytes, one more than two length bytes can express. The whole result is
  // then empty, and the valid C2 is lost with it.
  EXPECT_EQ(U::convertTlvDictToHexString(Value::dict({{"C1", std::string(131072, 'A')}, {"C2", "01"}})), "");
  EXPECT_EQ(U::convertTlvDictToHexString(Value::dict()), "");
  // Written TLV reads back.
  const Value d = Value::dict({{"C1", v600}, {"9F02", "0001"}});
  EXPECT_EQ(U::convertTlvHexStringToDict(U::convertTlvDictToHexString(d)), d);
}

TEST_F(DataUtilityTest, DataObjectListAndDecodeTlv) {
  // A tag reported as invalid still goes into the list string, so callers have to look at
  // invalidTag themselves. With the check off, even XX passes.
  EXPECT_EQ(U::convertTagArrayToDolData({"9f02", "DF01"}, true),
            Value::dict({{"invalidTag", "DF01"}, {"dolString", "9f02DF01"}}));
  EXPECT_EQ(U::convertTagArrayToDolData({"XX", "YY"}, false),
            Value::dict({{"invalidTag", ""}, {"dolString", "XXYY"}}));

  // The names are added from the tags: C3 gives batchKsn, C5 encBatchMessage and DF0B mac. The
  // masked number loses one closing F, so 5678FF ends as 5678F, and the service code 1234 loses
  // its last digit.
  const Value d = U::decodeTlv(
      "C4081234AAAAAA5678FF"
      "C30101"
      "C50102"
      "CC021234"
      "CD0111"
      "DF0B0122");
  EXPECT_EQ(d.getString("maskedPAN"), "1234AAAAAA5678F");
  EXPECT_EQ(d.getString("batchKsn"), "01");
  EXPECT_EQ(d.getString("encBatchMessage"), "02");
  EXPECT_FALSE(d.contains("reversalKsn"));
  EXPECT_EQ(d.getString("serviceCode"), "123");
  EXPECT_EQ(d.getString("mac"), "22");
  // C4 stays available under its own tag beside maskedPAN, whereas C3 does not.
  EXPECT_EQ(d.getString("C4"), "1234AAAAAA5678FF");
  EXPECT_FALSE(U::decodeTlv("C30101").contains("C3"));
  EXPECT_EQ(U::decodeTlv("C4081234FFFFFF56780F").getString("maskedPAN"), "1234FFFFFF56780");

  const Value& tags = U::getCustomTagDict();
  EXPECT_EQ(tags.getString("maskedPAN"), "C4");
  EXPECT_EQ(tags.getString("Coprocessor Application version"), "DF11");
  EXPECT_EQ(tags.getString("CAPK_index"), "9F22");
  // A new tag under an unused name raises this count by one.
  EXPECT_EQ(tags.size(), 138u - 5 - 2);  // five names repeat; three tags share the empty name
}

}  // namespace
}  // namespace lumo::rivar
