#include "app/lumo/SimRadio.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "app/lumo/SimCardCommands.h"
#include "platform/ble/Radio.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/TerminalCommands.h"
#include "sim/readers/SimCardReader.h"
#include "sim/readers/SimRadioKinds.h"

namespace lumo::app {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;
using sim::SimRadioKinds;

namespace {

// Devices taken off the radio (`ble remove`) that may live on (a link still holds them): not
// there for a person to use.
std::vector<std::weak_ptr<platform::ble::SimPeripheral>>& takenAway() {
  static auto* v = new std::vector<std::weak_ptr<platform::ble::SimPeripheral>>();
  return *v;
}

// Why a reader on the radio cannot be used now: taken away, or out of range.
std::string radioAbsence(const sim::SimCardReader& reader) {
  for (const auto& gone : takenAway())
    if (auto device = gone.lock(); device && dynamic_cast<const sim::SimCardReader*>(device.get()) == &reader)
      return readerNameOf(reader) + " is not on the radio (ble add NAME KIND)";
  auto radio = platform::ble::Radio::shared();
  for (const auto& info : radio->peripherals()) {
    auto device = radio->peripheral(info.name);
    if (dynamic_cast<const sim::SimCardReader*>(device.get()) != &reader) continue;
    return info.inRange ? std::string() : info.name + " is out of range";
  }
  return {};
}

// The kind each device was added as (the radio knows devices, not kinds).
std::map<std::string, std::string>& kindsByName() {
  static auto* m = new std::map<std::string, std::string>();
  return *m;
}

const char* stateName(platform::ble::ManagerState s) {
  switch (s) {
    case platform::ble::ManagerState::Unknown:
      return "unknown";
    case platform::ble::ManagerState::Resetting:
      return "resetting";
    case platform::ble::ManagerState::Unsupported:
      return "unsupported";
    case platform::ble::ManagerState::Unauthorized:
      return "unauthorised";
    case platform::ble::ManagerState::PoweredOff:
      return "off";
    case platform::ble::ManagerState::PoweredOn:
      return "on";
  }
  return "?";
}

bool parseRssi(const std::string& text, int* rssi) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < -127 || v > 20) return false;
  *rssi = static_cast<int>(v);
  return true;
}

constexpr const char* kBleUsage =
    "ble on|off|reset, ble add NAME [KIND] [RSSI], ble remove|drop NAME, ble rssi NAME N, "
    "ble silent NAME [on|off], ble reach NAME on|off, ble wait NAME linked|asked, ble readers";

// How long `ble wait` lets time run at most, as `wait-for` does.
constexpr int kWaitSeconds = 15;

int linksOf(const std::string& name) {
  for (const auto& p : platform::ble::Radio::shared()->peripherals())
    if (p.name == name) return p.connections;
  return 0;
}

// Lets time run until the phone has a link to NAME ("linked") or has sent the reader NAME a
// command ("asked": one more than it had heard when the wait began), at most kWaitSeconds: a test
// places an event at that moment of a connect.
Result bleWait(const std::string& name, const std::string& what, std::ostream& out) {
  auto device = platform::ble::Radio::shared()->peripheral(name);
  if (!device) return {false, "no Bluetooth device " + name};
  std::function<bool()> reached;
  if (what == "linked") {
    reached = [name] { return linksOf(name) > 0; };
  } else if (what == "asked") {
    auto reader = std::dynamic_pointer_cast<sim::SimCardReader>(device);
    if (!reader) return {false, name + " is not a card reader"};
    const int before = reader->commandsHeard();
    reached = [reader, before] { return reader->commandsHeard() > before; };
  } else {
    return {false, "ble wait NAME linked|asked"};
  }
  const bool done = platform::RunLoop::main().runUntil(
      [&] { return TerminalCommands::interrupted() || reached(); }, platform::seconds(kWaitSeconds));
  if (!done || !reached())
    return {false, name + " was not " + what + " within " + std::to_string(kWaitSeconds) + " s"};
  out << "  " << name << " " << what << "\n";
  // The moment is the one to act in: the next line runs at it, not once the connect has moved on.
  TerminalCommands::promptAtOnce();
  return {};
}

