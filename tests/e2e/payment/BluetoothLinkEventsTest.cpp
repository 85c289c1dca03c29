// Every Bluetooth reader through the link events a person meets: the reader silent through its
// connect, an initialisation that fails once the link is up, the reader gone before its connect,
// Bluetooth off while the scan screen searches, Bluetooth off or the link dropped while the reader
// waits for the card, the link dropped while the reader takes the PIN, Bluetooth reset for a
// moment while the reader waits for the card; and between those: the link dropped half a second
// after the pick (the reader connecting), Bluetooth back on while its alert is up (nothing is left
// under way), the reader picked twice on its scan screen, the reader picked again on the scan
// screen that stays after its connect failed, Bluetooth off half a second after the pick. Each
// cell is a play of its own (the reader's payment play with the event in it): the alerts shown
// after the event (text and count), no link left "connected" once a connect failed, no log line
// repeating, then the chooser, the row and the reader again and one payment of 12.34 yuan. Plays
// run a few at a time on the virtual clock; the link dropped at every moment of the connect ends it
// in the detection or in one alert. On the real clock, several plays at once, as a busy phone
// would: the roads that once broke, every reader picked again on its scan screen after a failed
// connect, and, at the terminal, Ctrl-C during every reader's connect and the line typed then
// (`ble drop` of a silent reader, `ble add` of one out of reach).
//
// Cells left out: the classic-radio accessory readers (no payment road scans for them) and the
// M188's PIN on the reader (it takes the PIN on the phone).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "support/DemoScript.h"
#include "support/SandboxDataDir.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

struct Model {
  const char* label;
  const char* name;  // on the radio
  const char* kind;
  const char* row;                  // the chooser's row
  std::vector<std::string> amount;  // on the reader's keypad, after 下一步
  std::vector<std::string> card;    // up to the reader's PIN
  std::vector<std::string> pin;     // on the reader; empty: on the phone
  // After a lost link the reader's adapter offers its scan screen itself (else the next 下一步
  // brings the chooser), with the alert it shows for Bluetooth off and for a dropped link.
  bool scanAfterLoss;
  const char* offAlert;
  const char* dropAlert;
  // A connect that fails once the link is up leaves the scan screen open (else it closed at the link).
  bool scanOpenAfterLinkFailure;
  // Bluetooth off while the scan screen searches closes it with this adapter's alert (the row is
  // picked again once Bluetooth is on); else the scan screen waits, searching, and tells nothing.
  const char* offScanningAlert;
  // The link lost while the reader connects (this long after the pick: the link up, the start-up
  // exchange or the serial under way) leaves the scan screen open (else it closed at the link).
  bool scanOpenAfterConnectDrop = true;
  const char* connectDropAfter = "0.5";
  // Bluetooth off half a second after the pick leaves the scan screen open (else it closed at the
  // link, or with the radio).
  bool scanOpenAfterConnectOff = false;
  // Bluetooth off while the reader picked is out of reach (no link yet) closes the scan screen
  // with the connect (else it stays, as after a connect that failed).
  bool scanClosedAfterOffUnlinked = false;
};

void PrintTo(const Model& m, std::ostream* os) {
  *os << m.label;
}

// The M360 and M361 share their row, their keypad and their words.
Model m36x(const char* label, const char* name, const char* kind) {
  return {label,
          name,
          kind,
          "select M360/M361蓝牙刷卡器",
          {"wait 1", "keypad enter"},
          {"wait-for 请刷卡", "insert chip", "wait 1"},
          {"keypad 123456 enter"},
          false,
          "提示 (设备已断开 [知道了])",
          "提示 (设备已断开 [知道了])",
          false,
          nullptr,
          false};
}

const Model kModels[] = {
    {"R70",
     "R70-7",
     "r70",
     "select 0 0",
     {},
     {"wait-for (SwipeViewController)", "wait 1", "swipe good", "wait 1"},
     {"pin 123456"},
     true,
     "提示 (请开启蓝牙开关 [知道了])",
     "提示 (设备未连接 [知道了])",
     true,
     "请开启蓝牙开关 ( [确定])",
     true,
     "0.5",
     false,
     true},
    {"ZF200",
     "ZF200M-07",
     "zf200",
     "select 0 1",
     {},
     {"wait 1", "swipe good", "wait 1", "keypad enter", "wait 1"},
     {"keypad 123456 enter"},
     false,
     "提示 (设备已断开 [知道了])",
     "提示 (设备已断开 [知道了])",
     true,
     nullptr,
     true,
     "0.5",
     true},
    {"OvrinBt",
     "OV-7",
     "ovrin",
     "select 0 2",
     {},
     {"wait 1", "insert good", "wait 1"},
     {"pin 123456"},
     false,
     "提示 (设备已断开 [知道了])",
     "提示 (设备已断开 [知道了])",
     true,
     nullptr,
     false,
     "1.5",
     true},
    m36x("M360", "M360-07", "m360"),
    m36x("M361", "M361-07", "m361"),
    {"M188",
     "M188-07",
     "m188",
     "select M188蓝牙刷卡器",
     {},
     {"wait-for 请刷卡", "insert chip"},
     {},
     false,
     "提示 (设备已断开 [知道了])",
     "提示 (设备已断开 [知道了])",
     false,
     nullptr,
     false},
    {"DiviRod0",
     "M360-OLD",
     "divirod0",
     "select M360/M361蓝牙刷卡器",
     {"wait 1", "keypad enter"},
     {"wait-for 请刷卡", "swipe good", "wait 1"},
     {"pin 123456"},
     false,
     "提示 (设备已断开 [知道了])",
     "提示 (设备已断开 [知道了])",
     false,
     nullptr,
     false},
};

