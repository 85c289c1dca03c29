// The buyer's road of the goods mall against an in-process operator: the lookup (number checked,
// list and seller emptied when it starts, the seller the number its answer was sent for), taps
// adding pieces, the cart's stepper, and the order screen placing one order at a time and handing
// a fresh card order of the exact amount to payment, after which the lookup shows nothing selected.
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "mall/GoodsScreens.h"
#include "mall/MallScreenTest.h"
#include "platform/ui/NavigationController.h"

namespace lumo {
namespace {

using platform::Value;

constexpr const char* kShopReply =
    R"({"respCode":"0000","respDesc":"成功","code":"0000","value":"查询成功","mobile":"13500135000",)"
    R"("shopname":"周记小铺","shopid":"1","list":[)"
    R"({"id":1,"commodityname":"手工香皂","commoditytype":1,"commodityprice":1999,"commoditydescri":"100克"},)"
    R"({"id":17,"commodityname":"竹编收纳筐","commoditytype":3,"commodityprice":2550,"commoditydescri":""}]})";

class GoodsScreensTest : public testing::MallScreenTest {
 protected:
  void SetUp() override {
    MallScreenTest::SetUp();
    operatorFake.reply("RQCommodityQuery", kShopReply);
    lookup = std::make_shared<GoodsListViewController>();
    showInStack(lookup);
    idle();
  }
  void search(const std::string& number) {
    lookup->searchBar().setText(number);
    lookup->searchBarSearchButtonClicked(lookup->searchBar());
  }
  std::shared_ptr<GoodsOrderViewController> openOrder() {
    lookup->submitAction();
    idle();
    auto* nav = lookup->navigationController();
    return std::dynamic_pointer_cast<GoodsOrderViewController>(nav->viewControllers().back());
  }

  std::shared_ptr<GoodsListViewController> lookup;
};

TEST_F(GoodsScreensTest, TheLookupListsTheSellersGoodsAndTapsAddPieces) {
  search("1390013");
  idle();
  EXPECT_TRUE(said(GoodsListViewController::kWrongNumber));
  EXPECT_TRUE(operatorFake.postedOf("RQCommodityQuery").empty());

  search(kMallSeller);
  idle();
  ASSERT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), 1u);
  const std::string posted = operatorFake.postedOf("RQCommodityQuery")[0].text;
  EXPECT_NE(posted.find("13500135000"), std::string::npos);
  ASSERT_EQ(lookup->listArray().size(), 2u);
  EXPECT_EQ(lookup->sellerPhone(), kMallSeller);
  EXPECT_EQ(lookup->shopNameLabel().text(), "周记小铺");
  // The shop header heads the list; the goods rows hold their content.
  EXPECT_NE(lookup->tableView().headerViewForSection(0), nullptr);
  EXPECT_TRUE(rowsOverflowing(lookup->tableView()).empty());

  for (int row : {1, 1, 0}) lookup->updateSelectDictionary(static_cast<size_t>(row));
  EXPECT_EQ(lookup->goodsCountLabel().text(), "3");
  EXPECT_EQ(lookup->priceLabel().text(), "订单金额：￥70.99元");
  // A number of 10 digits is refused before anything is cleared or sent.
  search("1350013500");
  idle();
  EXPECT_TRUE(said(GoodsListViewController::kWrongNumber));
  EXPECT_EQ(lookup->goodsCountLabel().text(), "3");
  EXPECT_EQ(lookup->listArray().size(), 2u);
  EXPECT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), 1u);

  // A new lookup empties the selection, the list and the seller as it starts; a refused one
  // leaves them empty.
  operatorFake.reply("RQCommodityQuery", R"({"respCode":"0000","code":"0102","value":"该用户尚未开通店铺"})");
  search("13700137000");
  EXPECT_TRUE(lookup->listArray().empty());
  EXPECT_TRUE(lookup->sellerPhone().empty());
  EXPECT_EQ(lookup->goodsCountLabel().text(), "0");
  idle();
  EXPECT_TRUE(said("该用户尚未开通店铺"));
  EXPECT_TRUE(lookup->listArray().empty());
  EXPECT_EQ(lookup->tableView().headerViewForSection(0), nullptr) << "no shop, no header";
  lookup->submitAction();
  EXPECT_TRUE(said(GoodsListViewController::kNothingSelected));

  // The seller is the number looked up, also when the shop's reply names no owner's phone.
  operatorFake.reply("RQCommodityQuery", R"({"respCode":"0000","code":"0000","shopname":"小铺",)"
                                         R"("list":[{"id":3,"commodityname":"茶","commodityprice":500}]})");
  search("13700137000");
  idle();
  EXPECT_EQ(lookup->sellerPhone(), "13700137000");

  // "订单" is a plain titled bar item, as "下单" is.
  const auto& orders = lookup->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->title(), "订单");
  EXPECT_EQ(orders->style(), platform::BarButtonItemStyle::Plain);
  EXPECT_EQ(orders->customView(), nullptr);
}

