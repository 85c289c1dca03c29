#pragma once
// Building blocks shared by the account forms.
#include <memory>
#include <string>

#include "platform/ui/TextField.h"

namespace lumo {

// A rounded text field with its outlet name and placeholder.
std::shared_ptr<platform::TextField> makeFormField(const std::string& outlet, const std::string& placeholder,
                                                   platform::Rect frame);

}  // namespace lumo
