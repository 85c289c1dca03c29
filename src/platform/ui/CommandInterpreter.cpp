#include "platform/ui/CommandInterpreter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "platform/core/BackgroundWork.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/core/RunLoopActivity.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/TerminalCommands.h"
#include "platform/ui/TextField.h"

namespace lumo::platform {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

bool parseInt(const std::string& s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  out = std::atoi(s.c_str());
  return true;
}

// The screen without the lines of toasts and overlays (those are told as events when they come
// and go).
std::string withoutPassingLines(const std::string& screen) {
  std::string out;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("-- toast: ", 0) != 0 && line.rfind("-- overlay: ", 0) != 0) out += line + "\n";
  return out;
}

// Whether two screens differ in figures alone (a countdown, a clock).
bool sameButFigures(const std::string& a, const std::string& b) {
  auto letters = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (c < '0' || c > '9') out.push_back(c);
    return out;
  };
  return letters(a) == letters(b);
}

bool parseSeconds(const std::string& s, double& out) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || !end || *end != '\0' || !std::isfinite(v) || v < 0 || v > 3600) return false;
  out = v;
  return true;
}

// The interpreter's own commands: an entry each, indented by two spaces, its command first (other
// names after "|"); lines indented deeper continue it.
constexpr const char* kOwnHelp =
    "  tap NAME|TITLE          tap a button, field, row text or bar button\n"
    "  tap2 NAME               tap a view twice in its middle (a picture that zooms on a double\n"
    "                          tap, also inside the pages NAME holds); says what it changed\n"
    "  type NAME TEXT          type TEXT key by key into the field NAME (a password field\n"
    "                          without TEXT asks for it without showing it; an amount or a\n"
    "                          count field takes TEXT as one paste, whole or not at all; a\n"
    "                          field with a panel of its own, a date field, takes none: tap\n"
    "                          it, then date)\n"
    "  clear NAME              delete the text of a field key by key (a date field: its clear\n"
    "                          button)\n"
    "  return                  press the return key of the field being edited\n"
    "  select [SECTION] ROW    pick a table row (numbers as shown), or: select TEXT\n"
    "  delete [SECTION] ROW    swipe a table row away and confirm\n"
    "  pick [WHEEL] ROW        turn a picker wheel to a row (also one an action sheet holds)\n"
    "  toggle NAME             flip a switch\n"
    "  draw [NAME]             draw a stroke on the drawing pad (the signature)\n"
    "  press BUTTON            press a button of the alert or action sheet in front\n"
    "  back                    the back button of the screen (where the bar is hidden: the\n"
    "                          swipe from the left edge; refused while a picker covers the bar)\n"
    "  scroll up|down|top|bottom [NAME]  scroll the named table or scroll view (or the first\n"
    "                          that can move that way) and say what moved\n"
    "  scroll left|right [NAME]    a page sideways (the named scroll view, or the first)\n"
    "  wait SECONDS            let time run (toasts and delayed work)\n"
    "  wait-for TEXT           let time run until the screen shows TEXT (at most 15 s)\n"
    "  show                    print the screen\n"
    "  screens                 print the navigation stack\n"
    "  photo FILE|--cancel     answer the picture picker on screen with a picture file\n"
    "  camera on|off           the phone's cameras\n"
    "  expect TEXT             fail unless the screen shows TEXT\n"
    "  expect-not TEXT         fail if the screen shows TEXT\n"
    "  help|? [COMMAND]        this text, or the lines of one command (help tap)\n"
    "  quit|exit               leave; Ctrl-C at the prompt leaves too. During a command that\n"
    "                          waits (for time, the screen or a reader) Ctrl-C stops that\n"
    "                          command, and lines typed meanwhile are dropped, as a shell\n"
    "                          drops them (otherwise they run after it, in order)\n";

// Whether the first word of an entry ("scroll", "help|?") names `command`.
bool namesCommand(const std::string& first, const std::string& command) {
  for (size_t b = 0; b <= first.size();) {
    const size_t e = std::min(first.find('|', b), first.size());
    if (first.compare(b, e - b, command) == 0 && e - b == command.size()) return true;
    b = e + 1;
  }
  return false;
}

bool startsEntry(const std::string& line) {
  return line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ';
}

