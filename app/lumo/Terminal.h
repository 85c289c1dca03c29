#pragma once
// The interactive terminal: reads commands with line editing while the main loop keeps running,
// and tells of what happens on screen between commands (a toast that goes, an alert that comes).
#include <functional>
#include <string>

namespace lumo::app {

// Ctrl-C (and a termination request) ends the program as `quit` does, so that it leaves in order
// (what it still has to write, such as the defaults, is written on the way out).
void installInterruptHandler();
bool interrupted();
// The signal that stopped the program's work (SIGINT, SIGTERM, SIGHUP), 0 when none came.
int stoppingSignal();

// Runs until `quit`, Ctrl-C or the end of input; returns the exit status. `commandDone` is told
// after each command has printed (the first time: the opening screen is on the terminal).
int runInteractive(std::function<void()> commandDone = {});

}  // namespace lumo::app
