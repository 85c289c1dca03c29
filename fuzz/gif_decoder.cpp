// Fuzzes the GIF decoder: every frame composed onto the logical screen. Every frame holds exactly
// the screen's pixels, and the first one is what decodeImage gives.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureFuzzSupport.h"
#include "platform/media/ImageCodec.h"

namespace media = lumo::platform::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const media::Bytes bytes(data, data + size);
  const auto frames = media::decodeGifFrames(bytes);
  lumo::fuzz::checkThePictureRoad(bytes);
  if (!frames) return 0;
  for (const auto& f : *frames) {
    const auto& b = f.bitmap;
    if (b.empty() || b.rgba.size() != static_cast<size_t>(b.width) * b.height * 4 || !(f.delay >= 0))
      __builtin_trap();
  }
  const auto first = media::decodeImage(bytes);
  if (frames->empty() != !first) __builtin_trap();
  if (first && first->rgba != frames->front().bitmap.rgba) __builtin_trap();
  return 0;
}
