#include "account/AccountScreens.h"

#include "account/FindPasswordViewController.h"
#include "account/LoginViewController.h"
#include "account/RegisterViewController.h"
#include "account/ResetPasswordViewController.h"
#include "platform/ui/ScreenRegistry.h"

namespace lumo {

void registerAccountScreens() {
  using platform::ScreenRegistry;
  ScreenRegistry::add<LoginViewController>("LoginViewController");
  ScreenRegistry::add<RegisterViewController>("RegisterViewController");
  ScreenRegistry::add<FindPasswordViewController>("FindPasswordViewController");
  ScreenRegistry::add<ResetPasswordViewController>("ResetPasswordViewController");
}

}  // namespace lumo
