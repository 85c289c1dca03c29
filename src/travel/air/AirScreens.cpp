/*
 * Ties two plane screen classes to their names in the screen registry; this must run before either
 * is opened by name.
 */
#include "travel/air/AirScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "travel/air/PlaneOrderViewController.h"
#include "travel/air/PlaneViewController.h"

namespace lumo {

void registerAirScreens() {
  platform::ScreenRegistry::add<PlaneViewController>("PlaneViewController");
  platform::ScreenRegistry::add<PlaneOrderViewController>("PlaneOrderViewController");
}

}  // namespace lumo