std::string firstWord(const std::string& line) {
  const size_t end = line.find(' ', 2);
  return line.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

// A command's help lines: its entries (the first word of each and its lines), and what follows
// them from the first line that neither starts nor continues an entry (a table under a heading
// of its own). Headings before the first entry are left out: the group's title stands for them.
struct HelpBlock {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string rest;
};

// The interpreter's own commands and the added ones; an entry's first word names one.
bool isCommandWord(const std::string& first) {
  static const std::set<std::string> own{
      "tap",    "tap2",   "type",       "clear",  "return", "select",   "delete", "pick",    "toggle",
      "draw",   "press",  "back",       "scroll", "wait",   "wait-for", "show",   "screens", "photo",
      "camera", "expect", "expect-not", "help",   "?",      "quit",     "exit"};
  for (size_t b = 0; b <= first.size();) {
    const size_t e = std::min(first.find('|', b), first.size());
    const std::string name = first.substr(b, e - b);
    if (own.count(name) || (!name.empty() && TerminalCommands::find(name))) return true;
    b = e + 1;
  }
  return false;
}

HelpBlock parseHelpBlock(const std::string& text) {
  HelpBlock block;
  std::string heading;  // lines before the first entry
  bool inRest = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line += "\n";
    if (inRest) {
      block.rest += line;
    } else if (startsEntry(line) && isCommandWord(firstWord(line))) {
      block.entries.emplace_back(firstWord(line), line);
      heading.clear();
    } else if (!block.entries.empty() && line.compare(0, 2, "  ") == 0) {
      block.entries.back().second += line;  // a deeper line, or a row of the entry (a bill's file)
    } else if (block.entries.empty() && line.compare(0, 2, "  ") != 0) {
      heading += line;
    } else {
      inRest = true;
      block.rest += heading + line;
      heading.clear();
    }
  }
  block.rest += heading;  // headings and no entry after them: kept
  return block;
}

}  // namespace

CommandInterpreter::CommandInterpreter(std::ostream& out) : CommandInterpreter(out, Options{}) {}
CommandInterpreter::CommandInterpreter(std::ostream& out, Options options)
    : safeOut_(out.rdbuf()), out_(&safeOut_), options_(options) {}
CommandInterpreter::~CommandInterpreter() {
  if (interrupted_) TerminalCommands::setInterruptCheck(nullptr);
}

std::vector<std::string> CommandInterpreter::split(const std::string& line, size_t maxParts) {
  std::vector<std::string> parts;
  size_t i = 0, n = line.size();
  while (i < n && parts.size() + 1 < maxParts) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string word;
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) close = n;
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = i;
      while (end < n && line[end] != ' ' && line[end] != '\t') ++end;
      word = line.substr(i, end - i);
      i = end;
    }
    parts.push_back(word);
  }
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < n) parts.push_back(unquote(trim(line.substr(i))));
  return parts;
}

bool CommandInterpreter::isHelp(const std::string& word) {
  std::string lower;
  for (char c : word) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  return lower == "help" || lower == "?" || lower == "--help" || lower == "-h";
}

std::string CommandInterpreter::helpFor(const std::string& word) {
  // Entries are indented by two spaces and start with the command; lines indented deeper
  // continue the entry above them; headings are not indented.
  std::istringstream in(helpText());
  std::string out;
  bool taking = false;
  for (std::string line; std::getline(in, line);) {
    if (startsEntry(line))
      taking = namesCommand(firstWord(line), word);
    else if (line.compare(0, 4, "    ") != 0)
      taking = false;
    if (taking) out += line + "\n";
  }
  return out;
}

