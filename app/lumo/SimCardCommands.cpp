#include "app/lumo/SimCardCommands.h"

#include <cmath>
#include <optional>

#include "foundation/services/HeadsetListener.h"
#include "payment/BluetoothPower.h"
#include "payment/POSAudioManager.h"
#include "payment/POSBTManager.h"
#include "payment/RQPOSManager.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "readers/adapter/BTBaseManager.h"
#include "readers/adapter/ReaderAdapters.h"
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
// How long a card command looks for a card read to begin before it says the reader does not ask.
constexpr int kReadStartGraceMillis = 100;
// How long a card read the reader has not answered yet counts as an exchange under way: a reader
// acknowledges a read within this; one that answers only once a person acts at it is not waited
// for longer.
constexpr double kReadAnswerSeconds = 3.0;

std::vector<std::function<std::string(const SimCardReader&)>>& absenceChecks() {
  static auto* checks = new std::vector<std::function<std::string(const SimCardReader&)>>();
  return *checks;
}

std::vector<std::function<std::vector<ReaderName>()>>& nameSources() {
  static auto* sources = new std::vector<std::function<std::vector<ReaderName>()>>();
  return *sources;
}

std::vector<ReaderName> knownNames() {
  std::vector<ReaderName> names;
  for (const auto& source : nameSources())
    for (auto& n : source()) names.push_back(std::move(n));
  return names;
}

std::string absence(const SimCardReader& reader) {
  for (const auto& check : absenceChecks())
    if (std::string why = check(reader); !why.empty()) return why;
  return {};
}

// The registered readers that are there.
std::vector<SimCardReader*> present() {
  std::vector<SimCardReader*> readers;
  for (SimCardReader* reader : SimCardReaders::all())
    if (absence(*reader).empty()) readers.push_back(reader);
  return readers;
}

// The command's words after its name, and the reader they pick. On the real clock a person
// presents a card or presses keys once the reader asks for them: while the phone reads a card,
// the command waits (at most kReaderWaitSeconds, or until Ctrl-C) for the reader it picks to ask,
// so that a script need not guess how long the link takes. Otherwise (and on the virtual clock)
// it acts, or says why it cannot, at once.
SimCardReader* picked(Act act, const std::vector<std::string>& all, std::vector<std::string>* rest,
                      std::string* problem) {
  rest->assign(all.begin() + 1, all.end());
  const bool asked = act == Act::Swipe || act == Act::Insert || act == Act::Pin || act == Act::Keypad;
  if (asked && !awaitReaderAsking([&] {
        std::vector<std::string> words = *rest;
        std::string ignored;
        SimCardReader* reader = pickPresent(act, words, &ignored);
        return reader && reader->waitsFor(act);
      })) {
    *problem = "interrupted";
    return nullptr;
  }
  return pickPresent(act, *rest, problem);
}

// CARD and options ("--..."), for swipe and insert.
Result cardCommand(Act act, const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(act, all, &words, &problem);
  if (!reader) return {false, problem};
  // A reader keeps no card from before a read: with no read running on the phone and none asked of
  // the reader, the card goes nowhere (a reader that took it would hand it to the next read, which
  // the person never presented it to).
  if (!phoneReadsCard() && !reader->waitsFor(act)) return {false, "the reader is not waiting for a card"};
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
  return key == "enter" || key == "esc" || key == "clear" ||
         (key.size() == 1 && key[0] >= '0' && key[0] <= '9');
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
  // A display of several lines: each later line starts under the first one's text.
  const std::string lead = "  " + readerNameOf(*reader) + " shows: ";
  std::string shown = reader->screen();
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  size_t width = 0;
  for (unsigned char c : lead) width += (c & 0xC0) != 0x80;  // one column a character (names are plain)
  const std::string indent(width, ' ');
  out << lead;
  for (char c : shown) {
    out << c;
    if (c == '\n') out << indent;
  }
  out << "\n";
  return {};
}

Result receiptsCommand(const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words;
  std::string problem;
  SimCardReader* reader = picked(Act::Receipts, all, &words, &problem);
  if (!reader) return {false, problem};
  const auto printed = reader->receipts();
  out << "  " << readerNameOf(*reader) << " printed " << printed.size() << " receipt(s)\n";
  for (size_t i = 0; i < printed.size(); ++i) out << "  --- " << (i + 1) << " ---\n" << printed[i] << "\n";
  return {};
}

bool someone(bool waiting) {
  for (SimCardReader* reader : present())
    if (reader->offers(Act::Swipe) && (!waiting || reader->waitsFor(Act::Swipe))) return true;
  return false;
}

}  // namespace

void addAbsenceCheck(std::function<std::string(const SimCardReader&)> check) {
  absenceChecks().push_back(std::move(check));
}

void addReaderNames(std::function<std::vector<ReaderName>()> source) {
  nameSources().push_back(std::move(source));
}

