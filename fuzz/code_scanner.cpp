// Fuzzes bar-code and QR decoding of scanned pictures. Byte 0 picks how the picture is made: a raw
// grey picture (byte 1 its width), a picture file (PNG, JPEG or GIF), or a QR or Code 128 picture of
// the input's text with pixels flipped where the remaining bytes say. Whatever is read is of bounded
// size, and a QR picture made from valid UTF-8 reads back as valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/media/BarCode.h"
#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"

using namespace lumo::platform::media;

namespace {

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

void flip(Bitmap& picture, const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 2 <= size; i += 2) {
    const int x = data[i] % picture.width, y = data[i + 1] % picture.height;
    const Rgba p = picture.pixel(x, y);
    picture.setPixel(x, y,
                     Rgba{static_cast<uint8_t>(255 - p.r), static_cast<uint8_t>(255 - p.g),
                          static_cast<uint8_t>(255 - p.b), 255});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  std::optional<Bitmap> picture;
  const uint8_t mode = data[0] & 3;
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  std::string text;
  if (mode == 0) {
    const int width = 8 + rest[0] % 120;
    const int height = static_cast<int>(std::max<size_t>(1, (restSize - 1) / static_cast<size_t>(width)));
    picture = Bitmap::filled(width, height, Rgba{255, 255, 255, 255});
    if (!picture) return 0;
    for (size_t i = 1; i < restSize && i - 1 < static_cast<size_t>(width) * height; ++i) {
      const uint8_t g = rest[i];
      picture->setPixel(static_cast<int>((i - 1) % width), static_cast<int>((i - 1) / width),
                        Rgba{g, g, g, 255});
    }
  } else if (mode == 1) {
    picture = decodeImage(Bytes(rest, rest + restSize));
    if (picture && static_cast<int64_t>(picture->width) * picture->height > 1'000'000) return 0;
  } else {
    const size_t cut = std::min<size_t>(restSize, rest[0] % 64 + 1);
    text.assign(reinterpret_cast<const char*>(rest) + 1, cut - 1);
    picture = mode == 2 ? QrCode::encode(text, 120) : BarCode::code128(text, 2);
    if (!picture) return 0;
    flip(*picture, rest + cut, restSize - cut);
  }
  if (!picture || picture->empty()) return 0;
  auto read = QrCode::decode(*picture);
  if (!read) return 0;
  if (read->size() > 64 * 1024) __builtin_trap();
  // A symbol carries bytes, not necessarily text: what was made from valid UTF-8 reads back valid.
  if (mode == 2 && validUtf8(text) && !validUtf8(*read)) __builtin_trap();
  return 0;
}
