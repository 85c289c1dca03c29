#include "app/lumo/SimCardCommands.h"

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "sim/readers/SimCardReader.h"

namespace lumo::app {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;
using sim::SimCardReader;
using sim::SimCardReaders;
using Act = SimCardReader::Act;

namespace {

Result said(const SimCardReader::Result& r, std::ostream& out) {
  if (!r.ok) return {false, r.message};
  if (!r.message.empty()) out << "  " << r.message << "\n";
  return {};
}

// As long as wait-for waits for the screen.
constexpr double kReaderWaitSeconds = 15.0;

// The command's words after its name, and the reader they pick. On the real clock a person
// presents a card or presses keys once the reader asks for them: the command waits (at most
// kReaderWaitSeconds) for the reader it picks to ask, so that a script need not guess how long
// the link takes. On the virtual clock it acts at once.
SimCardReader* picked(Act act, const std::vector<std::string>& all, std::vector<std::string>* rest,
                      std::string* problem) {
  rest->assign(all.begin() + 1, all.end());
  const bool asked = act == Act::Swipe || act == Act::Insert || act == Act::Pin || act == Act::Keypad;
  if (asked && !platform::Clock::isVirtual()) {
    platform::RunLoop::main().runUntil(
        [&] {
          std::vector<std::string> words = *rest;
          std::string ignored;
          SimCardReader* reader = SimCardReaders::pick(act, words, &ignored);
          return reader && reader->waitsFor(act);
        },
        platform::seconds(kReaderWaitSeconds));
  }
  return SimCardReaders::pick(act, *rest, problem);
}

// CARD and options ("--..."), for swipe and insert.
Result cardCommand(Act act, const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(act, all, &words, &problem);
  if (!reader) return {false, problem};
  std::string card = "good";
  std::vector<std::string> options;
  for (const auto& w : words) {
    if (w.rfind("--", 0) == 0)
      options.push_back(w);
    else
      card = w;
  }
  return said(act == Act::Swipe ? reader->swipe(card, options) : reader->insert(card, options), out);
}

Result insertCommand(const std::vector<std::string>& all, std::ostream& out) {
  return cardCommand(Act::Insert, all, out);
}

Result removeCommand(const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(Act::Remove, all, &words, &problem);
  if (!reader) return {false, problem};
  if (!words.empty()) return {false, "remove [@R]"};
  return said(reader->remove(), out);
}

bool isKey(const std::string& key) {
  return key == "enter" || key == "esc" || key == "clear" || (key.size() == 1 && key[0] >= '0' && key[0] <= '9');
}

Result keypadCommand(const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(Act::Keypad, all, &words, &problem);
  if (!reader) return {false, problem};
  // "keypad 123 enter" presses 1, 2, 3 and enter.
  std::vector<std::string> keys;
  for (const auto& w : words) {
    if (isKey(w)) {
      keys.push_back(w);
      continue;
    }
    for (char c : w) {
      if (c < '0' || c > '9') return {false, "keypad [@R] KEYS (digits, enter, esc, clear)"};
      keys.emplace_back(1, c);
    }
  }
  if (keys.empty()) return {false, "keypad [@R] KEYS (digits, enter, esc, clear)"};
  return said(reader->keypad(keys), out);
}

Result pinCommand(const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(Act::Pin, all, &words, &problem);
  if (!reader) return {false, problem};
  if (words.size() != 1) return {false, "pin [@R] DIGITS|--cancel"};
  if (words[0] == "--cancel") return said(reader->cancelPin(), out);
  if (words[0].empty() || words[0].find_first_not_of("0123456789") != std::string::npos)
    return {false, "pin [@R] DIGITS|--cancel"};
  return said(reader->pin(words[0]), out);
}

Result screenCommand(const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(Act::Screen, all, &words, &problem);
  if (!reader) return {false, problem};
  out << "  " << reader->cardReaderName() << " shows: " << reader->screen() << "\n";
  return {};
}

Result receiptsCommand(const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(Act::Receipts, all, &words, &problem);
  if (!reader) return {false, problem};
  const auto printed = reader->receipts();
  out << "  " << reader->cardReaderName() << " printed " << printed.size() << " receipt(s)\n";
  for (size_t i = 0; i < printed.size(); ++i) out << "  --- " << (i + 1) << " ---\n" << printed[i] << "\n";
  return {};
}

bool someone(bool waiting) {
  for (SimCardReader* reader : SimCardReaders::all())
    if (reader->offers(Act::Swipe) && (!waiting || reader->waitsFor(Act::Swipe))) return true;
  return false;
}

}  // namespace

bool swipeGoesToCardReader(const std::vector<std::string>& words, bool jackHasReader) {
  if (SimCardReaders::names(words)) return true;
  return someone(true) || (!jackHasReader && someone(false));
}

Result cardReaderSwipe(const std::vector<std::string>& words, std::ostream& out) {
  return cardCommand(Act::Swipe, words, out);
}

void installCardCommands() {
  TerminalCommands::add("insert", "  insert [CARD] [@R]      insert a chip test card into the reader waiting for it\n",
                        insertCommand);
  TerminalCommands::add("remove", "  remove [@R]             take the card out of the reader\n", removeCommand);
  TerminalCommands::add("keypad", "  keypad [@R] KEYS        press keys on the reader's own keypad (digits, enter, esc, clear)\n",
                        keypadCommand);
  TerminalCommands::add("pin", "  pin [@R] DIGITS|--cancel type a PIN on the reader's own keypad, or cancel it there\n",
                        pinCommand);
  TerminalCommands::add("screen", "  screen [@R]             what the reader's display shows\n", screenCommand);
  TerminalCommands::add("receipts", "  receipts [@R]           the receipts the reader's printer printed\n", receiptsCommand);
}

}  // namespace lumo::app
