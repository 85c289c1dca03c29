// Fuzzes the JPEG decoder. A decoded picture holds exactly its pixels.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureFuzzSupport.h"
#include "platform/media/ImageCodec.h"

namespace media = lumo::platform::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const media::Bytes bytes(data, data + size);
  const auto bitmap = media::decodeJpeg(bytes);
  lumo::fuzz::checkThePictureRoad(bytes);
  if (!bitmap) return 0;
  if (bitmap->empty() || bitmap->rgba.size() != static_cast<size_t>(bitmap->width) * bitmap->height * 4)
    __builtin_trap();
  return 0;
}
