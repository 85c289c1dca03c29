#pragma once
// Picture codecs: PNG and JPEG in both directions, GIF frames for reading. Every decoder checks
// the sizes the data claims before allocating and answers nullopt for anything malformed.
//
// Decoding work is bounded per picture, whatever the format: a picture of a few hundred
// kilobytes can otherwise ask for minutes (a progressive JPEG whose thousands of scans each visit
// every block again, a GIF whose many frames are each as large as the size limit allows). Work is
// counted in pixel visits: GIF, every frame's own area plus the screen it is drawn onto; JPEG,
// the blocks every scan visits (64 a block) and then the pixels put out; PNG, the pixels times
// its interlace passes. A picture over kMaxDecodeWork is refused as one that cannot be read, with
// the reason in the log, before (GIF, PNG) or as soon as (JPEG) the count passes the bound.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/media/Bitmap.h"

namespace lumo::platform::media {

enum class ImageFormat { Unknown, Png, Jpeg, Gif };

// Ten pictures of the largest size accepted: a camera photo of 12 megapixels saved as a
// progressive JPEG costs about eight visits a pixel (about 100 million), a banner or a QR code
// far less.
inline constexpr int64_t kMaxDecodeWork = 10 * Bitmap::kMaxPixels;

// Work the last decode on this thread did, in the units above (for the fuzz targets' bound and
// the tests).
int64_t lastDecodeWork();

// A check the decoders make between rows: when it answers true the decode stops and answers
// nullopt (a termination request must not wait for a picture). One for the process; null for
// none. Called from any thread that decodes: it must be thread-safe (an atomic flag).
void setDecodeInterrupt(bool (*check)());

// The format by the data's signature.
ImageFormat sniffFormat(const Bytes& data);

std::optional<Bitmap> decodePng(const Bytes& data);
std::optional<Bytes> encodePng(const Bitmap& bitmap);

std::optional<Bitmap> decodeJpeg(const Bytes& data);
// Quality 0.0 .. 1.0 (values outside are clamped). JPEG has no alpha: transparent pixels are laid
// over white.
std::optional<Bytes> encodeJpeg(const Bitmap& bitmap, double quality);

struct GifFrame {
  Bitmap bitmap;       // the whole canvas after this frame was drawn
  double delay = 0.0;  // seconds this frame is shown
};
// Every frame of a GIF composed onto the logical screen (disposal and transparency applied).
std::optional<std::vector<GifFrame>> decodeGifFrames(const Bytes& data);

// Any of the three formats (the first frame of a GIF). `scale` becomes the picture's scale.
std::optional<Bitmap> decodeImage(const Bytes& data, double scale = 1.0);
// Reads and decodes a file; "@2x" / "@3x" before the extension gives the scale.
std::optional<Bitmap> decodeImageFile(const std::string& path);

}  // namespace lumo::platform::media
