#pragma once
// What the swipe reader controller reports. The first fourteen operations are required, the
// others optional (empty bodies). Every report reaches the delegate on the main loop, never
// inside the call that caused it.
#include <string>

#include "platform/core/Value.h"

namespace lumo::rivar {

class DUriredIzavorudezDelegate {
 public:
  using Value = platform::Value;

  virtual ~DUriredIzavorudezDelegate() = default;
  virtual void onGetFirmwareVersionCompleted(const std::string& version) = 0;
  // The lower-case hex text of the reader's key serial number.
  virtual void onGetKsnCompleted(const std::string& ksn) = 0;
  virtual void onGetBatteryVoltageCompleted(const std::string& volts) = 0;
  virtual void onWaitingForDevice() = 0;
  virtual void onWaitingForCardSwipe() = 0;
  virtual void onCardSwipeDetected() = 0;
  virtual void onDecodingStart() = 0;
  virtual void onInterrupted() = 0;
  virtual void onIllegalStateError() = 0;
  virtual void onTimeout() = 0;
  // 0 the swipe failed, 1 a checksum error, 2 a malformed, unexpected or short reply.
  virtual void onDecodeError(int code) = 0;
  // The card record of a swipe.
  virtual void onDecodeCompleted(const Value& cardData) = 0;
  virtual void onError(int code, const std::string& message) = 0;
  virtual void onNoDeviceDetected() = 0;

  virtual void onWaitingForPinEntry() {}
  virtual void onPinEntryDetected(int /*event*/) {}
  virtual void onEPBDetected() {}
  virtual void onSetMasterKeyCompleted(bool /*ok*/) {}
  virtual void onEncryptDataCompleted(const Value& /*result*/) {}
  virtual void onApduResponseReceived(const std::string& /*hex*/) {}
  virtual void onBatchApduResponseReceived(const Value& /*answers*/) {}
  virtual void onDevicePlugged() {}
  virtual void onDeviceUnplugged() {}
  // Outside the reader's declared set: the answers of a generic reply (key map, PIN block) for a
  // delegate that takes them.
  virtual void onReturnPinPadMappingFromZuVOZ(const std::string& /*hex*/) {}
  virtual void onReturnEPBFromZuVOZ(const std::string& /*hex*/) {}
};

}  // namespace lumo::rivar
