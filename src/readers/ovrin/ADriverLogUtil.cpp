/*
 * Routes driver log lines to one process-wide receiver. Each log call goes through receiverFor,
 * which tests the switch and copies the receiver's shared pointer under the lock, and then calls
 * that receiver unlocked. The setters change the same locked state, so a new receiver or switch
 * value counts from the next line on.
 */
#include "readers/ovrin/ADriverLogUtil.h"

#include <mutex>

#include "platform/core/Singletons.h"

namespace lumo::ovrin {

namespace {

struct LogSwitchboard {
  // Crash mended: lines also come from the Bluetooth parse threads, where an unlocked receiver
  // replaced meanwhile could be released while in use.
  std::mutex mutex;
  std::shared_ptr<ADriverLog> receiver;
  bool debug = false;
  bool info = false;
};

LogSwitchboard& switchboard() {
  // Built once on first use and never deleted, so a thread that still logs while the process exits
  // finds a live mutex.
  static auto* s = [] {
    auto* board = new LogSwitchboard();
    platform::Singletons::registerReset("ovrin.ADriverLogUtil", [board] {
      std::lock_guard lock(board->mutex);
      board->receiver.reset();
      // Only the contents go back to their start values; the board stays, because the reset
      // callback and callers hold its address.
      board->debug = board->info = false;
    });
    return board;
  }();
  return *s;
}

// The receiver when the line passes its switch.
std::shared_ptr<ADriverLog> receiverFor(bool LogSwitchboard::*flag) {
  auto& s = switchboard();
  std::lock_guard lock(s.mutex);
  // Error lines pass a null flag and so skip the switch test.
  if (flag && !(s.*flag)) return nullptr;
  // The returned copy keeps the receiver alive through the caller's log call even if it is
  // replaced meanwhile.
  return s.receiver;
}

}  // namespace

void ADriverLogUtil::setAdriverLog(std::shared_ptr<ADriverLog> receiver) {
  auto& s = switchboard();
  std::lock_guard lock(s.mutex);
  s.receiver = std::move(receiver);
}

void ADriverLogUtil::setDebugFlag(bool on) {
  auto& s = switchboard();
  std::lock_guard lock(s.mutex);
  s.debug = on;
}

void ADriverLogUtil::setInfoFlag(bool on) {
  auto& s = switchboard();
  std::lock_guard lock(s.mutex);
  s.info = on;
}

void ADriverLogUtil::logDebug(const std::string& tag, const std::string& message,
                              const std::optional<std::string>& exception) {
  if (auto r = receiverFor(&LogSwitchboard::debug)) r->logDebug(tag, message, exception);
}

void ADriverLogUtil::logInfo(const std::string& tag, const std::string& message,
                             const std::optional<std::string>& exception) {
  if (auto r = receiverFor(&LogSwitchboard::info)) r->logInfo(tag, message, exception);
}

void ADriverLogUtil::logError(const std::string& tag, const std::string& message,
                              const std::optional<std::string>& exception) {
  if (auto r = receiverFor(nullptr)) r->logError(tag, message, exception);
}

}  // namespace lumo::ovrin
