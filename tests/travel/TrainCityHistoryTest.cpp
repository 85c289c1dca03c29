// The station pairs remembered by the train search screens and the history screen's choice.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/services/StationHouseSeed.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "support/AppTest.h"
#include "support/LumoTest.h"
#include "travel/train/TrainCityHistory.h"
#include "travel/train/TrainCityHistoryViewController.h"
#include "travel/train/TrainOutTimeViewController.h"
#include "travel/train/TrainTypeViewController.h"
#include "travel/train/TrainViewController.h"

namespace lumo {
namespace {

// Covers the remembered station pairs from storage to screen, and then the train type and
// departure-window lists, which hand back a choice in the same way. Pairs are added through
// TrainCityHistory, which refuses a pair it already holds, and are read back oldest first. The
// history screen takes its list when its view loads, marks one pair and gives it to its delegate
// on confirmation. The search screen works in the other direction and adds the pairs it comes to
// show. Delegates are set before a screen is pushed, and idle() follows each step whose result is
// checked on another screen.
class TrainCityHistoryTest : public testing::LumoTest {
 protected:
  static std::vector<std::pair<std::string, std::string>> stored() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : TrainCityHistory::entries()) {
      out.emplace_back(e.getString(kTrainHistoryOutCityKey), e.getString(kTrainHistoryArrCityKey));
    }
    return out;
  }
};

// Six calls leave four pairs. A repeat returns false and does not move the pair to the end, and 南京
// to 天津 is stored beside 天津 to 南京 because the direction counts.
TEST_F(TrainCityHistoryTest, PairsAreStoredOnceOldestFirstAndAReverseIsItsOwnPair) {
  struct Step {
    const char* out;
    const char* arr;
    bool writes;
  } steps[] = {
      {"北京", "上海", true},  {"天津", "上海", true}, {"天津", "南京", true},
      {"北京", "上海", false}, {"南京", "天津", true}, {"天津", "南京", false},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(TrainCityHistory::addTrainCityToHistory(s.out, s.arr), s.writes) << s.out << s.arr;
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"北京", "上海"}, {"天津", "上海"}, {"天津", "南京"}, {"南京", "天津"}};
  EXPECT_EQ(stored(), expected);
}

TEST_F(TrainCityHistoryTest, ConfirmNeedsAMarkedEntry) {
  TrainCityHistory::addTrainCityToHistory("北京", "上海");
  TrainCityHistory::addTrainCityToHistory("上海", "北京");
  const auto list = TrainCityHistory::entries();
  // -1 stands for nothing marked, and 2 is the first index past a list of two; both give the same
  // refusal.
  for (int index : {-1, 2}) {
    // The result is either a string, the message to show, or a Value, the chosen entry, so the
    // type held tells refusal from success.
    const auto none = TrainCityHistory::confirm(list, index);
    ASSERT_TRUE(std::holds_alternative<std::string>(none));
    EXPECT_EQ(std::get<std::string>(none), "请选择数据!");
  }
  EXPECT_EQ(std::get<std::string>(TrainCityHistory::confirm({}, -1)), "请选择数据!");
  const auto chosen = TrainCityHistory::confirm(list, 1);
  ASSERT_TRUE(std::holds_alternative<platform::Value>(chosen));
  EXPECT_EQ(std::get<platform::Value>(chosen).getString(kTrainHistoryOutCityKey), "上海");
  EXPECT_EQ(stored().size(), 2u) << "choosing adds nothing";
}

// The search screen's side of the history: the pair it is handed.
class PairTaker : public LumoViewController, public TrainCityHistoryDelegate {
 public:
  void didSelectedCity(const platform::Value& entry) override { taken = entry; }
  platform::Value taken;
};

class TrainCityHistoryScreenTest : public testing::AppTest {};

