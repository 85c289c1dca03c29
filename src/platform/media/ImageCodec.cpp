#include "platform/media/ImageCodec.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

// A coefficient array of a JPEG decode, as the decoder hands it to libjpeg: the library keeps a
// progressive picture's coefficients in such arrays (opaque to it outside its memory manager) and
// reaches them only through the memory manager's methods, which the decoder wraps (JpegArrays
// below). Either the library's own array, held in memory, or rows kept in a temporary file, a
// window of them in memory.
struct jvirt_barray_control {
  jvirt_barray_ptr inner;  // the library's own array (null: kept in the file, or not yet realized)
  JDIMENSION rows;
  JDIMENSION blocksPerRow;
  JDIMENSION maxAccess;  // rows the library reaches at once, at most
  bool preZero;          // rows not yet written read as zeros
  bool realized;
  // In the file: from `offset`, rows of blocksPerRow blocks one after another; in memory the
  // rows windowStart .. windowStart + windowRows, written back when `dirty`. Rows from
  // firstUndefRow on were never written.
  off_t offset;
  JBLOCKARRAY window;
  JDIMENSION windowRows;
  JDIMENSION windowStart;
  JDIMENSION firstUndefRow;
  bool dirty;
  jvirt_barray_control* next;
};

namespace lumo::platform::media {

namespace {

constexpr const char* kTag = "ImageCodec";

std::atomic<bool (*)()> gInterrupt{nullptr};
std::atomic<int64_t (*)()> gClock{nullptr};
std::atomic<size_t> gJpegArrayBudget{kJpegArrayBudget};
// Work of the decode running (or last run) on this thread.
thread_local int64_t tWork = 0;
// Bytes of coefficients the JPEG decode running (or last run) on this thread kept in a file.
thread_local int64_t tStored = 0;

int64_t cpuNow() {
  if (auto clock = gClock.load(std::memory_order_relaxed)) return clock();
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The deadline of the decode running on this thread (kDecodeDeadline): when it began on the CPU
// clock, and how it ended when it passed it.
struct Deadline {
  int64_t start = 0;
  bool passed = false;
  double done = 0;  // the part of the picture done then (for the log)
};
thread_local Deadline tDeadline;

// A decode begins: its work and its deadline start from nothing.
void beginDecode() {
  tWork = 0;
  tStored = 0;
  tDeadline = Deadline{};
  tDeadline.start = cpuNow();
}

// Whether the decode is past its deadline; `done` (0 .. 1) is how far it got, told in the log.
bool pastDeadline(double done) {
  if (tDeadline.passed) return true;
  if (cpuNow() - tDeadline.start <= kDecodeDeadline.count()) return false;
  tDeadline.passed = true;
  tDeadline.done = done;
  return true;
}

bool stopRequested() {
  auto check = gInterrupt.load(std::memory_order_relaxed);
  return check && check();
}

// What the decoders look at wherever the libraries call back: a termination request, or the
// deadline.
bool mustStop(double done) {
  return stopRequested() || pastDeadline(done);
}

void logPastDeadline(const char* format) {
  if (!tDeadline.passed) return;
  LOG_WARN(kTag,
           "a {} picture refused: its decoding passed the deadline of {} s of CPU ({:.0f} % of it done)",
           format, std::chrono::duration<double>(kDecodeDeadline).count(), tDeadline.done * 100);
}

// The 1/N a picture of width x height can be decoded at so that it still covers `fit` in each
// direction (as far as it is that large): N of 1, 2, 4 or 8.
int reducedStep(int64_t width, int64_t height, Fit fit) {
  if (fit.width <= 0 || fit.height <= 0) return 1;
  for (int n : {8, 4, 2})
    if ((width + n - 1) / n >= std::min<int64_t>(width, fit.width) &&
        (height + n - 1) / n >= std::min<int64_t>(height, fit.height))
      return n;
  return 1;
}

void logOverBudget(const char* format, int64_t work, int64_t bound = kMaxDecodeWork) {
  LOG_WARN(kTag, "a {} picture refused: decoding it costs {} pixel visits or more, beyond the bound of {}",
           format, work, bound);
}

}  // namespace

int64_t lastDecodeWork() {
  return tWork;
}

int64_t lastDecodeStoredBytes() {
  return tStored;
}

void setJpegArrayBudget(size_t bytes) {
  gJpegArrayBudget.store(bytes ? bytes : kJpegArrayBudget, std::memory_order_relaxed);
}

void setDecodeInterrupt(bool (*check)()) {
  gInterrupt.store(check, std::memory_order_relaxed);
}

void setDecodeClock(int64_t (*now)()) {
  gClock.store(now, std::memory_order_relaxed);
}

ImageFormat sniffFormat(const Bytes& data) {
  static const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && std::equal(std::begin(png), std::end(png), data.begin())) return ImageFormat::Png;
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::Jpeg;
  if (data.size() >= 6 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F' && data[3] == '8' &&
      (data[4] == '7' || data[4] == '9') && data[5] == 'a')
    return ImageFormat::Gif;
  return ImageFormat::Unknown;
}

// ---- PNG (libpng's sequential reader, libpng's simplified interface to write; errors leave
// through longjmp, so no object with a destructor lives in the function that calls setjmp)

namespace {

// The PNG's bytes as libpng reads them, every one counted as work, with a watch on how much image
// data it reads before and after the last row began.
struct PngSource {
  const Bytes* data;
  size_t offset = 0;
  size_t imageStart = 0;    // where the image data began (once png_read_info is through)
  size_t imageLimit = 0;    // bytes of it allowed (0: no watch yet)
  bool lastRow = false;     // the last row is being read
  size_t afterLastRow = 0;  // bytes read since
  size_t tailLimit = 0;     // bytes allowed since
  bool imageTooLong = false;
  size_t rowsDone = 0;    // rows read, of every pass read
  size_t rowsTotal = 0;   // rows to read (0 until known)
  size_t sinceClock = 0;  // bytes read since the deadline was last looked at
  // Image data went on past the picture's end.
  bool tooLong() const { return afterLastRow > tailLimit; }
  // The part of the picture done (told when the deadline passes).
  double done() const {
    return rowsTotal ? static_cast<double>(rowsDone) / static_cast<double>(rowsTotal) : 0;
  }
};

// Bytes of PNG data read between two looks at the deadline inside a row (a CPU clock reading is a
// system call; image data chunks may be a few bytes each).
constexpr size_t kPngClockBytes = size_t{32} << 10;

void pngRead(png_structp png, png_bytep out, size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > src->data->size() - src->offset) png_error(png, "the data ended");
  // Bytes that yield no pixel (empty stored blocks, image data chunks of no length) cost time
  // too: each counts, and the interrupt is looked at on every read, as a row may take many.
  tWork += static_cast<int64_t>(length);
  if (tWork > kMaxDecodeWork) png_error(png, "over the work bound");
  if (stopRequested()) png_error(png, "stopped");
  src->sinceClock += length;
  if (src->sinceClock >= kPngClockBytes) {
    src->sinceClock = 0;
    if (pastDeadline(src->done())) png_error(png, "past the deadline");
  }
  if (src->imageLimit > 0 && src->offset + length - src->imageStart > src->imageLimit) {
    src->imageTooLong = true;
    png_error(png, "image data far longer than the picture needs");
  }
  if (src->lastRow) {
    // libpng inflates whatever image data follows the last row, to the stream's end: a few bytes
    // in a picture, gigabytes in a hostile one.
    src->afterLastRow += length;
    if (src->tooLong()) png_error(png, "image data past the picture's end");
  }
  std::memcpy(out, src->data->data() + src->offset, length);
  src->offset += length;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void pngQuiet(png_structp, png_const_charp) {}

// The ancillary chunks libpng knows: none is needed for the pixels (a transparency chunk aside),
// so each is stepped over unread (a text or a profile is not inflated), as unknown ones are.
constexpr png_byte kPngSkipped[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zT"
    "Xt";

// Decodes into `out` (already empty); returns false on any error.
bool pngDecodeInto(png_structp png, png_infop info, PngSource* src, Fit fit, PictureSize* full, Bitmap* out,
                   std::vector<png_bytep>* rows, Bytes* rowBuffer, std::optional<BoxReducer>* reducer) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, src, pngRead);
  png_set_user_limits(png, Bitmap::kMaxSide, Bitmap::kMaxSide);
  png_set_chunk_malloc_max(png, 1u << 20);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngSkipped,
                              static_cast<int>(sizeof kPngSkipped / 5));
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!Bitmap::acceptableSize(width, height)) return false;
  if (full) *full = {static_cast<int>(width), static_cast<int>(height)};
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  {
    // The filtered rows the image data inflates to, every pass's with its filter bytes.
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    const size_t pixelBits = static_cast<size_t>(png_get_channels(png, info)) * static_cast<size_t>(depth);
    size_t raw = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
      const size_t cols = interlaced ? PNG_PASS_COLS(width, pass) : width;
      const size_t count = interlaced ? PNG_PASS_ROWS(height, pass) : height;
      if (cols > 0) raw += count * ((cols * pixelBits + 7) / 8 + 1);
    }
    src->imageStart = src->offset;
    src->imageLimit = kPngDataFactor * raw + kPngTailBytes;
  }
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // An interlaced picture shown smaller than it is: its first passes are the picture at 1/8 (one
  // pass), 1/4 (three) or 1/2 (five), and the rest of its image data is not read.
  const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  const int step = reducedStep(width, height, fit);
  if (interlaced && step > 1) {
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) return false;
    const int passes = step == 8 ? 1 : step == 4 ? 3 : 5;
    int64_t work = 0;
    for (int pass = 0; pass < passes; ++pass)
      work += static_cast<int64_t>(PNG_PASS_COLS(width, pass)) * PNG_PASS_ROWS(height, pass);
    if (tWork + work > kMaxDecodeWork) {
      tWork += work;
      return false;
    }
    const png_uint_32 ow = (width + step - 1) / step, oh = (height + step - 1) / step;
    out->width = static_cast<int>(ow);
    out->height = static_cast<int>(oh);
    out->rgba.resize(static_cast<size_t>(ow) * oh * 4);
    rowBuffer->resize(static_cast<size_t>(width) * 4);
    for (int pass = 0; pass < passes; ++pass)
      if (PNG_PASS_COLS(width, pass) > 0) src->rowsTotal += PNG_PASS_ROWS(height, pass);
    for (int pass = 0; pass < passes; ++pass) {
      const png_uint_32 cols = PNG_PASS_COLS(width, pass), count = PNG_PASS_ROWS(height, pass);
      if (cols == 0) continue;  // libpng skips an empty pass
      for (png_uint_32 r = 0; r < count; ++r) {
        if (mustStop(src->done())) return false;
        png_read_row(png, rowBuffer->data(), nullptr);
        ++src->rowsDone;
        tWork += cols;
        const png_uint_32 y = (PNG_PASS_START_ROW(pass) + r * PNG_PASS_ROW_OFFSET(pass)) / step;
        for (png_uint_32 i = 0; i < cols; ++i) {
          const png_uint_32 x = (PNG_PASS_START_COL(pass) + i * PNG_PASS_COL_OFFSET(pass)) / step;
          std::memcpy(&out->rgba[(static_cast<size_t>(y) * ow + x) * 4],
                      &(*rowBuffer)[static_cast<size_t>(i) * 4], 4);
        }
      }
    }
    return true;
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) return false;
  const int64_t work = static_cast<int64_t>(width) * height * passes;
  if (tWork + work > kMaxDecodeWork) {
    tWork += work;
    return false;
  }
  // What the last row may still need of the image data, and the stream's end.
  src->tailLimit = kPngTailBytes + 2 * (png_get_rowbytes(png, info) + 1);
  src->rowsTotal = static_cast<size_t>(height) * passes;
  if (step > 1) {
    // Shown smaller than it is: each row goes into the reduced picture as it arrives, one row
    // buffer for the picture's rows.
    reducer->emplace(static_cast<int>(width), static_cast<int>(height), step);
    rowBuffer->resize(static_cast<size_t>(width) * 4);
    for (png_uint_32 y = 0; y < height; ++y) {
      if (mustStop(src->done())) return false;
      if (y == height - 1) src->lastRow = true;
      png_read_row(png, rowBuffer->data(), nullptr);
      ++src->rowsDone;
      tWork += width;
      (*reducer)->addRow(rowBuffer->data());
    }
    *out = (*reducer)->take();
    return true;
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->rgba.resize(static_cast<size_t>(width) * height * 4);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->rgba.data() + static_cast<size_t>(y) * width * 4;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (mustStop(src->done())) return false;
      if (pass == passes - 1 && y == height - 1) src->lastRow = true;
      png_read_row(png, (*rows)[y], nullptr);
      ++src->rowsDone;
      tWork += width;
    }
  }
  // What follows the image data (chunks after it, the end chunk) is not read: nothing there
  // changes the pixels.
  return true;
}

}  // namespace

