#pragma once
// The application's folders under one home root: Documents, Library/Caches, Library/appCrash,
// Library/Preferences, tmp. The root comes from setHome(), else the environment variable
// LUMO_HOME, else $XDG_DATA_HOME/lumo (or ~/.local/share/lumo). Folders are created on use.
#include <string>

namespace lumo::platform {

class Paths {
 public:
  static std::string home();
  // The home root home() gives, without making sure it exists (no disk access).
  static std::string homeRoot();
  static void setHome(const std::string& root);
  static std::string documents();
  static std::string caches();
  static std::string library();
  static std::string preferences();
  static std::string appCrash();
  static std::string tmp();
  // Joins with '/'.
  static std::string join(const std::string& a, const std::string& b);
  // Creates the folder and its parents (mode 0700); returns false on failure.
  static bool ensureDir(const std::string& path);
  // True when `name` is a plain file name from outside text: not empty, no '/', '\\', NUL, not
  // "." or "..", at most 255 bytes, only letters, digits and "._-@+".
  static bool isSafeFileName(const std::string& name);
};

}  // namespace lumo::platform
