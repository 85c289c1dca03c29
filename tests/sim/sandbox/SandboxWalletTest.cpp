// Wallet orders of the sandbox: a buyer's wallet paying a shop order through its QR order or with
// a one-time pay code, once, for the order's own amount; the user's wallet order state, list and
// detail.
#include <gtest/gtest.h>
#include <httplib.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

// Pays shop orders from a simulated buyer's wallet, either after a QR order has been made or with
// a one-time code, and checks what the shop user then sees. The shop user acts through the client,
// while the buyer acts through the wallet store or the keyed admin interface. The payment state
// belongs to the order, so a repeat by another way is refused without a charge. Till orders add a
// level: the user's own orders name the till order, and paying one of them closes it for the rest.
constexpr const char* kWalletShopUser = "13800138000";
constexpr const char* kWalletBuyer = WalletStore::kDemoBuyer;
// Used as the expiry of a pay code that must not run out during a test.
constexpr int64_t kWalletNever = std::numeric_limits<int64_t>::max();

// Wallet amounts are whole fen; each test starts with 100000 in the buyer's wallet, that is 1000
// yuan.
class SandboxWalletTest : public SandboxFixture {
 protected:
  SandboxOptions sandboxOptions() const override {
    auto o = SandboxFixture::sandboxOptions();
    // Small enough that three orders already need a second page.
    o.pageSize = 2;
    return o;
  }
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kWalletShopUser, kDemoPassword).code(), "0000");
    // Comes after the base SetUp, which provides the sandbox whose store is changed here.
    wallets().setBalance(kWalletBuyer, 100000);
  }
  WalletStore& wallets() { return sandbox_->store().wallets(); }
  // A buyer without a wallet reads as -1, which can't be mistaken for an empty wallet.
  int64_t buyerBalance() { return wallets().balance(kWalletBuyer).value_or(-1); }

  std::string order(int64_t fen) { return shopOrder(fen); }
  // The client's fields: whole yuan in "price", fen in "orderAmt".
  Reply walletCall(const std::string& op, const std::string& orderId, const std::string& fen,
                   const std::string& code = {}) {
    std::string price = fen;
    // "1299" becomes "12", the yuan without the fen. "12.99" is read up to the dot and becomes
    // "0", while orderAmt still carries it unchanged, so the server sees the bad amount. Text that
    // doesn't start with a number throws and is sent as it is.
    try { price = std::to_string(std::stoll(fen) / 100); } catch (...) {}
    Fields f = {{"productId", "0000000000"}, {"merchantId", "0003000001"}, {"TRADE_CODE", "HL0002"},
                               {"subject", "话费充值"},      {"totalFee", "1"},             {"price", price},
                               {"orderAmt", fen},           {"orderId", orderId},          {"mobileNo", kWalletShopUser},
                               {"orderDesc", "话费充值"}};
    // The same field carries the buyer's pay code in a TorvaAlipay1 call and the order number in
    // the other one.
    f.push_back({"dynamicId", op == "TorvaAlipay1" ? code : orderId});
    if (op == "TorvaAlipay1") f.push_back({"flag", "2"});
    return client_->call(op, f);
  }
  Reply state(const std::string& orderId) { return client_->call("HomeLifeHL0005", {{"outTradeNo", orderId}}); }
  // Throws if the reply has no such text, so it fits only replies that carry a state.
  static std::string stateText(const Reply& r) { return r.data["resultBean"]["RESULT_MSG"].get<std::string>(); }
};

