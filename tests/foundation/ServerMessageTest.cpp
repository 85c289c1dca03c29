// The posted server message: exact text, sign, phone and token, serial, password blocks, the
// mall variant and the requests refused before sending.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/records/TransLogo.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/net/HttpClient.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"

namespace lumo {
namespace {

using platform::Value;
// The expected texts spell out a fixed clock (20260115, 103000), device, place and set of keys.
// These have to be in force before a message is built, or no exact comparison could hold.
class ProtocolTest : public testing::AppTest {
 protected:
  // The base setup comes first, so that the protocol environment is laid over it and not the other
  // way round.
  void SetUp() override {
    AppTest::SetUp();
    useProtocolEnvironment();
  }
};

// The attribute part shared by the golden texts; {PHONE} and {TOKEN} vary.
std::string rootStart(const std::string& application, const std::string& phone, const std::string& token) {
  // The arguments go in unescaped, so callers must pass text that needs no XML escaping. Attribute
  // order and spacing matter, since the result is compared as a whole string. ".Req" is added
  // here, so the application name is passed without it.
  return "<Zoral application=\"" + application +
         ".Req\" version=\"2.1.0\" osType=\"7.1|iPhone|Lis iPhone5x 2\" clientType=\"01\" appUser=\"lumo\" "
         "userIP=\"192.168.1.23\" mobileSerialNum=\"" +
         testing::testSerial() +
         "\" c_latitude=\"31.230416\" c_longitude=\"121.473701\" c_area=\"上海市黄浦区人民大道\" "
         "c_postcode=\"上海市|上海市|黄浦区|200001\" phone=\"" +
         phone + "\" token=\"" + token + "\">";
}

// The expected posted text: `body` holds the children before <sign>; the sign is computed by the
// test's own signer over the text with the sign key.
std::string signedText(const std::string& start, const std::string& body) {
  // The digest is taken while the key stands in the sign element, and then takes the key's place.
  // The closing root tag is part of the signed text too, so body must come without it.
  std::string withKey = start + body + "<sign>" + testing::kTestSignKey + "</sign></Zoral>";
  return start + body + "<sign>" + testing::serverSign(withKey) + "</sign></Zoral>";
}

// Holds the date alone, because the serial stands between date and time in the message; the time
// is therefore written out after each serial.
const char* const kDateTime = "<transDate>20260115</transDate>";

// The expected text is complete from the root tag up to the time element; signedText adds the
// rest.
struct GoldenCase {
  const char* name;
  Value params;
  bool loggedIn;
  std::string expected;  // without the sign element and the closing root tag
};

class ServerMessageGolden : public ProtocolTest {};

TEST_F(ServerMessageGolden, PlainRequestsMatchByteForByte) {
  // With the stored counter removed, the next serial is 1, written with six digits.
  const std::string serialNext = "<transLogNo>000001</transLogNo><transTime>103000</transTime>";
  // A token among the parameters decides where phone goes. With a token, both become root
  // attributes, and a missing phone gives an empty attribute. Without one, phone stays an ordinary
  // child, and the attributes come from the logged-in user or are "0000" when there is none. In
  // the escaping case the carriage return becomes a character reference, while the line feed and
  // the quotes stay as they are.
  const std::vector<GoldenCase> cases = {
      {"no login, no token",
       Value::dict(
           {{"application", "GetPublicNotice"}, {"mobileNo", "13800138000"}, {"obj_loading", "查询中"}}),
       false,
       rootStart("GetPublicNotice", "0000", "0000") + "<mobileNo>13800138000</mobileNo>" + kDateTime +
           serialNext},
      {"auto-clear key is sent as a child, the busy text is not",
       Value::dict({{"application", "GetPublicNotice"}, {"obj_isautoclear", "1"}, {"obj_loading", "查询中"}}),
       false,
       rootStart("GetPublicNotice", "0000", "0000") + "<obj_isautoclear>1</obj_isautoclear>" + kDateTime +
           serialNext},
      {"caller's token and phone",
       Value::dict({{"application", "ClientUpdate2"}, {"token", "0001"}, {"phone", "13912345678"}}), false,
       rootStart("ClientUpdate2", "13912345678", "0001") + kDateTime + serialNext},
      {"token without phone", Value::dict({{"application", "ClientUpdate2"}, {"token", "0000"}}), false,
       rootStart("ClientUpdate2", "", "0000") + kDateTime + serialNext},
      {"phone without token is a child; logged-in user's phone and token",
       Value::dict({{"application", "GetMobileMac"}, {"phone", "13700000000"}}), true,
       rootStart("GetMobileMac", "13800138000", "tok-1") + "<phone>13700000000</phone>" + kDateTime +
           serialNext},
      {"escapes, empty value, own serial, non-ASCII text",
       Value::dict({{"application", "Feedback"},
                    {"content", "a&b <c> \"q\" 'x'\r\n中文"},
                    {"empty", ""},
                    {"transLogNo", "777777"}}),
       false,
       rootStart("Feedback", "0000", "0000") +
           "<content>a&amp;b &lt;c&gt; \"q\" 'x'&#13;\n中文</content><empty></empty>" + kDateTime +
           "<transLogNo>777777</transLogNo><transTime>103000</transTime>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter outlives a message, so without this the second case would get 000002 instead of
    // 000001.
    platform::UserDefaults::standard().remove(kTransLogoKey);
    // Login state carries over from case to case as well: the feedback case expects "0000" for
    // phone and token right after a case that logged a user in.
    if (c.loggedIn)
      ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "tok-1"}}));
    else
      ModelUserInfo::ClearUserInfoDic();
    auto message = PyConn::buildMessage(c.params);
    // An empty refusal means the message was built; otherwise it holds the reason, which is
    // printed here.
    ASSERT_TRUE(message.refusal.empty()) << message.refusal;
    // The expected text already includes the root start, so it all goes in as body with an empty
    // start.
    EXPECT_EQ(message.text, signedText("", c.expected));
    EXPECT_TRUE(testing::signIsValid(message.text));
  }
}

