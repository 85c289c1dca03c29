#include "app/lumo/SimReaders.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "app/lumo/SimCardCommands.h"
#include "foundation/protocol/Deployment.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/TerminalCommands.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimRadioKinds.h"
#include "sim/readers/SimReaderState.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/readers/integrated/SimClassicEmvReader.h"
#include "sim/readers/integrated/SimEmvReader.h"
#include "sim/readers/legacy/SimDiviRod0Reader.h"
#include "sim/readers/legacy/SimRovAdari0Reader.h"
#include "sim/readers/ovrin/SimOvrinAudioReader.h"
#include "sim/readers/ovrin/SimOvrinBtReader.h"
#include "sim/readers/r70/SimR70Reader.h"
#include "sim/readers/ruiyu/SimRuiYuReader.h"
#include "sim/readers/zf200/SimZf200Reader.h"

namespace lumo::app {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;

namespace {

struct Readers {
  // The deployment naming the reader file; the file is read when a command first needs it.
  std::optional<std::string> deployment;
  bool fileRead = false;
  std::optional<sim::ReaderFile> loadedFile;
  std::string fileProblem;
  const std::optional<sim::ReaderFile>& file() {
    if (!fileRead) {
      fileRead = true;
      if (deployment) {
        loadedFile = sim::ReaderFile::fromDeployment(*deployment, &fileProblem);
        // The readers' counters (KSNs, cards' ATCs) are the devices' own: kept beside their file.
        if (loadedFile)
          if (auto path = sim::ReaderFile::pathFromDeployment(*deployment))
            sim::SimReaderState::shared().useFile(*path + ".state");
      } else {
        fileProblem = "no reader file: the deployment names none";
      }
    }
    return loadedFile;
  }
  // Readers made so far, by name; one at a time is in the jack.
  std::map<std::string, std::unique_ptr<sim::SimSwipeReader>> swipe;
  std::map<std::string, std::unique_ptr<sim::SimRuiYuReader>> ruiyu;
  std::map<std::string, std::unique_ptr<sim::SimOvrinAudioReader>> ovrin;
  static const char* const kIcName;
  // The integrated audio IC reader ("reader plug ic"), made on first use.
  std::unique_ptr<sim::SimEmvReader> ic;
  // The old-firmware EMV reader of the reader file ("reader plug rovadari0"), made on first use.
  std::unique_ptr<sim::SimRovAdari0Reader> rov;
  static const char* const kDiviRodName;
  // The old-firmware keypad reader behind the jack ("reader plug divirod0"), made on first use.
  // Behind the jack the IC reader's Init finds old firmware and hands the reader to the audio
  // old-firmware controller, so its jack side speaks that controller's one-byte dialect (the old
  // audio reader's simulation, under its own name and the keys of the reader file's
  // "rivar-divirod0" entry, else of its "rivar-rovadari0" one, as on the radio): chip and stripe,
  // the PIN on the phone.
  std::unique_ptr<sim::SimRovAdari0Reader> divirod;
  std::string plugged;

  sim::SimSwipeReader* inJack() {
    auto it = swipe.find(plugged);
    return it == swipe.end() ? nullptr : it->second.get();
  }
  sim::SimRuiYuReader* ruiYuInJack() {
    auto it = ruiyu.find(plugged);
    return it == ruiyu.end() ? nullptr : it->second.get();
  }
  sim::SimOvrinAudioReader* ovrinInJack() {
    auto it = ovrin.find(plugged);
    return it == ovrin.end() ? nullptr : it->second.get();
  }
  bool anyPlugged() {
    return (inJack() && inJack()->isPlugged()) || (ruiYuInJack() && ruiYuInJack()->isPlugged()) ||
           (ovrinInJack() && ovrinInJack()->isPlugged()) ||
           (plugged == kIcName && ic && ic->jack().isPlugged()) ||
           (rov && plugged == rov->cardReaderName() && rov->jack().isPlugged()) ||
           (divirod && plugged == kDiviRodName && divirod->jack().isPlugged());
  }
  void unplugCurrent() {
    if (plugged == kIcName && ic) ic->unplugFromJack();
    if (rov && plugged == rov->cardReaderName()) rov->unplug();
    if (divirod && plugged == kDiviRodName) divirod->unplug();
    if (sim::SimSwipeReader* s = inJack()) s->unplug();
    if (sim::SimRuiYuReader* y = ruiYuInJack()) y->unplug();
    if (sim::SimOvrinAudioReader* o = ovrinInJack()) o->unplug();
  }