// The QR order alone moves no money: the state is still that of a prepared order until payOrder
// runs.
TEST_F(SandboxWalletTest, QrOrderIsPaidOnceByTheBuyerForTheOrdersOwnAmount) {
  const std::string id = order(1299);
  Reply qr = walletCall("TorvaAlipay2", id, "1299");
  ASSERT_EQ(qr.code(), "0000") << qr["respDesc"];
  EXPECT_NE(qr["pic_url"].find("/wallet/qr/" + id + ".png"), std::string::npos);
  EXPECT_EQ(stateText(state(id)), "预下单成功");

  EXPECT_EQ(wallets().payOrder(id, kWalletBuyer, 1, "20260301", "101500"), WalletPay::Paid);
  EXPECT_EQ(buyerBalance(), 100000 - 1299);  // 12.99 yuan, not the 12 of "price"
  // The repeat comes with another time and is still recognised, because it is the order that
  // counts as paid.
  EXPECT_EQ(wallets().payOrder(id, kWalletBuyer, 2, "20260301", "101600"), WalletPay::AlreadyPaid);
  EXPECT_EQ(buyerBalance(), 100000 - 1299);
  EXPECT_EQ(sandbox_->store().payments().order(id)->status, "paid");
  // Asked about by its user, the order is paid.
  Reply enquiry = client_->call("EnquiryOrder", {{"mobileNo", kWalletShopUser}, {"orderId", id}});
  // The enquiry answers a paid order with a refusal code but still names the status.
  EXPECT_EQ(enquiry.code(), "0015");
  EXPECT_EQ(enquiry["orderStatus"], "paid");

  Reply paid = state(id);
  EXPECT_EQ(stateText(paid), "支付成功");
  // A date of eight digits and a time of six, filled in once the order is paid.
  EXPECT_EQ(paid["transDate"].size(), 8u);
  EXPECT_EQ(paid["transTime"].size(), 6u);
  // Asking for a QR order again once paid is refused.
  EXPECT_EQ(walletCall("TorvaAlipay2", id, "1299").code(), "0015");
}

// The refused cases run first and against the same order, which must still be payable afterwards.
TEST_F(SandboxWalletTest, PayCodeChargesOnceAndBadCodesChargeNothing) {
  const std::string id = order(1299);
  const std::string used = *wallets().issueCode(kWalletBuyer, kWalletNever);
  EXPECT_EQ(used.size(), 18u);
  // An expiry of 1 lies in the past for any present-day clock.
  const std::string expired = *wallets().issueCode(kWalletBuyer, 1);

  struct Case {
    const char* name;
    std::string code;
    std::string amount;
    const char* respCode;
  };
  // The last case sends a valid code with a malformed amount. It must not use the code up, since
  // the successful payment below needs it.
  const Case refused[] = {
      {"empty code", "", "1299", "0046"},
      {"unknown code", "280000000000000000", "1299", "0046"},
      {"expired code", expired, "1299", "0046"},
      {"non-numeric amount", used, "12.99", "0021"},
  };
  for (const auto& c : refused) {
    Reply r = walletCall("TorvaAlipay1", id, c.amount, c.code);
    EXPECT_EQ(r.code(), c.respCode) << c.name;
    EXPECT_FALSE(r["respDesc"].empty()) << c.name;
    // Checked after each case, so a wrong charge is reported under the name of the case that
    // caused it.
    EXPECT_EQ(buyerBalance(), 100000) << c.name;
  }

  Reply ok = walletCall("TorvaAlipay1", id, "1299", used);
  ASSERT_EQ(ok.code(), "0000") << ok["respDesc"];
  EXPECT_EQ(buyerBalance(), 100000 - 1299);
  EXPECT_EQ(stateText(state(id)), "支付成功");

  // The same order with a fresh code: already paid; another order with the spent code: refused.
  Reply again = walletCall("TorvaAlipay1", id, "1299", *wallets().issueCode(kWalletBuyer, kWalletNever));
  EXPECT_EQ(again.code(), "0015");
  EXPECT_EQ(again["respDesc"], "订单已支付");
  EXPECT_EQ(walletCall("TorvaAlipay1", order(500), "500", used).code(), "0046");
  EXPECT_EQ(buyerBalance(), 100000 - 1299);
}