TEST_F(ServerMessageGolden, LoginRequestCarriesThePasswordBlock) {
  auto message = PyConn::buildMessage(Value::dict({{"application", "UserLogin"},
                                                   {"mobileNo", "13800138000"},
                                                   {"password", "abc123"},
                                                   {"encodetype", "userpassword"},
                                                   {"obj_loading", "登录中"}}));
  ASSERT_TRUE(message.refusal.empty()) << message.refusal;
  auto block = testing::childText(message.text, "password");
  ASSERT_TRUE(block);
  // 256 hex digits stand for 128 encrypted bytes.
  ASSERT_EQ(block->size(), 256u);
  EXPECT_EQ(block->find_first_not_of("0123456789abcdef"), std::string::npos);
  // The plain text is eight zeros, the password length in two digits, the password, date, time and
  // phone. The phone is "0000" here because nobody is logged in, the same value the phone
  // attribute carries.
  EXPECT_EQ(testing::openBlock(*block, testing::testKeys().user.privatePem),
            "00000000"
            "06"
            "abc123"
            "20260115"
            "103000"
            "0000");
  // The block differs from one build to the next, so it is copied from the message under test.
  // This comparison therefore proves its position and surroundings; its content was checked by
  // opening it above.
  std::string expected = rootStart("UserLogin", "0000", "0000") +
                         "<mobileNo>13800138000</mobileNo><password>" + *block + "</password>" + kDateTime +
                         "<transLogNo>000001</transLogNo><transTime>103000</transTime>";
  EXPECT_EQ(message.text, signedText("", expected));
}

// For a mall request the "sign" parameter is no value to send but a comma-separated list of the
// fields to sign. Empty names in it are skipped, so "goodsId,,page," names two fields.
TEST_F(ServerMessageGolden, MallRequestSignsItsFieldsAndTravelsAsParameter) {
  auto message = PyConn::buildMessage(Value::dict({{"application", "MallGoodsList"},
                                                   {"sign", "goodsId,,page,"},
                                                   {"goodsId", "G 01~"},
                                                   {"page", "1"},
                                                   {"shopId", "S9"},
                                                   {"phone", "13900139000"},
                                                   {"token", "9999"}}));
  ASSERT_TRUE(message.refusal.empty()) << message.refusal;
  std::string serial = testing::testSerial();
  // The digest input is version, "01", serial, the listed values in list order and the constant,
  // joined without separators. "G 01~" enters as "G01%7E": the blank is dropped and the tilde
  // percent-encoded, the same form the parameter text carries.
  std::string mallSign =
      platform::crypto::hexEncode(platform::crypto::md5(std::string("2.1.0") + "01" + serial + "G01%7E" +
                                                        "1" + testing::kTestMallConstant),
                                  true);
  // The names run in alphabetical order, with the computed sign sorted in among them in place of
  // the field list. The caller's phone and token appear here with their own values.
  std::string parameter = "goodsId=G01%7E&osType=01&page=1&phone=13900139000&shopId=S9&sign=" + mallSign +
                          "&token=9999&uuid=" + serial + "&version=2.1.0";
  // The root token is "0003" although the caller passed "9999", while the phone attribute does
  // follow the caller. shopId travels twice, inside the parameter and as a child of its own;
  // goodsId and page travel in the parameter alone. The ampersands are escaped because the whole
  // parameter is the text of one element.
  std::string expected = rootStart("MallGoodsList", "13900139000", "0003") + "<parameter>" +
                         testing::replaceAll(parameter, "&", "&amp;") + "</parameter><shopId>S9</shopId>" +
                         kDateTime + "<transLogNo>000001</transLogNo><transTime>103000</transTime>";
  EXPECT_EQ(message.text, signedText("", expected));

  // No field list, or an empty one: the mall sign covers the fixed values and the constant alone.
  const std::string bare = platform::crypto::hexEncode(
      platform::crypto::md5(std::string("2.1.0") + "01" + serial + testing::kTestMallConstant), true);
  // A missing list and an empty one must lead to the same message parts, so both run through the
  // same checks.
  for (const Value& params : {Value::dict({{"application", "MallShop"}, {"shopId", "S9"}}),
                              Value::dict({{"application", "MallShop"}, {"shopId", "S9"}, {"sign", ""}})}) {
    auto shop = PyConn::buildMessage(params);
    // childText hands back the text as the message holds it, which is why the expected value still
    // has its ampersands escaped.
    EXPECT_EQ(testing::childText(shop.text, "parameter"),
              "osType=01&amp;shopId=S9&amp;sign=" + bare + "&amp;uuid=" + serial + "&amp;version=2.1.0");
    // The fixed mall token applies without a caller's token too, where another request would carry
    // "0000".
    EXPECT_EQ(testing::attribute(shop.text, "token"), "0003");
  }
}

