#pragma once
// Date texts with the date-format patterns the screens use (yyyy, yy, MM, dd, HH, mm, ss and
// literal characters), in the device's time zone or in Asia/Shanghai.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clock.h"

namespace lumo {

class DateText {
 public:
  // Formats in the device's time zone (TZ).
  static std::string format(platform::WallTime t, std::string_view pattern);
  // Formats in Asia/Shanghai (UTC+8, no daylight saving) whatever the device's zone.
  static std::string formatShanghai(platform::WallTime t, std::string_view pattern);
  // Reads a text written in the pattern (device time zone); nullopt when it does not fit.
  static std::optional<platform::WallTime> parse(std::string_view text, std::string_view pattern);
  // Weekday of the date in the device's time zone: 0 Sunday .. 6 Saturday.
  static int weekday(platform::WallTime t);
};

}  // namespace lumo
