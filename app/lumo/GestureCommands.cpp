#include "app/lumo/GestureCommands.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <ostream>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/sys/Contacts.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TerminalCommands.h"
#include "platform/ui/UiDriver.h"
#include "shell/lists/RefreshTableView.h"

namespace lumo::app {
namespace {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;

// The first shown view of the front windows' views (front to back) that `take` accepts.
template <class T>
T* firstShown(const std::function<bool(T&)>& take) {
  T* found = nullptr;
  std::function<void(platform::View&)> walk = [&](platform::View& v) {
    if (found || v.isHidden() || v.alpha() <= 0.01) return;
    if (auto* t = dynamic_cast<T*>(&v); t && take(*t)) {
      found = t;
      return;
    }
    for (const auto& s : v.subviews()) walk(*s);
  };
  if (auto* key = platform::Window::keyWindow(); key && !key->isHidden()) walk(*key);
  auto all = platform::Window::windows();
  for (auto it = all.rbegin(); it != all.rend() && !found; ++it)
    if (it->get() != platform::Window::keyWindow() && !(*it)->isHidden()) walk(**it);
  return found;
}

std::string blocked() {
  return platform::UiDriver().blockedBy();
}

// A finger pulls the list past its top (down: the first page again) or past its end (up: the next
// page).
Result pullCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() < 2 || words.size() > 3 || (words[1] != "up" && words[1] != "down"))
    return {false, "pull up|down [NAME]"};
  const std::string name = words.size() == 3 ? words[2] : std::string();
  auto* table = firstShown<RefreshTableView>(
      [&](RefreshTableView& t) { return name.empty() || t.outletName() == name; });
  if (!table)
    return {false, name.empty() ? "no list to pull on the screen" : "no list called \"" + name + "\""};
  if (auto b = blocked(); !b.empty()) return {false, "the screen is covered by " + b};
  auto keep = table->shared_from_this();
  const bool up = words[1] == "up";
  // The finger first brings the end it pulls past into view.
  const platform::Point at = table->contentOffset();
  table->setContentOffset({at.x, up ? table->maxOffset().y : table->minOffset().y}, false);
  if (!(up ? table->userPullUp() : table->userPullDown())) return {false, "the list is still loading"};
  out << "  " << (up ? table->footerText() : table->headerText());
  // A screen that took the pull and asked for nothing (the last page shown) puts its list back at
  // once, and some say nothing on it: the terminal says it.
  if (!(up ? table->isLoadingMore() : table->isRefreshing()))
    out << (up ? " (the pull asked for nothing: no further page)" : " (the pull asked for nothing)");
  out << "\n";
  return {};
}

// The days a date panel's wheels run through.
constexpr int kFirstPanelYear = 1970, kLastPanelYear = 2100;
constexpr const char* kDayForm = "a day is YYYY-MM-DD, or +N / -N days from today";

std::string panelBounds() {
  return "the date panel's wheels run from " + std::to_string(kFirstPanelYear) + "-01-01 to " +
         std::to_string(kLastPanelYear) + "-12-31";
}

// "YYYY-MM-DD", or "+N"/"-N" days from today; the time of day of `base` is kept. A text that is no
// day says why in `why`.
std::optional<platform::WallTime> parseDay(const std::string& text, platform::WallTime base,
                                           std::string& why) {
  why = kDayForm;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(base.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    const std::string digits = text.substr(1);
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const int days = std::stoi(digits);
    std::time_t today = static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(platform::Clock::wallNow().time_since_epoch())
            .count());
    std::tm now{};
    localtime_r(&today, &now);
    tm.tm_year = now.tm_year;
    tm.tm_mon = now.tm_mon;
    tm.tm_mday = now.tm_mday + (text[0] == '+' ? days : -days);
  } else {
    int y = 0, m = 0, d = 0;
    char extra = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3)
      return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    if (y < kFirstPanelYear || y > kLastPanelYear) {
      why = text + " is not on the panel: " + panelBounds();
      return std::nullopt;
    }
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    std::tm check = tm;
    check.tm_isdst = -1;
    if (std::mktime(&check) == -1 || check.tm_mday != d) {  // 2027-02-30
      why = text + " is no day of the calendar";
      return std::nullopt;
    }
  }
  tm.tm_isdst = -1;
  const std::time_t made = std::mktime(&tm);
  if (made == -1) return std::nullopt;
  if (tm.tm_year + 1900 < kFirstPanelYear || tm.tm_year + 1900 > kLastPanelYear) {
    why = "that day is not on the panel: " + panelBounds();
    return std::nullopt;
  }
  return platform::wallTimeFromUnixSeconds(static_cast<int64_t>(made));
}

