// Top-ups in the sandbox: the game catalogue (success "00", records as JSON text), top-up orders
// refused when account or amount does not fit what they buy (prices read as exact decimal yuan),
// and a paid order's record written once with its payment: data orders listed page by page,
// points credited to the payer.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

// Runs top-ups as one logged-in user and compares the replies with what the top-up, account and
// points stores hold afterwards. RequestOrder picks its rules by merchant id and checks amount,
// account and remark; TorvaAcctPay then takes the money and brings the record, the data order or
// the points. orderAndPay runs that whole path for tests that only care about its result, while
// the refusal and retry tests call the two steps themselves. The game catalogue and the data
// product search are read without an order.
constexpr const char* kTuDemo = "13800138000";
constexpr const char* kTuPhone = "13900139000";

class SandboxTopUpTest : public SandboxFixture {
 protected:
  // Starts from the base options so that only the page size changes. With two a page, three orders
  // are enough to fill one page and start another.
  SandboxOptions sandboxOptions() const override {
    SandboxOptions o = SandboxFixture::sandboxOptions();
    o.pageSize = 2;
    return o;
  }
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kTuDemo, kDemoPassword).code(), "0000");
  }
  // The product id never varies, so merchant, amount, account (desc) and remark have to say what
  // is bought; for game orders the remark is the game's name.
  Reply order(const std::string& merchant, int64_t fen, const std::string& desc, const std::string& remark = "") {
    return client_->call("RequestOrder", {{"mobileNo", client_->phone},
                                          {"merchantId", merchant},
                                          {"productId", "0000000000"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderDesc", desc},
                                          {"orderRemark", remark}});
  }
  Reply acctPay(const std::string& orderId, int64_t fen, Fields extra = {}) {
    // Each payment asks for its own code first, a repeated one too.
    EXPECT_EQ(
        client_->call("GetMobileMac", {{"mobileNo", client_->phone}, {"appType", "TorvaAcctPay"}}).code(),
        "0000");
    Fields f = {{"mobileNo", client_->phone},      {"password", kDemoPassword}, {"mobileMac", kSmsCode},
                {"orderAmt", std::to_string(fen)}, {"orderId", orderId},        {"acctType", "00"}};
    // Extra fields go last; a "transLogNo" among them pins the serial and so makes two calls one
    // request.
    f.insert(f.end(), extra.begin(), extra.end());
    return client_->call("TorvaAcctPay", f);
  }
  // Orders and pays; the order's id.
  std::string orderAndPay(const std::string& merchant, int64_t fen, const std::string& desc,
                          const std::string& remark = "") {
    // EXPECT lets the helper go on after a failure, so the id it returns is only meaningful when
    // both codes were "0000".
    Reply o = order(merchant, fen, desc, remark);
    EXPECT_EQ(o.code(), "0000") << o["respDesc"];
    Reply paid = acctPay(o["orderId"], fen);
    EXPECT_EQ(paid.code(), "0000") << paid["respDesc"];
    return o["orderId"];
  }
  TopUpStore& topUp() { return sandbox_->store().topUp(); }
};

TEST_F(SandboxTopUpTest, TheGameCatalogueAnswersDoubleZeroWithItsRecordsAsJsonText) {
  Reply types = client_->call("gamerecharge", {{"mobileNo", client_->phone}});
  ASSERT_EQ(types.code(), "00");
  // "data" is a string that holds JSON, so it needs a parse of its own. Its "retcode" is separate
  // from the reply's code: "1" inside, "00" outside.
  auto data = nlohmann::json::parse(types["data"]);
  EXPECT_EQ(data["retcode"], "1");
  ASSERT_EQ(data["ret_cardinfos"]["list"].size(), 2u);
  // The second query takes its type id from the first answer, so the test does not depend on a
  // fixed catalogue id.
  const std::string typeId = data["ret_cardinfos"]["list"][0]["cardid"];

  Reply games = client_->call("gamerechargesmallquery", {{"mobileNo", client_->phone}, {"cardid", typeId}});
  ASSERT_EQ(games.code(), "00");
  // auto copies the list out of the parsed document, which is a temporary and ends with this
  // statement.
  auto list = nlohmann::json::parse(games["data"])["ret_cardinfos"]["list"];
  // Without this check an empty list would let the loop below pass without testing anything.
  ASSERT_FALSE(list.empty());
  for (const auto& g : list)
    for (const char* key : {"cardid", "cardname", "othername", "pervalue", "accountdesc", "amounts"})
      EXPECT_TRUE(g.contains(key)) << key;
  // A type without games: no list, and a result code that is not "1".
  Reply none = client_->call("gamerechargesmallquery", {{"mobileNo", client_->phone}, {"cardid", "nope"}});
  // The outer code stays "00" even for an unknown type; a caller has to look at the inner retcode.
  EXPECT_EQ(none.code(), "00");
  auto empty = nlohmann::json::parse(none["data"]);
  EXPECT_NE(empty["retcode"], "1");
  // On a non-const value, nlohmann's operator[] adds null for a missing key, and null counts as
  // empty, so this holds for an absent list as well as for an empty one.
  EXPECT_TRUE(empty["ret_cardinfos"]["list"].empty());
}

