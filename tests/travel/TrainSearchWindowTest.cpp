// Departure windows, the "timeQuantum" and the travel-day limits of the train search, on the
// virtual clock in Asia/Shanghai.
#include <gtest/gtest.h>

#include "foundation/services/DateText.h"
#include "platform/core/Clock.h"
#include "platform/core/Environment.h"
#include "support/LumoTest.h"
#include "travel/train/TrainSearchInfo.h"
#include "travel/train/TrainDepartureWindow.h"
#include "travel/train/TrainTravelDays.h"

namespace lumo {
namespace {

using platform::WallTime;

class TrainSearchWindowTest : public testing::LumoTest {
 protected:
  // Starts at midnight of 2026-01-15 in Shanghai; each test moves the clock forward.
  platform::EnvironmentOptions options() const override {
    platform::EnvironmentOptions o;
    // Seconds since 1970 in UTC: 16:00 on 14 January, which is midnight of the 15th in Shanghai,
    // eight hours ahead.
    o.start = WallTime(std::chrono::seconds(1768406400));
    return o;
  }
  // The virtual clock moved to `hhmm` of the test's start day (2026-01-15, Shanghai).
  static WallTime at(const std::string& hhmm) {
    // Moves the clock on when `hhmm` is later and leaves it alone when it is equal. An earlier
    // time cannot be reached and fails the check below, so the rows of a case table must be in
    // order of time.
    auto t = DateText::parse("2026-01-15 " + hhmm, "yyyy-MM-dd HH:mm");
    EXPECT_TRUE(t.has_value());
    auto now = platform::Clock::wallNow();
    if (*t > now) platform::Clock::advance(*t - now);
    EXPECT_EQ(platform::Clock::wallNow(), *t) << "clock runs forward only";
    return *t;
  }
  // Adding spans of 24 hours keeps the time of day, because Shanghai has no daylight-saving
  // changes.
  static WallTime dayAfter(WallTime t, int days) { return t + days * std::chrono::hours(24); }
};

TEST_F(TrainSearchWindowTest, PickedWindowsAreClippedOnlyWhenTheThreeHourPointLiesInside) {
  // The point is `now` plus three hours, and it replaces the start only when it is later than the
  // start and still before the end. At 10:05 the point is 13:05, so 12:00-18:00 becomes
  // 13:5-18:00. A window that is already over by then stays as picked, but once the point passes
  // midnight, as at 22:10, every window here turns into the empty 24:00-24:00.
  struct Case {
    const char* now;
    const char* picked;
    const char* today;
  } cases[] = {
      {"07:00", "06:00-12:00", "10:0-12:00"},
      {"07:00", "00:00-06:00", "00:00-06:00"},  // point 10:00, after the end
      {"07:00", "18:00-24:00", "18:00-24:00"},  // before the start
      {"09:00", "12:00-18:00", "12:00-18:00"},  // point 12:00, on the start
      {"10:05", "12:00-18:00", "13:5-18:00"},
      {"10:05", "00:00-24:00", "13:5-24:00"},
      {"10:30", "06:00-12:00", "06:00-12:00"},  // point 13:30, after the end
      {"11:00", "12:00-18:00", "14:0-18:00"},
      {"20:59", "18:00-24:00", "23:59-24:00"},
      {"22:10", "18:00-24:00", "24:00-24:00"},  // point past midnight: nothing of today
      {"22:10", "00:00-06:00", "24:00-24:00"},
  };
  for (const auto& c : cases) {
    const WallTime now = at(c.now);
    EXPECT_EQ(TrainDepartureWindow::clippedForToday(c.picked, now), c.today)
        << c.picked << " at " << c.now;
  }
}

TEST_F(TrainSearchWindowTest, SearchWithoutAPickSendsTheDefaultTodayAndTheWholeDayOtherwise) {
  struct Case {
    const char* now;
    int daysAhead;
    const char* quantum;
  } cases[] = {
      {"14:20", 0, "17:20-24:00"},
      {"14:20", 1, "00:00-24:00"},
      {"22:10", 0, "24:00-24:00"},  // no train of today is already gone by the time it leaves
      {"22:10", 1, "00:00-24:00"},
  };
  for (const auto& c : cases) {
    const WallTime now = at(c.now);
    // An unset value stands for "nothing picked", so prepareSearch has to fill in the default
    // itself: at 14:20 today's search starts at 17:20.
    std::optional<std::string> screenOutTime;
    TrainSearchInfo info;
    info.outDate = dayAfter(now, c.daysAhead);
    TrainDepartureWindow::prepareSearch(screenOutTime, info, now);
    // timeQuantum sees only the record and the time, so prepareSearch must have run on the same
    // record before it.
    EXPECT_EQ(TrainDepartureWindow::timeQuantum(info, now), c.quantum) << c.now << " +" << c.daysAhead;
    // The unclipped window is the whole day even when today's search is sent clipped.
    EXPECT_EQ(info.outTimeOriginal, "00:00-24:00");
  }
}

TEST_F(TrainSearchWindowTest, APickedWindowIsKeptAcrossSearchesAndSentAsChosenForOtherDays) {
  const WallTime now = at("10:05");
  // A pick is held in two forms: the clipped one by the screen and the chosen one in
  // outTimeOriginal. Today's search sends the first, and a search for another day sends the
  // second.
  std::optional<std::string> screenOutTime = TrainDepartureWindow::clippedForToday("12:00-18:00", now);
  TrainSearchInfo info;
  info.outTimeOriginal = "12:00-18:00";
  info.outDate = now;
  TrainDepartureWindow::prepareSearch(screenOutTime, info, now);
  EXPECT_EQ(TrainDepartureWindow::timeQuantum(info, now), "13:5-18:00");
  info.outDate = dayAfter(now, 2);
  // At 16:00 the point would be 19:00, past the end of the window, yet the clipped text from 10:05
  // must survive this second call.
  TrainDepartureWindow::prepareSearch(screenOutTime, info, at("16:00"));
  EXPECT_EQ(*screenOutTime, "13:5-18:00") << "a picked window is not recomputed";
  EXPECT_EQ(TrainDepartureWindow::timeQuantum(info, now), "12:00-18:00");
}

TEST_F(TrainSearchWindowTest, DayMovesStopAtTodayAndEighteenDaysAhead) {
  const WallTime now = at("10:05");
  TrainSearchInfo info;
  info.outDate = now;
  EXPECT_FALSE(TrainTravelDays::canGoBack(*info.outDate, now));
  EXPECT_TRUE(TrainTravelDays::canGoForward(*info.outDate, now));
  // Walks from today to the last allowed day. Going back is possible from the first step on, and
  // going forward stops only at the last one.
  for (int day = 1; day <= TrainTravelDays::kDaysAhead; ++day) {
    TrainTravelDays::moveDay(info, 1);
    EXPECT_TRUE(TrainTravelDays::canGoBack(*info.outDate, now)) << day;
    EXPECT_EQ(TrainTravelDays::canGoForward(*info.outDate, now), day < TrainTravelDays::kDaysAhead)
        << day;
  }
  // Eighteen days after 15 January is 2 February; moveDay must keep this text in step with outDate
  // across the month's end.
  EXPECT_EQ(info.outDateStr, "2026-02-02");
  // Late in the evening the limits still count calendar days, not 24-hour spans.
  const WallTime late = at("23:50");
  // At 23:50 the 18th day ahead is already the last one, and the 17th still leaves one step.
  EXPECT_FALSE(TrainTravelDays::canGoForward(dayAfter(late, 18), late));
  EXPECT_TRUE(TrainTravelDays::canGoForward(dayAfter(late, 17), late));
}

TEST_F(TrainSearchWindowTest, RequestFieldsCarryTheRecordAndTheChosenQuantum) {
  const WallTime now = at("14:20");
  std::optional<std::string> screenOutTime;
  TrainSearchInfo info;
  info.outCity = "北京";
  info.arrCity = "上海";
  info.outDate = dayAfter(now, 1);
  info.outDateStr = "2026-01-16";
  info.trainType = "G|D";
  // This has to come before the fields are built, because the quantum is worked out from what it
  // leaves in the record. Tomorrow's search without a pick gives the whole day, although it is
  // 14:20 now.
  TrainDepartureWindow::prepareSearch(screenOutTime, info, now);
  const auto fields = trainSearchRequestFields(info, "13800000000", "", now);
  EXPECT_EQ(fields["application"].asString(), "GetTrainNumberInfo");
  EXPECT_EQ(fields["outCity"].asString(), "北京");
  EXPECT_EQ(fields["arrCity"].asString(), "上海");
  EXPECT_EQ(fields["outDate"].asString(), "2026-01-16");
  EXPECT_EQ(fields["trainType"].asString(), "G|D");
  EXPECT_EQ(fields["timeQuantum"].asString(), "00:00-24:00");
  EXPECT_EQ(fields["page"].asString(), "");
  EXPECT_EQ(fields["trainNo"].asString(), "");
}

}  // namespace
}  // namespace lumo
