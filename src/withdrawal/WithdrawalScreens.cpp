#include "withdrawal/WithdrawalScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "withdrawal/WithdrawUserInfoViewController.h"

namespace lumo {

void registerWithdrawalScreens() {
  using platform::ScreenRegistry;
  ScreenRegistry::add<WithdrawUserInfoViewController>("WithdrawUserInfoViewController");
}

}  // namespace lumo
