/*
 * Does the pixel work of Bitmap: bounded access to single pixels, solid fills, reduction by
 * averaging and bilinear resizing. BoxReducer gathers source rows into one row of sums, and emit
 * turns each finished band into an output row, so the picture is complete only after the last
 * source row. scaleToPoints converts points to pixels and hands over to scaleTo. filled and
 * scaleTo check the size before allocating, while BoxReducer leaves that to its caller.
 */
#include "platform/media/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace lumo::platform::media {

// The sides are tested before the product, which is taken in 64 bits. 8000 x 5000 just passes at
// 40,000,000 pixels; 16384 x 16384 has acceptable sides but too many pixels.
bool Bitmap::acceptableSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

Rgba Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const size_t i = (static_cast<size_t>(y) * width + x) * 4;
  // The fields are public and set separately, so the buffer may be shorter than width and height
  // promise.
  if (i + 3 >= rgba.size()) return {0, 0, 0, 0};
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Points outside are ignored, so a caller may draw over the edge without clipping. The pixel is
// replaced, alpha included, not blended.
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
  // NaN fails the comparison too and becomes 1.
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

BoxReducer::BoxReducer(int width, int height, int step)
    : width_(width), height_(height), step_(std::clamp(step, 1, 8)) {
  // Rounded up so that a partial block at the edge gets its own pixel: width 10 at step 4 gives 3
  // columns, the last standing for 2. The clamped step_ is used here, not the argument.
  out_.width = (width + step_ - 1) / step_;
  out_.height = (height + step_ - 1) / step_;
  // Filled row by row as they come (not set to zeros first: its memory is taken as it is written).
  out_.rgba.reserve(static_cast<size_t>(out_.width) * out_.height * 4);
  sums_.assign(static_cast<size_t>(out_.width) * 4, 0);
}

void BoxReducer::addRow(const uint8_t* rgba) {
  if (done()) return;
  for (int x = 0; x < width_; ++x) {
    const uint8_t* p = rgba + static_cast<size_t>(x) * 4;
    uint32_t* s = &sums_[static_cast<size_t>(x / step_) * 4];
    const uint32_t a = p[3];
    // Weighting by alpha keeps the hidden colour of transparent pixels out of the average. The
    // largest sum, 64 pixels of 255 * 255, is 4,161,600 and fits 32 bits; a larger step limit
    // would need this checked again.
    s[0] += p[0] * a;
    s[1] += p[1] * a;
    s[2] += p[2] * a;
    s[3] += a;
  }
  ++row_;
  // The second test closes a short last band: 10 rows at step 4 emit after rows 4, 8 and 10.
  if (row_ % step_ == 0 || row_ == height_) emit();
}

void BoxReducer::emit() {
  // row_ already counts the row just added, hence the minus one. At row_ 10 and step 4, y is 2 and
  // the band holds 10 - 8 = 2 rows.
  const int y = (row_ - 1) / step_;
  const uint32_t rows = static_cast<uint32_t>(row_ - y * step_);
  const size_t at = out_.rgba.size();
  out_.rgba.resize(at + static_cast<size_t>(out_.width) * 4);
  uint8_t* d = &out_.rgba[at];
  for (int x = 0; x < out_.width; ++x, d += 4) {
    uint32_t* s = &sums_[static_cast<size_t>(x) * 4];
    const uint32_t cols = static_cast<uint32_t>(std::min(step_, width_ - x * step_));
    const uint32_t n = cols * rows;
    const uint32_t a = s[3];
    // Dividing by the alpha sum undoes the weighting, with half added to round. One opaque red
    // pixel among three transparent ones stays red 255, with alpha (255 + 2) / 4 = 64.
    for (int c = 0; c < 3; ++c) d[c] = a == 0 ? 0 : static_cast<uint8_t>((s[c] + a / 2) / a);
    d[3] = static_cast<uint8_t>((a + n / 2) / n);
    s[0] = s[1] = s[2] = s[3] = 0;
  }
}

std::optional<Bitmap> scaleTo(const Bitmap& source, int width, int height) {
  if (source.empty() || !Bitmap::acceptableSize(width, height)) return std::nullopt;
  // The sampling below indexes the buffer without bounds checks, so a short one is refused first.
  if (source.rgba.size() < static_cast<size_t>(source.width) * source.height * 4) return std::nullopt;
  Bitmap out;
  out.width = width;
  out.height = height;
  out.scale = source.scale;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  // Same size: an exact copy, leaving out surplus bytes after the last pixel.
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
    // On the last row both neighbours are the same row, so nothing past the end is read.
    const int y1 = std::min(y0 + 1, source.height - 1);
    const double wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      // Widening 2 pixels to 4 gives sx 0.5: x = 0 lands on -0.25, clamped to 0, and x = 1 on
      // 0.25, three quarters pixel 0 and one quarter pixel 1.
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
  // Written as a negation so that NaN is refused, and done before the casts, as converting a
  // double outside int's range is undefined. At scale 2, 10.3 points become 21 pixels.
  if (!(w >= 1 && h >= 1 && w <= Bitmap::kMaxSide && h <= Bitmap::kMaxSide)) return std::nullopt;
  return scaleTo(source, static_cast<int>(w), static_cast<int>(h));
}

}  // namespace lumo::platform::media
