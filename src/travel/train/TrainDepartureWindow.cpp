#include "travel/train/TrainDepartureWindow.h"

#include <cstdio>

#include "foundation/services/DateText.h"

namespace lumo {

namespace {

constexpr auto kTrainBookingLead = std::chrono::hours(3);

// Minutes since midnight of an "H:M" clock text; nullopt when it is none.
std::optional<int> trainClockMinutes(std::string_view text) {
  int h = 0;
  int m = 0;
  char extra = 0;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%d:%d%c", &h, &m, &extra) != 2) return std::nullopt;
  if (h < 0 || h > 24 || m < 0 || m > 59 || (h == 24 && m != 0)) return std::nullopt;
  return h * 60 + m;
}

std::string trainDayText(platform::WallTime t) {
  return DateText::format(t, "yyyy-MM-dd");
}

}  // namespace

std::string TrainDepartureWindow::threeHourPoint(platform::WallTime now) {
  const auto point = now + kTrainBookingLead;
  // After 21:00 the point is tomorrow: its hour read as today's would ask for trains already gone.
  if (trainDayText(point) != trainDayText(now)) return "24:00";
  const int h = std::stoi(DateText::format(point, "HH"));
  const int m = std::stoi(DateText::format(point, "mm"));
  return std::to_string(h) + ":" + std::to_string(m);
}

std::string TrainDepartureWindow::clippedForToday(std::string_view window, platform::WallTime now) {
  const std::string point = threeHourPoint(now);
  // A point past midnight leaves nothing of today to ask for: read as today's hour it would list
  // trains already gone.
  if (point == "24:00") return "24:00-24:00";
  const auto dash = window.find('-');
  // A window without "-" has no end to clip to: reading one past it would run off the text.
  if (dash == std::string_view::npos) return std::string(window);
  const auto start = trainClockMinutes(window.substr(0, dash));
  const auto end = trainClockMinutes(window.substr(dash + 1));
  const auto at = trainClockMinutes(point);
  // A start or end that is no clock time cannot be compared: the window is kept as picked.
  if (start && end && at && *at > *start && *at < *end) {
    return point + "-" + std::string(window.substr(dash + 1));
  }
  return std::string(window);
}

std::string TrainDepartureWindow::defaultForToday(platform::WallTime now) {
  return threeHourPoint(now) + "-24:00";
}

void TrainDepartureWindow::prepareSearch(std::optional<std::string>& screenOutTime, TrainSearchInfo& info,
                                         platform::WallTime now) {
  if (!screenOutTime || screenOutTime->empty()) {
    screenOutTime = defaultForToday(now);
    info.outTimeOriginal = std::string(kWholeDayWindow);
  }
  info.outTime = screenOutTime;
}

std::string TrainDepartureWindow::timeQuantum(const TrainSearchInfo& info, platform::WallTime now) {
  const bool today = info.outDate && trainDayText(*info.outDate) == trainDayText(now);
  const auto& window = today ? info.outTime : info.outTimeOriginal;
  return window.value_or("");
}

}  // namespace lumo
