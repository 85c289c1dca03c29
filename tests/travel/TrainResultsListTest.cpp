// The train results list against an in-process operator: one section per train on its 70-point
// row, the seat-class circles and the sold-out mark, and the pull past the end of the list that
// asks for the next page while trains remain.
#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"
#include "travel/train/TrainNumberListViewController.h"
#include "travel/train/TrainOrderViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr int kTotal = 10;  // eight on page 1, two on page 2
// The list's pages offer insurance of 10 and of 15 (the latter without a cost): the list takes 15.
constexpr const char* kOffers = R"("SERVICE":[{"INSURE":"10","INSURE_COST":"4"},{"INSURE":"15.0"}])";

std::string train(int i) {
  return R"({"TRAIN_NO":"D70)" + std::to_string(i) +
         R"(","GO_TIME":"18:05","TO_TIME":"23:59","DEP_STATION":"北京南","ARR_STATION":"上海虹桥",)"
         R"("FULL_TIME":"05:54","SEAT":[{"NAME":"二等座","PRICE":"553.0","RESERVE":"1"}]})";
}

class TrainResultsListTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    operatorFake.replyWith([](const std::string& op, const std::string& posted) {
      const int page = std::stoi(testing::childText(posted, "page").value_or("1"));
      std::string rows;
      for (int i = (page - 1) * 8; i < std::min(page * 8, kTotal); ++i)
        rows += (rows.empty() ? "" : ",") + train(i);
      return sim::TestReply::xml(testing::rspXml(
          op, R"({"respCode":"0000","resultBean":{"PAGE":")" + std::to_string(page) + R"(","TOTAL":")" +
                  std::to_string(kTotal) + R"(","PAGESIZE":"8",)" + kOffers + R"(,"DATA":[)" + rows + "]}}"));
    });
  }
  void open(int trains, int total, int day = 1) {
    auto info = std::make_shared<TrainSearchInfo>();
    info->outCity = "北京";
    info->arrCity = "上海虹桥";
    info->outDate = GlobalInfo::theDateRelativeTodayWithInterval(day);
    info->outDateStr = GlobalInfo::getStringWithDate(*info->outDate, std::string("-"));
    info->trainType = "G|D";
    info->outTimeOriginal = "00:00-24:00";
    TrainSearchReply first;
    for (int i = 0; i < trains; ++i) first.trains.push_back(Value::parseJson(train(i)).value_or(Value()));
    first.page = "1";
    first.total = std::to_string(total);
    first.pageSize = "8";
    first.insureCost = "5";  // the search screen's
    screen = std::make_shared<TrainNumberListViewController>();
    screen->setSearch(info, first);
    showInStack(screen);
    idle();
  }
  std::vector<std::string> pages() {
    std::vector<std::string> out;
    for (const auto& text : operatorFake.postedTexts("GetTrainNumberInfo"))
      out.push_back(testing::childText(text, "page").value_or(""));
    return out;
  }
  // A finger at the end of the list pulls it `points` further and lets go.
  void pull(double points) {
    auto& table = screen->tableView();
    table.setContentOffset({0, table.maxOffset().y});
    table.drag(0, points);
    idle();
  }
  std::shared_ptr<TrainNumberListViewController> screen;
};

// Seat entries as "NAME:RESERVE" and the circles they colour (business, first, second, sleeper).
TEST(TrainNumberCellTest, BookableClassesColourTheirCirclesAndNoneLeftShowsTheSoldOutMark) {
  const struct {
    std::vector<std::pair<const char*, const char*>> seats;
    std::array<bool, 4> coloured;
    bool soldOut;
  } cases[] = {
      {{{"商务座", "1"}}, {true, false, false, false}, false},
      {{{"特等座", "1"}, {"一等座", "0"}}, {true, false, false, false}, false},
      {{{"一等座", "1"}, {"二等座", "1"}}, {false, true, true, false}, false},
      {{{"硬卧", "1"}, {"软卧", "1"}}, {false, false, false, true}, false},
      {{{"硬座", "1"}, {"无座", "1"}}, {false, false, false, false}, false},
      {{{"二等座", "0"}, {"硬卧", "2"}}, {false, false, false, false}, true},
  };
  TrainNumberCell cell;  // one cell for every case: a reused cell shows only its latest train
  for (const auto& c : cases) {
    Value seats = Value::array();
    for (const auto& [name, reserve] : c.seats)
      seats.push(Value::dict({{"NAME", name}, {"PRICE", "100"}, {"RESERVE", reserve}}));
    cell.initCellData(Value::dict({{"TRAIN_NO", "G1"}, {"SEAT", seats}}));
    const Button* circles[] = {cell.businessBtn.get(), cell.firstClassBtn.get(), cell.secondClassBtn.get(),
                               cell.sleeperBtn.get()};
    for (size_t i = 0; i < 4; ++i) {
      auto picture = circles[i]->backgroundImageForState(StateNormal);
      ASSERT_NE(picture, nullptr);
      EXPECT_TRUE(picture->found()) << picture->name() << " is shipped";
      EXPECT_EQ(picture->name(), c.coloured[i] ? "circle_purple.png" : "circle_grey.png")
          << c.seats.front().first << " circle " << i;
    }
    EXPECT_EQ(cell.soldOutImageView->isHidden(), !c.soldOut) << c.seats.front().first;
  }
  for (const ImageView* picture : {cell.soldOutImageView.get(), cell.outImageView.get(), cell.arriveImageView.get()}) {
    EXPECT_TRUE(picture->image()->found()) << picture->image()->name() << " is shipped";
  }
}

