#pragma once
// The screens of other subsystems that the personal and security centres open. Each subsystem
// registers its real screen under the class name (ScreenRegistry::add); until one is registered a
// placeholder titled as that screen stands in for it.
#include <string>

#include "platform/ui/ViewController.h"

namespace lumo {

struct AccountScreenOpening {
  // The registered screen of that class, else the placeholder with the screen's title (the class
  // name for a class the table does not know).
  static platform::ViewControllerRef create(const std::string& className);
  static std::string titleOf(const std::string& className);
};

}  // namespace lumo