TEST_F(ProtocolTest, SignInputHoldsTheEscapedAmpersand) {
  auto message = PyConn::buildMessage(Value::dict({{"application", "X"}, {"note", "a&b"}}));
  // The order is XML escaping first, then URL encoding: "a&b" becomes "a&amp;b" in the message and
  // "a%26amp%3Bb" in the encoded text. Encoding the unescaped value would give "a%26b" and another
  // digest.
  EXPECT_NE(OAURLEncodingAdditions::URLEncodedString(message.text).find("a%26amp%3Bb"), std::string::npos);
  EXPECT_TRUE(testing::signIsValid(message.text));
}

TEST_F(ProtocolTest, ValueHoldingTheSignElementCannotDisturbTheSign) {
  // The value imitates the element that the builder fills with the digest. Its brackets are
  // escaped in the message, so it must be left as text while the real element is filled.
  std::string fake = std::string("<sign>") + testing::kTestSignKey + "</sign>";
  auto message = PyConn::buildMessage(Value::dict({{"application", "X"}, {"note", fake}}));
  EXPECT_NE(message.text.find("<note>&lt;sign&gt;"), std::string::npos);
  // Equal first and last positions mean a single occurrence, so the real sign element no longer
  // holds the key.
  EXPECT_EQ(message.text.rfind(testing::kTestSignKey),
            message.text.find(testing::kTestSignKey));  // only the note's
  EXPECT_TRUE(testing::signIsValid(message.text));

  // A "sign" child that holds the key takes the digest as well: the key never travels.
  auto own = PyConn::buildMessage(Value::dict({{"application", "X"}, {"sign", testing::kTestSignKey}}));
  ASSERT_TRUE(own.refusal.empty()) << own.refusal;
  EXPECT_EQ(own.text.find(testing::kTestSignKey), std::string::npos);
  // Six is the length of "<sign>" and 32 the length of an MD5 digest in hex. The search from the
  // end finds the sign element the builder adds last.
  std::string digest = own.text.substr(own.text.rfind("<sign>") + 6, 32);
  // The first sign element, which came from the parameters, must hold the same digest as the last.
  EXPECT_EQ(own.text.find("<sign>" + digest + "</sign>"), own.text.find("<sign>"));
  // Putting the key back in both places and signing again gives the same digest, which shows that
  // it was computed while both elements held the key.
  EXPECT_EQ(testing::serverSign(testing::replaceAll(own.text, digest, testing::kTestSignKey)), digest);

  // A key with characters the text escapes is found as the text holds it, and never travels.
  PyConn::setSignKey("k&y<1>");
  auto escaped = PyConn::buildMessage(Value::dict({{"application", "X"}}));
  // The sign key is shared by all messages, so it is put back before the first check; a failing
  // ASSERT would leave the test with the other key still set.
  PyConn::setSignKey(testing::kTestSignKey);
  ASSERT_TRUE(escaped.refusal.empty()) << escaped.refusal;
  // This is the key "k&y<1>" as the message would spell it, so a search for the unescaped form
  // would prove nothing.
  EXPECT_EQ(escaped.text.find("k&amp;y&lt;1&gt;"), std::string::npos);
  EXPECT_EQ(escaped.text.find("<sign>"), escaped.text.rfind("<sign>"));
}

TEST_F(ProtocolTest, EachRequestWithoutSerialTakesTheNext) {
  // The store holds the last serial used: 41 makes the first message 000042. The second brings its
  // own and leaves the counter alone, so the third gets 000043 and not 000044.
  platform::UserDefaults::standard().set(kTransLogoKey, 41);
  auto first = PyConn::buildMessage(Value::dict({{"application", "A"}}));
  auto second = PyConn::buildMessage(Value::dict({{"application", "A"}, {"transLogNo", "000009"}}));
  auto third = PyConn::buildMessage(Value::dict({{"application", "A"}}));
  EXPECT_EQ(testing::childText(first.text, "transLogNo"), "000042");
  EXPECT_EQ(testing::childText(second.text, "transLogNo"), "000009");
  EXPECT_EQ(testing::childText(third.text, "transLogNo"), "000043");
  platform::UserDefaults::standard().set(kTransLogoKey, 999999);
  // Six digits are a minimum width: after 999999 comes a seven-digit serial.
  EXPECT_EQ(TransLogo::getTransLogo(), "1000000");  // no wrap
}

