// The goods mall in the sandbox: the seeded seller's shop found by number, a user's own shop made
// at its first look, goods added only to one's own shop within the price and picture limits and
// removed only by their owner; goods orders whose amount the sandbox works out itself; a card
// payment naming a goods order pays it once with the seller credited once, and a cancelled,
// paid or mismatched goods order is refused before anything is charged.
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/crypto/Crypto.h"
#include "platform/media/ImageCodec.h"
#include "sim/sandbox/IntegratedCardData.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "sim/sandbox/SandboxKeys.h"

namespace lumo::sandbox::test {
namespace {

namespace media = platform::media;

// The buyer acts through client_, the owner of the seeded shop through seller_.
constexpr const char* kBuyer = "13800138000";
constexpr const char* kSeller = "13500135000";

// A picture of one colour as Base64 text, the form in which imgurl is sent. Size and format are
// the only things the tests vary.
std::string pictureOf(int width, int height, bool png = false) {
  auto bitmap = media::Bitmap::filled(width, height, {200, 100, 50, 255});
  auto bytes = png ? media::encodePng(*bitmap) : media::encodeJpeg(*bitmap, 1.0);
  return platform::crypto::base64Encode(*bytes);
}

// Two logged-in clients, buyer and seller, work on one sandbox, so a test can act on one side and
// look at the result from the other. Goods orders and payment orders are separate records;
// payByCard() joins them.
class SandboxMallTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kBuyer, kDemoPassword).code(), "0000");
    // The second client uses the same deployment as client_, so both talk to the same sandbox. It
    // takes up client_'s serial before it sends its first request, the login.
    seller_ = std::make_unique<SandboxClient>(client_->deployment());
    seller_->continueSerialOf(*client_);
    ASSERT_EQ(seller_->login(kSeller, kDemoPassword).code(), "0000");
  }

  // Flag "1" is a user's look at its own shop and makes the shop if there is none. Flag "2" finds
  // a shop by number and makes nothing. The mall's result stands in data["code"], beside the
  // general code().
  Reply shop(SandboxClient& as, const std::string& flag, const std::string& mobile) {
    return as.call("RQCommodityQuery", {{"mobileNo", mobile}, {"userName", ""}, {"flag", flag}});
  }
  // The seeded goods: 手工香皂 at 1999 fen, 竹编收纳筐 at 2550 fen.
  nlohmann::json sellerGoods() { return shop(*client_, "2", kSeller).data["list"]; }

  // The count is summed from the lines, so it agrees with them even in the refused cases, while
  // the amount is the caller's claim. The lines travel as JSON text inside one field.
  Reply orderGoods(const nlohmann::json& lines, int64_t amount, const std::string& seller = kSeller) {
    int64_t count = 0;
    // Counts must be texts here, since get<std::string>() throws on a number. "-1" is parsed and
    // sent on as it is.
    for (const auto& l : lines) count += std::stoll(l["count"].get<std::string>());
    return client_->call("RQCommodityOrderAdd", {{"buyersno", kBuyer},
                                                 {"sellerno", seller},
                                                 {"commoditycount", std::to_string(count)},
                                                 {"commoditypriceamount", std::to_string(amount)},
                                                 {"commoditylist", lines.dump(2)}});
  }
  // Two baskets (5100 fen) as the order screen sends them.
  std::string twoBaskets() {
    // The basket is the second seeded item: 2 * 2550 = 5100 fen.
    const auto basket = sellerGoods()[1];
    Reply r = orderGoods(nlohmann::json::array({{{"commodityid", basket["id"]}, {"count", "2"}}}), 5100);
    // gtest's ASSERT macros work only in functions returning void, so a failure is just recorded
    // here and the order number comes back empty.
    EXPECT_EQ(r.data["code"], "0000") << r.data.dump();
    return r.data.value("orderNo", "");
  }

  // The payment order of a goods order (a collection for `seller`) paid by card.
  Reply payByCard(const std::string& goodsOrder, int64_t fen, const std::string& seller = kSeller,
                  std::string* paymentOrder = nullptr) {
    // Paying takes two requests: this one opens a payment order whose orderDesc names the
    // receiving seller, and TorvaCardPay then charges the card and names the goods order in
    // c2corderid.
    Reply ordered = client_->call("RequestOrder", {{"merchantId", "0002000002"},
                                                   {"mobileNo", kBuyer},
                                                   {"productId", "0000000002"},
                                                   {"orderAmt", std::to_string(fen)},
                                                   {"orderDesc", seller},
                                                   {"orderRemark", "商品支付"},
                                                   {"payTool", "01"}});
    EXPECT_EQ(ordered.code(), "0000") << ordered["respDesc"];
    // Handed out before the card is charged, so a test can look up the payment order even when the
    // payment is refused.
    if (paymentOrder) *paymentOrder = ordered["orderId"];
    // The sandbox's chip reader reads the card for this order, serial and amount.
    IntegratedRead read;
    // Each read gets a new transaction number and serial: the first read gives 1 and "000911", the
    // second 2 and "000912". The serial keeps six digits up to read 89.
    read.transaction = ++chipReads_;
    const std::string serial = "0009" + std::to_string(10 + chipReads_);
    // Order id, serial and amount go in twice, once inside the card data and once as plain fields,
    // and both must come from the same variables to agree.
    return client_->call("TorvaCardPay", {{"mobileNo", kBuyer},
                                          {"cardInfo", integratedCardInfo(sandbox_->readerFile(), read,
                                                                          ordered["orderId"], serial, fen)},
                                          {"transLogNo", serial},
                                          {"cardPassword", "123456"},
                                          {"merchantId", "0002000002"},
                                          {"productId", "0000000002"},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", ordered["orderId"]},
                                          {"cardPayType", "01"},
                                          {"c2corderid", goodsOrder}});
  }
  // Read from the store in fen, so a credit is seen without another request.
  int64_t sellerBalance() { return sandbox_->store().accounts().balance(kSeller)->available; }
  nlohmann::json detail(SandboxClient& as, const std::string& orderNo) {
    return as.call("RQOrderQueryDetail", {{"orderId", orderNo}}).data;
  }

  std::unique_ptr<SandboxClient> seller_;
  // gtest builds a new fixture for each test, so the count starts at 0 every time.
  int chipReads_ = 0;
};

