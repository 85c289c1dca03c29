#pragma once
// Whether the phone's Bluetooth is switched on, as the Bluetooth reader manager asks before each
// detection, serial request and scan. A stand-in switch until the Bluetooth radio is part of the
// platform: on at start, turned by tests (and the terminal) with setOn.
namespace lumo {

class BluetoothPower {
 public:
  static bool isOn();
  static void setOn(bool on);
};

}  // namespace lumo