// A message sent again after no reply keeps the serial, date and time it was first sent with (the
// password block is made with them too); date or time alone is stamped afresh.
TEST_F(ProtocolTest, AResentMessageKeepsItsSerialDateAndTime) {
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "t"}}));
  // The password is part of the request so that the kept date and time can be checked inside the
  // block as well as in the elements.
  auto resent = PyConn::buildMessage(Value::dict({{"application", "TorvaCash"},
                                                  {"password", "pw"},
                                                  {"encodetype", "userpassword"},
                                                  {"transLogNo", "000123"},
                                                  {"transDate", "20260114"},
                                                  {"transTime", "235959"}}));
  EXPECT_EQ(testing::childText(resent.text, "transLogNo"), "000123");
  EXPECT_EQ(testing::childText(resent.text, "transDate"), "20260114");
  EXPECT_EQ(testing::childText(resent.text, "transTime"), "235959");
  auto plain = testing::openBlock(testing::childText(resent.text, "password").value_or(""),
                                  testing::testKeys().user.privatePem);
  ASSERT_TRUE(plain);
  // The last 25 characters are the date (8), the time (6) and the phone (11). They show the times
  // handed in, not the clock's 20260115 and 103000.
  EXPECT_EQ(plain->substr(plain->size() - 25), "2026011423595913800138000");
  // A date without its time is not taken as a resend, so the clock's date replaces 20260114.
  auto half = PyConn::buildMessage(Value::dict({{"application", "A"}, {"transDate", "20260114"}}));
  EXPECT_EQ(testing::childText(half.text, "transDate"), "20260115");
}

TEST_F(ProtocolTest, LoggedInUserWithoutTokenSendsEmptyToken) {
  // The record is set directly and has no token. The attribute must then be empty and not "0000",
  // which stands for nobody logged in.
  ModelUserInfo::setUserInfoDic(
      Value::dict({{"mobileNo", "13800138000"}, {"userName", "li"}, {"email", "e"}}));
  auto message = PyConn::buildMessage(Value::dict({{"application", "A"}}));
  EXPECT_EQ(testing::attribute(message.text, "phone"), "13800138000");
  EXPECT_EQ(testing::attribute(message.text, "token"), "");
}

TEST_F(ProtocolTest, ClientTypeFollowsTheBundleIdentifier) {
  // The first identifier is matched as it is, the second by the marker joined to an ordinary
  // identifier. The same identifier without the marker falls back to "01".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kPartnerBundleIdentifier, "03"},
      {std::string("com.lumo.pos") + kInternalBuildMarker, "04"},
      {"com.lumo.pos", "01"}};
  for (const auto& [bundle, type] : cases) {
    // The identifier changes between messages in one process, so the client type has to be worked
    // out anew for every message and cannot be kept from the first.
    platform::Bundle::overrideInfo("CFBundleIdentifier", bundle);
    EXPECT_EQ(
        testing::attribute(PyConn::buildMessage(Value::dict({{"application", "A"}})).text, "clientType"),
        type)
        << bundle;
  }
}

// Password and PIN blocks: which fields are replaced, with which key and plain text.
struct BlockCase {
  const char* name;
  Value params;
  const char* field;
  // Chooses the private key that must open the block: the card key when true, the user key
  // otherwise.
  bool cardKey;
  // The exact text expected after decryption, prefix and time included.
  std::string plain;
};

