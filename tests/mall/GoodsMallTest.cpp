// The goods mall's texts and the buyer's selection: types, prices and picture addresses of a
// goods record, the selection's pieces and amount (64-bit, never wrapped), the ordered list, the
// typed price read exactly, and the current order a goods order hands to payment.
#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>

#include "foundation/records/ModelRQOrder.h"
#include "mall/GoodsMall.h"

namespace lumo {
namespace {

using platform::Value;

Value goods(Value id, Value price, Value type = 1, const std::string& name = "竹编收纳筐") {
  return Value::dict({{"id", id},
                      {"commodityname", name},
                      {"commoditytype", type},
                      {"commodityprice", price},
                      {"commoditydescri", ""}});
}

TEST(GoodsTextsTest, ReadsTheRecordsTypePriceAndPicture) {
  const std::pair<Value, std::string> types[] = {{Value(1), "日用品"},
                                                 {Value("2"), "大宗物品"},
                                                 {Value(3), "其他"},
                                                 {Value(5), "未知"},
                                                 {Value(), "未知"}};
  for (const auto& [type, text] : types) EXPECT_EQ(GoodsTexts::typeString(type), text);
  // The shown price is the decimal value divided by 100; sums take the integer value (99 for 99.7).
  const std::pair<Value, std::string> prices[] = {
      {Value(12345), "￥123.45元"}, {Value("1999"), "￥19.99元"},  {Value("99.7"), "￥1.00元"},
      {Value(1999.9), "￥20.00元"}, {Value(" 25e2"), "￥25.00元"}, {Value("abc"), "￥0.00元"},
      {Value("inf"), "￥0.00元"},   {Value(), "￥0.00元"},
  };
  for (const auto& [price, text] : prices) EXPECT_EQ(GoodsTexts::priceText(price), text) << price.asString();
  EXPECT_EQ(GoodsTexts::integerValue(Value(" 99.5")), 99);
  EXPECT_EQ(GoodsTexts::integerValue(Value(99.5)), 99);
  EXPECT_EQ(GoodsTexts::integerValue(Value("abc")), 0);
  // Beyond 64 bits: the nearest bound, never 0.
  EXPECT_EQ(GoodsTexts::integerValue(Value("99999999999999999999")), INT64_MAX);
  EXPECT_EQ(GoodsTexts::integerValue(Value(" -99999999999999999999")), INT64_MIN);
  EXPECT_EQ(GoodsTexts::integerValue(Value(1e20)), INT64_MAX);
  const std::string base = "http://127.0.0.1:7004/PicService/ebpic.do?";
  EXPECT_EQ(GoodsTexts::pictureUrl(base, Value(42)), base + "id=42&flag=0");
  EXPECT_EQ(GoodsTexts::pictureUrl(base, Value("4&flag=1#")), base + "id=4%26flag%3D1%23&flag=0");
}

TEST(GoodsTextsTest, ATypedPriceBecomesFenExactly) {
  const std::pair<std::string, std::variant<int64_t, std::string>> cases[] = {
      {"19.99", int64_t{1999}},
      {"20000", int64_t{2000000}},
      {"0.1", int64_t{10}},
      {"20000.01", std::string(GoodsTexts::kPriceTooHigh)},
      {"abc", int64_t{0}},
      {"1.234", int64_t{123}},
      {"1.235", int64_t{124}},
      {"12元", int64_t{1200}},
      {".5", int64_t{50}},
      {"-5", int64_t{0}},
      {"20000.001", std::string(GoodsTexts::kPriceTooHigh)},
      {"99999999999999999999", std::string(GoodsTexts::kPriceTooHigh)},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(GoodsTexts::priceEntry(typed), want) << typed;
}

TEST(GoodsSelectionTest, CountsPiecesAndTheAmountOfTheSelection) {
  GoodsSelection s;
  const Value tenYuan = goods(1, 1000), basket = goods(2, "250");
  s.add(tenYuan);
  s.add(basket);
  s.add(tenYuan);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s.count(0), "2");
  EXPECT_EQ(s.pieces(), 3);
  EXPECT_EQ(s.amountFen(), 2250);
  // A stepper at 3 for the second; at 0 it goes.
  s.setCount(1, 3.0);
  EXPECT_EQ(s.count(1), "3");
  EXPECT_EQ(s.amountFen(), 2750);
  s.setCount(0, 0.0);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s.record(0), basket);
  // Counts x prices past 32 bits are summed in 64; past 64 they saturate, never wrap.
  s.clear();
  s.add(goods(3, 2000000));
  s.setCount(0, 5000.0);
  EXPECT_EQ(s.amountFen(), 10000000000);
  s.add(goods(4, "9000000000000000000"));
  s.add(goods(4, "9000000000000000000"));
  EXPECT_EQ(s.amountFen(), INT64_MAX);
  // A price too long for 64 bits does not drop out of the amount: it saturates it.
  s.clear();
  s.add(goods(5, 100));
  s.add(goods(6, "99999999999999999999"));
  EXPECT_EQ(s.amountFen(), INT64_MAX);
}

TEST(GoodsSelectionTest, ListsTheOrderedGoodsAsReceivedWithTheirCountsAsText) {
  GoodsSelection s;
  const Value basket = goods(17, 2550);
  s.add(basket);
  s.add(basket);
  EXPECT_EQ(s.pieces(), 2);
  EXPECT_EQ(s.amountFen(), 5100);
  auto list = nlohmann::json::parse(s.commodityListText());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (nlohmann::json{{"commodityid", 17},
                                     {"commodityname", "竹编收纳筐"},
                                     {"commoditytype", 1},
                                     {"commoditydescri", ""},
                                     {"commodityprice", 2550},
                                     {"count", "2"}}));
  EXPECT_NE(s.commodityListText().find('\n'), std::string::npos);  // pretty-printed

  // A record without a description leaves out only that member.
  GoodsSelection bare;
  Value noDescription = goods(18, "990");
  noDescription.mutableDict().erase("commoditydescri");
  bare.add(noDescription);
  EXPECT_EQ(nlohmann::json::parse(bare.commodityListText())[0],
            (nlohmann::json{{"commodityid", 18},
                            {"commodityname", "竹编收纳筐"},
                            {"commoditytype", 1},
                            {"commodityprice", "990"},
                            {"count", "1"}}));
}

TEST(GoodsTextsTest, HandsTheGoodsOrderToCardPaymentWithASignature) {
  ModelRQOrder order;
  ASSERT_TRUE(GoodsTexts::fillHandOff(order, "13800138000", "13500135000", 5100, "G20261213000001"));
  EXPECT_EQ(order.orderType, 1u);
  EXPECT_EQ(order.merchantId, "0002000002");
  EXPECT_EQ(order.productId, "0000000002");
  EXPECT_EQ(order.orderAmount, 5100);
  EXPECT_EQ(order.realAmount, 5100);
  EXPECT_EQ(order.orderDesc, "13500135000");
  EXPECT_EQ(order.c2corderid, "G20261213000001");
  EXPECT_EQ(order.cardPayType, "01");
  EXPECT_TRUE(order.needHandsign);
  EXPECT_EQ(order.payTypeDics, Value::dict({{"0000000", "刷卡支付"}}));
  // An amount the order record cannot hold changes nothing.
  ModelRQOrder untouched;
  EXPECT_FALSE(
      GoodsTexts::fillHandOff(untouched, "13800138000", "13500135000", int64_t{INT32_MAX} + 1, "G1"));
  EXPECT_EQ(untouched.orderAmount, 0);
  EXPECT_FALSE(untouched.c2corderid);
}

}  // namespace
}  // namespace lumo
