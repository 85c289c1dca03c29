#pragma once
// The application package: the resources folder and the Info values.
// The folder is setResourcesDir(), else LUMO_RESOURCES, else resources/ or ../resources beside
// the running binary, else the source tree's resources/.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo::platform {

class Bundle {
 public:
  static std::string resourcesDir();
  static void setResourcesDir(const std::string& dir);
  // Path of a resource by name and extension ("OEM", "plist"); empty when absent. A file in a
  // sub-folder is found by its name too (shallowest first); names with ".." or a leading '/' are
  // refused.
  static std::string pathForResource(const std::string& name, const std::string& ext);
  // A property list resource ("DataList") or a JSON resource ("Cities"); nullopt when absent or
  // unreadable.
  static std::optional<Value> plist(const std::string& name);
  static std::optional<Value> json(const std::string& name);

  // Info values (Info.plist in the resources): CFBundleShortVersionString, CFBundleVersion,
  // CFBundleIdentifier, CFBundleDisplayName, CFBundleURLTypes ... The reference returned by
  // info() stays valid until the next overrideInfo(), setResourcesDir() or reset().
  static const Value& info();
  static Value infoValue(const std::string& key);
  static std::string shortVersion();
  static std::string identifier();
  static std::string displayName();
  // Tests: replace single Info values (null removes one).
  static void overrideInfo(const std::string& key, Value value);
  // Forgets the folder setting, the Info overrides and what was read.
  static void reset();
};

}  // namespace lumo::platform