// One order is paid by QR and one by code, and the trade list must show both in the same form.
TEST_F(SandboxWalletTest, EachWalletPaymentLeavesOneTradeRecordForTheShopUser) {
  const std::string byQr = order(1299);
  ASSERT_EQ(walletCall("TorvaAlipay2", byQr, "1299").code(), "0000");
  ASSERT_EQ(wallets().payOrder(byQr, kWalletBuyer, 1, "20260301", "101500"), WalletPay::Paid);
  const std::string byCode = order(500);
  ASSERT_EQ(
      walletCall("TorvaAlipay1", byCode, "500", *wallets().issueCode(kWalletBuyer, kWalletNever)).code(),
      "0000");
  // Refused and repeated payments leave nothing.
  EXPECT_EQ(wallets().payOrder(byQr, kWalletBuyer, 2, "20260301", "101600"), WalletPay::AlreadyPaid);
  EXPECT_EQ(walletCall("TorvaAlipay1", order(700), "700", "280000000000000000").code(), "0046");

  Reply trades = client_->call("getTorvaDetailNew", {{"offset", "0"}});
  ASSERT_EQ(trades.code(), "0000");
  const auto& rows = trades.data["resultBean"];
  // Exactly two rows, so neither the repeated payment nor the unknown code has left a record.
  ASSERT_EQ(rows.size(), 2u);  // newest first
  EXPECT_EQ(rows[0]["amount"], "5.00");
  EXPECT_EQ(rows[1]["amount"], "12.99");
  // Date and time are those handed to payOrder above.
  EXPECT_EQ(rows[1]["localDate"], "20260301");
  EXPECT_EQ(rows[1]["localTime"], "101500");
  for (const auto& row : rows) {
    EXPECT_EQ(row["transName"], "钱包支付");
    EXPECT_EQ(row["payType"], "钱包支付");
    EXPECT_EQ(row["status"], "交易成功");
    // The record stands under the shop user, although the money came from the buyer's wallet.
    EXPECT_EQ(row["mobileno"], kWalletShopUser);
  }
}

// 100 fen can't cover 1299. Nothing is taken in part, and the order stays new.
TEST_F(SandboxWalletTest, ShortWalletPaysNothing) {
  wallets().setBalance(kWalletBuyer, 100);
  const std::string id = order(1299);
  EXPECT_EQ(walletCall("TorvaAlipay1", id, "1299", *wallets().issueCode(kWalletBuyer, kWalletNever)).code(), "0013");
  EXPECT_EQ(buyerBalance(), 100);
  EXPECT_EQ(sandbox_->store().payments().order(id)->status, "new");
}

TEST_F(SandboxWalletTest, ListAndDetailShowOnlyTheUsersOwnOrdersNewestFirst) {
  std::vector<std::string> ids;
  for (int fen : {100, 200, 300}) {
    ids.push_back(order(fen));
    // Making the QR order is what brings a shop order into the wallet list, even before anyone has
    // paid.
    ASSERT_EQ(walletCall("TorvaAlipay2", ids.back(), std::to_string(fen)).code(), "0000");
  }
  // Pages count from 0 here. With two rows to a page, page 0 holds the orders of 300 and 200 fen
  // and page 1 the one of 100.
  Reply first = client_->call("HomeLifeHL0006", {{"cmobile", kWalletShopUser}, {"flag", "0"}, {"page", "0"}});
  ASSERT_EQ(first.code(), "0000");
  const auto& rows = first.data["resultBean"]["orderList"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["out_trade_no"], ids[2]);
  EXPECT_EQ(rows[0]["order_status"], "2");
  EXPECT_EQ(rows[0]["totalfee"], "3.00");
  Reply second = client_->call("HomeLifeHL0006", {{"cmobile", kWalletShopUser}, {"flag", "0"}, {"page", "1"}});
  ASSERT_EQ(second.data["resultBean"]["orderList"].size(), 1u);
  // A page that isn't a number is an error, not the first page.
  EXPECT_EQ(client_->call("HomeLifeHL0006", {{"page", "x"}}).code(), "0021");

  Reply detail = client_->call("HomeLifeHL0007", {{"outTradeNo", ids[0]}, {"flag", "1"}});
  ASSERT_EQ(detail.code(), "0000");
  ASSERT_EQ(detail.data["resultBean"]["order"].size(), 1u);
  EXPECT_EQ(detail.data["resultBean"]["order"][0]["price"], "1.00");

  // Another user sees none of them.
  UserRecord other;
  other.mobile = "13000000001";
  ASSERT_TRUE(sandbox_->store().accounts().createUser(other, "other123", 1000, {}));
  // The same client changes user, so the calls from here on are made as the second one.
  ASSERT_EQ(client_->login("13000000001", "other123").code(), "0000");
  // Someone else's order gives the same code as an order that doesn't exist, so the reply doesn't
  // reveal that there is one.
  EXPECT_EQ(client_->call("HomeLifeHL0007", {{"outTradeNo", ids[0]}, {"flag", "1"}}).code(), "0014");
  EXPECT_EQ(state(ids[0]).code(), "0014");
  EXPECT_TRUE(client_->call("HomeLifeHL0006", {{"page", "0"}}).data["resultBean"]["orderList"].empty());
}

