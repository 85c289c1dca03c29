/*
 * Gives a simulated reader its refusing defaults and keeps the process-wide list of readers in
 * which a terminal act finds its target. A reader overrides the acts it can do; the others answer
 * through notOffered with a message naming the reader and the act. Readers enter and leave the
 * list under one mutex, and lookups work on the copy that all() returns, so no reader method runs
 * while that mutex is held. pick() honours an @NAME word first and otherwise decides by which
 * readers wait for the act or offer it.
 */
#include "sim/readers/SimCardReader.h"

#include <algorithm>

namespace lumo::sim {

namespace {

// Allocated on first use and not freed, so a reader that unregisters while the process ends still
// finds the mutex and the list.
std::mutex& registryLock() {
  static auto* m = new std::mutex();
  return *m;
}

std::vector<SimCardReader*>& registry() {
  static auto* r = new std::vector<SimCardReader*>();
  return *r;
}

}  // namespace

const char* SimCardReader::actName(Act act) {
  switch (act) {
    case Act::Swipe:
      return "swipe";
    case Act::Insert:
      return "insert";
    case Act::Remove:
      return "remove";
    case Act::Keypad:
      return "keypad";
    case Act::Pin:
      return "pin";
    case Act::Screen:
      return "screen";
    case Act::Receipts:
      return "receipts";
  }
  return "?";
}

SimCardReader::Result SimCardReader::notOffered(Act act) const {
  return {false, "reader " + cardReaderName() + " has no " + actName(act)};
}

SimCardReader::Result SimCardReader::swipe(const std::string&, const std::vector<std::string>&) {
  return notOffered(Act::Swipe);
}
SimCardReader::Result SimCardReader::insert(const std::string&, const std::vector<std::string>&) {
  return notOffered(Act::Insert);
}
SimCardReader::Result SimCardReader::remove() {
  return notOffered(Act::Remove);
}
SimCardReader::Result SimCardReader::keypad(const std::vector<std::string>&) {
  return notOffered(Act::Keypad);
}
SimCardReader::Result SimCardReader::pin(const std::string&) {
  return notOffered(Act::Pin);
}
SimCardReader::Result SimCardReader::cancelPin() {
  return notOffered(Act::Pin);
}
std::string SimCardReader::screen() const {
  return {};
}
std::vector<std::string> SimCardReader::receipts() const {
  return {};
}
bool SimCardReader::setSilent(bool silent) {
  if (!obeysSilence()) return false;
  // Zeroed before the flag goes up, so a command counted on another thread right after the switch
  // is not wiped. Leaving silence keeps the count readable.
  if (silent) unanswered_ = 0;
  silent_ = silent;
  return true;
}

void SimCardReaders::add(SimCardReader* reader) {
  std::lock_guard lock(registryLock());
  auto& r = registry();
  // A reader added twice is listed once, so a single remove is enough and pick() does not see it
  // as two candidates.
  if (std::find(r.begin(), r.end(), reader) == r.end()) r.push_back(reader);
}

void SimCardReaders::remove(SimCardReader* reader) {
  std::lock_guard lock(registryLock());
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), reader), r.end());
}

std::vector<SimCardReader*> SimCardReaders::all() {
  std::lock_guard lock(registryLock());
  return registry();
}

bool SimCardReaders::names(const std::vector<std::string>& words) {
  for (const auto& w : words) {
    if (w.size() < 2 || w[0] != '@') continue;
    for (SimCardReader* reader : all())
      if (reader->cardReaderName() == w.substr(1)) return true;
  }
  return false;
}

// `problem` must not be null, since each failing path writes to it.
SimCardReader* SimCardReaders::pick(SimCardReader::Act act, std::vector<std::string>& words,
                                    std::string* problem, const Absence& absence, const Naming& naming) {
  auto absent = [&](const SimCardReader& reader) { return absence ? absence(reader) : std::string(); };
  auto nameOf = [&](const SimCardReader& reader) {
    return naming.nameOf ? naming.nameOf(reader) : reader.cardReaderName();
  };
  auto find = [&](const std::string& name) {
    if (naming.find) return naming.find(name);
    for (SimCardReader* reader : all())
      if (reader->cardReaderName() == name) return Named{true, reader, {}};
    return Named{};
  };
  std::vector<SimCardReader*> readers;
  for (SimCardReader* reader : all())
    if (absent(*reader).empty()) readers.push_back(reader);
  for (auto it = words.begin(); it != words.end(); ++it) {
    if (it->size() < 2 || (*it)[0] != '@') continue;
    const std::string name = it->substr(1);
    // Erasing invalidates the iterator, so each path below has to return. Just the first @NAME
    // word is used up, even when the pick then fails.
    words.erase(it);
    const Named named = find(name);
    if (!named.known) {
      *problem = "no simulated reader is called " + name;
      return nullptr;
    }
    if (named.reader) {
      if (std::string why = absent(*named.reader); !why.empty()) {
        *problem = why;
        return nullptr;
      }
      // A named reader has to offer the act but need not be waiting for it. If it does not offer
      // it, control drops to the shared message below.
      if (named.reader->offers(act)) return named.reader;
    } else if (!named.absent.empty()) {
      *problem = named.absent;
      return nullptr;
    }
    *problem = "reader " + name + " has no " + SimCardReader::actName(act);
    return nullptr;
  }
  std::vector<SimCardReader*> waiting, offering;
  for (SimCardReader* reader : readers) {
    if (!reader->offers(act)) continue;
    offering.push_back(reader);
    if (reader->waitsFor(act)) waiting.push_back(reader);
  }
  // With three readers offering a swipe, one waiting is picked; two waiting are ambiguous and only
  // those two are listed; none waiting lists all three.
  if (waiting.size() == 1) return waiting.front();
  if (waiting.empty() && offering.size() == 1) return offering.front();
  const auto& candidates = waiting.empty() ? offering : waiting;
  if (candidates.empty()) {
    *problem = std::string("no simulated reader can ") + SimCardReader::actName(act) + " now";
    return nullptr;
  }
  *problem = "more than one reader could take it; pick one with @NAME:";
  for (SimCardReader* reader : candidates) *problem += " " + nameOf(*reader);
  return nullptr;
}

}  // namespace lumo::sim
