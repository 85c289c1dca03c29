// Every Bluetooth reader's road before it is detected, as a person meets it at the terminal: the
// scan screen (its list, its scan time-out, the picks on it) and the connect. One table over the
// seven models, each cell a play of its own on the virtual clock:
// - another reader picked on the scan screen while the first connects: the pick names that reader,
//   so it is a new connect (the first withdrawn, no link of it left), never joined to the first
//   (the Ovrin's screen lists every named device, another model's reader too: that one cannot
//   speak the Ovrin's protocol, and its connect fails with the chooser's one alert);
// - Bluetooth off and on five times while a reader out of reach connects: one outcome, one alert;
// - another model's row picked and Bluetooth switched off together while a reader connects: once
//   Bluetooth is on, the new model's scan screen lists its reader, and that reader connects;
// - a scan screen left open past every scan time-out (the integrated readers' 120 s closes it):
//   nothing is told as connecting, and the chooser's row is not shown busy; the row and the
//   reader then connect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "support/DemoScript.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct Model {
  const char* label;
  const char* name;  // on the radio
  const char* kind;
  const char* row;  // the chooser's row
  // A second reader its scan screen lists, and whether this model can speak to it.
  const char* otherName;
  const char* otherKind;
  bool speaksToOther;
  // Its scan screen covers the chooser while it connects (`back` first to reach another row).
  bool scanUpWhileConnecting;
  // Bluetooth off closes its scan screen (else it stays after the connect's failure).
  bool offClosesScan;
  int otherModel;  // the model whose row is picked while this one connects (index in kModels)
  // Its scan time-out closes its scan screen (the integrated readers' 120 s; the others keep it).
  bool scanClosesAtTimeOut = false;
  // The other model's row picked with Bluetooth going off: the one alert that Bluetooth is off, if
  // that model's scan is asked while it is off (the ZF200 driver's own, or the reader manager's),
  // and whether it closes that scan screen (the R70's).
  const char* otherOffAlert = nullptr;
  bool otherOffClosesScan = false;
};

constexpr const char* kOffAlert = "请开启蓝牙开关 ( [确定])";
constexpr const char* kZfOffAlert = "请开启蓝牙功能后重试！ ( [确定])";

const Model kModels[] = {
    {"R70", "R70-7", "r70", "select 0 0", "R70-8", "r70", true, true, true, 1, false, kZfOffAlert},
    {"ZF200", "ZF200M-07", "zf200", "select 0 1", "ZF200M-08", "zf200", true, true, false, 2},
    {"OvrinBt", "OV-7", "ovrin", "select 0 2", "M361-07", "m361", false, true, false, 4},
    {"M360", "M360-07", "m360", "select M360/M361蓝牙刷卡器", "M360-08", "m360", true, false, false, 5, true,
     kOffAlert},
    {"M361", "M361-07", "m361", "select M360/M361蓝牙刷卡器", "M361-08", "m361", true, false, false, 1, true,
     kZfOffAlert},
    {"M188", "M188-07", "m188", "select M188蓝牙刷卡器", "M188-08", "m188", true, false, false, 2, true},
    {"DiviRod0", "M360-OLD", "divirod0", "select M360/M361蓝牙刷卡器", "M360-OLD8", "divirod0", true, false,
     false, 0, true, kOffAlert, true},
};

constexpr const char* kDetectFailedAlert = "设备连接失败，请选择您所使用的设备类型后重试 ( [确定])";
constexpr const char* kUnderway = "· connecting the ";
constexpr const char* kMark = "ble readers";

Lines login() {
  Lines lines{"expect (GuideViewController)"};
  for (auto& l : testing::selfCardPaymentOrderLines()) lines.push_back(std::move(l));
  return lines;
}

void add(Lines& to, const Lines& more) {
  to.insert(to.end(), more.begin(), more.end());
}

