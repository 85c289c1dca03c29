#include "payment/BluetoothPower.h"

#include <atomic>

#include "platform/core/Singletons.h"

namespace lumo {

namespace {
std::atomic<bool>& power() {
  static std::atomic<bool>* on = [] {
    auto* p = new std::atomic<bool>(true);
    platform::Singletons::registerReset("BluetoothPower", [p] { p->store(true); });
    return p;
  }();
  return *on;
}
}  // namespace

bool BluetoothPower::isOn() {
  return power().load();
}

void BluetoothPower::setOn(bool on) {
  power().store(on);
}

}  // namespace lumo
