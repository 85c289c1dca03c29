#pragma once
// A decoded picture: width and height in pixels, RGBA bytes (8 bits per channel, rows top to
// bottom, not premultiplied) and the scale of the picture (2 for a "@2x" picture).
#include <cstdint>
#include <optional>
#include <vector>

namespace lumo::platform::media {

using Bytes = std::vector<uint8_t>;

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct Bitmap {
  // Largest side and largest pixel count accepted from any decoder or scaler.
  static constexpr int kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = 40'000'000;

  int width = 0;
  int height = 0;
  Bytes rgba;  // width * height * 4 bytes
  double scale = 1.0;

  bool empty() const { return width <= 0 || height <= 0; }
  // Size in points (pixels divided by the scale).
  double pointWidth() const { return scale > 0 ? width / scale : width; }
  double pointHeight() const { return scale > 0 ? height / scale : height; }

  Rgba pixel(int x, int y) const;
  void setPixel(int x, int y, Rgba c);

  // A picture of one colour; nullopt when the size is not acceptable.
  static std::optional<Bitmap> filled(int width, int height, Rgba colour, double scale = 1.0);
  static bool acceptableSize(int64_t width, int64_t height);
};

// The picture drawn into exactly width x height pixels (stretched, aspect ratio not kept),
// bilinear. nullopt for an empty source or an unacceptable size.
std::optional<Bitmap> scaleTo(const Bitmap& source, int width, int height);
// The same with the size in points; the result keeps the source's scale.
std::optional<Bitmap> scaleToPoints(const Bitmap& source, double width, double height);

}  // namespace lumo::platform::media
