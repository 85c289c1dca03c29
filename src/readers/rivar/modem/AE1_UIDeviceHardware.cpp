/*
 * Takes the machine identifier from the platform's device values and turns it into a readable
 * model name by searching a small fixed table.
 */
#include "readers/rivar/modem/AE1_UIDeviceHardware.h"

#include <utility>

#include "platform/core/Device.h"

namespace lumo::rivar {

std::string AE1_UIDeviceHardware::platform() const {
  return platform::Device::values().machine;
}

std::string AE1_UIDeviceHardware::platformStringFor(const std::string& machine) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"iPhone1,1", "iPhone 1G"},   {"iPhone1,2", "iPhone 3G"},     {"iPhone2,1", "iPhone 3GS"},
      {"iPhone3,1", "iPhone 4"},    {"iPhone3,3", "iPhone 4 CDMA"}, {"iPod1,1", "iPod Touch 1G"},
      {"iPod2,1", "iPod Touch 2G"}, {"iPod3,1", "iPod Touch 3G"},   {"iPod4,1", "iPod Touch 4G"},
      {"iPad1,1", "iPad"},          {"i386", "Simulator"},
  };
  // Only an exact match counts: "iPhone3,1" gives "iPhone 4", but "iPhone3,2" is not listed and
  // comes back unchanged.
  for (const auto& [raw, readable] : kNames)
    if (machine == raw) return readable;
  return machine;
}

}  // namespace lumo::rivar
