/*
 * Ties four bill and traffic screen classes to the text names under which the screen registry
 * knows them; it has to run before one of these screens is asked for by name.
 */
#include "services/bills/BillScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "services/bills/GongJiaoViewController.h"
#include "services/bills/TrafficCityListViewController.h"
#include "services/bills/TrafficFinesViewController.h"
#include "services/bills/TrafficListViewController.h"

namespace lumo {

void registerBillScreens() {
  using platform::ScreenRegistry;
  ScreenRegistry::add<GongJiaoViewController>("GongJiaoViewController");
  ScreenRegistry::add<TrafficFinesViewController>("TrafficFinesViewController");
  ScreenRegistry::add<TrafficCityListViewController>("TrafficCityListViewController");
  ScreenRegistry::add<TrafficListViewController>("TrafficListViewController");
}

}  // namespace lumo