std::optional<Bitmap> decodePng(const Bytes& data, Fit fit, PictureSize* full) {
  beginDecode();
  if (sniffFormat(data) != ImageFormat::Png) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  PngSource src{&data};
  Bitmap out;
  std::vector<png_bytep> rows;
  Bytes rowBuffer;
  std::optional<BoxReducer> reducer;
  const bool ok = pngDecodeInto(png, info, &src, fit, full, &out, &rows, &rowBuffer, &reducer);
  png_destroy_read_struct(&png, &info, nullptr);
  logPastDeadline("PNG");
  if (tWork > kMaxDecodeWork) logOverBudget("PNG", tWork);
  if (src.tooLong()) LOG_WARN(kTag, "a PNG picture refused: its image data goes on past the picture's end");
  if (src.imageTooLong)
    LOG_WARN(kTag, "a PNG picture refused: its image data is far longer than its rows can need");
  if (!ok) return std::nullopt;
  return out;
}

std::optional<Bytes> encodePng(const Bitmap& bitmap) {
  if (bitmap.empty() || !Bitmap::acceptableSize(bitmap.width, bitmap.height)) return std::nullopt;
  if (bitmap.rgba.size() < static_cast<size_t>(bitmap.width) * bitmap.height * 4) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width);
  image.height = static_cast<png_uint_32>(bitmap.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.rgba.data(), 0, nullptr) || size == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// ---- JPEG (libjpeg; errors leave through longjmp, so no object with a destructor lives in the
