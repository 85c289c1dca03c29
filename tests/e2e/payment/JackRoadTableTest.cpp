// Every reader of the headset jack, every event a person meets while the phone finds it, at every
// moment of that: the table is generated (model × event × moment), not picked by hand. Models: the
// swipe reader, RuiYu, the Ovrin audio readers (types 1 to 3), the IC reader and the old-firmware
// EMV and keypad readers behind the jack. Events: the reader pulled out; pulled out and plugged back;
// the reader silent; its row tapped again; another model's row (another jack family's, and a
// Bluetooth reader's); Bluetooth off (nothing of the jack's may change); Ctrl-C (at the terminal);
// two typed together (pulled out, and another jack family's row). Moments: plugged (the reader in
// the jack, nothing picked: the jack's own detection of the reader used last, the IC reader on a
// first start, has just started), detecting (its row picked in the chooser, its first command on
// the line), detected (the chooser closed, idle). Each play is lumo driven line by line through a
// pipe on the virtual clock, so that the play can look at what happened and go on from there as a
// person would.
//
// What each play must show:
//  - one outcome, and at most one alert from the event on; Bluetooth off changes nothing (the
//    outcome the moment would have had, and no alert);
//  - the detection ends within the terminal's 15 s of the event (`reader` stops telling one under
//    way), and nothing changes after that for as long as the longest bound (no late alert, no late
//    detection);
//  - `reader` says truthfully what is plugged in, and no reader is detected while none is in;
//  - the next payment, with the reader plugged in, is charged exactly once (the sandbox's records).
// Ctrl-C is the terminal's own (under the virtual clock no prompt ever waits for a detection): its
// cells are played at the terminal on the real clock (the sample below).
//
// Each model is a test of its own (CTest runs them side by side); within one, a few plays run at
// once. A run plays a covering part of the table (every model with every event, every event at
// every moment, every model at every moment), the rest turned by a seed that changes from run to
// run (`runCells`); `make test-table` plays all of it. A sample drawn by a fixed seed is played
// again on the real clock with the machine busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/sandbox/SandboxProcess.h"
#include "support/DemoScript.h"
#include "support/SandboxDataDir.h"
#include "tests/e2e/payment/LumoDriver.h"
#include "tests/e2e/payment/TableCells.h"
#include "tests/e2e/terminal/TmuxSession.h"

