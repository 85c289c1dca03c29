#include "travel/train/TrainTravelDays.h"

#include "foundation/services/DateText.h"

namespace lumo {

namespace {

constexpr auto kTravelDaySpan = std::chrono::hours(24);

std::string travelDayText(platform::WallTime t) {
  return DateText::format(t, "yyyy-MM-dd");
}

}  // namespace

bool TrainTravelDays::canGoBack(platform::WallTime day, platform::WallTime now) {
  return travelDayText(day) != travelDayText(now);
}

bool TrainTravelDays::canGoForward(platform::WallTime day, platform::WallTime now) {
  return travelDayText(day) != travelDayText(now + kDaysAhead * kTravelDaySpan);
}

void TrainTravelDays::moveDay(TrainSearchInfo& info, int days) {
  // A record without a day has none to move from (reading it would fail).
  if (!info.outDate) return;
  info.outDate = *info.outDate + days * kTravelDaySpan;
  info.outDateStr = travelDayText(*info.outDate);
}

}  // namespace lumo