// functions that call setjmp)

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  // The data ended (libjpeg reads ahead, so this alone says little: a picture may lack no more
  // than its end marker).
  bool endOfData = false;
};

// Counts the work of a decode and stops it past the bound or on an interrupt. libjpeg calls the
// monitor before every row of blocks it reads from a file of several scans (all of them are read
// into memory before the first row comes out), and for every row put out.
struct JpegProgress {
  jpeg_progress_mgr mgr;
  bool reading = true;  // the scans are being read (not yet rows put out)
  bool overBudget = false;
  double done = 0;             // the part of the decode done, as libjpeg reckons it (see jpegMonitor)
  int64_t singleScanWork = 0;  // the blocks of a picture of one scan, counted as its rows come
};

void jpegErrorExit(j_common_ptr cinfo);

void jpegMonitor(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  // libjpeg's own reckoning of the part done (told when the deadline passes): its passes (a file of
  // several scans is read in one, its rows put out in another) and the rows of blocks of the one
  // under way, against the scans it expects (a progressive picture's usual script; one more
  // whenever a file has more).
  const jpeg_progress_mgr& mgr = progress->mgr;
  if (mgr.total_passes > 0 && mgr.pass_limit > 0)
    progress->done = std::min(
        1.0, (mgr.completed_passes + std::min(1.0, static_cast<double>(mgr.pass_counter) / mgr.pass_limit)) /
                 mgr.total_passes);
  if (progress->reading && cinfo->comps_in_scan > 0) {
    // One row of MCUs of the scan being read: a component alone in its scan is read
    // v_samp_factor block rows at a time.
    int64_t blocks = static_cast<int64_t>(cinfo->MCUs_per_row) * cinfo->blocks_in_MCU;
    if (cinfo->comps_in_scan == 1 && cinfo->cur_comp_info[0])
      blocks *= cinfo->cur_comp_info[0]->v_samp_factor;
    // A scan of nearly nothing still costs its marker and set-up.
    tWork += std::max<int64_t>(blocks * (cinfo->arith_code ? kJpegArithmeticBlockWork : 64), 64);
  }
  if (tWork > kMaxJpegDecodeWork) {
    progress->overBudget = true;
    jpegErrorExit(common);
  }
  if (mustStop(progress->done)) jpegErrorExit(common);
}

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Pixel data that the decoder needs after the data ended fails the decoding (as a cut PNG does),
// at once: libjpeg would go on painting every missing row grey, many megapixels from a few bytes.
// Other warnings (extra bytes between markers and the like) are passed over.
void jpegDecodeWarning(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (level >= 0) return;
  if (err->mgr.msg_code == JWRN_JPEG_EOF) err->endOfData = true;
  if (err->mgr.msg_code == JWRN_HIT_MARKER && err->endOfData) jpegErrorExit(cinfo);
}

// The JPEG's bytes handed to libjpeg a piece at a time: every piece counts as work and the
// interrupt is looked at on each, as libjpeg steps over stray bytes, fill bytes and markers
// between its rows (where the progress monitor is not called) for as long as they go on.
struct JpegSource {
  jpeg_source_mgr mgr;
  const Bytes* data;
  size_t offset = 0;
};

constexpr size_t kJpegPiece = size_t{16} << 10;

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr cinfo) {
  static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (src->offset >= src->data->size()) {
    // As libjpeg's memory source does: the data ended, an end marker stands for the rest.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->mgr.next_input_byte = kEnd;
    src->mgr.bytes_in_buffer = 2;
    return TRUE;
  }
  const size_t n = std::min(kJpegPiece, src->data->size() - src->offset);
  src->mgr.next_input_byte = src->data->data() + src->offset;
  src->mgr.bytes_in_buffer = n;
  src->offset += n;
  tWork += static_cast<int64_t>(n);
  if (tWork > kMaxJpegDecodeWork) {
    reinterpret_cast<JpegProgress*>(cinfo->progress)->overBudget = true;
    jpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  if (mustStop(reinterpret_cast<JpegProgress*>(cinfo->progress)->done))
    jpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
  return TRUE;
}

void jpegSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  while (count > static_cast<long>(src->mgr.bytes_in_buffer)) {
    const bool ended = src->offset >= src->data->size();
    count -= static_cast<long>(src->mgr.bytes_in_buffer);
    jpegFill(cinfo);
    if (ended) return;  // past the end: the end marker stands, as libjpeg's memory source leaves it
  }
  src->mgr.next_input_byte += count;
  src->mgr.bytes_in_buffer -= static_cast<size_t>(count);
}

// ---- A progressive JPEG's coefficients: libjpeg keeps every one of them until the last scan (two
// bytes each, 64 a block), 320 MB for 40 megapixels in four inks at 4:4:4. Its memory manager is a
// table of methods, wrapped here for the virtual block arrays that hold them: when the arrays of a
// picture pass gJpegArrayBudget together, those beyond it (first come, first held) are kept in an
// unlinked temporary file in the application's tmp folder, a window of their rows in memory that
// is written back when changed, as the library's own backing store would (which this build of it
// lacks). Arrays within the budget stay the library's own, so pictures that fit decode as fast as
// before. The file goes with the decode, whichever way it ends (done, refused, stopped).

// Bytes of rows a kept array holds in memory at once (at least the rows the library reaches at
// once): each read or write of the file moves this much.
constexpr size_t kJpegWindowBytes = size_t{2} << 20;

struct JpegArrays {
  // The library's own methods.
  void* (*allocSmall)(j_common_ptr, int, size_t) = nullptr;
  void* (*allocLarge)(j_common_ptr, int, size_t) = nullptr;
  jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION) = nullptr;
  void (*realize)(j_common_ptr) = nullptr;
  JBLOCKARRAY (*access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) = nullptr;
  void (*freePool)(j_common_ptr, int) = nullptr;
  void (*selfDestruct)(j_common_ptr) = nullptr;
  size_t budget = kJpegArrayBudget;
  jvirt_barray_control* first = nullptr;  // in the order requested
  jvirt_barray_control* last = nullptr;
  int fd = -1;
  off_t fileSize = 0;
  int fileError = 0;  // errno of a temporary file that could not be made, read or written
  std::string folder;

  JpegArrays() = default;
  JpegArrays(const JpegArrays&) = delete;
  JpegArrays& operator=(const JpegArrays&) = delete;
  ~JpegArrays() { closeFile(); }
  void closeFile() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    fileSize = 0;
  }
};

