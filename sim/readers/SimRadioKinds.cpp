/*
 * Keeps a process-wide table from kind names to factories, filled at once by add or lazily by
 * addLater. make and list go through readyKindTable, which runs the waiting registrations before
 * the table is read. Two mutexes keep this apart: one covers the waiting list, the other the
 * entries.
 */
#include "sim/readers/SimRadioKinds.h"

#include <mutex>

#include "sim/readers/SimLinkReader.h"

namespace lumo::sim {

namespace {

struct KindEntry {
  std::string kind, description;
  SimRadioKinds::Factory factory;
};

struct KindTable {
  std::mutex mutex;
  // Registrations still to run; held by `pendingMutex`, which is taken before `mutex`.
  std::mutex pendingMutex;
  std::vector<std::function<void()>> pending;
  std::vector<KindEntry> entries{
      {SimRadioKinds::kDefaultKind, "the one-byte link's reader (service FFA0)",
       [] { return std::make_shared<SimLinkReader>(); }}};
};

KindTable& kindTable() {
  static auto* t = new KindTable();
  return *t;
}

// The table with the registrations put off so far done; they add with `add`, which takes only
// `mutex`.
KindTable& readyKindTable() {
  auto& t = kindTable();
  // Held while the registrations run, so another thread in make or list waits until the kinds are
  // complete.
  std::lock_guard g(t.pendingMutex);
  while (!t.pending.empty()) {
    auto addKinds = std::move(t.pending.front());
    // Taken off the list before it runs, so it cannot run twice, even if it throws.
    t.pending.erase(t.pending.begin());
    addKinds();
  }
  return t;
}

}  // namespace

void SimRadioKinds::add(const std::string& kind, const std::string& description, Factory factory) {
  auto& t = kindTable();
  std::lock_guard g(t.mutex);
  for (auto& e : t.entries)
    if (e.kind == kind) {
      // A repeated name replaces the entry in place and keeps its position in list().
      e = {kind, description, std::move(factory)};
      return;
    }
  t.entries.push_back({kind, description, std::move(factory)});
}

void SimRadioKinds::addLater(std::function<void()> addKinds) {
  if (!addKinds) return;
  auto& t = kindTable();
  std::lock_guard g(t.pendingMutex);
  t.pending.push_back(std::move(addKinds));
}

std::shared_ptr<platform::ble::SimPeripheral> SimRadioKinds::make(const std::string& kind) {
  Factory factory;
  {
    // Must come before t.mutex is locked, because the registrations it runs lock that mutex in
    // add.
    auto& t = readyKindTable();
    std::lock_guard g(t.mutex);
    for (const auto& e : t.entries)
      if (e.kind == kind) factory = e.factory;
  }
  // Called with no lock held, so a factory may itself use this table.
  return factory ? factory() : nullptr;
}

std::vector<std::pair<std::string, std::string>> SimRadioKinds::list() {
  auto& t = readyKindTable();
  std::lock_guard g(t.mutex);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : t.entries) out.emplace_back(e.kind, e.description);
  return out;
}

}  // namespace lumo::sim
