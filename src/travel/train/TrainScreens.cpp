/*
 * Ties class-name texts to view controller types in the screen registry, for the train and
 * passenger screens directly and for the air screens through registerAirScreens().
 */
#include "travel/train/TrainScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "travel/air/AirScreens.h"
#include "travel/passengers/TrainPassengerAddViewController.h"
#include "travel/passengers/TrainPassengerViewController.h"
#include "travel/train/TrainOrderHistoryViewController.h"
#include "travel/train/TrainViewController.h"

namespace lumo {

void registerTravelScreens() {
  // The key is plain text that the compiler does not check against the type, so a renamed class
  // still builds with its old key.
  platform::ScreenRegistry::add<TrainViewController>("TrainViewController");
  platform::ScreenRegistry::add<TrainSearchViewController>("TrainSearchViewController");
  platform::ScreenRegistry::add<TrainOrderHistoryViewController>("TrainOrderHistoryViewController");
  platform::ScreenRegistry::add<TrainPassengerViewController>("TrainPassengerViewController");
  platform::ScreenRegistry::add<TrainPassengerAddViewController>("TrainPassengerAddViewController");
  registerAirScreens();
}

}  // namespace lumo