JpegArrays* arraysOf(j_common_ptr cinfo) {
  return static_cast<JpegArrays*>(cinfo->client_data);
}

[[noreturn]] void arraysFail(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit does not return
}

size_t arrayBytes(const jvirt_barray_control* a) {
  return static_cast<size_t>(a->rows) * a->blocksPerRow * sizeof(JBLOCK);
}

// An unlinked file in `folder` (none to remove, whatever happens to the process), or -1.
int openStoreFile(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
  std::string path = Paths::join(folder, "jpeg-XXXXXX");
  const int made = ::mkostemp(path.data(), O_CLOEXEC);
  if (made >= 0) ::unlink(path.c_str());
  return made;
}

jvirt_barray_ptr arraysRequest(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                               JDIMENSION rows, JDIMENSION maxAccess) {
  JpegArrays* s = arraysOf(cinfo);
  if (pool != JPOOL_IMAGE) arraysFail(cinfo, JERR_BAD_POOL_ID);  // as the library: whole-image pool only
  auto* a = static_cast<jvirt_barray_control*>(s->allocSmall(cinfo, pool, sizeof(jvirt_barray_control)));
  std::memset(a, 0, sizeof *a);
  a->rows = rows;
  a->blocksPerRow = blocksPerRow;
  a->maxAccess = maxAccess;
  a->preZero = preZero != 0;
  if (s->last)
    s->last->next = a;
  else
    s->first = a;
  s->last = a;
  return a;
}

void arraysRealize(j_common_ptr cinfo) {
  JpegArrays* s = arraysOf(cinfo);
  size_t total = 0;
  for (auto* a = s->first; a; a = a->next)
    if (!a->realized) total += arrayBytes(a);
  size_t held = 0;
  for (auto* a = s->first; a; a = a->next) {
    if (a->realized) continue;
    const size_t bytes = arrayBytes(a);
    if (total <= s->budget || held + bytes <= s->budget) {
      a->inner = s->request(cinfo, JPOOL_IMAGE, a->preZero, a->blocksPerRow, a->rows, a->maxAccess);
      held += bytes;
    }
  }
  s->realize(cinfo);
  for (auto* a = s->first; a; a = a->next) {
    if (a->realized) continue;
    a->realized = true;
    if (a->inner) continue;
    if (s->fd < 0) {
      if (s->folder.empty()) s->folder = Paths::tmp();
      s->fd = openStoreFile(s->folder);
      if (s->fd < 0) {
        s->fileError = errno;
        arraysFail(cinfo, JERR_TFILE_CREATE);
      }
    }
    const size_t rowBytes = static_cast<size_t>(a->blocksPerRow) * sizeof(JBLOCK);
    a->offset = s->fileSize;
    s->fileSize += static_cast<off_t>(arrayBytes(a));
    tStored += static_cast<int64_t>(arrayBytes(a));
    // A window no larger than a sixteenth of the budget (a test's small budget moves it often).
    const size_t windowBytes = std::min(kJpegWindowBytes, s->budget / 16);
    a->windowRows = std::min<JDIMENSION>(
        a->rows, std::max<JDIMENSION>(a->maxAccess, static_cast<JDIMENSION>(windowBytes / rowBytes)));
    auto* data = static_cast<JBLOCKROW>(s->allocLarge(cinfo, JPOOL_IMAGE, rowBytes * a->windowRows));
    a->window =
        static_cast<JBLOCKARRAY>(s->allocSmall(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * a->windowRows));
    for (JDIMENSION r = 0; r < a->windowRows; ++r)
      a->window[r] = data + static_cast<size_t>(r) * a->blocksPerRow;
  }
}

// Writes the window's rows that were ever written to the file, or reads them from it.
void arraysMove(j_common_ptr cinfo, jvirt_barray_control* a, bool write) {
  JpegArrays* s = arraysOf(cinfo);
  const JDIMENSION end = std::min({a->windowStart + a->windowRows, a->firstUndefRow, a->rows});
  if (end <= a->windowStart) return;
  const size_t rowBytes = static_cast<size_t>(a->blocksPerRow) * sizeof(JBLOCK);
  auto* data = reinterpret_cast<char*>(a->window[0]);
  const size_t length = rowBytes * (end - a->windowStart);
  const off_t at = a->offset + static_cast<off_t>(rowBytes * a->windowStart);
  for (size_t done = 0; done < length;) {
    const ssize_t n = write ? ::pwrite(s->fd, data + done, length - done, at + static_cast<off_t>(done))
                            : ::pread(s->fd, data + done, length - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s->fileError = n < 0 ? errno : EIO;
      arraysFail(cinfo, write ? JERR_TFILE_WRITE : JERR_TFILE_READ);
    }
    done += static_cast<size_t>(n);
  }
}

JBLOCKARRAY arraysAccess(j_common_ptr cinfo, jvirt_barray_ptr a, JDIMENSION start, JDIMENSION count,
                         boolean writable) {
  JpegArrays* s = arraysOf(cinfo);
  if (a->inner) return s->access(cinfo, a->inner, start, count, writable);
  const JDIMENSION end = start + count;
  if (end > a->rows || count > a->maxAccess || !a->window) arraysFail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  if (start < a->windowStart || end > a->windowStart + a->windowRows) {
    if (a->dirty) {
      arraysMove(cinfo, a, true);
      a->dirty = false;
    }
    // Forward from the rows asked for (the library goes down a picture, scan after scan), the
    // window kept within the array.
    a->windowStart = start > a->windowStart ? start : (end > a->windowRows ? end - a->windowRows : 0);
    a->windowStart = std::min(a->windowStart, a->rows - a->windowRows);
    arraysMove(cinfo, a, false);
  }
  if (a->firstUndefRow < end) {
    JDIMENSION undefined = a->firstUndefRow;
    if (undefined < start) {
      if (writable) arraysFail(cinfo, JERR_BAD_VIRTUAL_ACCESS);  // a writer skipped rows
      undefined = start;                                         // a reader may look ahead
    }
    if (writable) a->firstUndefRow = end;
    if (a->preZero) {
      for (JDIMENSION r = undefined; r < end; ++r)
        std::memset(a->window[r - a->windowStart], 0, static_cast<size_t>(a->blocksPerRow) * sizeof(JBLOCK));
    } else if (!writable) {
      arraysFail(cinfo, JERR_BAD_VIRTUAL_ACCESS);  // rows never written read
    }
  }
  if (writable) a->dirty = true;
  return a->window + (start - a->windowStart);
}

