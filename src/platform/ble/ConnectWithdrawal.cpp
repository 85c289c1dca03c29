/*
 * Keeps a locked list of peripherals whose connect was given up: withdrawing marks one there and
 * then cancels it, and a disconnection report or a new connection uses the mark up.
 */
#include "platform/ble/ConnectWithdrawal.h"

#include <algorithm>

namespace lumo::platform::ble {

void ConnectWithdrawal::withdraw(CentralManager& central, const PeripheralRef& peripheral) {
  if (!peripheral || peripheral->state() == PeripheralState::Disconnected) return;
  {
    // Marked before the cancel: a connect that comes up meanwhile is closed by it and reports.
    std::lock_guard lock(mutex_);
    // At most one entry per peripheral, so one take clears it even after two withdrawals.
    if (std::find(withdrawn_.begin(), withdrawn_.end(), peripheral) == withdrawn_.end())
      withdrawn_.push_back(peripheral);
  }
  // Called with the lock released, so take can run meanwhile.
  central.cancelPeripheralConnection(peripheral);
}

bool ConnectWithdrawal::take(const PeripheralRef& peripheral) {
  std::lock_guard lock(mutex_);
  auto it = std::find(withdrawn_.begin(), withdrawn_.end(), peripheral);
  if (!peripheral || it == withdrawn_.end()) return false;
  withdrawn_.erase(it);
  return true;
}

bool ConnectWithdrawal::isWithdrawnLink(const PeripheralRef& peripheral) {
  return take(peripheral);
}

void ConnectWithdrawal::connected(const PeripheralRef& peripheral) {
  take(peripheral);
}

}  // namespace lumo::platform::ble