std::string dayText(platform::WallTime w) {
  const std::time_t t =
      static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(w.time_since_epoch()).count());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return std::string(buf);
}

// "this panel takes days from A up to B" for a panel with bounds of its own (either may be absent).
std::string ownBounds(const platform::DatePicker& picker) {
  return "this panel takes days" +
         (picker.minimumDate() ? " from " + dayText(*picker.minimumDate()) : std::string()) +
         (picker.maximumDate() ? " up to " + dayText(*picker.maximumDate()) : std::string());
}

// Turns the wheels of a date panel (the named date picker, or the panel holding it, or the first
// one shown) to a day; the screen hears it as it hears a finger.
Result dateCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() < 2 || words.size() > 3) return {false, "date [NAME] YYYY-MM-DD|+DAYS|-DAYS"};
  const std::string name = words.size() == 3 ? words[1] : std::string();
  platform::DatePicker* picker = nullptr;
  if (name.empty()) {
    // The first one shown, front to back: the panel of a date field being edited comes first.
    picker = dynamic_cast<platform::DatePicker*>(platform::UiDriver().firstOfKind("datepicker"));
  } else if (auto* named = platform::UiDriver().find(name)) {
    picker = dynamic_cast<platform::DatePicker*>(named);
    if (!picker) {
      std::function<platform::DatePicker*(platform::View&)> inner =
          [&](platform::View& v) -> platform::DatePicker* {
        for (const auto& s : v.subviews()) {
          if (auto* p = dynamic_cast<platform::DatePicker*>(s.get())) return p;
          if (auto* p = inner(*s)) return p;
        }
        return nullptr;
      };
      picker = inner(*named);
    }
  }
  if (!picker)
    return {false, name.empty() ? "no date panel on the screen" : "no date panel called \"" + name + "\""};
  std::string why;
  const auto day = parseDay(words.back(), picker->date(), why);
  if (!day) {
    // A day off the wheels is off this panel too: say the panel's own, narrower bounds as well.
    if (why.find(" is not on the panel: ") != std::string::npos &&
        (picker->minimumDate() || picker->maximumDate()))
      why += "; " + ownBounds(*picker);
    return {false, why};
  }
  if (auto b = blocked(); !b.empty()) return {false, "the screen is covered by " + b};
  auto keep = picker->shared_from_this();
  picker->userSetDate(*day);
  out << "  " << (picker->outletName().empty() ? std::string("date") : picker->outletName()) << ": "
      << picker->displayText();
  // A panel with bounds of its own turns its wheels back within them, as under a finger.
  if (picker->date() != *day) out << " (" << ownBounds(*picker) << ")";
  out << "\n";
  return {};
}

// People in the phone's address book (what the contact pickers list).
Result contactsCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() == 4 && words[1] == "add") {
    const std::string& number = words[3];
    if (number.empty() || number.size() > 20 ||
        number.find_first_not_of("0123456789+- ") != std::string::npos)
      return {false, "a telephone number is digits (and + - spaces)"};
    platform::ContactPerson person;
    person.firstName = words[2];
    person.phones.push_back({platform::kPhoneMobileLabel, number});
    auto people = platform::ContactsDevice::people();
    people.push_back(std::move(person));
    platform::ContactsDevice::setPeople(std::move(people));
  } else if (words.size() != 1) {
    return {false, "contacts [add NAME NUMBER]"};
  }
  const auto people = platform::ContactsDevice::people();
  if (people.empty()) out << "  (no contacts)\n";
  for (const auto& p : people) {
    out << "  " << platform::PeoplePicker::displayName(p) << ":";
    for (const auto& phone : p.phones) out << " " << phone.number;
    out << "\n";
  }
  return {};
}

}  // namespace

void installGestureCommands() {
  TerminalCommands::add("pull",
                        "Gestures and the phone's address book:\n"
                        "  pull up|down [NAME]     a finger pulls the list past its end: up the next page,\n"
                        "                          down the first page again (a refresh)\n",
                        pullCommand);
  TerminalCommands::add("date",
                        "  date [NAME] YYYY-MM-DD  turn the date panel's wheels to a day (+N, -N: days from\n"
                        "                          today): a date field's panel shows while the field is\n"
                        "                          edited (tap it); the panel's own button confirms it\n",
                        dateCommand);
  TerminalCommands::add(
      "contacts", "  contacts add NAME NUMBER  put a person into the address book; contacts: list them\n",
      contactsCommand);
}

}  // namespace lumo::app
