// The sandbox's parts without a server: the sign check, request reading, password and PIN
// blocks, card-data strings, masking, faults and the store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/SandboxClient.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxMessage.h"
#include "sim/sandbox/SandboxOperations.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "support/LumoTest.h"

namespace lumo::sandbox {
namespace {

namespace pc = lumo::platform::crypto;
using test::SandboxClient;

// Checks the sandbox's building blocks by calling them directly, with no server running. The
// stateless parts, such as signing, parsing, encrypted blocks and masking, are driven mostly by
// tables of input and expected result. The fault table and the store keep state, so in their tests
// the order of calls matters: one call can use up a fault, a session or a code that a later line
// asks for. Store calls take the current time as an argument, which lets a test jump ahead by an
// hour without waiting.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// Builds a UserLogin request and signs it, handing the same key to both steps. A caller that
// passes a different key gets a well-formed request that must fail against kKey.
std::string signedDocument(const test::Fields& fields, const std::string& key = kKey) {
  SandboxClient client(test::Deployment{});
  return SandboxClient::sign(client.document("UserLogin", fields, "13800138000", "0000", key), key);
}

TEST(SandboxSign, AcceptsOnlyTheDocumentSignedWithItsKey) {
  struct Case {
    const char* name;
    std::string xml;
    bool ok;
  };
  // The description mixes markup characters, quotes and Chinese text, so the sign has to hold
  // across XML escaping and multi-byte characters.
  std::string good = signedDocument({{"mobileNo", "13800138000"}, {"orderDesc", "A & B <c> 'd' 中文 x y"}});
  std::string tampered = good;
  // The search includes the closing tag because the same number also stands in the phone
  // attribute. Swapping 11 digits for 11 others keeps the document well formed, so the sign is the
  // one thing that no longer fits.
  tampered.replace(tampered.find("13800138000</mobileNo>"), 11, "13900139000");
  std::string otherKey = signedDocument({{"mobileNo", "13800138000"}}, "ffffffffffffffffffffffffffffffff");
  std::string lowerDigest = good;
  // The tag is 6 characters long, so this is the position of the first digest character. The 32
  // characters from here are the digest that the next lines lower or cut out.
  size_t at = lowerDigest.find("<sign>") + 6;
  for (size_t i = at; i < at + 32; ++i) lowerDigest[i] = static_cast<char>(std::tolower(lowerDigest[i]));
  // Cutting the digest leaves an empty sign element. The element itself must stay, because a
  // document without one is already refused by the parser.
  std::string emptySign = good.substr(0, at) + good.substr(at + 32);
  const Case cases[] = {{"good", good, true},
                        {"digest in lower case", lowerDigest, true},
                        {"field changed after signing", tampered, false},
                        {"signed with another key", otherKey, false},
                        {"empty sign", emptySign, false}};
  for (const auto& c : cases) {
    auto req = parseRequestXml(c.xml);
    // The altered documents must still parse. That way a false result below comes from verifySign
    // and not from a parse failure.
    ASSERT_TRUE(req) << c.name;
    EXPECT_EQ(verifySign(*req, kKey), c.ok) << c.name;
  }
}

TEST(SandboxSign, FieldTextHoldingASignElementCannotStandInForTheSign) {
  // The escaped text inside a field never matches the real sign element.
  std::string xml = signedDocument({{"remark", "<sign>0123456789abcdef0123456789abcdef</sign>"}});
  auto req = parseRequestXml(xml);
  ASSERT_TRUE(req);
  // The parser hands back the field with its escapes undone, so the text looks like a sign element
  // again although it was never one in the document.
  EXPECT_EQ(req->get("remark"), "<sign>0123456789abcdef0123456789abcdef</sign>");
  EXPECT_TRUE(verifySign(*req, kKey));
}

TEST(SandboxRequest, RefusesMalformedDocuments) {
  // The documents after the first each break one rule: the root name, a non-empty operation before
  // ".Req", a sign element, no repeated field, no document type. Refusing a repeated field avoids
  // having to choose between two values, and refusing the document type means the entity is not
  // expanded.
  const std::pair<const char*, std::string> cases[] = {
      {"not XML", "hello"},
      {"wrong root", "<Other application=\"UserLogin.Req\"><sign>x</sign></Other>"},
      {"no .Req", "<Zoral application=\"UserLogin\"><sign>x</sign></Zoral>"},
      {"only .Req", "<Zoral application=\".Req\"><sign>x</sign></Zoral>"},
      {"no sign", "<Zoral application=\"UserLogin.Req\"><a>1</a></Zoral>"},
      {"field twice", "<Zoral application=\"UserLogin.Req\"><a>1</a><a>2</a><sign>x</sign></Zoral>"},
      {"document type",
       "<!DOCTYPE Zoral [<!ENTITY e \"x\">]><Zoral "
       "application=\"UserLogin.Req\"><a>&e;</a><sign>x</sign></Zoral>"},
  };
  for (const auto& [name, xml] : cases) EXPECT_FALSE(parseRequestXml(xml)) << name;
}

TEST(SandboxRequest, ReadsTheFormFieldAndTheDocument) {
  std::string xml = signedDocument({{"mobileNo", "13800138000"}, {"empty", ""}});
  // Other form fields stand before and after the document, so the reader has to pick requestXml by
  // name and stop at the next separator.
  auto req = parseRequestBody("other=1&requestXml=" + test::formEncode(xml) + "&x=2");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->operation, "UserLogin");
  EXPECT_EQ(req->attribute("phone"), "13800138000");
  EXPECT_EQ(req->get("mobileNo"), "13800138000");
  // A field sent with no text still counts as present, so has() can tell it apart from a field
  // that was not sent.
  EXPECT_TRUE(req->has("empty"));
  // The decoded document is kept unchanged next to the parsed fields.
  EXPECT_EQ(req->xml, xml);
  // "%zz" is not a valid percent escape. The body is refused instead of being read with the bad
  // escape left in.
  EXPECT_FALSE(parseRequestBody("requestXml=%zz"));
  EXPECT_FALSE(parseRequestBody("nothing=here"));
}

TEST(SandboxReply, FlatFieldsAndJsonData) {
  SandboxReply reply("UserInfoQuery", "0001", "请先登录");
  // The ampersand must be escaped on the way out and restored by the reader. The JSON travels in
  // the same reply but comes back as a parsed tree in data, apart from the flat fields.
  reply.set("a", "x & y").setDataJson("{\"resultBean\":{\"k\":\"v\"}}");
  auto r = test::readReply(200, reply.toXml());
  ASSERT_TRUE(r.readable);
  EXPECT_EQ(r["application"], "UserInfoQuery.Rsp");
  EXPECT_EQ(r["a"], "x & y");
  EXPECT_EQ(r.data["resultBean"]["k"], "v");
  // The client looks for this exact text to open the login screen.
  EXPECT_NE(r.body.find("<respCode>0001</respCode>"), std::string::npos);
}

// Holds two RSA key pairs that the block tests share. They are generated once for the suite
// because key generation is slow, and static because the suite-level hooks have no test object to
// store them in. The tests only read them, so they stay independent of each other.
class SandboxBlocksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    userKey_ = new pc::RsaKeyPair(*pc::rsaGenerate(1024));
    pinKey_ = new pc::RsaKeyPair(*pc::rsaGenerate(1024));
  }
  static void TearDownTestSuite() {
    delete userKey_;
    delete pinKey_;
  }
  // Plays the client's part: encrypts the plain layout with a public key and writes the result as
  // hex. A 1024-bit key gives 128 bytes, so the text is 256 characters long.
  static std::string block(const std::string& pem, const std::string& plain) {
    return pc::hexEncode(*pc::rsaPublicEncrypt(pem, pc::toBytes(plain)), false);
  }
  static pc::RsaKeyPair* userKey_;
  static pc::RsaKeyPair* pinKey_;
};
pc::RsaKeyPair* SandboxBlocksTest::userKey_ = nullptr;
pc::RsaKeyPair* SandboxBlocksTest::pinKey_ = nullptr;

