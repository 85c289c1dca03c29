// Gift cards and e-vouchers in the sandbox: the product lists, purchases refused when they do not
// fit their product (quantity range, stock, exact price), cards issued once with the payment (the
// stock falls), the records of the buyer only, and vouchers with their Base64 passwords.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

using json = nlohmann::json;

// The demo account, which pays for the purchases in these tests and can log in without being
// registered first.
constexpr const char* kGcDemo = "13800138000";

// Helpers order, pay and read back as the demo user. Merchant "0012000001" sells gift cards, whose
// product is named in the payment; "0007000001" sells vouchers, whose product is named in the
// order.
class SandboxGiftCardTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kGcDemo, kDemoPassword).code(), "0000");
  }
  Reply order(const std::string& merchant, int64_t fen, const std::string& desc, const std::string& remark,
              SandboxClient* as = nullptr) {
    // Orders go out as the demo user unless another client is given; the phone field follows the
    // chosen client.
    SandboxClient& c = as ? *as : *client_;
    return c.call("RequestOrder", {{"mobileNo", c.phone},
                                   {"merchantId", merchant},
                                   {"productId", "0000000000"},
                                   {"orderAmt", std::to_string(fen)},
                                   {"orderDesc", desc},
                                   {"orderRemark", remark}});
  }
  Reply acctPay(const std::string& orderId, int64_t fen, Fields extra = {}) {
    // Each payment asks for an SMS code first, so a repeated payment is refused for the order's
    // sake and not for a missing request.
    EXPECT_EQ(
        client_->call("GetMobileMac", {{"mobileNo", client_->phone}, {"appType", "TorvaAcctPay"}}).code(),
        "0000");
    Fields f = {{"mobileNo", client_->phone},      {"password", kDemoPassword}, {"mobileMac", kSmsCode},
                {"orderAmt", std::to_string(fen)}, {"orderId", orderId},        {"acctType", "00"}};
    // Extra fields are added at the end and do not replace one of the same name above.
    f.insert(f.end(), extra.begin(), extra.end());
    return client_->call("TorvaAcctPay", f);
  }
  // A gift-card order of `fen` paid from the balance with `bless` ("code#cardid#quantity").
  Reply buy(int64_t fen, const std::string& bless) {
    // The order holds just the amount and the phone number. It is expected to succeed, so a
    // refusal returned by buy() always comes from the payment.
    Reply o = order("0012000001", fen, kGcDemo, kGcDemo);
    EXPECT_EQ(o.code(), "0000");
    return acctPay(o["orderId"], fen, {{"blesstype", bless}});
  }
  // Parses the text of the data field itself, whatever dataType says. A reply without an object
  // fails the test but returns an empty object, so the caller can go on.
  static json data(const Reply& r) {
    json j = json::parse(r["data"], nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.body;
    return j.is_object() ? j : json::object();
  }
  json products(const std::string& code) {
    return data(client_->call("OFKMDetailProduct", {{"cardid", code}}));
  }
  // The stock as text. An unknown card gives an empty string, which differs from "0" for one that
  // is sold out.
  std::string stock(const std::string& code, const std::string& cardId) {
    const json list = products(code);
    for (const auto& p : list["ret_cardinfos"])
      if (p["cardid"] == cardId) return p["innum"];
    return {};
  }
  json detail(SandboxClient& c, const std::string& serial, const std::string& date, const std::string& time) {
    return data(c.call("OFKMOrderDetailInfo", {{"biztrackno", serial}, {"ysdate", date}, {"ystime", time}}));
  }
  // Direct access to the store, for checks that should not depend on a reply.
  GiftCardStore& gifts() { return sandbox_->store().giftCards(); }
};

TEST_F(SandboxGiftCardTest, ProductListsOfAKindOrItsRefusal) {
  json jd = products("6523");
  ASSERT_EQ(jd["retcode"], "1");
  ASSERT_EQ(jd["ret_cardinfos"].size(), 3u);
  // This is the second of the three entries, the card sold as 102 in the purchase test.
  const json& first = jd["ret_cardinfos"][1];
  EXPECT_EQ(first["cardname"], "京东E卡1000元");
  EXPECT_EQ(first["amounts"], "1-5");
  // Prices come with a thousands separator, so this text is 100050 fen.
  EXPECT_EQ(first["agentprice"], "1,000.50");
  EXPECT_EQ(first["innum"], "10");
  json none = products("9999");
  EXPECT_EQ(none["retcode"], "0");
  EXPECT_EQ(none["err_msg"], "暂无该类购物卡");
  // An empty kind is refused like an unknown one and does not list everything.
  EXPECT_EQ(products("")["retcode"], "0");
}

