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
// passes, another PNG's rows averaged as they arrive), as phones do. A JPEG in four inks (CMYK, or YCCK as
// Adobe's tools write it) is shown in its colours.
//
// The counts are early refusals, before the work is spent (an arithmetic-coded JPEG's blocks count
// at their decisions, kJpegArithmeticBlockWork); what holds for a picture no count foresees is a
// deadline on the decoding thread's CPU clock, kDecodeDeadline, looked at wherever the libraries
// call back: libjpeg's progress monitor (every row of blocks, every pass) and its data source,
// libpng's reads and every row, the LZW decoder's data blocks and every GIF frame. A decode past
// it is refused as one that cannot be read, with the reason in the log.
#include <chrono>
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
// A JPEG's bound, three times that: a photo of 40 megapixels in four inks saved as a progressive
// JPEG by the library's script (18 scans at 4:4:4, each of a component's blocks, most of them runs
// of empty bands that cost far less than a pixel each) counts 976 million visits, and takes
// 2.5-3.1 s of CPU on the development machine (MEASUREMENTS.md, "Large photos").
inline constexpr int64_t kMaxJpegDecodeWork = 3 * kMaxDecodeWork;

// The CPU time one decode may take, on its thread's clock: the slowest legitimate pictures,
// 40-megapixel progressive JPEGs in four inks, cost 2.5-3.1 s on the development machine under a
// load of 16-33, their coefficients past kJpegArrayBudget written to and read from a temporary file
// (4.2-6.1 s with every coefficient in memory, most of it taking that memory; MEASUREMENTS.md,
// "Large photos"), and a phone's or a busy machine's core is slower.
inline constexpr std::chrono::nanoseconds kDecodeDeadline = std::chrono::seconds(8);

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
// Work one block of an arithmetic-coded JPEG scan counts, where a Huffman-coded one counts 64: its
// binary decisions, at most about 2,000 (every coefficient set, its magnitude of up to 15 bits
// coded bit by bit), each a table look-up and an interval renormalised; 40 megapixels of such
// blocks took 4.7 s of CPU in grey, 14.5 s in colour. Dense arithmetic-coded pictures of 40
// megapixels are refused by the count before their first row; a photo of 20 megapixels (4:2:0)
// is taken.
inline constexpr int64_t kJpegArithmeticBlockWork = 2048;
// Coded data one block of a JPEG scan may take: a Huffman-coded block is under 512 bytes at
// its worst (64 codes of 16 bits and 11 more, every 0xFF byte stuffed), an arithmetic-coded one
// no more than 16 bits for each of its decisions, about 2,000.
inline constexpr int64_t kJpegBlockBytes = 4096;
// Memory libjpeg may hold (the coefficients of a progressive picture, its buffers): no more than
// kJpegArrayBudget of coefficients is held (below); the rest is room for its buffers.
inline constexpr long kMaxJpegMemory = 320L << 20;
// Coefficients of a progressive JPEG held in memory: libjpeg keeps every one until the last scan,
// two bytes each, 64 a block, so that a 40-megapixel photo takes 120 MB at 4:2:0 (as phones write
// it), 240 MB at 4:4:4, 320 MB in four inks (as print tools write it). A picture whose coefficients
// pass this keeps those beyond it (whole components, the first ones held) in an unlinked temporary
// file in the application's tmp folder, a window of 2 MB of each in memory, gone with the decode:
// a 40-megapixel photo in four inks then peaks at about 105 MB instead of 330 MB, and is ready
// sooner than with every coefficient in memory, as measured (MEASUREMENTS.md, "Large photos").
// Every phone photo (4:2:0) of the sizes accepted stays in memory.
inline constexpr size_t kJpegArrayBudget = size_t{128} << 20;

// The size in pixels a picture will be shown at, at most (0 x 0: its full size). A picture larger
// than that is decoded at the smallest scale the format allows that still covers the fit in each
// direction: a JPEG at 1/2, 1/4 or 1/8 (DCT scaling), an interlaced PNG at 1/2, 1/4 or 1/8 (its
// first passes only), another PNG at the same scales as its rows arrive (each pixel the average of
// those it stands for: the full picture is never held); a GIF at full size.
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
// Bytes of coefficients the last JPEG decode on this thread kept in a temporary file (0: all in
// memory).
int64_t lastDecodeStoredBytes();
// The budget of coefficients held in memory (kJpegArrayBudget; 0 sets it back), for the tests to
// send a small picture's to the file. One for the process.
void setJpegArrayBudget(size_t bytes);

// A check the decoders make between rows and as they read compressed data (a row may take
// megabytes): when it answers true the decode stops and answers nullopt (a termination request
// must not wait for a picture). One for the process; null for none. Called from any thread that
// decodes: it must be thread-safe (an atomic flag).
void setDecodeInterrupt(bool (*check)());

// The clock the deadline is read on: nanoseconds of the calling thread's CPU time. Null (the
// default) for the real one; a test sets its own to reach the deadline without spending it. One
// for the process; thread-safe, as setDecodeInterrupt's check.
void setDecodeClock(int64_t (*now)());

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
// The scale a picture file's name gives: 2 or 3 for "@2x" / "@3x" before the extension, else 1.
double scaleFromFileName(const std::string& path);
// Reads and decodes a file, at the scale its name gives.
std::optional<Bitmap> decodeImageFile(const std::string& path, Fit fit = {}, PictureSize* full = nullptr);

}  // namespace lumo::platform::media