enum class Event {
  Silent,
  InitFails,
  Vanished,
  OffScanning,
  DropConnecting,
  SilentThenDropped,
  OnUnderAlert,
  OnUnderScanAlert,
  SecondPick,
  RepickOnTheScanScreen,
  OffConnecting,
  OffCard,
  DropCard,
  DropPin,
  Reset,
  OffOutOfReach,
  SilentPickedAgain,
  OtherModelPicked
};

const char* nameOf(Event e) {
  switch (e) {
    case Event::Silent:
      return "SilentThroughTheConnect";
    case Event::InitFails:
      return "InitialisationFails";
    case Event::Vanished:
      return "VanishedBeforeTheConnect";
    case Event::OffScanning:
      return "BluetoothOffWhileScanning";
    case Event::DropConnecting:
      return "LinkDroppedWhileTheReaderConnects";
    case Event::SilentThenDropped:
      return "LinkDroppedWhileASilentReaderConnects";
    case Event::OnUnderAlert:
      return "BluetoothOnWhileItsAlertIsUp";
    case Event::OnUnderScanAlert:
      return "BluetoothOnWhileTheScanScreensAlertIsUp";
    case Event::SecondPick:
      return "ReaderPickedTwiceOnItsScanScreen";
    case Event::RepickOnTheScanScreen:
      return "PickedAgainOnTheScanScreenAfterItsConnectFailed";
    case Event::OffConnecting:
      return "BluetoothOffWhileTheReaderConnects";
    case Event::OffCard:
      return "BluetoothOffWaitingForTheCard";
    case Event::DropCard:
      return "LinkDroppedWaitingForTheCard";
    case Event::DropPin:
      return "LinkDroppedWhileThePinIsTaken";
    case Event::Reset:
      return "BluetoothResetWaitingForTheCard";
    case Event::OffOutOfReach:
      return "BluetoothOffWhileTheReaderIsOutOfReachThenBackInReach";
    case Event::SilentPickedAgain:
      return "SilentReaderPickedAgainAfterItsConnectFailed";
    case Event::OtherModelPicked:
      return "AnotherModelsRowPickedDuringTheConnect";
  }
  return "?";
}

constexpr const char* kDetectFailed = "设备连接失败，请选择您所使用的设备类型后重试";
constexpr const char* kDetectFailedAlert = "设备连接失败，请选择您所使用的设备类型后重试 ( [确定])";
// The marks the plays print around the event: alerts and links are checked between them.
constexpr const char* kFrom = "ble readers";
// How long after a link lost in the middle of a connect its outcome (the detection or the one
// alert) has come at the latest.
constexpr const char* kConnectOutcomeSeconds = "8";

using Lines = std::vector<std::string>;

void add(Lines& to, const Lines& more) {
  to.insert(to.end(), more.begin(), more.end());
}

Lines login() {
  Lines lines{"expect (GuideViewController)"};
  for (auto& l : testing::selfCardPaymentOrderLines()) lines.push_back(std::move(l));
  return lines;
}

Lines chooserPick(const Model& m) {
  return {"tap 下一步",
          "wait-for (SelectPOSViewController)",
          m.row,
          std::string("wait-for ") + m.name,
          std::string("tap ") + m.name,
          "wait-for (RequestOrderViewController)"};
}

// From the order screen with the reader connected: the card read up to the amount on the account.
Lines pay(const Model& m) {
  Lines l = testing::cardReadToSignatureLines(m.amount, m.card, m.pin);
  add(l, {"draw", "tap confirmBtn", "wait-for 交易成功", "press 确定",
          "wait-for (OrderReceiptViewController)", "tap 完成", "wait-for 账户总资产：￥10012.34"});
  return l;
}

struct Cell {
  Lines script;
  Lines alerts;  // shown from the event to the reader connected again
  // Bluetooth back on with an alert up: from this command to the alert's button nothing is under
  // way (no detection runs, so none is told of and no prompt waits for one).
  std::string idleFrom;
};

constexpr const char* kUnderway = "· connecting the ";

// A connect that fails: its alert, the links a second later (the last `ble readers` before the
// re-pick is checked), the reader answering again, and the row and the reader picked afresh.
Lines failedConnect(const Model& m, bool scanOpen, const Lines& restore) {
  Lines l{"wait 10", std::string("wait-for ") + kDetectFailed, "wait 1", kFrom, "press 确定"};
  add(l, restore);
  if (scanOpen) l.push_back("back");
  add(l, {"wait-for (SelectPOSViewController)", m.row, std::string("wait-for ") + m.name,
          std::string("tap ") + m.name, "wait-for (RequestOrderViewController)", "ble readers"});
  return l;
}

// The model whose row is picked while `m` connects (another family where the model shares none).
const Model& otherModelOf(const Model& m);

