#pragma once
// The device's hardware model identifier ("hw.machine", from the platform's device values) and a
// readable form of it for the phone models the library knew; any other name stays as it is.
// Nothing calls it.
#include <string>

namespace lumo::rivar {

class AE1_UIDeviceHardware {
 public:
  std::string platform() const;
  std::string platformString() const { return platformStringFor(platform()); }
  static std::string platformStringFor(const std::string& machine);
};

}  // namespace lumo::rivar
