// What the buyer's goods screens make of replies they cannot use: an unreadable reply says the
// network error, a refusal its own text as it comes (outer or inner, an empty one too), and
// nothing is handed to payment; and the order confirmation's totals for the examples of a selection.
#include <algorithm>

#include "foundation/records/ModelRQOrder.h"
#include "mall/GoodsOrderScreens.h"
#include "mall/GoodsScreens.h"
#include "mall/MallScreenTest.h"

namespace lumo {
namespace {

using platform::Value;

constexpr const char* kNetworkError = "网络错误，请稍后重试";

Value goodsRecord(Value id, Value price) {
  return Value::dict({{"id", id},
                      {"commodityname", "竹编收纳筐"},
                      {"commoditytype", 3},
                      {"commodityprice", price},
                      {"commoditydescri", ""}});
}

class GoodsRepliesTest : public testing::MallScreenTest {
 protected:
  // `operation` answered with `body` (HTTP 200) as it is, or with `dataJson` in "data".
  void answer(const std::string& operation, const std::string& body, const std::string& dataJson) {
    if (!dataJson.empty()) {
      operatorFake.reply(operation, dataJson);
      return;
    }
    operatorFake.replyWith([operation, body](const std::string& op, const std::string&) {
      return op == operation ? sim::TestReply::text(200, body) : sim::TestReply::text(500, "");
    });
  }
  // The screen that sends `operation`, made to send it once.
  void send(const std::string& operation) {
    if (operation == "RQCommodityQuery") {
      auto lookup = std::make_shared<GoodsListViewController>();
      showInStack(lookup);
      lookup->searchBar().setText(kMallSeller);
      lookup->requestShopData();
    } else if (operation == "RQCommodityOrderAdd") {
      auto selection = std::make_shared<GoodsSelection>();
      selection->add(goodsRecord(17, 2550));
      auto order = std::make_shared<GoodsOrderViewController>();
      order->setSelectDic(selection);
      order->setSellerPhone(kMallSeller);
      showInStack(order);
      order->submitAction();
    } else if (operation == "RQOrderQuery") {
      showInStack(std::make_shared<GoodsOrderListViewController>());
    } else {
      auto detail = std::make_shared<GoodsOrderDetailViewController>();
      detail->setOrderId("G1");
      showInStack(detail);
      if (operation == "RQUpdateOrder") {
        idle();
        detail->requestOrderCancel();
      }
    }
    idle();
  }
};

// A reply that cannot be read says the network error; a server's refusal is its answer, shown in
// its own words as they come, an empty text too: never as a network error.
TEST_F(GoodsRepliesTest, AnUnreadableReplySaysTheNetworkErrorARefusalItsOwnText) {
  struct Case {
    const char* operation;
    const char* body;      // HTTP 200 body, when `dataJson` is empty
    const char* dataJson;  // the reply's "data"
    const char* says;
  };
  const Case cases[] = {
      {"RQCommodityQuery", "not a reply", "", kNetworkError},
      // A document that reads but is no operation's reply: its (missing) text, as any other reply.
      {"RQCommodityQuery", "<html>busy</html>", "", ""},
      {"RQCommodityQuery", "", R"({"respCode":"0099"})", ""},
      {"RQCommodityQuery", "", R"({"respCode":"0000","code":"0102"})", ""},
      {"RQCommodityQuery", "", R"({"respCode":"0099","respDesc":"系统繁忙"})", "系统繁忙"},
      {"RQCommodityOrderAdd", "not a reply", "", kNetworkError},
      {"RQCommodityOrderAdd", "", R"({"respCode":"0099"})", ""},
      {"RQCommodityOrderAdd", "", R"({"respCode":"0099","respDesc":""})", ""},
      {"RQCommodityOrderAdd", "", R"({"respCode":"0000","code":"0113"})", ""},
      {"RQCommodityOrderAdd", "", R"({"respCode":"0000","code":"0113","value":"商品已下架"})", "商品已下架"},
      {"RQOrderQuery", "<Zoral", "", kNetworkError},
      {"RQOrderQuery", "", R"({"respCode":"0099"})", ""},
      {"RQOrderQueryDetail", "{}", "", kNetworkError},
      {"RQOrderQueryDetail", "", R"({"respCode":"0099"})", ""},
      {"RQUpdateOrder", "", R"({"respCode":"0099"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.body + c.dataJson);
    answer(c.operation, c.body, c.dataJson);
    if (std::string(c.operation) == "RQUpdateOrder")
      operatorFake.reply("RQOrderQueryDetail",
                         R"({"respCode":"0000","orderinfo":[{"orderno":"G1","orderstatus":"2"}],"data":[]})");
    const size_t shown = shortMessages().size();
    send(c.operation);
    ASSERT_EQ(operatorFake.postedOf(c.operation).empty(), false);
    const auto messages = shortMessages();
    ASSERT_GT(messages.size(), shown);
    EXPECT_EQ(messages.back(), c.says);
    EXPECT_EQ(
        std::count(messages.begin() + static_cast<std::ptrdiff_t>(shown), messages.end(), kNetworkError),
        std::string(c.says) == kNetworkError ? 1 : 0)
        << "the network error only for a reply that cannot be read";
    EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());  // nothing handed to payment
    operatorFake.replyWith(nullptr);
  }
}

// The order confirmation's count, amount and total row: the examples of a selection.
TEST_F(GoodsRepliesTest, TheOrderConfirmationTotalsTheSelection) {
  struct Case {
    const char* what;
    std::vector<std::pair<Value, int>> picks;  // goods record, taps
    int64_t count, amountFen;
    const char* total;
    const char* row = nullptr;  // a goods row's unit price, shown by its decimal value
  };
  const Case cases[] = {
      {"one goods twice", {{goodsRecord(17, 2550), 2}}, 2, 5100, "总金额：￥51.00元"},
      {"two goods", {{goodsRecord(1, 1000), 2}, {goodsRecord(2, "250"), 3}}, 5, 2750, "总金额：￥27.50元"},
      {"a price with a fraction", {{goodsRecord(3, "99.5"), 1}}, 1, 99, "总金额：￥0.99元"},
      {"a fraction summed whole, shown as it is",
       {{goodsRecord(4, "99.7"), 1}},
       1,
       99,
       "总金额：￥0.99元",
       "￥1.00元"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto selection = std::make_shared<GoodsSelection>();
    for (const auto& [record, taps] : c.picks)
      for (int i = 0; i < taps; ++i) selection->add(record);
    auto order = std::make_shared<GoodsOrderViewController>();
    order->setSelectDic(selection);
    order->setSellerPhone(kMallSeller);
    showInStack(order);
    idle();
    EXPECT_EQ(order->commoditycount(), c.count);
    EXPECT_EQ(order->commoditypriceamount(), c.amountFen);
    EXPECT_TRUE(driver.screenContains(c.total)) << driver.screenText();
    if (c.row) {
      EXPECT_TRUE(driver.screenContains(c.row)) << driver.screenText();
    }
  }
}

}  // namespace
}  // namespace lumo
