/*
 * Derives device identifiers by hashing the platform's vendor identifier together with the bundle
 * identifier, and picks the device's network address. When the platform gives no vendor
 * identifier, mobileSerialNum stores a random one in the user defaults and reuses it, while
 * uniqueDeviceIdentifier makes a new one for the call.
 */
#include "foundation/protocol/DeviceIdentity.h"

#include "foundation/protocol/StringEncodings.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/SecureRandom.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"

namespace lumo {

std::string UIDeviceReachability::getIPAddress() {
  std::string address = "error";
  for (const auto& itf : platform::Device::interfaces()) {
    // There is no early exit, so a later matching interface replaces an earlier one.
    if ((itf.name == "en0" || itf.name == "en1") && !itf.address.empty()) address = itf.address;
  }
  return address;
}

std::string UIDeviceReachability::ipWWWAdress() {
  // This build has no outside address-lookup page to read: the answer is the device address, as
  // when that page cannot be read.
  return getIPAddress();
}

std::string UIDeviceHardware::deviceType() {
  const auto& v = platform::Device::values();
  return "IOS," + v.systemVersion + "," + v.model;
}

std::string UIDeviceHardware::uniqueDeviceIdentifier() {
  std::string vendor = platform::Device::values().vendorIdentifier;
  if (vendor.empty()) vendor = DeviceIdentity::newUuid();
  return StringEncryption::MD5(vendor + platform::Bundle::identifier());
}

std::string UIDeviceHardware::deviceIdentifier() {
  std::string id = uniqueDeviceIdentifier();
  // A 32-character MD5 text gets eight zeros. A text already 40 or longer is kept whole, and the
  // test also stops the subtraction from wrapping.
  if (id.size() < 40) id.append(40 - id.size(), '0');
  return id;
}

std::string UIDeviceHardware::MD5(const std::string& text) {
  return StringEncryption::MD5(text);
}

std::optional<std::string> UIDeviceIdentifierAddition::macaddress() {
  // The platform hides hardware addresses (no routing-table query for en0): a fixed placeholder.
  return std::string("02:00:00:00:00:00");
}

// macaddress() answers with a constant, so this digest is constant too.
std::string UIDeviceIdentifierAddition::uniqueGlobalDeviceIdentifier() {
  auto mac = macaddress();
  return StringEncryption::MD5(mac ? *mac : std::string());
}

std::string DeviceIdentity::mobileSerialNum() {
  std::string vendor = platform::Device::values().vendorIdentifier;
  if (vendor.empty()) {
    // No vendor identifier: keep one of our own for this home.
    auto& defaults = platform::UserDefaults::standard();
    vendor = defaults.string("LumoDeviceSerial");
    // Stored on first use only. Changing this key, or the order of the hashed parts, would give
    // existing installations a new identifier.
    if (vendor.empty()) {
      vendor = newUuid();
      defaults.set("LumoDeviceSerial", vendor);
    }
  }
  // SHA-1 yields 20 bytes, hence 40 hexadecimal characters.
  return platform::crypto::hexEncode(platform::crypto::sha1(vendor + platform::Bundle::identifier()), false);
}

std::string DeviceIdentity::newUuid() {
  auto b = platform::SecureRandom::bytes(16);
  // Marks a version 4 (random) UUID: the third group starts with 4. The next line sets the variant
  // bits, so the fourth group starts with 8, 9, A or B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string hex = platform::crypto::hexEncode(b, true);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace lumo
