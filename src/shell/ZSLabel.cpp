/*
 * Gives a label its palette text colour during construction, with or without a frame.
 */
#include "shell/ZSLabel.h"

#include "shell/Palette.h"

namespace lumo {

using namespace lumo::platform;

ZSLabel::ZSLabel() {
  setTextColor(paletteColor(palette::kRecordBrown));
}

ZSLabel::ZSLabel(Rect frame) : Label(frame) {
  setTextColor(paletteColor(palette::kRecordBrown));
}

}  // namespace lumo
