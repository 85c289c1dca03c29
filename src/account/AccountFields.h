#pragma once
// Building blocks shared by the account forms.
#include <memory>
#include <string>

#include "platform/ui/TextField.h"

namespace lumo {

// A rounded text field of the given class with its outlet name and placeholder.
template <class Field = platform::TextField>
std::shared_ptr<Field> makeFormField(const std::string& outlet, const std::string& placeholder,
                                     platform::Rect frame) {
  auto field = std::make_shared<Field>(frame);
  field->setOutletName(outlet);
  field->setPlaceholder(placeholder);
  field->setBorderStyle(platform::BorderStyle::RoundedRect);
  return field;
}

}  // namespace lumo
