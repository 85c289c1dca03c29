/*
 * Pins down the clock the other tests run on: virtual time that stands still until it is advanced,
 * stepping from one run loop deadline to the next, and switching to the real steady clock and
 * back. It also covers the saturating addition used for deadlines and the conversions between
 * seconds and durations.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class ClockTest : public testing::LumoTest {};

TEST_F(ClockTest, VirtualTimeMovesOnlyWhenAdvanced) {
  ASSERT_TRUE(Clock::isVirtual());
  MonoTime t0 = Clock::now();
  WallTime w0 = Clock::wallNow();
  // The fixture's virtual wall clock starts at a fixed instant, so tests can expect exact dates.
  EXPECT_EQ(w0, WallTime(std::chrono::seconds(1768444200)));
  EXPECT_DOUBLE_EQ(Clock::unixSeconds(), 1768444200.0);
  EXPECT_EQ(Clock::now(), t0);

  Clock::advance(seconds(190));
  EXPECT_EQ(Clock::now() - t0, seconds(190));
  // Monotonic and wall time move together, by the same 190 seconds.
  EXPECT_EQ(Clock::wallNow() - w0, seconds(190));
  Clock::advance(-seconds(5));  // time never runs backwards
  EXPECT_EQ(Clock::now() - t0, seconds(190));
}

TEST_F(ClockTest, AdvanceToNextStopsAtEachDeadlineInOrder) {
  MonoTime t0 = Clock::now();
  std::vector<int> fired;
  // The later deadline is posted first, so the firing order 1, 3 can only come from the deadlines.
  RunLoop::main().postDelayed(seconds(3), [&] { fired.push_back(3); });
  RunLoop::main().postDelayed(seconds(1), [&] { fired.push_back(1); });

  ASSERT_TRUE(Clock::advanceToNext());
  EXPECT_EQ(Clock::now() - t0, seconds(1));
  EXPECT_EQ(fired, (std::vector<int>{1}));
  ASSERT_TRUE(Clock::advanceToNext());
  EXPECT_EQ(Clock::now() - t0, seconds(3));
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
  // With nothing left to run it returns false and leaves the time where it was.
  EXPECT_FALSE(Clock::advanceToNext());
  EXPECT_EQ(Clock::now() - t0, seconds(3));
}

TEST_F(ClockTest, SwitchingToRealClockUsesSteadyTime) {
  Clock::useReal();
  EXPECT_FALSE(Clock::isVirtual());
  auto before = std::chrono::steady_clock::now();
  auto now = Clock::now();
  // The steady clock may tick finer than Duration, so the earlier reading is cut to the same unit
  // before comparing.
  EXPECT_GE(now, std::chrono::time_point_cast<Duration>(before));
  Clock::useVirtual(WallTime(std::chrono::seconds(100)));
  EXPECT_EQ(Clock::wallNow(), WallTime(std::chrono::seconds(100)));
}

TEST_F(ClockTest, SaturatingAdditionNeverWraps) {
  MonoTime t = Clock::now();
  // A plain sum would overflow here. The result stops at the largest time point, and at the
  // smallest one for a negative step.
  EXPECT_EQ(addSaturated(t, Duration::max()), MonoTime::max());
  EXPECT_EQ(addSaturated(MonoTime::min(), -seconds(1)), MonoTime::min());
  EXPECT_EQ(addSaturated(t, seconds(1)) - t, seconds(1));
}

TEST_F(ClockTest, ConversionHelpers) {
  EXPECT_EQ(seconds(0.5), millis(500));
  EXPECT_DOUBLE_EQ(toSeconds(millis(1500)), 1.5);
}

}  // namespace
}  // namespace lumo::platform
