/*
 * Gives the simulated phone a fallback position at start and a command to show, replace or remove
 * the configured one. Both go through the one shared location device, and text positions pass
 * through its parser. The command changes the device only after its text has parsed, so a mistyped
 * position leaves the former one in place.
 */
#include "app/lumo/LocationCommands.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/sys/LocationManager.h"
#include "platform/ui/TerminalCommands.h"

namespace lumo::app {

namespace {

using platform::LocationDevice;
using platform::TerminalCommands;

// People's Square, Shanghai: the position `make run` gives too.
constexpr const char* kDefaultFix = "31.2304,121.4737,上海市黄浦区人民大道200号";
constexpr const char* kDefaultArea = "上海市|上海市|黄浦区|200001";

std::string describe(const std::optional<LocationDevice::Fix>& fix) {
  if (!fix) return "no position (the phone keeps looking)";
  char text[64];
  std::snprintf(text, sizeof text, "%.6f,%.6f", fix->location.coordinate.latitude,
                fix->location.coordinate.longitude);
  return std::string(text) + (fix->address.empty() ? "" : " " + fix->address);
}

TerminalCommands::Result locationCommand(const std::vector<std::string>& words, std::ostream& out) {
  auto& device = LocationDevice::shared();
  if (words.size() == 1) {
    out << "  " << describe(device.configuredFix()) << "\n";
    return {};
  }
  std::string text;
  // The words are joined again because an address may contain spaces: "1,2,Main", "Street" becomes
  // "1,2,Main Street".
  for (size_t i = 1; i < words.size(); ++i) text += (i > 1 ? " " : "") + words[i];
  if (text == "off") {
    device.setConfiguredFix(std::nullopt);
    out << "  " << describe(std::nullopt) << "\n";
    return {};
  }
  auto fix = LocationDevice::parseFix(text);
  if (!fix) return {false, "location LAT,LON[,ADDRESS] (degrees), location off"};
  device.setConfiguredFix(fix);
  // A position already being followed moves at once.
  device.deliver(fix->location);
  out << "  " << describe(fix) << "\n";
  return {};
}

}  // namespace

void installLocation() {
  auto fallback = LocationDevice::parseFix(kDefaultFix);
  // The area is set apart from the parsed text, whose form LAT,LON[,ADDRESS] has no place for it.
  if (fallback) fallback->area = kDefaultArea;
  LocationDevice::shared().setFallbackFix(fallback);
  const char* configured = std::getenv("LUMO_LOCATION");
  // An unset or empty variable is passed over silently; only text that does not parse brings the
  // warning, and the start goes on.
  if (configured && *configured && !LocationDevice::parseFix(configured))
    std::cerr << "lumo: LUMO_LOCATION is not \"LAT,LON[,ADDRESS]\": the phone finds no position\n";
  TerminalCommands::add(
      "location",
      "  location [LAT,LON[,ADDRESS]|off]  the phone's position (default: LUMO_LOCATION, else\n"
      "                          People's Square, Shanghai); off: no position found\n",
      locationCommand);
}

}  // namespace lumo::app
