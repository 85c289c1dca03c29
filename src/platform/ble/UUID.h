#pragma once
// Bluetooth LE basics shared by the central role and the simulated radio: identifiers (16- and
// 128-bit UUIDs), characteristic property bits, manager and peripheral states, errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::platform::ble {

using Bytes = std::vector<uint8_t>;

// A Bluetooth identifier: 16 bits ("FFA0") or 128 bits. A 16-bit identifier equals its 128-bit
// form on the Bluetooth base (0000FFA0-0000-1000-8000-00805F9B34FB).
class UUID {
 public:
  UUID() = default;
  static UUID from16(uint16_t value);
  // "FFA0", "0000ffa0-0000-1000-8000-00805f9b34fb" or 32 hex digits; nullopt otherwise.
  static std::optional<UUID> fromString(std::string_view text);
  // 2 or 16 bytes, most significant first (empty for a default-made identifier).
  const Bytes& data() const { return bytes_; }
  // Four upper-case digits for a 16-bit identifier (and a 128-bit one on the base), else the
  // 8-4-4-4-12 form in upper case.
  std::string UUIDString() const;
  bool isNull() const { return bytes_.empty(); }
  bool operator==(const UUID& other) const;
  bool operator!=(const UUID& other) const { return !(*this == other); }
  bool operator<(const UUID& other) const { return full() < other.full(); }

 private:
  Bytes full() const;
  Bytes bytes_;
};

// Characteristic property bits.
enum CharacteristicProperty : uint8_t {
  kPropertyBroadcast = 0x01,
  kPropertyRead = 0x02,
  kPropertyWriteWithoutResponse = 0x04,
  kPropertyWrite = 0x08,
  kPropertyNotify = 0x10,
  kPropertyIndicate = 0x20,
};

// Central manager states, numbered as the adapter reports them.
enum class ManagerState : int {
  Unknown = 0,
  Resetting = 1,
  Unsupported = 2,
  Unauthorized = 3,
  PoweredOff = 4,
  PoweredOn = 5,
};

enum class PeripheralState : int { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

enum class WriteType : int { WithResponse = 0, WithoutResponse = 1 };

// An error of a radio operation (code 0 never appears in an error).
struct Error {
  int code = 0;
  std::string message;
};

enum ErrorCode : int {
  kErrorConnectionFailed = 1,
  kErrorNotConnected = 2,
  kErrorWriteNotPermitted = 3,
  kErrorInvalidLength = 4,
  kErrorConnectionRefused = 5,
  kErrorLinkLost = 6,
  kErrorNotSupported = 7,
};

// The longest value one write of a type may carry over a link of `mtu` bytes.
inline int maximumWriteLength(WriteType type, int mtu) {
  return type == WriteType::WithResponse ? 512 : mtu - 3;
}

}  // namespace lumo::platform::ble
