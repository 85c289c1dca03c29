#pragma once
// Whether the phone's Bluetooth is switched on, as the Bluetooth reader manager asks before each
// detection, serial request and scan: the radio's power (on at start; turned by tests with setOn
// and in the terminal with `ble on|off`).
namespace lumo {

class BluetoothPower {
 public:
  static bool isOn();
  static void setOn(bool on);
};

}  // namespace lumo
