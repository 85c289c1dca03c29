// "近一个月订单" against an in-process operator: the order cells with their state colours and
// pictures, the pull past the end of the list that asks for the next page, and the page size the
// replies name.
#include <gtest/gtest.h>

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/Image.h"
#include "support/AppTest.h"
#include "travel/train/TrainOrderHistoryCell.h"
#include "travel/train/TrainOrderHistoryViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr int kTotal = 10;  // eight on page 1, two on page 2, none after

std::string order(int i, const std::string& state) {
  return R"({"TRAIN_NO":"D70)" + std::to_string(i) +
         R"(","DEP":"北京","ARR":"上海虹桥","GO_TIME":"18:05","TO_TIME":"23:59","GO_DATE":"2027-01-0)" +
         std::to_string(i % 9 + 1) + R"(","STATE":")" + state + R"(","AMOUNT":"435.00"})";
}

class TrainOrderHistoryTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    operatorFake.replyWith([this](const std::string& op, const std::string& posted) {
      const int page = std::stoi(testing::childText(posted, "page").value_or("1"));
      std::string rows;
      for (int i = (page - 1) * 8; i < std::min(page * 8, kTotal); ++i)
        rows += (rows.empty() ? "" : ",") + order(i, states[static_cast<size_t>(i) % states.size()]);
      return sim::TestReply::xml(testing::rspXml(
          op, R"({"respCode":"0000","resultBean":{"PAGE":")" + std::to_string(page) + R"(","TOTAL":")" +
                  std::to_string(kTotal) + R"(",)" + pageSizeField + R"("DATA":[)" + rows + "]}}"));
    });
    open();
  }
  void open() {
    const size_t before = operatorFake.postedTexts("GetHistoryOrderList").size();
    screen = std::make_shared<TrainOrderHistoryViewController>();
    showInStack(screen);
    EXPECT_TRUE(waitForPosts("GetHistoryOrderList", before + 1));
    idle();
  }
  std::vector<std::string> sent(const char* field) {
    std::vector<std::string> out;
    for (const auto& text : operatorFake.postedTexts("GetHistoryOrderList"))
      out.push_back(testing::childText(text, field).value_or(""));
    return out;
  }
  std::vector<std::string> pages() { return sent("page"); }
  // A finger at the end of the list pulls it `points` further and lets go.
  void pull(double points) {
    auto* table = driver.findAs<TableView>("tableView");
    table->setContentOffset({0, table->maxOffset().y});
    table->drag(0, points);
    idle();
  }

  // The replies' page size field, with its comma ("" leaves it out).
  std::string pageSizeField = R"("PAGESIZE":"8",)";
  static inline const std::vector<std::string> states = {"申请退票", "成交(有退票)", "已取消", "处理中"};
  std::shared_ptr<TrainOrderHistoryViewController> screen;
};

TEST_F(TrainOrderHistoryTest, EachStateColoursItsTextAndPicksItsBackground) {
  auto* table = driver.findAs<TableView>("tableView");
  ASSERT_EQ(table->numberOfSections(), 8);
  const struct {
    int section;
    std::optional<Color> color;
    const char* picture;
  } cases[] = {
      {0, Color::rgb(242 / 255.0, 128 / 255.0, 35 / 255.0), "train_order_notyet.png"},
      {1, Color::rgb(116 / 255.0, 90 / 255.0, 158 / 255.0), "train_order_already.png"},
      {2, Color::rgb(180 / 255.0, 180 / 255.0, 180 / 255.0), "train_order_cancel.png"},
      {3, std::nullopt, ""},
  };
  const Color plain = TrainOrderHistoryCell().state()->textColor();
  for (const auto& c : cases) {
    auto* cell = dynamic_cast<TrainOrderHistoryCell*>(table->cellForRowAtIndexPath({c.section, 0}));
    ASSERT_NE(cell, nullptr) << c.section;
    EXPECT_EQ(cell->state()->text(), states[static_cast<size_t>(c.section)]);
    EXPECT_EQ(cell->state()->textColor(), c.color.value_or(plain)) << c.section;
    auto picture = cell->stateBackground()->image();
    EXPECT_EQ(picture ? picture->name() : "", c.picture) << c.section;
    if (picture) {
      EXPECT_TRUE(picture->found()) << c.picture << " is shipped";
    }
    EXPECT_EQ(cell->trainNo()->text(), "D70" + std::to_string(c.section));
    EXPECT_EQ(cell->outCity()->text(), "北京");
    EXPECT_EQ(cell->arrayCity()->text(), "上海虹桥");
    EXPECT_EQ(cell->goTime()->text(), "18:05");
    EXPECT_EQ(cell->toTime()->text(), "23:59");
    EXPECT_EQ(cell->amount()->text(), "￥435.00");
  }
  // A reused cell takes the colour and picture of its new state, not of the one before.
  TrainOrderHistoryCell cell;
  cell.initCellData(Value::dict({{"STATE", "新订单"}}));
  cell.initCellData(Value::dict({{"STATE", "处理中"}}));
  EXPECT_EQ(cell.state()->textColor(), plain);
  EXPECT_EQ(cell.stateBackground()->image(), nullptr);
}

