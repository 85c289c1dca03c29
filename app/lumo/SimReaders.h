#pragma once
// The card readers of the terminal: the reader adapters, and the simulated readers with the
// `reader` and `swipe` commands over the reader file the sandbox wrote (named by the deployment's
// "readerFile").
#include <string>

namespace lumo::app {

// Registers the reader adapters and adds the commands. `plug` (or else LUMO_SIM_READER) names a
// reader of the reader file to plug into the headset jack at once; a reader that cannot be
// plugged is told of on stderr, and the terminal starts without it.
void installReaders(int argc, const char* const* argv, std::string plug);

}  // namespace lumo::app
