#include "payment/BluetoothPower.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/ble/Radio.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo {

namespace {

namespace ble = platform::ble;

// A central of its own hears the radio's state: its first report and every change, on the main
// loop.
class PowerWatch : public ble::CentralManagerDelegate {
 public:
  PowerWatch() : central_(std::make_unique<ble::CentralManager>(this, nullptr)) {}

  void add(std::function<void()> then) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(then));
  }

  void centralManagerDidUpdateState(ble::ManagerState state) override {
    if (state == ble::ManagerState::PoweredOn) runWaiting();
  }

  // Runs the steps waiting now (those they ask for wait for the next report).
  void runWaiting() {
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      due.swap(waiting_);
    }
    for (auto& then : due) then();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;
  std::unique_ptr<ble::CentralManager> central_;  // last: its reports stop before the rest goes
};

struct Shared {
  std::mutex mutex;
  std::shared_ptr<PowerWatch> watch;
};

Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("BluetoothPower", [p] {
      std::lock_guard lock(p->mutex);
      p->watch.reset();
    });
    return p;
  }();
  return *s;
}

}  // namespace

bool BluetoothPower::isOn() {
  return platform::ble::Radio::shared()->isPoweredOn();
}

bool BluetoothPower::isResetting() {
  return platform::ble::Radio::shared()->state() == platform::ble::ManagerState::Resetting;
}

void BluetoothPower::setOn(bool on) {
  platform::ble::Radio::shared()->setPower(on);
}

void BluetoothPower::whenOn(std::function<void()> then) {
  std::shared_ptr<PowerWatch> watch;
  {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    // A new watch reports the radio's state first: with Bluetooth on, that runs the step.
    if (!s.watch) s.watch = std::make_shared<PowerWatch>();
    watch = s.watch;
  }
  watch->add(std::move(then));
  if (isOn()) {
    // On already: the step runs from the main loop, never inside this call.
    std::weak_ptr<PowerWatch> weak = watch;
    platform::RunLoop::main().post([weak] {
      if (auto w = weak.lock()) w->runWaiting();
    });
  }
}

}  // namespace lumo
