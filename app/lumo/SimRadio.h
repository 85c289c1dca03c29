#pragma once
// The terminal's Bluetooth radio: the `ble` commands over the simulated radio (power, the
// devices in range, their signal, dropped links) and the radio itself, on and empty at start.
namespace lumo::app {

void installRadio();

}  // namespace lumo::app
