// Fuzzes the PNG decoder (and the format sniffing in front of every decoder). A decoded picture
// holds exactly its pixels and encodes again.
#include <cstddef>
#include <cstdint>

#include "fuzz/PictureFuzzSupport.h"
#include "platform/media/ImageCodec.h"

namespace media = lumo::platform::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const media::Bytes bytes(data, data + size);
  const auto bitmap = media::decodePng(bytes);
  lumo::fuzz::checkThePictureRoad(bytes);
  if (!bitmap) return 0;
  if (bitmap->empty() || bitmap->rgba.size() != static_cast<size_t>(bitmap->width) * bitmap->height * 4)
    __builtin_trap();
  if (!media::decodeImage(bytes, 2.0)) __builtin_trap();
  if (!media::encodePng(*bitmap)) __builtin_trap();
  return 0;
}
