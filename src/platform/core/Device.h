#pragma once
// Device values with defaults and test overrides.
#include <optional>
#include <string>
#include <vector>

namespace lumo::platform {

struct NetworkInterface {
  std::string name;     // "en0", "eth0", "lo"
  std::string address;  // dotted IPv4 text
};

struct DeviceValues {
  std::string systemName = "iPhone OS";
  std::string systemVersion = "7.1";
  std::string model = "iPhone";
  std::string machine = "iPhone6,2";  // hardware model identifier
  std::string name = "Lumo Phone";
  std::string vendorIdentifier;  // when empty: generated once per home and kept
  double screenWidth = 320;
  double screenHeight = 568;
  double screenScale = 2;
};

class Device {
 public:
  static const DeviceValues& values();
  // Tests: replaces the values (an empty vendorIdentifier is filled from the home's).
  static void override(const DeviceValues& v);
  // IPv4 interfaces from getifaddrs, in listing order, unless overridden.
  static std::vector<NetworkInterface> interfaces();
  static void overrideInterfaces(std::vector<NetworkInterface> list);
  // Back to the defaults and the real interfaces.
  static void reset();
  // Waits for the identifier file's write (made off the calling thread) to reach the disk.
  static void finishWrites();
};

}  // namespace lumo::platform
