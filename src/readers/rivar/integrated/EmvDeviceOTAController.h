#pragma once
// The firmware-update object the integrated reader controller can be given (setOTAController):
// an outside component that sends update commands through sendOTACommand and hears the reader's
// answers here. Both operations are optional.
#include "platform/core/Value.h"

namespace lumo::rivar {

class EmvDeviceOTAController {
 public:
  virtual ~EmvDeviceOTAController() = default;
  // One of: {"deviceInfoDict", "isTlvCommandFormat"} (device information asked for with
  // "function"), {"otaDict_EmvDevice": the reply's TLV fields, "isTlvCommandFormat": true},
  // {"otaData_WP0": bytes, "isTlvCommandFormat": false} (old-firmware keypad reader).
  virtual void receiveOTAResponse(const platform::Value& /*response*/) {}
  // The reader went away or stopped answering: the update is over.
  virtual void forceStop() {}
};

}  // namespace lumo::rivar
