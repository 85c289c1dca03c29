// Screens reached from the terminal as a user reaches them, against a sandbox started as a
// separate program: the gestures and device data the screens need (a pull past a list's end, a
// date turned on a date panel, a person in the address book) and the screens that must be whole
// and leavable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/DemoScript.h"

namespace lumo {
namespace {

// "yyyy-MM-dd" of the local day `days` from today.
std::string localDay(int days) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mday += days;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::time_t then = std::mktime(&tm);
  localtime_r(&then, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// The line printed right after the command line `command` (the command's own report).
std::string reportOf(const std::string& output, const std::string& command) {
  const size_t at = output.find("> " + command + "\n");
  if (at == std::string::npos) return {};
  const size_t start = at + command.size() + 3;
  return output.substr(start, output.find('\n', start) - start);
}

TEST(ScreensScript, PagedListsAndDatePanels) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/terminal/lists-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                              "--virtual-clock", &skip, {"--history-trades", "17"});
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  // A day gone by stays today; a week ahead is taken and searched.
  EXPECT_NE(reportOf(result->output, "date -3").find(localDay(0)), std::string::npos) << result->output;
  EXPECT_NE(reportOf(result->output, "date +7").find(localDay(7)), std::string::npos) << result->output;
}

// A day in the YYYY-MM-DD form that the date panel cannot show says so, with the wheels' bounds and
// the panel's own; a form that is no day of the calendar says that. One play for each (a script
// stops at its first refused line), on the air ticket search's date panel (from today) and the
// train search's (today to 18 days ahead).
TEST(ScreensScript, ADayOffTheDatePanelIsRefusedWithThePanelsBounds) {
  const std::string wheels = " is not on the panel: the date panel's wheels run from 1970-01-01 to 2100-12-31";
  const std::string air = "; this panel takes days from " + localDay(0);
  const std::string train = "; this panel takes days from " + localDay(0) + " up to " + localDay(18);
  const struct {
    const char* screen;
    const char* day;
    std::string said;
  } cases[] = {
      {"PlaneViewController", "1900-01-01", "1900-01-01" + wheels + air},
      {"PlaneViewController", "1969-12-31", "1969-12-31" + wheels + air},
      {"PlaneViewController", "2200-01-01", "2200-01-01" + wheels + air},
      {"PlaneViewController", "2027-02-30", "2027-02-30 is no day of the calendar"},
      {"PlaneViewController", "27-02-03", "a day is YYYY-MM-DD, or +N / -N days from today"},
      {"TrainViewController", "2200-01-01", "2200-01-01" + wheels + train},
  };
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumo-date-bounds-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    const std::string script = (dir / "date.lumo").string();
    const bool plane = std::string(c.screen) == "PlaneViewController";
    std::ofstream(script) << "type accountTextField 13800138000\ntype passwordTextField demo123\ntap submitBtn\n"
                             "wait-for ("
                          << c.screen << ")\ntap " << (plane ? "dateTextField" : "outdateValue") << "\ndate "
                          << c.day << "\n";
    std::string skip;
    auto result = testing::playDemoScript(script, {}, std::string("--screen ") + c.screen + " --virtual-clock", &skip);
    if (!result) GTEST_SKIP() << skip;
    EXPECT_EQ(result->status, 1) << result->output;
    EXPECT_NE(result->output.find("✗ " + c.said + "\n"), std::string::npos) << result->output;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(ScreensScript, EveryScreenCanBeLeftAndItsHelpRead) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/terminal/leave-demo.lumo",
                                        "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// The saved credit cards (both lists, their rows and "编辑") and the payees' "编辑", after one
// repayment with the simulated swipe reader.
TEST(ScreensScript, SavedCardListsShowMaskedRowsAndEditControls) {
  std::string skip;
  auto result =
      testing::playDemoScript("tests/e2e/terminal/card-lists-demo.lumo", "LUMO_LOCATION=31.230416,121.473701",
                              "--reader swipe --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
}

// A screen opened alone against the sandbox gets the login first; the traveller form's ID type
// comes from its chooser sheet.
TEST(ScreensScript, ASingleScreenLogsInFirstAndTheTravellerFormChoosesItsIdType) {
  std::string skip;
  auto result = testing::playDemoScript("tests/e2e/terminal/traveller-form-demo.lumo", {},
                                        "--screen TrainPassengerAddViewController --virtual-clock", &skip);
  if (!result) GTEST_SKIP() << skip;
  EXPECT_EQ(result->status, 0) << result->output;
  EXPECT_NE(result->output.find("log in first"), std::string::npos) << result->output;
}

}  // namespace
}  // namespace lumo