Cell cellOf(const Model& m, Event e) {
  const std::string n = m.name;
  Cell c;
  c.script = {"ble add " + n + " " + m.kind};
  add(c.script, login());
  const Lines toScan{"tap 下一步", "wait-for (SelectPOSViewController)", m.row, "wait-for " + n};
  switch (e) {
    case Event::Silent:
      add(c.script, toScan);
      add(c.script, {"ble silent " + n + " on", "tap " + n});
      add(c.script, failedConnect(m, true, {"ble silent " + n + " off"}));
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::InitFails:
      add(c.script, toScan);
      add(c.script, {"tap " + n, "wait 0.5", "ble silent " + n + " on"});
      add(c.script, failedConnect(m, m.scanOpenAfterLinkFailure, {"ble silent " + n + " off"}));
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::Vanished:
      add(c.script, toScan);
      add(c.script, {"ble remove " + n, "tap " + n, "wait 115"});
      add(c.script, failedConnect(m, true, {"ble add " + n + " " + m.kind}));
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::OffScanning:
      add(c.script, toScan);
      add(c.script, {"ble off", "wait 2", kFrom});
      if (m.offScanningAlert) {
        add(c.script, {"press 确定", "ble on", "wait-for (SelectPOSViewController)", m.row, "wait-for " + n});
        c.alerts = {m.offScanningAlert};
      } else {
        add(c.script, {"ble on", "wait-for " + n});
      }
      add(c.script, {"tap " + n, "wait-for (RequestOrderViewController)", "ble readers"});
      break;
    case Event::DropConnecting:
      // The link lost once up, before the reader gave its serial (half a second after the pick).
      add(c.script, toScan);
      add(c.script, {"tap " + n, std::string("wait ") + m.connectDropAfter, "ble drop " + n});
      add(c.script, failedConnect(m, m.scanOpenAfterConnectDrop, {}));
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::SilentThenDropped:
      // The reader silent from the pick on (its start-up command unanswered, being sent again), and
      // its link lost two seconds later: the connect still ends within its time-out, and the scan
      // screen stays, as after a connect the reader never answered.
      add(c.script, toScan);
      add(c.script, {"ble silent " + n + " on", "tap " + n, "wait 2", "ble drop " + n});
      add(c.script, failedConnect(m, true, {"ble silent " + n + " off"}));
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::OnUnderAlert:
      // The row picked with Bluetooth off: the manager's alert; Bluetooth on while it is up.
      add(c.script, {"tap 下一步", "wait-for (SelectPOSViewController)", "ble off", m.row, "wait 2", kFrom,
                     "ble on", "wait 3", "press 确定", m.row, "wait-for " + n, "tap " + n,
                     "wait-for (RequestOrderViewController)", "ble readers"});
      c.alerts = {"请开启蓝牙开关 ( [确定])"};
      c.idleFrom = "> ble on";
      break;
    case Event::OnUnderScanAlert:
      // Bluetooth off closes the scan screen with the adapter's alert; on again while it is up.
      add(c.script, toScan);
      add(c.script,
          {"ble off", "wait 2", kFrom, "ble on", "wait 3", "press 确定", "wait-for (SelectPOSViewController)",
           m.row, "wait-for " + n, "tap " + n, "wait-for (RequestOrderViewController)", "ble readers"});
      c.alerts = {m.offScanningAlert ? m.offScanningAlert : ""};
      c.idleFrom = "> ble on";
      break;
    case Event::SecondPick:
      // The reader's row tapped twice on the scan screen (the second while the first connects): on
      // the chooser's road, and, where the adapter offers its scan screen itself after a lost link,
      // on that one.
      if (m.scanAfterLoss) {
        add(c.script, chooserPick(m));
        add(c.script, {"tap 下一步"});
        add(c.script, m.amount);
        add(c.script, {"wait 1", "ble drop " + n, "wait 2", kFrom, "press 知道了", "wait-for " + n});
        c.alerts = {m.dropAlert};
      } else {
        add(c.script, toScan);
        c.script.push_back(kFrom);
      }
      add(c.script, {"tap " + n, "tap " + n, "wait-for (RequestOrderViewController)", "ble readers"});
      break;
    case Event::RepickOnTheScanScreen:
      // The reader silent through its connect, then answering again, and its row tapped on the
      // scan screen that stays after the failure (no `back`): the new connect ends in the
      // detection, and the chooser closes.
      add(c.script, toScan);
      add(c.script,
          {"ble silent " + n + " on", "tap " + n, "wait 10", std::string("wait-for ") + kDetectFailed,
           "wait 1", kFrom, "press 确定", "ble silent " + n + " off", "wait-for (BTScanViewController)",
           "wait-for " + n, "tap " + n, "wait-for (RequestOrderViewController)", "ble readers"});
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::OffConnecting:
      // Bluetooth off half a second after the pick: the connect ends with one alert.
      add(c.script, toScan);
      add(c.script, {"tap " + n, "wait 0.5", "ble off", "wait 2", kFrom, "press 确定", "ble on"});
      if (m.scanOpenAfterConnectOff) c.script.push_back("back");
      add(c.script, {"wait-for (SelectPOSViewController)", m.row, "wait-for " + n, "tap " + n,
                     "wait-for (RequestOrderViewController)", "ble readers"});
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::OffOutOfReach:
      // The reader taken away, its row tapped, Bluetooth off a second later: the connect ends with
      // its one alert at once (not at its time-out). Then Bluetooth on, the reader back in range:
      // it connects and pays.
      add(c.script, toScan);
      add(c.script, {"ble remove " + n, "tap " + n, "wait 1", "ble off", "wait 1", kFrom, "press 确定",
                     "ble on", "ble add " + n + " " + m.kind});
      if (!m.scanClosedAfterOffUnlinked) c.script.push_back("back");
      add(c.script, {"wait-for (SelectPOSViewController)", m.row, "wait-for " + n, "tap " + n,
                     "wait-for (RequestOrderViewController)", "ble readers"});
      c.alerts = {kDetectFailedAlert};
      break;
    case Event::SilentPickedAgain:
      // The reader silent through its connect and, still silent, picked again on the scan screen
      // that stays: the second connect ends too, with one alert of its own and no link left up.
      add(c.script, toScan);
      add(c.script, {"ble silent " + n + " on",
                     "tap " + n,
                     "wait 10",
                     std::string("wait-for ") + kDetectFailed,
                     "press 确定",
                     "wait-for (BTScanViewController)",
                     "tap " + n,
                     "wait 10",
                     std::string("wait-for ") + kDetectFailed,
                     "wait 1",
                     kFrom,
                     "press 确定",
                     "ble silent " + n + " off",
                     "back",
                     "wait-for (SelectPOSViewController)",
                     m.row,
                     "wait-for " + n,
                     "tap " + n,
                     "wait-for (RequestOrderViewController)",
                     "ble readers"});
      c.alerts = {kDetectFailedAlert, kDetectFailedAlert};
      break;
    case Event::OtherModelPicked: {
      // Half a second into the connect another model's row is picked in the chooser, and its
      // reader on its scan screen: the first connect is withdrawn (its link closed), the other
      // reader is the one detected and it pays.
      const Model& o = otherModelOf(m);
      c.script.insert(c.script.begin() + 1, "ble add " + std::string(o.name) + " " + o.kind);
      add(c.script, toScan);
      add(c.script,
          {"tap " + n, "wait 0.5", o.row, std::string("wait-for ") + o.name, std::string("tap ") + o.name,
           "wait-for (RequestOrderViewController)", "wait 1", kFrom, "ble readers"});
      add(c.script, pay(o));
      return c;
    }
    case Event::OffCard:
    case Event::DropCard:
    case Event::DropPin:
    case Event::Reset: {
      add(c.script, chooserPick(m));
      c.script.push_back("tap 下一步");
      add(c.script, m.amount);
      if (e == Event::DropPin)
        add(c.script, m.card);
      else
        c.script.push_back("wait 1");
      const bool off = e == Event::OffCard;
      // A reset drops every link for a moment: the read ends as with a dropped link.
      add(c.script, {off                 ? "ble off"
                     : e == Event::Reset ? "ble reset"
                                         : "ble drop " + n,
                     "wait 2", kFrom, "press 知道了"});
      // A chip the PIN was typed for stays in the slot: the person takes it out to start again.
      if (e == Event::DropPin && std::find(m.card.begin(), m.card.end(), "insert chip") != m.card.end())
        c.script.push_back("remove");
      if (off) c.script.push_back("ble on");
      if (m.scanAfterLoss)
        add(c.script, {"wait-for " + n, "tap " + n, "wait-for (RequestOrderViewController)", "ble readers"});
      else
        add(c.script, chooserPick(m));
      if (!m.scanAfterLoss) c.script.push_back("ble readers");
      c.alerts = {std::string(off ? m.offAlert : m.dropAlert)};
      break;
    }
  }
  add(c.script, pay(m));
  return c;
}

