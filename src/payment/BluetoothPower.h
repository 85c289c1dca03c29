#pragma once
// Whether the phone's Bluetooth is switched on, as the Bluetooth reader manager asks before each
// detection, serial request and scan: the radio's power (on at start; turned by tests with setOn
// and in the terminal with `ble on|off`). A step that waits for Bluetooth is run when it comes on.
#include <functional>

namespace lumo {

class BluetoothPower {
 public:
  static bool isOn();
  // Bluetooth resetting for a moment: off, and on again by itself.
  static bool isResetting();
  static void setOn(bool on);
  // Runs `then` on the main loop once Bluetooth is on: at the next report of the radio that it is
  // on (at once, in a later turn of the main loop, when it is on already). Each call waits on its
  // own; the steps run in the order they were asked for.
  static void whenOn(std::function<void()> then);
};

}  // namespace lumo
