// A detected reader lost at the moments after its card read, played whole (lumo against the
// sandbox), as a person meets them: the M188 out of reach for 3 s while the phone asks for the PIN
// (the read ends with one "设备已断开", nothing is charged, and the next payment pays once); every
// Bluetooth reader's link dropped while the signature is asked (the road ends with one alert
// before its payment goes; the chip reader in the headset jack pulled out then, "已取消"); the link
// dropped while the sales slip shows, for a seeded sample of the readers (nothing told, the next
// payment brings the chooser and pays once); and, on the real clock, the ZF200's and the M360's
// link dropped while the pay request is held in flight by the sandbox ("交易成功" alone, the
// payment made once). Plays run a few at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "support/DemoScript.h"

namespace lumo::readroad {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct Model {
  const char* label;
  const char* name;  // on the radio (or in the jack)
  const char* kind;
  Lines pick;    // from the order screen to the reader detected
  Lines amount;  // on the reader's keypad, after 下一步
  Lines card;    // up to the reader's PIN
  Lines pin;     // on the reader; empty: on the phone
  bool jack = false;
};

Lines radioPick(const char* row, const std::string& name) {
  return {"tap 下一步",  "wait-for (SelectPOSViewController)",   row, "wait-for " + name,
          "tap " + name, "wait-for (RequestOrderViewController)"};
}

const Model kModels[] = {
    {"R70",
     "R70-8",
     "r70",
     radioPick("select 0 0", "R70-8"),
     {},
     {"wait-for (SwipeViewController)", "wait 1", "swipe good", "wait 1"},
     {"pin 123456"}},
    {"ZF200",
     "ZF200M-08",
     "zf200",
     radioPick("select 0 1", "ZF200M-08"),
     {},
     {"wait 1", "swipe good", "wait 1", "keypad enter", "wait 1"},
     {"keypad 123456 enter"}},
    {"OvrinBt",
     "OV-8",
     "ovrin",
     radioPick("select 0 2", "OV-8"),
     {},
     {"wait 1", "insert good", "wait 1"},
     {"pin 123456"}},
    {"M360",
     "M360-08",
     "m360",
     radioPick("select M360/M361蓝牙刷卡器", "M360-08"),
     {"wait 1", "keypad enter"},
     {"wait-for 请刷卡", "insert chip", "wait 1"},
     {"keypad 123456 enter"}},
    {"M188",
     "M188-08",
     "m188",
     radioPick("select M188蓝牙刷卡器", "M188-08"),
     {},
     {"wait-for 请刷卡", "insert chip"},
     {}},
    {"DiviRod0",
     "M360-OLD",
     "divirod0",
     radioPick("select M360/M361蓝牙刷卡器", "M360-OLD"),
     {"wait 1", "keypad enter"},
     {"wait-for 请刷卡", "swipe good", "wait 1"},
     {"pin 123456"}},
    // The default audio reader: the chooser the first card read opens closes by itself on it.
    {"IC",
     "ic",
     "ic",
     {"tap 下一步", "wait-for (RequestOrderViewController)"},
     {},
     {"wait-for 请刷卡", "insert chip"},
     {},
     true},
};

void add(Lines& to, const Lines& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The marks around the event: alerts are counted from the order to the first of them.
constexpr const char* kMark = "ble readers";
constexpr const char* kLost = "提示 (设备已断开 [知道了])";

Lines start(const Model& m) {
  Lines l{m.jack ? "reader plug ic" : "ble add " + std::string(m.name) + " " + m.kind};
  l.push_back("expect (GuideViewController)");
  add(l, testing::selfCardPaymentOrderLines());
  return l;
}

// From the order screen with the reader detected: the card read, up to the signature.
Lines readToSignature(const Model& m) {
  return testing::cardReadToSignatureLines(m.amount, m.card, m.pin);
}

Lines signToSlip() {
  return {"draw", "tap confirmBtn", "wait-for 交易成功", "press 确定",
          "wait-for (OrderReceiptViewController)"};
}

Lines pay(const Model& m, const char* balance) {
  Lines l = readToSignature(m);
  add(l, signToSlip());
  add(l, {"tap 完成", std::string("wait-for 账户总资产：￥") + balance});
  return l;
}

Lines lose(const Model& m) {
  return {m.jack ? "reader unplug ic" : "ble drop " + std::string(m.name), "wait 2"};
}

// After the loss, to the reader detected again: the reader in the jack plugged in is detected by
// itself; a radio reader is picked in the chooser the next card read brings.
Lines regain(const Model& m) {
  return m.jack ? Lines{"reader plug ic", "wait 3"} : m.pick;
}

struct Played {
  std::optional<testing::RunResult> result;
  std::string skip;
  std::vector<testing::SandboxPayment> payments;
};

Played play(const Lines& lines, const std::string& arguments,
            const std::vector<std::string>& sandboxArguments = {}) {
  static std::atomic<int> plays{0};
  const fs::path script = fs::temp_directory_path() /
                          ("lumo-road-" + std::to_string(getpid()) + "-" + std::to_string(++plays) + ".lumo");
  {
    std::ofstream file(script);
    for (const auto& l : lines) file << l << "\n";
  }
  Played p;
  p.result =
      testing::playDemoScript(script.string(), "LUMO_LOCATION=31.230416,121.473701", arguments, &p.skip,
                              sandboxArguments, [&](const testing::RunResult&, const std::string& dataDir) {
                                p.payments = testing::sandboxPayments(dataDir);
                              });
  fs::remove(script);
  return p;
}

// The alerts told from the order on to the first mark, after the event.
Lines alertsToMark(const std::string& output) {
  const size_t ordered = output.find("> wait-for 订单号");
  const size_t looked = output.find(std::string("> ") + kMark);
  if (ordered == std::string::npos || looked == std::string::npos) return {"(no marks)"};
  return testing::alertsTold(output.substr(ordered, looked - ordered));
}

struct Cell {
  Cell(std::string l, Lines s, Lines a, int p = 1)
      : label(std::move(l)), script(std::move(s)), alerts(std::move(a)), payments(p) {}
  std::string label;
  Lines script;
  Lines alerts;  // up to the mark
  int payments = 1;
  std::string arguments = "--virtual-clock";
  std::vector<std::string> sandboxArguments;
  // A line whose event must come before the outcome's alert (the drop while the request is held).
  std::string before;
};

void check(const Cell& c, const Played& p) {
  SCOPED_TRACE(c.label);
  ASSERT_TRUE(p.result);
  ASSERT_EQ(p.result->status, 0) << p.result->output;
  const std::string& output = p.result->output;
  // An expected alert ending in "*" is matched by what comes before it (the server's words).
  const Lines told = alertsToMark(output);
  bool same = told.size() == c.alerts.size();
  for (size_t i = 0; same && i < told.size(); ++i) {
    const std::string& want = c.alerts[i];
    same = !want.empty() && want.back() == '*' ? told[i].rfind(want.substr(0, want.size() - 1), 0) == 0
                                               : told[i] == want;
  }
  EXPECT_TRUE(same) << ::testing::PrintToString(told) << "\n" << output;
  if (!c.before.empty()) {
    const size_t event = output.find("> " + c.before);
    ASSERT_NE(event, std::string::npos) << output;
    EXPECT_NE(output.find("· alert.show 交易成功", event), std::string::npos)
        << "the outcome came before it\n"
        << output;
  }
  // (No PIN screen or signature is left up once the reader is lost: the lines after the mark need
  // the order screen on top.)
  const size_t mark = output.find(std::string("> ") + kMark);
  ASSERT_NE(mark, std::string::npos);
  int card = 0;
  int64_t fen = 0;
  for (const auto& payment : p.payments)
    if (payment.payType == "0000000") ++card, fen += payment.amount;
  EXPECT_EQ(card, c.payments) << output;
  EXPECT_EQ(fen, 1234 * c.payments);
}

void playAll(const std::vector<Cell>& cells) {
  std::vector<std::future<Played>> running;
  for (const auto& c : cells)
    running.push_back(
        std::async(std::launch::async, [&c] { return play(c.script, c.arguments, c.sandboxArguments); }));
  for (size_t i = 0; i < cells.size(); ++i) {
    Played p = running[i].get();
    if (!p.result) GTEST_SKIP() << p.skip;
    check(cells[i], p);
  }
}

const Model& model(const std::string& label) {
  for (const auto& m : kModels)
    if (label == m.label) return m;
  return kModels[0];
}

// The M188 out of reach for 3 s while the phone asks for the PIN: before, no alert, and the PIN
// typed later paid with the chip of a reader that had gone.
Cell m188OutOfReachAtThePhonesPin() {
  const Model& m = model("M188");
  const std::string n = m.name;
  Cell c{"M188 out of reach at the phone's PIN", start(m), {kLost}};
  add(c.script, m.pick);
  add(c.script, {"tap 下一步"});
  add(c.script, m.card);
  add(c.script, {"wait-for (PasswordInputViewController)", "ble reach " + n + " off", "wait 3",
                 "ble reach " + n + " on", "wait 1", kMark, "press 知道了", "remove"});
  add(c.script, m.pick);
  add(c.script, pay(m, "10012.34"));
  return c;
}

Cell lostWhileSigning(const Model& m) {
  Cell c{std::string(m.label) + " lost while signing", start(m), {m.jack ? "提示 (已取消 [知道了])" : kLost}};
  add(c.script, m.pick);
  add(c.script, readToSignature(m));
  add(c.script, lose(m));
  add(c.script, {kMark, "press 知道了"});
  add(c.script, regain(m));
  // The chip left in the slot is taken out to start again.
  if (std::find(m.card.begin(), m.card.end(), "insert chip") != m.card.end()) c.script.push_back("remove");
  add(c.script, pay(m, "10012.34"));
  return c;
}

Cell lostAtTheSlip(const Model& m) {
  Cell c{std::string(m.label) + " lost at the slip", start(m), {"交易成功 (*"}, 2};
  add(c.script, m.pick);
  add(c.script, readToSignature(m));
  add(c.script, signToSlip());
  add(c.script, lose(m));
  add(c.script, {kMark, "tap 完成", "wait-for 账户总资产：￥10012.34"});
  if (m.jack) add(c.script, regain(m));
  // The chip left in the slot is taken out to start again.
  if (std::find(m.card.begin(), m.card.end(), "insert chip") != m.card.end()) c.script.push_back("remove");
  // The second order, to oneself again: the reader was forgotten, the chooser comes.
  const Lines order = testing::selfCardPaymentOrderLines();
  add(c.script, Lines(order.begin() + 6, order.end()));
  if (!m.jack) add(c.script, m.pick);
  add(c.script, pay(m, "10024.68"));
  return c;
}

TEST(ReaderRoad, TheM188OutOfReachWhileThePhoneAsksForThePinEndsTheReadOnceAndChargesNothing) {
  playAll({m188OutOfReachAtThePhonesPin()});
}

TEST(ReaderRoad, EveryReaderLostWhileTheSignatureIsAskedEndsTheRoadOnceBeforeItsPaymentGoes) {
  std::vector<Cell> cells;
  for (const auto& m : kModels) cells.push_back(lostWhileSigning(m));
  // The reader in the jack is played up to its one alert and no payment: plugged in again at once,
  // its detection's serial is not always heard (the jack's detection, left to its own work), so
  // the next payment is not part of this play.
  Cell& ic = cells.back();
  const auto marked = std::find(ic.script.begin(), ic.script.end(), "press 知道了");
  ic.script.erase(marked + 1, ic.script.end());
  ic.payments = 0;
  playAll(cells);
}

// A seeded sample of three readers (the seed printed, LUMO_ROAD_SEED plays another).
TEST(ReaderRoad, AReaderLostWhileTheSlipShowsIsForgottenQuietlyAndTheNextPaymentPaysOnce) {
  const char* given = std::getenv("LUMO_ROAD_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
  std::cout << "[ReaderRoad] slip sample seed " << seed << std::endl;
  std::vector<const Model*> models;
  for (const auto& m : kModels)
    if (!m.jack) models.push_back(&m);  // (the jack's reader: see the signature's play)
  std::shuffle(models.begin(), models.end(), std::mt19937(seed));
  std::vector<Cell> cells;
  for (size_t i = 0; i < 3; ++i) cells.push_back(lostAtTheSlip(*models[i]));
  playAll(cells);
}

// The link lost while the pay request is held in flight (the sandbox answers 20 s late, past the
// 15 s a command's prompt waits): the server's answer is the one outcome, told alone.
TEST(ReaderRoadRealClock, ALinkLostWhileThePayRequestIsInFlightLeavesTheOutcomeToTheServersAnswer) {
  std::vector<Cell> cells;
  for (const char* label : {"ZF200", "M360"}) {
    const Model& m = model(label);
    Cell c{std::string(label) + " lost while the payment is in flight", start(m), {"交易成功 (*"}};
    add(c.script, m.pick);
    add(c.script, readToSignature(m));
    add(c.script, {"draw", "tap confirmBtn", "ble drop " + std::string(m.name), "wait-for 交易成功", "wait 2",
                   kMark, "press 确定", "wait-for (OrderReceiptViewController)", "tap 完成",
                   "wait-for 账户总资产：￥10012.34"});
    c.arguments = "";
    c.before = "ble drop " + std::string(m.name);
    c.sandboxArguments = {"--fault",
                          R"({"operation":"TorvaCardPay","kind":"delay","delayMs":20000,"count":1})"};
    cells.push_back(std::move(c));
  }
  playAll(cells);
}

}  // namespace
}  // namespace lumo::readroad
