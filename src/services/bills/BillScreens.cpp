#include "services/bills/BillScreens.h"

#include "platform/ui/ScreenRegistry.h"
#include "services/bills/GongJiaoViewController.h"

namespace lumo {

void registerBillScreens() {
  using platform::ScreenRegistry;
  ScreenRegistry::add<GongJiaoViewController>("GongJiaoViewController");
}

}  // namespace lumo
