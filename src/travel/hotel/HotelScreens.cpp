/*
 * Registers two hotel screens under their class names, so ScreenRegistry can find them once
 * registerHotelScreens has run.
 */
#include "travel/hotel/HotelScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "travel/hotel/HotelOrderListViewController.h"
#include "travel/hotel/HotelViewController.h"

namespace lumo {

void registerHotelScreens() {
  platform::ScreenRegistry::add<HotelViewController>("HotelViewController");
  platform::ScreenRegistry::add<HotelOrderListViewController>("HotelOrderListViewController");
}

}  // namespace lumo
