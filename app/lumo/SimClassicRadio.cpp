/*
 * Gives the terminal its `bt2` command, with which a person adds, takes away, disconnects and
 * lists simulated accessory readers. The command and the name source registered at install both
 * ask the one shared AccessoryManager on each call and keep no copy, so the names offered to
 * "@NAME" lookups follow what is connected at that moment.
 */
#include "app/lumo/SimClassicRadio.h"

#include <sstream>

#include "app/lumo/SimCardCommands.h"
#include "platform/ble/AccessoryManager.h"
#include "platform/ui/TerminalCommands.h"
#include "sim/readers/SimRadioKinds.h"
#include "sim/readers/integrated/SimClassicEmvReader.h"

namespace lumo::app {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;
using sim::SimClassicEmvReader;

namespace {

constexpr const char* kBt2Usage = "bt2 add NAME KIND, bt2 remove|drop NAME, bt2 readers";

std::string kindList() {
  std::string kinds;
  // The separator goes before each kind but the first: kinds A and B give "A, B".
  for (const auto& k : SimClassicEmvReader::kinds()) kinds += (kinds.empty() ? "" : ", ") + k;
  return kinds;
}

Result bt2Command(const std::vector<std::string>& words, std::ostream& out) {
  auto accessories = platform::ble::AccessoryManager::shared();
  const std::string verb = words.size() > 1 ? words[1] : "";
  if (verb == "readers") {
    const auto all = accessories->connectedAccessories();
    out << "  classic Bluetooth, " << all.size() << " accessory(ies) connected\n";
    for (const auto& a : all) out << "  " << a.name << (a.sessionOpen ? ", session open" : "") << "\n";
    return {};
  }
  // `readers` is handled above because it takes no NAME; from here on words[2] is read. A bare
  // `bt2` has an empty verb and ends here with the usage.
  if (words.size() < 3) return {false, kBt2Usage};
  const std::string& name = words[2];
  if (verb == "add") {
    if (words.size() != 4) return {false, "bt2 add NAME KIND (kinds: " + kindList() + ")"};
    sim::SimRadioKinds::list();  // reads the reader file once, for the readers' identities
    auto reader = SimClassicEmvReader::make(name, words[3]);
    if (!reader) return {false, "no classic reader kind \"" + words[3] + "\" (kinds: " + kindList() + ")"};
    accessories->add(name, reader);
    out << "  " << name << " (" << words[3] << ") paired and connected\n";
    return {};
  }
  if (verb == "remove" || verb == "drop") {
    // Both calls return false for a name they cannot act on, and that becomes the error below.
    const bool ok = verb == "remove" ? accessories->remove(name) : accessories->dropLink(name);
    if (!ok) return {false, "no classic Bluetooth accessory " + name};
    out << "  " << name << (verb == "remove" ? " taken away\n" : " dropped its link\n");
    return {};
  }
  return {false, kBt2Usage};
}

std::string helpLines() {
  std::ostringstream h;
  h << "Classic (2.0) Bluetooth radio:\n"
       "  bt2 add NAME KIND        a paired accessory reader, connected (kinds: "
    << kindList()
    << ")\n"
       "  bt2 remove|drop NAME     take it away, or drop its link (it connects again)\n"
       "  bt2 readers              the connected accessories\n";
  return h.str();
}

}  // namespace

void installClassicRadio() {
  platform::ble::AccessoryManager::shared();  // empty
  // Every connected accessory by the name it was added under (what `bt2 readers` lists).
  addReaderNames([] {
    std::vector<ReaderName> names;
    auto accessories = platform::ble::AccessoryManager::shared();
    for (const auto& info : accessories->connectedAccessories()) {
      // An accessory of another class casts to null and is still listed, as a name that takes no
      // card act. The pointer stored below owns nothing: the accessory must be kept alive
      // elsewhere while it is used.
      auto reader = std::dynamic_pointer_cast<SimClassicEmvReader>(accessories->accessory(info.name));
      names.push_back({info.name, reader ? &reader->reader() : nullptr, {}});
    }
    return names;
  });
  // helpLines is passed uncalled, so the kinds are gathered when help is asked for.
  TerminalCommands::add("bt2", TerminalCommands::HelpLines(helpLines), bt2Command);
}

}  // namespace lumo::app
