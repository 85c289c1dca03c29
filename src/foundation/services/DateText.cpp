/*
 * Turns wall times into text and back by walking a pattern one run of equal characters at a time.
 * Both formatters reduce the time to whole seconds, break it into calendar fields and pass these
 * to one shared renderer; they differ only in where the zone offset comes from. Parsing walks the
 * pattern the same way but consumes digits from the text, then lets mktime apply the device's
 * zone.
 */
#include "foundation/services/DateText.h"

#include <fmt/format.h>

#include <cctype>
#include <ctime>

namespace lumo {
namespace {

std::string render(const std::tm& tm, std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    switch (c) {
      case 'y':
        // Only a run of exactly two shortens the year: 2024 gives "24" for "yy" and "2024" for "y"
        // or "yyyy".
        out += run == 2 ? fmt::format("{:02d}", (tm.tm_year + 1900) % 100)
                        : fmt::format("{:04d}", tm.tm_year + 1900);
        break;
      case 'M':
        out += run >= 2 ? fmt::format("{:02d}", tm.tm_mon + 1) : std::to_string(tm.tm_mon + 1);
        break;
      case 'd':
        out += run >= 2 ? fmt::format("{:02d}", tm.tm_mday) : std::to_string(tm.tm_mday);
        break;
      case 'H':
        out += run >= 2 ? fmt::format("{:02d}", tm.tm_hour) : std::to_string(tm.tm_hour);
        break;
      case 'm':
        out += run >= 2 ? fmt::format("{:02d}", tm.tm_min) : std::to_string(tm.tm_min);
        break;
      case 's':
        out += run >= 2 ? fmt::format("{:02d}", tm.tm_sec) : std::to_string(tm.tm_sec);
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

time_t toTimeT(platform::WallTime t) {
  // Rounds down instead of towards zero, so half a second before the epoch is second -1, not 0.
  return static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

}  // namespace

std::string DateText::format(platform::WallTime t, std::string_view pattern) {
  time_t secs = toTimeT(t);
  std::tm tm{};
  // localtime_r need not reread TZ by itself, so a zone changed while running is picked up here.
  tzset();
  localtime_r(&secs, &tm);
  return render(tm, pattern);
}

std::string DateText::formatShanghai(platform::WallTime t, std::string_view pattern) {
  // Shifts the clock by eight hours and reads it as UTC: 20:00 UTC becomes 04:00 on the next day,
  // with no zone data needed.
  time_t secs = toTimeT(t) + 8 * 3600;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return render(tm, pattern);
}

int DateText::weekday(platform::WallTime t) {
  time_t secs = toTimeT(t);
  std::tm tm{};
  tzset();
  localtime_r(&secs, &tm);
  return tm.tm_wday;
}

std::optional<platform::WallTime> DateText::parse(std::string_view text, std::string_view pattern) {
  std::tm tm{};
  // Fields that the pattern lacks fall back to 1 January 1970, 00:00:00; a day left at 0 would
  // mean the last day of the month before.
  tm.tm_mday = 1;
  tm.tm_year = 70;
  size_t pos = 0;
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    i += run;
    if (c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's') {
      size_t width = (c == 'y' && run != 2) ? 4 : 2;
      // The width depends on the next character: for "M/d" and "3/15", the month takes one digit
      // because "/" follows, and the day takes two.
      if (run == 1 && c != 'y') {
        // one letter: one or two digits
        width = (pos + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[pos + 1]))) ? 2 : 1;
      }
      if (pos + width > text.size()) return std::nullopt;
      int value = 0;
      for (size_t k = 0; k < width; ++k) {
        char d = text[pos + k];
        if (d < '0' || d > '9') return std::nullopt;
        value = value * 10 + (d - '0');
      }
      pos += width;
      switch (c) {
        case 'y':
          tm.tm_year = (width == 2 ? 2000 + value : value) - 1900;
          break;
        case 'M':
          if (value < 1 || value > 12) return std::nullopt;
          tm.tm_mon = value - 1;
          break;
        case 'd':
          if (value < 1 || value > 31) return std::nullopt;
          tm.tm_mday = value;
          break;
        case 'H':
          if (value > 23) return std::nullopt;
          tm.tm_hour = value;
          break;
        case 'm':
          if (value > 59) return std::nullopt;
          tm.tm_min = value;
          break;
        default:
          if (value > 59) return std::nullopt;
          tm.tm_sec = value;
          break;
      }
    } else {
      for (size_t k = 0; k < run; ++k, ++pos)
        if (pos >= text.size() || text[pos] != c) return std::nullopt;
    }
  }
  // Text left over after the pattern ends is refused, so "2024-01-05x" does not fit "yyyy-MM-dd".
  if (pos != text.size()) return std::nullopt;
  // mktime rewrites its argument, turning 31 February into a day in March; the copy keeps the
  // fields as read so that the comparison below can notice.
  std::tm check = tm;
  // Lets mktime work out whether daylight saving applies; 0 would put summer times an hour off.
  tm.tm_isdst = -1;
  tzset();
  time_t secs = mktime(&tm);
  if (secs == static_cast<time_t>(-1) && !(check.tm_year == 69)) return std::nullopt;
  if (tm.tm_mday != check.tm_mday || tm.tm_mon != check.tm_mon) return std::nullopt;  // 31 February
  return platform::WallTime(std::chrono::seconds(secs));
}

}  // namespace lumo