struct Played {
  std::optional<testing::RunResult> result;
  std::string skip;
  std::vector<testing::SandboxPayment> payments;
  std::string log;
};

Played play(const std::string& text, const std::string& arguments) {
  static std::atomic<int> plays{0};
  const fs::path script = fs::temp_directory_path() /
                          ("lumo-link-" + std::to_string(getpid()) + "-" + std::to_string(++plays) + ".lumo");
  {
    std::ofstream file(script);
    file << text;
  }
  Played p;
  p.result = testing::playDemoScript(
      script.string(), "LUMO_LOCATION=31.230416,121.473701", arguments, &p.skip, {},
      [&](const testing::RunResult&, const std::string& dataDir) {
        p.payments = testing::sandboxPayments(dataDir);
        std::ifstream log(fs::path(dataDir).parent_path() / "home" / "Library" / "Logs" / "lumo.log");
        std::ostringstream all;
        all << log.rdbuf();
        p.log = all.str();
      });
  fs::remove(script);
  return p;
}

// The output between the first `ble readers` (the event's) and the reader connected again (the
// last `ble readers`).
std::string eventPart(const std::string& output) {
  const std::string mark = std::string("> ") + kFrom;
  const size_t from = output.find(mark);
  const size_t to = output.rfind(mark);
  if (from == std::string::npos) return {};
  return output.substr(from, to == from ? std::string::npos : to - from);
}

Lines alertsIn(const std::string& part, size_t from) {
  return testing::alertsTold(part.substr(std::min(from, part.size())));
}

// The most times one message of the log (its time left out) comes, and which; the reader
// libraries' frame traces are left out.
std::pair<int, std::string> mostRepeated(const std::string& log) {
  std::map<std::string, int> counts;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 15 || line.find(" arq: ") != std::string::npos) continue;
    ++counts[line.substr(13)];
  }
  std::pair<int, std::string> most{0, ""};
  for (const auto& [text, n] : counts)
    if (n > most.first) most = {n, text};
  return most;
}

