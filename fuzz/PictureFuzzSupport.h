// What every picture decoder's fuzz target checks besides its own decoder: the work of one picture
// stays within the codecs' bound, on the decoder's own road and on the road a picture from outside
// takes (decoded no larger than it is shown, its own size told).
#pragma once

#include <cstdint>

#include "platform/media/ImageCodec.h"

namespace lumo::fuzz {

// The largest bound (a JPEG's) with one row of blocks of slack: an input that costs more is a slow
// unit, whatever the time it took here.
inline void trapPastTheWorkBound() {
  namespace media = platform::media;
  if (media::lastDecodeWork() > media::kMaxJpegDecodeWork + (int64_t{1} << 24)) __builtin_trap();
}

// Called right after the target's own decode of `bytes`.
inline void checkThePictureRoad(const platform::media::Bytes& bytes) {
  namespace media = platform::media;
  trapPastTheWorkBound();
  media::PictureSize full;
  const auto shown = media::decodeImage(bytes, 1.0, media::Fit{64, 64}, &full);
  trapPastTheWorkBound();
  if (shown && (shown->empty() || shown->width > full.width || shown->height > full.height ||
                shown->rgba.size() != static_cast<size_t>(shown->width) * shown->height * 4))
    __builtin_trap();
}

}  // namespace lumo::fuzz
