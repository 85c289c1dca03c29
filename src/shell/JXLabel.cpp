/*
 * Both constructors set the same help text colour and clear background, so a label looks alike
 * with or without a frame.
 */
#include "shell/JXLabel.h"

#include "shell/Palette.h"

namespace lumo {

using namespace lumo::platform;

JXLabel::JXLabel() {
  setTextColor(paletteColor(palette::kHelpText));
  setBackgroundColor(Color::clear());
}

JXLabel::JXLabel(Rect frame) : Label(frame) {
  setTextColor(paletteColor(palette::kHelpText));
  setBackgroundColor(Color::clear());
}

}  // namespace lumo
