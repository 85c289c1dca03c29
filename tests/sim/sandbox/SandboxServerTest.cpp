// The sandbox over real HTTPS on loopback, driven by hand-built signed requests.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "sim/sandbox/IntegratedCardData.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/partners/PartnerSites.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

namespace pc = lumo::platform::crypto;
using platform::Clock;

constexpr const char* kServerDemo = "13800138000";

// Pattern letters: D a digit, A an upper-case letter; anything else stands for itself.
bool matches(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = pattern[i] == 'D'   ? (c >= '0' && c <= '9')
              : pattern[i] == 'A' ? (c >= 'A' && c <= 'Z')
                                  : c == pattern[i];
    if (!ok) return false;
  }
  return true;
}

std::string pngHex() {
  return pc::hexEncode(pc::toBytes(tinyPng()), true);
}
std::string pngMd5() {
  return pc::hexEncode(pc::md5(tinyPng()), true);
}

class SandboxServerTest : public SandboxFixture {
 protected:
  void loginDemo() { ASSERT_EQ(client_->login(kServerDemo, kDemoPassword).code(), "0000"); }

  std::string order(int64_t fen, const std::string& merchant = "0003000001") {
    Reply r = client_->call("RequestOrder", {{"merchantId", merchant},
                                             {"mobileNo", kServerDemo},
                                             {"productId", "0000000000"},
                                             {"orderAmt", std::to_string(fen)},
                                             {"orderDesc", "话费充值"},
                                             {"orderRemark", ""},
                                             {"payTool", "01"}});
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    EXPECT_EQ(r["realAmt"], std::to_string(fen));
    return r["orderId"];
  }

  Reply acctPay(const std::string& orderId, int64_t fen, const std::string& password = kDemoPassword,
                const std::string& sms = kSmsCode) {
    return client_->call("TorvaAcctPay", {{"mobileNo", kServerDemo},
                                          {"password", password},
                                          {"mobileMac", sms},
                                          {"merchantId", "0003000001"},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", orderId},
                                          {"acctType", "00"}});
  }

  // Chip card data of the sandbox's IC reader for the order, or the card data given.
  Reply cardPay(const std::string& orderId, int64_t fen, const std::string& cardInfo = "",
                const std::string& merchant = "0003000001") {
    const std::string serial = nextSerial();
    return client_->call("TorvaCardPay", {{"mobileNo", kServerDemo},
                                          {"cardInfo", cardInfo.empty() ? chipData(orderId, serial, fen) : cardInfo},
                                          {"cardPassword", "123456"},
                                          {"merchantId", merchant},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", orderId},
                                          {"transLogNo", serial}});
  }
  std::string chipData(const std::string& orderId, const std::string& serial, int64_t fen) {
    IntegratedRead read;
    read.transaction = ++chipReads_;
    return integratedCardInfo(sandbox_->readerFile(), read, orderId, serial, fen);
  }
  std::string nextSerial() { return "0007" + std::to_string(10 + chipReads_); }
  int chipReads_ = 0;

  Reply requestSms(const std::string& purpose, const std::string& mobile = kServerDemo) {
    return client_->call("GetMobileMac", {{"mobileNo", mobile}, {"appType", purpose}});
  }

  int64_t available() {
    Reply r = client_->call("TorvaAcctEnquiry", {{"mobileNo", kServerDemo}, {"acctType", "00"}});
    EXPECT_EQ(r.code(), "0000");
    return std::stoll(r["availableAmt"]);
  }
};

TEST_F(SandboxServerTest, WritesTheDeploymentFileTheClientReads) {
  auto text = readFile("deployment.json");
  auto j = nlohmann::json::parse(text);
  std::set<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
  EXPECT_EQ(keys,
            (std::set<std::string>{"endpoints", "contentServer", "caFile", "signKey", "mallSignConstant",
                                   "userPasswordKey", "cardPinKey", "noCardPayKey", "partnerHosts", "readerFile",
                                   "partnerSites", "partnerSalt", "paymentHost", "billSite"}));
  // Each partner kind on an HTTPS origin of its own.
  std::set<std::string> sites;
  for (auto& [kind, base] : j["partnerSites"].items()) sites.insert(base.get<std::string>());
  EXPECT_EQ(sites.size(), 4u);
  EXPECT_EQ(j["partnerSites"].size(), 4u);
  ASSERT_EQ(j["endpoints"].size(), 3u);
  std::set<std::string> urls(j["endpoints"].begin(), j["endpoints"].end());
  EXPECT_EQ(urls.size(), 3u);
  for (const auto& u : urls) EXPECT_EQ(u.rfind("https://127.0.0.1:", 0), 0u) << u;
  EXPECT_EQ(j["contentServer"], sandbox_->contentServerUrl());
  EXPECT_EQ(j["signKey"].get<std::string>().size(), 32u);
  EXPECT_TRUE(matches(j["mallSignConstant"].get<std::string>(), "DDDDAAAA"));
  EXPECT_EQ(pc::rsaPublicComponents(j["userPasswordKey"])->first.size(), 128u);
  EXPECT_EQ(pc::rsaPublicComponents(j["cardPinKey"])->first.size(), 128u);
  EXPECT_TRUE(std::filesystem::exists(j["caFile"].get<std::string>()));
  // Every file of the data folder is for the owner only; private halves never leave it.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    struct stat st {};
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
  }
  EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos);
}