void checkCell(const Model& m, Event e, const Cell& cell, const Played& p) {
  SCOPED_TRACE(std::string(m.label) + " " + nameOf(e));
  ASSERT_TRUE(p.result);
  ASSERT_EQ(p.result->status, 0) << p.result->output;
  const std::string part = eventPart(p.result->output);
  ASSERT_FALSE(part.empty()) << p.result->output;
  // The alerts from the order on (the connect or the read, the event) up to the first look at the
  // links, a moment after the event.
  const std::string& output = p.result->output;
  const size_t ordered = output.find("> wait-for 订单号");
  const size_t looked = output.find(std::string("> ") + kFrom);
  ASSERT_NE(ordered, std::string::npos);
  EXPECT_EQ(alertsIn(output.substr(ordered, looked - ordered), 0), cell.alerts)
      << output.substr(ordered, looked - ordered);
  // Once a connect failed or the link went, no link of the reader is left up.
  std::istringstream lines(part);
  std::string firstReaders;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("> ", 0) == 0 && line != std::string("> ") + kFrom && !firstReaders.empty()) break;
    if (line.find(std::string(m.name) + " (") != std::string::npos) firstReaders = line;
  }
  EXPECT_EQ(firstReaders.find(", connected"), std::string::npos) << part;
  // The reader picked last is the one connected, and it pays.
  if (e == Event::OtherModelPicked) {
    EXPECT_NE(
        part.find(std::string(otherModelOf(m).name) + " (" + otherModelOf(m).kind + ") RSSI -55, connected"),
        std::string::npos)
        << part;
  }
  if (!cell.idleFrom.empty()) {
    const size_t on = output.find(cell.idleFrom);
    const size_t pressed = output.find("> press 确定", on);
    ASSERT_NE(on, std::string::npos);
    EXPECT_EQ(output.substr(on, pressed - on).find(kUnderway), std::string::npos)
        << output.substr(on, pressed - on);
  }
  const auto [times, text] = mostRepeated(p.log);
  EXPECT_LT(times, 12) << text;
  int card = 0;
  int64_t fen = 0;
  for (const auto& payment : p.payments)
    if (payment.payType == "0000000") ++card, fen += payment.amount;
  EXPECT_EQ(card, 1) << p.result->output;
  EXPECT_EQ(fen, 1234);
}

