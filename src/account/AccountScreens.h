#pragma once
// The account screens by class name, for the screen registry (the application delegate opens the
// login screen by name; the terminal can open any of them), and the way the account screens open
// the screens of other subsystems.
#include <string>

#include "platform/ui/ViewController.h"

namespace lumo {

void registerAccountScreens();

// The identity form of the withdrawal subsystem takes its mode from the security centre: with
// false it only shows and saves the identity (no cash query, no continuation to the card list).
class GetCashOption {
 public:
  virtual ~GetCashOption() = default;
  virtual void setIsGetCash(bool isGetCash) = 0;
};

// The screens of other subsystems that the personal and security centres open. Each subsystem
// registers its real screen under the class name (ScreenRegistry::add); until one is registered a
// placeholder titled as that screen stands in for it.
struct AccountScreenOpening {
  // The registered screen of that class, else the placeholder with the title of the table below
  // (the class name for a class the table does not know).
  static platform::ViewControllerRef create(const std::string& className);
  static std::string titleOf(const std::string& className);
};

}  // namespace lumo