TEST_F(SandboxMallTest, TheSellersShopIsFoundByNumberAndAUsersOwnShopIsMadeAtItsFirstLook) {
  EXPECT_EQ(sandbox_->mallSeller().mobileNo, kSeller);
  EXPECT_EQ(sandbox_->mallSeller().password, kDemoPassword);
  Reply found = shop(*client_, "2", kSeller);
  ASSERT_EQ(found.code(), "0000");
  EXPECT_EQ(found.data["code"], "0000");
  EXPECT_EQ(found.data["mobile"], kSeller);
  EXPECT_EQ(found.data["shopname"], "周记小铺");
  ASSERT_EQ(found.data["list"].size(), 2u);
  // Goods prices are JSON numbers in fen, not texts in yuan.
  EXPECT_EQ(found.data["list"][0]["commodityprice"], 1999);
  EXPECT_EQ(found.data["list"][1]["commodityname"], "竹编收纳筐");

  // The buyer has no shop until looking at its own.
  EXPECT_EQ(shop(*seller_, "2", kBuyer).data["code"], "0102");
  // The seller's search just before answered "0102" and made nothing; this look by the owner makes
  // the shop.
  Reply own = shop(*client_, "1", kBuyer);
  EXPECT_EQ(own.data["code"], "0000");
  // The first name of a shop ends in the last four digits of its owner's number, here 8000 from
  // 13800138000.
  EXPECT_EQ(own.data["shopname"], "小店8000");
  EXPECT_TRUE(own.data["list"].empty());
  // The same id from the other client shows that the shop was stored and not just made up for one
  // reply.
  EXPECT_EQ(shop(*seller_, "2", kBuyer).data["shopid"], own.data["shopid"]);

  // The seeded pictures are served by the content server; an unknown goods is not.
  httplib::Client content(sandbox_->contentServerUrl());
  // The content server's certificate is checked against the sandbox's own CA file.
  content.set_ca_cert_path(sandbox_->keys().caFile);
  auto picture = content.Get("/PicService/ebpic.do?id=" + std::to_string(found.data["list"][0]["id"].get<int64_t>()) +
                             "&flag=0");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  // Judged from the bytes of the picture, whatever content type the server names.
  EXPECT_EQ(media::sniffFormat(media::Bytes(picture->body.begin(), picture->body.end())), media::ImageFormat::Jpeg);
  EXPECT_EQ(content.Get("/PicService/ebpic.do?id=999&flag=0")->status, 404);
}

