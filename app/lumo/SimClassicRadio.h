#pragma once
// The terminal's classic (2.0) Bluetooth radio: the `bt2` commands over the paired accessories
// of the platform stand-in (an accessory reader added by name and kind, taken away, or its link
// dropped).
namespace lumo::app {

void installClassicRadio();

}  // namespace lumo::app