// The same number is asked for before and after payment, and the answer turns from the order's
// data into 0015.
TEST_F(SandboxWalletTest, EnquiryFindsTheUsersUnpaidOrderByNumber) {
  const std::string id = order(1250);
  Reply found = client_->call("EnquiryOrder", {{"mobileNo", kWalletShopUser}, {"orderId", id}});
  ASSERT_EQ(found.code(), "0000") << found["respDesc"];
  EXPECT_EQ(found.data["result"]["resultCode"], "0000");
  EXPECT_EQ(found.data["resultBean"]["orderAmt"], "1250");
  EXPECT_EQ(found.data["resultBean"]["orderId"], id);
  EXPECT_EQ(found.data["resultBean"]["merchantId"], "0003000001");

  ASSERT_EQ(walletCall("TorvaAlipay1", id, "1250", *wallets().issueCode(kWalletBuyer, kWalletNever)).code(), "0000");
  struct Case {
    std::string orderId;
    const char* respCode;
  };
  // An unknown number and an empty one are both answered as not found, and each refusal must carry
  // a text for the user.
  for (const auto& c : {Case{id, "0015"}, Case{"000000", "0014"}, Case{"", "0014"}}) {
    Reply r = client_->call("EnquiryOrder", {{"mobileNo", kWalletShopUser}, {"orderId", c.orderId}});
    EXPECT_EQ(r.code(), c.respCode) << c.orderId;
    EXPECT_FALSE(r["respDesc"].empty()) << c.orderId;
  }
}

// The simulated buyer wallet's way in: the admin interface, behind its key.
TEST_F(SandboxWalletTest, BuyerWalletGetsCodesAndPaysQrOrdersThroughTheAdminInterface) {
  httplib::Client admin("127.0.0.1", sandbox_->adminPort());
  const httplib::Headers key = {{"X-Admin-Key", sandbox_->keys().adminKey}};
  // Without the key header the request is refused; the next one has the key but names an unknown
  // buyer.
  EXPECT_EQ(admin.Post("/admin/wallet/code")->status, 403);
  EXPECT_EQ(admin.Post("/admin/wallet/code?buyer=19999999999", key, "", "text/plain")->status, 404);
  // With no buyer named, the code is drawn on the demo buyer's wallet, as the balance at the end
  // of the test confirms.
  auto issued = admin.Post("/admin/wallet/code", key, "", "text/plain");
  ASSERT_EQ(issued->status, 200);
  const std::string code = nlohmann::json::parse(issued->body)["code"];
  EXPECT_EQ(walletCall("TorvaAlipay1", order(700), "700", code).code(), "0000");

  const std::string id = order(1299);
  ASSERT_EQ(walletCall("TorvaAlipay2", id, "1299").code(), "0000");
  const std::string path = "/admin/wallet/pay?outTradeNo=" + id;
  EXPECT_EQ(admin.Post(path, "", "text/plain")->status, 403);
  EXPECT_EQ(admin.Post(path, key, "", "text/plain")->status, 200);
  auto again = admin.Post(path, key, "", "text/plain");
  // A repeated payment is a conflict and not a success, so the wallet can tell that nothing was
  // charged this time.
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(nlohmann::json::parse(again->body)["result"], "already paid");
  // One charge for the code and one for the QR order: 100000 - 700 - 1299 = 98001.
  EXPECT_EQ(buyerBalance(), 100000 - 700 - 1299);
}

