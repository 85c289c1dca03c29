#include "payment/BluetoothPower.h"

#include "platform/ble/Radio.h"

namespace lumo {

bool BluetoothPower::isOn() {
  return platform::ble::Radio::shared()->isPoweredOn();
}

void BluetoothPower::setOn(bool on) {
  platform::ble::Radio::shared()->setPower(on);
}

}  // namespace lumo
