/*
 * Fills the platform's screen registry with one entry per top-up screen, pairing a text name with
 * a class. The function keeps no state of its own and builds no screen itself.
 */
#include "services/topup/TopUpScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "services/topup/GameChargeViewController.h"
#include "services/topup/GameDetailViewController.h"
#include "services/topup/JiFenChargeViewController.h"
#include "services/topup/NetflowMainViewController.h"
#include "services/topup/NetflowOrderViewController.h"
#include "services/topup/NetflowRecordViewController.h"
#include "services/topup/NetflowViewController.h"
#include "services/topup/PhoneViewController.h"
#include "services/topup/QQCoinViewController.h"

namespace lumo {

void registerTopUpScreens() {
  using platform::ScreenRegistry;
  // The compiler checks the class in the angle brackets but not the text beside it, so renaming a
  // class leaves its old text in place until that is edited too.
  ScreenRegistry::add<PhoneViewController>("PhoneViewController");
  // The constructor of this class passes the same text to its base, so the name is written in two
  // places.
  ScreenRegistry::add<QQCoinViewController>("QQCoinViewController");
  ScreenRegistry::add<GameChargeViewController>("GameChargeViewController");
  ScreenRegistry::add<GameDetailViewController>("GameDetailViewController");
  ScreenRegistry::add<NetflowMainViewController>("NetflowMainViewController");
  ScreenRegistry::add<NetflowViewController>("NetflowViewController");
  ScreenRegistry::add<NetflowOrderViewController>("NetflowOrderViewController");
  ScreenRegistry::add<NetflowRecordViewController>("NetflowRecordViewController");
  ScreenRegistry::add<JiFenChargeViewController>("JiFenChargeViewController");
}

}  // namespace lumo
