#pragma once
// Credit-based flow control of the Ovrin Bluetooth reader's transparent-UART module. Until the
// module grants credits (a reliable-burst event 00 24 MTU MTU CREDITS on its air-patch
// characteristic) every transmit is one acknowledged write and one may be outstanding at a time;
// after the first grant each transmit spends a credit per write without acknowledgement, and
// later grants add credits.
//
// Threads: transmit, event decoding and the credit reads hold the object's lock; the delegate is
// told on the main loop, after the lock is released, and is held weakly.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/core/Value.h"

namespace lumo::ovrin {

using Bytes = std::vector<uint8_t>;

class ReliableBurstData;

class ReliableBurstDataDelegate {
 public:
  virtual ~ReliableBurstDataDelegate() = default;
  // More data may be sent on `characteristic`.
  virtual void reliableBurstData(ReliableBurstData& sender,
                                 const std::shared_ptr<platform::ble::Characteristic>& characteristic) = 0;
};

class ReliableBurstData : public std::enable_shared_from_this<ReliableBurstData> {
 public:
  using CharacteristicRef = std::shared_ptr<platform::ble::Characteristic>;
  // The value of `credit` before the first grant (start mode).
  static constexpr uint32_t kStartMode = 0x7FFFFFFF;
  // Vendor-mode enable and the reliable-burst query, written to the air-patch characteristic.
  static constexpr uint8_t kVendorModeEnable = 0x03;
  static constexpr uint8_t kBurstQuery = 0x24;

  ReliableBurstData() = default;

  // Nothing without an air-patch characteristic. Sends vendor mode once per object (notifications
  // of the characteristic on, then 03), then the query 24 each time.
  void enableReliableBurstTransmit(const platform::ble::PeripheralRef& peripheral,
                                   const CharacteristicRef& airPatchCharacteristic);
  // Start mode: one acknowledged write of the whole value. Credit mode: the value goes out in
  // writes of at most `transmitSize` bytes without acknowledgement, one credit each; when the
  // credits left do not cover them all, nothing is written. False when nothing went out.
  bool reliableBurstTransmit(const Bytes& data, const CharacteristicRef& writeCharacteristic);
  // A credit event from the air-patch characteristic; anything but status 00 and code 24 (or an
  // event shorter than five bytes) is ignored.
  void decodeReliableBurstTransmitEvent(const Bytes& event);
  // The acknowledged write on `characteristic` completed: true (and the delegate told) when it
  // was the outstanding start-mode write.
  bool isReliableBurstTransmit(const CharacteristicRef& characteristic);
  bool canSendReliableBurstTransmit() const;
  bool canDisconnect() const;
  uint32_t transmitSize() const;
  static std::string version() { return "1.0"; }

  void setDelegate(const std::weak_ptr<ReliableBurstDataDelegate>& delegate);
  std::shared_ptr<ReliableBurstDataDelegate> delegate() const;

  // For tests and the central's bookkeeping.
  uint32_t credit() const;
  uint32_t maxCredit() const;
  bool vendorMPEnable() const;

 private:
  void tellDelegate(const CharacteristicRef& characteristic);
  // Notifications of the air-patch characteristic on, the vendor-mode command 03, then marked sent.
  void sendVendorMPEnable();

  mutable std::mutex mutex_;
  uint32_t max_mtu_ = 20;
  uint32_t credit_ = kStartMode;
  uint32_t max_credit_ = 0;
  CharacteristicRef airPatchCharacteristic_;
  CharacteristicRef transparentDataWriteChar_;
  platform::ble::PeripheralRef peripheral_;
  bool vendorMPEnable_ = false;
  bool sendData_ = true;
  std::weak_ptr<ReliableBurstDataDelegate> delegate_;
};

}  // namespace lumo::ovrin
