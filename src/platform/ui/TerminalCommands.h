#pragma once
// Commands the application adds to the terminal's own (simulated devices and the like). The
// command interpreter runs them by name and lists their help lines after its own.
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lumo::platform {

class TerminalCommands {
 public:
  struct Result {
    bool ok = true;
    std::string error;
  };
  // `words`: the command line in words, the command first ("quoted words" kept together).
  using Handler = std::function<Result(const std::vector<std::string>& words, std::ostream& out)>;
  // Makes a command's help line(s) when the help text is asked for (lines that read files or
  // tables need not be made at start).
  using HelpLines = std::function<std::string()>;

  // Adds (or replaces) a command; `help` is its line(s) in the help text.
  static void add(const std::string& name, const std::string& help, Handler handler);
  static void add(const std::string& name, HelpLines help, Handler handler);
  // The handler of `name`, or none.
  static Handler find(const std::string& name);
  // The help lines of the added commands, in the order they were added (made now for those
  // added with HelpLines).
  static std::string helpText();
  // The same, command by command: each added command's name and its lines (empty for one whose
  // lines another command's help holds).
  static std::vector<std::pair<std::string, std::string>> helpBlocks();
  // The help text's groups, by what a person does (looking, typing, readers, the radio, ...): a
  // title and the commands listed under it, the interpreter's own included. Set by the
  // application; without groups the help lists the commands as they were added.
  struct HelpGroup {
    std::string title;
    std::vector<std::string> commands;
  };
  static void setHelpGroups(std::vector<HelpGroup> groups);
  static std::vector<HelpGroup> helpGroups();
  // What the devices behind the added commands report as work in flight (a reader's line in the
  // middle of an exchange): while `busy` answers true, a command's work has not settled. One per
  // `name` (adding it again replaces it).
  // `holds`: the work is one a person waits for (a reader connecting), which the main loop may
  // not see for a while (a reader's parameter load on its own thread): while it answers true the
  // command holds the prompt through quiet spells too, up to the command's bound.
  static void addBusyCheck(const std::string& name, std::function<bool()> busy, bool holds = false);
  // The same, where `work` names what the device is busy with (empty: not busy), so that work the
  // person stopped waiting for is told from work that starts after it (releaseBusy).
  static void addBusyWork(const std::string& name, std::function<std::string()> work, bool holds = false);
  // The person stopped waiting (Ctrl-C at the terminal): the work each device is busy with now is
  // no longer waited for (deviceBusy and deviceHolding leave it out) while it goes on; once the
  // device is idle or busy with other work (another reader connecting), it counts again.
  static void releaseBusy();
  // The command stopped at a moment the person acts in (a link just up, a reader just asked):
  // neither the command nor its prompt lets the work in flight settle first (it goes on, and what
  // it changes is told above the next prompt). Taken by the interpreter when the command ends.
  static void promptAtOnce();
  static bool takePromptAtOnce();
  // Whether any added check answers true.
  static bool deviceBusy();
  // Whether any check added with `holds` answers true.
  static bool deviceHolding();
  // A slow step a device is in (a reader calibrating or connecting, seconds long), told to the
  // person at the terminal once when it starts: `what` answers its text, or empty when there is
  // none. One per `name` (adding it again replaces it).
  static void addSlowStep(const std::string& name, std::function<std::string()> what);
  // The texts of the slow steps going on now.
  static std::vector<std::string> slowSteps();
  // Whether the person asked the command running to stop waiting (Ctrl-C): commands that wait
  // for a device look at it between slices. The interpreter installs the check.
  static void setInterruptCheck(std::function<bool()> check);
  static bool interrupted();
  // Progress of an added command that waits for a device for seconds, told as `wait` tells its
  // own: about once a second the seconds so far of at most `total`, `over` on the last report.
  // The interactive terminal installs the observer; elsewhere nothing is told.
  static void setWaitProgress(std::function<void(double done, double total, bool over)> observer);
  static void waitProgress(double done, double total, bool over);
  // Drops the added commands, checks and help groups.
  static void reset();
};

}  // namespace lumo::platform