namespace lumo {
namespace {
namespace jack_table {

namespace fs = std::filesystem;
using namespace testing::drive;
using Lines = std::vector<std::string>;

struct Model {
  const char* label;
  const char* plug;   // its name for `reader plug`
  const char* row;    // its row in the chooser
  int type;           // the reader type payments name once it is detected
  Lines card;         // after 下一步, up to its PIN
  Lines pin;          // on the reader; empty: on the phone
  bool signature;     // the signature screen comes (the printing Ovrin reader has none)
  const char* other;  // the label of the model of another family whose row is picked instead
};

const Model kModels[] = {
    {"Swipe", "swipe", "select 1 0", 4, {"wait-for 请刷卡", "swipe good"}, {}, true, "RuiYu"},
    {"RuiYu", "ruiyu", "select 1 1", 5, {"wait 3", "wait-for 请刷卡", "swipe good"}, {}, true, "Swipe"},
    {"Ovrin1", "ovrin1", "select 1 2", 1, {"wait-for 请刷卡", "swipe good"}, {}, true, "Ic"},
    {"Ovrin2",
     "ovrin2",
     "select 1 3",
     2,
     {"wait-for 请刷卡", "wait 1", "swipe good", "wait 1"},
     {"pin 123456"},
     true,
     "Swipe"},
    {"Ovrin3",
     "ovrin3",
     "select 1 3",
     3,
     {"wait-for 请刷卡", "wait 1", "swipe good", "wait 1"},
     {"pin 123456"},
     false,
     "Ic"},
    {"Ic", "ic", "select 1 4", 6, {"wait-for 请刷卡", "insert chip"}, {}, true, "RuiYu"},
    {"RovAdari0", "rovadari0", "select 1 4", 6, {"wait-for 请刷卡", "insert chip"}, {}, true, "Swipe"},
    {"DiviRod0",
     "divirod0",
     "select 1 4",
     6,
     {"wait-for 请刷卡", "wait 1", "insert chip"},
     {},
     true,
     "Ovrin1"},
};

const Model& model(const std::string& label) {
  for (const Model& m : kModels)
    if (label == m.label) return m;
  return kModels[0];
}

// The Bluetooth row picked instead (the R70's: its scan screen comes, no reader on it).
constexpr const char* kBluetoothRow = "select 0 0";

enum class Event {
  Unplugged,
  PluggedBack,
  Silent,
  TappedAgain,
  OtherJackRow,
  BluetoothRow,
  BluetoothOff,
  CtrlC,
  Together
};
enum class Moment { Plugged, Detecting, Detected };

const Event kEvents[] = {Event::Unplugged,    Event::PluggedBack,  Event::Silent,
                         Event::TappedAgain,  Event::OtherJackRow, Event::BluetoothRow,
                         Event::BluetoothOff, Event::CtrlC,        Event::Together};
const Moment kMoments[] = {Moment::Plugged, Moment::Detecting, Moment::Detected};

const char* nameOf(Event e) {
  switch (e) {
    case Event::Unplugged:
      return "pulled out";
    case Event::PluggedBack:
      return "pulled out and plugged back";
    case Event::Silent:
      return "reader silent";
    case Event::TappedAgain:
      return "row tapped again";
    case Event::OtherJackRow:
      return "another jack model's row";
    case Event::BluetoothRow:
      return "a Bluetooth model's row";
    case Event::BluetoothOff:
      return "Bluetooth off";
    case Event::CtrlC:
      return "Ctrl-C";
    case Event::Together:
      return "pulled out with another row typed together";
  }
  return "?";
}

const char* nameOf(Moment m) {
  switch (m) {
    case Moment::Plugged:
      return "plugged";
    case Moment::Detecting:
      return "detecting";
    case Moment::Detected:
      return "detected";
  }
  return "?";
}

struct Cell {
  const Model* model;
  Event event;
  Moment moment;
  std::string label() const {
    return std::string(model->label) + " × " + nameOf(event) + " × " + nameOf(moment);
  }
};

// Rows are picked in the chooser, which the detection closed; Ctrl-C is played at the terminal
// only, and once the reader is detected it is Ctrl-C at the prompt (lumo leaves).
bool inVirtualTable(Event e, Moment m) {
  if (e == Event::CtrlC) return false;
  const bool row =
      e == Event::TappedAgain || e == Event::OtherJackRow || e == Event::BluetoothRow || e == Event::Together;
  return m != Moment::Detected || !row;
}

bool inTable(Event e, Moment m) {
  return inVirtualTable(e, m) || (e == Event::CtrlC && m != Moment::Detected);
}

// No detection in the jack lasts past this after the event (the terminal holds a prompt for as
// long; a detection's own bound is 12 s from its start, the RuiYu reader's 14 s).
constexpr double kDetectionBound = 15;
// Once the detection has ended nothing more may come within the longest bound.
constexpr double kQuietAfterOutcome = 15;
// At the terminal Ctrl-C and the line typed after it give the prompt back within this.
constexpr double kPromptBack = 1;
constexpr double kStep = 0.5;
// A play at the terminal takes about a minute and a half on a busy machine; one that is still
// going after this has lost its way, and stops (so that the test's other plays are told).
constexpr int kRealClockPlaySeconds = 150;
// The failures of a first round on the real clock are played again only if it ended by this.
constexpr int kReplayWithin = 120;
constexpr double kLateStep = 5;

// A play whose event could not be placed at its moment starts its first problem with this.
constexpr const char* kMisplaced = "misplaced: ";

struct Played {
  std::string skip;
  Lines problems;
  std::string transcript;
  Lines alerts;              // from the event on
  double outcomeAfter = -1;  // seconds from the event to the detection's end
  std::string outcome;       // "detected" or "not detected"
};

bool pays(const std::string& reader, const Model& m) {
  return reader.find("payments use the") != std::string::npos &&
         reader.find("(type " + std::to_string(m.type) + ")") != std::string::npos;
}
bool detecting(const std::string& reader) {
  return reader.find("  detecting the ") != std::string::npos;
}
bool anyDetected(const std::string& reader) {
  return reader.find("payments use the") != std::string::npos;
}

struct Play {
  Driver& lumo;
  bool atTerminal;
  double margin;
  Played& p;
  Lines upAlerts;  // shown and not pressed yet
  size_t alertsSeen = 0;
  bool watching = false;  // from the event on, a line that held the prompt is a fault
  // At the terminal: lumo has left (its session is gone). A play stops there, and when it runs
  // past its time, instead of waiting for every line's prompt in turn.
  std::function<bool()> ended = [] { return false; };
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool over = false;

