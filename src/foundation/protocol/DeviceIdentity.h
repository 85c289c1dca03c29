#pragma once
// Device identity values the request layer sends: the IPv4 address, identifiers derived from the
// platform's vendor identifier.
#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

struct UIDeviceReachability {
  // The last IPv4 address listed on an interface named "en0" or "en1"; "error" when none.
  static std::string getIPAddress();
  // The public address would need an outside lookup page; this build has none and answers with
  // the device address, as the operation does when the page cannot be read.
  static std::string ipWWWAdress();
};

struct UIDeviceHardware {
  static std::string deviceType();  // "IOS,<system version>,<model>"
  // MD5 (upper case) of the vendor identifier (or a fresh UUID) followed by the bundle identifier.
  static std::string uniqueDeviceIdentifier();
  // uniqueDeviceIdentifier followed by "0" characters to 40 characters.
  static std::string deviceIdentifier();
  static std::string MD5(const std::string& text);
};

struct UIDeviceIdentifierAddition {
  static std::string uniqueDeviceIdentifier() { return UIDeviceHardware::uniqueDeviceIdentifier(); }
  // The platform hides hardware addresses: a fixed placeholder address.
  static std::optional<std::string> macaddress();
  static std::string uniqueGlobalDeviceIdentifier();
};

class DeviceIdentity {
 public:
  // The persistent device identifier sent with every request: 40 lower-case hexadecimal
  // characters that stay the same for this device (and home).
  static std::string mobileSerialNum();
  // A new random identifier text: 36 characters, upper-case hexadecimal groups 8-4-4-4-12.
  static std::string newUuid();
};

}  // namespace lumo