TEST_F(SandboxBlocksTest, PasswordBlockLayout) {
  // What must follow the password. The opener is given the same three values separately and has to
  // find them in the block, which ties a block to one request and one phone.
  const std::string tail =
      "20260115"
      "103000"
      "13800138000";  // transDate, transTime, phone
  struct Case {
    const char* name;
    std::string plain;
    std::optional<std::string> password;
  };
  // The plain text is eight zeros, a two-digit length, the password and then the tail.
  // "0000000006abc123" therefore yields "abc123". With length 07 the password would be read as
  // "abc1232", taking the first digit of the date, and the remaining text no longer equals the
  // expected tail.
  const Case cases[] = {
      {"six characters", "0000000006abc123" + tail, "abc123"},
      {"twelve characters", "0000000012Passw0rd!@#$" + tail, "Passw0rd!@#$"},
      {"one character", "0000000001x" + tail, "x"},
      {"another phone", "0000000001x202601151030000000", std::nullopt},
      {"no phone text", "0000000006abc12320260115103000", std::nullopt},
      {"length does not match", "0000000007abc123" + tail, std::nullopt},
      {"no length", "00000000abc123" + tail, std::nullopt},
      {"other date", "0000000006abc123202601161030001380013800", std::nullopt},
      {"other time",
       "0000000006abc12320260115103100"
       "13800138000",
       std::nullopt},
      {"wrong prefix", "1000000006abc123" + tail, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = openPasswordBlock(userKey_->privatePem, block(userKey_->publicPem, c.plain), "20260115",
                                 "103000", "13800138000");
    EXPECT_EQ(got, c.password) << c.name;
  }
  // A block under the other key, or no block at all.
  EXPECT_FALSE(openPasswordBlock(userKey_->privatePem, block(pinKey_->publicPem, cases[0].plain), "20260115",
                                 "103000", "13800138000"));
  // This is valid hex but only three bytes long, far short of the 128 bytes that a 1024-bit key
  // decrypts. The next call has the right length of 256 characters but is not hex.
  EXPECT_FALSE(openPasswordBlock(userKey_->privatePem, "abc123", "20260115", "103000", "13800138000"));
  EXPECT_FALSE(
      openPasswordBlock(userKey_->privatePem, std::string(256, 'z'), "20260115", "103000", "13800138000"));
}

TEST_F(SandboxBlocksTest, PinBlockLayout) {
  // The order number is part of the PIN block, so a PIN entered for one order cannot be used for
  // another.
  const std::string order = "20260115103000000001";
  struct Case {
    const char* name;
    std::string plain;
    std::optional<std::string> pin;
  };
  // The layout is eight F characters, the 20-digit order, six PIN digits, then date and time.
  // There is no length field, so the PIN is found by position. With the short PIN "123", the six
  // characters at that place would be "123202" and the time after them would no longer match.
  const Case cases[] = {
      {"six digits", "FFFFFFFF" + order + "123456" + "20260115103000", "123456"},
      {"reader keypad placeholder", "FFFFFFFF" + order + "000000" + "20260115103000", "000000"},
      {"other order", "FFFFFFFF" + std::string("20260115103000000002") + "123456" + "20260115103000",
       std::nullopt},
      {"letters in the PIN", "FFFFFFFF" + order + "12a456" + "20260115103000", std::nullopt},
      {"PIN too short", "FFFFFFFF" + order + "123" + "20260115103000", std::nullopt},
      {"other time", "FFFFFFFF" + order + "123456" + "20260115103001", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got =
        openPinBlock(pinKey_->privatePem, block(pinKey_->publicPem, c.plain), order, "20260115", "103000");
    EXPECT_EQ(got, c.pin) << c.name;
  }
}

// The leading characters name the format, and some four-character formats are followed by a
// length. A format can therefore begin with the letters of a shorter one, and the reader has to
// look further to tell "FF" from "FF00".
TEST(SandboxCardData, AcceptsEachReaderFormat) {
  const std::string block16(32, 'A');  // 16 bytes of reader data
  struct Case {
    std::string info;
    std::optional<std::string> format;
    bool hasLength;
  };
  // In "FF000010" the format is FF00 and the length 0010 is hex for 16, which matches the 16 bytes
  // that follow. "FB00" appears both with and without a length, so the digits after it decide.
  // Lower-case input gives the format in upper case. The refused cases cover an unknown format, an
  // odd number of digits, text that is not hex, and data that is too short, very long or empty.
  const Case cases[] = {
      {"FF" + block16, "FF", false},
      {"FC" + block16, "FC", false},
      {"FB" + block16, "FB", false},
      {"FA" + block16, "FA", false},
      {"FF000010" + block16, "FF00", true},
      {"ff000010" + block16, "FF00", true},
      {"FE00" + block16, "FE00", false},
      {"FD00" + block16, "FD00", false},
      {"FB000010" + block16, "FB00", true},
      {"FA000010" + block16, "FA00", true},
      {"FB00" + block16, "FB00", false},
      {"EE" + block16, std::nullopt, false},
      {"FF" + block16 + "A", std::nullopt, false},
      {"FF" + std::string(30, 'G') + "00", std::nullopt, false},
      {"FF0011", std::nullopt, false},
      {"FF" + std::string(5000, '0'), std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto got = readCardData(c.info);
    EXPECT_EQ(got.has_value(), c.format.has_value()) << c.info.substr(0, 12);
    // The line above already reports a difference in presence. Both must hold a value here, since
    // reading an empty optional is undefined.
    if (got && c.format) {
      EXPECT_EQ(got->format, *c.format) << c.info.substr(0, 12);
      EXPECT_EQ(got->hasLength, c.hasLength) << c.info.substr(0, 12);
    }
  }
}

TEST(SandboxRequestLog, MasksSecretsIdentityAndCardNumbers) {
  // Some fields are hidden by name and show just their length, while an empty one stays empty.
  // Card numbers are found by their digits in other fields too: 19 digits become the first 6, 9
  // stars and the last 4. An 11-digit phone number stays readable. Names keep their last character
  // behind a single star, so the star does not give away the length.
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"password", std::string(256, 'a'), "(256 chars)"},
      {"cardPassword", "abcdef", "(6 chars)"},
      {"cardInfo", "FF0011223344", "(12 chars)"},
      {"mobileMac", "123456", "(6 chars)"},
      {"certPid", "11010519900101001X", "(18 chars)"},
      {"token", "ABCDEF", "(6 chars)"},
      {"mobileNo", "13800138000", "13800138000"},
      {"blesstype", "6222021234567890123", "622202*********0123"},
      {"orderDesc", "card 6222021234567890 paid", "card 622202******7890 paid"},
      {"orderAmt", "1500", "1500"},
      {"password", "", ""},
      {"realName", "王小明", "*明"},
      {"cardHolderName", "ZHANG/SAN", "*N"},
  };
  for (const auto& [name, value, expected] : cases) EXPECT_EQ(maskField(name, value), expected) << name;
  // A long value must come out at no more than 200 bytes, even when nothing in it needs masking.
  EXPECT_LE(maskField("remark", std::string(1000, 'x')).size(), 200u);
}

TEST(SandboxMoney, YuanTextAndLocalTimes) {
  // Amounts are whole fen, so 12345 reads "123.45". The -5 case matters because the yuan part is
  // zero and the minus sign could get lost with it.
  const std::pair<int64_t, const char*> money[] = {{0, "0.00"},   {5, "0.05"},   {12345, "123.45"},
                                                   {100, "1.00"}, {-5, "-0.05"}, {1000000, "10000.00"}};
  for (const auto& [fen, text] : money) EXPECT_EQ(yuanText(fen), text);
  EXPECT_TRUE(parseLocal("20260115", "103000"));
  // The refused inputs are a date one digit short, month 13, hour 25 and a letter among the
  // digits.
  EXPECT_FALSE(parseLocal("2026011", "103000"));
  EXPECT_FALSE(parseLocal("20261315", "103000"));
  EXPECT_FALSE(parseLocal("20260115", "250000"));
  EXPECT_FALSE(parseLocal("2026011x", "103000"));
  // 1768444200 is 02:30 UTC on 15 January 2026. The offset of 8 hours gives 10:30, whatever time
  // zone the test machine uses.
  auto stamp = localStamp(platform::WallTime(std::chrono::seconds(1768444200)), 8 * 3600);
  EXPECT_EQ(stamp.date, "20260115");
  EXPECT_EQ(stamp.time, "103000");
}

TEST(SandboxFaultTable, MatchesByOperationAndEndpointAndCountsDown) {
  FaultTable table;
  // The first fault is tied to endpoint 0 and may be used twice. The second names neither an
  // endpoint nor a count, so it applies at endpoint 2 as well and does not run out.
  auto faults = FaultTable::parse(
      R"([{"operation":"UserLogin","kind":"noReply","endpoint":0,"count":2},
          {"kind":"sessionExpired","respCode":"0001","operation":"TorvaAcctEnquiry"}])");
  ASSERT_TRUE(faults);
  for (const auto& f : *faults) table.add(f);
  // A request at another endpoint gets nothing and must not use up the fault. The next two calls
  // still find both uses.
  EXPECT_FALSE(table.take("UserLogin", 1));
  EXPECT_EQ(table.take("UserLogin", 0)->kind, FaultKind::NoReply);
  EXPECT_TRUE(table.take("UserLogin", 0));
  EXPECT_FALSE(table.take("UserLogin", 0));  // spent
  EXPECT_EQ(table.take("TorvaAcctEnquiry", 2)->respCode, "0001");
  EXPECT_TRUE(table.take("TorvaAcctEnquiry", 2));  // without end

  // These hold, in order: text that is not JSON, an unknown kind, no kind, a negative delay, an
  // endpoint out of range, a response code not accepted for this kind, and a count that would be
  // spent from the start.
  const char* bad[] = {"not json",
                       R"({"kind":"explode"})",
                       R"({"operation":"X"})",
                       R"({"kind":"delay","delayMs":-1})",
                       R"({"kind":"noReply","endpoint":3})",
                       R"({"kind":"sessionExpired","respCode":"0003"})",
                       R"({"kind":"noReply","count":0})"};
  for (const char* b : bad) EXPECT_FALSE(FaultTable::parse(b)) << b;
}