std::string join(const Lines& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Every cell of the model's row, a few plays at once.
void playRow(const Model& m, const std::vector<Event>& events, const std::string& arguments) {
  std::vector<std::pair<Event, Cell>> cells;
  for (Event e : events) cells.emplace_back(e, cellOf(m, e));
  std::vector<std::future<Played>> running;
  for (const auto& [e, cell] : cells)
    running.push_back(std::async(std::launch::async,
                                 [&cell = cell, &arguments] { return play(join(cell.script), arguments); }));
  for (size_t i = 0; i < cells.size(); ++i) {
    Played p = running[i].get();
    if (!p.result) GTEST_SKIP() << p.skip;
    checkCell(m, cells[i].first, cells[i].second, p);
  }
}

const std::vector<Event> kConnectEvents{Event::Silent, Event::InitFails, Event::Vanished, Event::OffScanning};
// Between the cells above: the link lost while the reader connects (answering, or silent),
// Bluetooth back on under an alert, a second pick while the first connects.
const std::vector<Event> kBetweenEvents{
    Event::DropConnecting, Event::SilentThenDropped,     Event::OnUnderAlert, Event::OnUnderScanAlert,
    Event::SecondPick,     Event::RepickOnTheScanScreen, Event::OffConnecting};
const std::vector<Event> kReadEvents{Event::OffCard, Event::DropCard, Event::DropPin, Event::Reset};

class BluetoothLinkEvents : public ::testing::TestWithParam<Model> {};

TEST_P(BluetoothLinkEvents, EveryConnectEventEndsOnceAndTheReaderPaysOnceAfterIt) {
  const Model& m = GetParam();
  playRow(m, kConnectEvents, "--virtual-clock");
}

TEST_P(BluetoothLinkEvents, EveryEventBetweenPickAndReadyEndsOnceAndTheReaderPaysOnceAfterIt) {
  const Model& m = GetParam();
  std::vector<Event> events;
  for (Event e : kBetweenEvents)
    if (e != Event::OnUnderScanAlert || m.offScanningAlert)
      events.push_back(e);  // the others' scan screen waits
  playRow(m, events, "--virtual-clock");
}

TEST_P(BluetoothLinkEvents, EveryLinkLossDuringTheReadEndsOnceAndTheReaderPaysOnceAfterIt) {
  const Model& m = GetParam();
  std::vector<Event> events;
  for (Event e : kReadEvents)
    if (e != Event::DropPin || !m.pin.empty()) events.push_back(e);  // the M188 takes the PIN on the phone
  playRow(m, events, "--virtual-clock");
}

// The link dropped at any moment of the connect (from the pick to the reader's serial): the connect
// goes on and the reader is detected, or it ends with the chooser's one alert, within a few
// seconds of the drop either way, and no link is left up after a failure.
TEST_P(BluetoothLinkEvents, TheLinkDroppedAtAnyMomentOfTheConnectEndsInTheDetectionOrOneAlert) {
  const Model& m = GetParam();
  const std::string n = m.name;
  const char* const moments[] = {"0.2", "0.5", "1", "1.5", "2"};
  std::vector<std::string> scripts;
  for (const char* at : moments) {
    Lines l{"ble add " + n + " " + m.kind};
    add(l, login());
    add(l,
        {"tap 下一步", "wait-for (SelectPOSViewController)", m.row, "wait-for " + n, "tap " + n,
         std::string("wait ") + at, "ble drop " + n, "wait " + std::string(kConnectOutcomeSeconds), kFrom});
    scripts.push_back(join(l));
  }
  std::vector<std::future<Played>> running;
  for (const auto& script : scripts)
    running.push_back(std::async(std::launch::async, [&script] { return play(script, "--virtual-clock"); }));
  for (size_t i = 0; i < scripts.size(); ++i) {
    Played p = running[i].get();
    if (!p.result) GTEST_SKIP() << p.skip;
    SCOPED_TRACE(std::string(m.label) + " link dropped " + moments[i] + " s after the pick");
    ASSERT_EQ(p.result->status, 0) << p.result->output;
    const std::string& output = p.result->output;
    const size_t ordered = output.find("> wait-for 订单号");
    const size_t looked = output.rfind(std::string("> ") + kFrom);
    ASSERT_NE(ordered, std::string::npos);
    ASSERT_NE(looked, std::string::npos);
    const Lines alerts = alertsIn(output.substr(ordered, looked - ordered), 0);
    const std::string readers = output.substr(looked);
    std::string line;
    for (std::istringstream in(readers); std::getline(in, line);)
      if (line.find(n + " (") != std::string::npos) break;
    if (alerts.empty()) {
      // The connect went on: the reader is the one payments use.
      EXPECT_NE(readers.find("payments use the"), std::string::npos) << output;
      EXPECT_NE(line.find(", connected"), std::string::npos) << readers;
    } else {
      EXPECT_EQ(alerts, Lines{kDetectFailedAlert}) << output;
      EXPECT_EQ(line.find(", connected"), std::string::npos) << readers;
      EXPECT_NE(readers.find("no reader is detected"), std::string::npos) << readers;
    }
  }
}

std::string modelName(const ::testing::TestParamInfo<Model>& info) {
  return info.param.label;
}

// Bluetooth off while the reader is out of reach (then back in reach), a silent reader picked
// again, and, for the integrated readers (their scan screen a window over the chooser, whose rows
// stay reachable while they connect), another model's row picked during the connect.
TEST_P(BluetoothLinkEvents, EveryConnectEventOfTheOneOwnerEndsOnceAndAReaderPaysOnceAfterIt) {
  const Model& m = GetParam();
  std::vector<Event> events{Event::OffOutOfReach, Event::SilentPickedAgain};
  const std::string label = m.label;
  if (label != "R70" && label != "ZF200" && label != "OvrinBt") events.push_back(Event::OtherModelPicked);
  playRow(m, events, "--virtual-clock");
}

const Model& otherModelOf(const Model& m) {
  // kModels: R70, ZF200, Ovrin, M360, M361, M188, old firmware. The M188 and the keypad readers
  // share one controller: each is the other's.
  return kModels[std::string(m.label) == "M188" ? 3 : 5];
}

INSTANTIATE_TEST_SUITE_P(Readers, BluetoothLinkEvents, ::testing::ValuesIn(kModels), modelName);

// The roads that once broke, on the real clock, played at once (each keeps the others' radio and
// timers busy): the old-firmware keypad reader silent through its connect, the M360 with
// Bluetooth off while it waits for the card, the R70 with Bluetooth off while it waits for the
// card and picked on the scan screen that comes back, the R70 silent through its connect and
// picked again, the next line typed at once (the prompt holds through the connect), the Ovrin Bluetooth
// reader with Bluetooth reset while it waits for the card; the ZF200 silent through its connect and then
// picked again, the next line (`tap 下一步`) typed at once as the README has it (its first connect, the
// parameter load, holds the prompt), the R70 with Bluetooth back on under its scan screen's alert, and picked
// twice on the scan screen that a lost link brought. (In a script on the real clock the prompt holds through
// the connect, as the README has it, so no line falls inside it: the terminal test below places an event
// there with Ctrl-C.)
TEST(BluetoothLinkEventsRealClock, TheRoadsThatBrokePayOnceEach) {
  const std::pair<const Model*, Event> roads[] = {
      {&kModels[6], Event::Silent},           {&kModels[3], Event::OffCard},   {&kModels[0], Event::OffCard},
      {&kModels[0], Event::Silent},           {&kModels[2], Event::Reset},     {&kModels[1], Event::Silent},
      {&kModels[0], Event::OnUnderScanAlert}, {&kModels[0], Event::SecondPick}};
  std::vector<Cell> cells;
  for (const auto& [m, e] : roads) cells.push_back(cellOf(*m, e));
  std::vector<std::future<Played>> running;
  for (const auto& cell : cells)
    running.push_back(std::async(std::launch::async, [&cell] { return play(join(cell.script), ""); }));
  for (size_t i = 0; i < cells.size(); ++i) {
    Played p = running[i].get();
    if (!p.result) GTEST_SKIP() << p.skip;
    checkCell(*roads[i].first, roads[i].second, cells[i], p);
  }
}

// Every Bluetooth reader silent through its connect, then answering, and picked again on the scan
// screen that stays after the failure (no `back`), on the real clock: the second connect ends in
// the detection, the chooser closes and the reader pays once.
TEST(BluetoothRepickRealClock, EveryReaderPickedAgainOnItsScanScreenAfterAFailedConnectPaysOnce) {
  std::vector<Cell> cells;
  for (const Model& m : kModels) cells.push_back(cellOf(m, Event::RepickOnTheScanScreen));
  std::vector<std::future<Played>> running;
  for (const auto& cell : cells)
    running.push_back(std::async(std::launch::async, [&cell] { return play(join(cell.script), ""); }));
  for (size_t i = 0; i < cells.size(); ++i) {
    Played p = running[i].get();
    if (!p.result) GTEST_SKIP() << p.skip;
    checkCell(kModels[i], Event::RepickOnTheScanScreen, cells[i], p);
  }
}

// At the terminal, on the real clock: Ctrl-C while the prompt holds through a reader's connect
// gives the prompt back at once, and the line typed then reaches the reader while it connects. The
// connect then ends in the detection or in the chooser's one alert (its row and the reader picked
// again), and the reader pays once.
//
// How the connect is kept under way until that line has run, and the line. A reader silent from
// the pick fails its connect at the reader's own time-out: the R70's serial request 8 s after its
// link, the Ovrin's open 16 s; the ZF200's and the integrated readers' start-up command only about
// 4 s after their link, sooner than a line typed through tmux always arrives on a loaded machine.
// The integrated readers are taken out of reach before the pick instead: their connect waits 120 s
// for the link, and the line brings the reader back.
struct InterruptRoad {
  const char* before;   // typed before the pick; NAME and KIND stand for the reader's
  const char* line;     // typed after Ctrl-C
  const char* told;     // what the line prints once it ran
  const char* restore;  // typed once the connect has ended; nullptr: nothing
};
const InterruptRoad kSilentThenDropped{"ble silent NAME on", "ble drop NAME", "NAME dropped its link",
                                       "ble silent NAME off"};
const InterruptRoad kBackInReach{"ble remove NAME", "ble add NAME KIND", "NAME (KIND) in range", nullptr};

std::string named(std::string text, const Model& m) {
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"NAME", m.name}, {"KIND", m.kind}})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  return text;
}