TEST_F(SandboxTopUpTest, TopUpOrdersMustFitWhatTheyBuy) {
  // Quantities come from dividing fen by the price: 285 / 95 is 3, 284 leaves a remainder of 94,
  // and 9595 / 95 is 101, one above the limit. At 19.9 yuan, 199000 / 1990 is 100, the highest
  // quantity still accepted.
  const struct {
    const char* merchant;
    int64_t fen;
    const char* desc;
    const char* remark;
    // Each refused row breaks one rule only: 0092 rows have a good account, 0091 rows a good
    // amount, and 0093 is for a game that is not known.
    const char* code;
  } cases[] = {
      {"0001000001", 10000, kTuPhone, "备注", "0000"},
      {"0001000001", 1234, kTuPhone, "备注", "0092"},      // no such face value
      {"0001000001", 10000, "1234", "备注", "0091"},       // not a mobile number
      {"0003000002", 285, "12345", "QQ飞车点券", "0000"},   // 0.95 x 3
      {"0003000002", 284, "12345", "QQ飞车点券", "0092"},   // no whole quantity
      {"0003000002", 9595, "12345", "QQ飞车点券", "0092"},  // 101: beyond 1-100
      {"0003000002", 5000, "12345", "腾讯Q点", "0000"},     // segment 50
      {"0003000002", 2000, "12345", "腾讯Q点", "0092"},     // 20 is no segment
      {"0003000002", 990, "wy001", "梦幻西游点卡", "0000"},  // 9.9 x 1
      {"0003000002", 199000, "wy001", "网易一卡通", "0000"},  // 19.9 x 100 ("100-1")
      {"0003000002", 100, "12345", "无此游戏", "0093"},
      {"0003000002", 285, "", "QQ飞车点券", "0091"},
      {"0003000015", 3000, kTuPhone, kTuPhone, "0000"},
      {"0003000015", 2500, kTuPhone, kTuPhone, "0092"},  // no package at that price
      {"0003000015", 3000, "abc", "abc", "0091"},
      {"0006000001", 5000, kTuDemo, "积分充值", "0000"},
      {"0006000001", 5000, kTuPhone, "积分充值", "0091"},  // someone else's account
      {"0006000001", 1000001, kTuDemo, "积分充值", "0092"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.merchant) + " " + std::to_string(c.fen) + " " + c.remark);
    // Orders are placed but never paid, so the rows leave the balance alone and do not affect one
    // another.
    EXPECT_EQ(order(c.merchant, c.fen, c.desc, c.remark).code(), c.code);
  }
}

TEST_F(SandboxTopUpTest, APaidTopUpIsRecordedOnceWithItsPayment) {
  Reply o = order("0001000001", 10000, kTuPhone, "备注");
  ASSERT_EQ(o.code(), "0000");
  // Sent with the first two payments to make them one request; the third goes without it and meets
  // an order already paid.
  const Fields retry = {{"transLogNo", "880001"}};
  ASSERT_EQ(acctPay(o["orderId"], 10000, retry).code(), "0000");
  EXPECT_EQ(acctPay(o["orderId"], 10000, retry).code(), "0000");  // the lost reply, asked again
  EXPECT_EQ(acctPay(o["orderId"], 10000).code(), "0015");
  // One record after three payment calls, and the balance falls once: 1000000 - 10000 = 990000
  // fen.
  EXPECT_EQ(topUp().recordCount(kTuDemo, TopUpStore::kPhoneKind), 1u);
  auto records = topUp().records(kTuDemo, TopUpStore::kPhoneKind, 0, 10);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].account, kTuPhone);
  EXPECT_EQ(records[0].amount, 10000);
  EXPECT_EQ(sandbox_->store().accounts().balance(kTuDemo)->available, 1000000 - 10000);

  orderAndPay("0003000002", 285, "12345", "QQ飞车点券");
  auto games = topUp().records(kTuDemo, TopUpStore::kGameKind, 0, 10);
  ASSERT_EQ(games.size(), 1u);
  // The order sends no quantity; it is worked out from the amount, 285 fen at 0.95 yuan each.
  EXPECT_EQ(games[0].quantity, 3);
  orderAndPay("0003000001", 1000, "123456");
  // 1000 fen gives 10, one for each yuan. at(0) throws when nothing was recorded, which fails the
  // test instead of reading past the end.
  EXPECT_EQ(topUp().records(kTuDemo, TopUpStore::kQqKind, 0, 10).at(0).quantity, 10);
}

