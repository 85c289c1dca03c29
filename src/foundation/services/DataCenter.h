#pragma once
// Small values kept in the user defaults.
#include <string>

#include "platform/core/Value.h"

namespace lumo {

struct DataCenter {
  static void setStrValue(const platform::Value& value, const std::string& key);
  static std::string getStrValue(const std::string& key);
  static void setBtnItemDic(const platform::Value& dictionary);
  static platform::Value getBtnItemDic();
};

}  // namespace lumo