std::string CommandInterpreter::helpText() {
  const std::string intro =
      "NAME is a view's outlet name or its text; quote words with spaces: tap \"Log in\".\n";
  const std::vector<TerminalCommands::HelpGroup> groups = TerminalCommands::helpGroups();
  if (groups.empty()) return "Commands:\n" + std::string(kOwnHelp) + intro + TerminalCommands::helpText();

  // Each block of lines (the interpreter's own, then each added command's) in its entries and
  // what follows them; every entry goes to the group of its command, and what follows a block's
  // entries (a table of test cards, the kinds of devices) to the end of the group of the block's
  // command. Entries of no group are listed last.
  std::vector<std::pair<std::string, HelpBlock>> blocks{{"", parseHelpBlock(kOwnHelp)}};
  for (const auto& [name, lines] : TerminalCommands::helpBlocks())
    blocks.emplace_back(name, parseHelpBlock(lines));
  std::string out = "Commands, by what they do (help COMMAND: only its lines).\n" + intro;
  std::vector<std::vector<bool>> placed;
  for (const auto& [name, block] : blocks) placed.emplace_back(block.entries.size(), false);
  std::vector<bool> referenced(blocks.size(), false);
  auto inGroup = [](const TerminalCommands::HelpGroup& g, const std::string& command) {
    return std::find(g.commands.begin(), g.commands.end(), command) != g.commands.end();
  };
  for (const auto& group : groups) {
    std::string lines;
    for (const auto& command : group.commands)
      for (size_t b = 0; b < blocks.size(); ++b)
        for (size_t e = 0; e < blocks[b].second.entries.size(); ++e)
          if (!placed[b][e] && namesCommand(blocks[b].second.entries[e].first, command)) {
            placed[b][e] = true;
            lines += blocks[b].second.entries[e].second;
          }
    for (size_t b = 0; b < blocks.size(); ++b)
      if (!referenced[b] && !blocks[b].first.empty() && inGroup(group, blocks[b].first)) {
        referenced[b] = true;
        lines += blocks[b].second.rest;
      }
    if (!lines.empty()) out += group.title + ":\n" + lines;
  }
  std::string others;
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (size_t e = 0; e < blocks[b].second.entries.size(); ++e)
      if (!placed[b][e]) others += blocks[b].second.entries[e].second;
    if (!referenced[b]) others += blocks[b].second.rest;
  }
  if (!others.empty()) out += "Other commands:\n" + others;
  return out;
}

CommandInterpreter::Outcome CommandInterpreter::wait(double secs) {
  if (Clock::isVirtual()) {
    // Virtual time passes in small steps; before each, what is in flight outside the run loops (a
    // reply of a real server) is let arrive, as it would have in that much real time.
    const Duration total = seconds(secs), step = millis(50);
    for (Duration passed{}; passed < total && !isInterrupted();) {
      settleOutsideWork();
      const Duration d = std::min<Duration>(step, total - passed);
      Clock::advance(d);
      passed += d;
    }
    settleOutsideWork();
    return {};
  }
  // Real time: run the main loop in short slices so that timers fire on time, and tell about
  // once a second how long it has been.
  MonoTime start = Clock::now(), end = start + seconds(secs);
  int reported = 0;
  for (MonoTime now = start; now < end && !isInterrupted(); now = Clock::now()) {
    RunLoop::main().runFor(std::min<Duration>(millis(100), end - now));
    int whole = static_cast<int>(toSeconds(Clock::now() - start));
    if (waitObserver_ && whole > reported && Clock::now() < end) {
      reported = whole;
      waitObserver_(whole, secs);
    }
  }
  // Stopped early (Ctrl-C): told how far it got.
  if (waitObserver_)
    waitObserver_(isInterrupted() ? std::floor(toSeconds(Clock::now() - start)) : secs, secs);
  return {};
}

bool CommandInterpreter::changesScreen(const std::string& kind) {
  return kind == "push" || kind == "pop" || kind == "present" || kind == "dismiss";
}

bool CommandInterpreter::notable(const std::string& kind) {
  return kind == "toast.show" || kind == "toast.hide" || kind == "overlay.show" || kind == "overlay.hide" ||
         kind == "alert.show" || kind == "sheet.show" || kind == "album.save" || kind == "openURL" ||
         kind == "call.prompt" || kind == "scan" || changesScreen(kind);
}

bool CommandInterpreter::showIfChanged() {
  std::string screen = driver_.screenText();
  pendingChange_.reset();
  if (screen == lastShown_) return false;
  out_ << screen;
  lastShown_ = std::move(screen);
  return true;
}

void CommandInterpreter::setInterruptCheck(std::function<bool()> check) {
  interrupted_ = std::move(check);
  TerminalCommands::setInterruptCheck(interrupted_);
}