SimCardReaders::Named readerNamed(const std::string& name) {
  // Among devices of one name (a jack reader and a radio device called alike), one that is there
  // comes first, then any card reader, then whatever has the name.
  std::optional<SimCardReaders::Named> first, reader;
  for (const ReaderName& n : knownNames()) {
    if (n.name != name) continue;
    const SimCardReaders::Named named{true, n.reader, n.absent};
    if (n.reader && absence(*n.reader).empty()) return named;
    if (n.reader && !reader) reader = named;
    if (!first) first = named;
  }
  if (reader) return *reader;
  if (first) return *first;
  for (SimCardReader* r : SimCardReaders::all())
    if (r->cardReaderName() == name) return {true, r, {}};
  return {};
}

std::string readerNameOf(const SimCardReader& reader) {
  for (const ReaderName& n : knownNames())
    if (n.reader == &reader) return n.name;
  return reader.cardReaderName();
}

SimCardReader* pickPresent(Act act, std::vector<std::string>& words, std::string* problem) {
  return SimCardReaders::pick(act, words, problem, absence, {readerNamed, readerNameOf});
}

namespace {

const char* readerModel(int posType) {
  switch (posType) {
    case 1:
    case 2:
    case 3:
      return "Ovrin";
    case 4:
      return "swipe";
    case 5:
      return "RuiYu";
    case 6:
      return "IC";
    case 21:
      return "M360/M361";
    case 22:
      return "M188";
    case 23:
      return "ZF200";
    case 24:
      return "Ovrin Bluetooth";
    case 25:
      return "R70";
    default:
      return "";
  }
}

// A reader picked on the Bluetooth scan screen connecting while that screen stays up (the ZF200's
// through its first connect's parameter load): nothing on it is for the person until it closes.
bool pickConnecting() {
  auto bt = POSBTManager::sharedPOSBLManager();
  const auto* window = platform::Window::keyWindow();
  const auto* top = window ? window->topViewController() : nullptr;
  if (!top || top->className() != "BTScanViewController" || bt->currentPOSType() <= 20 ||
      !bt->detectionRunning())
    return false;
  auto adapter = std::dynamic_pointer_cast<BTBaseManager>(ReaderAdapters::adapterFor(bt->currentPOSType()));
  return adapter && adapter->connectUnderway();
}

// A reader detection running for seconds (the RuiYu reader calibrating and booting, a Bluetooth
// reader connecting and giving its serial), which the screens tell nothing of but a spinning row
// of the chooser or nothing at all. Not while the phone waits for the person: the Bluetooth scan
// screen waiting for a pick, a detection the missing headset or Bluetooth switched off stopped
// (its row is picked again once the link is back).
// A Bluetooth reader connecting and giving its serial: its text, or empty.
std::string bluetoothConnectUnderway() {
  auto bt = POSBTManager::sharedPOSBLManager();
  const auto* window = platform::Window::keyWindow();
  const auto* top = window ? window->topViewController() : nullptr;
  // The scan screen waits for the person until a reader is picked on it; from the pick on the
  // reader connects (the ZF200's scan screen stays up through its first connect's parameter load).
  const bool scanScreen = top && top->className() == "BTScanViewController";
  if (bt->detectionRunning() && bt->currentPOSType() > 20 && BluetoothPower::isOn() &&
      (!scanScreen || pickConnecting()))
    return std::string("connecting the ") + readerModel(bt->currentPOSType()) +
           " reader over Bluetooth and reading its serial number (a few seconds)…";
  return {};
}

std::string detectionUnderway() {
  if (auto connecting = bluetoothConnectUnderway(); !connecting.empty()) return connecting;
  if (HeadsetListener::hasHeadphone()) return jackDetectionUnderway();
  return {};
}

// A detection the headset jack started (the reader manager woken by the first card read with a
// reader in the jack, or a reader plugged in) that ended without a reader: nothing on the screens says so
// (the chooser, if it is open, stays open).
std::string jackDetectionFoundNone() {
  const int type = RQPOSManager::jackDetectionFoundNone();
  if (type == 0) return {};
  const std::string name = readerModel(type);
  if (RQPOSManager::jackDetectionPulledOut())
    return "the reader was pulled out of the headset jack while it was detected as the " +
           (name.empty() ? std::string("audio") : name) + " reader (type " + std::to_string(type) +
           "): none is detected";
  return "no reader in the headset jack answered as the " + (name.empty() ? std::string("audio") : name) +
         " reader (type " + std::to_string(type) + "): none is detected, pick yours in the reader chooser";
}

}  // namespace

std::string jackDetectionUnderway() {
  auto audio = POSAudioManager::sharedPOSAudioManager();
  if (!audio->detectionRunning()) return {};
  const std::string name = readerModel(audio->currentPOSType());
  return "detecting the " + (name.empty() ? std::string("audio") : name) + " reader in the headset jack" +
         (audio->currentPOSType() == 5 ? " (it calibrates first)" : "") + " (a few seconds)…";
}