TEST(TrainNumberCellTest, TheKindAndTheLowestFareShow) {
  const struct {
    const char* no;
    const char* kind;
  } kinds[] = {{"G101", "(高铁)"}, {"D701", "(动车)"}, {"K1234", "K1234"}};
  const Value seats =
      Value::parseJson(
          R"([{"NAME":"硬座","PRICE":"553.0","RESERVE":"1"},{"NAME":"硬卧","PRICE":"933.5","RESERVE":"1"},)"
          R"({"NAME":"无座","PRICE":"553","RESERVE":"1"}])")
          .value_or(Value());
  for (const auto& k : kinds) {
    TrainNumberCell cell;
    cell.initCellData(Value::dict({{"TRAIN_NO", k.no}, {"SEAT", seats}}));
    EXPECT_EQ(cell.trainNoLabel->text(), k.no);
    EXPECT_EQ(cell.trainTypeLabel->text(), k.kind);
    EXPECT_EQ(cell.minPrice->text(), "￥553起");
  }
  // The lowest price by value, shown as its text without trailing zeros.
  const struct {
    std::vector<const char*> prices;
    const char* shown;
  } fares[] = {{{"200", "100.000"}, "￥100起"},
               {{"12.50", "12.5"}, "￥12.5起"},
               {{"99.995", "100"}, "￥99.995起"},
               {{"免费", "20.00"}, "￥20起"}};
  for (const auto& f : fares) {
    Value priced = Value::array();
    for (const char* price : f.prices)
      priced.push(Value::dict({{"NAME", "二等座"}, {"PRICE", price}, {"RESERVE", "1"}}));
    TrainNumberCell cell;
    cell.initCellData(Value::dict({{"TRAIN_NO", "G1"}, {"SEAT", priced}}));
    EXPECT_EQ(cell.minPrice->text(), f.shown) << f.prices.front();
  }
}

TEST_F(TrainResultsListTest, EachTrainIsASectionOfOneRowThatHoldsItsContent) {
  open(8, kTotal);
  auto& table = screen->tableView();
  ASSERT_EQ(table.numberOfSections(), 8);
  // Day buttons and the pull ask for trains: the bar holds no button on the right.
  EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), nullptr);
  EXPECT_EQ(table.numberOfRowsInSection(0), 1);
  auto* background = dynamic_cast<ImageView*>(table.backgroundView().get());
  ASSERT_NE(background, nullptr);
  EXPECT_TRUE(background->image()->found()) << background->image()->name() << " is shipped";
  EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).height(), 70);
  for (auto* cell : table.visibleCells())
    for (const auto& sub : cell->contentView().subviews())
      EXPECT_LE(sub->frame().maxY(), 70) << sub->outletName();
  // After a day move, a tap on the third train opens the order form for that train on the new day.
  ASSERT_TRUE(driver.tap("nextBtn").ok);
  idle();
  ASSERT_TRUE(table.userSelectRow({2, 0}));
  idle();
  auto* form = dynamic_cast<TrainOrderViewController*>(screen->navigationController()->topViewController());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->title(), "订单填写");
  EXPECT_EQ(form->trainInfo().getString("TRAIN_NO"), "D702");
  const auto day = form->trainInfo()["outDate"].asDate();
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(GlobalInfo::getStringWithDate(*day, std::string("-")),
            GlobalInfo::getStringWithDate(GlobalInfo::theDateRelativeTodayWithInterval(2), std::string("-")));
  // The new day's offer of 15 replaced the search screen's cost; without a cost of its own it is "".
  EXPECT_TRUE(form->trainInfo()["insureCost"].isString());
  EXPECT_EQ(form->trainInfo().getString("insureCost"), "");
}