bool CommandInterpreter::changeSettled(bool ran, std::chrono::steady_clock::time_point now) {
  if (ran || pendingChange_) {
    std::string screen = driver_.screenText();
    if (withoutPassingLines(screen) == withoutPassingLines(lastShown_)) {
      pendingChange_.reset();
      return false;
    }
    if (!pendingChange_ || *pendingChange_ != screen) {
      pendingChange_ = std::move(screen);
      pendingSince_ = now;
      return false;
    }
  }
  if (!pendingChange_ || BackgroundWork::pendingForeground() > 0 || TerminalCommands::deviceBusy())
    return false;
  const int hold = sameButFigures(withoutPassingLines(*pendingChange_), withoutPassingLines(lastShown_))
                       ? kFiguresHoldMillis
                       : kBetweenSettleMillis;
  return now - pendingSince_ >= std::chrono::milliseconds(hold);
}

std::vector<std::string> CommandInterpreter::newSlowSteps() {
  const std::vector<std::string> now = TerminalCommands::slowSteps();
  std::vector<std::string> started;
  for (const auto& step : now)
    if (slowStepsTold_.insert(step).second) started.push_back(step);
  // A step that ended is told again when it comes back.
  for (auto it = slowStepsTold_.begin(); it != slowStepsTold_.end();)
    it = std::find(now.begin(), now.end(), *it) == now.end() ? slowStepsTold_.erase(it) : std::next(it);
  return started;
}

bool CommandInterpreter::workUnderway() {
  if (Clock::isVirtual()) return false;  // time moves by `wait` alone: nothing comes meanwhile
  const MonoTime now = Clock::now();
  // A change of figures alone (a countdown) goes on by itself: the prompt does not wait for it.
  const bool changing = pendingChange_ && !sameButFigures(withoutPassingLines(*pendingChange_),
                                                          withoutPassingLines(lastShown_));
  return changing || TerminalCommands::deviceBusy() || BackgroundWork::pendingForeground() > 0 ||
         commandStepDue(now, now + millis(kSoonMillis));
}

void CommandInterpreter::settle() {
  // Work the command started: posted tasks, network transfers and child processes in flight, and
  // delayed steps due within a short quiet spell. Under the virtual clock time does not move
  // here (only `wait` moves it).
  if (Clock::isVirtual()) {
    settleOutsideWork();
    Clock::runUntilIdle();
    return;
  }
  // Real clock: settled once nothing is ready on the main loop, no transfer is in flight, none of
  // the command's delayed steps is due soon (steps that run all along, such as a reader's route
  // polling, are not its work), no simulated device is mid-exchange and the screen has not
  // changed for a short spell. At the latest it ends as it always did: once the main loop has
  // run nothing and nothing was in flight for kQuietBoundMillis (a device that stays busy or a
  // step that keeps coming back must not hold every command up for longer), unless a device holds
  // it (a reader connecting), up to settleSeconds.
  RunLoop& loop = RunLoop::main();
  const MonoTime start = Clock::now(), end = start + seconds(options_.settleSeconds);
  const Duration soon = millis(kSoonMillis), spell = millis(kSettledMillis);
  const Duration bound = millis(kQuietBoundMillis);
  MonoTime nextShow = start + seconds(1);
  MonoTime lastMainWork = start;  // the main loop ran something or a transfer was in flight
  MonoTime lastActivity = start;  // besides: a step due soon, a device busy, the screen changed
  std::string screen = driver_.screenText();
  // A slow step the command started (a reader connecting) is told while it runs (looked at once a
  // second: a screen the command opens, which makes it none, has come by then), not once it is over.
  const auto tellSlowSteps = [this] {
    if (!options_.tellEvents) return;
    bool told = false;
    for (const auto& step : newSlowSteps()) {
      out_ << "· " << step << "\n";
      told = true;
    }
    if (told) out_.flush();
  };
  for (MonoTime now = start; now < end && !isInterrupted(); now = Clock::now()) {
    const int ran = loop.runReady();
    now = Clock::now();
    if (ran > 0 || BackgroundWork::pendingForeground() > 0 || TerminalCommands::deviceHolding())
      lastMainWork = now;
    // The screen only changes in what the main loop runs.
    if (ran > 0) {
      std::string shown = driver_.screenText();
      if (shown != screen) {
        screen = std::move(shown);
        lastActivity = now;
      }
    }
    const auto due = commandStepDue(now, now + soon);
    const bool dueSoon = due.has_value();
    if (dueSoon || BackgroundWork::pendingForeground() > 0 || TerminalCommands::deviceBusy())
      lastActivity = now;
    if ((ran == 0 && now - lastActivity >= spell) || now - lastMainWork >= bound) break;
    // Wakes at once for work posted to the main loop; otherwise looks again after a short slice.
    Duration slice = millis(kSliceMillis);
    if (dueSoon && *due > now) slice = std::min<Duration>(slice * 4, *due - now);
    loop.runFor(slice);
    // Long work (a reader connecting for seconds): what the screen shows meanwhile is printed.
    if (Clock::now() >= nextShow) {
      nextShow = Clock::now() + seconds(1);
      tellSlowSteps();
      if (options_.autoShow && showIfChanged()) out_.flush();
    }
  }
}

