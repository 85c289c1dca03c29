#pragma once
// Small view helpers the air screens share.
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "shell/lists/PickerShadowView.h"

namespace lumo {

// A label named `outlet`, added to `parent`.
std::shared_ptr<platform::Label> addOutletLabel(platform::View& parent, platform::Rect frame, const char* outlet);

// Slides the date-only picker in over the navigation controller's view (or `screen`'s own), the
// shade made on first use with `delegate`; each showing rebuilds the picker, which asks the
// delegate for its bounds again.
void showDatePicker(platform::ViewController& screen, std::shared_ptr<PickerShadowView>& shade,
                    PickerDelegate* delegate, int tag = 0);

}  // namespace lumo
