#include "readers/ovrin/ReliableBurstData.h"

#include <algorithm>

#include "platform/core/RunLoop.h"

namespace lumo::ovrin {

namespace ble = platform::ble;

void ReliableBurstData::enableReliableBurstTransmit(const ble::PeripheralRef& peripheral,
                                                    const CharacteristicRef& airPatchCharacteristic) {
  // Without a peripheral there is nothing to write to (the writes below would go through a null).
  if (!airPatchCharacteristic || !peripheral) return;
  bool sendVendorMode = false;
  {
    std::lock_guard lock(mutex_);
    peripheral_ = peripheral;
    airPatchCharacteristic_ = airPatchCharacteristic;
    sendVendorMode = !vendorMPEnable_;
  }
  if (sendVendorMode) sendVendorMPEnable();
  peripheral->writeValue(Bytes{kBurstQuery}, *airPatchCharacteristic, ble::WriteType::WithResponse);
}

void ReliableBurstData::sendVendorMPEnable() {
  ble::PeripheralRef peripheral;
  CharacteristicRef airPatch;
  {
    std::lock_guard lock(mutex_);
    peripheral = peripheral_;
    airPatch = airPatchCharacteristic_;
  }
  peripheral->setNotifyValue(true, *airPatch);
  peripheral->writeValue(Bytes{kVendorModeEnable}, *airPatch, ble::WriteType::WithResponse);
  std::lock_guard lock(mutex_);
  vendorMPEnable_ = true;
}

bool ReliableBurstData::reliableBurstTransmit(const Bytes& data,
                                              const CharacteristicRef& writeCharacteristic) {
  if (!writeCharacteristic) return false;  // nothing to write to (a null would be written through)
  std::lock_guard lock(mutex_);
  // Before any air-patch characteristic was found no peripheral is stored: the write goes to the
  // characteristic's own peripheral instead of nowhere (the send was lost without a word).
  if (!peripheral_) {
    auto service = writeCharacteristic->service();
    if (service) peripheral_ = service->peripheral();
  }
  if (!peripheral_) return false;  // a characteristic of no peripheral: nowhere to write
  transparentDataWriteChar_ = writeCharacteristic;
  if (credit_ == kStartMode) {
    // Only a write that went out gets a completion; a refused one must not block the next.
    if (!peripheral_->writeValue(data, *writeCharacteristic, ble::WriteType::WithResponse)) return false;
    sendData_ = false;
    return true;
  }
  size_t size = max_mtu_;
  size_t writes = data.empty() ? 1 : (data.size() + size - 1) / size;
  if (writes > credit_) return false;  // credits never go below zero
  for (size_t i = 0; i < writes; ++i) {
    size_t from = i * size;
    size_t to = std::min(data.size(), from + size);
    Bytes part(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(to));
    // The credit is spent once the write went out: a refused write reaches no module, and its credit
    // would never come back. True when earlier parts went out (false would have them sent twice).
    if (!peripheral_->writeValue(part, *writeCharacteristic, ble::WriteType::WithoutResponse)) return i > 0;
    --credit_;
  }
  return true;
}

void ReliableBurstData::decodeReliableBurstTransmitEvent(const Bytes& event) {
  // An event shorter than its five bytes is ignored: the MTU and credits would be read past its end.
  if (event.size() < 5 || event[0] != 0x00 || event[1] != kBurstQuery) return;
  CharacteristicRef tell;
  {
    std::lock_guard lock(mutex_);
    uint32_t mtu = static_cast<uint32_t>(event[2]) << 8 | event[3];
    max_mtu_ = mtu > 3 ? mtu - 3 : 1;  // an MTU of 3 or less must not wrap the size round
    if (credit_ == kStartMode) {
      credit_ = 0;
      max_credit_ = event[4];
    }
    // Kept below the start-mode mark, so that no number of grants can bring start mode back.
    credit_ = std::min<uint32_t>(credit_ + event[4], kStartMode - 1);
    if (credit_ != 0 && transparentDataWriteChar_) tell = transparentDataWriteChar_;
  }
  if (tell) tellDelegate(tell);
}

bool ReliableBurstData::isReliableBurstTransmit(const CharacteristicRef& characteristic) {
  {
    std::lock_guard lock(mutex_);
    if (!transparentDataWriteChar_ || sendData_ || characteristic != transparentDataWriteChar_) return false;
    sendData_ = true;
  }
  tellDelegate(characteristic);
  return true;
}

bool ReliableBurstData::canSendReliableBurstTransmit() const {
  // The start-mode test holds the lock too: unlocked, it would race the transmit that clears it.
  std::lock_guard lock(mutex_);
  return credit_ == kStartMode ? sendData_ : credit_ != 0;
}

bool ReliableBurstData::canDisconnect() const {
  std::lock_guard lock(mutex_);
  return credit_ == kStartMode || credit_ >= max_credit_;
}

uint32_t ReliableBurstData::transmitSize() const {
  std::lock_guard lock(mutex_);
  return max_mtu_;
}

void ReliableBurstData::setDelegate(const std::weak_ptr<ReliableBurstDataDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

std::shared_ptr<ReliableBurstDataDelegate> ReliableBurstData::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

uint32_t ReliableBurstData::credit() const {
  std::lock_guard lock(mutex_);
  return credit_;
}

uint32_t ReliableBurstData::maxCredit() const {
  std::lock_guard lock(mutex_);
  return max_credit_;
}

bool ReliableBurstData::vendorMPEnable() const {
  std::lock_guard lock(mutex_);
  return vendorMPEnable_;
}

void ReliableBurstData::tellDelegate(const CharacteristicRef& characteristic) {
  std::weak_ptr<ReliableBurstData> self = weak_from_this();
  platform::postToMain([self, characteristic] {
    auto me = self.lock();
    if (!me) return;
    if (auto d = me->delegate()) d->reliableBurstData(*me, characteristic);
  });
}

}  // namespace lumo::ovrin