TEST_F(ProtocolTest, BlocksHoldTheirLayoutUnderTheirKey) {
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13800138000"}, {"token", "t"}}));
  // Date and time of the fixed clock, joined as the blocks hold them.
  const std::string when = "20260115103000";
  // A user block is eight zeros, a two-digit length, the password, the time stamp and a phone.
  // Bank and card blocks start with eight F, then hold the order id or 16 card characters, the PIN
  // and the time stamp, with neither length nor phone. Card text is cut from the left or filled
  // with zeros: 6222021234567890123 becomes 2021234567890123, and 123456789012 becomes
  // 0000123456789012. cardInfo goes before cardNo, which serves when cardInfo is absent.
  const std::vector<BlockCase> cases = {
      {"user password",
       Value::dict(
           {{"application", "TorvaAcctPay"}, {"password", "12345678"}, {"encodetype", "userpassword"}}),
       "password", false,
       "00000000"
       "08"
       "12345678" +
           when + "13800138000"},
      {"new password, caller's token and phone",
       Value::dict({{"application", "RetrievePassword"},
                    {"newPassword", "pw"},
                    {"encodetype", "userpassword"},
                    {"token", "0000"},
                    {"phone", "13600000000"}}),
       "newPassword", false,
       "00000000"
       "02"
       "pw" +
           when + "13600000000"},
      {"user password, a phone field without a token: the phone attribute ends the block",
       Value::dict({{"application", "UserUpdatePwd"},
                    {"password", "pw"},
                    {"encodetype", "userpassword"},
                    {"phone", "13600000000"}}),
       "password", false,
       "00000000"
       "02"
       "pw" +
           when + "13800138000"},
      {"user password, a token without a phone: the logged-in number ends the block",
       Value::dict({{"application", "UserUpdatePwd"},
                    {"password", "pw"},
                    {"encodetype", "userpassword"},
                    {"token", "0000"}}),
       "password", false,
       "00000000"
       "02"
       "pw" +
           when + "13800138000"},
      {"bank PIN with order id",
       Value::dict({{"application", "TorvaCardPay"},
                    {"cardPassword", "123456"},
                    {"orderId", "ORD42"},
                    {"encodetype", "bankpassword"}}),
       "cardPassword", true,
       "FFFFFFFF"
       "ORD42"
       "123456" +
           when},
      {"card PIN, 19-character card text keeps its last 16",
       Value::dict({{"application", "X"},
                    {"cardPassword", "654321"},
                    {"cardNo", "1"},
                    {"cardInfo", "6222021234567890123"},
                    {"encodetype", "cardpassword"}}),
       "cardPassword", true,
       "FFFFFFFF"
       "2021234567890123"
       "654321" +
           when},
      {"card PIN, 12-character card text padded",
       Value::dict({{"application", "X"},
                    {"cardPassword", "654321"},
                    {"cardNo", "1"},
                    {"cardInfo", "123456789012"},
                    {"encodetype", "cardpassword"}}),
       "cardPassword", true,
       "FFFFFFFF"
       "0000123456789012"
       "654321" +
           when},
      {"card PIN of a card known by its number alone",
       Value::dict({{"application", "X"},
                    {"cardPassword", "135790"},
                    {"cardNo", "8860000000000011"},
                    {"encodetype", "cardpassword"}}),
       "cardPassword", true,
       "FFFFFFFF"
       "8860000000000011"
       "135790" +
           when},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = PyConn::buildMessage(c.params);
    ASSERT_TRUE(message.refusal.empty()) << message.refusal;
    auto block = testing::childText(message.text, c.field);
    ASSERT_TRUE(block);
    const auto& keys = testing::testKeys();
    // Opening with the key the case names checks the choice of key along with the layout.
    EXPECT_EQ(testing::openBlock(*block, c.cardKey ? keys.card.privatePem : keys.user.privatePem), c.plain);
    // The kind is used up once it has led to a block; it must not appear as a child.
    EXPECT_FALSE(testing::childText(message.text, "encodetype"));
  }
}

TEST_F(ProtocolTest, PasswordAndNewPasswordGetTheirOwnBlocks) {
  auto message = PyConn::buildMessage(Value::dict({{"application", "UserUpdatePwd"},
                                                   {"password", "old111"},
                                                   {"newPassword", "new22222"},
                                                   {"encodetype", "userpassword"}}));
  auto a = testing::childText(message.text, "password"), b = testing::childText(message.text, "newPassword");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // The prefixes cover the zeros, the length and the password: 8 + 2 + 6 = 16 characters here and
  // 8 + 2 + 8 = 18 below. Different lengths show that each field was measured and encrypted by
  // itself.
  EXPECT_EQ(testing::openBlock(*a, testing::testKeys().user.privatePem)->substr(0, 16), "0000000006old111");
  EXPECT_EQ(testing::openBlock(*b, testing::testKeys().user.privatePem)->substr(0, 18), "0000000008new22222");
}