TEST_F(TrainCityHistoryScreenTest, EachPairIsASectionOfItsOwnAndTheMarkedOneIsHandedBack) {
  TrainCityHistory::addTrainCityToHistory("北京", "上海");
  auto taker = std::make_shared<PairTaker>();
  showInStack(taker);
  auto history = std::make_shared<TrainCityHistoryViewController>();
  history->setHistoryDelegate(taker);
  TrainCityHistory::addTrainCityToHistory("上海", "北京");  // before the view loads: listed
  taker->navigationController()->pushViewController(history, false);
  idle();
  TrainCityHistory::addTrainCityToHistory("南京", "天津");  // while it is open: not listed
  auto* table = driver.findAs<platform::TableView>("myTableView");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(history->myTableView(), table);
  // Three pairs are stored by now, but the third came after the view had loaded.
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1);
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).height(), 38);
  // Nothing is marked at first, so confirming gives the message and leaves the screen open for the
  // taps below.
  ASSERT_TRUE(driver.tap("确定").ok);
  EXPECT_TRUE(said("请选择数据!"));
  ASSERT_TRUE(table->userSelectRow({1, 0}));
  // A second tap on the same pair does not clear the mark.
  ASSERT_TRUE(table->userSelectRow({1, 0}));  // the marked pair stays marked
  EXPECT_EQ(history->selectedIndex(), 1);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->accessoryType(), platform::CellAccessoryType::Checkmark);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(), platform::CellAccessoryType::None);
  // Each row shows its one text, in a label of its own at (15, 10) as wide as the cell less 50, also
  // once its cell has been reused by the reloads above.
  for (int section : {0, 1}) {
    auto* cell = table->cellForRowAtIndexPath({section, 0});
    ASSERT_NE(cell, nullptr);
    // Gathers the text of each non-empty label in the cell. Comparing with a list of one then also
    // catches a label left over from the cell's earlier use.
    std::vector<std::string> texts;
    for (const auto& v : cell->contentView().subviews())
      if (auto* label = dynamic_cast<platform::Label*>(v.get()); label && !label->text().empty()) {
        texts.push_back(label->text());
        EXPECT_EQ(label->frame().origin, (platform::Point{15, 10}));
        // A cell 310 wide less 50.
        EXPECT_EQ(label->frame().width(), 260);
      }
    EXPECT_EQ(texts, std::vector<std::string>{section == 0 ? "北京 -------- 上海" : "上海 -------- 北京"});
  }
  ASSERT_TRUE(driver.tap("确定").ok);
  idle();
  EXPECT_EQ(taker->taken.getString(kTrainHistoryOutCityKey), "上海");
  EXPECT_EQ(taker->taken.getString(kTrainHistoryArrCityKey), "北京");
  EXPECT_EQ(taker->navigationController()->topViewController(), taker.get());
}

// The search screen records the pair it shows when it loads, after each station taken from the
// picker and after each swap; taking a pair from the history records nothing.
TEST_F(TrainCityHistoryScreenTest, TheSearchScreenRecordsEachPairItShowsOnce) {
  useOperatorLoggedIn();
  // The station list is stored before the screen opens, so the station picker has the two rows
  // that the steps select.
  platform::UserDefaults::standard().set(
      kTrainStationFirstCodeKey,
      *platform::Value::parseJson(R"({"N":[{"STATIONNAME":"南京","FULLCODE":"nj"}],)"
                                  R"("T":[{"STATIONNAME":"天津","FULLCODE":"tj"}]})"));
  auto screen = std::make_shared<TrainViewController>();
  showInStack(screen);
  idle();
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  auto stored = [] {
    Pairs out;
    for (const auto& e : TrainCityHistory::entries())
      out.emplace_back(e.getString(kTrainHistoryOutCityKey), e.getString(kTrainHistoryArrCityKey));
    return out;
  };
  // The pair shown at first is recorded on loading, before anything is touched.
  EXPECT_EQ(stored(), (Pairs{{"北京", "上海虹桥"}}));
  struct Step {
    const char* field;  // a station field, or the swap button
    const char* station;
    Pairs added;
  } steps[] = {
      {"outcityValue", "天津", {{"天津", "上海虹桥"}}},
      {"arrcityValue", "南京", {{"天津", "南京"}}},
      {"exchangeCity", "", {{"南京", "天津"}}},
      {"exchangeCity", "", {}},
      {"outcityValue", "天津", {}},
  };
  // Traced: picking 天津 gives 天津/上海虹桥, picking 南京 gives 天津/南京, and the swap gives 南京/天津. Swapping
  // back returns to 天津/南京, already stored, and picking 天津 again changes nothing, so the last two
  // steps add no pair.
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.field) + s.station);
    // Taken before the tap, so the comparison also shows that earlier pairs keep their order and
    // new ones go to the end.
    Pairs expected = stored();
    expected.insert(expected.end(), s.added.begin(), s.added.end());
    ASSERT_TRUE(driver.tap(s.field).ok);
    idle();
    // A swap opens no picker; its empty station skips the selection.
    if (*s.station) {
      ASSERT_TRUE(driver.selectRowWithText(s.station, "tableView").ok);
      idle();
    }
    ASSERT_EQ(driver.topScreen(), screen.get());
    EXPECT_EQ(stored(), expected);
  }
  ASSERT_TRUE(driver.tap("历史查询").ok);
  idle();
  // Section 1 is the second oldest pair, 天津 to 上海虹桥, which differs from the 天津/南京 on the form, so
  // the arrival city shows that the choice was applied.
  ASSERT_TRUE(driver.selectRow(1, 0, "myTableView").ok);
  ASSERT_TRUE(driver.tap("确定").ok);
  idle();
  ASSERT_EQ(driver.topScreen(), screen.get());
  EXPECT_EQ(screen->outCity(), "天津");
  EXPECT_EQ(screen->arrCity(), "上海虹桥");
  EXPECT_EQ(stored().size(), 4u) << "a pair from the history is not recorded again";
}

