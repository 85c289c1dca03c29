#pragma once
// The interactive terminal: reads commands with line editing while the main loop keeps running,
// and tells of what happens on screen between commands (a toast that goes, an alert that comes).
#include <string>

namespace lumo::app {

// Runs until `quit` or the end of input; returns the exit status.
int runInteractive();

}  // namespace lumo::app