TEST_F(SandboxMallTest, GoodsAreAddedWithinTheLimitsAndRemovedOnlyByTheirOwner) {
  // The space inside the name is kept, as the later listing shows. A name of spaces alone is
  // refused and leaves this one in place.
  ASSERT_EQ(seller_->call("RQShopNameUpdate", {{"mobileNo", kSeller}, {"shopname", "周记 杂货"}}).data["code"], "0000");
  EXPECT_EQ(seller_->call("RQShopNameUpdate", {{"mobileNo", kSeller}, {"shopname", "   "}}).data["code"], "0115");
  const std::string shopId = shop(*seller_, "1", kSeller).data["shopid"];
  // This look also makes the buyer's shop, so the first refused case names a shop that exists but
  // belongs to someone else.
  const std::string buyerShop = shop(*client_, "1", kBuyer).data["shopid"];
  // Starts from goods that would be accepted and replaces single fields, so each refusal has one
  // cause.
  auto add = [&](std::map<std::string, std::string> change) {
    Fields f = {{"shopid", shopId},         {"commodityname", "青花瓷碗"}, {"commoditytype", "1"},
                {"commodityprice", "1999"}, {"commoditydescri", "景德镇 手绘"}, {"imgurl", pictureOf(200, 200)},
                {"mobileNo", kSeller}};
    // Only fields already in the map are replaced. A misspelled key in a case would be ignored,
    // and the valid goods would be added.
    for (auto& [k, v] : f)
      if (auto it = change.find(k); it != change.end()) v = it->second;
    return seller_->call("RQCommodityAdd", f).data;
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> change;
    const char* code;
  };
  // Several cases lie just past a limit: 11 characters where 10 pass, 2000001 fen where 2000000
  // pass, a width of 201 where 200 passes.
  const Case refused[] = {
      {"another user's shop", {{"shopid", buyerShop}}, "0103"},
      {"name of 11 characters", {{"commodityname", "一二三四五六七八九十一"}}, "0104"},
      {"blank name", {{"commodityname", "  "}}, "0104"},
      {"type 4", {{"commoditytype", "4"}}, "0105"},
      {"price 0", {{"commodityprice", "0"}}, "0106"},
      {"price above 20000 yuan", {{"commodityprice", "2000001"}}, "0106"},
      {"price with decimals", {{"commodityprice", "19.99"}}, "0106"},
      {"blank description", {{"commoditydescri", "   "}}, "0107"},
      {"no picture", {{"imgurl", ""}}, "0108"},
      {"picture wider than 200", {{"imgurl", pictureOf(201, 200)}}, "0108"},
      {"PNG picture", {{"imgurl", pictureOf(100, 100, true)}}, "0108"},
      {"not Base64", {{"imgurl", "%%%%"}}, "0108"},
  };
  for (const auto& c : refused) EXPECT_EQ(add(c.change)["code"], c.code) << c.what;
  // Both upper limits at once. Ten of these characters are 30 bytes in UTF-8, so the name is
  // measured in characters.
  EXPECT_EQ(add({{"commodityname", "一二三四五六七八九十"}, {"commodityprice", "2000000"}})["code"], "0000");
  auto added = add({});
  ASSERT_EQ(added["code"], "0000");

  Reply listed = shop(*seller_, "1", kSeller);
  EXPECT_EQ(listed.data["shopname"], "周记 杂货");
  // Two seeded and two added goods: the refused ones left nothing behind. New goods go to the end,
  // so index 3 is the last one added.
  ASSERT_EQ(listed.data["list"].size(), 4u);
  EXPECT_EQ(listed.data["list"][3]["commodityprice"], 1999);
  EXPECT_EQ(listed.data["list"][3]["commoditydescri"], "景德镇 手绘");

  const std::string id = std::to_string(added["id"].get<int64_t>());
  // Another user's goods give the same code as goods already removed, as the third call shows.
  EXPECT_EQ(client_->call("RQCommodityDel", {{"commodityid", id}}).data["code"], "0109");
  EXPECT_EQ(seller_->call("RQCommodityDel", {{"commodityid", id}}).data["code"], "0000");
  EXPECT_EQ(seller_->call("RQCommodityDel", {{"commodityid", id}}).data["code"], "0109");
  EXPECT_EQ(shop(*client_, "2", kSeller).data["list"].size(), 3u);
  EXPECT_TRUE(sandbox_->store().mall().picture(std::stoll(id)));  // kept for old orders
}

