#pragma once
// The terminal's commands for what a person does at a simulated reader that registered with
// SimCardReaders: insert, remove, keypad, pin, screen, receipts, and swipe on such a reader.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/TerminalCommands.h"
#include "sim/readers/SimCardReader.h"

namespace lumo::app {

void installCardCommands();

// Why a simulated reader is not there for a person to use now (pulled out of the jack, taken off
// the radio), or empty when it is: readers that are not there are neither offered nor picked by
// name. Each part of the terminal that makes readers adds its check.
void addAbsenceCheck(std::function<std::string(const sim::SimCardReader&)> check);
// The readers a part of the terminal knows by name: the name each was plugged or added under
// (what `reader`, `ble readers` and `bt2 readers` list), the card reader it is (null for a
// device that is none, as the jack's swipe and RuiYu readers, whose swipe the jack takes), and
// why such a device takes no act now (empty: it takes none at all).
struct ReaderName {
  std::string name;
  sim::SimCardReader* reader = nullptr;
  std::string absent;
};
void addReaderNames(std::function<std::vector<ReaderName>()> source);
// The one lookup of "@NAME" for every command: what the parts of the terminal call NAME, else a
// registered reader of that own name.
sim::SimCardReaders::Named readerNamed(const std::string& name);
// The name a person knows `reader` by.
std::string readerNameOf(const sim::SimCardReader& reader);

// The reader `act` goes to among those that are there: the one named by an "@NAME" word (taken
// out of `words`), else the one waiting for the act, else the only one offering it. Null, with
// `problem` set, when there is none or the choice is ambiguous.
sim::SimCardReader* pickPresent(sim::SimCardReader::Act act, std::vector<std::string>& words,
                                std::string* problem);

// Whether the phone is reading a card now (a card read or card-number read is pending in the
// audio-jack or the Bluetooth reader manager): only then will a reader come to ask for a card or
// keys, so only then is it worth waiting for it to ask.
bool phoneReadsCard();
// The detection of the reader in the headset jack under way (whoever started it), or empty.
std::string jackDetectionUnderway();
// Which reader payments use now, as the reader manager knows it: "payments use the R70 reader
// (type 25)", or that none is detected and the next card read brings the reader chooser.
std::string readerInUse();
// Waits (on the real clock, at most as long as wait-for) until `asks` holds, while the phone is
// reading a card; stops at once when Ctrl-C was pressed. False when interrupted.
bool awaitReaderAsking(const std::function<bool()>& asks);

// Whether a swipe goes to a registered reader rather than the jack's own: it is named with @NAME,
// or it waits for a card, or no reader is in the jack.
bool swipeGoesToCardReader(const std::vector<std::string>& words, bool jackHasReader);
// `swipe [CARD] [@R] [options]` on a registered reader.
platform::TerminalCommands::Result cardReaderSwipe(const std::vector<std::string>& words, std::ostream& out);

}  // namespace lumo::app