void CommandInterpreter::notePolls() {
  polls_.clear();
  if (Clock::isVirtual()) return;
  for (const auto& step : pendingOneShots(RunLoop::main(), MonoTime::max()))
    if (step.target) polls_.insert({step.target, step.key});
  stepsSeen_.clear();
}

std::optional<MonoTime> CommandInterpreter::commandStepDue(MonoTime now, MonoTime by) {
  std::optional<MonoTime> earliest;
  for (const auto& step : pendingOneShots(RunLoop::main(), by)) {
    if (step.target) {
      const std::pair<const void*, std::string> id{step.target, step.key};
      if (polls_.count(id)) continue;
      // Posted again under its name after it ran: a step that keeps coming back.
      const auto seen = stepsSeen_.find(id);
      if (seen != stepsSeen_.end() && seen->second <= now && step.at > seen->second) {
        polls_.insert(id);
        continue;
      }
      stepsSeen_[id] = step.at;
    }
    if (!earliest) earliest = step.at;
  }
  return earliest;
}

void CommandInterpreter::settleOutsideWork() {
  // Bounded in real time: a peer that never answers leaves it to its time-out, on the clock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (BackgroundWork::pendingForeground() > 0 && std::chrono::steady_clock::now() < deadline &&
         !isInterrupted())
    if (RunLoop::main().runReady() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  RunLoop::main().runReady();
}

// A picture file as named; a bare name that is no file here is looked for among the package's
// pictures (the sample photos "Photo1.jpg" and "Photo2.jpg").
std::string CommandInterpreter::pictureFile(const std::string& name) {
  std::error_code ec;
  if (name.find('/') != std::string::npos || std::filesystem::exists(name, ec)) return name;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  const std::string packaged = Bundle::pathForResource(name.substr(0, dot), name.substr(dot + 1));
  return packaged.empty() ? name : packaged;
}

CommandInterpreter::Outcome CommandInterpreter::picture(const std::vector<std::string>& w) {
  const std::string what = w.size() > 1 ? w[1] : std::string();
  std::string error;
  if (w[0] == "camera") {
    if (what != "on" && what != "off") return {false, false, "camera on|off"};
    media::ImagePickerDevice::setCameraAvailable(what == "on");
    return {};
  }
  if (what.empty()) return {false, false, "photo FILE|--cancel"};
  const bool ok = what == "--cancel" ? media::ImagePickerDevice::cancel(&error)
                                     : media::ImagePickerDevice::choose(pictureFile(what), &error);
  if (!ok) return {false, false, error};
  return {};
}

CommandInterpreter::Outcome CommandInterpreter::waitFor(const std::string& text) {
  // The main loop runs (and virtual time moves when nothing else can happen) until the text shows.
  // Ctrl-C stops the wait.
  const auto over = [&] { return isInterrupted() || driver_.screenContains(text); };
  if (!Clock::isVirtual()) {
    RunLoop::main().runUntil(over, seconds(kWaitForSeconds));
  } else {
    // On the virtual clock time does not move while work outside the run loops is under way (a
    // reply on its way arrives first); but a picture on its way (background work) must not hold
    // the wait until its transfer's time-out: with only such work left, time moves on in small
    // steps, as `wait` moves it.
    const auto onlyBackground = [] {
      return Clock::pendingExternalWork() > 0 && BackgroundWork::pendingForeground() == 0;
    };
    const MonoTime end = Clock::now() + seconds(kWaitForSeconds);
    while (!over() && Clock::now() < end) {
      RunLoop::main().runUntil([&] { return over() || onlyBackground(); }, end - Clock::now());
      if (!over() && Clock::now() < end && onlyBackground())
        Clock::advance(std::min<Duration>(millis(10), end - Clock::now()));
    }
  }
  if (driver_.screenContains(text)) return {};
  if (isInterrupted()) return {false, false, "interrupted before the screen showed \"" + text + "\""};
  std::ostringstream error;
  error << "the screen did not show \"" << text << "\" within " << kWaitForSeconds << " s";
  return {false, false, error.str()};
}