// What went wrong, told as a problem; empty when the road held. "missed: " when the connect ended
// before the line typed after Ctrl-C could arrive (the machine too busy for the road: it is played
// again).
constexpr const char* kMissed = "missed: ";

std::string interruptTheConnect(const Model& m, const InterruptRoad& road) {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) return "skip: LUMO_BIN_DIR is not set (run through CTest)";
  const std::string lumo = std::string(dir) + "/lumo";
  if (!fs::exists(lumo) || sandbox::SandboxProcess::defaultProgram().empty()) return "skip: not built";
  if (testing::runCommand("command -v tmux").status != 0) return "skip: tmux is not installed";
  const testing::ScratchRoot scratch("lumo-interrupt");
  const fs::path& root = scratch.path;
  std::string problem;
  std::vector<testing::SandboxPayment> payments;
  {
    sandbox::SandboxProcessOptions options;
    options.dataDir = (root / "sandbox").string();
    testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
    options.demoPassword = "demo123";
    options.smsCode = "246810";
    std::string error;
    auto sandbox = sandbox::SandboxProcess::start(options, &error);
    if (!sandbox) return "the sandbox did not start: " + error;
    testing::TmuxSession session("cd " + testing::shellQuote(root.string()) +
                                     " && env LUMO_HOME=" + testing::shellQuote((root / "home").string()) +
                                     " LC_ALL=C.UTF-8 TERM=xterm LUMO_LOCATION=31.230416,121.473701 " +
                                     testing::shellQuote(lumo) + " --deployment " +
                                     testing::shellQuote(sandbox->deploymentPath()),
                                 "LC_ALL=C.UTF-8 ");
    const auto fail = [&](const std::string& what) {
      problem = what + "\n" + session.pane();
      return problem;
    };
    // Generous bounds: a busy machine only makes the road slower.
    const auto run = [&](const std::string& line) { return session.run(line, 60); };
    if (!session.started() || !session.waitFor("lumo>", 60)) return fail("lumo did not start");
    const std::string n = m.name;
    Lines lines{"ble add " + n + " " + m.kind};
    add(lines, login());
    add(lines,
        {"tap 下一步", "wait-for (SelectPOSViewController)", m.row, "wait-for " + n, named(road.before, m)});
    for (const auto& line : lines)
      if (!run(line)) return fail("did not run: " + line);
    // Ctrl-C as soon as lumo has taken the pick (its connect under way), not once the connect is
    // told a second later: the sooner the line follows, the less it races a short time-out.
    if (!session.startWaiting("tap " + n, 60)) return fail("the pick was not taken");
    session.interrupt();
    if (!session.waitFor("· interrupted", 30)) return fail("Ctrl-C did not stop the wait");
    const std::string line = named(road.line, m);
    if (!run(line)) return fail(line + " did not run");
    // The line ran while the reader connected: neither the connect's end (the order screen, an
    // alert) nor anything else came between the interrupt and it.
    std::string pane = session.pane();
    const size_t stopped = pane.rfind("· interrupted");
    const size_t ran = pane.find("lumo> " + line, stopped);
    if (ran == std::string::npos || pane.find(named(road.told, m), ran) == std::string::npos)
      return fail("the line did not run: " + line);
    const std::string between = pane.substr(stopped, ran - stopped);
    if (between.find("(RequestOrderViewController)") != std::string::npos ||
        between.find("· alert.show") != std::string::npos)
      return fail(std::string(kMissed) + "the line ran only once the connect had ended");
    // The connect's one outcome.
    // (The line is looked for after the interrupt: `ble add` was typed before, too.)
    const auto lineAt = [&](const std::string& p) {
      return p.find("lumo> " + line, p.rfind("· interrupted"));
    };
    const auto outcome = [&](const std::string& p) {
      const size_t from = lineAt(p);
      return from != std::string::npos && (p.find("· alert.show", from) != std::string::npos ||
                                           p.find("(RequestOrderViewController)", from) != std::string::npos);
    };
    // At the latest at the connect's own time-out (the M360's is 120 s).
    if (!session.waitUntil(outcome, 150)) return fail("the connect did not end");
    if (road.restore && !run(named(road.restore, m))) return fail("the reader was not given back");
    pane = session.pane();
    const size_t from = lineAt(pane);
    if (pane.find("· alert.show", from) != std::string::npos) {
      // Failed: its one alert, then the scan screen (if it stayed) picked again, or the row.
      if (!run("wait 2")) return fail("did not wait");
      pane = session.pane();
      const std::string after = pane.substr(from);
      if (testing::TmuxSession::count(after, "· alert.show") != 1 ||
          after.find(std::string("· alert.show ") + kDetectFailedAlert) == std::string::npos)
        return fail("not the chooser's one alert");
      if (!run("press 确定")) return fail("the alert stayed");
      const std::string shown = session.pane().substr(from);
      const size_t scanShown = shown.rfind("(BTScanViewController)");
      const size_t chooserShown = shown.rfind("(SelectPOSViewController)");
      const bool scan =
          scanShown != std::string::npos && (chooserShown == std::string::npos || scanShown > chooserShown);
      if (!scan && !run(m.row)) return fail(std::string("did not run: ") + m.row);
      // A reader given back while its failed connect was still retrying its start-up command may
      // have answered it: the pick then finds it connected and goes straight back to the order.
      const std::string picked = session.pane().substr(lineAt(session.pane()));
      const bool connected =
          !scan && picked.rfind("(RequestOrderViewController)") != std::string::npos &&
          picked.rfind("(RequestOrderViewController)") > picked.rfind("(SelectPOSViewController)");
      if (!connected)
        for (const auto& again : Lines{"wait-for " + n, "tap " + n})
          if (!run(again)) return fail("did not run: " + again);
    }
    if (!run("wait-for (RequestOrderViewController)")) return fail("the reader did not connect");
    if (!run("ble readers")) return fail("ble readers did not run");
    // Each key step of the ZF200 once its display asks for it, not after a fixed wait (its card
    // number waits 5 s for the confirming enter; an enter after that meets the PIN entry).
    const auto readerShows = [&](const std::vector<std::string>& texts) {
      const std::string asked = "screen @" + n;
      for (int i = 0; i < 150; ++i) {
        if (!run(asked)) return false;
        const std::string p = session.pane();
        const std::string shown = p.substr(p.rfind("lumo> " + asked));
        for (const auto& text : texts)
          if (shown.find(text) != std::string::npos) return true;
        usleep(200 * 1000);
      }
      return false;
    };
    const bool zf200 = std::string(m.kind) == "zf200";
    for (const auto& line : pay(m)) {
      if (zf200 && line == "wait 1") continue;
      if (zf200 && line == "keypad enter" && !readerShows({"请确认卡号", "输入密码"}))
        return fail("the reader did not ask to confirm the card number");
      if (zf200 && line == "keypad 123456 enter" && !readerShows({"输入密码"}))
        return fail("the reader did not ask for the PIN");
      if (!run(line)) return fail("did not run: " + line);
    }
    if (session.pane().find("✗") != std::string::npos) return fail("a command failed");
    session.type("quit");
    session.waitUntil([&](const std::string&) { return !session.alive(); }, 30);
  }
  payments = testing::sandboxPayments((root / "sandbox").string());
  int card = 0;
  int64_t fen = 0;
  for (const auto& payment : payments)
    if (payment.payType == "0000000") ++card, fen += payment.amount;
  if (card != 1 || fen != 1234)
    return "payments: " + std::to_string(card) + " card payments of " + std::to_string(fen) + " fen";
  return problem;
}