TEST_F(SandboxGiftCardTest, APurchaseIssuesItsCardsOnceForItsBuyerOnly) {
  // 3 × "1,000.50" yuan, the quantity typed with a leading zero.
  Reply o = order("0012000001", 300150, kGcDemo, kGcDemo);
  ASSERT_EQ(o.code(), "0000");
  const Fields bless = {{"blesstype", "6523#102#03"}};
  Reply paid = acctPay(o["orderId"], 300150, bless);
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  const std::string printInfo = paid["printInfo"];
  // printInfo is the serial, "#", eight characters of date, one separator and the time. With a
  // serial of n characters the date starts at n + 1 and the time at n + 10.
  const std::string serial = printInfo.substr(0, printInfo.find('#'));
  const std::string date = printInfo.substr(serial.size() + 1, 8),
                    time = printInfo.substr(serial.size() + 10);
  EXPECT_EQ(serial, o["orderId"]);
  ASSERT_EQ(time.size(), 6u) << printInfo;
  // The stock was 10, so "03" was read as three cards.
  EXPECT_EQ(stock("6523", "102"), "7");

  json cards = detail(*client_, serial, date, time);
  ASSERT_EQ(cards["code"], "00");
  ASSERT_EQ(cards["records"].size(), 3u);
  for (const auto& k : cards["records"]) {
    EXPECT_EQ(k["cardno"].get<std::string>().size(), 16u);
    EXPECT_EQ(k["cardpws"].get<std::string>().size(), 8u);
    // Cards run for three years: bought on "20260115" they expire on "2029-01-15". Only the year
    // is changed, so month and day are copied as text.
    EXPECT_EQ(k["expiretime"], std::to_string(std::stoi(date.substr(0, 4)) + 3) + "-" + date.substr(4, 2) +
                                   "-" + date.substr(6, 2));
  }
  // Another date or time, or another user, finds nothing.
  EXPECT_EQ(detail(*client_, serial, "20000101", time)["code"], "01");
  // The new user passes the right serial, date and time, so nothing but the owner differs from the
  // lookup that worked.
  auto other = otherUser("13900139000", "Other#1234");
  EXPECT_EQ(detail(*other, serial, date, time)["code"], "01");
  client_->continueSerialOf(*other);

  // The records of the range name the purchase with its count; another kind or range does not.
  json records = data(client_->call(
      "OFKMOrderInfo",
      {{"mobileNo", kGcDemo}, {"productType", "6523"}, {"starttime", date}, {"endtime", date}}));
  ASSERT_EQ(records["code"], "0000");
  ASSERT_EQ(records["records"].size(), 1u);
  // In this list cardno holds the number of cards bought, not the number of a card.
  EXPECT_EQ(records["records"][0]["cardno"], "3");
  EXPECT_EQ(records["records"][0]["cardname"], "京东E卡1000元");
  EXPECT_EQ(records["records"][0]["bizTrackNo"], serial);
  EXPECT_EQ(data(client_->call("OFKMOrderInfo", {{"mobileNo", kGcDemo},
                                                 {"productType", "6522"},
                                                 {"starttime", date},
                                                 {"endtime", date}}))["records"]
                .size(),
            0u);
  // The other user has none; asking in the demo user's name is refused.
  EXPECT_EQ(data(other->call("OFKMOrderInfo", {{"mobileNo", other->phone},
                                               {"productType", "6523"},
                                               {"starttime", date},
                                               {"endtime", date}}))["records"]
                .size(),
            0u);
  // Naming another user's number is refused in the reply code itself, while asking for one's own
  // gives an empty list.
  EXPECT_EQ(
      other
          ->call("OFKMOrderInfo",
                 {{"mobileNo", kGcDemo}, {"productType", "6523"}, {"starttime", date}, {"endtime", date}})
          .code(),
      "0024");
  client_->continueSerialOf(*other);
  // A date with dashes is reported inside the data, so the inner code is checked here.
  EXPECT_EQ(data(client_->call("OFKMOrderInfo", {{"mobileNo", kGcDemo},
                                                 {"productType", "6523"},
                                                 {"starttime", "2026-01-01"},
                                                 {"endtime", date}}))["code"],
            "0001");

  // Paying the order again issues nothing more.
  EXPECT_NE(acctPay(o["orderId"], 300150, bless).code(), "0000");
  EXPECT_EQ(gifts().cardsOf(serial).size(), 3u);
  EXPECT_EQ(stock("6523", "102"), "7");

  // No password in the request log.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields)
      for (const auto& card : cards["records"])
        EXPECT_EQ(v.find(card["cardpws"].get<std::string>()), std::string::npos) << e.operation << " " << k;
}