// The whole-image pool goes (a picture done or given up): its arrays with it, and the file.
void arraysFreePool(j_common_ptr cinfo, int pool) {
  JpegArrays* s = arraysOf(cinfo);
  if (pool == JPOOL_IMAGE) {
    s->first = s->last = nullptr;
    s->closeFile();
  }
  s->freePool(cinfo, pool);
}

void arraysSelfDestruct(j_common_ptr cinfo) {
  JpegArrays* s = arraysOf(cinfo);
  s->first = s->last = nullptr;
  s->closeFile();
  s->selfDestruct(cinfo);
}

// Puts the wrappers in the decode's memory manager (just created).
void keepArrays(j_decompress_ptr cinfo, JpegArrays* s) {
  jpeg_memory_mgr* mem = cinfo->mem;
  s->allocSmall = mem->alloc_small;
  s->allocLarge = mem->alloc_large;
  s->request = mem->request_virt_barray;
  s->realize = mem->realize_virt_arrays;
  s->access = mem->access_virt_barray;
  s->freePool = mem->free_pool;
  s->selfDestruct = mem->self_destruct;
  s->budget = gJpegArrayBudget.load(std::memory_order_relaxed);
  cinfo->client_data = s;
  mem->request_virt_barray = arraysRequest;
  mem->realize_virt_arrays = arraysRealize;
  mem->access_virt_barray = arraysAccess;
  mem->free_pool = arraysFreePool;
  mem->self_destruct = arraysSelfDestruct;
}

// What is wrong with the JPEG's stream before a pixel is decoded, or null. Steps over the bytes
// once, and stops at the first fault:
// - a scan with no byte of coded data: a scan header followed at once by another marker, whichever
//   the coding. An arithmetic decoder reads such a scan as all zeros and a Huffman one fills it
//   with zeros, so that a few hundred bytes would pass for a picture of 40 megapixels;
// - bytes that yield no pixel beyond what any picture of its size can hold (kJpegStrayBytes,
//   kJpegBlockBytes): more restart markers in a scan than the picture has blocks, more fill bytes
//   and stray bytes between segments than a writer leaves, more coded data in a scan than its
//   blocks can take. libjpeg steps over such bytes quietly, for as long as they go on.
// `work` gets what decoding every scan's blocks counts (64 a block, kJpegArithmeticBlockWork
// where arithmetic-coded), as far as the walk went: it stops once that is over kMaxJpegDecodeWork.
const char* jpegStreamFault(const Bytes& data, int64_t* work) {
  const size_t n = data.size();
  *work = 0;
  int64_t blocks = 0;  // the picture's 8 x 8 blocks, at most (0 until its frame header is read)
  // Each component's id and blocks, from the frame header; whether its scans are arithmetic-coded.
  std::vector<std::pair<uint8_t, int64_t>> components;
  bool arithmetic = false;
  int64_t stray = 0;  // fill bytes, stray bytes and lone markers outside the coded data
  auto strayOver = [&] { return stray > static_cast<int64_t>(kJpegStrayBytes) + blocks; };
  size_t i = 2;  // after the start marker
  while (i + 1 < n) {
    if (data[i] != 0xFF || data[i + 1] == 0xFF) {
      ++i;  // stray bytes and fill bytes between segments (libjpeg passes over them too)
      ++stray;
      if (strayOver()) return "more fill or stray bytes than a writer leaves";
      continue;
    }
    const uint8_t marker = data[i + 1];
    i += 2;
    if (marker == 0xD9) return nullptr;  // the end
    if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
      stray += 2;  // no length, nothing in it
      if (strayOver()) return "more fill or stray bytes than a writer leaves";
      continue;
    }
    if (i + 2 > n) return nullptr;  // cut: the decoder tells
    const size_t length = (static_cast<size_t>(data[i]) << 8) | data[i + 1];
    if (length < 2) return nullptr;  // the decoder refuses it
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && length >= 8 && i + 8 <= n) {
      // Each component's blocks at most: an MCU's padding adds no more than 4 a row or column.
      const int64_t height = (static_cast<int64_t>(data[i + 3]) << 8) | data[i + 4];
      const int64_t width = (static_cast<int64_t>(data[i + 5]) << 8) | data[i + 6];
      const int64_t components = data[i + 7];
      blocks = std::max(blocks, components * ((width + 7) / 8 + 4) * ((height + 7) / 8 + 4));
    }
    if (frame && length >= 8 && i + length <= n) {
      arithmetic = marker >= 0xC9;
      const int64_t height = (static_cast<int64_t>(data[i + 3]) << 8) | data[i + 4];
      const int64_t width = (static_cast<int64_t>(data[i + 5]) << 8) | data[i + 6];
      const size_t count = std::min<size_t>(data[i + 7], (length - 8) / 3);
      int hMax = 1, vMax = 1;
      for (size_t c = 0; c < count; ++c) {
        hMax = std::max(hMax, data[i + 9 + 3 * c] >> 4);
        vMax = std::max(vMax, data[i + 9 + 3 * c] & 15);
      }
      components.clear();
      for (size_t c = 0; c < count; ++c) {
        const int h = std::max(1, data[i + 9 + 3 * c] >> 4), v = std::max(1, data[i + 9 + 3 * c] & 15);
        const int64_t across = ((width * h + hMax - 1) / hMax + 7) / 8;
        const int64_t down = ((height * v + vMax - 1) / vMax + 7) / 8;
        components.emplace_back(data[i + 8 + 3 * c], across * down);
      }
    }
    if (marker == 0xDA && length >= 3 && i + length <= n) {
      // The blocks of the scan's components, each visited by the decoder.
      for (size_t c = 0; c < std::min<size_t>(data[i + 2], (length - 3) / 2); ++c)
        for (const auto& [id, count] : components)
          if (id == data[i + 3 + 2 * c]) *work += count * (arithmetic ? kJpegArithmeticBlockWork : 64);
      if (*work > kMaxJpegDecodeWork) return nullptr;
    }
    i += length;
    if (marker != 0xDA) continue;
    // The scan's coded data runs to the next marker that is not a restart.
    int64_t coded = 0;
    int64_t restarts = 0;
    while (i < n) {
      if (data[i] != 0xFF) {
        ++coded;
        ++i;
      } else if (i + 1 >= n) {
        break;
      } else if (data[i + 1] == 0x00) {
        ++coded;  // a stuffed 0xFF
        i += 2;
      } else if (data[i + 1] == 0xFF) {
        ++i;  // fill
        ++stray;
        if (strayOver()) return "more fill or stray bytes than a writer leaves";
        continue;
      } else if (data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) {
        i += 2;  // a restart: one after every interval of at least one MCU, no more MCUs than blocks
        if (++restarts > blocks + 1) return "a scan with more restart markers than the picture has blocks";
        continue;
      } else {
        break;
      }
      if (coded > kJpegBlockBytes * blocks + static_cast<int64_t>(kJpegStrayBytes))
        return "a scan with more coded data than its blocks can take";
    }
    if (coded == 0) return "a scan holds no coded data";
  }
  return nullptr;
}

