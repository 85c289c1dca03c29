// Payments without a reader: the web road's reference for an order and the bank's page of it
// (its own origin, one per order, a test card charged once), and the quick road's card text,
// encrypted with the deployment's card-not-present key, checked against the test cards and
// charged once; the request log keeps neither card number nor password.
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

namespace pc = lumo::platform::crypto;

constexpr const char* kQuickPayer = "13800138000";
constexpr const char* kGoodPan = "6222600110012345678";
constexpr const char* kDeclinedPan = "6222600110087654321";
constexpr const char* kHolderId = "11010119900307123X";

class SandboxNoCardPayTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kQuickPayer, kDemoPassword).code(), "0000");
  }

  std::string order(int64_t fen) {
    Reply r = client_->call("RequestOrder", {{"merchantId", "0003000001"},
                                             {"mobileNo", kQuickPayer},
                                             {"productId", "0000000000"},
                                             {"orderAmt", std::to_string(fen)},
                                             {"orderDesc", "话费充值"}});
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    return r["orderId"];
  }

  // The card text encrypted with the deployment's public key, Base64, as the form sends it.
  std::string sealed(const std::string& cardText) const {
    const std::string key = client_->deployment().raw["noCardPayKey"].get<std::string>();
    auto block = pc::rsaPublicEncrypt(key, pc::Bytes(cardText.begin(), cardText.end()));
    EXPECT_TRUE(block.has_value());
    return block ? pc::base64Encode(*block) : std::string();
  }

  static std::string debitText(const std::string& pan, const std::string& password) {
    return std::string(kQuickPayer) + "|张三|" + kHolderId + "|1|" + pan + "|" + password;
  }

  Reply quickPay(const std::string& orderId, int64_t fen, const std::string& cardInfo) {
    return client_->call("HXNoCardPay", {{"cardInfo", cardInfo},
                                         {"merchantId", "0003000001"},
                                         {"productId", "0000000000"},
                                         {"orderAmt", std::to_string(fen)},
                                         {"orderId", orderId},
                                         {"appUser", "lumo"},
                                         {"mobileNo", kQuickPayer},
                                         {"blesstype", "622260******5678"},
                                         {"sendword", ""}});
  }

  int64_t available() {
    return std::stoll(client_->call("TorvaAcctEnquiry", {{"mobileNo", kQuickPayer}})["availableAmt"]);
  }
};

TEST_F(SandboxNoCardPayTest, TheWebRoadGetsTheOrdersReferenceOnlyForItsOwnNewOrder) {
  const std::string orderId = order(1050);
  Reply ok = client_->call("NoCardPay", {{"mobileNo", kQuickPayer},
                                         {"orderDesc", "话费充值"},
                                         {"merchantId", "0003000001"},
                                         {"productId", "0000000000"},
                                         {"orderAmt", "1050"},
                                         {"orderId", orderId}});
  EXPECT_EQ(ok["application"], "NoCardPay.Req.Rsp");  // the client reads "NoCardPay.Req"
  EXPECT_EQ(ok.code(), "0000");
  EXPECT_EQ(ok["RESULT"], "0000");
  EXPECT_EQ(ok["id"], orderId);

  Reply otherAmount = client_->call("NoCardPay", {{"mobileNo", kQuickPayer},
                                                  {"merchantId", "0003000001"},
                                                  {"productId", "0000000000"},
                                                  {"orderAmt", "1"},
                                                  {"orderId", orderId}});
  EXPECT_EQ(otherAmount["application"], "NoCardPay.Req.Rsp");
  EXPECT_NE(otherAmount.code(), "0000");
  EXPECT_TRUE(otherAmount["id"].empty());
}

// The bank's page over HTTPS with the sandbox's CA: GET the address, or POST its form.
struct BankPageAnswer {
  int status = 0;
  std::string body;
};
BankPageAnswer bankPage(const std::string& caFile, const std::string& url, const std::string& form = {}) {
  // "https://127.0.0.1:PORT/pay?ref=..."
  const size_t hostStart = url.find("://") + 3;
  const size_t colon = url.find(':', hostStart);
  const size_t slash = url.find('/', colon);
  httplib::SSLClient client(url.substr(hostStart, colon - hostStart), std::stoi(url.substr(colon + 1, slash - colon - 1)));
  client.set_ca_cert_path(caFile.c_str());
  client.enable_server_certificate_verification(true);
  auto res = form.empty() ? client.Get(url.substr(slash).c_str())
                          : client.Post("/pay", form, "application/x-www-form-urlencoded");
  return res ? BankPageAnswer{res->status, res->body} : BankPageAnswer{};
}

