#pragma once
// Screens created by class name. A screen that takes a menu item or a root address derives from
// MenuItemReceiver or RootUrlReceiver; the registry knows which do.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/ViewController.h"

namespace lumo::platform {

class MenuItemReceiver {
 public:
  virtual ~MenuItemReceiver() = default;
  virtual void setMenuItem(const Value& item) = 0;
};

class RootUrlReceiver {
 public:
  virtual ~RootUrlReceiver() = default;
  virtual void setRootUrl(const std::string& url) = 0;
};

class ScreenRegistry {
 public:
  using Factory = std::function<ViewControllerRef()>;

  static void registerScreen(const std::string& className, Factory factory, bool acceptsMenuItem = false,
                             bool acceptsRootUrl = false);
  // Registers T (default-constructed), noting from its bases whether it takes a menu item or a
  // root address.
  template <class T>
  static void add(const std::string& className) {
    registerScreen(
        className, [] { return std::make_shared<T>(); }, std::is_base_of_v<MenuItemReceiver, T>,
        std::is_base_of_v<RootUrlReceiver, T>);
  }
  static void unregisterScreen(const std::string& className);
  // Runs `registrar` (which registers screens) when a screen not registered yet is first asked
  // for, or the list of names, or before the next direct registration or removal (which so wins,
  // as it would had the registrar run at once): a program registers at start the screens it shows
  // first and leaves the rest for later.
  static void registerLater(std::function<void()> registrar);

  static bool contains(const std::string& className);
  static bool acceptsMenuItem(const std::string& className);
  static bool acceptsRootUrl(const std::string& className);
  static std::vector<std::string> names();

  // A new screen of that class, or null when the name is unknown.
  static ViewControllerRef create(const std::string& className);
  // The same, then hands the menu item and root address to a screen that takes them (an empty
  // address or a null item is not handed over).
  static ViewControllerRef create(const std::string& className, const Value& menuItem,
                                  const std::string& rootUrl);
};

}  // namespace lumo::platform