// A till's order for the user: found by its number; its codes carry the number and the amount.
TEST_F(SandboxWalletTest, TillOrdersAreMadeForARegisteredUserThroughTheAdminInterface) {
  httplib::Client admin("127.0.0.1", sandbox_->adminPort());
  const httplib::Headers key = {{"X-Admin-Key", sandbox_->keys().adminKey}};
  const std::string path = std::string("/admin/orders?mobileNo=") + kWalletShopUser;
  // The amount is valid here, so the missing key is the only cause of the refusal.
  EXPECT_EQ(admin.Post(path + "&amount=100")->status, 403);
  // The amount has to be a positive whole number of fen; zero, a decimal and an empty value are
  // bad requests.
  for (const char* bad : {"&amount=0", "&amount=1.5", "&amount="})
    EXPECT_EQ(admin.Post(path + bad, key, "", "text/plain")->status, 400) << bad;
  EXPECT_EQ(admin.Post("/admin/orders?mobileNo=19999999999&amount=100", key, "", "text/plain")->status, 400);
  auto made = admin.Post(path + "&amount=1250", key, "", "text/plain");
  ASSERT_EQ(made->status, 200);
  auto j = nlohmann::json::parse(made->body);
  const std::string id = j["orderId"];
  // Merchant, order number and fen separated by "#". The link below carries the same number and
  // amount as query parameters.
  EXPECT_EQ(j["payCode"], "2088000000000001#" + id + "#1250");
  EXPECT_EQ(j["payUrl"], "https://pay.lumo.test/pay?product_id=0000000000&total_fee=1250&out_trade_no=" + id);
  // The order belongs to the user named in the request, who finds it by number like an order of
  // their own.
  Reply found = client_->call("EnquiryOrder", {{"mobileNo", kWalletShopUser}, {"orderId", id}});
  ASSERT_EQ(found.code(), "0000") << found["respDesc"];
  EXPECT_EQ(found.data["resultBean"]["orderAmt"], "1250");
}

