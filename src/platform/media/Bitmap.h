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

// A picture reduced to 1/step of its size in each direction (rounded up) as its rows arrive, top to
// bottom: each pixel is the average of the step x step pixels it stands for (fewer at the right
// and bottom edges), their colours weighted by their alpha. Only one row of sums is held, never
// the full picture.
class BoxReducer {
 public:
  // width x height must be acceptable (Bitmap::acceptableSize); step 1 .. 8.
  BoxReducer(int width, int height, int step);
  // The next source row: width RGBA pixels.
  void addRow(const uint8_t* rgba);
  // Whether every row has come.
  bool done() const { return row_ >= height_; }
  // The reduced picture (once done).
  Bitmap take() { return std::move(out_); }

 private:
  void emit();
  int width_, height_, step_;
  int row_ = 0;
  std::vector<uint32_t> sums_;  // per reduced pixel of the row being gathered: r*a, g*a, b*a, a
  Bitmap out_;
};

// The picture drawn into exactly width x height pixels (stretched, aspect ratio not kept),
// bilinear. nullopt for an empty source or an unacceptable size.
std::optional<Bitmap> scaleTo(const Bitmap& source, int width, int height);
// The same with the size in points; the result keeps the source's scale.
std::optional<Bitmap> scaleToPoints(const Bitmap& source, double width, double height);

}  // namespace lumo::platform::media
