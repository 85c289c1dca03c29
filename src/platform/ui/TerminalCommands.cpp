/*
 * Keeps process-wide tables of added commands, busy checks, slow steps and help groups, plus two
 * single callbacks, all under one mutex. Registering a name that is already there replaces the
 * entry in its old place, so the order stays that of first registration. Methods that run
 * registered functions copy them under the lock and call them after it is let go, so a callback
 * may itself use this class. Busy checks also carry a released mark, set by releaseBusy and
 * cleared again while anyBusy asks the checks.
 */
#include "platform/ui/TerminalCommands.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace lumo::platform {

namespace {

struct AddedCommand {
  std::string name;
  TerminalCommands::HelpLines help;
  TerminalCommands::Handler handler;
};

// Not recursive: a thread that holds it must not call a registered function, which could come back
// here and lock it again.
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}

std::vector<AddedCommand>& table() {
  // Allocated once and never deleted, so the entries stay usable while other static objects are
  // destroyed at exit.
  static auto* entries = new std::vector<AddedCommand>();
  return *entries;
}

struct BusyCheck {
  std::string name;
  // What the device is busy with, empty when it is not.
  std::function<std::string()> work;
  bool holds = false;
  // The work the person stopped waiting for (releaseBusy): not waited for while the device is
  // busy with that same work.
  std::optional<std::string> released;
};

std::vector<BusyCheck>& busyChecks() {
  static auto* checks = new std::vector<BusyCheck>();
  return *checks;
}

// Asks the checks without the lock, then takes it again for each answer to compare it with the
// released mark. With "reader A" released, the answer "reader A" does not count; "reader B" clears
// the mark and counts; an empty answer clears the mark and does not count.
bool anyBusy(bool holdingOnly) {
  std::vector<std::pair<std::string, std::function<std::string()>>> checks;
  {
    std::lock_guard lock(tableMutex());
    for (const auto& c : busyChecks())
      if (!holdingOnly || c.holds) checks.emplace_back(c.name, c.work);
  }
  bool busy = false;
  // No early exit once something is busy: asking the remaining checks is also what clears their
  // outdated marks.
  for (const auto& [name, check] : checks) {
    // A check registered as an empty function counts as idle; calling it would throw.
    const std::string work = check ? check() : std::string();
    bool stillReleased = false;
    {
      std::lock_guard lock(tableMutex());
      // Looked up again by name, since the table may have changed while the check ran without the
      // lock.
      for (auto& c : busyChecks()) {
        if (c.name != name || !c.released) continue;
        // Released work that has ended (or given way to other work) is waited for again.
        if (*c.released == work)
          stillReleased = true;
        else
          c.released.reset();
      }
    }
    if (!work.empty() && !stillReleased) busy = true;
  }
  return busy;
}

std::vector<std::pair<std::string, std::function<std::string()>>>& slowStepChecks() {
  static auto* checks = new std::vector<std::pair<std::string, std::function<std::string()>>>();
  return *checks;
}

std::vector<TerminalCommands::HelpGroup>& groups() {
  static auto* entries = new std::vector<TerminalCommands::HelpGroup>();
  return *entries;
}

std::function<bool()>& interruptCheck() {
  static auto* check = new std::function<bool()>();
  return *check;
}

std::function<void(double, double, bool)>& waitProgressObserver() {
  static auto* observer = new std::function<void(double, double, bool)>();
  return *observer;
}

}  // namespace

void TerminalCommands::add(const std::string& name, const std::string& help, Handler handler) {
  // The text is captured by value, so it outlives the caller's string.
  add(name, HelpLines([help] { return help; }), std::move(handler));
}

void TerminalCommands::add(const std::string& name, HelpLines help, Handler handler) {
  // helpBlocks calls each entry's help without testing it, so an empty function must not get into
  // the table.
  if (!help) help = [] { return std::string(); };
  std::lock_guard lock(tableMutex());
  for (auto& e : table())
    if (e.name == name) {
      // Replacing in place keeps the command's position in the help text.
      e.help = std::move(help);
      e.handler = std::move(handler);
      return;
    }
  table().push_back({name, std::move(help), std::move(handler)});
}

// Returns a copy, so the handler runs without the lock and stays callable if the entry is replaced
// or dropped meanwhile. For an unknown name the result is an empty function, to be tested before
// it is called.
TerminalCommands::Handler TerminalCommands::find(const std::string& name) {
  std::lock_guard lock(tableMutex());
  for (const auto& e : table())
    if (e.name == name) return e.handler;
  return nullptr;
}

std::string TerminalCommands::helpText() {
  std::string out;
  for (const auto& [name, lines] : helpBlocks()) out += lines;
  return out;
}

