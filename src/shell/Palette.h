#pragma once
// The fixed text colours of the application's small views and form fields.
#include <memory>

#include "platform/ui/Label.h"

namespace lumo {

// Fixed text colours of the small views.
namespace palette {
inline constexpr const char* kHelpText = "ddccff";
inline constexpr const char* kFormField = "6f7278";
inline constexpr const char* kRecordBrown = "833b17";
inline constexpr const char* kRecordMain = "3e2c5c";
inline constexpr const char* kRecordSecondary = "84799a";
}  // namespace palette

platform::Color paletteColor(const char* hex);

// A label in one of the palette colours, named for outlet lookup and added to `parent`.
std::shared_ptr<platform::Label> paletteLabel(platform::View& parent, const char* name, platform::Rect frame,
                                              const char* colour);

}  // namespace lumo