TEST_F(SandboxGiftCardTest, PurchasesThatDoNotFitTheirProductAreRefusedBeforeAnythingIsCharged) {
  const int64_t before = sandbox_->store().accounts().balance(kGcDemo)->available;
  // Amount in fen, the product text sent with the payment, and the expected code. The last rows
  // keep the amount at 9850 and change just the text: a missing quantity, a fourth part, a
  // trailing letter and an empty text are all "0082".
  struct Case {
    int64_t fen;
    const char* bless;
    const char* code;
  } cases[] = {
      {300000, "6523#102#3", "0016"},      // the price's fraction dropped
      {9850 * 11, "6523#101#11", "0082"},  // above the range
      {0 + 9850, "6523#101#0", "0082"},    // below it (and not the amount either)
      {4990 * 4, "6523#103#4", "0083"},    // more than the stock of 3
      {9850, "6523#999#1", "0081"},        // no such product
      {9850, "6523#101", "0082"},          // no quantity
      {9850, "6523#101#1#1", "0082"},     {9850, "6523#101#1x", "0082"}, {9850, "", "0082"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the rows share one line of checking.
    SCOPED_TRACE(c.bless);
    EXPECT_EQ(buy(c.fen, c.bless).code(), c.code);
  }
  // One check after the loop covers the whole table, as a charge in any row would show in the
  // balance.
  EXPECT_EQ(sandbox_->store().accounts().balance(kGcDemo)->available, before);
  EXPECT_EQ(stock("6523", "103"), "3");
  // Buying exactly the remaining three is allowed and brings the stock to "0", which also proves
  // that the refused order for four took none.
  EXPECT_EQ(buy(4990 * 3, "6523#103#3").code(), "0000");
  EXPECT_EQ(stock("6523", "103"), "0");
  EXPECT_EQ(sandbox_->store().accounts().balance(kGcDemo)->available, before - 4990 * 3);
}

TEST_F(SandboxGiftCardTest, AVoucherIsIssuedOnceAtItsExactPriceAndListedWithItsEncodedPassword) {
  Reply list = client_->call("quqigetproductno", {{"platform", "iphone"}, {"productType", "TC"}});
  ASSERT_EQ(list.code(), "0000");
  EXPECT_EQ(list.data["returnCode"], "00000");
  ASSERT_EQ(list.data["records"].size(), 1u);
  // The list shows the price without the last zero, while the record further down gives the same
  // price as "19.90".
  EXPECT_EQ(list.data["records"][0]["unitprice"], "19.9");
  // Taken from the list, because the order has to name the product in orderDesc and its kind in
  // orderRemark.
  const std::string productNo = list.data["records"][0]["productNo"];
  Reply none = client_->call("quqigetproductno", {{"platform", "iphone"}, {"productType", ""}});
  EXPECT_EQ(none.data["returnCode"], "00001");

  // Vouchers are checked when ordered, unlike gift cards, which are checked when paid. A wrong
  // price gives "0016"; an unknown product, or a known one under another kind, gives "0081".
  EXPECT_EQ(order("0007000001", 1999, productNo, "TC").code(), "0016");  // 19.90 is 1990 fen
  EXPECT_EQ(order("0007000001", 1990, productNo, "JD").code(), "0081");
  EXPECT_EQ(order("0007000001", 1990, "NOPE", "TC").code(), "0081");
  Reply o = order("0007000001", 1990, productNo, "TC");
  ASSERT_EQ(o.code(), "0000");
  ASSERT_EQ(acctPay(o["orderId"], 1990).code(), "0000");
  EXPECT_NE(acctPay(o["orderId"], 1990).code(), "0000");

  // The purchase day is read from the store with the widest possible range, so the test does not
  // rely on the clock. at(0) throws if no voucher was issued.
  const std::string today =
      sandbox_->store().giftCards().vouchers(kGcDemo, "TC", "00000000", "99999999").at(0).ysdate;
  // Begin and end are the same day, so both ends must be included for the voucher to be found.
  Reply history =
      client_->call("QuqiGetHisRecords",
                    {{"mobileNo", kGcDemo}, {"beginDate", today}, {"endDate", today}, {"productType", "TC"}});
  ASSERT_EQ(history.data["code"], "00");
  ASSERT_EQ(history.data["records"].size(), 1u);
  const json& v = history.data["records"][0];
  EXPECT_EQ(v["bizTrackNo"], o["orderId"]);
  EXPECT_EQ(v["amount"], "19.90");
  // The password is sent as Base64; the length checked below is that of the decoded bytes.
  auto pass = platform::crypto::base64Decode(v["cardPass"].get<std::string>());
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->size(), 12u);
  EXPECT_EQ(
      client_
          ->call("QuqiGetHisRecords",
                 {{"mobileNo", kGcDemo}, {"beginDate", today}, {"endDate", today}, {"productType", "JD"}})
          .data["records"]
          .size(),
      0u);
  // A user without purchases asks for the same day and kind, so an entry here would be the demo
  // user's voucher.
  auto other = otherUser("13900139000", "Other#1234");
  EXPECT_EQ(
      other
          ->call(
              "QuqiGetHisRecords",
              {{"mobileNo", other->phone}, {"beginDate", today}, {"endDate", today}, {"productType", "TC"}})
          .data["records"]
          .size(),
      0u);
}

}  // namespace
}  // namespace lumo::sandbox::test
