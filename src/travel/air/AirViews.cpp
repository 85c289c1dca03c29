/*
 * Builds named labels and shows a date picker that is created once and then reused.
 */
#include "travel/air/AirViews.h"

#include "platform/ui/NavigationController.h"

namespace lumo {

using namespace lumo::platform;

std::shared_ptr<Label> addOutletLabel(View& parent, Rect frame, const char* outlet) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  parent.addSubview(label);
  return label;
}

// The host view and the delegate are settled on the first call; later calls reuse the caller's
// shade and set only its tag and types before showing it.
void showDatePicker(ViewController& screen, std::shared_ptr<PickerShadowView>& shade, PickerDelegate* delegate,
                    int tag) {
  if (!shade) {
    auto* nav = screen.navigationController();
    View& host = nav ? nav->view() : screen.view();
    shade = std::make_shared<PickerShadowView>(host.bounds());
    shade->setDelegate(delegate);
    host.addSubview(shade);
  }
  shade->setTag(tag);
  shade->setPickerType(1);
  shade->setAnimationType(1);
  shade->showContentView(true);
}

}  // namespace lumo
