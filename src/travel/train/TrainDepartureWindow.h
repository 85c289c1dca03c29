#pragma once
// The departure window of a train search: the window picked, clipped to what is still bookable
// today, and the "timeQuantum" a request sends.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clock.h"
#include "travel/train/TrainSearchInfo.h"

namespace lumo {

// The windows the departure-time picker offers.
inline constexpr std::string_view kWholeDayWindow = "00:00-24:00";

class TrainDepartureWindow {
 public:
  // The earliest departure still bookable today, three hours from `now`, as "%d:%d" (no leading
  // zeros); a point that falls on the next day is "24:00", so nothing of today is asked for.
  static std::string threeHourPoint(platform::WallTime now);
  // The window kept for today when the user picks `window` at `now`: the three-hour point to the
  // window's end when the point lies strictly inside the window, "24:00-24:00" when the point has
  // passed midnight, otherwise the window unchanged.
  static std::string clippedForToday(std::string_view window, platform::WallTime now);
  // The today window of a search whose user never picked one: the three-hour point to 24:00.
  static std::string defaultForToday(platform::WallTime now);
  // Rule of every search: an empty `screenOutTime` (never picked) becomes the default and the
  // record's original window the whole day. Copies the screen's window into the record.
  static void prepareSearch(std::optional<std::string>& screenOutTime, TrainSearchInfo& info,
                            platform::WallTime now);
  // The "timeQuantum" of a request: the record's today window when its day is today, else the
  // window as chosen.
  static std::string timeQuantum(const TrainSearchInfo& info, platform::WallTime now);
};

}  // namespace lumo