TEST_F(SandboxMallTest, AnOrdersAmountIsWorkedOutFromTheShopsOwnPrices) {
  const auto goods = sellerGoods();
  const auto soap = goods[0]["id"], basket = goods[1]["id"];
  using nlohmann::json;
  // The id may be a number or a text; the count is a text, as orderGoods() requires.
  auto line = [](const json& id, const std::string& count) { return json{{"commodityid", id}, {"count", count}}; };
  struct Case {
    const char* what;
    json lines;
    int64_t amount;
    const char* seller;
    const char* code;
  };
  // Apart from the fault it names, a case is kept plausible: the soap listed twice comes with the
  // right sum, 2 * 1999 = 3998, so only the repetition can refuse it. Two baskets cost 5100, not
  // 5000.
  const Case cases[] = {
      {"another amount", json::array({line(basket, "2")}), 5000, kSeller, "0113"},
      {"count 0", json::array({line(basket, "0")}), 0, kSeller, "0111"},
      {"negative count", json::array({line(basket, "-1")}), 0, kSeller, "0111"},
      {"goods twice", json::array({line(soap, "1"), line(soap, "1")}), 3998, kSeller, "0111"},
      {"unknown goods", json::array({line(9999, "1")}), 1999, kSeller, "0112"},
      {"no goods", json::array(), 0, kSeller, "0111"},
      {"own shop", json::array({line(soap, "1")}), 1999, kBuyer, "0110"},
      {"seller without a shop", json::array({line(soap, "1")}), 1999, "13700137000", "0102"},
  };
  // Without this look the own-shop case would name a seller that has no shop, which is a different
  // refusal.
  shop(*client_, "1", kBuyer);  // the buyer's own shop exists
  for (const auto& c : cases) EXPECT_EQ(orderGoods(c.lines, c.amount, c.seller).data["code"], c.code) << c.what;

  // Ids as numbers or texts; 2 x 19.99 + 3 x 25.50.
  Reply placed = orderGoods(json::array({line(soap, "2"), line(std::to_string(basket.get<int64_t>()), "3")}), 11648);
  // In fen: 2 * 1999 + 3 * 2550 = 3998 + 7650 = 11648. The soap's id went as a number, the
  // basket's as a text.
  ASSERT_EQ(placed.data["code"], "0000") << placed.data.dump();
  const std::string orderNo = placed.data["orderNo"];
  // Order type "1" lists what the user bought, "2" what it sold.
  auto mine = client_->call("RQOrderQuery", {{"mobileNo", kBuyer}, {"ordertype", "1"}}).data["data"];
  // Just one order: the eight refused ones were not stored.
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["orderno"], orderNo);
  EXPECT_EQ(mine[0]["commoditypriceamount"], "11648");
  // A new order has status "2"; the payment tests see it become "3" when paid and "4" when
  // cancelled.
  EXPECT_EQ(mine[0]["orderstatus"], "2");
  EXPECT_EQ(mine[0]["sellerno"], kSeller);
  EXPECT_TRUE(client_->call("RQOrderQuery", {{"mobileNo", kBuyer}, {"ordertype", "2"}}).data["data"].empty());
  EXPECT_EQ(seller_->call("RQOrderQuery", {{"mobileNo", kSeller}, {"ordertype", "2"}}).data["data"][0]["buyersno"],
            kBuyer);

  auto d = detail(*seller_, orderNo);
  EXPECT_EQ(d["orderinfo"][0]["orderno"], orderNo);
  ASSERT_EQ(d["data"].size(), 2u);
  // Lines keep the order in which they were sent. The count is a text here while the price is a
  // number.
  EXPECT_EQ(d["data"][1]["commoditycount"], "3");
  EXPECT_EQ(d["data"][1]["commodityprice"], 2550);
  // Nobody else sees it.
  auto stranger = otherUser("13600136000", kDemoPassword);
  // "0014" is also the answer for an order number that does not exist, so a stranger learns
  // nothing from it.
  EXPECT_EQ(stranger->call("RQOrderQueryDetail", {{"orderId", orderNo}}).code(), "0014");
  EXPECT_EQ(stranger->call("RQUpdateOrder", {{"orderId", orderNo}}).code(), "0014");
  // A user without a passed identity check has no shop of its own.
  EXPECT_EQ(shop(*stranger, "1", "13600136000").data["code"], "0101");
  EXPECT_EQ(stranger->call("RQShopNameUpdate", {{"mobileNo", "13600136000"}, {"shopname", "小铺"}}).data["code"],
            "0101");
}