  Result plug(const std::string& name) {
    if (name == kIcName) {
      // The reader file's IC reader when it has one (its keys and cards), else the built-in one.
      if (!ic) {
        const auto& readerFile = file();
        ic = std::make_unique<sim::SimEmvReader>(
            *sim::SimEmvReader::identityFor(kIcName, readerFile ? &*readerFile : nullptr));
      }
      if (plugged != name) unplugCurrent();
      plugged = name;
      ic->plugIntoJack();
      return {};
    }
    if (!file()) return {false, fileProblem};
    const sim::ReaderFile& readerFile = *file();
    if (name == kDiviRodName) return plugDiviRod(readerFile);
    const sim::ReaderEntry* entry = readerFile.reader(name);
    if (!entry) return {false, "the reader file has no reader \"" + name + "\""};
    const bool isSwipe = entry->family == sim::SimSwipeReader::kFamily;
    const bool isRuiYu = entry->family == sim::SimRuiYuReader::kFamily;
    const bool isOvrin = entry->family == sim::SimOvrinAudioReader::kFamily;
    if (entry->family == sim::SimRovAdari0Reader::kFamily) {
      std::string why;
      if (!rov) {
        auto identity = sim::RovAdari0Identity::fromEntry(*entry, &why);
        if (!identity) return {false, why};
        rov = std::make_unique<sim::SimRovAdari0Reader>(*identity, readerFile.cards);
      }
      if (rov->cardReaderName() != name) return {false, "only one old-firmware EMV reader can be made"};
      if (plugged != name) unplugCurrent();
      plugged = name;
      rov->plug();
      return {};
    }
    if (!isSwipe && !isRuiYu && !isOvrin)
      return {false, "reader \"" + name + "\" (" + entry->family + ") cannot be simulated on the jack"};
    std::string problem;
    if (isSwipe && !swipe.count(name)) {
      auto identity = sim::SwipeReaderIdentity::fromEntry(*entry, &problem);
      if (!identity) return {false, problem};
      auto reader = std::make_unique<sim::SimSwipeReader>(*identity, readerFile.cards);
      // A real cable: some loss, a little noise and hum, the reader's own clock.
      reader->jack().setToPhone({0.5, 40, 300});
      reader->jack().setToReader({0.7, 45, -200});
      reader->jack().setDrift(0.005);
      swipe[name] = std::move(reader);
    }
    if (isRuiYu && !ruiyu.count(name)) {
      auto identity = sim::RuiYuReaderIdentity::fromEntry(*entry, &problem);
      if (!identity) return {false, problem};
      auto reader = std::make_unique<sim::SimRuiYuReader>(*identity, readerFile.cards);
      reader->jack().setToPhone({0.5, 35, 300});
      reader->jack().setToReader({0.7, 40, -200});
      reader->jack().setDrift(0.01);
      ruiyu[name] = std::move(reader);
    }
    if (isOvrin && !ovrin.count(name)) {
      auto identity = sim::OvrinReaderIdentity::fromEntry(*entry, &problem);
      if (!identity) return {false, problem};
      auto reader = std::make_unique<sim::SimOvrinAudioReader>(*identity, readerFile.cards);
      reader->jack().setToPhone({0.5, 35, 300});
      reader->jack().setToReader({0.7, 40, -200});
      reader->jack().setDrift(0.01);
      ovrin[name] = std::move(reader);
    }
    if (plugged != name) unplugCurrent();
    plugged = name;
    if (isSwipe)
      swipe[name]->plug();
    else if (isRuiYu)
      ruiyu[name]->plug();
    else
      ovrin[name]->plug();
    return {};
  }

  Result plugDiviRod(const sim::ReaderFile& readerFile) {
    if (!divirod) {
      std::optional<sim::RovAdari0Identity> chosen;
      for (const auto& entry : readerFile.readers) {
        auto identity = sim::SimDiviRod0Reader::identityFrom(entry);
        if (!identity) continue;
        chosen = identity;
        if (entry.family == sim::SimDiviRod0Reader::kFamily) break;
      }
      if (!chosen)
        return {false, "the reader file has no old-firmware reader (rivar-divirod0 or rivar-rovadari0)"};
      chosen->name = kDiviRodName;
      divirod = std::make_unique<sim::SimRovAdari0Reader>(*chosen, readerFile.cards);
    }
    if (plugged != kDiviRodName) unplugCurrent();
    plugged = kDiviRodName;
    divirod->plug();
    return {};
  }