TEST_F(ProtocolTest, EqualPlainTextsGiveDifferentBlocks) {
  // Clock and phone are the same for both messages and the serial is no part of the block, so the
  // plain texts are equal. The difference has to come from the encryption.
  Value params =
      Value::dict({{"application", "UserLogin"}, {"password", "abc123"}, {"encodetype", "userpassword"}});
  auto a = testing::childText(PyConn::buildMessage(params).text, "password");
  auto b = testing::childText(PyConn::buildMessage(params).text, "password");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST_F(ProtocolTest, KindWithoutItsFieldTravelsAsOrdinaryChild) {
  // With no matching secret there is nothing to encrypt, so the kind is sent like any other
  // parameter, and a kind the builder has no block for is treated the same way.
  for (const char* kind : {"bankpassword", "cardpassword", "other"}) {
    auto message =
        PyConn::buildMessage(Value::dict({{"application", "BankCardBalance"}, {"encodetype", kind}}));
    EXPECT_TRUE(message.refusal.empty());
    EXPECT_EQ(testing::childText(message.text, "encodetype"), kind);
  }
}

TEST_F(ProtocolTest, SecretsThatWouldTravelInClearAreRefused) {
  // A secret has to come with the kind that encrypts its field; under no kind or another one the
  // whole request is refused. The long password would need 8 + 2 + 100 + 14 + 4 = 128 bytes, above
  // the limit of 117. Values that are not text, null included, refuse the request too and are not
  // left out silently.
  const std::vector<std::pair<const char*, Value>> cases = {
      {"password without kind", Value::dict({{"application", "UserLogin"}, {"password", "abc123"}})},
      {"new password under another kind",
       Value::dict({{"application", "X"}, {"newPassword", "x"}, {"encodetype", "bankpassword"}})},
      {"PIN under the user kind",
       Value::dict({{"application", "X"}, {"cardPassword", "123456"}, {"encodetype", "userpassword"}})},
      {"plain text over 117 bytes",
       Value::dict(
           {{"application", "X"}, {"password", std::string(100, '7')}, {"encodetype", "userpassword"}})},
      {"mall operation with a password", Value::dict({{"application", "MallPay"}, {"password", "x"}})},
      {"a value that is not a text", Value::dict({{"application", "X"}, {"list", Value::array({1})}})},
      {"a null value", Value::dict({{"application", "X"}, {"note", Value()}})},
  };
  for (const auto& [name, params] : cases) {
    auto message = PyConn::buildMessage(params);
    // Both sides are checked: a reason must be given, and no partly built text may be left for a
    // caller to send.
    EXPECT_FALSE(message.refusal.empty()) << name;
    EXPECT_TRUE(message.text.empty()) << name;
  }
}

TEST_F(ProtocolTest, PlainTextOfExactly117BytesIsEncrypted) {
  // 8 + 2 + 79 + 14 + 14-digit phone = 117
  auto message = PyConn::buildMessage(Value::dict({{"application", "X"},
                                                   {"password", std::string(79, '1')},
                                                   {"encodetype", "userpassword"},
                                                   {"token", "0"},
                                                   {"phone", "12345678901234"}}));
  ASSERT_TRUE(message.refusal.empty()) << message.refusal;
  // The size is measured after decryption, so it shows that nothing was cut off to make the text
  // fit.
  EXPECT_EQ(
      testing::openBlock(*testing::childText(message.text, "password"), testing::testKeys().user.privatePem)
          ->size(),
      117u);
}

// The forms' limit is the request layer's: a password of userPasswordCapacity(phone) characters
// travels, one more is refused, whichever phone text ends the block.
TEST_F(ProtocolTest, UserPasswordCapacityIsTheLongestPasswordTheBlockTakes) {
  struct Case {
    const char* name;
    Value params;
    const char* phone;
    size_t capacity;
  };
  // The token is there so that the phone becomes the attribute and ends the block; a phone alone
  // would not count, as the last case shows.
  auto login = [](const char* phone) {
    return Value::dict({{"application", "UserLogin"}, {"token", "0000"}, {"phone", phone}});
  };
  // The fixed parts take 8 + 2 + 14 = 24 of the 117 bytes, which leaves 93 for password and phone
  // together. So 11 phone digits allow 82, 14 allow 79, an empty phone allows 93 and the four
  // characters of "0000" allow 89.
  const Case cases[] = {
      {"11-digit phone of a login", login("13800138000"), "13800138000", 82},
      {"14-digit phone", login("12345678901234"), "12345678901234", 79},
      {"empty phone", login(""), "", 93},
      {"no token, nobody logged in", Value::dict({{"application", "RetrievePassword"}}), "0000", 89},
      {"a phone field without a token is no phone attribute",
       Value::dict({{"application", "RetrievePassword"}, {"phone", "12345678901234"}}), "0000", 89},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The phone text is asked for before any password is added, as a form would do to learn its
    // limit in advance.
    EXPECT_EQ(PyConn::phoneText(c.params), c.phone);
    EXPECT_EQ(GlobalInfo::userPasswordCapacity(c.phone), c.capacity);
    for (size_t length : {c.capacity, c.capacity + 1}) {
      // A copy, because the same case is used for both lengths and must not keep the password of
      // the first.
      Value params = c.params;
      params["password"] = std::string(length, '1');
      params["encodetype"] = "userpassword";
      EXPECT_EQ(PyConn::buildMessage(params).refusal.empty(), length == c.capacity) << length;
      // The form-side check has to agree with the builder at both lengths; otherwise a form would
      // accept a password that the request then refuses.
      EXPECT_EQ(GlobalInfo::passwordBlockFit(std::string(length, '1'), c.phone) ==
                    GlobalInfo::PasswordBlockFit::Fits,
                length == c.capacity)
          << length;
    }
  }
  // The login comes after the loop, because the cases without a token count on nobody being logged
  // in.
  ModelUserInfo::userDidLogin(Value::dict({{"mobileNo", "13900139000"}, {"token", "T"}, {"userName", "x"}}));
  EXPECT_EQ(PyConn::phoneText(Value::dict({{"application", "RetrievePassword"}})), "13900139000");
}

// Bare-parameter requests to the base URL and the picture store they feed, over an in-process
// stand-in of the network.
TEST_F(ProtocolTest, BareRequestsAndThePictureStoreUseTheBaseUrl) {
  std::string png;
  {
    std::ifstream in(platform::Bundle::pathForResource("arrowR", "png"), std::ios::binary);
    // Stream buffer iterators copy the raw bytes, where formatted reading would skip whitespace
    // bytes inside the picture.
    png.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(png.empty());
  std::vector<std::string> asked;
  platform::net::HttpClient::shared().useInProcessServer(
      [&](const platform::net::HttpRequest& r, platform::net::HttpClient::Answer answer) {
        asked.push_back(r.method + " " + r.url + (r.body.empty() ? "" : " " + r.body));
        platform::net::HttpResponse reply;
        // The status depends on the address alone. "missing.png" is answered with 404 and yet with
        // real picture bytes, so its refusal further down rests on the status.
        reply.status = r.url.find("missing") != std::string::npos ? 404 : 200;
        // Text replies repeat the address asked for, which lets the checks on get and post see the
        // final URL through the returned body.
        reply.body = r.url.find(".png") != std::string::npos ? png : "text of " + r.url;
        answer(reply);
      });
  PyConn::setBaseUrl("http://base.test");
  // The blank is sent as %20, not as a plus sign.
  EXPECT_EQ(PyConn::get("/q", Value::dict({{"a", Value("1 2")}})), "text of http://base.test/q?a=1%202");
  EXPECT_EQ(PyConn::post("/p", Value::dict({{"b", Value("x&y")}})), "text of http://base.test/p");
  // A 404 gives no value at all, although the reply has a body.
  EXPECT_EQ(PyConn::get("/missing", Value::dict({})), std::nullopt);
  // Index 1 is the post, the second request made. Its parameters are in the body and the URL has
  // no query.
  EXPECT_EQ(asked.at(1), "POST http://base.test/p b=x%26y");

  // Stored under the namespace, named by the MD5 of the path when no name is given.
  EXPECT_FALSE(PyConn::imageWithLocal("pics/a.png", "shop", ""));
  auto fetched = PyConn::imageWithRemote("pics/a.png", "shop", "");
  ASSERT_TRUE(fetched);
  // The file name is the MD5 of the path as the caller gave it, without the base URL.
  EXPECT_EQ(fetched->path(),
            platform::Paths::join(PyConn::getImagePicPath(), "shop/" + StringMd5::md5("pics/a.png")));
  EXPECT_EQ(asked.back(), "GET http://base.test/pics/a.png");
  // Counting the requests shows whether the next call went to the network, which its result could
  // not tell.
  const size_t before = asked.size();
  EXPECT_TRUE(PyConn::imageWithRemoteAndLocal("pics/a.png", "shop", ""));
  EXPECT_EQ(asked.size(), before);  // the stored picture, nothing fetched
  // Not a picture, not found, or a name that is not a plain file name: nothing stored.
  EXPECT_FALSE(PyConn::imageWithRemote("doc.txt", "", "doc"));
  EXPECT_FALSE(PyConn::imageWithRemote("missing.png", "", ""));
  // The server would answer this address with a valid picture, so the refusal here and in the next
  // line comes from the namespace or name, each of which contains a path separator.
  EXPECT_FALSE(PyConn::imageWithRemote("pics/a.png", "../up", ""));
  EXPECT_FALSE(PyConn::imageWithRemote("pics/a.png", "", "a/b"));
}

// The GET twin of the entry point: the parameters become the query, the busy text shows the
// overlay without being sent; a reply reaches the delegate, then the overlay goes; a failure also
// shows "网络连接失败" on the delegate but leaves the shared progress indicator running.
TEST_F(ProtocolTest, GetTwinQueriesAndKeepsTheOverlayContract) {
  std::vector<std::string> events;
  // A local struct cannot use the variables of the function around it, so it reaches the event
  // list through a pointer. That pointer must be set before the request starts, since the
  // callbacks follow it unchecked.
  struct Screen : PyConnDelegate {
    std::vector<std::string>* events;
    bool done = false;
    bool isScreen() const override { return true; }
    void requestFinished(const PyRequestRef& r) override {
      events->push_back("finished " + std::to_string(r->responseStatusCode()));
      done = true;
    }
    void requestFailed(const PyRequestRef&) override {
      events->push_back("failed");
      done = true;
    }
    void getLoaddingView(const std::string& text) override { events->push_back("overlay " + text); }
    void removeLoadding() override { events->push_back("overlay removed"); }
  };
  platform::net::HttpClient::shared().useInProcessServer(
      [&](const platform::net::HttpRequest& r, platform::net::HttpClient::Answer answer) {
        events.push_back(r.method + " " + r.url);
        // Reports a transport error instead of a reply with a status; the return keeps the 200
        // below from being answered as well.
        if (r.url.find("down") != std::string::npos)
          return answer(platform::net::HttpError{platform::net::HttpErrorKind::Other, "down"});
        platform::net::HttpResponse reply;
        reply.status = 200;
        answer(reply);
      });
  struct Case {
    const char* name;
    std::string url;
    Value param;
    std::vector<std::string> expected;
    size_t toasts = 0;
  };
  // The expected lists fix the order as well as the content: overlay, callback, sending, result,
  // overlay removed. Neither obj_loadding nor before_func reaches the query. Parameters join an
  // address that already has a query with "&", and an address with nothing left to add gets no
  // question mark.
  const std::vector<Case> cases = {
      {"reply",
       "http://h.test/q",
       Value::dict({{"a", "1 2"}, {"obj_loadding", "查询中"}, {"before_func", "x"}}),
       {"overlay 查询中", "before http://h.test/q?a=1%202", "GET http://h.test/q?a=1%202", "finished 200",
        "overlay removed"}},
      {"no busy text: no overlay to remove",
       "http://h.test/q?z=1",
       Value::dict({{"k", "v"}}),
       {"before http://h.test/q?z=1&k=v", "GET http://h.test/q?z=1&k=v", "finished 200"}},
      {"failure",
       "http://down.test/q",
       Value::dict({{"obj_loadding", "b"}}),
       {"overlay b", "before http://down.test/q", "GET http://down.test/q", "failed", "overlay removed"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Recorded effects add up across cases, so without clearing them the toast count would include
    // earlier ones.
    UiHooks::current().clearEffects();
    auto screen = std::make_shared<Screen>();
    screen->events = &events;
    // The callback gets the request with its query already in place, before it is sent.
    PyConn::AsyncRequest_get_param(screen, c.url, c.param,
                                   [&](const PyRequestRef& r) { events.push_back("before " + r->url()); });
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return screen->done; }));
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::Toast), c.toasts);
    EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::HudStop), 0u);
  }
}