  std::optional<std::string> run(const std::string& line) {
    if (over) return std::nullopt;
    if (std::chrono::steady_clock::now() > deadline) {
      over = true;
      p.problems.push_back("the play ran past its time: stopped at `" + line + "`");
      return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    auto out = lumo.run(line);
    if (!out && ended()) {
      over = true;
      p.problems.push_back("lumo ended at `" + line + "`");
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At the terminal no prompt waits for a detection past the bound (doubled on the real clock,
    // with the margin); `wait` and `wait-for` wait on purpose.
    if (atTerminal && watching && line.rfind("wait", 0) != 0 && took > 2 * kDetectionBound + margin)
      p.problems.push_back("the prompt after `" + line + "` came after " + seconds(took) + " s");
    if (out)
      for (auto& a : alertsIn(*out)) upAlerts.push_back(a), ++alertsSeen;
    return out;
  }
  bool must(const std::string& line) {
    if (!failed(run(line))) return true;
    p.problems.push_back("did not run: " + line);
    return false;
  }
  bool mustAll(const Lines& lines) {
    for (const auto& l : lines)
      if (!must(l)) return false;
    return true;
  }
  std::string reader() { return run("reader").value_or(""); }
  void pressAlerts() {
    while (!upAlerts.empty()) {
      const std::string button = buttonOf(upAlerts.back());
      upAlerts.pop_back();
      run("press " + button);
    }
  }
};

// Brings the app to the order screen with `m` detected, as a person would: an alert pressed, the
// chooser's row, a Bluetooth scan screen left.
void findAgain(Play& play, const Model& m) {
  for (int step = 0; step < 10; ++step) {
    play.pressAlerts();
    if (play.over) return;
    // The screen on top: the last line `screens` prints.
    std::string top;
    {
      std::istringstream in(play.run("screens").value_or(""));
      for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos) top = line.substr(line.find_first_not_of(' '));
    }
    if (top.find("RequestOrderViewController") != std::string::npos) {
      const std::string reader = play.reader();
      if (pays(reader, m)) return;
      // A detection still under way is waited for (it ends within its bound).
      if (detecting(reader)) {
        play.run("wait 1");
        continue;
      }
      play.run("tap 下一步");
      play.run("wait 0.5");
    } else if (top.find("SelectPOSViewController") != std::string::npos) {
      play.run(m.row);
      play.run("wait-for (RequestOrderViewController)");
    } else {
      play.run("back");
    }
  }
}

void payWith(Play& play, const Model& m) {
  findAgain(play, m);
  if (!pays(play.reader(), m)) {
    play.p.problems.push_back(std::string("the ") + m.label + " reader could not be detected again to pay");
    return;
  }
  Lines lines{"tap 下一步"};
  lines.insert(lines.end(), m.card.begin(), m.card.end());
  if (m.pin.empty())
    lines.insert(lines.end(),
                 {"wait-for (PasswordInputViewController)", "type psdTextField 123456", "tap 完成"});
  else
    lines.insert(lines.end(), m.pin.begin(), m.pin.end());
  if (m.signature) lines.insert(lines.end(), {"wait-for 持卡人签名", "draw", "tap confirmBtn"});
  lines.insert(lines.end(), {"wait-for 交易成功", "press 确定", "wait-for (OrderReceiptViewController)"});
  // The printing reader prints the slip before it is done with.
  if (!m.signature) lines.push_back("wait 4");
  lines.insert(lines.end(), {"tap 完成", "wait-for 账户总资产：￥10012.34"});
  play.mustAll(lines);
}

Played playCell(const Cell& cell, bool virtualClock, double margin, double quietAfter) {
  Played p;
  const std::string lumoProgram = lumoProgramOrSkip(&p.skip);
  if (lumoProgram.empty()) return p;
  const testing::ScratchRoot scratch("lumo-jack-table");
  const fs::path& root = scratch.path;
  const Model& m = *cell.model;
  const Model& other = model(m.other);
  {
    sandbox::SandboxProcessOptions options;
    options.dataDir = (root / "sandbox").string();
    testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
    options.demoPassword = "demo123";
    options.smsCode = "246810";
    std::string error;
    auto sandbox = sandbox::SandboxProcess::start(options, &error);
    if (!sandbox) {
      p.problems.push_back("the sandbox did not start: " + error);
      return p;
    }
    // On the real clock every play is at the terminal, where Ctrl-C releases the prompt a
    // detection holds so that the event can be typed during it.
    const bool atTerminal = !virtualClock;
    std::unique_ptr<PipedLumo> piped;
    std::unique_ptr<TerminalLumo> terminal;
    if (atTerminal)
      terminal = std::make_unique<TerminalLumo>(lumoProgram, root, sandbox->deploymentPath());
    else
      piped = std::make_unique<PipedLumo>(lumoProgram, root, sandbox->deploymentPath(), true);
    Driver& lumo = atTerminal ? static_cast<Driver&>(*terminal) : *piped;
    Play play{lumo, atTerminal, margin, p, {}};
    if (atTerminal) {
      play.ended = [&terminal] { return !terminal->session().alive(); };
      play.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRealClockPlaySeconds);
    }
    const auto done = [&] { p.transcript = lumo.transcript(); };
    if (atTerminal ? !terminal->started() : !piped->started()) {
      p.problems.push_back("lumo did not start");
      done();
      return p;
    }
    // Nothing in the jack: the first card read brings the chooser, and no detection runs.
    Lines setup = testing::selfCardPaymentOrderLines();
    for (const auto& l : Lines{"tap 下一步", "wait-for (SelectPOSViewController)"}) setup.push_back(l);
    if (!play.mustAll(setup)) {
      done();
      return p;
    }
    play.upAlerts.clear();  // the order's own confirmation, pressed
    const std::string plug = std::string("reader plug ") + m.plug;
    const std::string unplug = std::string("reader unplug ") + m.plug;
    // The moment. On the virtual clock no time passes between lines but a `wait`: the plug's own
    // detection and the row's are under way as the event comes. At the terminal a line that starts
    // a detection holds the prompt: Ctrl-C lets go of it (the detection goes on).
    Lines toMoment{plug};
    if (cell.moment != Moment::Plugged) toMoment.push_back(m.row);
    const double promptBack = 2 * kPromptBack + margin;
    if (atTerminal && cell.moment != Moment::Detected) {
      testing::TmuxSession& session = terminal->session();
      for (size_t k = 0; k < toMoment.size(); ++k) {
        const bool last = k + 1 == toMoment.size();
        const auto held = terminal->start(toMoment[k]);
        if (held == TerminalLumo::Start::NotTaken) {
          p.problems.push_back("the line was not taken: " + toMoment[k]);
          done();
          return p;
        }
        if (held == TerminalLumo::Start::Over) {
          // Over before Ctrl-C: the row's detection (or the plug's, for Ctrl-C) had ended already.
          if (last && (cell.moment == Moment::Detecting || cell.event == Event::CtrlC)) {
            p.problems.insert(p.problems.begin(),
                              std::string(kMisplaced) + "the detection ended before Ctrl-C");
            done();
            return p;
          }
          continue;
        }
        const auto stop = std::chrono::steady_clock::now();
        session.interrupt();
        if (!session.waitFor("· interrupted", promptBack + 30)) {
          // Ctrl-C that came as the prompt came back (the detection just over) is Ctrl-C at the
          // prompt: lumo leaves.
          if (!session.alive())
            p.problems.insert(p.problems.begin(),
                              std::string(kMisplaced) + "the detection ended as Ctrl-C came: lumo left");
          else
            p.problems.push_back("Ctrl-C did not give the prompt back");
          done();
          return p;
        }
        if (const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
            last && cell.event == Event::CtrlC && took > promptBack)
          p.problems.push_back("Ctrl-C gave the prompt back after " + seconds(took) + " s");
      }
    } else {
      if (cell.moment == Moment::Detecting) toMoment.push_back("wait 0.1");
      if (cell.moment == Moment::Detected) toMoment.push_back("wait-for (RequestOrderViewController)");
      if (!play.mustAll(toMoment)) {
        p.problems.insert(p.problems.begin(), std::string(kMisplaced) + "the moment was not reached");
        done();
        return p;
      }
    }
    if (cell.moment == Moment::Detected) {
      for (int look = 0; look < 20 && !pays(play.reader(), m); ++look) play.run("wait 0.5");
      if (!pays(play.reader(), m)) {
        p.problems.push_back("not detected at the detected moment");
        done();
        return p;
      }
    }
    // An alert before the event (a detection that ended already, on a loaded machine): the event
    // cannot be placed.
    if (!play.upAlerts.empty()) {
      p.problems.insert(p.problems.begin(),
                        std::string(kMisplaced) + "an alert came before the event: " + join(play.upAlerts));
      done();
      return p;
    }
    const auto moment = std::chrono::steady_clock::now();
    // The event.
    Lines now;
    Lines restore;
    switch (cell.event) {
      case Event::Unplugged:
        now = {unplug};
        restore = {plug};
        break;
      case Event::PluggedBack:
        now = {unplug, "wait 0.5", plug};
        break;
      case Event::Silent:
        now = {"reader silent on"};
        restore = {"reader silent off"};
        break;
      case Event::TappedAgain:
        now = {m.row};
        break;
      case Event::OtherJackRow:
        now = {other.row};
        break;
      case Event::BluetoothRow:
        now = {kBluetoothRow};
        break;
      case Event::BluetoothOff:
        now = {"ble off"};
        restore = {"ble on"};
        break;
      case Event::CtrlC:
        break;  // given at the moment, above
      case Event::Together:
        now = {unplug, other.row};
        restore = {plug};
        break;
    }
    const size_t alertsBefore = play.alertsSeen;
    // Pulled out and plugged back: two outcomes one after the other, the pull-out's (a row's
    // detection fails with its alert) and the plug's (the jack's own detection).
    size_t alertsBeforePlug = alertsBefore;
    play.watching = true;
    // Typed together at the terminal (lumo runs them back to back), after a look at the jack: a
    // detection that ended before the event (the reader answered as Ctrl-C came, on a busy
    // machine) misses the moment.
    if (atTerminal && cell.event != Event::CtrlC) {
      Lines lines{"reader"};
      lines.insert(lines.end(), now.begin(), now.end());
      const auto outs = terminal->runTogether(lines);
      // A row is tapped in the chooser: a reader detected (the IC readers by the jack's own
      // detection, on a busy machine before the event is typed) has closed it.
      const bool row = cell.event == Event::TappedAgain || cell.event == Event::OtherJackRow ||
                       cell.event == Event::BluetoothRow || cell.event == Event::Together;
      if (outs[0] &&
          (!alertsIn(*outs[0]).empty() || (cell.moment == Moment::Detecting && !detecting(*outs[0])) ||
           (row && pays(*outs[0], m)))) {
        p.problems.insert(p.problems.begin(),
                          std::string(kMisplaced) + "the detection had ended before the event");
        done();
        return p;
      }
      for (size_t k = 1; k < outs.size(); ++k) {
        if (now[k - 1] == plug) alertsBeforePlug = play.alertsSeen;
        const auto& out = outs[k];
        if (out)
          for (auto& a : alertsIn(*out)) play.upAlerts.push_back(a), ++play.alertsSeen;
        // A line after the first may meet the alert the first brought: it lands on the alert, as
        // a person's tap would.
        if (k > 1 && out && out->find("the screen is covered by alert") != std::string::npos) continue;
        if (failed(out)) p.problems.push_back("the event did not run: " + now[k - 1]);
      }
    } else {
      for (const auto& l : now) {
        if (l == plug) alertsBeforePlug = play.alertsSeen;
        const auto out = play.run(l);
        if (cell.event == Event::Together && l != now.front() && out &&
            out->find("the screen is covered by alert") != std::string::npos)
          continue;
        if (failed(out)) p.problems.push_back("the event did not run: " + l);
      }
    }
    // The outcome: watched every half second until no detection is under way (bound from the
    // event), then nothing more may change for `quietAfter`.
    const double limit = virtualClock ? kDetectionBound + margin : 2 * kDetectionBound + margin;
    double waited = 0;
    const auto since = [&] {
      return virtualClock ? waited
                          : std::chrono::duration<double>(std::chrono::steady_clock::now() - moment).count();
    };
    std::string reader;
    for (double step = kStep; since() <= limit + quietAfter; waited += step) {
      const auto look = std::chrono::steady_clock::now();
      reader = play.reader();
      // The line typed after Ctrl-C runs at once: the prompt waits for the detection no more.
      if (const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - look).count();
          cell.event == Event::CtrlC && waited == 0 && took > promptBack)
        p.problems.push_back("the line typed after Ctrl-C waited for the detection (" + seconds(took) +
                             " s)");
      if (!detecting(reader)) {
        p.outcomeAfter = since();
        break;
      }
      if (since() > limit) step = kLateStep;
      play.run("wait " + seconds(step));
    }
    if (p.outcomeAfter < 0 || p.outcomeAfter > limit)
      p.problems.push_back("a detection still under way " + seconds(limit) + " s after the event" +
                           (p.outcomeAfter < 0 ? std::string(" (and at the end of the watch)")
                                               : " (it ended after " + seconds(p.outcomeAfter) + " s)"));
    const bool detectedAtEnd = pays(reader, m);
    const size_t alertsAtEnd = play.alertsSeen;
    play.run("wait " + seconds(quietAfter));
    const std::string later = play.reader();
    if (pays(later, m) != detectedAtEnd || detecting(later))
      p.problems.push_back("changed after its end: [" + reader + "] then [" + later + "]");
    if (play.alertsSeen != alertsAtEnd)
      p.problems.push_back("an alert after its end: " + join(play.upAlerts));
    // `reader` says what is in the jack, and nothing is detected with no reader in it.
    const bool pluggedIn = cell.event != Event::Unplugged && cell.event != Event::Together;
    const std::string in = std::string("reader ") + m.plug + " is plugged into the headset jack";
    if (pluggedIn ? later.find(in) == std::string::npos
                  : later.find("nothing is plugged into the headset jack") == std::string::npos)
      p.problems.push_back("`reader` does not tell what is plugged in: " + later);
    if (!pluggedIn && anyDetected(later)) p.problems.push_back("detected with nothing in the jack: " + later);
    if (anyDetected(later) && !pays(later, m)) p.problems.push_back("another reader detected: " + later);
    // One outcome, at most one alert.
    const size_t alerts = play.alertsSeen - alertsBefore;
    p.alerts.assign(play.upAlerts.end() - static_cast<std::ptrdiff_t>(std::min(alerts, play.upAlerts.size())),
                    play.upAlerts.end());
    p.outcome = pays(later, m) ? "detected" : "not detected";
    if (alerts > 1) p.problems.push_back(std::to_string(alerts) + " alerts: " + join(p.alerts));
    if (pays(later, m) && play.alertsSeen > alertsBeforePlug)
      p.problems.push_back("detected and alerted: " + join(p.alerts));
    // Bluetooth off changes nothing for a reader in the jack: the moment's own outcome (the
    // reader's row, or the jack's own detection of the IC reader on a first start, detects it).
    if (cell.event == Event::BluetoothOff) {
      const bool expected = cell.moment != Moment::Plugged || m.type == 6;
      if (pays(later, m) != expected) p.problems.push_back("Bluetooth off changed the outcome: " + later);
      if (alerts > 0) p.problems.push_back("Bluetooth off told something: " + join(p.alerts));
    }
    // Its row tapped (again) detects it; a reader plugged back once detected is detected again.
    if ((cell.event == Event::TappedAgain ||
         (cell.event == Event::PluggedBack && cell.moment == Moment::Detected) ||
         (cell.event == Event::Silent && cell.moment == Moment::Detected)) &&
        !pays(later, m))
      p.problems.push_back("not detected: " + later);
    // Pulled out, or silent while it is detected: never detected.
    if ((cell.event == Event::Silent && cell.moment != Moment::Detected) && pays(later, m))
      p.problems.push_back("a silent reader detected: " + later);
    play.watching = false;
    for (const auto& l : restore) play.run(l);
    payWith(play, m);
    done();
  }
  int card = 0;
  int64_t fen = 0;
  for (const auto& payment : testing::sandboxPayments((root / "sandbox").string()))
    if (payment.payType == "0000000") ++card, fen += payment.amount;
  if (card != 1 || fen != 1234)
    p.problems.push_back("charged " + std::to_string(card) + " times, " + std::to_string(fen) + " fen");
  return p;
}

// Plays the cells a few at a time; one failure message per failing cell.
// LUMO_TABLE_CELLS=TEXT plays only the cells whose label holds TEXT (to look at one again).
void playCells(std::vector<Cell> cells, bool virtualClock, double margin, double quietAfter, size_t atOnce) {
  testing::table::keepAskedCells(cells);
  const auto misplaced = [](const Played& p) {
    return !p.problems.empty() && p.problems.front().rfind(kMisplaced, 0) == 0;
  };
  std::vector<std::string> labels;
  for (const Cell& c : cells) labels.push_back(c.label());
  // A second play only while the test has time for it (CTest stops it at 5 minutes).
  const auto rounds = testing::table::playRounds<Played>(
      labels, virtualClock, atOnce,
      [&](size_t i) { return playCell(cells[i], virtualClock, margin, quietAfter); }, misplaced,
      kReplayWithin);
  testing::table::judgeCells<Played>(
      labels, rounds, virtualClock,
      [](const Played& p) {
        std::ostringstream o;
        o << "outcome " << p.outcome;
        if (p.outcomeAfter >= 0) o << ", the detection over after " << p.outcomeAfter << " s";
        o << "; alerts [" << join(p.alerts) << "]";
        return o.str();
      },
      misplaced);
}

constexpr size_t kVirtualAtOnce = 4;

// The cells a run plays on the virtual clock: the covering part of the run's seed (every reader
// with every event, every event at every moment, every reader at every moment), or all of them
// (LUMO_TABLE=all).
std::vector<Cell> runCells() {
  std::vector<Cell> cells;
  const testing::table::Cell3 sizes{std::size(kModels), std::size(kEvents), std::size(kMoments)};
  for (const auto& c : testing::table::runCells(sizes, [](const testing::table::Cell3& c) {
         return inVirtualTable(kEvents[c[1]], kMoments[c[2]]);
       }))
    cells.push_back({&kModels[c[0]], kEvents[c[1]], kMoments[c[2]]});
  return cells;
}

std::vector<Cell> cellsOf(const Model& m) {
  std::vector<Cell> cells = runCells();
  std::erase_if(cells, [&](const Cell& c) { return c.model != &m; });
  if (!cells.empty() && &m == &kModels[0])
    std::cout << "[table] seed " << testing::table::tableSeed()
              << " (LUMO_TABLE_SEED=" << testing::table::tableSeed()
              << " plays this run's cells again; LUMO_TABLE=all plays the whole table)" << std::endl;
  return cells;
}

// Each model a test of its own, so that CTest runs them side by side.
#define LUMO_JACK_TABLE_ROW(LABEL)                                                               \
  TEST(JackRoadTable##LABEL, EveryEventEndsTheDetectionOnceWithinItsBoundAndTheReaderPaysOnce) { \
    playCells(cellsOf(model(#LABEL)), true, 0, kQuietAfterOutcome, kVirtualAtOnce);              \
  }

LUMO_JACK_TABLE_ROW(Swipe)
LUMO_JACK_TABLE_ROW(RuiYu)
LUMO_JACK_TABLE_ROW(Ovrin1)
LUMO_JACK_TABLE_ROW(Ovrin2)
LUMO_JACK_TABLE_ROW(Ovrin3)
LUMO_JACK_TABLE_ROW(Ic)
LUMO_JACK_TABLE_ROW(RovAdari0)
LUMO_JACK_TABLE_ROW(DiviRod0)

// A sample of the whole table (Ctrl-C included) on the real clock, every play at the terminal,
// the six plays at once, each keeping the others' jacks, timers and sanitizers busy. The
// generator's seed is fixed (another with LUMO_TABLE_REAL_SEED), so a failure plays again the
// same. Every bound is doubled and gets 2 s more; nothing may change after the outcome for 10 s.
std::vector<Cell> drawnSample() {
  std::vector<Cell> all;
  for (const Model& m : kModels)
    for (Event e : kEvents)
      for (Moment mo : kMoments)
        if (inTable(e, mo)) all.push_back({&m, e, mo});
  const char* seedText = std::getenv("LUMO_TABLE_REAL_SEED");
  std::mt19937 generator(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 1u);
  std::shuffle(all.begin(), all.end(), generator);
  std::vector<Cell> sample(all.begin(), all.begin() + 6);
  // At least one Ctrl-C cell and one typed together: the terminal's own part of the table.
  for (Event wanted : {Event::CtrlC, Event::Together})
    if (std::none_of(sample.begin(), sample.end(), [wanted](const Cell& c) { return c.event == wanted; }))
      for (const Cell& c : all)
        if (c.event == wanted) {
          *std::find_if(sample.rbegin(), sample.rend(), [](const Cell& s) {
            return s.event != Event::CtrlC && s.event != Event::Together;
          }) = c;
          break;
        }
  return sample;
}

void playSample(size_t from) {
  if (testing::runCommand("command -v tmux").status != 0) GTEST_SKIP() << "tmux is not installed";
  const std::vector<Cell> sample = drawnSample();
  const std::vector<Cell> half(sample.begin() + static_cast<std::ptrdiff_t>(from),
                               sample.begin() + static_cast<std::ptrdiff_t>(from + 3));
  playCells(half, false, 2, 10, half.size());
}

TEST(JackRoadTableRealClock, ASampleOfTheTableHoldsWithTheMachineBusy) {
  playSample(0);
}

TEST(JackRoadTableRealClockMore, ASampleOfTheTableHoldsWithTheMachineBusy) {
  playSample(3);
}

}  // namespace jack_table
}  // namespace
}  // namespace lumo
