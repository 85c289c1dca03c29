/*
 * Loads a property list from the application package by name and, in the keyed overload, picks a
 * single entry out of it.
 */
#include "foundation/services/PlistReader.h"

#include "platform/core/Bundle.h"

namespace lumo {

using platform::Value;

std::optional<Value> PlistReader::getDictionary(const std::string& name) {
  auto path = platform::Bundle::pathForResource(name, "plist");
  if (path.empty()) return std::nullopt;
  auto v = Value::readPlistFile(path);
  if (!v || !v->isDict()) return std::nullopt;
  return v;
}

Value PlistReader::getDictionary(const std::string& name, const std::string& key) {
  auto d = getDictionary(name);
  // A list that cannot be loaded gives a default-constructed Value.
  return d ? (*d)[key] : Value();
}

}  // namespace lumo
