// Fuzzes the JPEG decoder. A decoded picture holds exactly its pixels.
#include <cstddef>
#include <cstdint>

#include "platform/media/ImageCodec.h"

namespace media = lumo::platform::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const media::Bytes bytes(data, data + size);
  const auto bitmap = media::decodeJpeg(bytes);
  // The work of one picture stays within the codecs' bound (one row of blocks of slack), decoded
  // or refused: an input that costs more is a slow unit, whatever the time it took here.
  if (media::lastDecodeWork() > media::kMaxDecodeWork + (int64_t{1} << 24)) __builtin_trap();
  // The same on the road a picture from outside takes: decoded no larger than it is shown
  // (64 x 64 here), its own size told.
  media::PictureSize full;
  const auto shown = media::decodeImage(bytes, 1.0, media::Fit{64, 64}, &full);
  if (media::lastDecodeWork() > media::kMaxDecodeWork + (int64_t{1} << 24)) __builtin_trap();
  if (shown && (shown->empty() || shown->width > full.width || shown->height > full.height ||
                shown->rgba.size() != static_cast<size_t>(shown->width) * shown->height * 4))
    __builtin_trap();
  if (!bitmap) return 0;
  if (bitmap->empty() || bitmap->rgba.size() != static_cast<size_t>(bitmap->width) * bitmap->height * 4)
    __builtin_trap();
  return 0;
}