  // Whether `reader` is one of the jack's readers that is not plugged in now (readers are told
  // apart as objects: a reader's own name may differ from the one it was plugged under).
  bool outOfJack(const sim::SimCardReader& reader) {
    const sim::SimCardReader* jackReaders[] = {ic.get(), rov.get(), divirod.get()};
    bool ours = std::find(std::begin(jackReaders), std::end(jackReaders), &reader) != std::end(jackReaders);
    for (const auto& [name, made] : ovrin) ours = ours || made.get() == &reader;
    if (!ours) return false;
    const sim::SimCardReader* in = nullptr;
    if (plugged == kIcName)
      in = ic.get();
    else if (plugged == kDiviRodName)
      in = divirod.get();
    else if (rov && plugged == rov->cardReaderName())
      in = rov.get();
    else if (auto* o = ovrinInJack())
      in = o;
    return &reader != in || !anyPlugged();
  }

  // Every jack reader by the name it is plugged under: those made so far, and the jack readers of
  // the reader file not made yet (not plugged in).
  std::vector<ReaderName> names() {
    std::vector<ReaderName> out;
    auto notIn = [this](const std::string& name) {
      return name == plugged && anyPlugged() ? std::string() : "reader " + name + " is not plugged in";
    };
    for (const auto& [name, made] : swipe) out.push_back({name, nullptr, notIn(name)});
    for (const auto& [name, made] : ruiyu) out.push_back({name, nullptr, notIn(name)});
    for (const auto& [name, made] : ovrin) out.push_back({name, made.get(), {}});
    out.push_back({kIcName, ic.get(), ic ? "" : notIn(kIcName)});
    out.push_back({kDiviRodName, divirod.get(), divirod ? "" : notIn(kDiviRodName)});
    if (rov) out.push_back({rov->cardReaderName(), rov.get(), {}});
    if (fileRead && loadedFile)
      for (const auto& entry : loadedFile->readers) {
        const bool jack = entry.family == sim::SimSwipeReader::kFamily ||
                          entry.family == sim::SimRuiYuReader::kFamily ||
                          entry.family == sim::SimOvrinAudioReader::kFamily ||
                          entry.family == sim::SimRovAdari0Reader::kFamily;
        const bool made = swipe.count(entry.name) || ruiyu.count(entry.name) || ovrin.count(entry.name) ||
                          (rov && rov->cardReaderName() == entry.name);
        if (jack && !made) out.push_back({entry.name, nullptr, notIn(entry.name)});
      }
    return out;
  }