std::vector<std::pair<std::string, std::string>> TerminalCommands::helpBlocks() {
  // The lines are made outside the lock: making them may read what other commands added.
  std::vector<std::pair<std::string, HelpLines>> helps;
  {
    std::lock_guard lock(tableMutex());
    for (const auto& e : table()) helps.emplace_back(e.name, e.help);
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, help] : helps) out.emplace_back(name, help());
  return out;
}

void TerminalCommands::setHelpGroups(std::vector<HelpGroup> newGroups) {
  std::lock_guard lock(tableMutex());
  groups() = std::move(newGroups);
}

std::vector<TerminalCommands::HelpGroup> TerminalCommands::helpGroups() {
  std::lock_guard lock(tableMutex());
  return groups();
}

void TerminalCommands::addBusyCheck(const std::string& name, std::function<bool()> busy, bool holds) {
  // A yes/no check has the same text for all its work, so after releaseBusy it stays released
  // until anyBusy has seen it answer false once, or it is registered again.
  addBusyWork(
      name, [busy = std::move(busy)] { return busy && busy() ? std::string("busy") : std::string(); }, holds);
}

void TerminalCommands::addBusyWork(const std::string& name, std::function<std::string()> work, bool holds) {
  std::lock_guard lock(tableMutex());
  for (auto& c : busyChecks())
    if (c.name == name) {
      c.work = std::move(work);
      c.holds = holds;
      // The mark belonged to the old check's work; the new check starts out waited for.
      c.released.reset();
      return;
    }
  busyChecks().push_back({name, std::move(work), holds, std::nullopt});
}

namespace {
// Atomic and outside the mutex, so it can be set and taken without waiting for the tables.
std::atomic<bool> g_promptAtOnce{false};
}  // namespace

void TerminalCommands::promptAtOnce() {
  g_promptAtOnce.store(true);
}

bool TerminalCommands::takePromptAtOnce() {
  // Reads and clears in one step, so one request is taken by one caller only.
  return g_promptAtOnce.exchange(false);
}

void TerminalCommands::releaseBusy() {
  std::vector<std::pair<std::string, std::function<std::string()>>> checks;
  {
    std::lock_guard lock(tableMutex());
    for (const auto& c : busyChecks()) checks.emplace_back(c.name, c.work);
  }
  for (const auto& [name, check] : checks) {
    std::string work = check ? check() : std::string();
    // An idle device has nothing to release; a mark it still carries is left for anyBusy to clear.
    if (work.empty()) continue;
    std::lock_guard lock(tableMutex());
    for (auto& c : busyChecks())
      if (c.name == name) c.released = work;
  }
}

bool TerminalCommands::deviceBusy() {
  return anyBusy(false);
}

bool TerminalCommands::deviceHolding() {
  return anyBusy(true);
}

void TerminalCommands::addSlowStep(const std::string& name, std::function<std::string()> what) {
  std::lock_guard lock(tableMutex());
  for (auto& [n, check] : slowStepChecks())
    if (n == name) {
      check = std::move(what);
      return;
    }
  slowStepChecks().emplace_back(name, std::move(what));
}

// Texts come in the order the steps were first added; empty functions and empty answers are left
// out.
std::vector<std::string> TerminalCommands::slowSteps() {
  std::vector<std::function<std::string()>> checks;
  {
    std::lock_guard lock(tableMutex());
    for (const auto& [n, check] : slowStepChecks()) checks.push_back(check);
  }
  std::vector<std::string> steps;
  for (const auto& check : checks)
    if (check)
      if (std::string text = check(); !text.empty()) steps.push_back(std::move(text));
  return steps;
}

void TerminalCommands::setInterruptCheck(std::function<bool()> check) {
  std::lock_guard lock(tableMutex());
  interruptCheck() = std::move(check);
}

bool TerminalCommands::interrupted() {
  std::function<bool()> check;
  {
    std::lock_guard lock(tableMutex());
    check = interruptCheck();
  }
  // With no check installed the answer is false, so a waiting command simply goes on.
  return check && check();
}

void TerminalCommands::setWaitProgress(std::function<void(double, double, bool)> observer) {
  std::lock_guard lock(tableMutex());
  waitProgressObserver() = std::move(observer);
}

void TerminalCommands::waitProgress(double done, double total, bool over) {
  std::function<void(double, double, bool)> observer;
  {
    std::lock_guard lock(tableMutex());
    observer = waitProgressObserver();
  }
  if (observer) observer(done, total, over);
}

void TerminalCommands::reset() {
  // The stored functions are destroyed while the lock is held, so destructors of what they capture
  // must not call back into this class. A copy taken by another thread before the reset may still
  // run after it.
  std::lock_guard lock(tableMutex());
  table().clear();
  busyChecks().clear();
  slowStepChecks().clear();
  groups().clear();
  interruptCheck() = nullptr;
  waitProgressObserver() = nullptr;
  g_promptAtOnce.store(false);
}

}  // namespace lumo::platform
