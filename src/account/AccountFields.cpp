/*
 * Builds a rounded text field with its frame, outlet name and placeholder set, and returns it
 * without adding it to a view.
 */
#include "account/AccountFields.h"

namespace lumo {

std::shared_ptr<platform::TextField> makeFormField(const std::string& outlet, const std::string& placeholder,
                                                   platform::Rect frame) {
  auto field = std::make_shared<platform::TextField>(frame);
  field->setOutletName(outlet);
  field->setPlaceholder(placeholder);
  field->setBorderStyle(platform::BorderStyle::RoundedRect);
  return field;
}

}  // namespace lumo
