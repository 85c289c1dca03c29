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
  return v.isNull() ? "(null)" : v.asString();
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
