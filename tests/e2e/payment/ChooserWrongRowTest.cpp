// A wrong audio row picked first in the reader chooser, then the right one: for each audio reader
// in the jack, the wrong row's detection fails ("设备连接失败…", the chooser stays open), the
// right row's detection finds the reader, and the card payment is made once. Each road is the
// reader's own payment play with the chooser step replaced by the wrong pick and the right one.
// On the virtual clock (deterministic) and on the real clock (as a person plays it from `make
// run`, every timer on the wall clock); the sandbox must hold exactly one payment of 12.34 yuan.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "support/DemoScript.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

struct Road {
  const char* name;
  const char* script;  // the reader's payment play, in tests/e2e/payment
  const char* lumoArguments;
  int wrongRow;  // rows of the chooser's audio section: 0 swipe, 1 RuiYu, 2 Ovrin, 3 Ovrin keypad, 4 IC
  int rightRow;
  // The reader answers nothing until the right row is picked, so that the jack's own detection
  // (of the default IC reader) cannot close the chooser before the wrong pick.
  bool silentUntilRightRow = false;
};

void PrintTo(const Road& road, std::ostream* os) {
  *os << road.name;
}

constexpr const char* kFirstNext = "tap 下一步";
constexpr const char* kChooserClosed = "expect-not (SelectPOSViewController)";

// The road's play: the base play's lines from its first "tap 下一步" to its first check that the
// chooser has closed become the wrong pick, its failure alert, and the right pick.
std::string roadScript(const Road& road, std::string* problem) {
  std::ifstream in(std::string(LUMO_SOURCE_DIR) + "/tests/e2e/payment/" + road.script);
  if (!in) {
    *problem = std::string("cannot read ") + road.script;
    return {};
  }
  std::ostringstream out;
  enum { Before, Replacing, After } at = Before;
  for (std::string line; std::getline(in, line);) {
    if (at == Before && line == kFirstNext) {
      at = Replacing;
      if (road.silentUntilRightRow) out << "reader silent on\n";
      out << kFirstNext << "\n"
          << "wait-for (SelectPOSViewController)\n"
          << "select 1 " << road.wrongRow << "\n"
          << "wait-for 设备连接失败，请选择您所使用的设备类型后重试\n"
          << "expect (SelectPOSViewController)\n"
          << "press 确定\n";
      if (road.silentUntilRightRow) out << "reader silent off\n";
      out << "select 1 " << road.rightRow << "\n"
          << "wait-for (RequestOrderViewController)\n"
          << kChooserClosed << "\n";
      continue;
    }
    if (at == Replacing) {
      if (line == kChooserClosed) at = After;
      continue;
    }
    out << line << "\n";
  }
  if (at != After) {
    *problem = std::string(road.script) + " has no chooser step to replace";
    return {};
  }
  return out.str();
}

// Plays the road's script (written to a file of its own) against a fresh sandbox.
void playRoad(const Road& road, const std::string& clockArguments) {
  std::string problem;
  const std::string text = roadScript(road, &problem);
  ASSERT_FALSE(text.empty()) << problem;
  static std::atomic<int> plays{0};
  const fs::path script = fs::temp_directory_path() / ("lumo-chooser-" + std::to_string(getpid()) + "-" +
                                                       std::to_string(++plays) + ".lumo");
  {
    std::ofstream file(script);
    file << text;
  }
  std::string skip;
  auto session =
      testing::playDemoSession({{script.string(), std::string(road.lumoArguments) + " " + clockArguments}},
                               "LUMO_LOCATION=31.230416,121.473701", &skip);
  fs::remove(script);
  if (!session) GTEST_SKIP() << skip;
  ASSERT_TRUE(session->passed()) << session->output();
  ASSERT_EQ(session->payments.size(), 1u) << session->output();
  EXPECT_EQ(session->payments[0].amount, 1234) << session->payments[0].orderId;
  EXPECT_FALSE(session->payments[0].cardFormat.empty()) << session->payments[0].orderId;
}

// Every audio reader in the jack, each after a wrong row; the RuiYu row (calibration, a boot
// exchange resent until its time-out) is the wrong pick of most.
const Road kRoads[] = {
    {"SwipeAfterRuiYu", "card-payment-demo.lumo", "--reader swipe", 1, 0},
    {"RuiYuAfterSwipe", "ruiyu-payment-demo.lumo", "--reader ruiyu", 0, 1},
    {"IcAfterRuiYu", "ic-payment-demo.lumo", "", 1, 4, true},
    {"Ovrin1AfterRuiYu", "ovrin1-payment-demo.lumo", "", 1, 2},
    {"Ovrin2AfterIc", "ovrin2-payment-demo.lumo", "", 4, 3},
    {"Ovrin3AfterRuiYu", "ovrin3-payment-demo.lumo", "", 1, 3},
};

std::vector<Road> roadsNamed(std::initializer_list<std::string_view> names) {
  std::vector<Road> picked;
  for (const Road& road : kRoads)
    for (std::string_view name : names)
      if (name == road.name) picked.push_back(road);
  return picked;
}

std::string roadName(const ::testing::TestParamInfo<Road>& info) {
  return info.param.name;
}

class ChooserWrongRowVirtualClock : public ::testing::TestWithParam<Road> {};

TEST_P(ChooserWrongRowVirtualClock, PaysOnceWithTheReaderInTheJack) {
  playRoad(GetParam(), "--virtual-clock");
}

INSTANTIATE_TEST_SUITE_P(AudioReaders, ChooserWrongRowVirtualClock, ::testing::ValuesIn(kRoads), roadName);

// On the real clock a road takes half a minute or more: a few roads per CTest test, which runs
// its cases one after another.
class ChooserWrongRowRealClock : public ::testing::TestWithParam<Road> {};

TEST_P(ChooserWrongRowRealClock, PaysOnceWithTheReaderInTheJack) {
  playRoad(GetParam(), "");
}

INSTANTIATE_TEST_SUITE_P(RivarJack, ChooserWrongRowRealClock,
                         ::testing::ValuesIn(roadsNamed({"SwipeAfterRuiYu", "IcAfterRuiYu"})), roadName);
INSTANTIATE_TEST_SUITE_P(RuiYuJack, ChooserWrongRowRealClock,
                         ::testing::ValuesIn(roadsNamed({"RuiYuAfterSwipe"})), roadName);
INSTANTIATE_TEST_SUITE_P(OvrinJack, ChooserWrongRowRealClock,
                         ::testing::ValuesIn(roadsNamed({"Ovrin1AfterRuiYu"})), roadName);
INSTANTIATE_TEST_SUITE_P(OvrinKeypadJack, ChooserWrongRowRealClock,
                         ::testing::ValuesIn(roadsNamed({"Ovrin2AfterIc", "Ovrin3AfterRuiYu"})), roadName);

}  // namespace
}  // namespace lumo