TEST_F(SandboxMallTest, ACardPaymentPaysItsGoodsOrderOnceAndCreditsTheSellerOnce) {
  const std::string orderNo = twoBaskets();
  // Taken before the payment, so the checks do not depend on the balance the seller starts with.
  const int64_t before = sellerBalance();
  Reply paid = payByCard(orderNo, 5100);
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_EQ(sellerBalance(), before + 5100);
  auto info = detail(*client_, orderNo)["orderinfo"][0];
  EXPECT_EQ(info["orderstatus"], "3");
  // Only the lengths are checked, eight digits for the date and six for the time, because this
  // fixture sets no fixed clock.
  EXPECT_EQ(info["paydate"].get<std::string>().size(), 8u);
  EXPECT_EQ(info["paytime"].get<std::string>().size(), 6u);

  // Paying it again through another payment order charges nothing.
  std::string second;
  // The new payment order itself is accepted, as payByCard() expects; the refusal comes with the
  // card payment, and the zero count below shows that nothing was charged.
  EXPECT_EQ(payByCard(orderNo, 5100, kSeller, &second).code(), "0015");
  EXPECT_EQ(sandbox_->store().payments().paymentCount(second), 0u);
  EXPECT_EQ(sellerBalance(), before + 5100);
  // The buyer cannot cancel a paid order.
  EXPECT_EQ(client_->call("RQUpdateOrder", {{"orderId", orderNo}}).code(), "0117");
}

TEST_F(SandboxMallTest, AGoodsOrderThatDoesNotFitThePaymentIsRefusedBeforeAnyCharge) {
  const std::string orderNo = twoBaskets();
  const int64_t before = sellerBalance();
  // Creates the user whose number the second case gives as seller. The client itself is not used
  // again.
  auto other = otherUser("13600136000", kDemoPassword);
  struct Case {
    const char* what;
    std::string goodsOrder;
    int64_t fen;
    std::string seller;
    const char* code;
  };
  // In the first case the payment order and the card agree on 5000 fen and only the goods order,
  // at 5100, differs.
  const Case cases[] = {
      {"another amount", orderNo, 5000, kSeller, "0016"},
      {"another seller", orderNo, 5100, "13600136000", "0027"},
      {"unknown goods order", "G2026010199999", 5100, kSeller, "0014"},
  };
  // The refused payments leave the goods order open: the buyer can still cancel it afterwards.
  for (const auto& c : cases) {
    std::string paymentOrder;
    EXPECT_EQ(payByCard(c.goodsOrder, c.fen, c.seller, &paymentOrder).code(), c.code) << c.what;
    EXPECT_EQ(sandbox_->store().payments().paymentCount(paymentOrder), 0u) << c.what;
  }
  // The seller cannot cancel; the buyer can, once; a cancelled order is not paid.
  EXPECT_EQ(seller_->call("RQUpdateOrder", {{"orderId", orderNo}}).code(), "0014");
  Reply cancelled = client_->call("RQUpdateOrder", {{"orderId", orderNo}});
  ASSERT_EQ(cancelled.code(), "0000");
  EXPECT_EQ(cancelled.data["value"], "取消成功");
  // The same code that a paid order gives: only an order still waiting for payment can be
  // cancelled.
  EXPECT_EQ(client_->call("RQUpdateOrder", {{"orderId", orderNo}}).code(), "0117");
  std::string paymentOrder;
  // Amount and seller are right this time, so the cancelled state alone causes the refusal.
  EXPECT_EQ(payByCard(orderNo, 5100, kSeller, &paymentOrder).code(), "0118");
  EXPECT_EQ(sandbox_->store().payments().paymentCount(paymentOrder), 0u);
  EXPECT_EQ(detail(*client_, orderNo)["orderinfo"][0]["orderstatus"], "4");
  // Covers all four refused payments of this test at once.
  EXPECT_EQ(sellerBalance(), before);
}

}  // namespace
}  // namespace lumo::sandbox::test
