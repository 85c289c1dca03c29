#pragma once
// QR codes: a text made into a picture (error correction level H, UTF-8) and codes read from a
// picture (any bar-code kind the decoder knows, texts as UTF-8).
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"

namespace lumo::platform::media {

struct QrCode {
  // The code of `text` drawn black on white into a `side` x `side` picture (modules scaled up,
  // a quiet zone around); nullopt for an empty text or one too long for a code.
  static std::optional<Bitmap> encode(const std::string& text, int side = 800, std::string* error = nullptr);
  // The text of the first code found in the picture; nullopt when none is found.
  static std::optional<std::string> decode(const Bitmap& picture);
};

}  // namespace lumo::platform::media
