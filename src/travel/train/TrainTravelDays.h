#pragma once
// The days a train search may travel and the results list's day moves.
#include "platform/core/Clock.h"
#include "travel/train/TrainSearchInfo.h"

namespace lumo {

// The days a search may travel: today through today + 18 days (as date texts).
class TrainTravelDays {
 public:
  static constexpr int kDaysAhead = 18;
  // Whether the previous-day move from `day` is allowed (`day` is not today).
  static bool canGoBack(platform::WallTime day, platform::WallTime now);
  // Whether the next-day move from `day` is allowed (`day` is not today + 18 days).
  static bool canGoForward(platform::WallTime day, platform::WallTime now);
  // `day` moved by `days` whole days; outDate and outDateStr of `info` follow.
  static void moveDay(TrainSearchInfo& info, int days);
};

}  // namespace lumo