TEST_F(SandboxServerTest, LogsInQueriesEnquiresOrdersAndPaysFromTheBalance) {
  Reply login = client_->login(kServerDemo, kDemoPassword);
  ASSERT_EQ(login.code(), "0000") << login["respDesc"];
  EXPECT_EQ(login["application"], "UserLogin.Rsp");
  for (const char* f :
       {"authenFlag", "certPid", "certType", "email", "mobileNo", "realName", "userName", "userType"})
    EXPECT_TRUE(login.fields.count(f)) << f;
  EXPECT_FALSE(login["token"].empty());

  Reply info = client_->call("UserInfoQuery", {{"mobileNo", kServerDemo}});
  ASSERT_EQ(info.code(), "0000");
  EXPECT_EQ(info.data["result"]["resultCode"], "0000");
  EXPECT_GT(info.data["resultBean"]["userIdentify"].get<std::string>().size(), 8u);

  EXPECT_EQ(available(), 1000000);
  std::string orderId = order(1500);
  ASSERT_FALSE(orderId.empty());
  ASSERT_EQ(requestSms("TorvaAcctPay").code(), "0000");
  Reply paid = acctPay(orderId, 1500);
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_EQ(available(), 1000000 - 1500);

  Reply trades = client_->call("getTorvaDetailNew", {{"mobileNo", kServerDemo}, {"offset", "0"}});
  ASSERT_EQ(trades.code(), "0000");
  EXPECT_EQ(trades["code"], "0000");
  EXPECT_EQ(trades["isLast"], "1");
  ASSERT_EQ(trades.data["resultBean"].size(), 2u);
  EXPECT_EQ(trades.data["resultBean"][0]["amount"], "15.00");
  EXPECT_EQ(trades.data["resultBean"][0]["payTag"], "1");
  EXPECT_EQ(trades.data["resultBean"][0]["balance"], "9985.00");
  EXPECT_EQ(trades.data["resultBean"][1]["payTag"], "0");

  // The sandbox checked sign, time, session and blocks on each request.
  for (const auto& e : sandbox_->requestLog().entries()) {
    EXPECT_TRUE(e.signChecked) << e.operation;
    EXPECT_TRUE(e.timeChecked) << e.operation;
    bool actsForUser = e.operation != "UserLogin";
    EXPECT_EQ(e.sessionChecked, actsForUser) << e.operation;
    int blocks = (e.operation == "UserLogin" || e.operation == "TorvaAcctPay") ? 1 : 0;
    EXPECT_EQ(e.blocksOpened, blocks) << e.operation;
  }
}