// A row of CMYK pixels turned into RGBA in place. Adobe's files (those with its marker, as print
// and desktop tools write them) store each ink inverted, 255 for none.
void inksToRgba(uint8_t* row, size_t width, bool inverted) {
  for (size_t x = 0; x < width; ++x) {
    uint8_t* p = row + x * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<uint8_t>((c * k + 127) / 255);
    p[1] = static_cast<uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<uint8_t>((y * k + 127) / 255);
    p[3] = 255;
  }
}

// Decodes into `out` (already empty) at the scale `fit` allows, straight as RGBA; returns false on
// any error.
bool jpegDecodeInto(const Bytes& data, Fit fit, PictureSize* full, Bitmap* out, JpegArrays* arrays) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegProgress progress;
  std::memset(&progress.mgr, 0, sizeof progress.mgr);
  progress.mgr.progress_monitor = jpegMonitor;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegDecodeWarning;
  err.mgr.output_message = jpegNoOutput;
  if (setjmp(err.jump)) {
    if (progress.overBudget) logOverBudget("JPEG", tWork, kMaxJpegDecodeWork);
    logPastDeadline("JPEG");
    if (arrays->fileError)
      LOG_WARN(kTag,
               "a JPEG picture refused: its coefficients could not be kept in a temporary file in {} ({})",
               arrays->folder, std::strerror(arrays->fileError));
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  keepArrays(&cinfo, arrays);
  cinfo.progress = &progress.mgr;
  JpegSource source;
  std::memset(&source.mgr, 0, sizeof source.mgr);
  source.data = &data;
  source.mgr.init_source = jpegInitSource;
  source.mgr.fill_input_buffer = jpegFill;
  source.mgr.skip_input_data = jpegSkip;
  source.mgr.resync_to_restart = jpeg_resync_to_restart;
  source.mgr.term_source = jpegTermSource;
  cinfo.src = &source.mgr;
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!Bitmap::acceptableSize(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (full) *full = {static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)};
  if (!jpeg_has_multiple_scans(&cinfo)) {
    // One scan, read as the rows are put out: whatever the scale, its entropy decoding runs over
    // every block of the picture, counted before it starts.
    int64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      blocks +=
          static_cast<int64_t>(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    progress.singleScanWork = blocks * (cinfo.arith_code ? kJpegArithmeticBlockWork : 64);
    if (tWork + progress.singleScanWork > kMaxJpegDecodeWork) {
      logOverBudget("JPEG", tWork + progress.singleScanWork, kMaxJpegDecodeWork);
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(reducedStep(cinfo.image_width, cinfo.image_height, fit));
  // Print and desktop tools write CMYK (or its YCCK transform): libjpeg gives the four inks,
  // turned into RGBA row by row below.
  const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  progress.reading = false;
  if (cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
  out->rgba.resize(stride * cinfo.output_height);
  // A single scan's blocks are counted as its rows come (one row of blocks decoded for a few rows
  // put out).
  const int64_t rowBlocksWork = progress.singleScanWork / std::max<int64_t>(1, cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->rgba.data() + stride * cinfo.output_scanline;
    tWork += cinfo.output_width + rowBlocksWork;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (inks) inksToRgba(row, cinfo.output_width, cinfo.saw_Adobe_marker != 0);
  }
  if (cinfo.output_scanline < cinfo.output_height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  // Whatever follows the last row (the end marker, bytes after it) is not read.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool jpegEncodeInto(const Bytes& rgb, int width, int height, int quality, unsigned char** buffer,
                    unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilence;
  err.mgr.output_message = jpegNoOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(rgb.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::optional<Bitmap> decodeJpeg(const Bytes& data, Fit fit, PictureSize* full) {
  beginDecode();
  if (sniffFormat(data) != ImageFormat::Jpeg) return std::nullopt;
  int64_t scans = 0;
  if (const char* fault = jpegStreamFault(data, &scans)) {
    LOG_WARN(kTag, "a JPEG picture refused: {}", fault);
    return std::nullopt;
  }
  if (scans > kMaxJpegDecodeWork) {
    // Refused before a block is decoded (the decoder's own count would stop it no sooner than
    // the bound's worth of work).
    logOverBudget("JPEG", scans, kMaxJpegDecodeWork);
    return std::nullopt;
  }
  Bitmap out;
  JpegArrays arrays;  // lives past the decode's longjmp: its file is closed whatever happens
  if (!jpegDecodeInto(data, fit, full, &out, &arrays)) return std::nullopt;
  if (out.rgba.size() != static_cast<size_t>(out.width) * out.height * 4) return std::nullopt;
  return out;
}

std::optional<Bytes> encodeJpeg(const Bitmap& bitmap, double quality) {
  if (bitmap.empty() || !Bitmap::acceptableSize(bitmap.width, bitmap.height)) return std::nullopt;
  const size_t pixels = static_cast<size_t>(bitmap.width) * bitmap.height;
  if (bitmap.rgba.size() < pixels * 4) return std::nullopt;
  Bytes rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned a = bitmap.rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      // Over white.
      rgb[i * 3 + c] = static_cast<uint8_t>((bitmap.rgba[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  if (!(quality >= 0)) quality = 0;  // NaN too
  const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = jpegEncodeInto(rgb, bitmap.width, bitmap.height, q, &buffer, &size);
  std::optional<Bytes> out;
  if (ok && buffer && size > 0) out = Bytes(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// ---- GIF (giflib reads the file's records; a frame's LZW data is decoded here, as giflib's own
// decoder clears its whole table on every clear code: a frame of millions of clear codes before
// its pixels took minutes, between two rows)

namespace {

struct GifSource {
  const Bytes* data;
  size_t offset = 0;
};

int gifRead(GifFileType* gif, GifByteType* buffer, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t left = src->data->size() - src->offset;
  const size_t n = std::min(left, static_cast<size_t>(length));
  std::memcpy(buffer, src->data->data() + src->offset, n);
  src->offset += n;
  return static_cast<int>(n);
}

// The part of the picture's data read (told when the deadline passes).
double gifDone(const GifFileType* gif) {
  const auto* src = static_cast<const GifSource*>(gif->UserData);
  return src->data->empty() ? 0 : static_cast<double>(src->offset) / static_cast<double>(src->data->size());
}

// Bytes of LZW data read between two looks at the deadline (a CPU clock reading is a system call;
// a block is at most 255 bytes).
constexpr int64_t kGifClockBytes = 4096;

// Bytes of LZW data a frame of `pixels` may hold (see kGifDataSlack).
int64_t gifDataLimit(int64_t pixels) {
  return 3 * pixels + kGifDataSlack;
}

// A frame's LZW data, read block by block through giflib and decoded into pixel indices. Every
// byte read counts as work, the interrupt is looked at on every block (a row may take many), and
// data longer than the frame can need (gifDataLimit) is refused as soon as it is read. A clear
// code costs no more than any other. One reader serves every frame of a picture (its tables are
// 28 KB: made anew for each of many thousand frames, they would cost more than the frames).
class GifLzwReader {
 public:
  explicit GifLzwReader(GifFileType* gif) : gif_(gif) {}

  // Reads the code size and the first block of a frame of `pixels` pixels.
  bool start(int64_t pixels) {
    limit_ = gifDataLimit(pixels);
    bytes_ = 0;
    overLong_ = broken_ = ended_ = false;
    data_ = nullptr;
    left_ = 0;
    bits_ = 0;
    count_ = 0;
    pendingAt_ = pendingEnd_ = 0;
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif_, &codeSize, &block) != GIF_OK) return false;
    if (codeSize < 0 || codeSize > 11) return false;  // giflib allows no more; 12-bit codes are the widest
    clear_ = 1 << codeSize;
    eoi_ = clear_ + 1;
    for (int c = 0; c < clear_; ++c) {
      suffix_[c] = static_cast<uint8_t>(c);
      first_[c] = static_cast<uint8_t>(c);
      length_[c] = 1;
    }
    minWidth_ = codeSize + 1;
    reset();
    if (!block) {
      ended_ = true;
      return true;
    }
    return take(block);
  }

  // The frame's next n pixel indices.
  bool read(GifPixelType* out, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (pendingAt_ < pendingEnd_) {
        const size_t k = std::min(n - i, static_cast<size_t>(pendingEnd_ - pendingAt_));
        std::memcpy(out + i, pending_ + pendingAt_, k);
        i += k;
        pendingAt_ += static_cast<int>(k);
        continue;
      }
      if (broken_) {
        std::memset(out + i, 0, n - i);
        break;
      }
      int code = 0;
      if (!nextCode(&code)) return false;
      if (code == clear_) {
        reset();
        continue;
      }
      if (code == eoi_) return false;  // the data ends before the frame's pixels
      // A code must be in the table, or the one about to be added (its string is the last one's
      // and that string's first pixel). One that is neither (a damaged file) ends the frame's
      // pixels there, the rest left at index 0, as the frame was shown before, damaged, and not
      // refused.
      if (code > next_ || (code == next_ && (last_ < 0 || next_ >= kCodes))) {
        broken_ = true;
        continue;
      }
      if (last_ >= 0 && next_ < kCodes) {
        const int from = code == next_ ? last_ : code;
        prefix_[next_] = static_cast<uint16_t>(last_);
        suffix_[next_] = first_[from];
        first_[next_] = first_[last_];
        length_[next_] = static_cast<uint16_t>(length_[last_] + 1);
        ++next_;
      }
      if (next_ >= (1 << width_) && width_ < 12) ++width_;
      last_ = code;
      if (code < clear_) {
        out[i++] = static_cast<GifPixelType>(code);
        continue;
      }
      pendingEnd_ = length_[code];
      pendingAt_ = 0;
      for (int at = pendingEnd_, c = code; at-- > 0; c = prefix_[c]) pending_[at] = suffix_[c];
    }
    tWork += static_cast<int64_t>(n);
    return true;
  }

  // Steps over what follows the frame's last pixel (its end code, padding), to the frame's end.
  bool finish() {
    left_ = 0;
    while (!ended_)
      if (!nextBlock() && !ended_) return false;
    return true;
  }

  bool overLong() const { return overLong_; }

 private:
  static constexpr int kCodes = 4096;

  void reset() {
    width_ = minWidth_;
    next_ = eoi_ + 1;
    last_ = -1;
  }

  bool take(const GifByteType* block) {
    data_ = block + 1;
    left_ = block[0];
    bytes_ += left_;
    tWork += left_;
    if (bytes_ > limit_) {
      overLong_ = true;
      return false;
    }
    sinceClock_ += left_;
    if (sinceClock_ >= kGifClockBytes) {
      sinceClock_ = 0;
      if (pastDeadline(gifDone(gif_))) return false;
    }
    return !stopRequested();
  }

  bool nextBlock() {
    if (ended_) return false;
    GifByteType* block = nullptr;
    if (DGifGetCodeNext(gif_, &block) != GIF_OK) return false;
    if (!block) {
      ended_ = true;
      return false;
    }
    return take(block);
  }

  bool nextCode(int* code) {
    while (count_ < width_) {
      while (left_ == 0)
        if (!nextBlock()) return false;
      bits_ |= static_cast<uint32_t>(*data_++) << count_;
      count_ += 8;
      --left_;
    }
    *code = static_cast<int>(bits_ & ((1u << width_) - 1));
    bits_ >>= width_;
    count_ -= width_;
    return true;
  }

  GifFileType* gif_;
  int64_t sinceClock_ = 0;
  int64_t limit_ = 0;
  int64_t bytes_ = 0;
  bool overLong_ = false;
  bool broken_ = false;  // a code not in the table was read
  const GifByteType* data_ = nullptr;
  int left_ = 0;
  bool ended_ = false;
  uint32_t bits_ = 0;
  int count_ = 0;
  int clear_ = 0, eoi_ = 0, minWidth_ = 0, width_ = 0, next_ = 0, last_ = -1;
  uint16_t prefix_[kCodes] = {};
  uint8_t suffix_[kCodes] = {};
  uint8_t first_[kCodes] = {};
  uint16_t length_[kCodes] = {};
  uint8_t pending_[kCodes] = {};
  int pendingAt_ = 0, pendingEnd_ = 0;
};

// giflib keeps a record of every frame read, its array grown by one each time (and copied): a
// picture of many frames would cost time and memory growing with their square. Nothing here uses
// the records, so each goes as soon as it is made.
void gifDropRecords(GifFileType* gif) {
  GifFreeSavedImages(gif);
  gif->ImageCount = 0;
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

bool gifSkipExtension(GifFileType* gif, GraphicsControlBlock* gcb) {
  int code = 0;
  GifByteType* ext = nullptr;
  if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
  if (gcb && code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, gcb);
  while (ext)
    if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
  return true;
}

// What decoding every frame costs: each frame's own area (whatever the screen says), the screen
// it is drawn onto and copied from, the frame's own overhead (kGifFrameWork) and the bytes of its
// LZW data. Read without decoding a pixel: the data is only stepped over, so this costs no more
// than the bytes, and it stops at the first frame whose data is longer than its pixels can need.
// A picture that breaks off is counted as far as it goes (the decode refuses it).
struct GifCost {
  int64_t work = 0;
  bool overLong = false;  // a frame's data is longer than gifDataLimit
};

GifCost gifWork(const Bytes& data) {
  GifSource source{&data};
  int error = 0;
  GifCost cost;
  GifFileType* gif = DGifOpen(&source, gifRead, &error);
  if (!gif) return cost;
  GifCloser closer{gif};
  const int64_t screen = static_cast<int64_t>(std::max(0, gif->SWidth)) * std::max(0, gif->SHeight);
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) return cost;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!gifSkipExtension(gif, nullptr)) return cost;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return cost;
    gifDropRecords(gif);
    const int64_t pixels =
        static_cast<int64_t>(std::max(0, gif->Image.Width)) * std::max(0, gif->Image.Height);
    cost.work += pixels + screen + kGifFrameWork;
    if (cost.work > kMaxDecodeWork || mustStop(0)) return cost;
    const int64_t limit = gifDataLimit(pixels);
    int64_t bytes = 0;
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return cost;
    while (block) {
      bytes += block[0];
      cost.work += block[0];
      if (bytes > limit) {
        cost.overLong = true;
        return cost;
      }
      if (cost.work > kMaxDecodeWork) return cost;
      if (DGifGetCodeNext(gif, &block) != GIF_OK) return cost;
    }
  }
}

// Every frame composed onto the screen, or only the first (`firstOnly`: a still picture needs no
// more, and the frames after it are not decoded). Either way the whole picture's cost is told
// first, so that a picture is refused or taken alike on both roads.
std::optional<std::vector<GifFrame>> gifDecode(const Bytes& data, bool firstOnly) {
  beginDecode();
  if (sniffFormat(data) != ImageFormat::Gif) return std::nullopt;
  const GifCost cost = gifWork(data);
  if (cost.overLong) {
    LOG_WARN(kTag, "a GIF picture refused: a frame's compressed data is far longer than its pixels can need");
    return std::nullopt;
  }
  if (cost.work > kMaxDecodeWork) {
    logOverBudget("GIF", cost.work);
    return std::nullopt;
  }
  if (tDeadline.passed) {
    logPastDeadline("GIF");
    return std::nullopt;
  }
  GifSource source{&data};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, gifRead, &error);
  if (!gif) return std::nullopt;
  GifCloser closer{gif};
  if (!Bitmap::acceptableSize(gif->SWidth, gif->SHeight)) return std::nullopt;

  const int width = gif->SWidth;
  const int height = gif->SHeight;
  Bitmap canvas;
  canvas.width = width;
  canvas.height = height;
  canvas.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // All frames together stay within the pixel budget of one large picture.
  const int64_t maxFrames = std::max<int64_t>(1, Bitmap::kMaxPixels / (static_cast<int64_t>(width) * height));

  std::vector<GifFrame> frames;
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> raster;
  const auto lzw = std::make_unique<GifLzwReader>(gif);
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return std::nullopt;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!gifSkipExtension(gif, &gcb)) return std::nullopt;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return std::nullopt;
    gifDropRecords(gif);
    if (mustStop(gifDone(gif))) {
      logPastDeadline("GIF");
      return std::nullopt;
    }
    const GifImageDesc desc = gif->Image;
    if (!Bitmap::acceptableSize(desc.Width, desc.Height)) return std::nullopt;
    if (static_cast<int64_t>(frames.size()) >= maxFrames) return std::nullopt;
    // The frame's rows are counted as they are read, the rest of its cost after them.
    int64_t rest = static_cast<int64_t>(width) * height + kGifFrameWork;
    // Restoring the screen after the frame copies it once more.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) rest += static_cast<int64_t>(width) * height;
    if (tWork + static_cast<int64_t>(desc.Width) * desc.Height + rest > kMaxDecodeWork) return std::nullopt;
    raster.assign(static_cast<size_t>(desc.Width) * desc.Height, 0);
    if (!lzw->start(static_cast<int64_t>(desc.Width) * desc.Height)) return std::nullopt;
    auto readLine = [&](int y) {
      return !stopRequested() &&
             lzw->read(raster.data() + static_cast<size_t>(y) * desc.Width, static_cast<size_t>(desc.Width));
    };
    auto refused = [&] {
      logPastDeadline("GIF");
      return std::nullopt;
    };
    if (desc.Interlace) {
      static const int offsets[] = {0, 4, 2, 1};
      static const int steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = offsets[pass]; y < desc.Height; y += steps[pass])
          if (!readLine(y)) return refused();
    } else {
      for (int y = 0; y < desc.Height; ++y)
        if (!readLine(y)) return refused();
    }
    if (!lzw->finish()) return refused();
    tWork += rest;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return std::nullopt;

    const Bitmap before = gcb.DisposalMode == DISPOSE_PREVIOUS ? canvas : Bitmap{};
    for (int y = 0; y < desc.Height; ++y) {
      const int cy = desc.Top + y;
      if (cy < 0 || cy >= height) continue;
      for (int x = 0; x < desc.Width; ++x) {
        const int cx = desc.Left + x;
        if (cx < 0 || cx >= width) continue;
        const int index = raster[static_cast<size_t>(y) * desc.Width + x];
        if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        canvas.setPixel(cx, cy, {c.Red, c.Green, c.Blue, 255});
      }
    }
    GifFrame frame;
    frame.bitmap = firstOnly ? std::move(canvas) : canvas;
    frame.delay = gcb.DelayTime / 100.0;
    frames.push_back(std::move(frame));
    if (firstOnly) break;

    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = 0; y < desc.Height; ++y)
        for (int x = 0; x < desc.Width; ++x) canvas.setPixel(desc.Left + x, desc.Top + y, {0, 0, 0, 0});
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
    // A control block applies to the next image only.
    gcb = GraphicsControlBlock{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  }
  if (frames.empty()) return std::nullopt;
  return frames;
}

}  // namespace

std::optional<std::vector<GifFrame>> decodeGifFrames(const Bytes& data) {
  return gifDecode(data, false);
}

std::optional<Bitmap> decodeImage(const Bytes& data, double scale, Fit fit, PictureSize* full) {
  std::optional<Bitmap> out;
  switch (sniffFormat(data)) {
    case ImageFormat::Png:
      out = decodePng(data, fit, full);
      break;
    case ImageFormat::Jpeg:
      out = decodeJpeg(data, fit, full);
      break;
    case ImageFormat::Gif: {
      auto frames = gifDecode(data, true);
      if (frames && !frames->empty()) out = std::move(frames->front().bitmap);
      if (out && full) *full = {out->width, out->height};
      break;
    }
    case ImageFormat::Unknown:
      beginDecode();
      break;
  }
  if (!out) return std::nullopt;
  out->scale = scale > 0 ? scale : 1.0;
  return out;
}

std::optional<Bytes> readPictureFile(const std::string& path) {
  return readFileBytes(path, kMaxPictureBytes);
}

double scaleFromFileName(const std::string& path) {
  double scale = 1.0;
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2.0;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3.0;
  return scale;
}

std::optional<Bitmap> decodeImageFile(const std::string& path, Fit fit, PictureSize* full) {
  auto data = readPictureFile(path);
  if (!data) return std::nullopt;
  return decodeImage(*data, scaleFromFileName(path), fit, full);
}

}  // namespace lumo::platform::media
