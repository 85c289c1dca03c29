#include "platform/media/ImageCodec.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/Log.h"

namespace lumo::platform::media {

namespace {

constexpr const char* kTag = "ImageCodec";

std::atomic<bool (*)()> gInterrupt{nullptr};
// Work of the decode running (or last run) on this thread.
thread_local int64_t tWork = 0;

bool stopRequested() {
  auto check = gInterrupt.load(std::memory_order_relaxed);
  return check && check();
}

void logOverBudget(const char* format, int64_t work) {
  LOG_WARN(kTag, "a {} picture refused: decoding it costs {} pixel visits or more, beyond the bound of {}", format,
           work, kMaxDecodeWork);
}

}  // namespace

int64_t lastDecodeWork() {
  return tWork;
}

void setDecodeInterrupt(bool (*check)()) {
  gInterrupt.store(check, std::memory_order_relaxed);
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

// ---- PNG (libpng's simplified interface)

std::optional<Bitmap> decodePng(const Bytes& data) {
  tWork = 0;
  if (sniffFormat(data) != ImageFormat::Png) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  if (!Bitmap::acceptableSize(image.width, image.height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  // The interlace method, the last byte of the header chunk that must come first: an Adam7
  // picture is read in seven passes over its rows.
  const int passes = data.size() > 28 && data[28] == 1 ? 7 : 1;
  tWork = static_cast<int64_t>(image.width) * image.height * passes;
  if (tWork > kMaxDecodeWork || stopRequested()) {
    if (tWork > kMaxDecodeWork) logOverBudget("PNG", tWork);
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Bitmap out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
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
};

void jpegErrorExit(j_common_ptr cinfo);

void jpegMonitor(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  if (progress->reading && cinfo->comps_in_scan > 0) {
    // One row of MCUs of the scan being read: a component alone in its scan is read
    // v_samp_factor block rows at a time.
    int64_t blocks = static_cast<int64_t>(cinfo->MCUs_per_row) * cinfo->blocks_in_MCU;
    if (cinfo->comps_in_scan == 1 && cinfo->cur_comp_info[0]) blocks *= cinfo->cur_comp_info[0]->v_samp_factor;
    // A scan of nearly nothing still costs its marker and set-up.
    tWork += std::max<int64_t>(blocks * 64, 64);
  }
  if (tWork > kMaxDecodeWork) {
    progress->overBudget = true;
    jpegErrorExit(common);
  }
  if (stopRequested()) jpegErrorExit(common);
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

// Decodes into `out` (already empty); returns false on any error.
bool jpegDecodeInto(const Bytes& data, Bitmap* out, Bytes* rgb) {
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
    if (progress.overBudget) logOverBudget("JPEG", tWork);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &progress.mgr;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!Bitmap::acceptableSize(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  progress.reading = false;
  if (cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
  rgb->resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb->data() + stride * cinfo.output_scanline;
    tWork += cinfo.output_width;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  if (cinfo.output_scanline < cinfo.output_height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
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

std::optional<Bitmap> decodeJpeg(const Bytes& data) {
  tWork = 0;
  if (sniffFormat(data) != ImageFormat::Jpeg) return std::nullopt;
  Bitmap out;
  Bytes rgb;
  if (!jpegDecodeInto(data, &out, &rgb)) return std::nullopt;
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  if (rgb.size() < pixels * 3) return std::nullopt;
  out.rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    out.rgba[i * 4] = rgb[i * 3];
    out.rgba[i * 4 + 1] = rgb[i * 3 + 1];
    out.rgba[i * 4 + 2] = rgb[i * 3 + 2];
    out.rgba[i * 4 + 3] = 255;
  }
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

// ---- GIF (giflib)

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

// What decoding every frame costs: each frame's own area (whatever the screen says) and the
// screen it is drawn onto and copied from. Read without decoding a pixel: the compressed data is
// only stepped over, so this costs no more than the bytes. A picture that breaks off is counted
// as far as it goes (the decode refuses it).
int64_t gifWork(const Bytes& data) {
  GifSource source{&data};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, gifRead, &error);
  if (!gif) return 0;
  GifCloser closer{gif};
  const int64_t screen = static_cast<int64_t>(std::max(0, gif->SWidth)) * std::max(0, gif->SHeight);
  int64_t work = 0;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) return work;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!gifSkipExtension(gif, nullptr)) return work;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return work;
    work += static_cast<int64_t>(std::max(0, gif->Image.Width)) * std::max(0, gif->Image.Height) + screen;
    if (work > kMaxDecodeWork) return work;
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return work;
    while (block)
      if (DGifGetCodeNext(gif, &block) != GIF_OK) return work;
  }
}

}  // namespace

std::optional<std::vector<GifFrame>> decodeGifFrames(const Bytes& data) {
  tWork = 0;
  if (sniffFormat(data) != ImageFormat::Gif) return std::nullopt;
  if (const int64_t work = gifWork(data); work > kMaxDecodeWork) {
    logOverBudget("GIF", work);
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
    const GifImageDesc desc = gif->Image;
    if (!Bitmap::acceptableSize(desc.Width, desc.Height)) return std::nullopt;
    if (static_cast<int64_t>(frames.size()) >= maxFrames) return std::nullopt;
    tWork += static_cast<int64_t>(desc.Width) * desc.Height + static_cast<int64_t>(width) * height;
    raster.assign(static_cast<size_t>(desc.Width) * desc.Height, 0);
    auto readLine = [&](int y) {
      return !stopRequested() &&
             DGifGetLine(gif, raster.data() + static_cast<size_t>(y) * desc.Width, desc.Width) == GIF_OK;
    };
    if (desc.Interlace) {
      static const int offsets[] = {0, 4, 2, 1};
      static const int steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = offsets[pass]; y < desc.Height; y += steps[pass])
          if (!readLine(y)) return std::nullopt;
    } else {
      for (int y = 0; y < desc.Height; ++y)
        if (!readLine(y)) return std::nullopt;
    }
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
    frame.bitmap = canvas;
    frame.delay = gcb.DelayTime / 100.0;
    frames.push_back(std::move(frame));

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

std::optional<Bitmap> decodeImage(const Bytes& data, double scale) {
  std::optional<Bitmap> out;
  switch (sniffFormat(data)) {
    case ImageFormat::Png:
      out = decodePng(data);
      break;
    case ImageFormat::Jpeg:
      out = decodeJpeg(data);
      break;
    case ImageFormat::Gif: {
      auto frames = decodeGifFrames(data);
      if (frames && !frames->empty()) out = std::move(frames->front().bitmap);
      break;
    }
    case ImageFormat::Unknown:
      break;
  }
  if (out) out->scale = scale > 0 ? scale : 1.0;
  return out;
}

std::optional<Bitmap> decodeImageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double scale = 1.0;
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2.0;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3.0;
  return decodeImage(data, scale);
}

}  // namespace lumo::platform::media
