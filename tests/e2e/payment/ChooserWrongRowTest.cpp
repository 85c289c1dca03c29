// A wrong audio row picked first in the reader chooser, then the right one: for each audio reader
// in the jack, the wrong row's detection fails ("设备连接失败…", the chooser stays open), the
// right row's detection finds the reader, and the card payment is made once. Each road is the
// reader's own payment play with the chooser step replaced by the wrong pick and the right one.
// The same for each Bluetooth reader picked on the scan screen while it is silent: its connect
// fails at its time-out ("设备连接失败…"); once it answers, its row and the reader picked again
// connect it afresh and the payment is made once.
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
  // A Bluetooth reader's name on the radio: its row (the play's own) is picked while the reader is
  // silent, and again once it answers (the rows above are not used).
  const char* radioReader = nullptr;
  size_t payments = 1;  // the play's payments, each of 12.34 yuan
};

void PrintTo(const Road& road, std::ostream* os) {
  *os << road.name;
}

constexpr const char* kFirstNext = "tap 下一步";
constexpr const char* kChooserClosed = "expect-not (SelectPOSViewController)";
constexpr const char* kDetectFailed = "设备连接失败，请选择您所使用的设备类型后重试";
// The end of a radio reader's chooser step: connected from the scan screen.
constexpr const char* kReaderConnected = "wait-for (RequestOrderViewController)";

// A radio reader's chooser step: its row (`select`) and the reader on the scan screen picked while
// the reader is silent, a failure at the connect's time-out (the longest, the Ovrin's, is 16 s),
// then, once it answers, the scan screen left, the row and the reader picked again.
std::string radioPicks(const std::string& reader, const std::string& select) {
  std::ostringstream out;
  out << kFirstNext << "\n"
      << "wait-for (SelectPOSViewController)\n"
      << select << "\n"
      << "wait-for " << reader << "\n"
      << "ble silent " << reader << " on\n"
      << "tap " << reader << "\n"
      << "wait 10\n"
      << "wait-for " << kDetectFailed << "\n"
      << "press 确定\n"
      << "ble silent " << reader << " off\n"
      << "back\n"
      << "wait-for (SelectPOSViewController)\n"
      << select << "\n"
      << "wait-for " << reader << "\n"
      << "tap " << reader << "\n"
      << kReaderConnected << "\n";
  return out.str();
}

// A radio road's play: the base play's chooser step that connects the radio reader (from its
// "tap 下一步" to the order screen again) becomes the silent pick and the pick once it answers;
// every other line stays (the steps of other readers, the payments).
std::string radioRoadScript(const Road& road, const std::vector<std::string>& lines, std::string* problem) {
  const std::string tapReader = std::string("tap ") + road.radioReader;
  for (size_t first = 0; first < lines.size(); ++first) {
    if (lines[first] != kFirstNext) continue;
    std::string select;
    bool picksReader = false;
    for (size_t i = first + 1; i < lines.size() && lines[i] != kFirstNext; ++i) {
      if (select.empty() && lines[i].rfind("select ", 0) == 0) select = lines[i];
      picksReader = picksReader || lines[i] == tapReader;
      if (lines[i] != kReaderConnected) continue;
      if (!picksReader) break;
      std::ostringstream out;
      for (size_t j = 0; j < first; ++j) out << lines[j] << "\n";
      out << radioPicks(road.radioReader, select);
      for (size_t j = i + 1; j < lines.size(); ++j) out << lines[j] << "\n";
      return out.str();
    }
  }
  *problem = std::string(road.script) + " has no chooser step that connects " + road.radioReader;
  return {};
}

// The road's play: the base play's lines from its first "tap 下一步" to its first check that the
// chooser has closed become the wrong pick, its failure alert, and the right pick.
std::string roadScript(const Road& road, std::string* problem) {
  std::ifstream in(std::string(LUMO_SOURCE_DIR) + "/tests/e2e/payment/" + road.script);
  if (!in) {
    *problem = std::string("cannot read ") + road.script;
    return {};
  }
  if (road.radioReader) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return radioRoadScript(road, lines, problem);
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
  ASSERT_EQ(session->payments.size(), road.payments) << session->output();
  for (const auto& payment : session->payments) {
    EXPECT_EQ(payment.amount, 1234) << payment.orderId;
    EXPECT_FALSE(payment.cardFormat.empty()) << payment.orderId;
  }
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

// Every Bluetooth reader silent through its connect time-out, then answering, on its terminal demo
// (the M360's follows a payment with the IC reader in the jack; the M188's is its real-clock play).
const Road kRadioRoads[] = {
    {"R70", "r70-payment-demo.lumo", "", 0, 0, false, "R70-1", 2},
    {"OvrinBt", "ovrinbt-payment-demo.lumo", "", 0, 0, false, "OV-1"},
    {"Zf200", "zf200-payment-demo.lumo", "", 0, 0, false, "ZF200M-01", 2},
    {"M360", "chip-payment-demo.lumo", "", 0, 0, false, "M360-01", 2},
    {"M188", "realtime/m188.lumo", "", 0, 0, false, "M188-01"},
};

class ChooserRadioReaderVirtualClock : public ::testing::TestWithParam<Road> {};

TEST_P(ChooserRadioReaderVirtualClock, SilentThroughItsConnectTimeOutThenAnsweringPaysOnce) {
  playRoad(GetParam(), "--virtual-clock");
}

INSTANTIATE_TEST_SUITE_P(RadioReaders, ChooserRadioReaderVirtualClock, ::testing::ValuesIn(kRadioRoads),
                         roadName);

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

// The R70's road as a person plays it from `make run`: 15 s of the reader's silence, then two
// payments.
class ChooserRadioReaderRealClock : public ::testing::TestWithParam<Road> {};

TEST_P(ChooserRadioReaderRealClock, SilentThroughItsConnectTimeOutThenAnsweringPaysOnce) {
  playRoad(GetParam(), "");
}

INSTANTIATE_TEST_SUITE_P(R70, ChooserRadioReaderRealClock, ::testing::Values(kRadioRoads[0]), roadName);

}  // namespace
}  // namespace lumo
