/*
 * Checks the Value type by building values, sending them through typed reads, JSON text, ISO dates
 * and both property list forms, and comparing what comes back. Value's strict equality carries the
 * round trips: an integer that returned as a real, or a date off by a fraction, would fail them.
 * The later tests feed in damaged, hostile or hand-assembled input, where the expected answer is
 * an empty optional or simply that the call returns. The richValue() sample serves both the round
 * trips and the damage tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/core/SecureRandom.h"
#include "platform/core/Value.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

using namespace std::chrono;

class ValueTest : public testing::LumoTest {};

// ---- Typed reads ----

struct ReadCase {
  // The four expectations are what the reads give with the fallbacks -1, -1.0, "dflt" and false,
  // so one of these in a row usually means that the value could not be converted. A false in
  // asBool may also be a real answer, as for "NO" or 0.
  Value value;
  int64_t asInt;
  double asReal;
  std::string asString;
  bool asBool;
};

// Reading a real as an integer cuts toward zero: 12.75 gives 12 and -12.75 gives -12. A text
// counts as a number when all of it is one, apart from blanks around it, so "12abc", "0x10" and
// "inf" fall back. 1e300 is a valid real but does not fit in int64_t, so asInt gives the fallback
// while asReal keeps the value.
TEST_F(ValueTest, TypedReadsConvertNumbersAndNumericTexts) {
  const ReadCase cases[] = {
      {Value(12), 12, 12.0, "12", true},
      {Value(-7), -7, -7.0, "-7", true},
      {Value(0), 0, 0.0, "0", false},
      {Value(12.75), 12, 12.75, "12.75", true},
      {Value(2.0), 2, 2.0, "2", true},
      {Value(-12.75), -12, -12.75, "-12.75", true},
      {Value("12"), 12, 12.0, "12", true},
      {Value(" 42 "), 42, 42.0, " 42 ", true},
      {Value("100.00"), 100, 100.0, "100.00", true},
      {Value("+5"), 5, 5.0, "+5", true},
      {Value("0"), 0, 0.0, "0", false},
      {Value("true"), -1, -1.0, "true", true},
      {Value("NO"), -1, -1.0, "NO", false},
      {Value("abc"), -1, -1.0, "abc", false},
      {Value("12abc"), -1, -1.0, "12abc", false},
      {Value("inf"), -1, -1.0, "inf", false},
      {Value("nan"), -1, -1.0, "nan", false},
      {Value("0x10"), -1, -1.0, "0x10", false},
      {Value("1e400"), -1, -1.0, "1e400", false},
      {Value(""), -1, -1.0, "", false},
      {Value(true), 1, 1.0, "1", true},
      {Value(false), 0, 0.0, "0", false},
      {Value(1e300), -1, 1e300, "1e+300", true},
      {Value(), -1, -1.0, "dflt", false},
      {Value(Bytes{1, 2}), -1, -1.0, "dflt", false},
      {Value::array({1}), -1, -1.0, "dflt", false},
      {Value::dict({{"a", 1}}), -1, -1.0, "dflt", false},
  };
  for (const auto& c : cases) {
    // Without the trace a failure would not tell which row of the table it came from.
    SCOPED_TRACE(c.value.toJsonString());
    EXPECT_EQ(c.value.asInt(-1), c.asInt);
    EXPECT_DOUBLE_EQ(c.value.asReal(-1.0), c.asReal);
    EXPECT_EQ(c.value.asString("dflt"), c.asString);
    EXPECT_EQ(c.value.asBool(false), c.asBool);
  }
}

TEST_F(ValueTest, ContainerAccessNeverFailsOnMissingEntries) {
  const Value v = Value::dict({{"name", "张三"}, {"amount", "1500"}, {"list", Value::array({1, "two"})}});
  EXPECT_EQ(v.getString("name"), "张三");
  EXPECT_EQ(v.getInt("amount"), 1500);
  EXPECT_EQ(v.getInt("missing", 9), 9);
  // A missing key reads as null, and a null can be indexed again with the same result, so a chain
  // of lookups needs no check at each step.
  EXPECT_TRUE(v["missing"]["deeper"].isNull());
  EXPECT_TRUE(v["list"][5].isNull());
  // The same brackets take a key or a position. A position past the end, or one asked of a text,
  // reads as null.
  EXPECT_EQ(v["list"][1].asString(), "two");
  EXPECT_TRUE(v["name"][0].isNull());
  EXPECT_EQ(v.size(), 3u);
  EXPECT_FALSE(v.contains("missing"));  // reading did not insert

  Value n;
  // Writing through the brackets does insert, unlike the reads above: n turns into a dictionary
  // holding "a", which itself becomes a dictionary holding "b".
  n["a"]["b"] = 3;  // null turns into nested dictionaries
  EXPECT_EQ(n["a"].getInt("b"), 3);
  // The change of type drops what was there: the entry "b" is gone once "a" is an array.
  n["a"].push(1);  // a dictionary asked to push becomes an array
  EXPECT_TRUE(n["a"].isArray());
  // erase() reports whether there was something to remove, so the second call on the same key
  // gives false.
  EXPECT_TRUE(n.erase("a"));
  EXPECT_FALSE(n.erase("a"));
  EXPECT_TRUE(n.empty());

  Value text("x");
  // Asking a text for its elements gives an empty container, so callers can loop over a value
  // without checking its type first.
  EXPECT_TRUE(text.asArray().empty());
  EXPECT_TRUE(text.asDict().empty());
  EXPECT_EQ(text.find("x"), nullptr);
}

Value makeList() {
  return Value::dict({{"list", Value::array({"a", "b"})}});
}

TEST_F(ValueTest, TemporariesHandOutCopiesNotDanglingReferences) {
  std::string joined;
  // The Value made by makeList() is destroyed before the loop body first runs, since a range-for
  // keeps just the final result of its expression alive (before C++23). Access through a temporary
  // therefore has to hand out a copy; a reference into it would dangle here.
  for (const auto& item : makeList()["list"].asArray()) joined += item.asString();
  EXPECT_EQ(joined, "ab");
  // The text from the first loop is kept, so the one key "list" is added to "ab" and gives
  // "ablist".
  for (const auto& [key, item] : makeList().asDict()) joined += key;
  EXPECT_EQ(joined, "ablist");
  const Value kept = makeList()["list"][1];
  EXPECT_EQ(kept.asString(), "b");

  Value list = Value::array({10, 20, 30});
  const Value& constList = list;
  // Indexes of several integer types are tried because each must pick the positional overload
  // without a cast. A literal 0 is the delicate one, as it also converts to a null pointer and so
  // could match a text key.
  const int i = 2;
  const unsigned u = 1;
  const long negative = -1;
  EXPECT_EQ(list[0].asInt(), 10);  // an integer index, not a key
  EXPECT_EQ(constList[i].asInt(), 30);
  EXPECT_EQ(list[u].asInt(), 20);
  // A negative index must not turn into a huge unsigned position; it reads as null like one past
  // the end.
  EXPECT_TRUE(list[negative].isNull());
  EXPECT_TRUE(Value::array({1})[3].isNull());
}

TEST_F(ValueTest, EqualityIsByTypeAndContent) {
  EXPECT_EQ(Value::dict({{"a", Value::array({1, 2.5, "x"})}}),
            Value::dict({{"a", Value::array({1, 2.5, "x"})}}));
  // Equality does not convert, although asInt() would give 1 for the integer, the real and the
  // text alike. The round-trip tests below depend on this to notice a changed type.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(Value(), Value(false));
}

// ---- Dates ----

TEST_F(ValueTest, IsoDatesParseAndFormatInUtc) {
  struct Case {
    const char* text;
    int64_t unixNanos;  // -1: refused
    const char* formatted;
  };
  // The first five rows name one instant: 10:30 at +08:00 and 21:30 of the day before at -05:00
  // are both 02:30 UTC, and a text without a zone is taken as UTC. The clock counts nanoseconds in
  // 64 bits, which span about 584 years in all, so an unchecked count for 2826 would wrap round
  // and pass for a date near 2241.
  const Case cases[] = {
      {"2026-01-15T02:30:00Z", 1768444200000000000, "2026-01-15T02:30:00Z"},
      {"2026-01-15T10:30:00+08:00", 1768444200000000000, "2026-01-15T02:30:00Z"},
      {"2026-01-15T10:30:00+0800", 1768444200000000000, "2026-01-15T02:30:00Z"},
      {"2026-01-14T21:30:00-05:00", 1768444200000000000, "2026-01-15T02:30:00Z"},
      {"2026-01-15 02:30:00", 1768444200000000000, "2026-01-15T02:30:00Z"},
      {"2026-01-15T02:30:00.25Z", 1768444200250000000, "2026-01-15T02:30:00.25Z"},
      {"2026-01-15", 1768435200000000000, "2026-01-15T00:00:00Z"},
      {"1969-12-31T23:59:59.5Z", -500000000, "1969-12-31T23:59:59.5Z"},
      {"2024-02-29T00:00:00Z", 1709164800000000000, "2024-02-29T00:00:00Z"},
      {"2025-02-29T00:00:00Z", -1, nullptr},
      {"2026-13-01T00:00:00Z", -1, nullptr},
      {"2026-01-15T24:00:00Z", -1, nullptr},
      {"2026-01-15T02:30:00Zjunk", -1, nullptr},
      {"2026-1-15", -1, nullptr},
      {"", -1, nullptr},
      // Only dates the clock's nanosecond count can hold (about 1678 to 2262).
      {"2262-04-11T23:47:15Z", 9223372035000000000, "2262-04-11T23:47:15Z"},
      {"2826-01-15T02:30:00.5+08:00", -1, nullptr},
      {"9999-12-31", -1, nullptr},
      {"1677-01-01", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Value::parseIsoDate(c.text);
    // -1 can mark a refusal because no row expects the instant one nanosecond before 1970; the row
    // from 1969 expects -500000000.
    if (c.unixNanos == -1) {
      EXPECT_FALSE(t);
      continue;
    }
    ASSERT_TRUE(t);
    EXPECT_EQ(t->time_since_epoch().count(), c.unixNanos);
    // Formatting gives UTC with a Z whatever offset was read, and drops trailing zeros of the
    // fraction: .25 stays .25, and whole seconds have no fraction.
    EXPECT_EQ(Value::formatIsoDate(*t), c.formatted);
    EXPECT_EQ(Value(Value::formatIsoDate(*t)).asDate(), t);  // text dates read back as dates
  }
}

// ---- JSON ----

TEST_F(ValueTest, JsonRoundTrips) {
  const char* texts[] = {
      R"({"respCode":"0000","respDesc":"交易成功","amount":1500,"rate":0.006,"ok":true,"none":null})",
      R"([1,-2,9223372036854775807,-9223372036854775808,1.5,"",[],{}])",
      R"({"a":{"b":{"c":[{"d":"\"quoted\" \\ \n \u0001"}]}}})",
      R"("just text")",
      R"(0)",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto v = Value::parseJson(text);
    ASSERT_TRUE(v);
    auto again = Value::parseJson(v->toJsonString());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *v);
    // Reading back alone would miss a mistake that the parser and the writer make in the same way.
    // Comparing the output with the source text through nlohmann's own parser shows it.
    EXPECT_EQ(nlohmann::json::parse(v->toJsonString()), nlohmann::json::parse(text));
    auto pretty = Value::parseJson(v->toJsonString(true));
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, *v);
  }
}

TEST_F(ValueTest, JsonWritesBytesAsBase64AndDatesAsIsoText) {
  // The lengths 4, 1 and 2 leave one, one and two bytes after the last full group of three, so
  // both "==" and "=" endings occur. The keys come out in sorted order, not in the order given
  // here, and the expected text relies on that.
  Value v = Value::dict({{"b", Bytes{0xFF, 0x00, 0x10, 0x41}},
                         {"t", WallTime(seconds(1768444200))},
                         {"one", Bytes{0x4D}},
                         {"two", Bytes{0x4D, 0x61}}});
  EXPECT_EQ(v.toJsonString(), R"({"b":"/wAQQQ==","one":"TQ==","t":"2026-01-15T02:30:00Z","two":"TWE="})");
}

TEST_F(ValueTest, JsonNumbersKeepTheirKind) {
  // The decimal point decides the kind, so 3.0 stays a real. 18446744073709551615 is 2^64 - 1, too
  // large for int64_t, and becomes a real instead of wrapping to -1.
  auto v = Value::parseJson(R"({"i":3,"r":3.0,"big":18446744073709551615})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["i"].isInt());
  EXPECT_TRUE((*v)["r"].isReal());
  EXPECT_TRUE((*v)["big"].isReal());
  EXPECT_DOUBLE_EQ((*v)["big"].asReal(), 18446744073709551615.0);
}

TEST_F(ValueTest, HostileJsonIsRefusedWithoutCrashing) {
  // A parser that calls itself for each bracket could run out of stack on this input, so the depth
  // has to be limited before or while parsing. The two texts of kMaxDepth + 1 and kMaxDepth
  // brackets pin the limit exactly.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string tooDeep = std::string(Value::kMaxDepth + 1, '[') + std::string(Value::kMaxDepth + 1, ']');
  const std::string inputs[] = {"",        "{",        "[1,]", "nul",  "{\"a\":}", "\"\\ud800\"",
                                "[1] [2]", "\xff\xfe", deep,   tooDeep};
  for (const auto& text : inputs) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_FALSE(Value::parseJson(text));
  }
  const std::string allowed = std::string(Value::kMaxDepth, '[') + std::string(Value::kMaxDepth, ']');
  EXPECT_TRUE(Value::parseJson(allowed));
  // Brackets inside strings are not nesting.
  EXPECT_TRUE(Value::parseJson("\"" + std::string(10000, '[') + "\""));
}

TEST_F(ValueTest, JsonWriterReplacesInvalidUtf8) {
  // The byte 0xFF cannot occur in UTF-8, and nlohmann's writer throws on such text by default. The
  // output has to be valid JSON all the same, which the parse afterwards proves.
  Value v(std::string("ok\xff"));
  EXPECT_NO_THROW(v.toJsonString());
  EXPECT_TRUE(Value::parseJson(v.toJsonString()));
}

// ---- Property lists ----

Value richValue() {
  // One value of each storable kind, with the edge cases of each. 2.0 must not return as the
  // integer 2, the two int64_t limits need all 64 bits, and empty text, bytes and containers must
  // not vanish. The dates are whole seconds because the XML form has no fractions; the one in 1970
  // lies before 2001, from which binary property lists count, so it is stored as a negative
  // number. No null is included, since property lists leave nulls out.
  return Value::dict({
      {"text", "中文 & <xml> \"quotes\""},
      {"empty", ""},
      {"int", 1500},
      {"negative", -42},
      {"max", std::numeric_limits<int64_t>::max()},
      {"min", std::numeric_limits<int64_t>::min()},
      {"real", 0.1},
      {"realWhole", 2.0},
      {"yes", true},
      {"no", false},
      {"bytes", Bytes{0x00, 0xFF, 0x10}},
      {"noBytes", Bytes{}},
      {"date", WallTime(seconds(1768444200))},
      {"oldDate", WallTime(seconds(86400))},
      {"list", Value::array({1, "two", Value::array(), Value::dict()})},
      {"nested", Value::dict({{"a", Value::dict({{"b", Value::array({Value::dict({{"c", 3}})})}})}})},
  });
}

TEST_F(ValueTest, PlistRoundTripsInXmlAndBinary) {
  const Value v = richValue();
  // Makes sure the sample really holds a date; otherwise the round trips could pass without
  // testing one.
  ASSERT_EQ(v["date"].asDate(), WallTime(seconds(1768444200)));
  auto fromXml = Value::parsePlist(std::string_view(v.toXmlPlist()));
  ASSERT_TRUE(fromXml);
  EXPECT_EQ(*fromXml, v);
  auto fromBinary = Value::parsePlist(v.toBinaryPlist());
  ASSERT_TRUE(fromBinary);
  EXPECT_EQ(*fromBinary, v);
  // The XML text is detected as XML when handed over as bytes too.
  std::string xml = v.toXmlPlist();
  // This overload also takes binary lists, so it has to tell the two forms apart by their content.
  auto fromXmlBytes = Value::parsePlist(Bytes(xml.begin(), xml.end()));
  ASSERT_TRUE(fromXmlBytes);
  EXPECT_EQ(*fromXmlBytes, v);
}

TEST_F(ValueTest, PlistDatesAreCalendarInstantsWhateverTheTimeZone) {
  // The binary form stores seconds as a floating-point number and keeps the 999999 microseconds.
  // The XML form stores whole seconds and cuts, so the date stays at 1768444200 and is not rounded
  // up to the next second.
  const Value precise(WallTime(seconds(1768444200)) + microseconds(999999));
  EXPECT_EQ(Value::parsePlist(precise.toBinaryPlist())->asDate(), precise.asDate());
  EXPECT_EQ(Value::parsePlist(std::string_view(precise.toXmlPlist()))->asDate(),
            WallTime(seconds(1768444200)));

  const Value v = Value::dict({{"d", WallTime(seconds(1768444200))}});
  std::string xml = v.toXmlPlist();
  EXPECT_NE(xml.find("2026-01-15T02:30:00Z"), std::string::npos) << xml;
  // The list was written before the zone changes and is read after it. A reader that took the Z
  // time as local time would now be off by several hours.
  Environment::setTimeZone("America/New_York");
  EXPECT_EQ(Value::parsePlist(std::string_view(xml)), v);
}

TEST_F(ValueTest, PlistLeavesOutNulls) {
  // Leaving out a null closes the gap in an array: 2 moves from position 2 to position 1. Code
  // that gives positions a meaning must not store nulls in a list.
  Value v = Value::dict({{"keep", 1}, {"drop", Value()}, {"list", Value::array({1, Value(), 2})}});
  auto back = Value::parsePlist(v.toBinaryPlist());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Value::dict({{"keep", 1}, {"list", Value::array({1, 2})}}));
  // A null at the top cannot be left out without losing the document, so it is written as an empty
  // dictionary and returns as one.
  EXPECT_EQ(Value::parsePlist(std::string_view(Value().toXmlPlist())), Value::dict());
}

TEST_F(ValueTest, PlistTextIsReadAsUtf8AndWritesBackUnchanged) {
  // Stray and overlong bytes in an XML list's key and text each read as U+FFFD.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>k\xFB</key><string>a\xC0\xAFz\xE4\xB8\xAD\x89</string></dict></plist>";
  auto v = Value::parsePlist(std::string_view(xml));
  ASSERT_TRUE(v);
  // The bytes C0 AF give two replacement characters, one each, and the stray 89 gives one. The
  // valid three-byte character between them is kept.
  const Value expected =
      Value::dict({{"k\xEF\xBF\xBD", "a\xEF\xBF\xBD\xEF\xBF\xBDz\xE4\xB8\xAD\xEF\xBF\xBD"}});
  EXPECT_EQ(*v, expected);
  EXPECT_EQ(Value::parsePlist(v->toBinaryPlist()), expected);
}

TEST_F(ValueTest, HostilePlistsAreRefusedWithoutCrashing) {
  std::string deep;
  // The tags are balanced, so the nesting depth is the one reason to refuse this input.
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  for (int i = 0; i < 100000; ++i) deep += "</array>";
  // The last two "bplist00" inputs have the right header but lack the 32-byte trailer that leads
  // to the objects. The second gives its length explicitly, so it is 12 bytes whatever they hold.
  const std::string inputs[] = {
      "",
      "garbage",
      "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
      "<plist version=\"1.0\"><integer>12</plist>",
      std::string("bplist00"),
      std::string("bplist00\xff\xff\xff\xff", 12),
      "<plist><array>" + deep + "</array></plist>",
  };
  for (const auto& text : inputs) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(Value::parsePlist(std::string_view(text)));
  }
}

// A binary property list from hand-made objects, with one-byte offsets and references.
Bytes binaryPlist(const std::vector<Bytes>& objects, uint8_t top = 0) {
  // The header takes the first 8 bytes, so the first object has offset 8. Offsets are counted from
  // the start of the data and stored in one byte each, so header and objects together must stay
  // below 256 bytes; the casts would silently cut a larger offset.
  Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  Bytes offsets;
  for (const auto& o : objects) {
    offsets.push_back(static_cast<uint8_t>(out.size()));
    out.insert(out.end(), o.begin(), o.end());
  }
  // Taken before the offsets are appended, because the trailer has to point at the start of their
  // table.
  const auto table = static_cast<uint8_t>(out.size());
  out.insert(out.end(), offsets.begin(), offsets.end());
  // The numbers in the trailer are big-endian, so a small value goes into the last byte of its
  // field: 15 for the object count, 23 for the top object and 31 for the table. Bytes 6 and 7 give
  // the width of offsets and references.
  Bytes trailer(32, 0);
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = static_cast<uint8_t>(objects.size());
  trailer[23] = top;
  trailer[31] = table;
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

TEST_F(ValueTest, BinaryPlistReaderChecksEveryReference) {
  const Bytes utf16Key{0x62, 0x4E, 0x2D, 0x65, 0x87};  // "中文" in UTF-16
  // Each of the 40 arrays names the next one twice, down to a single integer. The input is under
  // 250 bytes and has no cycle, yet written out in full it would hold 2^40 integers, so a check
  // for cycles alone does not stop it.
  std::vector<Bytes> laughs;
  for (uint8_t i = 0; i < 40; ++i)
    laughs.push_back({0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
  laughs.push_back({0x10, 0x07});
  struct Case {
    const char* name;
    Bytes data;
    // An empty optional means that the list must be refused.
    std::optional<Value> expected;
  };
  // The high half of an object's first byte gives its kind and the low half its size: 0xD1 is a
  // dictionary of one entry, followed by the references to its key and value. A low half of F
  // means that the size follows as an integer object, so 4F 10 02 is data of two bytes, and the
  // overlong string claims 2^63 - 1 characters.
  const Case cases[] = {
      {"dictionary", binaryPlist({{0xD1, 1, 2}, utf16Key, {0x11, 0x05, 0xDC}}),
       Value::dict({{"中文", 1500}})},
      {"key with NUL", binaryPlist({{0xD1, 1, 2}, {0x53, 'a', 0, 'b'}, {0x09}}),
       Value::dict({{std::string("a\0b", 3), true}})},
      {"long data", binaryPlist({{0x4F, 0x10, 0x02, 0xAB, 0xCD}}), Value(Bytes{0xAB, 0xCD})},
      {"lone surrogate", binaryPlist({{0x61, 0xD8, 0x00}}), Value("\xEF\xBF\xBD")},
      {"array holding itself", binaryPlist({{0xA1, 0}}), std::nullopt},
      {"indirect cycle", binaryPlist({{0xA1, 1}, {0xA1, 0}}), std::nullopt},
      {"shared sub-trees multiplying", binaryPlist(laughs), std::nullopt},
      {"number as key", binaryPlist({{0xD1, 1, 1}, {0x10, 0x01}}), std::nullopt},
      {"reference past the objects", binaryPlist({{0xA1, 9}}), std::nullopt},
      {"string longer than the input",
       binaryPlist({{0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), std::nullopt},
      {"unknown marker", binaryPlist({{0x70}}), std::nullopt},
      {"top object out of range", binaryPlist({{0x09}}, 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Value::parsePlist(c.data), c.expected);
  }
}

TEST_F(ValueTest, TruncatedAndCorruptedBinaryPlistsNeverCrash) {
  const Bytes good = richValue().toBinaryPlist();
  // Cuts the list at each possible length. The results are ignored, as the test is that the reader
  // returns at all.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
    (void)Value::parsePlist(cut);
  }
  // A fixed seed damages the same bytes in each run, so a crash can be repeated.
  SecureRandom::setSource(SecureRandom::seeded(7));
  for (int round = 0; round < 2000; ++round) {
    Bytes bad = good;
    for (int k = 0; k < 4; ++k) {
      // The first 8 bytes are spared: with a damaged header the input would no longer count as
      // binary, and the reader under test would not see it.
      bad[8 + SecureRandom::uniform(static_cast<uint32_t>(bad.size() - 8))] = SecureRandom::bytes(1)[0];
    }
    (void)Value::parsePlist(bad);
  }
}

TEST_F(ValueTest, CorruptedXmlPlistsNeverCrash) {
  const std::string good = richValue().toXmlPlist();
  // A step of 7 keeps the test short and still cuts inside tags, texts and entities.
  for (size_t n = 0; n < good.size(); n += 7) (void)Value::parsePlist(std::string_view(good).substr(0, n));
  SecureRandom::setSource(SecureRandom::seeded(11));
  for (int round = 0; round < 500; ++round) {
    std::string bad = good;
    // The replacements are drawn from characters that mean something in XML, so the damage tends
    // to open, close or break tags and entities and not merely change a text.
    for (int k = 0; k < 4; ++k)
      bad[SecureRandom::uniform(static_cast<uint32_t>(bad.size()))] = "<>/\"&x0"[SecureRandom::uniform(7)];
    (void)Value::parsePlist(std::string_view(bad));
  }
}

}  // namespace
}  // namespace lumo::platform
