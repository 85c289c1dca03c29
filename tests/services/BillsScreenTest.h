#pragma once
// What the fine and bill screen tests share: an in-process operator, the demo user logged in, a
// current order left over from a card-balance enquiry (so a hand-off that does not clear it
// shows), and an order request the operator refuses (so the form may hand off again).
#include <algorithm>
#include <string>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo::testing {

inline constexpr const char* kBillsOwnMobile = "13800138000";

class BillsScreenTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(
        platform::Value::dict({{"mobileNo", kBillsOwnMobile}, {"token", "t"}, {"userType", "00"}}));
    auto stale = ModelRQOrder::shareModelOrder();
    stale->orderType = 2;
    stale->needHandsign = true;
    stale->blesstype = "stale";
    operatorFake.reply("RequestOrder", R"({"respCode":"0099","respDesc":"暂不支持该交易"})");
  }
  // The fields every fine and bill order has, whatever came before it.
  static void expectFreshOrder(const ModelRQOrder& order) {
    EXPECT_EQ(order.orderType, 1u);
    EXPECT_FALSE(order.needHandsign);
    EXPECT_FALSE(order.blesstype.has_value());
    EXPECT_EQ(order.mobileNo, std::optional<std::string>(kBillsOwnMobile));
  }
};

}  // namespace lumo::testing