Result bleCommand(const std::vector<std::string>& words, std::ostream& out) {
  auto radio = platform::ble::Radio::shared();
  const std::string verb = words.size() > 1 ? words[1] : "";
  if (verb == "on" || verb == "off") {
    radio->setPower(verb == "on");
    out << "  Bluetooth " << verb << "\n";
    return {};
  }
  if (verb == "reset") {
    radio->reset();
    out << "  Bluetooth resetting\n";
    return {};
  }
  if (verb == "readers") {
    const auto all = radio->peripherals();
    out << "  Bluetooth " << stateName(radio->state()) << ", " << all.size() << " device(s)\n";
    for (const auto& p : all) {
      const auto kind = kindsByName().count(p.name) ? kindsByName()[p.name] : std::string("?");
      out << "  " << p.name << " (" << kind << ") RSSI " << p.rssi << (p.inRange ? "" : ", out of range")
          << (p.connections > 0 ? ", connected" : "") << "\n";
    }
    out << "  " << readerInUse() << "\n";
    return {};
  }
  if (words.size() < 3) return {false, kBleUsage};
  const std::string& name = words[2];
  if (verb == "add") {
    std::string kind = SimRadioKinds::kDefaultKind;
    platform::ble::SimPeripheralOptions options;
    for (size_t i = 3; i < words.size(); ++i) {
      int rssi;
      if (parseRssi(words[i], &rssi))
        options.rssi = rssi;
      else
        kind = words[i];
    }
    auto device = SimRadioKinds::make(kind);
    if (!device) {
      std::string kinds;
      for (const auto& [k, d] : SimRadioKinds::list()) kinds += (kinds.empty() ? "" : ", ") + k;
      return {false, "no device kind \"" + kind + "\" (kinds: " + kinds + ")"};
    }
    if (auto replaced = radio->peripheral(name)) takenAway().push_back(replaced);
    radio->add(name, device, options);
    kindsByName()[name] = kind;
    out << "  " << name << " (" << kind << ") in range, RSSI " << options.rssi << "\n";
    // A reader detected in the jack keeps serving payments: the chooser comes back only once it is
    // pulled out.
    if (const std::string inUse = readerInUse(); inUse.find("headset jack") != std::string::npos)
      out << "  " << inUse << " (reader unplug NAME, and the next card read brings the reader chooser)\n";
    return {};
  }
  if (verb == "remove" || verb == "drop") {
    auto device = radio->peripheral(name);
    const bool ok = verb == "remove" ? radio->remove(name) : radio->dropLink(name);
    if (ok && verb == "remove") takenAway().push_back(device);
    if (!ok) return {false, "no Bluetooth device " + name};
    if (verb == "remove") kindsByName().erase(name);
    out << "  " << name << (verb == "remove" ? " taken away\n" : " dropped its link\n");
    return {};
  }
  if (verb == "silent") {
    if (words.size() > 4 || (words.size() == 4 && words[3] != "on" && words[3] != "off"))
      return {false, "ble silent NAME [on|off]"};
    auto device = radio->peripheral(name);
    if (!device) return {false, "no Bluetooth device " + name};
    auto reader = std::dynamic_pointer_cast<sim::SimCardReader>(device);
    const bool on = words.size() < 4 || words[3] == "on";
    if (!reader || !reader->setSilent(on)) return {false, name + " cannot be made silent"};
    if (on)
      out << "  " << name << " hears commands and answers none\n";
    else
      out << "  " << name << " answers again (" << reader->unansweredWhileSilent()
          << " commands went unanswered)\n";
    return {};
  }
  if (verb == "reach") {
    if (words.size() != 4 || (words[3] != "on" && words[3] != "off")) return {false, "ble reach NAME on|off"};
    if (!radio->setInRange(name, words[3] == "on")) return {false, "no Bluetooth device " + name};
    out << "  " << name << (words[3] == "on" ? " back in reach\n" : " out of reach (links wait for it)\n");
    return {};
  }
  if (verb == "wait") {
    if (words.size() != 4) return {false, "ble wait NAME linked|asked"};
    return bleWait(name, words[3], out);
  }
  if (verb == "rssi") {
    int rssi;
    if (words.size() < 4 || !parseRssi(words[3], &rssi))
      return {false, "ble rssi NAME N (N from -127 to 20)"};
    if (!radio->setRssi(name, rssi)) return {false, "no Bluetooth device " + name};
    out << "  " << name << " RSSI " << rssi << "\n";
    return {};
  }
  return {false, kBleUsage};
}

std::string radioHelpLines() {
  std::ostringstream h;
  h << "Bluetooth radio:\n"
       "  ble on|off|reset         switch the phone's Bluetooth, or reset it\n"
       "  ble add NAME [KIND] [RSSI]  a device in range (kinds below; RSSI in dBm, default -55)\n"
       "  ble remove|drop NAME     take a device away, or drop its link\n"
       "  ble rssi NAME N          the device's signal strength\n"
       "  ble silent NAME [on|off] the reader hears commands and answers none (time-outs)\n"
       "  ble reach NAME on|off    the device out of reach (no advertising, links dropped and waiting) or "
       "back\n"
       "  ble wait NAME linked|asked  let time run until the phone has a link to NAME, or has sent the\n"
       "                           reader a command (at most 15 s); the prompt then comes at once\n"
       "  ble readers              the radio's state, the devices in range and which reader payments use\n"
       "Device kinds:";
  for (const auto& [kind, description] : SimRadioKinds::list())
    h << " " << kind << " (" << description << ")";
  h << "\n";
  return h.str();
}

}  // namespace

void installRadio() {
  platform::ble::Radio::shared();  // on and empty
  addAbsenceCheck(radioAbsence);
  // Every device on the radio by the name it was added under (what `ble readers` lists).
  addReaderNames([] {
    std::vector<ReaderName> names;
    auto radio = platform::ble::Radio::shared();
    for (const auto& info : radio->peripherals())
      names.push_back({info.name, dynamic_cast<sim::SimCardReader*>(radio->peripheral(info.name).get()), {}});
    return names;
  });
  // The kinds are listed when help is asked for: the reader file's are registered on first use.
  TerminalCommands::add("ble", radioHelpLines, bleCommand);
}

}  // namespace lumo::app
