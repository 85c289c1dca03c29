#pragma once
// App items and their two lists: the catalogue in the package ("AppList", key "AppList": groups
// of app items) and the user's home list, a property-list array stored as
// Library/Caches/currentApp3.plist and seeded from the package resource of the same name. Also the
// grid geometry the home screen and the app manager share, and the readers of the item keys
// feature screens take from their menu item.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

inline constexpr const char* kHomeListFile = "currentApp3.plist";
inline constexpr const char* kCatalogueName = "AppList";

struct AppList {
  static std::string homeListPath();
  // Copies the package's default list to the home list file when the file is missing; false when
  // there is still no file afterwards.
  static bool ensureHomeList();
  // The home list (an empty array when missing or unreadable; entries that are not records are
  // left out).
  static platform::Value readHomeList();
  // Replaces the home list file atomically.
  static bool writeHomeList(const platform::Value& items);
  // The catalogue: every group of the package list joined in order.
  static platform::Value catalogue();
};

// Columns of the grid and the side of a tile: the screen width over 80 points (160 on a tablet).
struct GridGeometry {
  int columns = 4;
  double side = 80;
  static GridGeometry current();
};

// What screens opened from an app item read from it.
struct MenuItem {
  // An integer entry ("viewType", "type", "transType"): integer text or number; 0 when absent or
  // not a number.
  static int intValue(const platform::Value& item, const std::string& key);
  static int viewType(const platform::Value& item) { return intValue(item, "viewType"); }
  static int type(const platform::Value& item) { return intValue(item, "type"); }
  static int transType(const platform::Value& item) { return intValue(item, "transType"); }
  static std::optional<std::string> title(const platform::Value& item);
  static std::optional<std::string> url(const platform::Value& item);
  static std::optional<std::string> application(const platform::Value& item);
};

}  // namespace lumo
