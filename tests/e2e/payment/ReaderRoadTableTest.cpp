// Every card reader model (the seven Bluetooth ones and the readers in the headset jack that pay by
// card), every event a person meets once the reader is detected, at every moment of a card payment
// from there on: the table is generated (model × event × moment), lumo played whole against the
// sandbox. Moments: detected and idle (the order screen), waiting for the card, reading it (the
// reader asks its holder before the PIN: the ZF200's card number), the PIN on the reader, the PIN on
// the phone, the signature, the pay request in flight (the sandbox holds it), completing (the
// result alert up), the sales slip. Events: the link dropped, Bluetooth off (on again a moment
// later), Bluetooth off and on five times quickly, the reader out of reach and back, the reader
// silent, taken off the radio and added back, pulled out of the jack and plugged back, another
// model's row (its reader in reach and the reader lost: the next card read's chooser picks it), two
// of them at once (the link dropped and Bluetooth off; pulled out and Bluetooth off), Ctrl-C.
//
// What each play must show:
//  - one outcome per event and at most one alert: a reader lost before the pay request leaves ends
//    the road with one alert within a moment, nothing charged; lost once the request has left,
//    the server's answer is the one alert (its "交易成功"); lost when idle, at the result alert or
//    at the slip, nothing told; an event that does not touch the reader (Bluetooth with a reader in
//    the jack, Ctrl-C at the terminal) changes nothing: no alert, the payment goes on and pays;
//  - no prompt held past 15 s (each line's own bound; at the terminal each is timed);
//  - no link left up but the payer's (the radio's own list);
//  - the money exact: the sandbox's records hold exactly the payments told "交易成功", each 12.34;
//    a payment whose reader was lost before it left is not charged;
//  - the next payment (the reader connected again where it was lost) pays once.
//
// Each model is a test of its own (CTest runs them side by side); within one, a few plays run at
// once. A run plays a covering part of the table (every model with every event, every event at
// every moment, every model at every moment: TableCells.h), the rest turned by the run's seed;
// `make test-table` plays all of it. A sample drawn by a fixed seed is played at the terminal on
// the real clock, with the machine busy, where Ctrl-C is played.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "sim/wallet/SimWallet.h"
#include "support/DemoScript.h"
#include "support/SandboxDataDir.h"
#include "tests/e2e/payment/LumoDriver.h"
#include "tests/e2e/payment/TableCells.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace lumo {
namespace {
namespace road_table {

namespace fs = std::filesystem;
using namespace testing::drive;
using Lines = std::vector<std::string>;

enum class Family { Bluetooth, Jack };

struct Model {
  const char* label;
  const char* name;  // on the radio, or the jack's reader
  const char* kind;  // the radio's kind, or the reader file's name for the jack
  Family family;
  const char* row;  // the chooser's row
  int type;         // the reader type payments name once it is detected
  Lines waiting;    // after 下一步, to the reader waiting for the card
  Lines reading;    // the card given, the reader asking its holder before the PIN (none: no such moment)
  Lines card;       // the card (after `reading`), up to the PIN asked
  Lines pin;        // on the reader; empty: on the phone
  const char* other = nullptr;  // the model whose row is picked instead (Bluetooth)
  bool signs = true;            // a signature is asked (the Ovrin type 3 reader pays on the PIN)
};

// Card commands name the reader on the radio: a card read by any other reader fails the command.
const Model kModels[] = {
    {"R70",
     "R70-9",
     "r70",
     Family::Bluetooth,
     "select 0 0",
     25,
     {"wait-for (SwipeViewController)", "wait 1"},
     {},
     {"swipe good @R70-9", "wait 1"},
     {"pin @R70-9 123456"},
     "ZF200"},
    {"ZF200",
     "ZF200M-09",
     "zf200",
     Family::Bluetooth,
     "select 0 1",
     23,
     {"wait 1"},
     {"swipe good @ZF200M-09", "wait 1"},
     {"keypad @ZF200M-09 enter", "wait 1"},
     {"keypad @ZF200M-09 123456 enter"},
     "OvrinBt"},
    {"OvrinBt",
     "OV-9",
     "ovrin",
     Family::Bluetooth,
     "select 0 2",
     24,
     {"wait 1"},
     {},
     {"insert good @OV-9", "wait 1"},
     {"pin @OV-9 123456"},
     "R70"},
    {"M360",
     "M360-09",
     "m360",
     Family::Bluetooth,
     "select M360/M361蓝牙刷卡器",
     21,
     {"wait 1", "keypad @M360-09 enter", "wait-for 请刷卡"},
     {},
     {"insert chip @M360-09", "wait 1"},
     {"keypad @M360-09 123456 enter"},
     "M188"},
    {"M361",
     "M361-09",
     "m361",
     Family::Bluetooth,
     "select M360/M361蓝牙刷卡器",
     21,
     {"wait 1", "keypad @M361-09 enter", "wait-for 请刷卡"},
     {},
     {"insert chip @M361-09", "wait 1"},
     {"keypad @M361-09 123456 enter"},
     "M188"},
    {"M188",
     "M188-09",
     "m188",
     Family::Bluetooth,
     "select M188蓝牙刷卡器",
     22,
     {"wait-for 请刷卡"},
     {},
     {"insert chip @M188-09"},
     {},
     "M360"},
    {"DiviRod0",
     "M360-OLD",
     "divirod0",
     Family::Bluetooth,
     "select M360/M361蓝牙刷卡器",
     21,
     {"wait 1", "keypad @M360-OLD enter", "wait-for 请刷卡"},
     {},
     {"swipe good @M360-OLD", "wait 1"},
     {"pin @M360-OLD 123456"},
     "M188"},
    {"Swipe", "swipe", "swipe", Family::Jack, "select 1 0", 4, {"wait-for 请刷卡"}, {}, {"swipe good"}, {}},
    // The RuiYu reader calibrates and boots once the card read starts.
    {"RuiYu",
     "ruiyu",
     "ruiyu",
     Family::Jack,
     "select 1 1",
     5,
     {"wait-for 请刷卡", "wait 3"},
     {},
     {"swipe good"},
     {}},
    // The Ovrin readers get the amount over their line after the screen comes.
    {"Ovrin1",
     "ovrin1",
     "ovrin1",
     Family::Jack,
     "select 1 2",
     0,
     {"wait-for 请刷卡", "wait 1"},
     {},
     {"swipe good"},
     {}},
    {"Ovrin2",
     "ovrin2",
     "ovrin2",
     Family::Jack,
     "select 1 3",
     0,
     {"wait-for 请刷卡", "wait 1"},
     {},
     {"swipe good", "wait 1"},
     {"pin 123456"}},
    {"Ovrin3",
     "ovrin3",
     "ovrin3",
     Family::Jack,
     "select 1 3",
     0,
     {"wait-for 请刷卡", "wait 1"},
     {},
     {"swipe good", "wait 1"},
     {"pin 123456"},
     nullptr,
     false},
    {"IC", "ic", "ic", Family::Jack, "select 1 4", 6, {"wait-for 请刷卡"}, {}, {"insert chip"}, {}},
};

const Model& model(const std::string& label) {
  for (const Model& m : kModels)
    if (label == m.label) return m;
  return kModels[0];
}

bool bluetooth(const Model& m) {
  return m.family == Family::Bluetooth;
}

enum class Moment { Idle, Waiting, Reading, PinOnReader, PinOnPhone, Signature, InFlight, Completing, Slip };
enum class Event {
  Drop,
  Off,
  OffOnFive,
  Reach,
  Silent,
  RemovedAdded,
  Unplugged,
  OtherModel,
  Together,
  CtrlC,
};

const Moment kMoments[] = {Moment::Idle,        Moment::Waiting,    Moment::Reading,
                           Moment::PinOnReader, Moment::PinOnPhone, Moment::Signature,
                           Moment::InFlight,    Moment::Completing, Moment::Slip};
const Event kEvents[] = {Event::Drop,     Event::Off,          Event::OffOnFive, Event::Reach,
                         Event::Silent,   Event::RemovedAdded, Event::Unplugged, Event::OtherModel,
                         Event::Together, Event::CtrlC};

const char* nameOf(Moment m) {
  switch (m) {
    case Moment::Idle:
      return "idle";
    case Moment::Waiting:
      return "waiting for the card";
    case Moment::Reading:
      return "reading it";
    case Moment::PinOnReader:
      return "PIN on the reader";
    case Moment::PinOnPhone:
      return "PIN on the phone";
    case Moment::Signature:
      return "signature";
    case Moment::InFlight:
      return "request in flight";
    case Moment::Completing:
      return "completing";
    case Moment::Slip:
      return "slip";
  }
  return "?";
}

const char* nameOf(Event e) {
  switch (e) {
    case Event::Drop:
      return "link dropped";
    case Event::Off:
      return "Bluetooth off then on";
    case Event::OffOnFive:
      return "Bluetooth off and on five times";
    case Event::Reach:
      return "out of reach and back";
    case Event::Silent:
      return "reader silent";
    case Event::RemovedAdded:
      return "removed and added back";
    case Event::Unplugged:
      return "unplugged and plugged back";
    case Event::OtherModel:
      return "another model's row";
    case Event::Together:
      return "two together";
    case Event::CtrlC:
      return "Ctrl-C";
  }
  return "?";
}

// The moments a model has: reading only where the reader asks its holder something between the
// card and the PIN; the PIN on the reader or on the phone, as the model takes it.
bool hasMoment(const Model& m, Moment moment) {
  switch (moment) {
    case Moment::Reading:
      return !m.reading.empty();
    case Moment::PinOnReader:
      return !m.pin.empty();
    case Moment::PinOnPhone:
      return m.pin.empty();
    case Moment::Signature:
      return m.signs;
    default:
      return true;
  }
}

// The rule per family and event, where a person can do it:
//  - the link dropped, out of reach, taken off the radio, another model's row: readers on the
//    radio (a reader in the jack has no link, no reach, and no chooser comes while it is in);
//  - pulled out of the jack: readers in the jack;
//  - Bluetooth off (and on), five times, the reader silent, two together: every reader (with a
//    reader in the jack Bluetooth off must change nothing; two together is pulled out and
//    Bluetooth off there);
//  - Ctrl-C: at the terminal only (the real-clock sample): it stops a line that holds the prompt
//    (a `wait`), and must change nothing.
bool familyMeets(const Model& m, Event e) {
  switch (e) {
    case Event::Drop:
    case Event::Reach:
    case Event::RemovedAdded:
    case Event::OtherModel:
      return bluetooth(m);
    case Event::Unplugged:
      return !bluetooth(m);
    default:
      return true;
  }
}

bool inTable(const Model& m, Event e, Moment moment) {
  return hasMoment(m, moment) && familyMeets(m, e);
}
// On the virtual clock a line's prompt comes while the pay request it sent is in flight (the
// confirmed signature's), but time let run waits for the request: a reader that sends it by itself
// a moment after its PIN (the Ovrin type 3 reader, no signature asked) cannot be stood in flight
// there. That cell is played at the terminal on the real clock only.
bool inVirtualTable(const Model& m, Event e, Moment moment) {
  if (moment == Moment::InFlight && !m.signs) return false;
  return e != Event::CtrlC && inTable(m, e, moment);
}

struct Cell {
  const Model* model;
  Event event;
  Moment moment;
  std::string label() const {
    return std::string(model->label) + " × " + nameOf(event) + " × " + nameOf(moment);
  }
};

// What an event does to the road.
enum class Kind {
  Loss,     // the reader lost (Bluetooth: its link; the jack: pulled out)
  Nothing,  // nothing of the reader touched: the road goes on
  Silent,   // the reader hears and answers nothing for a while
};
Kind kindOf(const Model& m, Event e) {
  switch (e) {
    case Event::Off:
    case Event::OffOnFive:
      return bluetooth(m) ? Kind::Loss : Kind::Nothing;
    case Event::CtrlC:
      return Kind::Nothing;
    case Event::Silent:
      return Kind::Silent;
    default:
      return Kind::Loss;
  }
}

// How long the pay request is held by the sandbox at the moment in flight (ms, real time): on the
// virtual clock the prompt comes back with it in flight, and it is held until the event has been
// played (then released: POST /admin/faults/release), however long a loaded machine takes to get
// there, this at most; at the terminal the prompt waits for it up to 15 s, so it is held past that.
constexpr int kHeldRequestMs = 120000;
// On the virtual clock, the answer after its release comes within this (ms).
constexpr int kReleasedAnswerMs = 10000;
constexpr int kHeldRequestRealMs = 20000;
// "Within a moment": a lost reader's alert (the family's own read, or the road's owner a second
// later).
constexpr double kAtOnce = 2;
// A silent reader is left silent this long: past the reads' and the PIN's own time-outs.
constexpr double kSilentFor = 25;
// Once the outcome has come, nothing more for this long (the enquiry's 90 s included).
constexpr double kQuietAfter = 100;
// A line at the terminal gives its prompt back within this (each command's own bound).
constexpr double kPromptBound = 15;
constexpr double kStep = 0.5;

void add(Lines& to, const Lines& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The lines from the moment before to `moment` (Idle: none, the reader is detected by
// `connectAgain`), and from the slip to the end of the payment.
Lines toMoment(const Model& m, Moment moment) {
  switch (moment) {
    case Moment::Idle:
      return {};
    case Moment::Waiting: {
      Lines l{"tap 下一步"};
      add(l, m.waiting);
      return l;
    }
    case Moment::Reading:
      return m.reading;
    case Moment::PinOnReader:
      return m.card;
    case Moment::PinOnPhone: {
      Lines l = m.card;
      l.push_back("wait-for (PasswordInputViewController)");
      return l;
    }
    case Moment::Signature: {
      Lines l = m.pin.empty() ? Lines{"type psdTextField 123456", "tap 完成"} : m.pin;
      l.push_back("wait-for 持卡人签名");
      return l;
    }
    case Moment::InFlight:
      // A reader that asks no signature sends the payment as its PIN is typed.
      if (m.signs) return {"draw", "tap confirmBtn"};
      {
        // (its card data and PIN block come over the line first; the read's screen closes as the
        // request goes)
        Lines l = m.pin;
        l.push_back("wait-for (RequestOrderViewController)");
        return l;
      }
    case Moment::Completing:
      return {"wait-for 交易成功"};
    case Moment::Slip:
      return {"press 确定", "wait-for (OrderReceiptViewController)"};
  }
  return {};
}
const Lines kFinish{"tap 完成", "wait-for 账户总资产"};

// The lines after `from` to the end of the payment.
Lines roadAfter(const Model& m, Moment from) {
  Lines l;
  bool after = false;
  for (Moment moment : kMoments) {
    if (after && hasMoment(m, moment)) add(l, toMoment(m, moment));
    if (moment == from) after = true;
  }
  add(l, kFinish);
  return l;
}

// The lines from the order screen (the reader detected) to `moment`.
Lines roadTo(const Model& m, Moment to) {
  Lines l;
  for (Moment moment : kMoments) {
    if (hasMoment(m, moment)) add(l, toMoment(m, moment));
    if (moment == to) break;
  }
  return l;
}

// A play whose event could not be placed at its moment starts its first problem with this.
constexpr const char* kMisplaced = "misplaced: ";

struct Played {
  std::string skip;
  Lines problems;
  std::string transcript;
  Lines alerts;  // from the event on, to the outcome's quiet
  std::string links;
  double outcomeAfter = -1;
};

bool pays(const std::string& readers, const Model& m) {
  if (readers.find("payments use the") == std::string::npos) return false;
  return m.type == 0 || readers.find("(type " + std::to_string(m.type) + ")") != std::string::npos;
}

bool successAlert(const std::string& alert) {
  return alert.rfind("交易成功", 0) == 0;
}

struct Play {
  Driver& lumo;
  Played& p;
  bool realClock;
  Lines upAlerts;      // shown and not pressed yet
  Lines allAlerts;     // every alert told
  double slowest = 0;  // the longest line (real seconds)

  std::optional<std::string> run(const std::string& line, double bound = 120) {
    const auto start = std::chrono::steady_clock::now();
    auto out = lumo.run(line, bound);
    slowest =
        std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (out)
      for (auto& a : alertsIn(*out)) upAlerts.push_back(a), allAlerts.push_back(a);
    return out;
  }
  void told(const std::optional<std::string>& out) {
    if (out)
      for (auto& a : alertsIn(*out)) upAlerts.push_back(a), allAlerts.push_back(a);
  }
  bool must(const std::string& line) {
    if (failed(run(line))) {
      p.problems.push_back("did not run: " + line);
      return false;
    }
    return true;
  }
  bool mustAll(const Lines& lines) {
    for (const auto& l : lines)
      if (!must(l)) return false;
    return true;
  }
  std::string readers() { return run("ble readers").value_or(""); }
  void pressAlerts() {
    while (!upAlerts.empty()) {
      const std::string button = buttonOf(upAlerts.back());
      upAlerts.pop_back();
      run("press " + button);
    }
  }
};

bool shows(const std::string& top, const char* screen) {
  return top.find(screen) != std::string::npos;
}

// Brings the app to the order screen with `payer` detected, as a person would: an alert pressed,
// the slip closed and a new order made, the chooser's row (and the reader on the scan screen), a
// screen left with `back`.
void connectAgain(Play& play, const Model& payer) {
  const std::string n = payer.name;
  for (int step = 0; step < 12; ++step) {
    play.pressAlerts();
    const std::string top = topScreen(play.lumo);
    if (shows(top, "RequestOrderViewController")) {
      if (pays(play.readers(), payer)) return;
      play.run("tap 下一步");
      play.run("wait 1");
    } else if (shows(top, "SelectPOSViewController")) {
      play.run(payer.row);
      if (bluetooth(payer)) {
        play.run("wait-for " + n);
        play.run("tap " + n);
      }
      play.run("wait-for (RequestOrderViewController)");
    } else if (shows(top, "BTScanViewController")) {
      // Another model's scan screen (the R70's, left by its lost reader) does not list the payer:
      // a person goes back to the chooser.
      if (failed(play.run("wait-for " + n))) {
        play.run("back");
        continue;
      }
      play.run("tap " + n);
      play.run("wait-for (RequestOrderViewController)");
    } else if (shows(top, "OrderReceiptViewController")) {
      play.mustAll(kFinish);
    } else if (shows(top, "Model6ViewController") || shows(top, "HomeViewController")) {
      // A new order, to oneself again.
      const Lines order = testing::selfCardPaymentOrderLines();
      play.mustAll(Lines(order.begin() + 6, order.end()));
      play.upAlerts.clear();  // the order's own confirmation, pressed
    } else {
      play.run("back");
    }
  }
}

// The next payment, made with `payer` (connected again first if need be), whole.
void payNext(Play& play, const Model& payer) {
  // The chip left in the slot is taken out to start again.
  if (std::any_of(payer.card.begin(), payer.card.end(),
                  [](const std::string& l) { return l.rfind("insert", 0) == 0; }))
    play.run(bluetooth(payer) ? "remove @" + std::string(payer.name) : "remove");
  connectAgain(play, payer);
  const std::string readers = play.readers();
  if (!pays(readers, payer)) {
    play.p.problems.push_back(std::string("the ") + payer.label +
                              " reader could not be connected again to pay");
    return;
  }
  const Lines up = links(readers);
  if (!up.empty() && up != Lines{payer.name})
    play.p.problems.push_back("links up as the next payment starts: " + join(up));
  // 下一步 starts the card read; a reader that lost its link since its detection brings its
  // alert, the chooser or its scan screen instead, and is connected again as above.
  for (int attempt = 0;; ++attempt) {
    play.run("tap 下一步");
    play.run("wait 1");
    const std::string top = topScreen(play.lumo);
    const bool elsewhere =
        !play.upAlerts.empty() || shows(top, "SelectPOSViewController") || shows(top, "BTScanViewController");
    if (!elsewhere) break;
    if (attempt == 2) {
      play.p.problems.push_back("下一步 did not start the card read: " + top);
      return;
    }
    connectAgain(play, payer);
  }
  Lines rest = payer.waiting;
  add(rest, roadAfter(payer, Moment::Waiting));
  play.mustAll(rest);
}

// The event's lines at the moment, the lines that put the world back after it, and the lines
// typed together (at the terminal as one paste; on the pipe one after the other, no time let run
// between them).
struct EventLines {
  Lines now;
  Lines restore;
  double restoreAfter = 1;  // seconds after the event
};

EventLines eventLines(const Cell& cell) {
  const Model& m = *cell.model;
  const std::string n = m.name;
  EventLines ev;
  switch (cell.event) {
    case Event::Drop:
      ev.now = {"ble drop " + n};
      break;
    case Event::Off:
      ev.now = {"ble off"};
      ev.restore = {"ble on"};
      break;
    case Event::OffOnFive:
      for (int i = 0; i < 5; ++i) add(ev.now, {"ble off", "ble on"});
      break;
    case Event::Reach:
      ev.now = {"ble reach " + n + " off"};
      ev.restore = {"ble reach " + n + " on"};
      ev.restoreAfter = 3;
      break;
    case Event::Silent:
      ev.now = {bluetooth(m) ? "ble silent " + n + " on" : "reader silent on"};
      ev.restore = {bluetooth(m) ? "ble silent " + n + " off" : "reader silent off"};
      ev.restoreAfter = kSilentFor;
      break;
    case Event::RemovedAdded:
      ev.now = {"ble remove " + n};
      ev.restore = {"ble add " + n + " " + m.kind};
      break;
    case Event::Unplugged:
      ev.now = {"reader unplug " + n};
      ev.restore = {"reader plug " + n};
      ev.restoreAfter = 2;
      break;
    case Event::OtherModel: {
      const Model& other = model(m.other);
      ev.now = {std::string("ble add ") + other.name + " " + other.kind, "ble drop " + n};
      break;
    }
    case Event::Together:
      ev.now = {bluetooth(m) ? "ble drop " + n : "reader unplug " + n, "ble off"};
      ev.restore = {"ble on"};
      if (!bluetooth(m)) ev.restore.push_back("reader plug " + n);
      ev.restoreAfter = 2;
      break;
    case Event::CtrlC:
      break;  // at the terminal, below
  }
  return ev;
}

// Plays one cell; `virtualClock` false: at the terminal on the real clock, bounds doubled and
// `margin` seconds added.
Played playCell(const Cell& cell, bool virtualClock, double margin) {
  Played p;
  const std::string lumoProgram = lumoProgramOrSkip(&p.skip);
  if (lumoProgram.empty()) return p;
  const testing::ScratchRoot scratch("lumo-road-table");
  const fs::path& root = scratch.path;
  const Model& m = *cell.model;
  const Model& payer = cell.event == Event::OtherModel ? model(m.other) : m;
  const Kind kind = kindOf(m, cell.event);
  const auto widened = [&](double b) { return virtualClock ? b : 2 * b + margin; };
  size_t told = 0;  // "交易成功" told, every payment of the play
  {
    sandbox::SandboxProcessOptions options;
    options.dataDir = (root / "sandbox").string();
    testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
    options.demoPassword = "demo123";
    options.smsCode = "246810";
    // In flight: the sandbox holds the first pay request a while (the event is played then).
    if (cell.moment == Moment::InFlight)
      options.extraArguments = {"--fault",
                                R"({"operation":"TorvaCardPay","kind":"delay","delayMs":)" +
                                    std::to_string(virtualClock ? kHeldRequestMs : kHeldRequestRealMs) +
                                    R"(,"count":1})"};
    std::string error;
    auto sandbox = sandbox::SandboxProcess::start(options, &error);
    if (!sandbox) {
      p.problems.push_back("the sandbox did not start: " + error);
      return p;
    }
    std::unique_ptr<PipedLumo> piped;
    std::unique_ptr<TerminalLumo> terminal;
    if (virtualClock)
      piped = std::make_unique<PipedLumo>(lumoProgram, root, sandbox->deploymentPath(), true);
    else
      terminal = std::make_unique<TerminalLumo>(lumoProgram, root, sandbox->deploymentPath());
    Driver& lumo = virtualClock ? static_cast<Driver&>(*piped) : *terminal;
    Play play{lumo, p, !virtualClock, {}, {}, 0};
    const auto done = [&] { p.transcript = lumo.transcript(); };
    if (virtualClock ? !piped->started() : !terminal->started()) {
      p.problems.push_back("lumo did not start");
      done();
      return p;
    }
    Lines setup{bluetooth(m) ? "ble add " + std::string(m.name) + " " + m.kind
                             : "reader plug " + std::string(m.name)};
    add(setup, testing::selfCardPaymentOrderLines());
    if (!play.mustAll(setup)) {
      done();
      return p;
    }
    play.upAlerts.clear();  // the order's own confirmation, pressed
    // Detected, as a person does it (the chooser, its row, the reader).
    connectAgain(play, m);
    if (!pays(play.readers(), m)) {
      p.problems.push_back("not detected");
      done();
      return p;
    }
    // The moment.
    if (!play.mustAll(roadTo(m, cell.moment))) {
      p.problems.insert(p.problems.begin(),
                        std::string(kMisplaced) + "the road did not reach " + nameOf(cell.moment));
      done();
      return p;
    }
    const std::string top = topScreen(lumo);
    // In flight: the request's answer not come yet.
    const size_t successesAtMoment =
        static_cast<size_t>(std::count_if(play.allAlerts.begin(), play.allAlerts.end(), successAlert));
    if (cell.moment == Moment::InFlight &&
        (successesAtMoment > 0 || !shows(top, "RequestOrderViewController") || !play.upAlerts.empty())) {
      p.problems.insert(p.problems.begin(), std::string(kMisplaced) + "the answer came before the event");
      done();
      return p;
    }
    const size_t alertsBefore = play.allAlerts.size();
    const Lines upAtEvent = play.upAlerts;
    // At the terminal, what was told from the event on is read off the pane once the quiet is over
    // (lines typed together, and alerts told between two commands, are not always in one line's
    // output): from the prompt the event was typed at.
    const size_t paneMark = virtualClock ? 0 : terminal->transcript().rfind("lumo>");
    // The event.
    const EventLines ev = eventLines(cell);
    const auto event = std::chrono::steady_clock::now();
    double waited = 0;  // on the virtual clock: the time let run since the event
    const auto since = [&] {
      return virtualClock ? waited
                          : std::chrono::duration<double>(std::chrono::steady_clock::now() - event).count();
    };
    double slowestBefore = play.slowest;
    play.slowest = 0;
    if (cell.event == Event::CtrlC) {
      // A line that holds the prompt, stopped with Ctrl-C: the prompt back at once.
      testing::TmuxSession& session = terminal->session();
      if (terminal->start("wait 10") != TerminalLumo::Start::Held) {
        p.problems.push_back("the wait did not hold the prompt");
      } else {
        session.interrupt();
        if (!session.waitFor("· interrupted", widened(1)))
          p.problems.push_back("Ctrl-C did not give the prompt back within " + seconds(widened(1)) + " s");
        session.waitFor("· interrupted", 20);
      }
    } else if (!virtualClock && ev.now.size() > 1) {
      for (const auto& out : terminal->runTogether(ev.now)) {
        play.told(out);
        if (failed(out)) p.problems.push_back("the event did not run: " + join(ev.now));
      }
    } else {
      for (const auto& l : ev.now)
        if (failed(play.run(l))) p.problems.push_back("the event did not run: " + l);
    }
    // The outcome, watched every half second: an alert expected within a moment where the reader
    // was lost before the request left; the server's answer in flight; nothing elsewhere.
    const bool lostBeforeSending =
        kind == Kind::Loss && cell.moment >= Moment::Waiting && cell.moment <= Moment::Signature;
    if (virtualClock && cell.moment == Moment::InFlight) {
      // The event played: the server answers now.
      std::string why;
      if (const auto admin = sim::SimWallet::companyFromDeployment(sandbox->deploymentPath(), &why)) {
        httplib::Client client(admin->url);
        client.set_read_timeout(10);
        const auto released =
            client.Post("/admin/faults/release", {{"X-Admin-Key", admin->key}}, "", "text/plain");
        why = !released                 ? httplib::to_string(released.error())
              : released->status != 200 ? "HTTP " + std::to_string(released->status)
                                        : "";
      }
      if (!why.empty()) p.problems.push_back("the held pay request could not be released: " + why);
    }
    const double answerBound = widened((virtualClock ? kReleasedAnswerMs : kHeldRequestRealMs) / 1000.0 + 3);
    const double watchFor = std::max({widened(kAtOnce), ev.restore.empty() ? 0.0 : ev.restoreAfter,
                                      cell.moment == Moment::InFlight ? answerBound : 0.0}) +
                            kStep;
    bool restored = ev.restore.empty();
    const auto restore = [&] {
      if (restored) return;
      restored = true;
      for (const auto& l : ev.restore) play.run(l);
    };
    // At the terminal the pane tells an alert as soon as it shows.
    const auto toldAtTerminal = [&] {
      if (virtualClock || paneMark == std::string::npos) return false;
      const std::string pane = terminal->transcript();
      return paneMark < pane.size() && pane.find("· alert.show", paneMark) != std::string::npos;
    };
    for (; since() <= watchFor; waited += kStep) {
      if (p.outcomeAfter < 0 && (play.allAlerts.size() > alertsBefore || toldAtTerminal()))
        p.outcomeAfter = since();
      if (since() >= ev.restoreAfter) restore();
      play.run("wait " + seconds(kStep));
    }
    if (p.outcomeAfter < 0 && play.allAlerts.size() > alertsBefore) p.outcomeAfter = since();
    restore();
    // Nothing more for as long as the longest time-out (on the real clock: 20 s). An event that
    // touches no reader is watched for its moment only: the road goes on from there, within the
    // reader's own waits (the card's, the PIN's).
    if (kind != Kind::Nothing)
      play.run("wait " + seconds(virtualClock ? kQuietAfter : 20), virtualClock ? 120 : 45);
    if (!virtualClock && paneMark != std::string::npos) {
      const std::string pane = terminal->transcript();
      if (paneMark < pane.size()) {
        const Lines seen = alertsIn(pane.substr(paneMark));
        play.allAlerts.resize(alertsBefore);
        play.allAlerts.insert(play.allAlerts.end(), seen.begin(), seen.end());
        play.upAlerts = upAtEvent;
        play.upAlerts.insert(play.upAlerts.end(), seen.begin(), seen.end());
      }
    }
    const double slowestAtEvent = play.slowest;
    play.slowest = std::max(slowestBefore, play.slowest);
    if (!virtualClock && slowestAtEvent > widened(kPromptBound) + 20 /* the quiet's own wait */)
      p.problems.push_back("a prompt held " + seconds(slowestAtEvent) + " s");
    const std::string readers = play.readers();
    p.links = join(links(readers));
    p.alerts.assign(play.allAlerts.begin() + static_cast<std::ptrdiff_t>(alertsBefore), play.allAlerts.end());
    // One outcome, at most one alert.
    if (p.alerts.size() > 1) p.problems.push_back("more than one alert: " + join(p.alerts));
    const size_t successes =
        static_cast<size_t>(std::count_if(p.alerts.begin(), p.alerts.end(), successAlert));
    if (kind == Kind::Loss) {
      if (lostBeforeSending) {
        if (p.alerts.size() != 1)
          p.problems.push_back("a reader lost before the request left: not one alert");
        else if (successes > 0)
          p.problems.push_back("a reader lost before the request left, and told 交易成功");
        else if (p.outcomeAfter > widened(kAtOnce))
          p.problems.push_back("its alert came " + seconds(p.outcomeAfter) + " s after the event");
      } else if (cell.moment == Moment::InFlight) {
        if (p.alerts.size() != 1 || successes != 1)
          p.problems.push_back("in flight: the server's answer is not the one alert: " + join(p.alerts));
      } else if (!p.alerts.empty()) {
        p.problems.push_back(std::string("told at ") + nameOf(cell.moment) + ": " + join(p.alerts));
      }
    } else if (kind == Kind::Nothing) {
      const bool answer = cell.moment == Moment::InFlight;
      if (p.alerts.size() != (answer ? 1u : 0u) || successes != (answer ? 1u : 0u))
        p.problems.push_back("an event that touches no reader changed the road: " + join(p.alerts));
    }
    // No link left up but the reader that pays.
    const Lines up = links(readers);
    if (up.size() > 1 || (up.size() == 1 && up[0] != m.name))
      p.problems.push_back("links up after the event: [" + join(up) + "]");
    // A reader silent at the signature is not asked for anything there: nothing told, the road
    // goes on from its moment as below.
    const bool goesOn = kind == Kind::Nothing ||
                        (kind == Kind::Silent && cell.moment == Moment::Signature && p.alerts.empty());
    if (goesOn) {
      // The road goes on from its moment, and pays.
      if (topScreen(lumo).find(top) == std::string::npos && cell.moment != Moment::InFlight)
        p.problems.push_back("the screen changed: " + top);
      play.pressAlerts();
      Lines rest = roadAfter(m, cell.moment);
      // The result alert, pressed above where it came.
      if (cell.moment >= Moment::InFlight) {
        rest.erase(std::remove(rest.begin(), rest.end(), "wait-for 交易成功"), rest.end());
        rest.erase(std::remove(rest.begin(), rest.end(), "press 确定"), rest.end());
      }
      play.mustAll(rest);
    } else {
      payNext(play, payer);
    }
    told = static_cast<size_t>(std::count_if(play.allAlerts.begin(), play.allAlerts.end(), successAlert));
    done();
  }
  int card = 0;
  int64_t fen = 0;
  for (const auto& payment : testing::sandboxPayments((root / "sandbox").string()))
    if (payment.payType == "0000000") ++card, fen += payment.amount;
  // Told truly: the payments charged are the ones told "交易成功".
  // A reader lost before its request left: that payment not charged; the next one once.
  const int expected = kind == Kind::Nothing                                     ? 1
                       : (kind == Kind::Loss && cell.moment >= Moment::InFlight) ? 2
                       : kind == Kind::Loss                                      ? 1
                                                                                 : -1;
  if (expected >= 0 && card != expected)
    p.problems.push_back("charged " + std::to_string(card) + " times (" + std::to_string(expected) +
                         " expected)");
  if (static_cast<size_t>(card) != told)
    p.problems.push_back("charged " + std::to_string(card) + " times, told 交易成功 " + std::to_string(told) +
                         " times");
  if (fen != 1234 * card) p.problems.push_back("charged " + std::to_string(fen) + " fen");
  return p;
}

// Cells that show a fault of the product not mended yet: played and printed ("[known]"), not failed,
// so that a run's verdict does not depend on whether its seed draws them. Each names its fault; one
// that passes says so, to be taken off the list.
struct KnownFault {
  const char* label;
  const char* fault;
};
// None at present.
const std::vector<KnownFault> kKnownFaults = {};
const char* knownFault(const std::string& label) {
  for (const auto& k : kKnownFaults)
    if (label == k.label) return k.fault;
  return nullptr;
}

// Plays the cells a few at a time; one failure message per failing cell. On the real clock a cell
// that failed is played once more, and the summary counts the plays that needed it.
// LUMO_TABLE_CELLS=TEXT plays only the cells whose label holds TEXT.
void playCells(std::vector<Cell> cells, bool virtualClock, double margin, size_t atOnce) {
  testing::table::keepAskedCells(cells);
  const auto misplaced = [](const Played& p) {
    return std::any_of(p.problems.begin(), p.problems.end(),
                       [](const std::string& problem) { return problem.rfind(kMisplaced, 0) == 0; });
  };
  std::vector<std::string> labels;
  for (const Cell& c : cells) labels.push_back(c.label());
  const auto rounds = testing::table::playRounds<Played>(
      labels, virtualClock, atOnce, [&](size_t i) { return playCell(cells[i], virtualClock, margin); },
      misplaced);
  testing::table::judgeCells<Played>(
      labels, rounds, virtualClock,
      [](const Played& p) {
        std::ostringstream o;
        if (p.outcomeAfter >= 0) o << "alert after " << p.outcomeAfter << " s; ";
        o << "alerts [" << join(p.alerts) << "]; links at the end [" << p.links << "]";
        return o.str();
      },
      misplaced, knownFault);
}

constexpr size_t kVirtualAtOnce = 3;

const testing::table::Cell3 kSizes{std::size(kModels), std::size(kEvents), std::size(kMoments)};

Cell cellOf(const testing::table::Cell3& c) {
  return {&kModels[c[0]], kEvents[c[1]], kMoments[c[2]]};
}

// The cells of `m` a run plays on the virtual clock (the covering part of the seed, or all), at
// the moments before its pay request leaves, or from then on.
std::vector<Cell> cellsOf(const Model& m, bool sent) {
  std::vector<Cell> cells;
  for (const auto& c : testing::table::runCells(kSizes, [](const testing::table::Cell3& c) {
         return inVirtualTable(kModels[c[0]], kEvents[c[1]], kMoments[c[2]]);
       }))
    if (&kModels[c[0]] == &m && (kMoments[c[2]] >= Moment::InFlight) == sent) cells.push_back(cellOf(c));
  if (&m == &kModels[0] && !sent)
    std::cout << "[table] seed " << testing::table::tableSeed()
              << " (LUMO_TABLE_SEED=" << testing::table::tableSeed()
              << " plays this run's cells again; LUMO_TABLE=all plays the whole table)" << std::endl;
  return cells;
}

// Each model in two tests (the moments before its pay request leaves, and from then on), so that
// CTest runs them side by side and each stays well within its time-out on a loaded machine.
#define LUMO_ROAD_TABLE_ROW(LABEL)                                                                 \
  TEST(ReaderRoadTable##LABEL, EveryEventBeforeThePaymentLeavesEndsOnceAndChargesNothingUntold) {  \
    playCells(cellsOf(model(#LABEL), false), true, 0, kVirtualAtOnce);                             \
  }                                                                                                \
  TEST(ReaderRoadTable##LABEL##Sent, EveryEventOnceThePaymentHasLeftLeavesTheServersAnswerAlone) { \
    playCells(cellsOf(model(#LABEL), true), true, 0, kVirtualAtOnce);                              \
  }

LUMO_ROAD_TABLE_ROW(R70)
LUMO_ROAD_TABLE_ROW(ZF200)
LUMO_ROAD_TABLE_ROW(OvrinBt)
LUMO_ROAD_TABLE_ROW(M360)
LUMO_ROAD_TABLE_ROW(M361)
LUMO_ROAD_TABLE_ROW(M188)
LUMO_ROAD_TABLE_ROW(DiviRod0)
LUMO_ROAD_TABLE_ROW(Swipe)
LUMO_ROAD_TABLE_ROW(RuiYu)
LUMO_ROAD_TABLE_ROW(Ovrin1)
LUMO_ROAD_TABLE_ROW(Ovrin2)
LUMO_ROAD_TABLE_ROW(Ovrin3)
LUMO_ROAD_TABLE_ROW(IC)

// A sample of the whole table (Ctrl-C included) at the terminal on the real clock, drawn by a
// fixed seed (another with LUMO_TABLE_REAL_SEED), so that a failure plays again the same; its
// bounds doubled and 2 s added for a busy machine, a failing play played once more.
// Every cell of the table, the real clock's own included.
std::vector<Cell> allCells() {
  std::vector<Cell> all;
  for (const Model& m : kModels)
    for (Event e : kEvents)
      for (Moment moment : kMoments)
        if (inTable(m, e, moment)) all.push_back({&m, e, moment});
  return all;
}

std::vector<Cell> drawnSample() {
  std::vector<Cell> all = allCells();
  const char* seedText = std::getenv("LUMO_TABLE_REAL_SEED");
  std::mt19937 generator(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 211u);
  std::shuffle(all.begin(), all.end(), generator);
  std::vector<Cell> sample(all.begin(), all.begin() + 6);
  // At least one Ctrl-C and one pair typed together: the terminal's part of the table.
  for (Event wanted : {Event::CtrlC, Event::Together})
    if (std::none_of(sample.begin(), sample.end(), [&](const Cell& c) { return c.event == wanted; }))
      for (const Cell& c : all)
        if (c.event == wanted) {
          sample[wanted == Event::CtrlC ? 5 : 4] = c;
          break;
        }
  return sample;
}

void playSample(size_t from) {
  if (testing::runCommand("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  // LUMO_TABLE_CELLS=TEXT: the cells whose label holds TEXT, every one of them, at the terminal
  // (the first of the two tests plays them; they are not drawn).
  if (std::getenv("LUMO_TABLE_CELLS")) {
    if (from != 0) GTEST_SKIP() << "the asked cells are played by the first real-clock test";
    return playCells(allCells(), false, 2, 3);
  }
  const std::vector<Cell> sample = drawnSample();
  const std::vector<Cell> half(sample.begin() + static_cast<std::ptrdiff_t>(from),
                               sample.begin() + static_cast<std::ptrdiff_t>(from + 3));
  playCells(half, false, 2, half.size());
}

TEST(ReaderRoadTableRealClock, ASampleOfTheTableHoldsAtTheTerminalWithTheMachineBusy) {
  playSample(0);
}

TEST(ReaderRoadTableRealClockMore, ASampleOfTheTableHoldsAtTheTerminalWithTheMachineBusy) {
  playSample(3);
}

}  // namespace road_table
}  // namespace
}  // namespace lumo
