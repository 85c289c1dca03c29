// Text, number, date, encoding and validation helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "foundation/protocol/DeviceIdentity.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/protocol/URLParser.h"
#include "foundation/protocol/VKIOFlowBytes.h"
#include "foundation/services/DataCenter.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "foundation/services/Utils.h"
#include "platform/core/Device.h"
#include "platform/core/SecureRandom.h"
#include "platform/core/UserDefaults.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using platform::Value;

// Adds nothing to LumoTest. The tests below write process-wide state (user defaults, the time
// zone, the interface list, the DES key), and only the DES key is put back in a test body. They
// also expect a fixed wall clock that no body sets, so both depend on the base fixture.
class Utilities : public testing::LumoTest {};

TEST_F(Utilities, Validators) {
  // The checks in the table share one signature, so a plain function pointer selects the validator
  // for each row. A validator with another parameter type needs its own loop, as
  // isNumberMathsString has below.
  struct Case {
    bool (*check)(std::string_view);
    const char* text;
    bool expected;
  };
  // Near misses mark each rule's edge: eleven digits and a listed prefix for phones, 16 or 19
  // digits but not 17 or 18 for bank cards. The two 18-character identity numbers share their
  // first 17 digits and both pass with x and with 1 at the end, so the last character is not
  // checked against the others. The 15-digit number passes isIDCardNumber18 as well as
  // isIDCardNumber15 and fails isIDCardNumber, so choose by these rows and not by the names.
  const std::vector<Case> cases = {
      {StringValide::isPhoneNumberString, "13812345678", true},
      {StringValide::isPhoneNumberString, "14712345678", true},
      {StringValide::isPhoneNumberString, "15312345678", true},
      {StringValide::isPhoneNumberString, "17712345678", true},
      {StringValide::isPhoneNumberString, "18912345678", true},
      {StringValide::isPhoneNumberString, "15412345678", false},
      {StringValide::isPhoneNumberString, "14512345678", false},
      {StringValide::isPhoneNumberString, "17012345678", false},
      {StringValide::isPhoneNumberString, "1381234567", false},
      {StringValide::isPhoneNumberString, "138123456789", false},
      {StringValide::isPhoneNumberString, "138 1234 5678", false},
      {StringValide::isEmailString, "write to li.wei@example.com today", true},
      {StringValide::isEmailString, "no address here", false},
      {StringValide::isEmailString, "LI.WEI@EXAMPLE.COM", true},
      {StringValide::isEmailString, "li@example.c", false},
      {StringValide::isEmailString, "li@example.museums", false},
      {StringValide::isEmailString, "邮箱：li@example.com。", true},  // full-width punctuation parts words
      {StringValide::isEmailString, "邮箱li@example.com", false},     // glued to Chinese: no word boundary
      {StringValide::isEmailString, "li@example.com今天", false},
      {StringValide::isEmailString, "-li@example.com-", true},
      {StringValide::isIDCardNumber, "11010519491231002x", true},
      {StringValide::isIDCardNumber, "110105194912310021", true},
      {StringValide::isIDCardNumber, "110105491231002", false},
      {StringValide::isIDCardNumber18, "110105491231002", true},
      {StringValide::isIDCardNumber15, "110105491231002", true},
      {StringValide::isIDCardNumber15, "110105490031002", false},  // month 00
      {StringValide::isIDCardNumber15, "1101054912|1002", false},  // day "|1"
      {StringValide::isBankCardNONumber, "6222021234567890", true},
      {StringValide::isBankCardNONumber, "6222021234567890123", true},
      {StringValide::isBankCardNONumber, "62220212345678901", false},
      {StringValide::isBankCardNONumber, "622202123456789012", false},
      {StringNumber::isNumberString, "12.50", true},
      {StringNumber::isNumberString, "12.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.text;
  // This validator takes an optional text: an absent one is refused just like an empty one. A
  // leading zero is refused too, which rules out "0" itself. The value_or() only gives the failure
  // message something to print.
  for (const auto& [text, expected] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"1", true}, {"12345678", true}, {"0", false}, {"012", false}, {"", false}, {std::nullopt, false}})
    EXPECT_EQ(StringNumber::isNumberMathsString(text), expected) << text.value_or("(null)");
  EXPECT_TRUE(StringValide::isEmpty(std::string("\n")));
  EXPECT_TRUE(StringValide::isEmpty(std::nullopt));
  // The same line break that isEmpty() takes as blank counts as content here, so the two helpers
  // cannot be swapped for input that may hold several lines.
  EXPECT_FALSE(StringAdditions::isEmptyOrWhitespace("\n"));
  EXPECT_TRUE(StringAdditions::isEmptyOrWhitespace(" \t"));
  // The full-width space of Chinese input is white space too; a line break only for the first two.
  EXPECT_TRUE(StringValide::isEmpty(std::string("\u3000\u00a0\r\n")));
  EXPECT_FALSE(StringValide::isEmpty(std::string("\u3000x")));
  EXPECT_TRUE(StringAdditions::isWhitespaceAndNewlines("\u3000\u2028"));
  EXPECT_TRUE(StringAdditions::isEmptyOrWhitespace("\u3000 "));
  // The same text passes isWhitespaceAndNewlines() two lines up. U+2028 is the Unicode line
  // separator, so it falls under line breaks and not under white space.
  EXPECT_FALSE(StringAdditions::isEmptyOrWhitespace("\u3000\u2028"));
}