CommandInterpreter::Outcome CommandInterpreter::run(const std::vector<std::string>& w,
                                                    const std::string& line) {
  const std::string& cmd = w[0];
  auto arg = [&](size_t i) -> std::string { return i < w.size() ? w[i] : std::string{}; };
  auto fromResult = [&](const DriverResult& r) -> Outcome {
    if (!r.ok) return {false, false, r.error};
    return {};
  };
  auto rest = [&]() -> std::string {
    auto parts = split(line, 2);
    return parts.size() > 1 ? parts[1] : std::string{};
  };

  if (isHelp(cmd)) {
    if (w.size() < 2) {
      out_ << helpText();
      return {};
    }
    // help ?, help help: the lines of help itself.
    const std::string lines = helpFor(isHelp(arg(1)) ? "help" : arg(1));
    if (lines.empty()) return {false, false, "no command \"" + arg(1) + "\" (help lists them)"};
    out_ << lines;
    return {};
  }
  if (cmd == "quit" || cmd == "exit") return {true, true, {}};
  if (cmd == "show") {
    out_ << driver_.screenText();
    return {};
  }
  if (cmd == "screens") {
    for (auto& s : driver_.navigationStack()) out_ << "  " << s << "\n";
    return {};
  }
  if (cmd == "tap") {
    std::string q = rest();
    if (q.empty()) return {false, false, "tap what? (tap NAME)"};
    return fromResult(driver_.tap(q));
  }
  if (cmd == "tap2") {
    std::string q = rest();
    if (q.empty()) return {false, false, "double-tap what? (tap2 NAME)"};
    auto r = driver_.doubleTap(q);
    if (r.ok && !r.detail.empty()) out_ << "  " << r.detail << "\n";
    return fromResult(r);
  }
  if (cmd == "type") {
    auto parts = split(line, 3);
    if (parts.size() < 2) return {false, false, "type into what? (type NAME TEXT)"};
    std::string text = parts.size() > 2 ? parts[2] : std::string{};
    if (parts.size() == 2 && secretReader_) {
      auto* field = dynamic_cast<TextField*>(driver_.find(parts[1]));
      if (field && field->isSecureTextEntry()) {
        auto secret = secretReader_(parts[1] + ": ");
        if (!secret) return {false, false, "nothing typed"};
        text = std::move(*secret);
      }
    }
    auto r = driver_.type(parts[1], text);
    if (r.ok && !r.detail.empty()) out_ << "  " << r.detail << "\n";
    return fromResult(r);
  }
  if (cmd == "clear") return fromResult(driver_.clearText(rest()));
  if (cmd == "return") return fromResult(driver_.pressReturn());
  if (cmd == "toggle") return fromResult(driver_.toggle(rest()));
  if (cmd == "draw") return fromResult(driver_.draw(rest()));
  if (cmd == "select" || cmd == "delete" || cmd == "pick") {
    int a = 0, b = 0;
    bool two = w.size() >= 3 && parseInt(arg(1), a) && parseInt(arg(2), b);
    bool one = !two && w.size() >= 2 && parseInt(arg(1), b);
    if (!one && !two) {
      if (cmd == "select" && !rest().empty()) return fromResult(driver_.selectRowWithText(rest()));
      // A picker has wheels where a table has sections.
      return {false, false,
              cmd + " needs row numbers: " + cmd + (cmd == "pick" ? " [WHEEL] ROW" : " [SECTION] ROW")};
    }
    if (one) a = 0;
    if (cmd == "select") return fromResult(driver_.selectRow(a, b));
    if (cmd == "pick") {
      auto r = driver_.pickRow(a, b);
      if (r.ok) out_ << "  " << r.detail << "\n";
      return fromResult(r);
    }
    auto r = driver_.deleteRow(a, b);
    if (r.ok) out_ << "  " << r.detail << "\n";
    return fromResult(r);
  }
  if (cmd == "press") {
    std::string q = rest();
    if (q.empty()) return {false, false, "press which button? (press BUTTON)"};
    return fromResult(driver_.press(q));
  }
  if (cmd == "back") return fromResult(driver_.back());
  if (cmd == "scroll") {
    // scroll HOW [NAME]: the named table or scroll view, else the first that can move that way.
    auto r = driver_.scroll(arg(1), arg(2));
    if (r.ok && !r.detail.empty()) out_ << "  " << r.detail << "\n";
    return fromResult(r);
  }
  if (cmd == "photo" || cmd == "camera") return picture(w);
  if (cmd == "wait") {
    double secs = 0;
    if (!parseSeconds(arg(1), secs)) return {false, false, "wait SECONDS (0 to 3600)"};
    return wait(secs);
  }
  if (cmd == "wait-for") {
    std::string q = rest();
    if (q.empty()) return {false, false, "wait for what? (wait-for TEXT)"};
    return waitFor(q);
  }
  if (cmd == "expect" || cmd == "expect-not") {
    std::string q = rest();
    if (q.empty()) return {false, false, cmd + " what?"};
    bool has = driver_.screenContains(q);
    if (cmd == "expect" && !has) return {false, false, "the screen does not show \"" + q + "\""};
    if (cmd == "expect-not" && has) return {false, false, "the screen shows \"" + q + "\""};
    return {};
  }
  if (auto added = TerminalCommands::find(cmd)) {
    const TerminalCommands::Result r = added(split(line, std::string::npos), out_);
    return {r.ok, false, r.error};
  }
  return {false, false, "unknown command \"" + cmd + "\" (help lists them)"};
}