// Gives each test a new database in its own temporary directory with one user in it, so that
// sessions, codes and orders do not leak from one test to the next.
class SandboxStoreTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/lumo-sandbox-store-XXXXXX";
    dir_ = mkdtemp(tmpl);
    store_ = SandboxStore::open(dir_ + "/sandbox.db");
    ASSERT_TRUE(store_);
    UserRecord u;
    u.mobile = "13800138000";
    // The user starts at time 1000 with 5000 available, of which 3000 can be taken as cash. The
    // payment test counts on both figures.
    ASSERT_TRUE(store_->accounts().createUser(u, "Secret#2026", 1000, {5000, 3000}));
  }
  void TearDown() override {
    // The store is closed before its directory is removed, so no database file is still open at
    // that point.
    store_.reset();
    std::filesystem::remove_all(dir_);
    LumoTest::TearDown();
  }
  std::string dir_;
  std::unique_ptr<SandboxStore> store_;
};

TEST_F(SandboxStoreTest, PasswordIsKeptOnlyAsASaltedHash) {
  EXPECT_TRUE(store_->accounts().checkPassword("13800138000", "Secret#2026"));
  EXPECT_FALSE(store_->accounts().checkPassword("13800138000", "secret#2026"));
  EXPECT_FALSE(store_->accounts().checkPassword("13900139000", "Secret#2026"));
  UserRecord twin;
  twin.mobile = "13800138000";
  EXPECT_FALSE(store_->accounts().createUser(twin, "other", 1000, {}));  // taken
  // The store is closed before the raw file is read, so the search covers what was finally
  // written.
  store_.reset();
  std::ifstream in(dir_ + "/sandbox.db", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str().find("Secret#2026"), std::string::npos);
  // The mask drops the set-id and sticky bits. What is left must be exactly read and write for the
  // owner, with nothing for group or others.
  EXPECT_EQ(std::filesystem::status(dir_ + "/sandbox.db").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SandboxStoreTest, SessionsExpireWhenIdle) {
  std::string token = store_->accounts().createSession("13800138000", 1000);
  // The idle limit is 600 seconds, and 1500 is 500 after the session was made. The two checks that
  // follow give Unknown both for a real token under another number and for a wrong token under the
  // right one.
  EXPECT_EQ(store_->accounts().checkSession("13800138000", token, 1500, 600), SessionState::Valid);
  EXPECT_EQ(store_->accounts().checkSession("13900139000", token, 1500, 600), SessionState::Unknown);
  EXPECT_EQ(store_->accounts().checkSession("13800138000", "0000", 1500, 600), SessionState::Unknown);
  // 2101 is 601 seconds after the last valid check at 1500, one more than allowed. Expired is
  // reported this once. The session is then removed, so the same token is Unknown a second later.
  EXPECT_EQ(store_->accounts().checkSession("13800138000", token, 2101, 600), SessionState::Expired);
  EXPECT_EQ(store_->accounts().checkSession("13800138000", token, 2102, 600), SessionState::Unknown);  // gone
  std::string first = store_->accounts().createSession("13800138000", 3000);
  // A second login replaces the first session, so a number has one live token at a time.
  std::string second = store_->accounts().createSession("13800138000", 3001);
  EXPECT_EQ(store_->accounts().checkSession("13800138000", first, 3002, 600), SessionState::Unknown);
  EXPECT_EQ(store_->accounts().checkSession("13800138000", second, 3002, 600), SessionState::Valid);
}

TEST_F(SandboxStoreTest, SmsCodesExpireAndWrongTriesOutliveANewCode) {
  auto& a = store_->accounts();
  const std::string m = "13800138000";
  // Takes the time per call, so the steps below can go back to 1000 after trying 1601.
  auto use = [&](const std::string& purpose, const std::string& code, int64_t now) {
    return a.useSmsCode({m, purpose, code, now}, nullptr);
  };
  ASSERT_TRUE(a.putSmsCode(m, "TorvaAcctPay", "123456", 1000, 600, {}));
  // The code is right but was issued for another purpose. That counts as no code at all, and not
  // as a wrong try.
  EXPECT_EQ(use("UserRegister", "123456", 1000), SmsCheck::Missing);
  EXPECT_EQ(use("TorvaAcctPay", "123456", 1601), SmsCheck::Missing);  // expired
  // Four wrong tries, with a fifth after the next code is issued. If a new code reset the count,
  // asking for codes again and again would allow endless guessing.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(use("TorvaAcctPay", "000000", 1000), SmsCheck::Wrong);
  // A new code keeps the wrong tries: one more and every code of this purpose is dead.
  ASSERT_TRUE(a.putSmsCode(m, "TorvaAcctPay", "654321", 1010, 600, {}));
  EXPECT_EQ(use("TorvaAcctPay", "000000", 1010), SmsCheck::Wrong);
  ASSERT_TRUE(a.putSmsCode(m, "TorvaAcctPay", "111111", 1020, 600, {}));
  // The code is the right one, yet the five wrong tries since time 1000 block it. The answer is
  // Missing, the same as when no code exists.
  EXPECT_EQ(use("TorvaAcctPay", "111111", 1020), SmsCheck::Missing);
  // An hour after the first wrong try a new code works again, and using it spends it.
  ASSERT_TRUE(a.putSmsCode(m, "TorvaAcctPay", "222222", 4700, 600, {}));
  EXPECT_EQ(use("TorvaAcctPay", "222222", 4700), SmsCheck::Ok);
  EXPECT_EQ(use("TorvaAcctPay", "222222", 4700), SmsCheck::Missing);
}

TEST_F(SandboxStoreTest, SmsCodeRequestsAreThrottledPerNumber) {
  auto& a = store_->accounts();
  // At least 60 seconds between codes, and at most 3 codes an hour for one number.
  const SmsThrottle throttle{60, 3};
  int64_t wait = 0;
  ASSERT_TRUE(a.putSmsCode("13800138000", "TorvaAcctPay", "1", 1000, 600, throttle));
  EXPECT_FALSE(a.putSmsCode("13800138000", "UserUpdatePwd", "2", 1030, 600, throttle, &wait));  // any purpose
  // The last code went out at 1000, so the next may follow at 1060, which is 30 seconds after this
  // request at 1030.
  EXPECT_EQ(wait, 30);
  EXPECT_TRUE(a.putSmsCode("13900139000", "TorvaAcctPay", "3", 1030, 600, throttle));  // another number
  ASSERT_TRUE(a.putSmsCode("13800138000", "TorvaAcctPay", "4", 1060, 600, throttle));
  ASSERT_TRUE(a.putSmsCode("13800138000", "TorvaAcctPay", "5", 1120, 600, throttle));
  EXPECT_FALSE(a.putSmsCode("13800138000", "TorvaAcctPay", "6", 1180, 600, throttle, &wait));  // 3 an hour
  // Codes were sent at 1000, 1060 and 1120. The 60-second gap is met, but the hourly limit holds
  // until the oldest is an hour old, at 4600. A request at 4601 then passes.
  EXPECT_EQ(wait, 1000 + 3600 - 1180);
  EXPECT_TRUE(a.putSmsCode("13800138000", "TorvaAcctPay", "7", 4601, 600, throttle));
}

TEST_F(SandboxStoreTest, AccountPaymentDebitsOnceInsideATransaction) {
  // A1 and A2 cost 4000 each while the account holds 5000, so paying one leaves too little for the
  // other.
  OrderRecord o{"A1", "13800138000", "0003000001", "0000000000", 4000, 4000, "d", "r", "new", "", false};
  ASSERT_TRUE(store_->payments().createOrder(o, 1000));
  OrderRecord big{"A2", "13800138000", "0003000001", "0000000000", 4000, 4000, "d", "r", "new", "", false};
  ASSERT_TRUE(store_->payments().createOrder(big, 1000));
  auto& a = store_->accounts();
  TradeRecord t;
  const SmsUse sms{"13800138000", "TorvaAcctPay", "123456", 1001};
  // Issues a new code before each attempt, so that the outcome depends on the order, the payer and
  // the amount and not on a code used up earlier.
  auto pay = [&](const char* order, const char* mobile, int64_t amount) {
    a.putSmsCode("13800138000", "TorvaAcctPay", "123456", 1000, 600, {});
    return store_->payments().payFromAccount(order, mobile, amount, sms, t, 1001);
  };
  EXPECT_EQ(pay("A1", "13800138000", 3999), PayOutcome::AmountMismatch);
  EXPECT_EQ(pay("A1", "13900139000", 4000), PayOutcome::NotYours);
  EXPECT_EQ(pay("A9", "13800138000", 4000), PayOutcome::NoOrder);
  // Calls the store directly because pay() would send the right code. The order stays unpaid,
  // which the successful payment below relies on.
  EXPECT_EQ(store_->payments().payFromAccount("A1", "13800138000", 4000, {sms.mobile, sms.purpose, "000000", 1001},
                                              t, 1001),
            PayOutcome::SmsWrong);
  EXPECT_EQ(pay("A1", "13800138000", 4000), PayOutcome::Paid);
  // The code went with the payment.
  EXPECT_EQ(a.useSmsCode(sms, nullptr), SmsCheck::Missing);
  // A repeated payment with a valid new code is refused by the state of the order, so the balance
  // is not debited twice.
  EXPECT_EQ(pay("A1", "13800138000", 4000), PayOutcome::AlreadyPaid);
  EXPECT_EQ(pay("A2", "13800138000", 4000), PayOutcome::Insufficient);
  // A refused payment leaves its code unspent.
  EXPECT_EQ(a.useSmsCode(sms, nullptr), SmsCheck::Ok);
  auto b = a.balance("13800138000");
  // 5000 less the one payment of 4000. The cash part began at 3000 and has to come down to 1000
  // with it.
  EXPECT_EQ(b->available, 1000);
  EXPECT_EQ(b->cashAvailable, 1000);  // never above the balance
  EXPECT_EQ(store_->payments().paymentCount("A1"), 1u);
  // The refused order is still open and could be paid later.
  EXPECT_EQ(store_->payments().order("A2")->status, "new");
}

TEST_F(SandboxStoreTest, TradesPageNewestFirst) {
  // The trades carry the same default date and time, so newest first has to follow the order in
  // which they were added.
  for (int i = 0; i < 5; ++i) {
    TradeRecord t;
    t.transName = "t" + std::to_string(i);
    store_->payments().addTrade("13800138000", t);
  }
  bool last = false;
  // With two per page, the five trades split into t4 and t3, then t2 and t1, then t0 alone. Pages
  // count from 0, so page 2 is the last one.
  auto page0 = store_->payments().trades("13800138000", 0, 2, &last);
  ASSERT_EQ(page0.size(), 2u);
  EXPECT_EQ(page0[0].transName, "t4");
  EXPECT_FALSE(last);
  auto page2 = store_->payments().trades("13800138000", 2, 2, &last);
  ASSERT_EQ(page2.size(), 1u);
  EXPECT_EQ(page2[0].transName, "t0");
  EXPECT_TRUE(last);
  // A page past the end is empty and still marked as last, so a client that keeps paging will
  // stop.
  EXPECT_TRUE(store_->payments().trades("13800138000", 3, 2, &last).empty());
  EXPECT_TRUE(last);
}

}  // namespace
}  // namespace lumo::sandbox