TEST_F(TrainResultsListTest, APullOf44PointsPastTheEndLoadsTheNextPageWhileTrainsRemain) {
  open(8, kTotal);
  // The footer comes with the last train's row.
  EXPECT_EQ(screen->loadFooterView(), nullptr);
  pull(30);
  ASSERT_NE(screen->loadFooterView(), nullptr) << "trains remain";
  EXPECT_TRUE(pages().empty());
  EXPECT_EQ(screen->loadLabel()->text(), "上拉加载更多...");
  // Held 44 points or more past the end, the footer says a let-go loads.
  auto& table = screen->tableView();
  screen->scrollViewWillBeginDragging(table);
  const std::pair<double, const char*> held[] = {
      {43, "上拉加载更多..."}, {44, "松开即可加载..."}, {50, "松开即可加载..."}, {10, "上拉加载更多..."}};
  for (const auto& [points, label] : held) {
    table.setContentOffset({0, table.maxOffset().y + points});
    EXPECT_EQ(screen->loadLabel()->text(), label) << points;
  }
  table.setContentOffset({0, table.maxOffset().y});
  EXPECT_TRUE(pages().empty());
  pull(50);
  EXPECT_EQ(pages(), std::vector<std::string>{"2"});
  ASSERT_EQ(screen->paging().rows().size(), 10u);
  EXPECT_FALSE(screen->isLoadLoading());
  EXPECT_EQ(screen->loadFooterView(), nullptr) << "every train is shown";
  // Every train shown: a pull sends nothing.
  pull(50);
  EXPECT_EQ(pages(), std::vector<std::string>{"2"});
}

// A page answered under another operation's name ends the load: the next pull asks again.
TEST_F(TrainResultsListTest, APageAnsweredUnderAnotherNameLetsTheNextPullAskAgain) {
  bool misnamed = true;
  operatorFake.replyWith([&misnamed](const std::string& op, const std::string& posted) {
    const int page = std::stoi(testing::childText(posted, "page").value_or("1"));
    std::string rows;
    for (int i = (page - 1) * 8; i < std::min(page * 8, kTotal); ++i)
      rows += (rows.empty() ? "" : ",") + train(i);
    return sim::TestReply::xml(
        testing::rspXml(std::exchange(misnamed, false) ? "GetHistoryOrderList" : op,
                        R"({"respCode":"0000","resultBean":{"PAGE":")" + std::to_string(page) +
                            R"(","TOTAL":"10","PAGESIZE":"8","DATA":[)" + rows + "]}}"));
  });
  open(8, kTotal);
  pull(50);
  pull(50);
  EXPECT_EQ(pages(), (std::vector<std::string>{"2", "2"}));
  EXPECT_EQ(screen->paging().rows().size(), 10u);
}

// More trains listed than the reply's total: no footer is shown, yet a pull still asks for more.
TEST_F(TrainResultsListTest, APullPastTheEndAsksForMoreWhenTheRowsDifferFromTheTotal) {
  open(8, 5);
  pull(30);
  EXPECT_EQ(screen->loadFooterView(), nullptr);
  pull(50);
  EXPECT_EQ(pages(), std::vector<std::string>{"2"});
}

// Unloading lets the day bar, the list and the footer go; a reply arriving then still fills the
// trains and the search record, shown when the view loads again.
TEST_F(TrainResultsListTest, AnUnloadedListLetsItsViewsGoAndStillTakesALateReply) {
  open(2, kTotal);
  screen->nextBtnPressed();
  screen->viewDidUnload();
  EXPECT_EQ(screen->dateLabel(), nullptr);
  EXPECT_EQ(screen->prevBtn(), nullptr);
  EXPECT_EQ(screen->loadFooterView(), nullptr);
  idle();
  EXPECT_EQ(pages(), std::vector<std::string>{"1"});
  EXPECT_EQ(screen->trainList().size(), 8u);
  EXPECT_EQ(screen->trainSearchInfo()->currentPage, std::optional<std::string>("1"));
  EXPECT_EQ(screen->trainSearchInfo()->outDateStr,
            GlobalInfo::getStringWithDate(GlobalInfo::theDateRelativeTodayWithInterval(2), std::string("-")));
}

// The day buttons at the ends of the days on sale look inactive and do nothing.
TEST_F(TrainResultsListTest, TheDayButtonsLookInactiveAtTheEndsOfTheDaysOnSale) {
  const struct {
    int day;
    const char* prev;
    const char* next;
  } cases[] = {
      {0, "prev_ina.png", "next.png"}, {1, "prev.png", "next.png"}, {18, "prev.png", "next_ina.png"}};
  for (const auto& c : cases) {
    open(8, kTotal, c.day);
    auto* prev = driver.findAs<Button>("prevBtn");
    auto* next = driver.findAs<Button>("nextBtn");
    ASSERT_NE(prev, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(prev->backgroundImageForState(StateNormal)->name(), c.prev) << c.day;
    EXPECT_EQ(next->backgroundImageForState(StateNormal)->name(), c.next) << c.day;
    for (const Button* button : {prev, next})
      for (auto state : {StateNormal, StateSelected}) {
        EXPECT_TRUE(button->backgroundImageForState(state)->found())
            << button->backgroundImageForState(state)->name() << " is shipped";
      }
    EXPECT_EQ(prev->isEnabled(), std::string(c.prev) == "prev.png") << c.day;
    EXPECT_EQ(next->isEnabled(), std::string(c.next) == "next.png") << c.day;
    // The day between the buttons is the search's day as sent, with nothing after it.
    auto* day = driver.findAs<Label>("dateLabel");
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->text(), GlobalInfo::getStringWithDate(GlobalInfo::theDateRelativeTodayWithInterval(c.day),
                                                         std::string("-")));
  }
}

}  // namespace
}  // namespace lumo