// The instance form: its parameters go out as the query or as form fields; the setters by name
// take the value under the lower-cased name and call "set" + Capitalised name.
TEST_F(ProtocolTest, InstanceFormLoadsAndSetsByName) {
  std::vector<std::string> asked;
  platform::net::HttpClient::shared().useInProcessServer(
      [&](const platform::net::HttpRequest& r, platform::net::HttpClient::Answer answer) {
        asked.push_back(r.method + " " + r.url + (r.body.empty() ? "" : " " + r.body));
        platform::net::HttpResponse reply;
        reply.status = 200;
        answer(reply);
      });
  PyConn::setBaseUrl("http://base.test");
  PyConnInstance instance;
  instance.setParam(Value::dict({{"a", "1 2"}}));
  instance.get("/q", Value::dict({{"b", "x"}}));
  // The first request has to finish before the second starts, so that the order of the entries in
  // asked is certain.
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return instance.request()->isFinished(); }));
  instance.post("/p", Value::dict({{"c", "y&z"}}));
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return instance.request()->isFinished(); }));
  // Parameters add up in the instance: the get adds b to a, and the post sends a and b again along
  // with its own c.
  EXPECT_EQ(asked, (std::vector<std::string>{"GET http://base.test/q?a=1%202&b=x",
                                             "POST http://base.test/p a=1%202&b=x&c=y%26z"}));

  struct Person : PyConnInstance {
    std::vector<std::string> calls;
    // Stands for an object that has no setter for "hidden"; the name must then be passed over
    // although it has a value.
    bool answers(const std::string& name) const override { return name != "hidden"; }
    bool perform(const std::string& setter, const Value& value) override {
      // The JSON form keeps the quotes of a text, so "7" set as text and 7 set as a number can be
      // told apart in the list of calls.
      calls.push_back(setter + (value.isNull() ? "null" : value.isDate() ? "date" : value.toJsonString()));
      return true;
    }
  };
  // The keys are in lower case because that is how they are looked up: "userName" finds "username"
  // and "badDay" finds "badday".
  const Value values = Value::dict({{"username", "li"},
                                    {"empty", ""},
                                    {"nothing", Value()},
                                    {"hidden", "h"},
                                    {"age", " 42y"},
                                    {"count", 7},
                                    {"birthday", "2026-01-15 10:30:00"},
                                    {"badday", "15.01.2026"}});
  Person person;
  // Empty, null, missing and unanswered names lead to no call, and the number 7 is handed over as
  // text.
  person.setNSStringAttr({"userName", "empty", "nothing", "missing", "hidden", "count"}, values);
  // Reading " 42y" skips the blank and stops at the letter, giving 42. Unlike the string form, an
  // empty text is not passed over here but sets 0.
  person.setNSIntegerAttr({"age", "count", "empty"}, values);
  // A text in another date format still calls the setter, with null, so it clears the value
  // instead of leaving the old one.
  person.setDateAttr({"birthday", "badDay"}, values);
  EXPECT_EQ(person.calls,
            (std::vector<std::string>{"setUsername:\"li\"", "setCount:\"7\"", "setAge:42", "setCount:7",
                                      "setEmpty:0", "setBirthday:date", "setBadday:null"}));
}

}  // namespace
}  // namespace lumo
