#include "app/lumo/SimReaders.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "foundation/protocol/Deployment.h"
#include "platform/ui/TerminalCommands.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo::app {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;

namespace {

struct Readers {
  std::optional<sim::ReaderFile> file;
  std::string fileProblem;
  // Readers made so far, by name; one at a time is in the jack.
  std::map<std::string, std::unique_ptr<sim::SimSwipeReader>> swipe;
  std::string plugged;

  sim::SimSwipeReader* inJack() {
    auto it = swipe.find(plugged);
    return it == swipe.end() ? nullptr : it->second.get();
  }

  Result plug(const std::string& name) {
    if (!file) return {false, fileProblem};
    const sim::ReaderEntry* entry = file->reader(name);
    if (!entry) return {false, "the reader file has no reader \"" + name + "\""};
    if (entry->family != sim::SimSwipeReader::kFamily)
      return {false, "reader \"" + name + "\" (" + entry->family + ") cannot be simulated on the jack"};
    if (!swipe.count(name)) {
      std::string problem;
      auto identity = sim::SwipeReaderIdentity::fromEntry(*entry, &problem);
      if (!identity) return {false, problem};
      auto reader = std::make_unique<sim::SimSwipeReader>(*identity, file->cards);
      // A real cable: some loss, a little noise and hum, the reader's own clock.
      reader->jack().setToPhone({0.5, 40, 300});
      reader->jack().setToReader({0.7, 45, -200});
      reader->jack().setDrift(0.005);
      swipe[name] = std::move(reader);
    }
    if (sim::SimSwipeReader* other = inJack(); other && plugged != name) other->unplug();
    plugged = name;
    swipe[name]->plug();
    return {};
  }

  // "@NAME" among the words picks the reader (it must be the one in the jack).
  Result pick(std::vector<std::string>& words, sim::SimSwipeReader** reader) {
    std::string name = plugged;
    for (auto it = words.begin(); it != words.end(); ++it)
      if (it->size() > 1 && (*it)[0] == '@') {
        name = it->substr(1);
        words.erase(it);
        break;
      }
    sim::SimSwipeReader* r = swipe.count(name) ? swipe[name].get() : nullptr;
    if (r == nullptr || !r->isPlugged())
      return {false, name.empty() ? "no reader is plugged in (reader plug NAME)"
                                  : "reader " + name + " is not plugged in"};
    *reader = r;
    return {};
  }
};

Readers& readers() {
  static auto* r = new Readers();
  return *r;
}

std::string outcomeProblem(sim::SimSwipeReader::Outcome outcome) {
  using O = sim::SimSwipeReader::Outcome;
  switch (outcome) {
    case O::Sent:
      return {};
    case O::NotWaiting:
      return "the reader is not waiting for a card";
    case O::UnknownCard:
      return "no such test card (help lists them)";
    case O::Silent:
      return "the reader is silent (reader plug NAME wakes it)";
    case O::Unplugged:
      return "the reader is not plugged in";
    case O::TooLong:
      return "the reader could not fit the card data (it answered with a communication error)";
  }
  return {};
}

Result readerCommand(const std::vector<std::string>& words, std::ostream& out) {
  Readers& r = readers();
  const std::string verb = words.size() > 1 ? words[1] : "";
  if (verb == "plug" || verb == "unplug") {
    if (words.size() < 3) return {false, "reader " + verb + " NAME"};
    const std::string& name = words[2];
    if (verb == "plug") {
      Result result = r.plug(name);
      if (result.ok) out << "  reader " << name << " plugged into the headset jack\n";
      return result;
    }
    if (r.plugged != name || !r.inJack()) return {false, "reader " + name + " is not plugged in"};
    r.inJack()->unplug();
    out << "  reader " << name << " unplugged\n";
    return {};
  }
  if (verb == "silent") {
    sim::SimSwipeReader* reader = r.inJack();
    if (!reader || !reader->isPlugged()) return {false, "no reader is plugged in (reader plug NAME)"};
    const bool on = words.size() < 3 || words[2] != "off";
    reader->setSilent(on);
    out << "  reader " << r.plugged << (on ? " hears commands and answers none\n" : " answers again\n");
    return {};
  }
  return {false, "reader plug|unplug NAME, reader silent [on|off]"};
}

Result swipeCommand(const std::vector<std::string>& all, std::ostream& out) {
  std::vector<std::string> words(all.begin() + 1, all.end());
  sim::SimSwipeReader* reader = nullptr;
  if (Result picked = readers().pick(words, &reader); !picked.ok) return picked;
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
       "  reader plug|unplug NAME plug a reader of the reader file into the headset jack, or pull it\n"
       "  reader silent [on|off]  the plugged reader hears commands and answers none\n"
       "  swipe [CARD] [@R]       swipe a test card (default good) on the reader waiting for it\n"
       "  swipe --fail|--crc      a swipe the reader cannot read, or card data damaged on the way\n";
  if (file && !file->cards.empty()) {
    h << "Test cards (the PIN is typed on the phone):\n";
    for (const auto& c : file->cards)
      h << "  " << c.id << "  " << c.pan << "  PIN " << c.pin << "  " << c.outcome << "\n";
  }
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
  const auto deployment = Deployment::pathFromArguments(argc, argv);
  const auto readerFile = deployment ? sim::ReaderFile::pathFromDeployment(*deployment) : std::nullopt;
  if (readerFile)
    r.file = sim::ReaderFile::load(*readerFile, &r.fileProblem);
  else
    r.fileProblem = "no reader file: the deployment names none";
  TerminalCommands::add("reader", "", readerCommand);
  TerminalCommands::add("swipe", helpLines(r.file), swipeCommand);
  if (plug.empty()) {
    const char* fromEnvironment = std::getenv("LUMO_SIM_READER");
    plug = fromEnvironment ? fromEnvironment : "";
  }
  if (plug.empty()) return;
  if (const Result plugged = r.plug(plug); !plugged.ok)
    std::cerr << "lumo: reader " << plug << " not plugged in: " << plugged.error << "\n";
}

}  // namespace lumo::app
