#pragma once
// Property lists of the application package.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

struct PlistReader {
  static std::optional<platform::Value> getDictionary(const std::string& name);
  static platform::Value getDictionary(const std::string& name, const std::string& key);
};

}  // namespace lumo