// A till order is settled through an order of the user's own naming it, by its number (the till's
// merchant) or by a scanned code (the payment link's merchant): paying one marks the till order
// paid in the same transaction, so neither another order for it nor one made before is charged.
TEST_F(SandboxWalletTest, ATillOrderIsChargedOnceWhicheverWayItIsPaid) {
  httplib::Client admin("127.0.0.1", sandbox_->adminPort());
  const httplib::Headers key = {{"X-Admin-Key", sandbox_->keys().adminKey}};
  auto made = admin.Post(std::string("/admin/orders?amount=1250&mobileNo=") + kWalletShopUser, key, "", "text/plain");
  ASSERT_EQ(made->status, 200);
  const std::string till = nlohmann::json::parse(made->body)["orderId"];
  // Makes an order of the user's own that refers to the till order through orderDesc; the merchant
  // tells by which way the number was obtained.
  auto settle = [&](const char* merchant, const std::string& orderDesc, const std::string& fen) {
    return client_->call("RequestOrder", {{"merchantId", merchant},
                                          {"productId", "0000000000"},
                                          {"orderAmt", fen},
                                          {"orderDesc", orderDesc},
                                          {"orderRemark", "商户订单"}});
  };
  // Requests the code for a balance payment and then pays with it. The orderId is that of the
  // user's own order, not the till's.
  auto pay = [&](const std::string& orderId, const char* merchant) {
    EXPECT_EQ(client_->call("GetMobileMac", {{"mobileNo", kWalletShopUser}, {"appType", "TorvaAcctPay"}}).code(),
              "0000");
    return client_->call("TorvaAcctPay", {{"mobileNo", kWalletShopUser},
                                          {"password", kDemoPassword},
                                          {"mobileMac", kSmsCode},
                                          {"merchantId", merchant},
                                          {"orderAmt", "1250"},
                                          {"orderId", orderId}});
  };
  const char* byNumber = SandboxStore::kTillMerchant;
  const char* byCode = SandboxStore::kPayLinkMerchant;
  struct Refused {
    const char* merchant;
    std::string orderDesc, fen, respCode;
  };
  // An amount that differs from the till order's gives 0016, even by one fen; an unknown or empty
  // number gives 0014.
  for (const auto& r : {Refused{byNumber, till, "1251", "0016"}, Refused{byCode, till, "100", "0016"},
                        Refused{byNumber, "000000", "1250", "0014"}, Refused{byNumber, "", "1250", "0014"}})
    EXPECT_EQ(settle(r.merchant, r.orderDesc, r.fen).code(), r.respCode) << r.merchant << " " << r.fen;
  auto other = otherUser("13900139111", "other123");
  ASSERT_TRUE(other);
  // The till order was made for the first user, so for anyone else it doesn't exist, even with the
  // right amount.
  EXPECT_EQ(other->call("RequestOrder", {{"merchantId", byNumber}, {"orderAmt", "1250"}, {"orderDesc", till}}).code(),
            "0014");
  client_->continueSerialOf(*other);

  // Both orders are accepted while the till order is unpaid. Which of them is charged is decided
  // only at payment.
  Reply typed = settle(byNumber, till, "1250");
  ASSERT_EQ(typed.code(), "0000") << typed["respDesc"];
  Reply scanned = settle(byCode, till, "1250");
  ASSERT_EQ(scanned.code(), "0000") << scanned["respDesc"];
  // The scanned one's wallet QR order is made too, and paid by the buyer only after the other.
  ASSERT_EQ(walletCall("TorvaAlipay2", scanned["orderId"], "1250").code(), "0000");
  const int64_t before = sandbox_->store().accounts().balance(kWalletShopUser)->available;
  Reply paid = pay(typed["orderId"], byNumber);
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  // Only the user's own order was paid, yet the till order it names is closed too.
  EXPECT_EQ(sandbox_->store().payments().order(till)->status, "paid");

  // The order made from the scanned code is refused from the balance, and below from the wallet
  // through its existing QR order.
  EXPECT_EQ(pay(scanned["orderId"], byCode).code(), "0015");
  EXPECT_EQ(admin.Post("/admin/wallet/pay?outTradeNo=" + scanned["orderId"], key, "", "text/plain")->status,
            409);
  EXPECT_EQ(buyerBalance(), 100000);
  EXPECT_EQ(walletCall("TorvaAlipay2", scanned["orderId"], "1250").code(), "0015");
  // New orders for the settled till order are refused as well, whichever merchant they come
  // through.
  EXPECT_EQ(settle(byCode, till, "1250").code(), "0015");
  EXPECT_EQ(settle(byNumber, till, "1250").code(), "0015");
  EXPECT_EQ(client_->call("EnquiryOrder", {{"mobileNo", kWalletShopUser}, {"orderId", till}}).code(), "0015");
  // Taken over all the attempts, the user was charged 1250 exactly once, and the other order has
  // no payment on record.
  EXPECT_EQ(sandbox_->store().accounts().balance(kWalletShopUser)->available, before - 1250);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(scanned["orderId"]), 0u);
  // A payment link that names no till order is another merchant's business and is left alone.
  EXPECT_EQ(settle(byCode, "A1", "100").code(), "0000");
}

}  // namespace
}  // namespace lumo::sandbox::test
