#pragma once
// One-dimensional bar codes drawn from a text (Code 128). The drawing library is loaded by the
// first drawing, not at start-up.
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"

namespace lumo::platform::media {

struct BarCode {
  // The Code 128 symbol of `text`, black on white with a quiet zone, each module `moduleWidth`
  // pixels wide; nullopt for an empty text, one the symbology cannot carry, or when the drawing
  // library is missing (with the reason in `error`).
  static std::optional<Bitmap> code128(const std::string& text, int moduleWidth = 4, std::string* error = nullptr);
};

}  // namespace lumo::platform::media