std::string join(const Lines& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

std::optional<testing::RunResult> play(const Lines& lines, std::string* skip) {
  static std::atomic<int> plays{0};
  const fs::path script = fs::temp_directory_path() / ("lumo-scanroad-" + std::to_string(getpid()) + "-" +
                                                       std::to_string(++plays) + ".lumo");
  {
    std::ofstream file(script);
    file << join(lines);
  }
  auto result =
      testing::playDemoScript(script.string(), "LUMO_LOCATION=31.230416,121.473701", "--virtual-clock", skip);
  fs::remove(script);
  return result;
}

// The line of `ble readers` output (the last one in `output`) that tells of the device `name`.
std::string radioLine(const std::string& output, const std::string& name) {
  const size_t from = output.rfind(std::string("> ") + kMark);
  if (from == std::string::npos) return {};
  const size_t at = output.find("  " + name + " (", from);
  if (at == std::string::npos) return {};
  return output.substr(at, output.find('\n', at) - at);
}

// Plays one script per model at once (a few plays in parallel), and checks each with `check`.
template <class Script, class Check>
void everyModel(Script script, Check check) {
  std::vector<std::future<std::pair<std::optional<testing::RunResult>, std::string>>> running;
  for (const Model& m : kModels)
    running.push_back(std::async(std::launch::async, [&m, &script] {
      std::string skip;
      auto result = play(script(m), &skip);
      return std::make_pair(result, skip);
    }));
  for (size_t i = 0; i < running.size(); ++i) {
    auto [result, skip] = running[i].get();
    if (!result) GTEST_SKIP() << skip;
    SCOPED_TRACE(kModels[i].label);
    check(kModels[i], *result);
  }
}

Lines toScan(const Model& m) {
  return {"tap 下一步", "wait-for (SelectPOSViewController)", m.row, std::string("wait-for ") + m.name};
}

// The model's reader alone on the radio, logged in, and its scan screen listing it.
Lines aloneOnItsScanScreen(const Model& m) {
  Lines l{std::string("ble add ") + m.name + " " + m.kind};
  add(l, login());
  add(l, toScan(m));
  return l;
}

// Two readers listed, the first picked and the second at once: the second is the one connected
// (the Ovrin: it cannot speak to the other model's reader, whose connect fails with one alert; its
// own reader then connects).
TEST(BluetoothScanRoad, AnotherReaderPickedWhileOneConnectsIsANewConnectNeverJoinedToIt) {
  everyModel(
      [](const Model& m) {
        Lines l{std::string("ble add ") + m.name + " " + m.kind,
                std::string("ble add ") + m.otherName + " " + m.otherKind};
        add(l, login());
        add(l, toScan(m));
        add(l, {std::string("wait-for ") + m.otherName, std::string("tap ") + m.name,
                std::string("tap ") + m.otherName});
        if (m.speaksToOther) {
          add(l, {"wait-for (RequestOrderViewController)", "wait 1", kMark});
        } else {
          add(l, {"wait 20", kMark, "press 确定", "wait-for (BTScanViewController)",
                  std::string("tap ") + m.name, "wait-for (RequestOrderViewController)", "wait 1", kMark});
        }
        return l;
      },
      [](const Model& m, const testing::RunResult& r) {
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string& out = r.output;
        const size_t ordered = out.find("> wait-for 订单号");
        ASSERT_NE(ordered, std::string::npos) << out;
        const std::string after = out.substr(ordered);
        const std::string picked = m.speaksToOther ? m.otherName : m.name;
        const std::string left = m.speaksToOther ? m.name : m.otherName;
        EXPECT_NE(radioLine(out, picked).find(", connected"), std::string::npos) << after;
        EXPECT_EQ(radioLine(out, left).find(", connected"), std::string::npos) << after;
        EXPECT_NE(out.find("payments use the"), std::string::npos) << after;
        const Lines alerts = testing::alertsTold(after);
        EXPECT_EQ(alerts, m.speaksToOther ? Lines{} : Lines{kDetectFailedAlert}) << after;
      });
}

// The reader out of reach, picked, and Bluetooth off and on five times a second apart: the connect
// ends once, with the chooser's one alert, and nothing else is told; back in reach, it connects.
TEST(BluetoothScanRoad, BluetoothOffAndOnFiveTimesDuringAConnectEndsItWithOneAlert) {
  everyModel(
      [](const Model& m) {
        const std::string n = m.name;
        Lines l = aloneOnItsScanScreen(m);
        add(l, {"ble remove " + n, "tap " + n, "wait 1"});
        for (int i = 0; i < 5; ++i) add(l, {"ble off", "wait 1", "ble on", "wait 1"});
        add(l, {"wait 2", kMark, "press 确定", "ble add " + n + " " + m.kind});
        if (!m.offClosesScan) l.push_back("back");
        add(l, {"wait-for (SelectPOSViewController)", m.row, "wait-for " + n, "tap " + n,
                "wait-for (RequestOrderViewController)", "wait 1", kMark});
        return l;
      },
      [](const Model& m, const testing::RunResult& r) {
        ASSERT_EQ(r.status, 0) << r.output;
        const size_t from = r.output.find("> tap " + std::string(m.name));
        const size_t to = r.output.find(std::string("> ") + kMark, from);
        ASSERT_NE(from, std::string::npos);
        const std::string part = r.output.substr(from, to - from);
        EXPECT_EQ(testing::alertsTold(part), Lines{kDetectFailedAlert}) << part;
        EXPECT_NE(radioLine(r.output, m.name).find(", connected"), std::string::npos) << r.output;
      });
}

// While a reader connects, another model's row is picked and Bluetooth switched off at once; on
// again, the other model's scan screen lists its reader (it was left searching, empty, for good),
// and that reader connects; the first is not linked.
TEST(BluetoothScanRoad, AnotherModelsRowAndBluetoothOffTogetherThenItsScanScreenListsItsReader) {
  everyModel(
      [](const Model& m) {
        const Model& o = kModels[m.otherModel];
        const std::string n = m.name;
        const std::string on = o.name;
        Lines l{"ble add " + n + " " + m.kind, "ble add " + on + " " + o.kind};
        add(l, login());
        add(l, toScan(m));
        add(l, {"tap " + n, "wait 0.5"});
        if (m.scanUpWhileConnecting) l.push_back("back");
        add(l, {o.row, "ble off", "wait 2", "ble on", "wait 2"});
        if (m.otherOffAlert) l.push_back("press 确定");
        if (m.otherOffClosesScan) l.push_back(o.row);
        add(l, {"wait-for " + on, "tap " + on, "wait-for (RequestOrderViewController)", "wait 1", kMark});
        return l;
      },
      [](const Model& m, const testing::RunResult& r) {
        ASSERT_EQ(r.status, 0) << r.output;
        const Model& o = kModels[m.otherModel];
        const size_t from = r.output.find("> " + std::string(o.row));
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(testing::alertsTold(r.output.substr(from)),
                  m.otherOffAlert ? Lines{m.otherOffAlert} : Lines{})
            << r.output.substr(from);
        EXPECT_NE(radioLine(r.output, o.name).find(", connected"), std::string::npos) << r.output;
        EXPECT_EQ(radioLine(r.output, m.name).find(", connected"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(std::string("payments use the")), std::string::npos) << r.output;
      });
}

// A scan screen left open past its model's scan time-out (the integrated readers close theirs at
// 120 s; the others keep it, and `back` closes it): nothing is told as connecting and the row is
// not shown busy; picked again, the reader connects.
TEST(BluetoothScanRoad, AScanScreenLeftOpenPastItsScanTimeOutLeavesNothingBusy) {
  everyModel(
      [](const Model& m) {
        const std::string n = m.name;
        Lines l = aloneOnItsScanScreen(m);
        add(l, {"wait 125", "show", "wait 5"});
        // The integrated readers' scan screen closed at its time-out; the others' is left with back.
        if (!m.scanClosesAtTimeOut) l.push_back("back");
        add(l, {"show", "wait 2", kMark, m.row, "wait-for " + n, "tap " + n,
                "wait-for (RequestOrderViewController)", "wait 1", kMark});
        return l;
      },
      [](const Model& m, const testing::RunResult& r) {
        ASSERT_EQ(r.status, 0) << r.output;
        const size_t from = r.output.find("> wait 125");
        const size_t to = r.output.find("> tap " + std::string(m.name), from);
        ASSERT_NE(from, std::string::npos);
        const std::string part = r.output.substr(from, to - from);
        EXPECT_EQ(part.find(kUnderway), std::string::npos) << part;
        EXPECT_EQ(part.find("[…]"), std::string::npos) << part;
        EXPECT_NE(part.find("no reader is detected"), std::string::npos) << part;
        EXPECT_NE(radioLine(r.output, m.name).find(", connected"), std::string::npos) << r.output;
      });
}

}  // namespace
}  // namespace lumo