TEST_F(SandboxTopUpTest, DataOrdersAreListedPageByPageNewestFirst) {
  // Pages count from 0. A user without orders gets a normal answer with "0" pages and an empty
  // list, not an error.
  Reply empty = client_->call("FPDetail", {{"mobileNo", client_->phone}, {"page", "0"}});
  ASSERT_EQ(empty.code(), "0000");
  EXPECT_EQ(empty.data["resultBean"]["RESULT"], "0000");
  EXPECT_EQ(empty.data["resultBean"]["totalPage"], "0");
  EXPECT_TRUE(empty.data["resultBean"]["list"].empty());

  Reply products = client_->call("FPSearch", {{"mobileNo", client_->phone}});
  ASSERT_EQ(products.code(), "0000");
  ASSERT_EQ(products.data["resultBean"]["RESULT"], "0000");
  const auto& list = products.data["resultBean"]["list"];
  ASSERT_GE(list.size(), 3u);
  // Paid in rising price, so the price shows the order of payment: 30 is the newest and 10 the
  // oldest.
  for (int64_t yuan : {10, 20, 30}) orderAndPay("0003000015", yuan * 100, kTuPhone, kTuPhone);

  Reply first = client_->call("FPDetail", {{"mobileNo", client_->phone}, {"page", "0"}});
  ASSERT_EQ(first.code(), "0000");
  // Three orders at two a page round up to two pages: 30 and 20 on page 0, 10 on page 1.
  EXPECT_EQ(first.data["resultBean"]["totalPage"], "2");
  ASSERT_EQ(first.data["resultBean"]["list"].size(), 2u);
  const auto& newest = first.data["resultBean"]["list"][0];
  EXPECT_EQ(newest["product_money"], "30");
  EXPECT_EQ(newest["product_name"], "500M全国流量");
  // Date and time are fixed-width text of 8 and 6 characters; get<std::string>() throws if either
  // is not a JSON string.
  EXPECT_EQ(newest["order_date"].get<std::string>().size(), 8u);
  EXPECT_EQ(newest["order_time"].get<std::string>().size(), 6u);
  Reply second = client_->call("FPDetail", {{"mobileNo", client_->phone}, {"page", "1"}});
  ASSERT_EQ(second.data["resultBean"]["list"].size(), 1u);
  EXPECT_EQ(second.data["resultBean"]["list"][0]["product_money"], "10");
  // A page that is not a number is refused in the outer code, with no fallback to the first page.
  EXPECT_EQ(client_->call("FPDetail", {{"mobileNo", client_->phone}, {"page", "x"}}).code(), "0021");
}

TEST_F(SandboxTopUpTest, BoughtPointsAreCreditedToThePayer) {
  auto& points = sandbox_->store().points();
  // Both readings use the same arguments, so the difference between them comes from the payment
  // alone.
  const int64_t before = points.score(kTuDemo, "20261213", "100000");
  orderAndPay("0006000001", 5000, kTuDemo, "积分充值");
  // The points bought (ten a yuan) and the point the payment earns a yuan.
  EXPECT_EQ(points.score(kTuDemo, "20261213", "100000") - before, 5000 * TopUpStore::kPointsPerFen + 5000);
  bool last = false;
  auto moves = points.moves(kTuDemo, 0, 10, &last);
  // The bought points must stand as a move of their own, not summed with the earned ones; any_of
  // leaves their place in the list open.
  EXPECT_TRUE(std::any_of(moves.begin(), moves.end(), [](const PointMove& m) {
    return m.transName == "积分充值" && m.amount == 5000 * TopUpStore::kPointsPerFen;
  }));
}

}  // namespace
}  // namespace lumo::sandbox::test