TEST_F(TrainOrderHistoryTest, APullOf44PointsPastTheEndLoadsTheNextPage) {
  ASSERT_EQ(screen->list().size(), 8u);
  EXPECT_NE(screen->loadFooterView(), nullptr) << "orders remain";
  EXPECT_FALSE(driver.screenContains("加载更多")) << driver.screenText();
  pull(30);
  EXPECT_EQ(pages(), std::vector<std::string>{"1"});
  EXPECT_EQ(screen->loadLabel()->text(), "上拉加载更多...");
  pull(50);
  EXPECT_EQ(pages(), (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(screen->list().size(), 10u);
  EXPECT_FALSE(screen->isLoadLoading());
  EXPECT_EQ(screen->loadFooterView(), nullptr) << "every order is shown";
  // The pull still asks once all are shown; an empty page keeps the rows and the page.
  pull(50);
  EXPECT_EQ(pages(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(said("查询结果为空!"));
  EXPECT_EQ(screen->list().size(), 10u);
  EXPECT_EQ(screen->page(), "2");
  EXPECT_FALSE(screen->isLoadLoading());
  // A tap on a row changes nothing; "刷新" held back by the trade switch leaves the page as it was.
  driver.findAs<TableView>("tableView")->userSelectRow({0, 0});
  ModelTradeControl::setModelTradeControlData(
      Value::dict({{"GetHistoryOrderList.Req_1111111111_1111111111",
                    Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  screen->refreshOrders();
  idle();
  EXPECT_EQ(pages().size(), 3u);
  EXPECT_EQ(screen->list().size(), 10u);
  EXPECT_EQ(screen->page(), "2");
  ModelTradeControl::setModelTradeControlData(Value::dict());
  // "刷新" starts again at page 1, whose reply replaces the rows.
  screen->refreshOrders();
  idle();
  EXPECT_EQ(pages().back(), "1");
  EXPECT_EQ(screen->list().size(), 8u);
}

TEST_F(TrainOrderHistoryTest, TheFirstRequestAsksForTheLastThirtyDays) {
  // 2015-03-31 12:00 UTC: the same calendar day in any zone within eleven hours of it.
  Clock::useVirtual(*wallTimeFromUnixSeconds(1427803200));
  open();
  EXPECT_EQ(sent("beginDate").back(), "2015-03-01");
  EXPECT_EQ(sent("endDate").back(), "2015-03-31");
  EXPECT_EQ(pages().back(), "1");
  EXPECT_EQ(sent("pageSize").back(), "8");
}

// The next page is asked in the size the last reply named; a reply naming none, or none readable,
// leaves the size asked before (eight at first) and still shows its orders.
TEST_F(TrainOrderHistoryTest, TheNextPageIsAskedInThePageSizeTheReplyNamed) {
  const struct {
    const char* field;
    const char* next;
  } cases[] = {
      {R"("PAGESIZE":"5",)", "5"},   {R"("PAGESIZE":"12",)", "12"},
      {R"("PAGESIZE":10,)", "10"},   {"", "8"},
      {R"("PAGESIZE":"",)", "8"},    {R"("PAGESIZE":"abc",)", "8"},
      {R"("PAGESIZE":"0",)", "8"},   {R"("PAGESIZE":"-4",)", "8"},
      {R"("PAGESIZE":"5.5",)", "8"}, {R"("PAGESIZE":null,)", "8"},
  };
  for (const auto& c : cases) {
    pageSizeField = c.field;
    open();
    EXPECT_EQ(sent("pageSize").back(), "8") << c.field;
    EXPECT_EQ(screen->list().size(), 8u) << c.field;
    pull(50);
    EXPECT_EQ(pages().back(), "2") << c.field;
    EXPECT_EQ(sent("pageSize").back(), c.next) << c.field;
    EXPECT_EQ(screen->list().size(), 10u) << c.field;
  }
  // A size once named stays through a reply without one, and through "刷新".
  pageSizeField = R"("PAGESIZE":"5",)";
  open();
  pageSizeField = "";
  pull(50);
  EXPECT_EQ(sent("pageSize").back(), "5");
  screen->refreshOrders();
  idle();
  EXPECT_EQ(pages().back(), "1");
  EXPECT_EQ(sent("pageSize").back(), "5");
}

}  // namespace
}  // namespace lumo
