#include "foundation/services/DataCenter.h"

#include <mutex>

#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::Value;

void DataCenter::setStrValue(const Value& value, const std::string& key) {
  std::lock_guard lock(platform::ClassLock::of("DataCenter"));
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(key, value);
  defaults.synchronize();
}

std::string DataCenter::getStrValue(const std::string& key) {
  std::lock_guard lock(platform::ClassLock::of("DataCenter"));
  Value v = platform::UserDefaults::standard().object(key);
  if (v.isNull()) return "(null)";
  // A list, dictionary, date or data has no plain text here: written as its JSON text (dates as
  // ISO text, data as Base64) instead of the empty text, which would lose the stored value.
  if (v.isArray() || v.isDict() || v.isDate() || v.isBytes()) return v.toJsonString();
  return v.asString();
}

void DataCenter::setBtnItemDic(const Value& dictionary) {
  std::lock_guard lock(platform::ClassLock::of("DataCenter"));
  auto& defaults = platform::UserDefaults::standard();
  defaults.set("KEY_BTN_ITEM", dictionary);
  defaults.synchronize();
}

Value DataCenter::getBtnItemDic() {
  std::lock_guard lock(platform::ClassLock::of("DataCenter"));
  Value v = platform::UserDefaults::standard().dictionary("KEY_BTN_ITEM");
  return v.isDict() ? v : Value::dict();
}

}  // namespace lumo