// The search screen's side of the type and departure-window lists.
class ChoiceTaker : public LumoViewController, public TrainTypeViewDlegate, public TrainOutTimeViewDlegate {
 public:
  void didSelectedTyainType(const std::vector<std::string>& pair) override { taken = pair; }
  void didSelectedTyainOutTime(const std::vector<std::string>& pair) override { taken = pair; }
  // Filled by either callback; it stays empty when the list is left without saving.
  std::vector<std::string> taken;
};

// Each choice is a pair, the text shown first and the value for the search second, such as "D(动车)"
// with "D".
TEST_F(TrainCityHistoryScreenTest, TypeAndWindowListsOpenOnRowZeroAndSaveTheMarkedPair) {
  struct Case {
    bool type;
    std::vector<int> taps;
    std::vector<std::string> expected;
    bool leaveByBack = false;
  } cases[] = {
      {true, {}, {"全部", "G|D"}},
      {true, {2, 2}, {"D(动车)", "D"}},
      {false, {3}, {"12:00 - 18:00 (下午)", "12:00-18:00"}},
      {false, {4, 0}, {"00:00 - 24:00 (整天)", "00:00-24:00"}},
      {false, {3}, {}, true},  // the back button hands nothing back
  };
  for (const auto& c : cases) {
    auto taker = std::make_shared<ChoiceTaker>();
    showInStack(taker);
    // The two list screens have separate delegate types, so the delegate is set through the
    // concrete pointer before the screen is kept as a plain ViewController.
    std::shared_ptr<platform::ViewController> picker;
    if (c.type) {
      auto p = std::make_shared<TrainTypeViewController>();
      p->delegate = taker;
      picker = p;
    } else {
      auto p = std::make_shared<TrainOutTimeViewController>();
      p->delegate = taker;
      picker = p;
    }
    taker->navigationController()->pushViewController(picker, false);
    idle();
    auto* table = driver.findAs<platform::TableView>(c.type ? "trainTypeTableView" : "tableView");
    ASSERT_NE(table, nullptr);
    for (int row : c.taps) ASSERT_TRUE(table->userSelectRow({0, row}));
    const int rows = table->numberOfRowsInSection(0);
    // The last tap decides, and row 0 is marked when there is none. Taps {2, 2} leave row 2
    // marked, and {4, 0} return to row 0.
    const int marked = c.taps.empty() ? 0 : c.taps.back();
    // Checks the unmarked rows too, so an old checkmark that was not cleared would fail.
    for (int row = 0; row < rows; ++row)
      EXPECT_EQ(table->cellForRowAtIndexPath({0, row})->accessoryType(),
                row == marked ? platform::CellAccessoryType::Checkmark : platform::CellAccessoryType::None)
          << row;
    ASSERT_TRUE((c.leaveByBack ? driver.back() : driver.tap("保存")).ok);
    idle();
    // After back this compares with an empty list: row 3 was marked but not handed over.
    EXPECT_EQ(taker->taken, c.expected);
    EXPECT_EQ(taker->navigationController()->topViewController(), taker.get());
  }
}

}  // namespace
}  // namespace lumo
