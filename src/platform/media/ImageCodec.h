#pragma once
// Picture codecs: PNG and JPEG in both directions, GIF frames for reading. Every decoder checks
// the sizes the data claims before allocating and answers nullopt for anything malformed.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/media/Bitmap.h"

namespace lumo::platform::media {

enum class ImageFormat { Unknown, Png, Jpeg, Gif };

// The format by the data's signature.
ImageFormat sniffFormat(const Bytes& data);

std::optional<Bitmap> decodePng(const Bytes& data);
std::optional<Bytes> encodePng(const Bitmap& bitmap);

std::optional<Bitmap> decodeJpeg(const Bytes& data);
// Quality 0.0 .. 1.0 (values outside are clamped). JPEG has no alpha: transparent pixels are laid
// over white.
std::optional<Bytes> encodeJpeg(const Bitmap& bitmap, double quality);

struct GifFrame {
  Bitmap bitmap;       // the whole canvas after this frame was drawn
  double delay = 0.0;  // seconds this frame is shown
};
// Every frame of a GIF composed onto the logical screen (disposal and transparency applied).
std::optional<std::vector<GifFrame>> decodeGifFrames(const Bytes& data);

// Any of the three formats (the first frame of a GIF). `scale` becomes the picture's scale.
std::optional<Bitmap> decodeImage(const Bytes& data, double scale = 1.0);
// Reads and decodes a file; "@2x" / "@3x" before the extension gives the scale.
std::optional<Bitmap> decodeImageFile(const std::string& path);

}  // namespace lumo::platform::media