// A partner's order is paid only by an operator order of that partner's merchant naming it for
// exactly its amount: an order of another amount, or naming no order of the partner, is refused
// when it is made; the demo shop of the packaged web app takes plain orders.
TEST_F(SandboxServerTest, APartnerOrderIsPaidOnlyForItsOwnAmount) {
  ASSERT_EQ(client_->login(kServerDemo, kDemoPassword).code(), "0000");
  const std::string base = sandbox_->partnerSites().at("eshop");  // "https://127.0.0.1:PORT/"
  httplib::SSLClient site("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
  site.set_ca_cert_path(client_->deployment().caFile.c_str());
  site.enable_server_certificate_verification(true);
  ASSERT_TRUE(site.Get((std::string("/order/new?item=2&user=") + kServerDemo).c_str()));
  const std::string no = "E00000001";  // the teapot, 128.00
  auto partnerOrder = [&](const std::string& desc, int64_t fen) {
    return client_->call("RequestOrder", {{"merchantId", "0008000001"},
                                          {"mobileNo", kServerDemo},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderDesc", desc}});
  };
  EXPECT_EQ(partnerOrder(no, 1).code(), "0016");
  EXPECT_EQ(partnerOrder("E00000099", 12800).code(), "0014");
  Reply ordered = partnerOrder(no, 12800);
  ASSERT_EQ(ordered.code(), "0000") << ordered["respDesc"];
  EXPECT_FALSE(sandbox_->partners().isPaid("eshop", no));
  ASSERT_EQ(requestSms("TorvaAcctPay").code(), "0000");
  Reply paid = client_->call("TorvaAcctPay", {{"mobileNo", kServerDemo},
                                              {"password", kDemoPassword},
                                              {"mobileMac", kSmsCode},
                                              {"merchantId", "0008000001"},
                                              {"orderAmt", "12800"},
                                              {"orderId", ordered["orderId"]}});
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_TRUE(sandbox_->partners().isPaid("eshop", no));
  EXPECT_FALSE(sandbox_->partners().isPaid("lottery", no));
  EXPECT_FALSE(order(1, SandboxStore::kDemoShopMerchant).empty());
}

// The wealth site's result page wants the site's own ticket for the order besides the sign the
// application makes: a result signed with the salt every client is given, with no ticket or one
// made with that salt, is refused; the ticket the order's page carries is taken, and even then
// only a paid order is bought. The site's secret is in no client's hands.
TEST_F(SandboxServerTest, TheWealthResultPageTrustsItsOwnTicketNotTheClientsSalt) {
  ASSERT_EQ(client_->login(kServerDemo, kDemoPassword).code(), "0000");
  const std::string base = sandbox_->partnerSites().at("wealth");
  httplib::SSLClient site("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
  site.set_ca_cert_path(client_->deployment().caFile.c_str());
  site.enable_server_certificate_verification(true);
  ASSERT_TRUE(site.Get((std::string("/order/new?item=F1&user=") + kServerDemo).c_str()));
  const std::string no = "W00000001";  // 稳健理财, 10.00
  auto view = site.Get(("/buy/view?no=" + no).c_str());
  ASSERT_TRUE(view);
  const std::string marker = "ticket = \"";
  const size_t at = view->body.find(marker);
  ASSERT_NE(at, std::string::npos) << view->body;
  const std::string ticket = view->body.substr(at + marker.size(), 64);
  EXPECT_EQ(ticket, sandbox_->partners().resultTicket(no));

  const std::string salt = nlohmann::json::parse(readFile("deployment.json")).at("partnerSalt");
  const std::string sign = pc::hexEncode(pc::md5(std::string_view("0000" + no + salt)), false);
  auto result = [&](const std::string& query) {
    auto r = site.Get(("/result?orderid=" + no + "&status=0000&sign=" + sign + query).c_str());
    return r ? std::to_string(r->status) + (r->body.find("购买成功") != std::string::npos ? " 购买成功"
                                            : r->body.find("支付未完成") != std::string::npos ? " 支付未完成"
                                            : r->body.find("签名错误") != std::string::npos ? " 签名错误"
                                                                                            : " ?")
             : std::string("no answer");
  };
  const std::string saltTicket = pc::hexEncode(pc::md5(std::string_view("result" + no + salt)), false);
  EXPECT_EQ(result(""), "403 签名错误");
  EXPECT_EQ(result("&ticket=" + saltTicket), "403 签名错误");
  EXPECT_EQ(result("&ticket=" + ticket), "200 支付未完成");

  Reply ordered = client_->call("RequestOrder", {{"merchantId", "0014000004"},
                                                 {"mobileNo", kServerDemo},
                                                 {"productId", "0000000000"},
                                                 {"orderAmt", "1000"},
                                                 {"orderDesc", no}});
  ASSERT_EQ(ordered.code(), "0000") << ordered["respDesc"];
  ASSERT_EQ(requestSms("TorvaAcctPay").code(), "0000");
  Reply paid = client_->call("TorvaAcctPay", {{"mobileNo", kServerDemo},
                                              {"password", kDemoPassword},
                                              {"mobileMac", kSmsCode},
                                              {"merchantId", "0014000004"},
                                              {"orderAmt", "1000"},
                                              {"orderId", ordered["orderId"]}});
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_EQ(result(""), "403 签名错误");
  EXPECT_EQ(result("&ticket=" + ticket), "200 购买成功");

  // The secret stays with the sandbox: its own file (0600), not in the client's settings.
  const std::string secret = readFile("partner.key");
  ASSERT_EQ(secret.size(), 64u);
  EXPECT_EQ(readFile("deployment.json").find(secret), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/partner.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(SandboxServerTest, CardPaymentWithSignatureAnswersAReceipt) {
  loginDemo();
  std::string orderId = order(2500);
  Reply sig = client_->call("UserSignatureUpload", {{"mobileNo", kServerDemo},
                                                    {"longitude", "121.473701"},
                                                    {"latitude", "31.230416"},
                                                    {"merchantId", "0003000001"},
                                                    {"orderId", orderId},
                                                    {"signPicAscii", pngHex()},
                                                    {"picSign", pngMd5()}});
  ASSERT_EQ(sig.code(), "0000") << sig["respDesc"];
  Reply paid = cardPay(orderId, 2500);
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_NE(paid["printInfo"].find(orderId), std::string::npos);
  EXPECT_NE(paid["printInfo"].find("25.00"), std::string::npos);
  EXPECT_EQ(available(), 1000000);  // a card payment leaves the balance alone
  EXPECT_EQ(cardPay(orderId, 2500).code(), "0015");
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 1u);
  EXPECT_EQ(sandbox_->requestLog().entries().at(3).blocksOpened, 1);

  // A gift-card order gets its receipt as three parts joined by "#": the purchase (its order),
  // date and time. One "京东E卡50元" at 49.90 yuan.
  std::string gift = order(4990, "0012000001");
  const std::string giftSerial = nextSerial();
  Reply giftPaid = client_->call("TorvaCardPay", {{"mobileNo", kServerDemo},
                                                  {"cardInfo", chipData(gift, giftSerial, 4990)},
                                                  {"cardPassword", "123456"},
                                                  {"merchantId", "0012000001"},
                                                  {"productId", "0000000000"},
                                                  {"orderAmt", "4990"},
                                                  {"orderId", gift},
                                                  {"transLogNo", giftSerial},
                                                  {"blesstype", "6523#103#1"}});
  ASSERT_EQ(giftPaid.code(), "0000") << giftPaid["respDesc"];
  ASSERT_EQ(giftPaid["printInfo"].rfind(gift + "#", 0), 0u) << giftPaid["printInfo"];
  EXPECT_TRUE(matches(giftPaid["printInfo"].substr(gift.size() + 1), "DDDDDDDD#DDDDDD")) << giftPaid["printInfo"];
}

TEST_F(SandboxServerTest, RefusesWithTheCodeOfEachFault) {
  loginDemo();
  const std::string orderId = order(1500);
  const std::string bigOrder = order(2000000);
  ASSERT_EQ(requestSms("TorvaAcctPay").code(), "0000");
  const std::string otherKey(32, 'f');
  struct Case {
    const char* name;
    std::function<Reply()> send;
    const char* code;
  };
  const Case cases[] = {
      {"wrong sign",
       [&] {
         return client_->callWithKey("TorvaAcctEnquiry", {{"mobileNo", kServerDemo}}, otherKey);
       },
       "0098"},
      {"unknown user",
       [&] {
         SandboxClient c = *client_;
         return c.login("13900000000", "whatever1");
       },
       "0077"},
      {"wrong password",
       [&] {
         SandboxClient c = *client_;
         return c.login(kServerDemo, "Demo#12345");
       },
       "0031"},
      {"password in clear",
       [&] {
         return client_->callAs("UserLogin", {{"mobileNo", kServerDemo}, {"password", kDemoPassword}}, kServerDemo,
                                "0000", false);
       },
       "0030"},
      {"no session",
       [&] {
         return client_->callAs("TorvaAcctEnquiry", {{"mobileNo", kServerDemo}}, kServerDemo, "0000");
       },
       "0001"},
      {"token of another phone",
       [&] {
         return client_->callAs("TorvaAcctEnquiry", {{"mobileNo", kServerDemo}}, "13900139000", client_->token);
       },
       "0001"},
      {"someone else's account",
       [&] {
         return client_->call("TorvaAcctEnquiry", {{"mobileNo", "13900139000"}});
       },
       "0024"},
      {"unknown operation", [&] { return client_->call("NoSuchOperation", {}); }, "0099"},
      {"clock far off",
       [&] {
         return client_->call("TorvaAcctEnquiry",
                              {{"mobileNo", kServerDemo}, {"transDate", "20250101"}, {"transTime", "103000"}});
       },
       "0097"},
      {"wrong SMS code", [&] { return acctPay(orderId, 1500, kDemoPassword, "000000"); }, "0011"},
      {"wrong pay password", [&] { return acctPay(orderId, 1500, "nope1234"); }, "0031"},
      {"amount not the order's", [&] { return acctPay(orderId, 1499); }, "0016"},
      {"no such order", [&] { return acctPay("99999999999999999999", 1500); }, "0014"},
      {"balance too low", [&] { return acctPay(bigOrder, 2000000); }, "0013"},
      {"unknown card format", [&] { return cardPay(orderId, 1500, "EE" + std::string(64, '7')); }, "0017"},
      {"PIN block of another order",
       [&] {
         auto s = client_->stamp();
         return client_->call("TorvaCardPay",
                              {{"mobileNo", kServerDemo},
                               {"cardInfo", chipData(orderId, "000777", 1500)},
                               {"cardPassword", client_->pinBlock(bigOrder, "123456", s)},
                               {"orderAmt", "1500"},
                               {"orderId", orderId},
                               {"transDate", s.date},
                               {"transTime", s.time}},
                              false);
       },
       "0018"},
      {"signature digest wrong",
       [&] {
         return client_->call("UserSignatureUpload", {{"mobileNo", kServerDemo},
                                                      {"orderId", orderId},
                                                      {"signPicAscii", pngHex()},
                                                      {"picSign", std::string(32, '0')}});
       },
       "0019"},
      {"signature not a picture",
       [&] {
         return client_->call("UserSignatureUpload",
                              {{"mobileNo", kServerDemo},
                               {"orderId", orderId},
                               {"signPicAscii", "0011"},
                               {"picSign", pc::hexEncode(pc::md5(pc::Bytes{0, 0x11}))}});
       },
       "0019"},
  };
  for (const auto& c : cases) {
    Reply r = c.send();
    EXPECT_EQ(r.code(), c.code) << c.name << ": " << r["respDesc"];
    EXPECT_FALSE(r["respDesc"].empty()) << c.name;
  }
  EXPECT_EQ(available(), 1000000);  // nothing was paid
}

TEST_F(SandboxServerTest, ExpiredSessionAnswers0002AndAskedForAgainLogsIn) {
  loginDemo();
  sandbox_->store().accounts().ageSessions(kServerDemo, 0);
  Reply r = client_->call("TorvaAcctEnquiry", {{"mobileNo", kServerDemo}, {"acctType", "00"}});
  EXPECT_EQ(r.code(), "0002");
  EXPECT_NE(r.body.find("<respCode>0002</respCode>"), std::string::npos);
  EXPECT_EQ(client_->call("TorvaAcctEnquiry", {{"mobileNo", kServerDemo}}).code(), "0001");  // the session is gone
  loginDemo();
  EXPECT_EQ(available(), 1000000);
}

TEST_F(SandboxServerTest, RegistersChangesAndResetsPasswords) {
  const std::string mobile = "13912345678";
  EXPECT_EQ(client_
                ->callAs("UserRegister",
                         {{"userName", mobile},
                          {"mobileNo", mobile},
                          {"password", "first123"},
                          {"certType", "01"},
                          {"mobileMac", kSmsCode},
                          {"referrerMobileNo", ""}},
                         mobile, "0001")
                .code(),
            "0011");  // no code asked for yet
  ASSERT_EQ(requestSms("UserRegister", mobile).code(), "0000");
  EXPECT_NE(readFile("sandbox.log").find(std::string(kSmsCode)), std::string::npos);
  EXPECT_EQ(client_
                ->callAs("UserRegister",
                         {{"userName", mobile},
                          {"mobileNo", mobile},
                          {"password", "short"},
                          {"certType", "01"},
                          {"mobileMac", kSmsCode}},
                         mobile, "0001")
                .code(),
            "0022");
  ASSERT_EQ(client_
                ->callAs("UserRegister",
                         {{"userName", mobile},
                          {"mobileNo", mobile},
                          {"password", "first123"},
                          {"certType", "01"},
                          {"mobileMac", kSmsCode},
                          {"referrerMobileNo", ""}},
                         mobile, "0001")
                .code(),
            "0000");
  EXPECT_EQ(requestSms("UserRegister", mobile).code(), "0012");  // taken now

  SandboxClient user = *client_;
  ASSERT_EQ(user.login(mobile, "first123").code(), "0000");
  EXPECT_EQ(user.call("GetMobileMac", {{"mobileNo", mobile}, {"appType", "UserUpdatePwd"}}).code(), "0000");
  EXPECT_EQ(user.call("UserUpdatePwd", {{"mobileNo", mobile},
                                        {"password", "first123"},
                                        {"newPassword", "first123"},
                                        {"mobileMac", kSmsCode}})
                .code(),
            "0023");
  ASSERT_EQ(user.call("UserUpdatePwd", {{"mobileNo", mobile},
                                        {"password", "first123"},
                                        {"newPassword", "second456"},
                                        {"mobileMac", kSmsCode}})
                .code(),
            "0000");
  EXPECT_EQ(SandboxClient(*client_).login(mobile, "first123").code(), "0031");
  EXPECT_EQ(SandboxClient(*client_).login(mobile, "second456").code(), "0000");

  // Retrieval needs the identity on record and a code for the number; it ends the sessions.
  ASSERT_EQ(requestSms("RetrievePassword", kServerDemo).code(), "0000");
  auto retrieve = [&](const std::string& certPid) {
    return client_->call("RetrievePassword", {{"mobileNo", kServerDemo},
                                              {"realName", ""},
                                              {"certType", "01"},
                                              {"certPid", certPid},
                                              {"newPassword", "Reset#999"},
                                              {"mobileMac", kSmsCode}});
  };
  EXPECT_EQ(retrieve("110105199001010010").code(), "0020");
  ASSERT_EQ(retrieve("11010519900101007x").code(), "0000");
  EXPECT_EQ(SandboxClient(*client_).login(kServerDemo, kDemoPassword).code(), "0031");
  EXPECT_EQ(SandboxClient(*client_).login(kServerDemo, "Reset#999").code(), "0000");
}

// A new password has 6 to 82 characters, and a refusal names the limit it broke: a password over
// 82 was once refused as shorter than 6. Registration and reset by a client whose phone text is
// "0000" (nobody logged in), whose block carries up to 89; a password change with a session,
// whose 11-digit phone lets no more than 82 travel. What is taken logs in.
TEST_F(SandboxServerTest, ANewPasswordOfSixToEightyTwoCharactersIsTakenAndARefusalNamesItsLimit) {
  const std::string mobile = "13912340082";
  enum Form { Register, Reset, Change };
  struct Case {
    Form form;
    size_t length;
    const char *code, *desc;
  };
  const Case cases[] = {
      {Register, 5, "0022", "密码不能少于6位"},  {Register, 83, "0029", "密码不能超过82位"},
      {Register, 89, "0029", "密码不能超过82位"}, {Register, 82, "0000", "注册成功"},
      {Reset, 5, "0022", "密码不能少于6位"},     {Reset, 83, "0029", "密码不能超过82位"},
      {Reset, 6, "0000", "密码重置成功"},        {Change, 5, "0022", "密码不能少于6位"},
      {Change, 82, "0000", "密码修改成功"},
  };
  std::string current;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.form) + " " + std::to_string(c.length));
    const std::string password(c.length, "grc"[c.form]);
    Reply r;
    if (c.form == Register) {
      ASSERT_EQ(requestSms("UserRegister", mobile).code(), "0000");
      r = client_->callAs("UserRegister",
                          {{"mobileNo", mobile}, {"password", password}, {"certType", "01"}, {"mobileMac", kSmsCode}},
                          "0000", "0000");
    } else if (c.form == Reset) {
      ASSERT_EQ(requestSms("RetrievePassword", mobile).code(), "0000");
      r = client_->call("RetrievePassword", {{"mobileNo", mobile},
                                             {"realName", ""},
                                             {"certType", "01"},
                                             {"certPid", ""},
                                             {"newPassword", password},
                                             {"mobileMac", kSmsCode}});
    } else {
      SandboxClient user = *client_;
      ASSERT_EQ(user.login(mobile, current).code(), "0000");
      ASSERT_EQ(user.call("GetMobileMac", {{"mobileNo", mobile}, {"appType", "UserUpdatePwd"}}).code(), "0000");
      r = user.call("UserUpdatePwd", {{"mobileNo", mobile},
                                      {"password", current},
                                      {"newPassword", password},
                                      {"mobileMac", kSmsCode}});
    }
    EXPECT_EQ(r.code(), c.code);
    EXPECT_EQ(r["respDesc"], c.desc);
    if (r.code() != "0000") continue;
    current = password;
    EXPECT_EQ(SandboxClient(*client_).login(mobile, password).code(), "0000");
  }
}

TEST_F(SandboxServerTest, PasswordRetrievalChecksTheIdentityOnlyWhereOneIsOnFile) {
  // Registered in the app: no identity on file, the SMS code alone resets the password.
  const std::string mobile = "13912345678";
  ASSERT_EQ(requestSms("UserRegister", mobile).code(), "0000");
  ASSERT_EQ(client_
                ->callAs("UserRegister",
                         {{"mobileNo", mobile}, {"password", "first123"}, {"certType", "01"}, {"mobileMac", kSmsCode}},
                         mobile, "0001")
                .code(),
            "0000");
  auto retrieve = [&](const std::string& who, const std::string& realName, const std::string& certPid,
                      const std::string& sms) {
    return client_->call("RetrievePassword", {{"mobileNo", who},
                                              {"realName", realName},
                                              {"certType", "01"},
                                              {"certPid", certPid},
                                              {"newPassword", "Reset#777"},
                                              {"mobileMac", sms}});
  };
  ASSERT_EQ(requestSms("RetrievePassword", mobile).code(), "0000");
  EXPECT_EQ(retrieve(mobile, "", "", "000000").code(), "0011");  // the code is still checked
  EXPECT_EQ(retrieve(mobile, "", "", kSmsCode).code(), "0000");
  EXPECT_EQ(SandboxClient(*client_).login(mobile, "Reset#777").code(), "0000");

  // The demo user's identity is on file: it must match, and the name is never logged in clear.
  ASSERT_EQ(requestSms("RetrievePassword", kServerDemo).code(), "0000");
  EXPECT_EQ(retrieve(kServerDemo, "林演示", "", kSmsCode).code(), "0020");
  EXPECT_EQ(retrieve(kServerDemo, "王某某", "11010519900101007X", kSmsCode).code(), "0020");
  EXPECT_EQ(retrieve(kServerDemo, "林演示", "11010519900101007x", kSmsCode).code(), "0000");
  const std::string log = readFile("requests.log");
  EXPECT_EQ(log.find("林演示"), std::string::npos);
  EXPECT_NE(log.find("realName=*示"), std::string::npos);
}

TEST_F(SandboxServerTest, TheDemoPasswordIsOfferedOnlyWhileItLogsIn) {
  auto demoFilePassword = [&] { return nlohmann::json::parse(readFile("demo-user.json"))["password"]; };
  EXPECT_EQ(demoFilePassword(), kDemoPassword);
  loginDemo();
  ASSERT_EQ(requestSms("UserUpdatePwd").code(), "0000");
  ASSERT_EQ(client_
                ->call("UserUpdatePwd", {{"mobileNo", kServerDemo},
                                         {"password", kDemoPassword},
                                         {"newPassword", "Mine#2026"},
                                         {"mobileMac", kSmsCode}})
                .code(),
            "0000");
  EXPECT_EQ(sandbox_->demoUser().password, "");
  EXPECT_EQ(demoFilePassword(), "");
  startSandbox();
  EXPECT_EQ(sandbox_->demoUser().password, "");
  EXPECT_EQ(sandbox_->demoUser().mobileNo, kServerDemo);

  // A file whose password no longer logs in (another database) is corrected at start.
  std::ofstream(dir_ + "/demo-user.json") << R"({"mobileNo":"13800138000","password":"Stale#1"})";
  startSandbox();
  EXPECT_EQ(sandbox_->demoUser().password, "");
  EXPECT_EQ(demoFilePassword(), "");
}

TEST_F(SandboxServerTest, NoticesMessagesHelpTextsAndVersion) {
  loginDemo();
  sandbox_->store().info().addNotice({"00000010", "1", "", "新公告", "内容", "20260115103000"});
  Reply notices = client_->call("GetPublicNotice", {{"content_type", "1"}, {"noticeCode", "00000000"}});
  ASSERT_EQ(notices.code(), "0000");
  EXPECT_EQ(notices.data["result"]["resultCode"], "0000");
  ASSERT_EQ(notices.data["resultBean"].size(), 2u);
  EXPECT_EQ(notices.data["resultBean"][0]["noticeCode"], "00000010");  // highest first
  EXPECT_EQ(client_->call("GetPublicNotice", {{"content_type", "1"}, {"noticeCode", "00000010"}})
                .data["resultBean"]
                .size(),
            0u);
  Reply messages = client_->call("GetPublicNotice", {{"content_type", "2"}, {"noticeCode", "00000000"}});
  ASSERT_EQ(messages.data["resultBean"].size(), 1u);
  EXPECT_EQ(messages.data["resultBean"][0]["type"], "2");
  EXPECT_EQ(client_->callAs("GetPublicNotice", {{"content_type", "2"}}, "0000", "0000").code(), "0001");

  Reply help = client_->call("GetUserInstruction", {{"instrVersion", "0.0.0"}});
  EXPECT_EQ(help.data["summary"]["version"], "1.0.0");
  // With the card services' three, the card helper's, the senior certification's, the top-ups'
  // three, the gift cards' eight, and the eight of the pay ways, receipts, points, red packets and
  // trains.
  EXPECT_EQ(help.data["resultBean"].size(), 30u);
  EXPECT_EQ(client_->call("GetUserInstruction", {{"instrVersion", "1.0.0"}}).data["resultBean"].size(), 0u);

  Reply version = client_->callAs("ClientUpdate2", {}, "0000", "0000");
  EXPECT_EQ(version.data["summary"]["version"], "1.0.0");
  EXPECT_EQ(version.data["summary"]["updateUrl"], sandbox_->contentServerUrl() + "/download");
  EXPECT_EQ(version.data["resultBean"][0]["updateContent"], "首个演示版本");
}

TEST_F(SandboxServerTest, PayeeLookupShowsOnlyAMaskedName) {
  loginDemo();
  const std::string other = "13912345678";
  UserRecord payee;
  payee.mobile = other;
  payee.realName = "王小明";
  payee.certPid = "110101199001010011";
  ASSERT_TRUE(sandbox_->store().accounts().createUser(payee, "pass1234", 1000, {}));
  Reply r = client_->call("UserInfoQuery", {{"mobileNo", other}, {"transType", "01"}});
  ASSERT_EQ(r.data["result"]["resultCode"], "0000");
  EXPECT_EQ(r.data["resultBean"]["realName"], "*明");
  EXPECT_FALSE(r.data["resultBean"].contains("certPid"));
  EXPECT_EQ(client_->call("UserInfoQuery", {{"mobileNo", "13000000000"}}).data["result"]["resultCode"],
            "0077");
}

TEST_F(SandboxServerTest, InjectedFaultsPerOperationAndEndpoint) {
  struct Case {
    const char* name;
    Fault fault;
    std::function<void(const Reply&)> check;
  };
  const Case cases[] = {
      {"no reply",
       {"ClientUpdate2", FaultKind::NoReply},
       [](const Reply& r) { EXPECT_FALSE(r.transportOk); }},
      {"unreadable",
       {"ClientUpdate2", FaultKind::Unreadable},
       [](const Reply& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_FALSE(r.readable);
       }},
      {"HTTP 500", {"ClientUpdate2", FaultKind::Http500}, [](const Reply& r) { EXPECT_EQ(r.status, 500); }},
      {"session 0001",
       {"ClientUpdate2", FaultKind::SessionExpired, -1, 0, "0001"},
       [](const Reply& r) { EXPECT_NE(r.body.find("<respCode>0001</respCode>"), std::string::npos); }},
      {"session 0002",
       {"ClientUpdate2", FaultKind::SessionExpired, -1, 0, "0002"},
       [](const Reply& r) { EXPECT_NE(r.body.find("<respCode>0002</respCode>"), std::string::npos); }},
  };
  for (const auto& c : cases) {
    Fault f = c.fault;
    f.count = 1;
    sandbox_->faults().add(f);
    c.check(client_->callAs("ClientUpdate2", {}, "0000", "0000"));
    // Spent after one request: the next one is answered normally.
    EXPECT_EQ(client_->callAs("ClientUpdate2", {}, "0000", "0000").code(), "0000") << c.name;
    EXPECT_EQ(sandbox_->requestLog().entries().at(sandbox_->requestLog().entries().size() - 2).fault,
              faultKindName(f.kind))
        << c.name;
  }

  // A fault on one endpoint leaves the others answering: the client's fail-over can move on.
  sandbox_->faults().add({"UserLogin", FaultKind::NoReply, 0});
  client_->endpoint = 0;
  EXPECT_FALSE(client_->login(kServerDemo, kDemoPassword).transportOk);
  client_->endpoint = 1;
  EXPECT_EQ(client_->login(kServerDemo, kDemoPassword).code(), "0000");
  EXPECT_EQ(client_->call("TorvaAcctEnquiry", {{"mobileNo", kServerDemo}}).code(), "0000");
}

TEST_F(SandboxServerTest, DelayRunsOnThePlatformClock) {
  sandbox_->faults().add({"ClientUpdate2", FaultKind::Delay, -1, 30000, "0002", 1});
  const auto start = Clock::now();
  auto reply =
      std::async(std::launch::async, [this] { return client_->callAs("ClientUpdate2", {}, "0000", "0000"); });
  // Move time as soon as the delayed reply waits on the clock (bounded, so a fault here cannot hang).
  bool advanced = false;
  for (long i = 0; i < 5000000 && !advanced; ++i) {
    advanced = Clock::advanceToNext();
    if (!advanced) std::this_thread::yield();
  }
  if (!advanced) sandbox_->stop();  // releases the waiting reply
  ASSERT_TRUE(advanced) << "the delayed reply did not wait on the platform clock";
  Reply r = reply.get();
  EXPECT_EQ(r.code(), "0000");
  EXPECT_GE(Clock::now() - start, platform::seconds(30));
}

TEST_F(SandboxServerTest, StopReleasesADelayedReplyAsNoReply) {
  sandbox_->faults().add({"ClientUpdate2", FaultKind::Delay, -1, 600000, "0002", 1});
  auto reply =
      std::async(std::launch::async, [this] { return client_->callAs("ClientUpdate2", {}, "0000", "0000"); });
  // The fault is taken (and spent) when the request arrives; then stop while the reply waits.
  while (!sandbox_->faults().list().empty()) std::this_thread::yield();
  sandbox_->stop();
  EXPECT_FALSE(reply.get().transportOk);
  EXPECT_EQ(sandbox_->requestLog().entries().back().fault, "delay");
}

TEST_F(SandboxServerTest, RestartKeepsUsersBalancesAndOrders) {
  loginDemo();
  std::string orderId = order(1500);
  ASSERT_EQ(requestSms("TorvaAcctPay").code(), "0000");
  ASSERT_EQ(acctPay(orderId, 1500).code(), "0000");
  std::string unpaid = order(700);

  startSandbox();
  EXPECT_EQ(sandbox_->demoUser().password, kDemoPassword);
  loginDemo();
  EXPECT_EQ(available(), 1000000 - 1500);
  EXPECT_EQ(acctPay(orderId, 1500).code(), "0015");
  EXPECT_EQ(sandbox_->store().payments().order(unpaid)->status, "new");
  EXPECT_NE(order(100), orderId);  // order numbers keep counting
}

TEST_F(SandboxServerTest, RequestLogNeverHoldsSecrets) {
  loginDemo();
  std::string orderId = order(1500);
  const std::string cardInfo = chipData(orderId, "000801", 1500);
  ASSERT_EQ(client_->call("TorvaCardPay", {{"mobileNo", kServerDemo}, {"cardInfo", cardInfo}, {"cardPassword", "123456"},
                                          {"merchantId", "0003000001"}, {"orderAmt", "1500"}, {"orderId", orderId},
                                          {"transLogNo", "000801"}})
                .code(),
            "0000");
  std::string log = readFile("requests.log");
  ASSERT_NE(log.find("TorvaCardPay"), std::string::npos);
  for (const std::string& secret : {std::string(kDemoPassword), client_->token, cardInfo,
                                    std::string("11010519900101007X"), std::string("123456</")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_EQ(log.find(kSmsCode), std::string::npos);
}

// The request log file rotates by size and keeps a few old files; the newest line is always in
// the current one.
TEST_F(SandboxServerTest, RequestLogFileRotatesAndKeepsAFewOldFiles) {
  const std::string path = dir_ + "/rotating.log";
  RequestLog log(path, 10, {1000, 2});
  for (int i = 0; i < 100; ++i) {
    RequestLogEntry e;
    e.operation = "Op" + std::to_string(i);
    e.respCode = "0000";
    log.add(std::move(e));
  }
  namespace fs = std::filesystem;
  for (const std::string& name : {path, path + ".1", path + ".2"}) {
    ASSERT_TRUE(fs::exists(name)) << name;
    EXPECT_LE(fs::file_size(name), 1000u) << name;
  }
  EXPECT_FALSE(fs::exists(path + ".3"));
  EXPECT_NE(readFile("rotating.log").find(" Op99 "), std::string::npos);
  EXPECT_NE(readFile("rotating.log.1").find(" Op"), std::string::npos);
  EXPECT_EQ(log.entries().size(), 10u);

  // Reopened, it goes on counting from the size the file has.
  RequestLog reopened(path, 10, {1000, 2});
  const auto before = fs::file_size(path);
  RequestLogEntry e;
  e.operation = "Again";
  reopened.add(std::move(e));
  EXPECT_TRUE(fs::file_size(path) > before || readFile("rotating.log.1").find(" Op99 ") != std::string::npos);
  EXPECT_LE(fs::file_size(path), 1000u);
}

TEST_F(SandboxServerTest, AdminInterfaceNeedsItsKey) {
  httplib::Client admin("127.0.0.1", sandbox_->adminPort());
  EXPECT_EQ(admin.Get("/admin/faults")->status, 403);
  EXPECT_EQ(admin.Get("/admin/faults", {{"X-Admin-Key", "wrong"}})->status, 403);
  httplib::Headers key = {{"X-Admin-Key", sandbox_->keys().adminKey}};
  auto added = admin.Post("/admin/faults", key, R"({"operation":"ClientUpdate2","kind":"http500","count":1})",
                          "application/json");
  ASSERT_EQ(added->status, 200);
  EXPECT_EQ(client_->callAs("ClientUpdate2", {}, "0000", "0000").status, 500);
  EXPECT_EQ(admin.Post("/admin/faults", key, R"({"kind":"boom"})", "application/json")->status, 400);
  auto requests = admin.Get("/admin/requests", key);
  ASSERT_EQ(requests->status, 200);
  EXPECT_EQ(nlohmann::json::parse(requests->body).back()["operation"], "ClientUpdate2");
}

TEST_F(SandboxServerTest, ContentServerAnswersAgentInformationAndPictures) {
  httplib::Client content(sandbox_->contentServerUrl());
  content.set_ca_cert_path(sandbox_->keys().caFile);
  auto agent = content.Get("/newsManagePlatform/RQShowAgentInfo2App?appuser=lumo&verState=0.0.0");
  ASSERT_EQ(agent->status, 200);
  auto a = nlohmann::json::parse(agent->body);
  EXPECT_EQ(a["message"]["resultCode"], "0000");
  for (const char* key : {"verState", "fullName", "hotLine", "dwnAddr", "webAddr"})
    EXPECT_TRUE(a["newsAgentInfo"].contains(key)) << key;
  auto pics = content.Get("/newsManagePlatform/RQShowHomePic2App?appuser=lumo");
  auto p = nlohmann::json::parse(pics->body);
  ASSERT_FALSE(p["newsPictures"].empty());
  auto id = std::to_string(p["newsPictures"][0]["id"].get<int>());
  auto png = content.Get(("/newsManagePlatform/showHomePic?id=" + id).c_str());
  ASSERT_EQ(png->status, 200);
  EXPECT_EQ(png->body.substr(1, 3), "PNG");
  EXPECT_EQ(content.Get("/newsManagePlatform/showHomePic?id=999")->status, 404);
}

TEST_F(SandboxServerTest, RefusesPlainConnectionsAndMalformedBodies) {
  Reply r = client_->postBody("requestXml=" + formEncode("<Zoral><oops"), 0);
  EXPECT_EQ(r.code(), "0096");
  r = client_->postBody("nothing=here", 2);
  EXPECT_EQ(r.code(), "0096");
  httplib::Client plain("127.0.0.1", sandbox_->endpointPorts()[0]);
  EXPECT_FALSE(plain.Post("/unifiedAction.do", "requestXml=x", "application/x-www-form-urlencoded"));
}

}  // namespace
}  // namespace lumo::sandbox::test
