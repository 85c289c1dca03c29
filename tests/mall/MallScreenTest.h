#pragma once
// The mall screens' fixture: the in-process operator, a logged-in buyer, a current order left
// with a stale gift field (a hand-off must clear it) and payment orders refused by the server.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/TableView.h"
#include "support/AppTest.h"

namespace lumo::testing {

class MallScreenTest : public AppTest {
 protected:
  static constexpr const char* kMallBuyer = "13800138000";
  static constexpr const char* kMallSeller = "13500135000";

  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(
        platform::Value::dict({{"mobileNo", kMallBuyer}, {"token", "t"}, {"userType", "00"}}));
    auto stale = ModelRQOrder::shareModelOrder();
    stale->blesstype = "stale";
    stale->orderType = 2;
    operatorFake.reply("RequestOrder", R"({"respCode":"0099","respDesc":"暂不支持该交易"})");
  }
  // The rows of `table` whose content reaches below the row's own height, as "section.row" texts.
  static std::vector<std::string> rowsOverflowing(const platform::TableView& table) {
    std::vector<std::string> out;
    for (auto* cell : table.visibleCells()) {
      auto ip = table.indexPathForCell(cell);
      if (!ip) continue;
      const double height = table.rectForRowAtIndexPath(*ip).height();
      for (const auto& sub : cell->contentView().subviews())
        if (sub->frame().maxY() > height) {
          out.push_back(std::to_string(ip->section) + "." + std::to_string(ip->row));
          break;
        }
    }
    return out;
  }
  static bool said(const std::string& text) {
    auto m = shortMessages();
    return std::find(m.begin(), m.end(), text) != m.end();
  }
};

}  // namespace lumo::testing
