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
  std::vector<KindEntry> entries{
      {SimRadioKinds::kDefaultKind, "the one-byte link's reader (service FFA0)",
       [] { return std::make_shared<SimLinkReader>(); }}};
};

KindTable& kindTable() {
  static auto* t = new KindTable();
  return *t;
}

}  // namespace

void SimRadioKinds::add(const std::string& kind, const std::string& description, Factory factory) {
  auto& t = kindTable();
  std::lock_guard g(t.mutex);
  for (auto& e : t.entries)
    if (e.kind == kind) {
      e = {kind, description, std::move(factory)};
      return;
    }
  t.entries.push_back({kind, description, std::move(factory)});
}

std::shared_ptr<platform::ble::SimPeripheral> SimRadioKinds::make(const std::string& kind) {
  Factory factory;
  {
    auto& t = kindTable();
    std::lock_guard g(t.mutex);
    for (const auto& e : t.entries)
      if (e.kind == kind) factory = e.factory;
  }
  return factory ? factory() : nullptr;
}

std::vector<std::pair<std::string, std::string>> SimRadioKinds::list() {
  auto& t = kindTable();
  std::lock_guard g(t.mutex);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : t.entries) out.emplace_back(e.kind, e.description);
  return out;
}

}  // namespace lumo::sim