// Amounts come in two units, 100 fen to the yuan. The helpers differ mainly in what they do with a
// text they cannot take exactly: some refuse it, some round it and some give a zero text, so each
// table pins that choice for its own helper.
TEST_F(Utilities, MoneyAndCardTexts) {
  // Zeros are dropped only at the end of the decimals, and the point goes with them when none are
  // left. "1200" has no point and keeps its zeros; "12.05" keeps the zero inside.
  const std::map<std::string, std::string> trim = {{"12.50", "12.5"}, {"12.00", "12"},    {"12.0", "12"},
                                                   {"100.0", "100"},  {"12.05", "12.05"}, {"1200", "1200"},
                                                   {"0.00", "0"},     {"10.10", "10.1"}};
  for (const auto& [in, out] : trim) EXPECT_EQ(Utils::handleMoneyString(in), out) << in;
  // Eight characters are shown whole. From nine on the first four and last four stay around four
  // stars, whatever number they hide: in "123456789" the stars stand for the 5 alone.
  EXPECT_EQ(Utils::newCardString("12345678"), "12345678");
  EXPECT_EQ(Utils::newCardString("123456789"), "1234****6789");

  // The result is padded with zeros to twelve digits, which "1234567890.12" fills exactly. A third
  // decimal is neither cut nor rounded: "12.345" gives twelve zeros.
  const std::map<std::string, std::string> toFen = {
      {"0.5", "000000000050"},   {"12", "000000001200"}, {"12.345", "000000000000"},
      {"12.05", "000000001205"}, {".5", "000000000050"}, {"1234567890.12", "123456789012"}};
  for (const auto& [in, out] : toFen) EXPECT_EQ(GlobalInfo::converYuantoFen(in), out) << in;
  // At least one digit stands before the point and two after it, so "7" becomes "0.07". A leading
  // space and plus sign are accepted and dropped.
  const std::map<std::string, std::string> toYuan = {{"0", "0.00"},       {"7", "0.07"},
                                                     {"100", "1.00"},     {"1250", "12.50"},
                                                     {"-1250", "-12.50"}, {" +50", "0.50"}};
  for (const auto& [in, out] : toYuan) EXPECT_EQ(GlobalInfo::converFenToYuan(in), out) << in;
  // Two values guard the sign. -5 / 100 is 0 in integer division, so the minus has to be written
  // apart from the yuan part. INT64_MIN has no positive counterpart in int64_t, so its digits
  // cannot be had by simply negating it.
  const std::pair<int64_t, const char*> fenToYuan[] = {{0, "0.00"},
                                                       {1, "0.01"},
                                                       {5, "0.05"},
                                                       {-5, "-0.05"},
                                                       {1250, "12.50"},
                                                       {20000001, "200000.01"},
                                                       {INT64_MIN, "-92233720368547758.08"}};
  for (const auto& [in, out] : fenToYuan) EXPECT_EQ(yuanTextOfFen(in), out) << in;
  // Yuan texts read exactly into fen; server texts shown with two decimals, no floating point.
  const std::pair<const char*, std::optional<int64_t>> exactFen[] = {{"12.5", 1250},
                                                                     {"10.50", 1050},
                                                                     {"-5", -500},
                                                                     {"0.07", 7},
                                                                     {" 3 ", 300},
                                                                     {"100000000", 10000000000},
                                                                     {"100000001", std::nullopt},
                                                                     {"1.234", std::nullopt},
                                                                     {"1e3", std::nullopt},
                                                                     {"", std::nullopt},
                                                                     {".", std::nullopt},
                                                                     {"12.", std::nullopt},
                                                                     {"a1", std::nullopt}};
  // The largest amount taken is 100000000 yuan, which is 10000000000 fen; one yuan more is
  // refused. Exponents, a bare point and a point without decimals are refused as well, so a result
  // stands for the whole text and not for its readable start.
  for (const auto& [in, out] : exactFen) EXPECT_EQ(fenOfYuanText(in), out) << in;
  // Prices with grouped yuan, and their multiples, stay exact.
  struct Priced {
    const char* price;
    int64_t count;
    // Fen for price times count; nullopt when either the text or the multiplication is refused.
    std::optional<int64_t> fen;
  };
  // Commas must part the yuan into groups of exactly three digits after a first group of one to
  // three, or be absent altogether. "1,000.50" is 100050 fen, times 3 is 300150. A count of zero
  // is valid and gives 0, while a negative count is refused.
  const Priced priced[] = {{"1,000.50", 3, 300150},
                           {"200.50", 1, 20050},
                           {"0.95", 3, 285},
                           {"19.9", 1, 1990},
                           {"1,234,567.89", 1, 123456789},
                           {"999", 0, 0},
                           {" 1,000 ", 2, 200000},
                           {"1,00", 1, std::nullopt},
                           {"1,,000", 1, std::nullopt},
                           {",100", 1, std::nullopt},
                           {"1000,000", 1, std::nullopt},
                           {"1,000.5,0", 1, std::nullopt},
                           {"1,000.505", 1, std::nullopt},
                           {"abc", 1, std::nullopt},
                           {"100,000,000", 2, std::nullopt},
                           {"10", -1, std::nullopt}};
  for (const auto& p : priced) {
    auto unit = fenOfGroupedYuanText(p.price);
    // The multiplication runs only when the price was read. Both kinds of refusal end as nullopt,
    // so a row does not tell which of the two steps refused it.
    EXPECT_EQ(unit ? fenTimes(*unit, p.count) : std::nullopt, p.fen) << p.price << " x " << p.count;
  }
  // Halves round away from zero: 0.005 goes up to 0.01 and -1.255 down to -1.26. A negative amount
  // that rounds to zero loses its minus sign, and a carry may lengthen the yuan part, as in the
  // row of nines. Texts that are no number show as 0.00 instead of being refused.
  const std::pair<const char*, const char*> shown[] = {
      {"12.5", "12.50"},   {"0.005", "0.01"},  {"0.004", "0.00"},
      {"-1.255", "-1.26"}, {"-0.001", "0.00"}, {"99999999999.999", "100000000000.00"},
      {"NaN", "0.00"},     {"(null)", "0.00"}, {"", "0.00"}};
  for (const auto& [in, out] : shown) EXPECT_EQ(twoDecimalYuanText(in), out) << in;
  // Unlike twoDecimalYuanText(), this one refuses texts that are no number, so a bad price cannot
  // pass for a price of zero. "1.005" has to be rounded from its decimal digits: the nearest
  // double lies just below it and would give 100 instead of 101.
  const std::pair<const char*, std::optional<int64_t>> roundedFen[] = {
      {"1.005", 101},    {"1.0049", 100}, {"19.999", 2000},        {"0.004", 0},
      {"-1.255", -126},  {"12", 1200},    {"1.00x", std::nullopt}, {"1000000000", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [in, out] : roundedFen) EXPECT_EQ(fenOfYuanTextRounded(in), out) << in;
  // Several items of a price are multiplied exactly, then rounded: a third decimal is not rounded
  // once per item.
  const struct {
    const char* price;
    int64_t count;
    // Fen for the whole quantity. 553.555 x 2 is 1107.11, so 110711; rounding each item to 553.56
    // first would give 110712. 0.0016667 x 3 is 0.0050001, which rounds to 1, where rounding each
    // item would give 0. -0.005 x 3 is -0.015, which rounds away from zero to -2. A count of 1001
    // is refused even at a price of one yuan.
    std::optional<int64_t> fen;
  } times[] = {{"553.555", 2, 110711},
               {"0.005", 2, 1},
               {"0.0016667", 3, 1},
               {"-0.005", 3, -2},
               {"553.50", 0, 0},
               {"1.005", 1, 101},
               {"100000000", 2, std::nullopt},
               {"1", 1001, std::nullopt},
               {"x", 1, std::nullopt}};
  for (const auto& t : times)
    EXPECT_EQ(fenOfYuanTextTimes(t.price, t.count), t.fen) << t.price << " x" << t.count;
  // The yuan sign is optional, and ten digits are still accepted.
  for (const char* ok : {"¥12.50", "0.01", "1234567890"}) EXPECT_TRUE(GlobalInfo::CheckMonyInput(ok)) << ok;
  // Amounts of zero, a third decimal, a second point, an eleventh digit and trailing text are each
  // refused.
  for (const char* bad : {"0", "0.00", "1.234", "1.2.3", "12345678901", "1.5一"})
    EXPECT_FALSE(GlobalInfo::CheckMonyInput(bad)) << bad;
  // Patterns match characters, not the bytes of their UTF-8 form.
  const std::tuple<const char*, const char*, bool> formats[] = {
      {"¥12.50", "[0-9,¥][0-9.]{1,}", true}, {"12.50", "[0-9,¥][0-9.]{1,}", true},
      {"¥", "[0-9,¥][0-9.]{1,}", false},     {"一二", "..", true},
      {"a12", "[0-9,¥][0-9.]{1,}", false},   {"12", "(", false}};
  // "a12" fails although "12" within it would fit, so the match has to begin at the first
  // character. "¥" alone fails because the pattern wants two characters, even though its UTF-8
  // form has two bytes. A pattern that does not compile, such as "(", counts as no match.
  for (const auto& [text, pattern, matches] : formats)
    EXPECT_EQ(GlobalInfo::Checkformate(text, pattern), matches) << text << " ~ " << pattern;
  // The four characters before the last two are replaced by stars. That takes at least six
  // characters, so five come back unchanged, six keep only their last two, and eleven keep the
  // first five and the last two.
  EXPECT_EQ(GlobalInfo::mosaic("12345"), "12345");
  EXPECT_EQ(GlobalInfo::mosaic("123456"), "****56");
  EXPECT_EQ(GlobalInfo::mosaic("13812345678"), "13812****78");
}

TEST_F(Utilities, TypedReadsTakeTextsAsThePlatformReadsThem) {
  // Every value is a text, as a server may send numbers and flags, so the readers below have to
  // convert and not merely fetch.
  const Value d = Value::dict({{"neg", "-5"},
                               {"spaced", " 42x"},
                               {"big", "99999999999"},
                               {"y", "y"},
                               {"t", "True"},
                               {"zero", "00"},
                               {"signedOne", "+01"},
                               {"no", "NO"}});
  EXPECT_EQ(DictionaryAdditions::getIntValueForKey(d, "neg", 9), -5);
  // Leading spaces are skipped and reading stops at the first character that is no digit, so "
  // 42x" is 42 and not the default.
  EXPECT_EQ(DictionaryAdditions::getIntValueForKey(d, "spaced", 9), 42);
  // Too large for 32 bits: the value stops at the limit and does not wrap. The long long reader
  // below returns the same text in full.
  EXPECT_EQ(DictionaryAdditions::getIntValueForKey(d, "big", 9), INT32_MAX);
  // A missing key gives 0, not the 9 passed as the default. Callers that need the default have to
  // test for the key themselves.
  EXPECT_EQ(DictionaryAdditions::getIntValueForKey(d, "missing", 9), 0);
  EXPECT_EQ(DictionaryAdditions::getLongLongValueValueForKey(d, "big", 9), 99999999999);
  EXPECT_EQ(DictionaryAdditions::getLongLongValueValueForKey(d, "neg", 9), -5);
  // A text is true when it starts with y or t in either case, or when a digit other than zero
  // follows an optional sign and zeros: "+01" is true, "00" is false. The loop passes true as the
  // default, so the false for the missing key shows that the default is not used there.
  const std::pair<const char*, bool> flags[] = {{"y", true},         {"t", true},   {"zero", false},
                                                {"signedOne", true}, {"no", false}, {"missing", false}};
  for (const auto& [key, expected] : flags)
    EXPECT_EQ(DictionaryAdditions::getBoolValueForKey(d, key, true), expected) << key;

  // The decimal number a text starts with: the span a decimal reader takes, sign and exponent included.
  const std::pair<const char*, const char*> numbers[] = {
      {" \r-12.5e2元", "-12.5e2"},
      {"+.5x", "+.5"},
      {"7.", "7."},
      {"1e", "1"},
      {"1e-x", "1"},
      {"3E+4", "3E+4"},
      {".", ""},
      {"-x", ""},
      {"元12", ""},
      {"", ""},
  };
  // White space before the number is skipped and left out of the span. An exponent belongs to it
  // only when digits follow, so "1e-x" gives "1". A sign or point without any digit gives the
  // empty text.
  for (const auto& [text, span] : numbers) EXPECT_EQ(leadingDecimalNumber(text), span) << text;

  // Date texts in either pattern, the zone field read but the local zone used (Asia/Shanghai).
  const Value times = Value::dict({{"ctime", "Mon Jan 05 10:00:00 +0800 2015"},
                                   {"rfc", "Mon, 05 Jan 2015 10:00:00 +0800"},
                                   {"followed", "Mon, 05 Jan 2015 10:00:00 +0800 (CST)"},
                                   {"odd", "2015-01-05"},
                                   {"null", Value()}});
  // 1420423200 is 02:00 UTC on 5 January 2015, which is 10:00 in Shanghai. A value that is present
  // but null or in another format gives 0; the default 7 comes back for the missing key, unlike in
  // the int and bool readers above.
  const std::pair<const char*, int64_t> seconds[] = {
      {"ctime", 1420423200}, {"rfc", 1420423200}, {"followed", 1420423200}, {"odd", 0},
      {"null", 0},           {"missing", 7}};
  for (const auto& [key, expected] : seconds)
    EXPECT_EQ(DictionaryAdditions::getTimeValueForKey(times, key, 7), expected) << key;
}

TEST_F(Utilities, VersionsCompareByComponent) {
  struct Case {
    const char *a, *b;
    // Compared for equality, so the function has to return exactly -1, 0 or 1 and not just a
    // number of the right sign.
    int expected;
  } cases[] = {{"1.9", "1.10", -1}, {"1.10", "1.9", 1},  {"1.0", "1.0a2", 1}, {"1.0a2", "1.0a10", -1},
               {"2.0", "2.0", 0},   {"2.0", "2.0.0", 0}, {"3", "2.9.9", 1}};
  // Components compare as numbers, so 1.9 comes before 1.10 and a2 before a10. A component with a
  // letter suffix precedes the plain one, which puts 1.0a2 before 1.0, and a missing component
  // counts as zero, which makes 2.0 equal to 2.0.0.
  for (const auto& c : cases)
    EXPECT_EQ(StringAdditions::versionStringCompare(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(Utilities, PackageListsHoldEveryProvinceAndThePronunciationTable) {
  Value provinces = GlobalInfo::getProvinceList();
  // Must hold before the loop: over an empty list the checks inside would pass without looking at
  // anything.
  ASSERT_EQ(provinces.asArray().size(), 34u);
  for (const auto& province : provinces.asArray()) {
    SCOPED_TRACE(province["provinceName"].asString());
    EXPECT_FALSE(province["provinceCode"].asString().empty());
    ASSERT_FALSE(province["citys"].asArray().empty());
    for (const auto& city : province["citys"].asArray()) EXPECT_FALSE(city["cityName"].asString().empty());
  }
  // Kept in the user defaults after the first read.
  EXPECT_EQ(platform::UserDefaults::standard().object("CityList"), provinces);
  // On disk at once: a process killed right after still has the list.
  auto& defaults = platform::UserDefaults::standard();
  // Equal counters mean that no change is still waiting for a later write. This has to come before
  // the set() calls below, which make changes of their own.
  EXPECT_EQ(defaults.writtenChanges(), defaults.changes());
  bool shenzhen = false;
  for (const auto& city : GlobalInfo::getCityList("440000").asArray())
    shenzhen =
        shenzhen || (city["cityName"].asString() == "深圳市" && city["cityCode"].asString() == "440300");
  EXPECT_TRUE(shenzhen);
  // An unknown province gives null and not an empty list.
  EXPECT_TRUE(GlobalInfo::getCityList("999999").isNull());
  // An empty code names no province, and a bank without an id is named by no empty id.
  platform::UserDefaults::standard().set(
      "CityList", Value::array({Value::dict({{"provinceName", "无代码"}, {"citys", Value::array()}})}));
  EXPECT_TRUE(GlobalInfo::getCityList("").isNull());
  platform::UserDefaults::standard().set(
      "BankList", Value::array({Value::dict({{"bankName", "无代码银行"}}),
                                Value::dict({{"bankId", "0102"}, {"bankName", "工商银行"}})}));
  EXPECT_EQ(GlobalInfo::getBankName(""), std::nullopt);
  // The entry without an id stands first in the list, so the search has to go past it to reach
  // this bank.
  EXPECT_EQ(GlobalInfo::getBankName("0102"), std::optional<std::string>("工商银行"));

  EXPECT_EQ(HTTPParams::pinyin_yuanyin("中国"), "zhongguo");
  // 绿 is spelled with v in place of ü, as pinyin is commonly typed. The syllables are joined
  // without tones or spaces.
  EXPECT_EQ(HTTPParams::pinyin_yuanyin("绿a卡"), "lvka");  // characters the table lacks add nothing
}

TEST_F(Utilities, EncodingsAndQueries) {
  EXPECT_EQ(OAURLEncodingAdditions::URLEncodedString("a b~-中"), "a%20b~-%E4%B8%AD");
  // A plus sign stays a plus sign and is not read as a space. This suits URLEncodedString(), which
  // writes a space as %20.
  EXPECT_EQ(OAURLEncodingAdditions::URLDecodedString("a+b%20%E4%B8%AD"), "a+b 中");
  // %FF is a well-formed escape, but its byte is not valid UTF-8; "%4" below is an escape cut
  // short. Both give no text at all instead of a partly decoded one.
  EXPECT_FALSE(OAURLEncodingAdditions::URLDecodedString("%FF"));
  EXPECT_FALSE(OAURLEncodingAdditions::URLDecodedString("%4"));
  EXPECT_EQ(OAURLEncodingAdditions::URLGBKEncodedString("中"), "%D6%D0");
  // Meant for a whole query and not for a single value: "=" and "&" stay as they are. Spaces are
  // removed, not escaped, and "~" is escaped here although URLEncodedString() leaves it alone.
  EXPECT_EQ(GlobalInfo::encodeurl("a b=c&d~+é"), "ab=c&d%7E%2B%C3%A9");
  EXPECT_EQ(StringMd5::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The same digest as the line above but in capitals, so results of the two helpers do not
  // compare equal as texts.
  EXPECT_EQ(StringEncryption::MD5(""), "D41D8CD98F00B204E9800998ECF8427E");

  URLParser parser("app://pay?merchantId=8243&&empty=&orderAmt=100?x=1");
  EXPECT_EQ(parser.valueForVariable("merchantId"), "8243");
  // A variable without a value reads as absent, the same as one that is not there. Names have to
  // match whole, so "merchant" below does not find merchantId.
  EXPECT_FALSE(parser.valueForVariable("empty"));
  EXPECT_FALSE(parser.valueForVariable("merchant"));
  EXPECT_TRUE(URLParser("no-query").variables().empty());
  // A "?" with nothing before it does not open the query, and neither does one with only "&"
  // before it. That is why "?a=1?b=2&c=3" below starts at its second "?" and loses a=1.
  EXPECT_TRUE(URLParser("?a=1").variables().empty());
  EXPECT_TRUE(URLParser("&?a=1").variables().empty());
  EXPECT_EQ(URLParser("?a=1?b=2&c=3").variables(), (std::vector<std::string>{"b=2", "c=3"}));

  auto q = StringAdditions::queryDictionaryUsingEncoding("a=1&b=2;c=%20&d=b=c");
  // Both "&" and ";" part the pairs. "d=b=c" is left out because it has more than one "=".
  EXPECT_EQ(q, Value::dict({{"a", "1"}, {"b", "2"}, {"c", " "}}));
  // A value that does not decode drops its whole pair here, while parse_dictionary() below keeps
  // the key with null.
  EXPECT_EQ(StringAdditions::queryDictionaryUsingEncoding("a=%ZZ;;b=2&&"), Value::dict({{"b", "2"}}));
  // Keys as they come, values decoded ("+" stays); a value that does not decode is kept as null.
  EXPECT_EQ(HTTPParams::parse_dictionary("a=1&b=%FF&c&d=x=y&e=%E4%B8%AD+"),
            Value::dict({{"a", "1"}, {"b", Value()}, {"e", "中+"}}));
  EXPECT_FALSE(HTTPParams::parse_dictionary(""));
  // The "?" and "=" inside the value are escaped, so they cannot be taken for the start of a query
  // or of another pair.
  EXPECT_EQ(StringAdditions::stringByAddingQueryDictionary("http://h/p", Value::dict({{"k", "a?b=c"}})),
            "http://h/p?k=a%3Fb%3Dc");
  EXPECT_EQ(DictionaryAdditions::getURL(Value::dict({{"k", "v w"}}), "http://h/p"), "http://h/p?k=v%20w");
  // The URL has a query already, so the new pair is joined with "&" and not with a second "?".
  EXPECT_EQ(DictionaryAdditions::getURL(Value::dict({{"k", "v"}}), "http://h/p?a=1"), "http://h/p?a=1&k=v");
  // The arguments run value, key, value, key, and a null ends them. In the next call the null
  // stands where a value belongs, so the "ky" behind it is ignored.
  EXPECT_EQ(DictionaryAdditions::dictionaryWithVaParam("x", {"kx", "y", "ky", Value()}),
            Value::dict({{"kx", "x"}, {"ky", "y"}}));
  EXPECT_EQ(DictionaryAdditions::dictionaryWithVaParam("x", {"kx", Value(), "ky"}),
            Value::dict({{"kx", "x"}}));
  // Two digits make one byte; the odd digit left at the end is dropped.
  EXPECT_EQ(StringAdditions::decodeFromHexidecimal("0A1"), platform::Bytes({0x0A}));
  EXPECT_EQ(
      StringAdditions::cvStringByApplyingSubstitutions("Hi ${name}, ${name}!", Value::dict({{"name", "李"}})),
      "Hi 李, 李!");
  // The line break inside the text is skipped, so wrapped Base64 decodes as well.
  EXPECT_EQ(GlobalInfo::decodeBase64WithString("aGVs\nbG8="), platform::Bytes({'h', 'e', 'l', 'l', 'o'}));
  // Empty data gives no text at all, not an empty one.
  EXPECT_FALSE(GlobalInfo::encodeBase64WithData({}));

  // DES blocks are cut by characters: up to eight characters make one block, the rest a second
  // one, and characters beyond sixteen are ignored.
  EXPECT_FALSE(GlobalInfo::Des("12345678", "key12345"));  // no key-encryption key set
  // The key is process-wide and has to be set before any Des() call that should give a result. It
  // is cleared at the end of the test, so that a later run finds the state the check above
  // expects.
  GlobalInfo::setDesKeyEncryptionKey(platform::Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  const auto one = GlobalInfo::Des("12345678", "key12345");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 16u);
  // Nine characters fill one block and start a second. The first sixteen characters of the result
  // equal those of the eight-character text, so the first block does not depend on what follows
  // it.
  EXPECT_EQ(GlobalInfo::Des("123456789", "key12345")->substr(0, 16), *one);
  EXPECT_EQ(GlobalInfo::Des("123456789", "key12345")->size(), 32u);
  EXPECT_EQ(GlobalInfo::Des("一二三", "key12345")->size(), 16u);  // three characters, nine bytes
  EXPECT_EQ(GlobalInfo::Des("0123456789ABCDEFxyz", "key12345"),
            GlobalInfo::Des("0123456789ABCDEF", "key12345"));
  GlobalInfo::setDesKeyEncryptionKey(std::nullopt);
}

TEST_F(Utilities, DatesAndHelpTexts) {
  // The expected texts below hold only while the clock stands at this instant.
  auto now = platform::Clock::wallNow();  // 2026-01-15 10:30:00 in Asia/Shanghai, a Thursday
  EXPECT_EQ(GlobalInfo::getCurrentTime(), "20260115103000");
  EXPECT_EQ(GlobalInfo::getWeekdayWithDate(now), "星期四");
  // Without a separator the date is joined with "-". The false in the next call leaves out the
  // year.
  EXPECT_EQ(GlobalInfo::getStringWithDate(now, std::nullopt), "2026-01-15");
  EXPECT_EQ(GlobalInfo::getStringWithDate(now, "/", false), "01/15");
  EXPECT_EQ(GlobalInfo::convertDateString("2015-03-11"), "2015-03-11 星期三");
  // A day the month does not have gives the empty text; it does not roll over into March.
  EXPECT_EQ(GlobalInfo::convertDateString("2015-02-30"), "");
  // The first two characters, whatever their bytes, then ":" and the rest.
  const struct {
    const char* text;
    const char* changed;
  } times[] = {
      {"0930", "09:30"}, {"九点三十", "九点:三十"}, {"9点", "9点:"}, {"09", "09:"}, {"9", "9"}, {"九", "九"},
      {"", ""},          {"12:00", "12::00"}};
  // Cutting after two bytes would split 九, which takes three, so the result is also checked for
  // valid UTF-8. A text of one character or none comes back unchanged, and a colon already present
  // is not looked for: "12:00" gets a second one.
  for (const auto& t : times) {
    SCOPED_TRACE(t.text);
    const std::string changed = GlobalInfo::changeTimeString(t.text);
    EXPECT_EQ(changed, t.changed);
    EXPECT_TRUE(isValidUtf8(changed));
  }
  EXPECT_EQ(StringDate::dateTimeString("20260115", "yyyyMMdd", "yyyy-MM-dd"), "2026-01-15");
  EXPECT_FALSE(StringDate::dateTimeString("2026-1", "yyyyMMdd", "yyyy-MM-dd"));
  // Years a date cannot hold are refused, not wrapped.
  EXPECT_FALSE(StringDate::dateTimeString("02620115123045", "yyyyMMddHHmmss", "yyyy-MM-dd HH:mm:ss"));
  // This year, 2826, is too late; the 0262 above is too early.
  EXPECT_FALSE(StringDate::dateTimeString("28260115", "yyyyMMdd", "yyyy-MM-dd"));
  // Set only after the checks that read local time. In UTC the clock shows 02:30, so a formatter
  // following the process zone would print 023000 below.
  platform::Environment::setTimeZone("UTC");
  EXPECT_EQ(DateFormatter::currentTimeString(), "103000");  // always Asia/Shanghai

  // The doubled backslashes store the four characters \r\n as text, and getHelpInfo() turns them
  // into a real line break.
  platform::UserDefaults::standard().set("HelpInfoList", Value::dict({{"pay", "第一行\\r\\n第二行"}}));
  EXPECT_EQ(GlobalInfo::getHelpInfo("pay"), "第一行\r\n第二行");
  EXPECT_FALSE(GlobalInfo::getHelpInfo("none"));
  EXPECT_EQ(GlobalInfo::getPlaneCompanyNameAccoringCode("CA"), "国航");
  EXPECT_FALSE(GlobalInfo::getPlaneCompanyNameAccoringCode("XX"));
}

TEST_F(Utilities, DeviceIdentity) {
  // en0 stands behind en1, so the address has to be chosen by interface name and not by position.
  platform::Device::overrideInterfaces(
      {{"lo", "127.0.0.1"}, {"en1", "10.0.0.2"}, {"en0", "192.168.1.5"}, {"pdp_ip0", "10.9.9.9"}});
  EXPECT_EQ(GlobalInfo::getIPAddress(), "192.168.1.5");
  platform::Device::overrideInterfaces({{"pdp_ip0", "10.9.9.9"}});
  // The mobile interface does not count. The failure comes back as the text "error", which callers
  // must not take for an address.
  EXPECT_EQ(GlobalInfo::getIPAddress(), "error");
  auto id = UIDeviceHardware::deviceIdentifier();
  EXPECT_EQ(id.size(), 40u);
  // Only the first 32 characters can tell devices apart; the last eight are zeros that bring the
  // length to 40.
  EXPECT_EQ(id.substr(32), "00000000");
  auto serial = DeviceIdentity::mobileSerialNum();
  EXPECT_EQ(serial.size(), 40u);
  EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second call has to return the same serial, not a newly made one.
  EXPECT_EQ(serial, DeviceIdentity::mobileSerialNum());
}

TEST_F(Utilities, InterfaceByteCountTakesLiveNonLoopbackEntriesWithStatistics) {
  using E = VKIOFlowBytes::LinkEntry;
  // Each entry holds a name, the up and running flags, and a pair of byte counts to be added
  // together. Either flag is enough.
  std::vector<E> entries = {
      {"en0", true, false, std::make_pair(100u, 20u)},      // up: counted
      {"en1", false, true, std::make_pair(3u, 4u)},         // running: counted
      {"en2", false, false, std::make_pair(1000u, 1000u)},  // neither: skipped
      {"en3", true, true, std::nullopt},                    // no statistics: skipped
      {"lo0", true, true, std::make_pair(500u, 500u)},      // loopback: skipped
      {"loop9", true, true, std::make_pair(7u, 7u)},        // begins with "lo": skipped
  };
  // 100 + 20 from en0 and 3 + 4 from en1. The skipped entries carry other amounts, so counting one
  // by mistake changes the sum.
  EXPECT_EQ(VKIOFlowBytes::sumBytes(entries), 127u);
  // The sum wraps at 32 bits.
  EXPECT_EQ(VKIOFlowBytes::sumBytes({{"en0", true, true, std::make_pair(0xFFFFFFF0u, 0x20u)}}), 0x10u);
}

TEST_F(Utilities, ShuffleIsAPermutationAndUnbiasedForTwo) {
  EXPECT_TRUE(Shuffling::shuffledArray(std::vector<int>{}).empty());
  EXPECT_EQ(Shuffling::shuffledArray(std::vector<int>{7}), std::vector<int>{7});
  int swapped = 0;
  // Adds one for each run that puts 2 first. A fair shuffle gives about 200 of 400 with a standard
  // deviation of 10, so the limits below lie eight deviations away and chance alone will
  // practically never fail the test.
  for (int i = 0; i < 400; ++i) swapped += Shuffling::shuffledArray(std::vector<int>{1, 2}).front() == 2;
  EXPECT_GT(swapped, 120);  // both orders occur (a fixed swap would give 400)
  EXPECT_LT(swapped, 280);
  auto digits = Shuffling::shuffledArray(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Sorting takes the order away; what remains shows that no digit was lost or doubled.
  std::sort(digits.begin(), digits.end());
  EXPECT_EQ(digits, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(Utilities, FileStoreAndDataCenter) {
  EXPECT_TRUE(GlobalInfo::getGFileObjectDictionaryByKey("CHARGE_PHONNUMBER").isNull());
  GlobalInfo::setGFileObjectDictionaryByValue("13800138000", "CHARGE_PHONNUMBER", false);
  // The last argument says whether a stored value may be replaced. With false the first write
  // succeeds because the key is still empty, and this second one leaves the number in place.
  GlobalInfo::setGFileObjectDictionaryByValue("other", "CHARGE_PHONNUMBER", false);
  EXPECT_EQ(GlobalInfo::getGFileObjectDictionaryByKey("CHARGE_PHONNUMBER"), Value("13800138000"));
  GlobalInfo::setGFileObjectDictionaryByValue("other", "CHARGE_PHONNUMBER", true);
  EXPECT_EQ(GlobalInfo::getGFileObjectDictionaryByKey("CHARGE_PHONNUMBER"), Value("other"));
  // A key that was never set reads as the text "(null)", so testing the result for emptiness does
  // not detect it.
  EXPECT_EQ(DataCenter::getStrValue("never"), "(null)");
  DataCenter::setStrValue("v", "k");
  EXPECT_EQ(DataCenter::getStrValue("k"), "v");
  // A stored list or dictionary reads back as its text, not as the empty text.
  DataCenter::setStrValue(Value::dict({{"a", Value::array({1, "b"})}}), "k");
  EXPECT_EQ(DataCenter::getStrValue("k"), R"({"a":[1,"b"]})");
  // With no items stored the result is an empty dictionary, not null.
  EXPECT_EQ(DataCenter::getBtnItemDic(), Value::dict());
}

}  // namespace
}  // namespace lumo
