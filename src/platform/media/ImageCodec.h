#pragma once
// Picture codecs: PNG and JPEG in both directions, GIF frames for reading. Every decoder checks
// the sizes the data claims before allocating and answers nullopt for anything malformed.
//
// Every picture costs bounded time and memory on its whole road, whatever the format. Work is
// counted in pixel visits: GIF, every frame's own area plus the screen it is drawn onto and
// copied from, plus a fixed overhead per frame; JPEG, the blocks every scan visits (64 a block)
// and then the pixels put out (straight as RGBA, no copy after); PNG, the pixels times its
// interlace passes. Every byte of compressed data read counts one besides, as data that yields
// no pixel (clear codes, empty blocks, fill bytes) costs time too. A picture over
// kMaxDecodeWork is refused as one that cannot be read, with the reason in the log, before
// (GIF, PNG) or as soon as (JPEG, and the bytes of each) the count passes the bound. Compressed
// data far longer than its pixels can need is refused as soon as it is read (kGifDataSlack,
// kPngDataFactor, kJpegStrayBytes, kJpegBlockBytes), and a JPEG scan with no coded data at all.
// What is not pixels is bounded by bytes: no more than kMaxPictureBytes of a file is read, a
// PNG's ancillary chunks (texts, profiles) are stepped over without being inflated, and nothing
// past the last row of its image data is inflated. A picture shown smaller than it is is decoded
// at a reduced scale where the format allows it (JPEG's DCT scaling, an interlaced PNG's first
// passes), as phones do. A JPEG in four inks (CMYK, or YCCK as Adobe's tools write it) is shown
// in its colours.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/Bitmap.h"

namespace lumo::platform::media {

enum class ImageFormat { Unknown, Png, Jpeg, Gif };

// Ten pictures of the largest size accepted: a camera photo of 12 megapixels saved as a
// progressive JPEG costs about eight visits a pixel (about 100 million), a banner or a QR code
// far less.
inline constexpr int64_t kMaxDecodeWork = 10 * Bitmap::kMaxPixels;

// The limits of a picture's road besides the work above, one place, each with its reason:
// Bytes of a file read as a picture: a 40-megapixel photo of the finest detail at JPEG quality 92
// is 45 MB, and the picture sizes accepted need no more (the rest of a longer file is not read).
inline constexpr size_t kMaxPictureBytes = size_t{64} << 20;
// Work one GIF frame costs beyond its pixels (its descriptor, its decoder's set-up, the frame
// handed out): measured at 2,000 pixel visits' time and more (three million 1 x 1 frames took
// 32 s), counted as 4096.
inline constexpr int64_t kGifFrameWork = 4096;
// LZW data a GIF frame of P pixels may hold: every code but a clear code puts out at least one
// pixel, and no writer puts more than one clear code per such code (the most, one every other
// code, at the narrowest codes of a writer that never lets its table grow), so P pixels need at
// most 2P + 2 codes of at most 12 bits, 3P + 3 bytes; this much more is room for the end code,
// padding and what writers leave after it. A frame with more (millions of clear codes before
// 16 pixels) is refused as soon as its data passes the bound.
inline constexpr int64_t kGifDataSlack = 4096;
// Compressed PNG image data read, chunk headers and check values included, against the filtered
// rows it inflates to: deflate stores what it cannot shrink at 5 bytes a block of up to 64 KB, and
// even image data chunks of 12 bytes each would no more than double the size; twice the rows,
// with kPngTailBytes more, is room for any writer. Past that (endless empty stored blocks, image
// data chunks of no length) the picture is refused as soon as it is read.
inline constexpr size_t kPngDataFactor = 2;
// Compressed PNG image data read past the last row before the picture is refused: a stream's end
// (its last block, its check value) and a buffer of read-ahead take far less.
inline constexpr size_t kPngTailBytes = size_t{64} << 10;
// Bytes in a JPEG that yield no pixel (fill bytes, stray bytes between segments, lone markers)
// allowed beyond one for each of its blocks: writers put none or a few before a marker, and
// nothing between segments.
inline constexpr size_t kJpegStrayBytes = size_t{64} << 10;
// Coded data one block of a JPEG scan may take: a Huffman-coded block is under 512 bytes at
// its worst (64 codes of 16 bits and 11 more, every 0xFF byte stuffed), an arithmetic-coded one
// no more than 16 bits for each of its decisions, about 2,000.
inline constexpr int64_t kJpegBlockBytes = 4096;
// Memory libjpeg may hold (the coefficients of a progressive picture, its buffers): a
// 40-megapixel progressive colour photo's coefficients take at most 240 MB (4:4:4), a grey one's
// a third; the rest is room for its buffers.
inline constexpr long kMaxJpegMemory = 320L << 20;

// The size in pixels a picture will be shown at, at most (0 x 0: its full size). A picture larger
// than that is decoded at the smallest scale the format allows that still covers the fit in each
// direction: a JPEG at 1/2, 1/4 or 1/8 (DCT scaling), an interlaced PNG at 1/2, 1/4 or 1/8 (its
// first passes only); a GIF and other PNGs at full size.
struct Fit {
  int width = 0;
  int height = 0;
};
// The picture's own size, whatever scale it was decoded at.
struct PictureSize {
  int width = 0;
  int height = 0;
};

// Work the last decode on this thread did, in the units above (for the fuzz targets' bound and
// the tests).
int64_t lastDecodeWork();

// A check the decoders make between rows and as they read compressed data (a row may take
// megabytes): when it answers true the decode stops and answers nullopt (a termination request
// must not wait for a picture). One for the process; null for none. Called from any thread that
// decodes: it must be thread-safe (an atomic flag).
void setDecodeInterrupt(bool (*check)());

// The format by the data's signature.
ImageFormat sniffFormat(const Bytes& data);

std::optional<Bitmap> decodePng(const Bytes& data, Fit fit = {}, PictureSize* full = nullptr);
std::optional<Bytes> encodePng(const Bitmap& bitmap);

std::optional<Bitmap> decodeJpeg(const Bytes& data, Fit fit = {}, PictureSize* full = nullptr);
// Quality 0.0 .. 1.0 (values outside are clamped). JPEG has no alpha: transparent pixels are laid
// over white.
std::optional<Bytes> encodeJpeg(const Bitmap& bitmap, double quality);

struct GifFrame {
  Bitmap bitmap;       // the whole canvas after this frame was drawn
  double delay = 0.0;  // seconds this frame is shown
};
// Every frame of a GIF composed onto the logical screen (disposal and transparency applied).
std::optional<std::vector<GifFrame>> decodeGifFrames(const Bytes& data);

// Any of the three formats (the first frame of a GIF; the frames after it are not decoded, though
// their cost counts as for decodeGifFrames). `scale` becomes the picture's scale;
// `full`, when given, gets the picture's own size (the bitmap may be smaller: see Fit).
std::optional<Bitmap> decodeImage(const Bytes& data, double scale = 1.0, Fit fit = {},
                                  PictureSize* full = nullptr);
// Reads at most kMaxPictureBytes of a file (nullopt when it cannot be read).
std::optional<Bytes> readPictureFile(const std::string& path);
// Reads and decodes a file; "@2x" / "@3x" before the extension gives the scale.
std::optional<Bitmap> decodeImageFile(const std::string& path, Fit fit = {}, PictureSize* full = nullptr);

}  // namespace lumo::platform::media
