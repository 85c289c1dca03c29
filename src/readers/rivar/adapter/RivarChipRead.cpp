/*
 * Turns the current order and the clock into the values a reader command carries, and turns reader
 * answers into callbacks on the adapter passed in. No state is kept here: order data is read from
 * AudioBaseManager at each call, and delayed work waits on the main run loop under the adapter and
 * a key. The polling in whenFree is a chain of afterDelay steps under one key, so cancelling that
 * key between two polls ends the chain.
 */
#include "readers/rivar/adapter/RivarChipRead.h"

#include <cstdio>
#include <ctime>

#include "readers/adapter/AudioBaseManager.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "readers/rivar/facade/ZedAveriController.h"

namespace lumo {

platform::Value RivarChipRead::cardCheckRequest(int timeoutSeconds) {
  return Value::dict(
      {{"checkCardTimeout", timeoutSeconds}, {"orderID", orderIdText()}, {"randomNumber", randomNumber()}});
}

std::string RivarChipRead::orderIdText() {
  return AudioBaseManager::encodeOrderId(AudioBaseManager::currentOrder().orderId);
}

std::string RivarChipRead::randomNumber() {
  return AudioBaseManager::currentOrder().transLogo;
}

std::string RivarChipRead::amountText(int64_t fen) {
  // 32 bytes hold even the longest int64_t amount, 17 digits before the point plus sign, point and
  // decimals; 5 fen gives "0.05".
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f", static_cast<double>(fen) / 100.0);
  return text;
}

std::string RivarChipRead::terminalTime() {
  const std::time_t t = static_cast<std::time_t>(platform::Clock::unixSeconds());
  std::tm tm{};
  localtime_r(&t, &tm);
  // Six two-digit fields make 12 characters, which fit with the terminator.
  char text[16];
  std::strftime(text, sizeof text, "%y%m%d%H%M%S", &tm);
  return text;
}

platform::Value RivarChipRead::onlineRecord(const std::string& tlvHex, bool unwrap70) {
  Value record = rivar::ZedAveriController::decodeTlv(tlvHex);
  // Without a text value under tag 70 the outer record is returned, so callers must be ready for
  // either level.
  if (unwrap70)
    if (const Value* inner = record.find("70"); inner && inner->isString())
      return rivar::ZedAveriController::decodeTlv(inner->asString());
  return record;
}

void RivarChipRead::reportSerial(AudioBaseManager& adapter, const Value& info) {
  const std::string serial = info.isDict() ? info.getString("emvKsn") : std::string();
  // The length test comes first, so substr(4) always leaves exactly 16 characters.
  if (serial.size() == 20) return adapter.didGetKsn(serial.substr(4));
  // What came instead, by its fields' names only.
  std::string fields;
  if (info.isDict())
    for (const auto& [name, value] : info.asDict()) fields += (fields.empty() ? "" : ",") + name;
  LOG_INFO("RivarChipRead", "device information without a serial of 20 characters (fields: {})",
           fields.empty() ? "none" : fields);
  adapter.didGetKsnFaield("获取失败");
}

void RivarChipRead::reportCardNumber(AudioBaseManager& adapter, const std::string& number, const char* failText) {
  if (number.size() < AudioBaseManager::kMinCardNumberLength) adapter.didGetCardNoFaield(failText);
  else adapter.didGetCardNo(number);
}

void RivarChipRead::afterDelay(AudioBaseManager& adapter, double seconds, const char* key,
                               std::function<void(AudioBaseManager&)> work) {
  // The weak reference keeps a pending task from prolonging the adapter's life. The adapter must
  // be owned by a shared_ptr, otherwise the lock fails and the work is silently dropped.
  std::weak_ptr<AudioBaseManager> weak = adapter.weak_from_this();
  platform::RunLoop::main().postDelayed(
      platform::seconds(seconds),
      [weak, work = std::move(work)] {
        // An adapter gone meanwhile (only test instances are destroyed) has nothing left to run.
        if (auto self = weak.lock()) work(*self);
      },
      &adapter, key);
}

// If the controller is free, the work runs inside this call, before it returns. With 50 polls,
// busy is asked up to 50 times, 0.1 s apart, and the next step sends regardless. The key is kept
// as a bare pointer between polls, so it must outlive them, as a string literal does.
void RivarChipRead::whenFree(AudioBaseManager& adapter, const char* key, Check busy, Check current,
                             std::function<void(AudioBaseManager&)> work, int pollsLeft) {
  // A read ended or replaced meanwhile (stopped, failed, another begun) must not send its command.
  if (!current(adapter)) return;
  // Still busy after the last poll: sent anyway, a controller still busy refuses it with its error.
  if (pollsLeft <= 0 || !busy(adapter)) return work(adapter);
  afterDelay(adapter, 0.1, key,
             [key, busy = std::move(busy), current = std::move(current), work = std::move(work),
              pollsLeft](AudioBaseManager& a) { whenFree(a, key, busy, current, work, pollsLeft - 1); });
}

void RivarChipRead::showBatteryAlert(int level) {
  const std::string title =
      level == 0 ? "电量低" : level == 1 ? "电量极低" : "batteryStatus==" + std::to_string(level);
  platform::AlertView::make(title, "为了不影响您的正常使用，请将设备充电后使用", nullptr, std::string("确定"))->show();
}

}  // namespace lumo