// Every Bluetooth reader, its connect kept under way as above, and the ZF200 and the old-firmware
// keypad reader silent from the pick and their link dropped then (the start-up command unanswered,
// being sent again): those roads race the reader's 4 s, so a play whose line came too late is
// played again, at most three times. All at once, as a busy phone would.
TEST(BluetoothConnectInterruptRealClock, CtrlCReleasesThePromptAndTheNextLineReachesTheConnectingReader) {
  std::vector<std::pair<const Model*, const InterruptRoad*>> roads;
  for (const Model& m : kModels) {
    const std::string label = m.label;
    roads.emplace_back(
        &m, label == "R70" || label == "OvrinBt" || label == "ZF200" ? &kSilentThenDropped : &kBackInReach);
  }
  roads.emplace_back(&kModels[6], &kSilentThenDropped);
  std::vector<std::future<std::string>> running;
  for (const auto& [m, road] : roads)
    running.push_back(std::async(std::launch::async, [m = m, road = road] {
      std::string problem;
      for (int play = 0; play < 3; ++play)
        if ((problem = interruptTheConnect(*m, *road)).rfind(kMissed, 0) != 0) break;
      return problem;
    }));
  for (size_t i = 0; i < running.size(); ++i) {
    const std::string problem = running[i].get();
    if (problem.rfind("skip: ", 0) == 0) GTEST_SKIP() << problem;
    EXPECT_EQ(problem, "") << roads[i].first->label << " " << roads[i].second->line;
  }
}

}  // namespace
}  // namespace lumo
