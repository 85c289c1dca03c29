/*
 * Ties each screen's name to its class in the registry; the list and detail screens are not
 * registered here.
 */
#include "mall/gift/GiftScreens.h"

#include "mall/gift/GiftMainVC.h"
#include "mall/gift/GiftSearchVC.h"
#include "mall/gift/GiftSendingVC.h"
#include "platform/ui/ScreenRegistry.h"

namespace lumo {

void registerGiftScreens() {
  using platform::ScreenRegistry;
  ScreenRegistry::add<GiftMainVC>("GiftMainVC");
  ScreenRegistry::add<GiftSendingVC>("GiftSendingVC");
  ScreenRegistry::add<GiftSearchVC>("GiftSearchVC");
}

}  // namespace lumo
