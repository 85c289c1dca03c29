/*
 * Checks the mapping-byte payload in both directions against fixed bytes: values go in and command
 * bytes come out, then a reply and a list of field names and lengths go in and a record comes out.
 * A map byte marks eight fields, highest bit first, and the bytes of the marked fields follow the
 * last map. The closing test feeds built bytes to the decoder, without their first byte.
 */
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "platform/core/Log.h"
#include "readers/rivar/link/GA_MappingByteFormat.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Value;
using testing::Bytes;
using testing::H;
using testing::X;
using M = GA_MappingByteFormat;

class MappingByteFormatTest : public lumo::testing::LumoTest {};

std::vector<std::string>& mapLog() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(MappingByteFormatTest, Building) {
  struct Case {
    const char* name;
    Value::Array fields;
    bool ack;
    const char* data;
  };
  Value::Array nine(9, Value(""));
  // Index 8 is the first field of the second map, so that map is 80 while the first is 00.
  nine[8] = Value("CC");
  Value::Array seventeen(17, Value(""));
  seventeen[0] = Value(H("01"));
  // The second byte holds the map count in its low bits and the ack flag in 10, so seventeen
  // fields with ack give 13. A0 marks fields 0 and 2 of three; the number 5 and the empty texts
  // leave their bits clear and add no bytes.
  const Case cases[] = {
      {"empty list", {}, false, "10 01 00"},
      {"empty list with ack", {}, true, "10 11 00"},
      {"three fields", {Value("AB"), Value(""), Value("0102")}, false, "10 01 A0 AB 01 02"},
      {"bytes value and other kinds", {Value(H("FF")), Value(5), Value("")}, false, "10 01 80 FF"},
      {"second map", nine, false, "10 02 00 80 CC"},
      // All-zero maps up to the count are written, so the decoder stays aligned.
      {"zero middle map", seventeen, true, "10 13 80 00 00 01"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(X(M::buildMappingByteCommandFormat(c.fields, c.ack)), X(H(c.data))) << c.name;
}

TEST_F(MappingByteFormatTest, Decoding) {
  // A positive number is the byte count of the field; -1 means that a byte in the reply gives the
  // count, as 05 does before five bytes.
  const Value::Array list = {Value::dict({{"first", -1}}), Value::dict({{"second", 2}}),
                             Value::dict({{"third", 1}})};
  struct Case {
    const char* name;
    const char* reply;
    Value result;
    std::vector<std::string> log;  // what reaches the application log (info and above)
  };
  const Case cases[] = {
      {"prefixed length",
       "01 80 05 0102030405",
       Value::dict({{"isRequireAck", false}, {"first", "0102030405"}}),
       {}},
      {"ack bit",
       "11 60 AABB CC",
       Value::dict({{"isRequireAck", true}, {"second", "AABB"}, {"third", "CC"}}),
       {}},
      {"field past the end leaves the rest of its map",
       "01 60 AA",
       Value::dict({{"isRequireAck", false}}),
       {"Error - 06 invalid length"}},
      {"prefix past the end",
       "01 80 09 01",
       Value::dict({{"isRequireAck", false}}),
       {"Error - 07 invalid length"}},
      {"more bits than fields",
       "01 FF 00 AABB CC",
       Value::dict({{"isRequireAck", false}, {"first", ""}, {"second", "AABB"}, {"third", "CC"}}),
       {}},
      {"maps missing", "03 80", Value::dict({{"isRequireAck", false}}), {"Error - 07 invalid length"}},
  };
  platform::Log::setLevel(platform::LogLevel::Info);
  platform::Log::setSink(
      [](platform::LogLevel, std::string_view, std::string_view message) { mapLog().emplace_back(message); });
  for (const auto& c : cases) {
    mapLog().clear();
    auto r = M::decodeMappingByteCommandFormat(H(c.reply), list);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.result) << c.name << ": " << r->toJsonString();
    EXPECT_EQ(mapLog(), c.log) << c.name;
  }
  platform::Log::setSink(nullptr);
  platform::Log::resetForTest();
  EXPECT_FALSE(M::decodeMappingByteCommandFormat(H("01"), list));
  EXPECT_FALSE(M::decodeMappingByteCommandFormat({}, list));

  // A length prefix whose field runs past the end stays read: the next map goes on after it.
  Value::Array nine(9, Value::dict({{"f", 1}}));
  // The first field claims 9 bytes with 1 left and is dropped, but its prefix is used up, so the
  // ninth field reads 01 and not 09.
  nine[0] = Value::dict({{"first", -1}});
  nine[8] = Value::dict({{"ninth", 1}});
  EXPECT_EQ(*M::decodeMappingByteCommandFormat(H("02 80 80 09 01"), nine),
            Value::dict({{"isRequireAck", false}, {"ninth", "01"}}));
}

TEST_F(MappingByteFormatTest, BuiltDataDecodesBack) {
  Value::Array fields(20, Value(""));
  Value::Array list;
  for (int i = 0; i < 20; ++i) list.push_back(Value::dict({{"f" + std::to_string(i), 1}}));
  fields[1] = Value("11");
  fields[19] = Value("22");
  const Bytes built = M::buildMappingByteCommandFormat(fields, false);
  // The decoder wants the count byte first, so the leading 10 is taken off. Twenty fields need
  // three maps, here 40 00 10.
  auto r = M::decodeMappingByteCommandFormat(Bytes(built.begin() + 1, built.end()), list);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Value::dict({{"isRequireAck", false}, {"f1", "11"}, {"f19", "22"}}));
}

}  // namespace
}  // namespace lumo::rivar