TEST_F(GoodsScreensTest, EachLookupReplyIsShownAsItSays) {
  // The keyboard is up for the number as soon as the screen shows.
  EXPECT_TRUE(lookup->searchBar().searchField().isFirstResponder());
  struct Case {
    const char* reply;
    const char* says;
    const char* title;  // the screen's title afterwards; the shop header shows with a shop name only
    size_t rows;
  };
  const Case cases[] = {
      {kShopReply, nullptr, "周记小铺", 2},
      {R"({"respCode":"0000","code":"0000","mobile":"13500135000","shopname":"空铺","list":[]})",
       GoodsListViewController::kNoGoods, "空铺", 0},
      {R"({"respCode":"0000","code":"0000","mobile":"13500135000","shopname":"空铺"})",
       GoodsListViewController::kNoGoods, "空铺", 0},
      {R"({"respCode":"0000","code":"0102","value":"该用户尚未开通店铺"})", "该用户尚未开通店铺", "", 0},
      {R"({"respCode":"0099","respDesc":"系统繁忙"})", "系统繁忙", "", 0},
  };
  for (const auto& c : cases) {
    operatorFake.reply("RQCommodityQuery", c.reply);
    search(kMallSeller);
    idle();
    if (c.says) {
      EXPECT_TRUE(said(c.says)) << c.reply;
    }
    EXPECT_EQ(lookup->title(), c.title) << c.reply;
    EXPECT_EQ(lookup->listArray().size(), c.rows) << c.reply;
    EXPECT_EQ(lookup->tableView().headerViewForSection(0) != nullptr, *c.title != '\0') << c.reply;
  }

  // Switched off: nothing is sent and the selection stays.
  operatorFake.reply("RQCommodityQuery", kShopReply);
  search(kMallSeller);
  idle();
  lookup->updateSelectDictionary(0);
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{"RQCommodityQuery.Req_1111111111_1111111111", Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  const size_t sent = operatorFake.postedOf("RQCommodityQuery").size();
  search(kMallSeller);
  idle();
  EXPECT_EQ(operatorFake.postedOf("RQCommodityQuery").size(), sent);
  EXPECT_EQ(lookup->goodsCountLabel().text(), "1");
  EXPECT_EQ(lookup->listArray().size(), 2u);
}

TEST_F(GoodsScreensTest, TheCartsStepperChangesAndRemovesGoods) {
  search(kMallSeller);
  idle();
  lookup->updateSelectDictionary(0);
  lookup->updateSelectDictionary(1);
  auto cart = std::make_shared<GoodsCarListViewController>();
  cart->setSelectDic(lookup->selectDictionary());
  lookup->navigationController()->pushViewController(cart, false);
  idle();
  // Each goods row is as high as its two lines and its stepper.
  EXPECT_EQ(cart->tableView().visibleCells().size(), 3u);
  EXPECT_TRUE(rowsOverflowing(cart->tableView()).empty());
  ASSERT_TRUE(driver.tap("moreBtn1").ok);
  ASSERT_TRUE(driver.tap("moreBtn1").ok);
  ASSERT_TRUE(driver.tap("moreBtn1").ok);
  idle();
  EXPECT_EQ(lookup->selectDictionary()->amountFen(), 1999 + 4 * 2550);
  EXPECT_TRUE(driver.screenContains("总金额：￥121.99元")) << driver.screenText();
  // A row is drawn again in its own cell: one count, the new one, and a stepper that still answers.
  std::vector<std::string> counts;
  for (auto* v : driver.findAll("countLabel")) counts.push_back(dynamic_cast<platform::Label*>(v)->text());
  EXPECT_EQ(counts, (std::vector<std::string>{"1件", "4件"}));
  ASSERT_TRUE(driver.tap("fewerBtn0").ok);
  idle();
  ASSERT_EQ(lookup->selectDictionary()->size(), 1u);
  EXPECT_EQ(lookup->selectDictionary()->record(0)["id"].asInt(), 17);
  lookup->navigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(lookup->goodsCountLabel().text(), "4");

  // A swipe takes out exactly its goods; the total row offers none. With nothing left only the
  // total row stays, at 0.00, and the lookup has nothing to order.
  lookup->updateSelectDictionary(0);
  lookup->navigationController()->pushViewController(cart, false);
  idle();
  EXPECT_FALSE(cart->tableView_canEditRowAtIndexPath(cart->tableView(), {0, 0}));
  ASSERT_TRUE(cart->tableView_canEditRowAtIndexPath(cart->tableView(), {1, 1}));
  cart->tableView_commitEditingStyle_forRowAtIndexPath(cart->tableView(), platform::CellEditingStyle::Delete,
                                                       {1, 0});
  ASSERT_EQ(lookup->selectDictionary()->size(), 1u);
  EXPECT_EQ(lookup->selectDictionary()->record(0)["id"].asInt(), 1);
  cart->tableView_commitEditingStyle_forRowAtIndexPath(cart->tableView(), platform::CellEditingStyle::Delete,
                                                       {1, 0});
  idle();
  EXPECT_EQ(cart->tableView().visibleCells().size(), 1u);
  EXPECT_TRUE(driver.screenContains("总金额：￥0.00元")) << driver.screenText();
  lookup->navigationController()->popViewControllerAnimated(false);
  idle();
  lookup->submitAction();
  EXPECT_TRUE(said(GoodsListViewController::kNothingSelected));

  // A count above the stepper's top steps down from the count itself, one piece at a time (and no
  // higher: "+" stops at the top or at the count).
  for (int tap = 0; tap < 150; ++tap) lookup->updateSelectDictionary(0);
  lookup->editGoodsList();
  idle();
  ASSERT_TRUE(driver.tap("fewerBtn0").ok);
  idle();
  EXPECT_EQ(lookup->selectDictionary()->count(0), "149");
  ASSERT_TRUE(driver.tap("moreBtn0").ok);
  idle();
  EXPECT_EQ(lookup->selectDictionary()->count(0), "149");
}

TEST_F(GoodsScreensTest, AnOrderIsPlacedOnceAndHandedToCardPaymentFresh) {
  search(kMallSeller);
  idle();
  lookup->updateSelectDictionary(1);
  lookup->updateSelectDictionary(1);
  auto order = openOrder();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->commoditycount(), 2);
  EXPECT_EQ(order->commoditypriceamount(), 5100);
  // The record's values go as they came (numbers stay numbers); the count is always text.
  const auto list = Value::parseJson(order->commoditylist());
  ASSERT_TRUE(list && list->isArray());
  const Value expected = Value::array({Value::dict({{"commodityid", 17},
                                                    {"commodityname", "竹编收纳筐"},
                                                    {"commoditytype", 3},
                                                    {"commoditydescri", ""},
                                                    {"commodityprice", 2550},
                                                    {"count", "2"}})});
  EXPECT_EQ(*list, expected);
  EXPECT_TRUE(rowsOverflowing(order->tableView()).empty());
  // "下单" is a plain titled bar item.
  const auto& place = order->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(place);
  EXPECT_EQ(place->title(), "下单");
  EXPECT_EQ(place->style(), platform::BarButtonItemStyle::Plain);
  EXPECT_EQ(place->customView(), nullptr);

  // A refusal hands nothing over and lets the order be sent again.
  operatorFake.reply("RQCommodityOrderAdd",
                     R"({"respCode":"0000","code":"0113","value":"订单金额不符，请重新下单"})");
  order->submitAction();
  idle();
  EXPECT_TRUE(said("订单金额不符，请重新下单"));
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());

  operatorFake.reply("RQCommodityOrderAdd",
                     R"({"respCode":"0000","code":"0000","orderNo":"G20261213000001"})");
  order->submitAction();
  order->rightAction();  // "下单" again while it runs: nothing
  EXPECT_TRUE(order->submitting());
  idle();
  const auto placed = operatorFake.postedOf("RQCommodityOrderAdd");
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_NE(placed[1].text.find("5100"), std::string::npos);
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u);
  auto current = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(current->orderType, 1u);
  EXPECT_EQ(current->orderAmount, 5100);
  EXPECT_EQ(current->realAmount, 5100);
  EXPECT_EQ(current->orderDesc, std::optional<std::string>(kMallSeller));
  EXPECT_EQ(current->c2corderid, std::optional<std::string>("G20261213000001"));
  EXPECT_TRUE(current->needHandsign);
  EXPECT_FALSE(current->blesstype.has_value());  // nothing of an earlier order
  EXPECT_EQ(lookup->goodsCountLabel().text(), "0");
  EXPECT_EQ(lookup->priceLabel().text(), "订单金额：￥0.00元");
  // Shown again after the hand-off, the screen finds nothing selected and leaves at once.
  // (A screen is put on top first, so that going back to the order screen shows it again whether
  // or not the payment screen came in the meantime.)
  auto* nav = lookup->navigationController();
  nav->pushViewController(std::make_shared<platform::ViewController>(), false);
  idle();
  nav->popToViewController(order.get(), false);
  idle();
  EXPECT_EQ(nav->viewControllers().back(), lookup);
}

TEST_F(GoodsScreensTest, AnOrderOfNoMoneyIsRefusedWithItsOwnText) {
  operatorFake.reply("RQCommodityQuery", R"({"respCode":"0000","code":"0000","shopname":"小铺",)"
                                         R"("list":[{"id":3,"commodityname":"茶","commodityprice":0}]})");
  search(kMallSeller);
  idle();
  lookup->updateSelectDictionary(0);
  auto order = openOrder();
  ASSERT_TRUE(order);
  order->rightAction();
  idle();
  EXPECT_TRUE(said(GoodsTexts::kAmountInvalid));
  EXPECT_FALSE(said(GoodsTexts::kAmountTooLarge));
  EXPECT_TRUE(operatorFake.postedOf("RQCommodityOrderAdd").empty());
}

}  // namespace
}  // namespace lumo
