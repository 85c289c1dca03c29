#pragma once
// The terminal's commands for what a person does at a simulated reader that registered with
// SimCardReaders: insert, remove, keypad, pin, screen, receipts, and swipe on such a reader.
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/TerminalCommands.h"

namespace lumo::app {

void installCardCommands();

// Whether a swipe goes to a registered reader rather than the jack's own: it is named with @NAME,
// or it waits for a card, or no reader is in the jack.
bool swipeGoesToCardReader(const std::vector<std::string>& words, bool jackHasReader);
// `swipe [CARD] [@R] [options]` on a registered reader.
platform::TerminalCommands::Result cardReaderSwipe(const std::vector<std::string>& words, std::ostream& out);

}  // namespace lumo::app