TEST_F(SandboxNoCardPayTest, TheBankPageOfAnOrderIsItsOwnAndChargesATestCardOnce) {
  const std::string orderId = order(1050);
  auto pageOf = [&](const std::string& id) {
    Reply r = client_->call("NoCardNC0002", {{"bankId", id}});
    EXPECT_EQ(r["application"], "NoCardNC0002.Rsp");
    return r;
  };
  Reply first = pageOf(orderId);
  ASSERT_EQ(first.code(), "0000") << first["respDesc"];
  ASSERT_EQ(first.data["resultBean"]["RESULT"], "0000");
  const std::string url = first.data["resultBean"]["url"];
  ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
  EXPECT_EQ(url.find(orderId), std::string::npos) << "the address names a reference, not the order";
  // An origin of its own: no endpoint's, no partner site's.
  const std::string origin = url.substr(0, url.find('/', 8));
  for (const auto& e : client_->deployment().endpoints) EXPECT_NE(e.rfind(origin + "/", 0), 0u) << e;
  for (const auto& [kind, base] : sandbox_->partnerSites()) EXPECT_NE(base.rfind(origin + "/", 0), 0u) << kind;
  EXPECT_EQ(pageOf(orderId).data["resultBean"]["url"], url);
  EXPECT_NE(pageOf(order(300)).data["resultBean"]["url"], url);
  EXPECT_EQ(pageOf("20990101000000000000").code(), "0014");

  const std::string ca = client_->deployment().caFile;
  const std::string ref = url.substr(url.find("ref=") + 4);
  BankPageAnswer form = bankPage(ca, url);
  ASSERT_EQ(form.status, 200);
  EXPECT_NE(form.body.find("￥10.50"), std::string::npos) << form.body;
  EXPECT_EQ(bankPage(ca, url.substr(0, url.find("ref=") + 4) + "00").status, 404);

  const int64_t before = available();
  struct Case {
    const char* name;
    std::string card, password, shows;
  };
  const Case refused[] = {
      {"wrong password", kGoodPan, "654321", "卡密码错误"},
      {"unknown card", "6222600110099999999", "123456", "无效卡号"},
      {"declined card", kDeclinedPan, "123456", "交易被拒绝"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    BankPageAnswer a = bankPage(ca, url, "ref=" + ref + "&cardNo=" + c.card + "&password=" + c.password);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find(c.shows), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find("\\\"RESULT\\\""), std::string::npos) << "no result on a refusal";
  }
  // Paid with the card number as the form groups it; a second post and a reload show the result.
  for (int i = 0; i < 2; ++i) {
    BankPageAnswer paid = bankPage(ca, url, "ref=" + ref + "&cardNo=6222+6001+1001+2345+678&password=123456");
    EXPECT_NE(paid.body.find("\\\"RESULT\\\":\\\"0000\\\""), std::string::npos) << paid.body;
  }
  EXPECT_NE(bankPage(ca, url).body.find("支付成功"), std::string::npos);
  EXPECT_EQ(available(), before);  // a card paid, not the balance
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 1u);
  EXPECT_EQ(pageOf(orderId).code(), "0015");
  EXPECT_EQ(client_->call("EnquiryOrder", {{"mobileNo", kQuickPayer}, {"orderId", orderId}})["orderStatus"], "paid");
}

TEST_F(SandboxNoCardPayTest, AQuickPaymentChecksTheSealedCardText) {
  struct Case {
    const char* name;
    std::string cardInfo;  // empty: sealed debit text of the good card
    const char* code;
  };
  const std::string credit = std::string(kQuickPayer) + "|张三|" + kHolderId + "|2|" + kGoodPan + "|123|";
  const Case cases[] = {
      {"plain text, not sealed", pc::base64Encode(debitText(kGoodPan, "123456")), "0017"},
      {"not Base64", "%%%", "0017"},
      {"five parts", sealed(std::string(kQuickPayer) + "|张三|" + kHolderId + "|1|" + kGoodPan), "0017"},
      {"kind 2 with six parts", sealed(std::string(kQuickPayer) + "|张三|" + kHolderId + "|2|" + kGoodPan + "|1"),
       "0017"},
      {"short identity number", sealed(std::string(kQuickPayer) + "|张三|11010119900307123|1|" + kGoodPan + "|123456"),
       "0017"},
      {"card number with letters", sealed(debitText("62226001100123A5678", "123456")), "0017"},
      {"unknown card", sealed(debitText("6222600110099999999", "123456")), "0043"},
      {"wrong password", sealed(debitText(kGoodPan, "654321")), "0042"},
      {"credit card, wrong validity", sealed(credit + "2901"), "0042"},
      {"credit card, short CVN2", sealed(std::string(kQuickPayer) + "|张三|" + kHolderId + "|2|" + kGoodPan + "|12|3012"),
       "0042"},
      {"declined card", sealed(debitText(kDeclinedPan, "123456")), "0041"},
  };
  const int64_t before = available();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string orderId = order(300);
    Reply r = quickPay(orderId, 300, c.cardInfo);
    EXPECT_EQ(r["application"], "HXNoCardPay.Req.Rsp");
    EXPECT_EQ(r.code(), c.code) << r["respDesc"];
  }
  EXPECT_EQ(available(), before);

  // A credit card's validity may come as YYMM or MMYY; both pay.
  for (const char* validity : {"3012", "1230"}) {
    SCOPED_TRACE(validity);
    const std::string orderId = order(300);
    EXPECT_EQ(quickPay(orderId, 300, sealed(credit + validity)).code(), "0000");
  }
}

