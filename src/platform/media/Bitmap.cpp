#include "platform/media/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace lumo::platform::media {

bool Bitmap::acceptableSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

Rgba Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const size_t i = (static_cast<size_t>(y) * width + x) * 4;
  if (i + 3 >= rgba.size()) return {0, 0, 0, 0};
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void Bitmap::setPixel(int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const size_t i = (static_cast<size_t>(y) * width + x) * 4;
  if (i + 3 >= rgba.size()) return;
  rgba[i] = c.r;
  rgba[i + 1] = c.g;
  rgba[i + 2] = c.b;
  rgba[i + 3] = c.a;
}

std::optional<Bitmap> Bitmap::filled(int width, int height, Rgba colour, double scale) {
  if (!acceptableSize(width, height)) return std::nullopt;
  Bitmap b;
  b.width = width;
  b.height = height;
  b.scale = scale > 0 ? scale : 1.0;
  b.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < b.rgba.size(); i += 4) {
    b.rgba[i] = colour.r;
    b.rgba[i + 1] = colour.g;
    b.rgba[i + 2] = colour.b;
    b.rgba[i + 3] = colour.a;
  }
  return b;
}

std::optional<Bitmap> scaleTo(const Bitmap& source, int width, int height) {
  if (source.empty() || !Bitmap::acceptableSize(width, height)) return std::nullopt;
  if (source.rgba.size() < static_cast<size_t>(source.width) * source.height * 4) return std::nullopt;
  Bitmap out;
  out.width = width;
  out.height = height;
  out.scale = source.scale;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  if (width == source.width && height == source.height) {
    out.rgba.assign(source.rgba.begin(), source.rgba.begin() + out.rgba.size());
    return out;
  }
  const double sx = static_cast<double>(source.width) / width;
  const double sy = static_cast<double>(source.height) / height;
  for (int y = 0; y < height; ++y) {
    // Sample at pixel centres, clamped to the source.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(source.height - 1));
    const int y0 = static_cast<int>(fy);
    const int y1 = std::min(y0 + 1, source.height - 1);
    const double wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(source.width - 1));
      const int x0 = static_cast<int>(fx);
      const int x1 = std::min(x0 + 1, source.width - 1);
      const double wx = fx - x0;
      const uint8_t* p00 = &source.rgba[(static_cast<size_t>(y0) * source.width + x0) * 4];
      const uint8_t* p01 = &source.rgba[(static_cast<size_t>(y0) * source.width + x1) * 4];
      const uint8_t* p10 = &source.rgba[(static_cast<size_t>(y1) * source.width + x0) * 4];
      const uint8_t* p11 = &source.rgba[(static_cast<size_t>(y1) * source.width + x1) * 4];
      uint8_t* d = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) {
        const double top = p00[c] * (1 - wx) + p01[c] * wx;
        const double bottom = p10[c] * (1 - wx) + p11[c] * wx;
        d[c] = static_cast<uint8_t>(std::clamp(std::lround(top * (1 - wy) + bottom * wy), 0L, 255L));
      }
    }
  }
  return out;
}

std::optional<Bitmap> scaleToPoints(const Bitmap& source, double width, double height) {
  const double s = source.scale > 0 ? source.scale : 1.0;
  const double w = std::round(width * s);
  const double h = std::round(height * s);
  if (!(w >= 1 && h >= 1 && w <= Bitmap::kMaxSide && h <= Bitmap::kMaxSide)) return std::nullopt;
  return scaleTo(source, static_cast<int>(w), static_cast<int>(h));
}

}  // namespace lumo::platform::media
