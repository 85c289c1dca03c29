#pragma once
// Commands the application adds to the terminal's own (simulated devices and the like). The
// command interpreter runs them by name and lists their help lines after its own.
#include <functional>
#include <ostream>
#include <string>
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
  // What the devices behind the added commands report as work in flight (a reader's line in the
  // middle of an exchange): while `busy` answers true, a command's work has not settled. One per
  // `name` (adding it again replaces it).
  static void addBusyCheck(const std::string& name, std::function<bool()> busy);
  // Whether any added check answers true.
  static bool deviceBusy();
  // Drops the added commands and checks.
  static void reset();
};

}  // namespace lumo::platform