TEST_F(SandboxNoCardPayTest, ADoubleTapPaysOnceAndTheLogKeepsNoSecret) {
  const std::string orderId = order(1050);
  Reply first = quickPay(orderId, 1050, sealed(debitText(kGoodPan, "123456")));
  EXPECT_EQ(first.code(), "0000") << first["respDesc"];
  EXPECT_EQ(first["respDesc"], "交易成功");
  // The second tap seals the same text anew (random padding): another request, the order paid.
  Reply second = quickPay(orderId, 1050, sealed(debitText(kGoodPan, "123456")));
  EXPECT_EQ(second.code(), "0015");
  EXPECT_EQ(second["respDesc"], "订单已支付");
  Reply enquiry = client_->call("EnquiryOrder", {{"mobileNo", kQuickPayer}, {"orderId", orderId}});
  EXPECT_EQ(enquiry.code(), "0015");
  EXPECT_EQ(enquiry["orderStatus"], "paid");

  Reply records = client_->call("getTorvaDetailNew", {{"mobileNo", kQuickPayer}, {"offset", "0"}});
  ASSERT_EQ(records.code(), "0000");
  int paid = 0;
  for (const auto& row : records.data["resultBean"])
    if (row["payType"] == "无卡支付") {
      ++paid;
      EXPECT_EQ(row["amount"], "10.50");
      EXPECT_EQ(row["account"].get<std::string>().find(kGoodPan), std::string::npos);
    }
  EXPECT_EQ(paid, 1);

  for (const auto& entry : sandbox_->requestLog().entries()) {
    const std::string line = RequestLog::format(entry);
    EXPECT_EQ(line.find(kGoodPan), std::string::npos) << line;
    EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    EXPECT_EQ(line.find(kHolderId), std::string::npos) << line;
  }
}

class SandboxExtraPayTypesTest : public SandboxFixture {
 protected:
  SandboxOptions sandboxOptions() const override {
    SandboxOptions o = SandboxFixture::sandboxOptions();
    o.extraPayTypes = {{"0000005", "无卡支付"}, {"0000006", "快捷支付"}};
    return o;
  }
};

TEST_F(SandboxExtraPayTypesTest, TheDeploymentFileListsTheExtraPayTypes) {
  EXPECT_EQ(client_->deployment().raw["extraPayTypes"],
            (nlohmann::json{{"0000005", "无卡支付"}, {"0000006", "快捷支付"}}));
}

// A sealed card text pays one order: the same block seen again with another order is refused.
TEST_F(SandboxNoCardPayTest, ASealedCardTextPaysOneOrderOnly) {
  const std::string block = sealed(debitText(kGoodPan, "123456"));
  const std::string first = order(300), second = order(300);
  ASSERT_EQ(quickPay(first, 300, block).code(), "0000");
  EXPECT_EQ(quickPay(second, 300, block).code(), "0049");
  ASSERT_NO_FATAL_FAILURE(startSandbox());
  ASSERT_EQ(client_->login(kQuickPayer, kDemoPassword).code(), "0000");
  EXPECT_EQ(quickPay(second, 300, block).code(), "0049");
  EXPECT_EQ(sandbox_->store().payments().paymentCount(second), 0u);
  EXPECT_EQ(quickPay(second, 300, sealed(debitText(kGoodPan, "123456"))).code(), "0000");
}

// Wrong card passwords count whatever the road: three on the quick road stop the card on the
// bank's page too, with the right password, for the rest of the day.
TEST_F(SandboxNoCardPayTest, ThreeWrongPasswordsStopTheCardOnEveryRoad) {
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(quickPay(order(300), 300, sealed(debitText(kGoodPan, "654321"))).code(), "0042");
  const std::string orderId = order(300);
  Reply locked = quickPay(orderId, 300, sealed(debitText(kGoodPan, "123456")));
  EXPECT_EQ(locked.code(), "0050");
  EXPECT_EQ(locked["respDesc"], "卡密码错误次数超限，该卡今日暂停使用");
  Reply page = client_->call("NoCardNC0002", {{"bankId", orderId}});
  const std::string url = page.data["resultBean"]["url"];
  const std::string ref = url.substr(url.find("ref=") + 4);
  BankPageAnswer a =
      bankPage(client_->deployment().caFile, url, "ref=" + ref + "&cardNo=" + kGoodPan + "&password=123456");
  EXPECT_NE(a.body.find("卡密码错误次数超限"), std::string::npos) << a.body;
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 0u);
  // Another card pays.
  EXPECT_EQ(quickPay(orderId, 300, sealed(debitText(kDeclinedPan, "123456"))).code(), "0041");
}

}  // namespace
}  // namespace lumo::sandbox::test
