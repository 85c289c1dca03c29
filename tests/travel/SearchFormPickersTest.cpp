// The search forms that serve several rows with one picker shade: a row's choice goes to that row
// only, whichever picker was open before (the hotel search's star after a date, the air order
// history's end date after its start date), and the air search's date bounds.
#include <gtest/gtest.h>

#include "foundation/protocol/GlobalInfo.h"
#include "support/AppTest.h"
#include "travel/air/AirListViewController.h"
#include "travel/air/PlaneOrderViewController.h"
#include "travel/air/PlaneViewController.h"
#include "travel/hotel/HotelViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class SearchFormPickersTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
  }
  static std::string day(int fromToday) {
    return GlobalInfo::getStringWithDate(GlobalInfo::theDateRelativeTodayWithInterval(fromToday),
                                         std::string("-"));
  }
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
};

TEST_F(SearchFormPickersTest, TheHotelStarIsKeptAfterADateAndChangingOneDateNeverChangesTheOther) {
  auto form = std::make_shared<HotelViewController>();
  showInStack(form);
  idle();
  const std::string checkIn = form->content(HotelViewController::kCheckIn);
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, HotelViewController::kLeave)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.pickDate(GlobalInfo::theDateRelativeTodayWithInterval(3))));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
  idle();
  EXPECT_EQ(form->content(HotelViewController::kLeave), day(3));

  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, HotelViewController::kStar)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.pickRow(0, 4)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
  idle();
  EXPECT_EQ(form->content(HotelViewController::kStar), "五星级");
  EXPECT_EQ(form->startCode(), "5");
  EXPECT_EQ(form->content(HotelViewController::kCheckIn), checkIn);
  EXPECT_EQ(form->content(HotelViewController::kLeave), day(3));
}

TEST_F(SearchFormPickersTest, TheHotelStayIsAtLeastOneNightWhicheverDateIsPicked) {
  auto form = std::make_shared<HotelViewController>();
  showInStack(form);
  idle();
  struct Case {
    int row;
    int picked;  // days from today
    int kept;
  };
  // Leave is today + 1 at first; each pick is held a day away from the other date.
  for (const Case& c : {Case{HotelViewController::kCheckIn, 5, 0}, Case{HotelViewController::kLeave, -3, 1},
                        Case{HotelViewController::kLeave, 4, 4}, Case{HotelViewController::kCheckIn, 9, 3}}) {
    SCOPED_TRACE(c.row * 100 + c.picked);
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, c.row)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.pickDate(GlobalInfo::theDateRelativeTodayWithInterval(c.picked))));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
    idle();
    EXPECT_EQ(form->content(c.row), day(c.kept));
  }
}

TEST_F(SearchFormPickersTest, TheAirOrderHistorysEndDateTakesItsOwnPanel) {
  auto form = std::make_shared<PlaneOrderViewController>();
  showInStack(form);
  idle();
  const std::string start = form->dateText(0);
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 1)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.pickDate(GlobalInfo::theDateRelativeTodayWithInterval(1))));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
  idle();
  EXPECT_EQ(form->dateText(1), day(1));
  EXPECT_EQ(form->dateText(0), start);
}

// The air search's date: no day before today can be picked and no last day is set; the picked day
// fills the field as "yyyy-MM-dd".
TEST_F(SearchFormPickersTest, TheAirSearchDateStartsTodayWithNoLastDay) {
  auto form = std::make_shared<PlaneViewController>();
  showInStack(form);
  idle();
  const struct {
    int pickedFromToday;
    int shownFromToday;
  } cases[] = {{-1, 0}, {400, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pickedFromToday);
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("dateTextField")));
    auto* picker = dynamic_cast<DatePicker*>(driver.firstOfKind("datepicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->maximumDate().has_value());
    ASSERT_NO_FATAL_FAILURE(
        ok(driver.pickDate(GlobalInfo::theDateRelativeTodayWithInterval(c.pickedFromToday))));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
    idle();
    EXPECT_EQ(driver.findAs<TextField>("dateTextField")->text(), day(c.shownFromToday));
  }
}

// The start never after the end: each row's picker stops at the other row's date.
TEST_F(SearchFormPickersTest, TheAirOrderHistorysDatesBoundEachOther) {
  auto form = std::make_shared<PlaneOrderViewController>();
  showInStack(form);
  idle();
  struct Case {
    int row, picked, kept;
  };
  for (const auto& c : {Case{1, 5, 5}, Case{0, 3, 3}, Case{1, 1, 3}, Case{0, 9, 3}}) {
    SCOPED_TRACE(c.row * 100 + c.picked);
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, c.row)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.pickDate(GlobalInfo::theDateRelativeTodayWithInterval(c.picked))));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
    idle();
    EXPECT_EQ(form->dateText(c.row), day(c.kept));
  }
}

// The search names the first field still incomplete: three characters of code on each side (a
// one-character code is not one, however many bytes it takes), then a whole date.
TEST_F(SearchFormPickersTest, TheAirSearchNamesTheFirstIncompleteField) {
  auto form = std::make_shared<PlaneViewController>();
  showInStack(form);
  idle();
  struct Case {
    const char *start, *end, *date, *refusal;  // refusal nullptr: the flight list opens
  };
  const Case cases[] = {
      {"", "", "", PlaneViewController::kStartPlaceholder},
      {"京", "SHA", "2026-12-20", PlaneViewController::kStartPlaceholder},
      {"PEK", "", "2026-12-20", PlaneViewController::kEndPlaceholder},
      {"PEK", "SHA", "2026-12-2", PlaneViewController::kDatePlaceholder},
      {"PEK", "SHA", "2026-12-20", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "/" + c.end + "/" + c.date);
    form->setStartCode(c.start);
    form->setEndCode(c.end);
    form->dateTextField()->setText(c.date);
    const size_t said = shortMessages().size();
    form->submitAction();
    idle();
    if (c.refusal) {
      ASSERT_EQ(shortMessages().size(), said + 1);
      EXPECT_EQ(shortMessages().back(), c.refusal);
      EXPECT_EQ(driver.topScreen(), form.get());
    } else {
      EXPECT_NE(dynamic_cast<AirListViewController*>(driver.topScreen()), nullptr);
    }
  }
}

// A side not chosen yet holds no airport: an airport listed without a code is taken, not refused
// as "the same" as the empty side; the same code on both sides is refused.
TEST_F(SearchFormPickersTest, AnAirportIsRefusedOnlyWhenTheOtherSideHoldsIt) {
  auto form = std::make_shared<PlaneViewController>();
  showInStack(form);
  idle();
  AirportViewController picker;
  form->airportViewController_selectAirportName(picker, "无代码机场", "", true);
  EXPECT_EQ(driver.findAs<TextField>("startTextField")->text(), "无代码机场");
  form->airportViewController_selectAirportName(picker, "北京首都", "PEK", true);
  form->airportViewController_selectAirportName(picker, "北京首都", "PEK", false);
  EXPECT_EQ(driver.findAs<TextField>("endTextField")->text(), "");
}

}  // namespace
}  // namespace lumo
