#pragma once
// Running a program through the shell from a test and capturing what it prints.
#include <string>

namespace lumo::testing {

// `s` in single quotes for /bin/sh (embedded quotes escaped).
std::string shellQuote(const std::string& s);

struct RunResult {
  int status = -1;     // exit status; -1 when the program did not start or did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs `command` with /bin/sh, standard error joined to standard output, and waits for it.
RunResult runCommand(const std::string& command);

}  // namespace lumo::testing