CommandInterpreter::Outcome CommandInterpreter::execute(const std::string& rawLine) {
  std::string line = trim(rawLine);
  if (line.empty() || line[0] == '#') return {};
  if (options_.echo) out_ << "> " << line << "\n";
  auto words = split(line, 3);
  const uint64_t mark = EventRecorder::mark();
  if (options_.autoShow || options_.tellEvents) notePolls();
  Outcome o = run(words, line);
  o.promptAtOnce = TerminalCommands::takePromptAtOnce();
  const std::string& c = words[0];
  const bool acts =
      !o.quit && c != "show" && !isHelp(c) && c != "screens" && c != "expect" && c != "expect-not";
  // A command that stopped at a moment to act in leaves the work in flight to go on unsettled.
  if (acts && (options_.autoShow || options_.tellEvents) && !o.promptAtOnce) settle();
  if (options_.tellEvents) {
    for (const auto& e : EventRecorder::since(mark))
      if (notable(e.kind)) out_ << "· " << EventRecorder::describe(e) << "\n";
    if (acts)
      for (const auto& step : newSlowSteps()) out_ << "· " << step << "\n";
  }
  if (!o.ok) {
    out_ << "✗ " << o.error << "\n";
  } else if (c == "show") {
    lastShown_ = driver_.screenText();
    pendingChange_.reset();
  } else if (options_.autoShow && acts) {
    showIfChanged();  // only a screen that changed is printed again
  }
  if (o.quit) {
    out_.flush();  // nothing follows a command that leaves: what waits for the next one does not start
  } else if (commandDone_) {
    out_.flush();
    commandDone_();
  }
  return o;
}

int CommandInterpreter::runScript(std::istream& in) {
  std::string line;
  int lineNo = 0;
  while (!isInterrupted() && std::getline(in, line)) {
    ++lineNo;
    Outcome o = execute(line);
    // A command stopped by the interrupt may fail for it (wait-for): the stop is what is told.
    if (isInterrupted()) break;
    if (!o.ok) {
      out_ << "line " << lineNo << " failed; the screen was:\n" << driver_.screenText();
      return 1;
    }
    if (o.quit) return 0;
  }
  if (!isInterrupted()) return 0;
  // Stopped from outside (a signal): the script has not run to its end, so it has not passed.
  if (lineNo == 0)
    out_ << "✗ the script was stopped before its first line\n";
  else
    out_ << "✗ the script was stopped at line " << lineNo << ", before its end\n";
  out_.flush();
  return 1;
}

}  // namespace lumo::platform
