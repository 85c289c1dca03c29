/*
 * Decides whether an operation may be sent, from a table kept in the user defaults. A caller
 * builds a key with keyFor and passes it to skipByRequest, which finds the entry through
 * getControlDic; for an operation switched off it shows the stored reason and returns true,
 * telling the caller to drop the request. Without a table, or without an entry for the key, the
 * operation goes ahead.
 */
#include "foundation/records/ModelTradeControl.h"

#include <mutex>

#include "foundation/protocol/UiHooks.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::Value;

namespace {
std::recursive_mutex& region() {
  return platform::ClassLock::of("ModelTradeControl");
}
}  // namespace

// With both ids left at their default, "GetPublicNotice" gives
// "GetPublicNotice.Req_1111111111_1111111111"; the table is searched for exactly this text.
std::string ModelTradeControl::keyFor(const std::string& operation, const std::string& productId,
                                      const std::string& merchantId) {
  return operation + ".Req_" + productId + "_" + merchantId;
}

std::optional<Value> ModelTradeControl::getModelTradeControlData() {
  std::lock_guard lock(region());
  Value table = platform::UserDefaults::standard().object(kTradeControlDataKey);
  if (table.isNull()) return std::nullopt;
  return table;
}

void ModelTradeControl::setModelTradeControlData(const Value& table) {
  std::lock_guard lock(region());
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kTradeControlDataKey, table);
  defaults.synchronize();
}

std::optional<Value> ModelTradeControl::getControlDic(const std::string& key) {
  auto table = getModelTradeControlData();
  if (!table) return std::nullopt;
  const Value* entry = table->find(key);
  if (!entry || entry->isNull()) return std::nullopt;
  return *entry;
}

bool ModelTradeControl::skipByRequest(const std::string& key) {
  auto entry = getControlDic(key);
  // Only the text "1" switches off: a number or flag that reads as 1 is another value, allowed.
  if (!entry || !(*entry)["status"].isString() || (*entry)["status"].asString() != "1") return false;
  UiHooks::current().showAlert("友情提示", (*entry)["reason"].asString(), "确定");
  return true;
}

}  // namespace lumo
