/*
 * Turns hex colour texts into colours, black where the conversion gives no value, and builds
 * coloured labels that are added to a parent and returned.
 */
#include "shell/Palette.h"

#include "shell/ImageUtils.h"

namespace lumo {

using namespace lumo::platform;

Color paletteColor(const char* hex) {
  return UtilsUI::colorWithHexString(hex).value_or(Color::black());
}

std::shared_ptr<Label> paletteLabel(View& parent, const char* name, Rect frame, const char* colour) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(name);
  label->setTextColor(paletteColor(colour));
  parent.addSubview(label);
  return label;
}

}  // namespace lumo
