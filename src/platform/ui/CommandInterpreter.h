#pragma once
// The terminal's commands over the UI driver: tap, type, select, pick, press, back, wait, show,
// expect ... One command per line; a script stops at the first command that fails.
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/UiDriver.h"

namespace lumo::platform {

class CommandInterpreter {
 public:
  struct Options {
    bool echo = false;      // print each command before running it (scripts)
    bool autoShow = false;  // print the screen after each command that acts (interactive use)
  };
  struct Outcome {
    bool ok = true;
    bool quit = false;
    std::string error;
  };

  explicit CommandInterpreter(std::ostream& out);
  CommandInterpreter(std::ostream& out, Options options);

  Outcome execute(const std::string& line);
  // Runs every line; 0 when all held, 1 at the first failure (the rest is not run).
  int runScript(std::istream& in);

  // Told during `wait` (seconds waited so far, seconds asked) about once a second.
  void setWaitObserver(std::function<void(double, double)> observer) { waitObserver_ = std::move(observer); }

  static std::string helpText();
  // Splits a command line: the first word, then the rest; "quoted words" keep their spaces.
  static std::vector<std::string> split(const std::string& line, size_t maxParts);

 private:
  Outcome run(const std::vector<std::string>& words, const std::string& line);
  Outcome wait(double seconds);
  // Under the virtual clock: lets work in flight outside the run loops end (bounded in real time).
  void settleOutsideWork();
  Outcome waitFor(const std::string& text);
  static constexpr double kWaitForSeconds = 15;

  std::ostream& out_;
  Options options_;
  UiDriver driver_;
  std::function<void(double, double)> waitObserver_;
};

}  // namespace lumo::platform