std::string readerInUse() {
  // The code of the last detection that succeeded is the one the facade routes by; asked without
  // creating the facade (which would start a detection of the reader in the jack).
  const int type = RQPOSManager::getUserPOSType();
  std::shared_ptr<POSReaderManager> manager;
  if (type > 20)
    manager = POSBTManager::sharedPOSBLManager();
  else
    manager = POSAudioManager::sharedPOSAudioManager();
  if (type == 0 || !manager->detected() || manager->currentPOSType() != type)
    return "no reader is detected: the next card read brings the reader chooser";
  return std::string("payments use the ") + readerModel(type) + " reader (type " + std::to_string(type) +
         ")" + (type > 20 ? "" : " in the headset jack");
}

bool phoneReadsCard() {
  return POSAudioManager::sharedPOSAudioManager()->hasPendingCardRead() ||
         POSBTManager::sharedPOSBLManager()->hasPendingCardRead();
}

bool awaitReaderAsking(const std::function<bool()>& asks) {
  if (platform::Clock::isVirtual()) return true;
  // A read that a command just started may take a moment to reach the manager.
  const platform::MonoTime start = platform::Clock::now();
  const platform::MonoTime grace = start + platform::millis(kReadStartGraceMillis);
  const auto over = [&] {
    return TerminalCommands::interrupted() || asks() ||
           (!phoneReadsCard() && platform::Clock::now() >= grace);
  };
  // In slices of a second: a wait of seconds tells how long it has been, as `wait` does.
  int told = 0;
  for (int second = 1; second <= static_cast<int>(kReaderWaitSeconds) && !over(); ++second) {
    platform::RunLoop::main().runUntil(over, start + platform::seconds(second) - platform::Clock::now());
    if (!over() && second < static_cast<int>(kReaderWaitSeconds))
      TerminalCommands::waitProgress(told = second, kReaderWaitSeconds, false);
  }
  if (told > 0)
    TerminalCommands::waitProgress(std::floor(platform::toSeconds(platform::Clock::now() - start)),
                                   kReaderWaitSeconds, true);
  return !TerminalCommands::interrupted();
}

bool swipeGoesToCardReader(const std::vector<std::string>& words, bool jackHasReader) {
  for (const auto& w : words)
    if (w.size() > 1 && w[0] == '@') {
      // A reader of the jack without a card-reader side (the swipe or RuiYu reader) takes its
      // swipe there; every other name, known or not, is answered by the card readers.
      const SimCardReaders::Named named = readerNamed(w.substr(1));
      return !named.known || named.reader != nullptr;
    }
  return someone(true) || (!jackHasReader && someone(false));
}

Result cardReaderSwipe(const std::vector<std::string>& words, std::ostream& out) {
  return cardCommand(Act::Swipe, words, out);
}

namespace {

// The phone mid-exchange with a reader: a detection under way (its text), or a card read it has
// just asked for that the reader has not answered yet (its answer brings the swipe screen); empty
// when there is none.
std::string readerExchange() {
  if (std::string detection = detectionUnderway(); !detection.empty()) return detection;
  const platform::MonoTime now = platform::Clock::now();
  for (const std::shared_ptr<POSReaderManager>& manager :
       {std::static_pointer_cast<POSReaderManager>(POSAudioManager::sharedPOSAudioManager()),
        std::static_pointer_cast<POSReaderManager>(POSBTManager::sharedPOSBLManager())})
    if (const auto since = manager->unansweredReadSince();
        since && now - *since < platform::seconds(kReadAnswerSeconds))
      return "a card read the reader has not answered";
  return {};
}

}  // namespace

void installCardCommands() {
  TerminalCommands::addSlowStep("reader detection", detectionUnderway);
  TerminalCommands::addSlowStep("jack detection found none", jackDetectionFoundNone);
  // Each names its work, so that after Ctrl-C the connect the person stopped waiting for is not
  // waited for again, while a connect to another model picked then is (TerminalCommands::releaseBusy).
  TerminalCommands::addBusyWork("reader exchange", readerExchange);
  // A Bluetooth reader connecting is waited for whole, quiet spells included (the ZF200's first
  // connect loads its parameters on the reader's own thread for seconds; every reader's serial is
  // asked for 2 s after its link came up): the next line is for the screen the connect brings. A
  // detection in the headset jack is not: its quiet spells are a reader that does not answer, and
  // the person may make it answer meanwhile (`reader silent off`, `reader plug`).
  TerminalCommands::addBusyWork("reader connecting", bluetoothConnectUnderway, true);
  TerminalCommands::add("insert",
                        "  insert [CARD] [@R]      insert a chip test card into the reader waiting for it\n",
                        insertCommand);
  TerminalCommands::add("remove", "  remove [@R]             take the card out of the reader\n",
                        removeCommand);
  TerminalCommands::add(
      "keypad",
      "  keypad [@R] KEYS        press keys on the reader's own keypad (digits, enter, esc, clear)\n",
      keypadCommand);
  TerminalCommands::add(
      "pin", "  pin [@R] DIGITS|--cancel type a PIN on the reader's own keypad, or cancel it there\n",
      pinCommand);
  TerminalCommands::add("screen", "  screen [@R]             what the reader's display shows\n",
                        screenCommand);
  TerminalCommands::add("receipts", "  receipts [@R]           the receipts the reader's printer printed\n",
                        receiptsCommand);
}

}  // namespace lumo::app