  // "@NAME" among the words picks the reader (it must be the one in the jack).
  Result pick(std::vector<std::string>& words, std::string* picked) {
    std::string name = plugged;
    for (auto it = words.begin(); it != words.end(); ++it)
      if (it->size() > 1 && (*it)[0] == '@') {
        name = it->substr(1);
        words.erase(it);
        break;
      }
    const bool in = name == plugged && anyPlugged();
    if (!in)
      return {false, name.empty() ? "no reader is plugged in (reader plug NAME)"
                                  : "reader " + name + " is not plugged in"};
    *picked = name;
    return {};
  }
};

const char* const Readers::kIcName = "ic";
const char* const Readers::kDiviRodName = "divirod0";

Readers& readers() {
  static auto* r = new Readers();
  return *r;
}

// What went wrong with a swipe on either simulated reader (their outcomes share these names).
template <class Outcome>
std::string outcomeProblem(Outcome outcome) {
  switch (outcome) {
    case Outcome::Sent:
      return {};
    case Outcome::NotWaiting:
      return "the reader is not waiting for a card";
    case Outcome::UnknownCard:
      return "no such test card (help lists them)";
    case Outcome::Silent:
      return "the reader is silent (reader plug NAME wakes it)";
    case Outcome::Unplugged:
      return "the reader is not plugged in";
    default:
      return "the reader could not fit the card data (it answered with a communication error)";
  }
}

Result readerCommand(const std::vector<std::string>& words, std::ostream& out) {
  Readers& r = readers();
  const std::string verb = words.size() > 1 ? words[1] : "";
  if (verb.empty()) {
    // What is in the jack now.
    if (r.anyPlugged())
      out << "  reader " << r.plugged << " is plugged into the headset jack\n";
    else
      out << "  nothing is plugged into the headset jack\n";
    // A detection under way is told too (one that never ended would show here for ever).
    if (const std::string detecting = jackDetectionUnderway(); !detecting.empty())
      out << "  " << detecting << "\n";
    out << "  " << readerInUse() << "\n";
    return {};
  }
  if (verb == "plug" || verb == "unplug") {
    // A bare "reader plug" plugs in the swipe reader.
    const std::string name = words.size() > 2 ? words[2] : (verb == "plug" ? "swipe" : r.plugged);
    if (name.empty()) return {false, "reader " + verb + " NAME"};
    if (verb == "plug") {
      Result result = r.plug(name);
      if (result.ok) out << "  reader " << name << " plugged into the headset jack\n";
      return result;
    }
    if (r.plugged != name || !r.anyPlugged()) return {false, "reader " + name + " is not plugged in"};
    r.unplugCurrent();
    out << "  reader " << name << " unplugged\n";
    return {};
  }
  if (verb == "silent") {
    std::vector<std::string> rest(words.begin() + 2, words.end());
    // "@NAME" picks any simulated reader by name, on the jack or on the radio.
    sim::SimCardReader* reader = nullptr;
    for (auto it = rest.begin(); it != rest.end(); ++it) {
      if (it->size() < 2 || (*it)[0] != '@') continue;
      const std::string wanted = it->substr(1);
      rest.erase(it);
      const sim::SimCardReaders::Named named = readerNamed(wanted);
      if (!named.known) return {false, "no simulated reader is called " + wanted};
      reader = named.reader;
      // The jack's swipe and RuiYu readers are silenced where they are plugged in.
      if (!reader && (wanted != r.plugged || !r.anyPlugged()))
        return {false, named.absent.empty() ? "reader " + wanted + " cannot be made silent" : named.absent};
      break;
    }
    if (rest.size() > 1 || (rest.size() == 1 && rest[0] != "on" && rest[0] != "off"))
      return {false, "reader silent [on|off] [@R]"};
    const bool on = rest.empty() || rest[0] != "off";
    std::string name;
    if (!reader && r.plugged == Readers::kIcName && r.ic) reader = r.ic.get();
    if (!reader && r.rov && r.plugged == r.rov->cardReaderName()) reader = r.rov.get();
    if (!reader && r.divirod && r.plugged == Readers::kDiviRodName) reader = r.divirod.get();
    if (sim::SimOvrinAudioReader* ovrin = r.ovrinInJack(); !reader && ovrin && ovrin->isPlugged())
      reader = ovrin;
    int unanswered = 0;
    if (reader) {
      if (!reader->setSilent(on))
        return {false, "reader " + readerNameOf(*reader) + " cannot be made silent"};
      name = readerNameOf(*reader);
      unanswered = reader->unansweredWhileSilent();
    } else {
      if (!r.anyPlugged())
        return {
            false,
            "no reader is plugged in (reader plug NAME; reader silent on @NAME for a reader on the radio)"};
      if (sim::SimSwipeReader* swipe = r.inJack()) {
        swipe->setSilent(on);
        unanswered = swipe->unansweredWhileSilent();
      }
      if (sim::SimRuiYuReader* ruiyu = r.ruiYuInJack()) {
        ruiyu->setFault(on ? sim::SimRuiYuReader::Fault::Silent : sim::SimRuiYuReader::Fault::None);
        unanswered = ruiyu->unansweredWhileSilent();
      }
      name = r.plugged;
    }
    if (on)
      out << "  reader " << name << " hears commands and answers none\n";
    else
      out << "  reader " << name << " answers again (" << unanswered
          << (unanswered == 1 ? " command" : " commands") << " went unanswered)\n";
    return {};
  }
  return {false, "reader plug|unplug NAME, reader silent [on|off] [@R]"};
}

Result ruiYuSwipe(sim::SimRuiYuReader& reader, const std::vector<std::string>& words, std::ostream& out) {
  using Fault = sim::SimRuiYuReader::Fault;
  std::string card = "good";
  Fault fault = Fault::None;
  for (const auto& w : words) {
    if (w == "--fail")
      fault = Fault::NoData;
    else if (w == "--crc")
      fault = Fault::BadLrc;
    else if (w == "--garble")
      fault = Fault::Garbled;
    else if (w == "--serial")
      fault = Fault::WrongSerial;
    else if (!w.empty() && w[0] == '-')
      return {false, "swipe [CARD] [@R], swipe --fail|--crc|--garble|--serial"};
    else
      card = w;
  }
  const Fault before = reader.fault();
  if (fault != Fault::None) reader.setFault(fault);
  const auto outcome = reader.swipe(card);
  reader.setFault(before);
  if (const std::string problem = outcomeProblem(outcome); !problem.empty()) return {false, problem};
  out << "  card " << card << " swiped" << (fault != Fault::None ? " (its answer spoilt on the way)" : "")
      << "\n";
  return {};
}

// On the real clock a cardholder swipes once the reader in the jack asks for the card (it has
// taken the phone's swipe command and its answer has gone out): while the phone reads a card the
// swipe waits for that (at most as long as wait-for, or until Ctrl-C), so that a script need not
// guess how long the line takes. When the phone reads no card, and on the virtual clock, it acts
// (or says why it cannot) at once.
bool awaitJackReaderAsking() {
  return awaitReaderAsking([] {
    Readers& r = readers();
    if (sim::SimRuiYuReader* ruiyu = r.ruiYuInJack()) return ruiyu->asksForCard();
    if (sim::SimSwipeReader* swipe = r.inJack()) return swipe->asksForCard();
    return true;
  });
}

Result swipeCommand(const std::vector<std::string>& all, std::ostream& out) {
  // Readers off the jack (on the radio, say), or one named with @NAME, take their own swipes.
  if (swipeGoesToCardReader(all, readers().anyPlugged())) return cardReaderSwipe(all, out);
  std::vector<std::string> words(all.begin() + 1, all.end());
  std::string name;
  if (Result picked = readers().pick(words, &name); !picked.ok) return picked;
  if (!awaitJackReaderAsking()) return {false, "interrupted"};
  if (sim::SimRuiYuReader* ruiyu = readers().ruiYuInJack()) return ruiYuSwipe(*ruiyu, words, out);
  if (readers().ovrinInJack()) return cardReaderSwipe(all, out);
  sim::SimSwipeReader* reader = readers().inJack();
  if (!reader) return cardReaderSwipe(all, out);  // the EMV readers in the jack take their own
  using Fault = sim::SimSwipeReader::Fault;
  std::string card = "good";
  Fault fault = Fault::None;
  bool fail = false;
  for (const auto& w : words) {
    if (w == "--fail")
      fail = true;
    else if (w == "--crc")
      fault = Fault::BadChecksum;
    else if (!w.empty() && w[0] == '-')
      return {false, "swipe [CARD] [@R], swipe --fail|--crc"};
    else
      card = w;
  }
  const auto outcome = fail ? reader->sendErrorCode(0xFF) : reader->swipe(card, fault);
  if (const std::string problem = outcomeProblem(outcome); !problem.empty()) return {false, problem};
  out << "  " << (fail ? "a swipe the reader could not read" : "card " + card + " swiped")
      << (fault == Fault::BadChecksum ? " (damaged on the way)" : "") << "\n";
  return {};
}

std::string helpLines(const std::optional<sim::ReaderFile>& file) {
  std::ostringstream h;
  h << "Simulated readers:\n"
       "  reader                  what is plugged into the headset jack, a detection of it under way,\n"
       "                          and which reader payments use\n"
       "  reader plug|unplug NAME plug a reader of the reader file into the headset jack, or pull it\n"
       "                          (reader plug: the swipe reader; reader plug ruiyu: the RuiYu reader;\n"
       "                          reader plug ovrin1|ovrin2|ovrin3: the Ovrin readers of types 1, 2, 3;\n"
       "                          reader plug ic: the integrated EMV reader (chip: insert, remove);\n"
       "                          reader plug rovadari0: the old-firmware EMV reader;\n"
       "                          reader plug divirod0: the old-firmware keypad reader)\n"
       "  reader silent [on|off] [@R]  the plugged reader (or reader R, on the jack or the radio) hears\n"
       "                          commands and answers none; off tells how many went unanswered\n"
       "  swipe [CARD] [@R]       swipe a test card (default good) on the reader waiting for it\n"
       "  swipe --fail|--crc      a swipe the reader cannot read, or card data damaged on the way\n"
       "  swipe --garble|--serial (RuiYu) an answer garbled on the line, or with a wrong serial number\n"
       "  swipe --quit|--timeout|--unknown (Ovrin) the reader answers 0x0A, 0x01 or 0xF2 instead\n";
  if (file && !file->cards.empty()) {
    h << "Test cards (swipe any of them; insert those marked chip, though some radio readers take any\n"
         "card in their slot; the PIN is typed on the phone's PIN screen, or on the reader's own keypad\n"
         "where it takes the PIN):\n";
    for (const auto& c : file->cards) {
      const bool chip = c.raw.contains("atr") || c.raw.contains("cardKey");
      h << "  " << c.id << "  " << c.pan << "  PIN " << c.pin << "  " << c.outcome << (chip ? "  chip" : "")
        << (c.raw.getString("kind") == "credit" ? "  credit card" : "") << "\n";
    }
  }
  h << "What each simulated reader takes (@R picks one by the name it was plugged or added under):\n"
       "  reader plug swipe|ruiyu|ovrin1  swipe; the PIN on the phone\n"
       "  reader plug ovrin2|ovrin3  swipe; pin DIGITS|--cancel on the reader; screen; ovrin3: receipts\n"
       "  reader plug ic           insert (chip) or swipe, remove; the PIN on the phone\n"
       "  reader plug rovadari0    chosen as the IC reader: insert or swipe, remove; the PIN on the phone\n"
       "  reader plug divirod0     the same behind the jack (the keypad is not used there)\n"
       "  ble add NAME r70         swipe or insert; pin DIGITS|--cancel on the reader; screen\n"
       "  ble add NAME ovrin       insert or swipe; pin DIGITS|--cancel on the reader; screen\n"
       "  ble add NAME zf200       swipe (keypad enter confirms the number) or insert, remove;\n"
       "                           the PIN with keypad DIGITS enter (keypad esc cancels); screen\n"
       "  ble add NAME m360|m361   keypad enter confirms the amount (esc refuses); insert or swipe,\n"
       "                           remove; the PIN with pin DIGITS or keypad DIGITS enter\n"
       "                           (pin --cancel); screen; receipts\n"
       "  ble add NAME m188        insert or swipe, remove; the PIN on the phone; receipts\n"
       "  ble add NAME divirod0    named like an M360 (M360-OLD) it pays as one: keypad enter, insert\n"
       "                           or swipe, remove, pin DIGITS or keypad DIGITS enter; screen; receipts\n";
  if (file && !file->readers.empty()) {
    h << "Readers:";
    for (const auto& r : file->readers) h << " " << r.name << " (" << r.family << ")";
    h << "\n";
  }
  return h.str();
}

}  // namespace

void installReaders(int argc, const char* const* argv, std::string plug) {
  Readers& r = readers();
  // The reader file is read when a command, help or the radio first needs it, not at start.
  r.deployment = Deployment::pathFromArguments(argc, argv);
  TerminalCommands::add("reader", "", readerCommand);
  TerminalCommands::add("swipe", TerminalCommands::HelpLines([] { return helpLines(readers().file()); }),
                        swipeCommand);
  installCardCommands();
  // A reader in the jack playing its answer is in the middle of an exchange with the phone.
  TerminalCommands::addBusyCheck("jack reader", [] {
    Readers& readers = lumo::app::readers();
    if (sim::SimSwipeReader* swipe = readers.inJack()) return swipe->isReplying();
    if (sim::SimRuiYuReader* ruiyu = readers.ruiYuInJack()) return ruiyu->isReplying();
    return false;
  });
  addAbsenceCheck([](const sim::SimCardReader& reader) -> std::string {
    return readers().outOfJack(reader) ? "reader " + readerNameOf(reader) + " is not plugged in" : "";
  });
  addReaderNames([] { return readers().names(); });
  sim::SimRadioKinds::addLater([] {
    const auto& file = readers().file();
    if (file) sim::SimR70Reader::registerRadioKind(*file);
    if (file) sim::SimZf200Reader::registerRadioKind(*file);
    if (file) sim::SimOvrinBtReader::registerRadioKind(*file);
    if (file) sim::SimDiviRod0Reader::registerRadioKind(*file);
    sim::SimEmvReader::registerRadioKinds(file ? &*file : nullptr);
    sim::SimClassicEmvReader::setReaderFile(file ? &*file : nullptr);
  });
  if (plug.empty()) {
    const char* fromEnvironment = std::getenv("LUMO_SIM_READER");
    plug = fromEnvironment ? fromEnvironment : "";
  }
  if (plug.empty()) return;
  if (const Result plugged = r.plug(plug); !plugged.ok)
    std::cerr << "lumo: reader " << plug << " not plugged in: " << plugged.error << "\n";
}

}  // namespace lumo::app
