#pragma once
// The terminal's commands over the UI driver: tap, type, select, pick, press, back, wait, show,
// expect ... One command per line; a script stops at the first command that fails.
#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/ui/TerminalSafeBuffer.h"
#include "platform/ui/UiDriver.h"

namespace lumo::platform {

class CommandInterpreter {
 public:
  struct Options {
    bool echo = false;        // print each command before running it (scripts)
    bool autoShow = false;    // print the screen after each command that changed it (interactive use)
    bool tellEvents = false;  // print toasts, overlays, alerts and screen changes a command caused
    // Before printing, let the command's work finish: what it posted, its network transfers and
    // short delayed steps, up to this many seconds.
    double settleSeconds = 15;
  };
  struct Outcome {
    bool ok = true;
    bool quit = false;
    std::string error;
    // The command stopped at a moment to act in (TerminalCommands::promptAtOnce): the work in
    // flight was not settled, and the prompt should not wait for it either.
    bool promptAtOnce = false;
  };

  // What the commands print goes to `out` through terminalSafe.
  explicit CommandInterpreter(std::ostream& out);
  CommandInterpreter(std::ostream& out, Options options);
  // Takes back the interrupt check it gave the added commands.
  ~CommandInterpreter();
  CommandInterpreter(const CommandInterpreter&) = delete;
  CommandInterpreter& operator=(const CommandInterpreter&) = delete;

  Outcome execute(const std::string& line);
  // Runs every line; 0 when all held, 1 at the first failure (the rest is not run) or when the
  // interrupt check stopped it before its end (it says so).
  int runScript(std::istream& in);

  // Told during `wait` (seconds waited so far, seconds asked) about once a second.
  void setWaitObserver(std::function<void(double, double)> observer) { waitObserver_ = std::move(observer); }
  // Reads a secret line without showing it (for `type` into a secure field without text);
  // nullopt when none could be read.
  void setSecretReader(std::function<std::optional<std::string>(const std::string& prompt)> reader) {
    secretReader_ = std::move(reader);
  }
  // Told after each command, once what it printed has been handed to the output (not after one
  // that leaves: `quit`).
  void setCommandDone(std::function<void()> done) { commandDone_ = std::move(done); }
  // Asked between slices of long waits and between script lines: true stops them (Ctrl-C). The
  // added commands that wait for a device ask it too (TerminalCommands::interrupted).
  void setInterruptCheck(std::function<bool()> check);
  // Events worth telling about (toasts, overlays, alerts, sheets, screen changes).
  static bool notable(const std::string& eventKind);
  // Events that put another screen in front (push, pop, present, dismiss).
  static bool changesScreen(const std::string& eventKind);
  // Prints the screen when it differs from the one printed last (the screen changed between
  // commands); true when it printed.
  bool showIfChanged();
  // Whether the screen differs from the one printed last.
  bool screenDiffers() const { return driver_.screenText() != lastShown_; }
  // Between commands (a reply, a scan result or a reader's answer changes the screen while the
  // prompt waits): true once the screen differs from the one printed last, in more than its
  // toasts and overlays (told as events), and the change has held for kBetweenSettleMillis with
  // nothing in flight; a change of figures alone must hold for kFiguresHoldMillis, so that a
  // countdown ticking every second is not printed at each tick. `ran`: the main loop ran
  // something since the last call (the screen changes in nothing else). Timed on the wall
  // clock, so that it also holds under the virtual clock.
  bool changeSettled(bool ran, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // The slow steps (a reader calibrating or connecting) that started since they were last asked
  // for, each told once while it lasts.
  std::vector<std::string> newSlowSteps();
  // After a command has returned (on the real clock): whether what it started may still change
  // the screen, so that the prompt waits for it: a simulated device mid-exchange (deviceBusy: a
  // reader detection, a card read; not work let go at Ctrl-C, releaseBusy), a transfer in flight
  // (not a picture's: background work), one of the command's delayed steps due soon, or a change
  // of the screen seen and not yet printed (changeSettled; not a change of figures alone).
  bool workUnderway();

  static std::string helpText();
  // The help lines of one command (its entry and the lines that continue it), empty when no
  // entry starts with `word`.
  static std::string helpFor(const std::string& word);
  // `help`, `?`, `--help`, `-h` (any case).
  static bool isHelp(const std::string& word);
  // Splits a command line: the first word, then the rest; "quoted words" keep their spaces.
  static std::vector<std::string> split(const std::string& line, size_t maxParts);

 private:
  Outcome run(const std::vector<std::string>& words, const std::string& line);
  Outcome wait(double seconds);
  Outcome picture(const std::vector<std::string>& words);
  static std::string pictureFile(const std::string& name);
  // The work a command started, let end before the screen is printed.
  void settle();
  // Under the virtual clock: lets work in flight outside the run loops end (bounded in real time).
  void settleOutsideWork();
  // Notes the delayed steps (by target and key) waiting before a command runs: polls that run all
  // along, not the command's work.
  void notePolls();
  // The earliest delayed step due by `by` that is the command's work: neither noted as a poll nor
  // seen coming back under its name after it ran (such a step becomes a poll).
  std::optional<MonoTime> commandStepDue(MonoTime now, MonoTime by);
  bool isInterrupted() const { return interrupted_ && interrupted_(); }
  Outcome waitFor(const std::string& text);
  static constexpr double kWaitForSeconds = 15;
  // Settling on the real clock: the screen counts as settled once it has not changed for
  // kSettledMillis with nothing in flight and no one-shot step due within kSoonMillis, looked at
  // every kSliceMillis; at the latest once the main loop has been quiet for kQuietBoundMillis.
  static constexpr int kSettledMillis = 40;
  static constexpr int kSoonMillis = 300;
  static constexpr int kSliceMillis = 5;
  static constexpr int kQuietBoundMillis = 300;

  TerminalSafeBuffer safeOut_;
  std::ostream out_;
  Options options_;
  UiDriver driver_;
  std::function<void(double, double)> waitObserver_;
  std::function<std::optional<std::string>(const std::string&)> secretReader_;
  std::function<bool()> interrupted_;
  std::function<void()> commandDone_;
  static constexpr int kBetweenSettleMillis = 150;
  static constexpr int kFiguresHoldMillis = 1500;

  std::string lastShown_;
  // The changed screen seen between commands, and since when (wall clock).
  std::optional<std::string> pendingChange_;
  std::chrono::steady_clock::time_point pendingSince_;
  std::set<std::string> slowStepsTold_;
  std::set<std::pair<const void*, std::string>> polls_;
  std::map<std::pair<const void*, std::string>, MonoTime> stepsSeen_;
};

}  // namespace lumo::platform
