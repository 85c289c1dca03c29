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
#include <vector>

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

// What a person meets on a screen played from the terminal, one play a row: the lines the play
// prints (a command's report, a refusal, the screen) and how it ends (a refused line ends it with 1).
TEST(ScreensScript, GesturesAndFormChecksSayWhatHappened) {
  const std::string login = "expect (GuideViewController)\ntap guide3\nwait-for (LoginViewController)\n";
  const std::string demoUser = login +
                               "type accountTextField 13800138000\ntype passwordTextField demo123\n"
                               "tap submitBtn\nwait-for 账户总资产：\n";
  const std::string seller = login +
                             "type accountTextField 13500135000\ntype passwordTextField demo123\n"
                             "tap submitBtn\nwait-for 账户总资产：\ntap personalBtn\n"
                             "wait-for (PersonalViewController)\nselect 我的小店\nwait-for 共2件商品\n"
                             "tap addBtn\nwait-for (GoodAddViewController)\n";
  // The photo examples opened alone: the login first, then the screen.
  const std::string examples =
      "wait-for (LoginViewController)\ntype accountTextField 13800138000\ntype passwordTextField demo123\n"
      "tap submitBtn\nwait-for (PhotoExampleViewController)\n";
  const std::string trainOrder = demoUser +
                                 "tap 火车票\nwait-for (TrainViewController)\ntap outcityValue\n"
                                 "wait-for (TrainStationListViewController)\ntype searchBar bj\nreturn\n"
                                 "select 北京\nwait-for (TrainViewController)\ntap arrcityValue\n"
                                 "wait-for (TrainStationListViewController)\nselect 上海虹桥\n"
                                 "wait-for (TrainViewController)\ntap outdateValue\ndate +1\ntap 确定\n"
                                 "tap nextBtn\nwait-for (TrainNumberListViewController)\nselect 0 0\n"
                                 "wait-for (TrainOrderViewController)\n";
  const struct {
    const char* name;
    std::string script;
    const char* screen;  // --screen CLASS, or none
    int status;
    std::vector<std::string> printed;
  } cases[] = {
      // The block of an 11-digit phone holds 35 bytes beside the password: 82 characters fit.
      {"a 90-character password at the login",
       login + "type accountTextField 13800138000\ntype passwordTextField " + std::string(90, 'a') +
           "\ntap submitBtn\nexpect 密码不能超过82位\n",
       nullptr,
       0,
       {"密码不能超过82位"}},
      {"back under the goods form's type picker",
       seller + "select 商品类型\nback\n",
       nullptr,
       1,
       {"✗ a picker covers the bar: 取消 or 完成 first\n"}},
      {"back under the bill screen's company picker",
       demoUser + "tap 公共缴费\nwait-for (GongJiaoViewController)\ntap payCompanyTextField\nback\n",
       nullptr,
       1,
       {"✗ a picker covers the bar: 取消 or 完成 first\n"}},
      {"the goods form's type picker left with 取消, then back",
       seller + "select 商品类型\ntap 取消\nback\nwait-for (RQEMBViewController)\n",
       nullptr,
       0,
       {}},
      {"scroll down the named scroll view of the train order form",
       trainOrder + "scroll down scrollView\n",
       nullptr,
       0,
       {"> scroll down scrollView\n  scrollView moved down "}},
      {"scroll down a table that does not scroll",
       trainOrder + "scroll down seatTableView\n",
       nullptr,
       0,
       {"> scroll down seatTableView\n  nothing moved: seatTableView does not scroll"}},
      {"a double tap on the photo examples' pages",
       examples + "expect pages scrollView: 1 of 2\nexpect zoom page0: 1.0 (1.0 to 2.5)\ntap2 scrollView\n"
                  "expect zoom page0: 2.5\ntap2 scrollView\nexpect zoom page0: 1.0\n",
       "PhotoExampleViewController",
       0,
       {"> tap2 scrollView\n  page0 zoomed in to 2.5 (1.0 to 2.5)\n",
        "> tap2 scrollView\n  page0 zoomed out to 1.0 (1.0 to 2.5)\n"}},
  };
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumo-gestures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = (dir / "play.lumo").string();
    std::ofstream(script) << c.script;
    std::string skip;
    auto result = testing::playDemoScript(
        script, "LUMO_LOCATION=31.230416,121.473701",
        (c.screen ? std::string("--screen ") + c.screen + " " : std::string()) + "--virtual-clock", &skip);
    if (!result) GTEST_SKIP() << skip;
    EXPECT_EQ(result->status, c.status) << result->output;
    for (const auto& line : c.printed)
      EXPECT_NE(result->output.find(line), std::string::npos) << line << "\n" << result->output;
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
