#include <gif_lib.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/CraftedPictures.h"
#include "platform/media/ImageCodec.h"
#include "support/LumoTest.h"

using namespace lumo::platform::media;

namespace {

Bitmap gradient(int w, int h) {
  Bitmap b = *Bitmap::filled(w, h, {0, 0, 0, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.setPixel(x, y,
                 {static_cast<uint8_t>(x * 255 / std::max(1, w - 1)),
                  static_cast<uint8_t>(y * 255 / std::max(1, h - 1)), 128, static_cast<uint8_t>(255 - x)});
  return b;
}

// A GIF written with giflib: a 4x2 canvas, frame 1 red everywhere (delay 0.1 s, disposal "restore
// to background" over its left half), frame 2 a 2x2 block at (2,0) whose index 2 is transparent.
Bytes twoFrameGif() {
  lumo::testing::crafted::GifWriter sink;
  GifFileType* gif = sink.open();
  int err = 0;
  GifColorType colors[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 4, 2, 2, 0, map);

  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_BACKGROUND;
  gcb.DelayTime = 10;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  size_t n = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  EGifPutImageDesc(gif, 0, 0, 2, 2, false, nullptr);
  GifPixelType red[2] = {0, 0};
  EGifPutLine(gif, red, 2);
  EGifPutLine(gif, red, 2);

  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.DelayTime = 25;
  gcb.TransparentColor = 2;
  n = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  EGifPutImageDesc(gif, 2, 0, 2, 2, false, nullptr);
  GifPixelType row0[2] = {1, 2};
  GifPixelType row1[2] = {2, 1};
  EGifPutLine(gif, row0, 2);
  EGifPutLine(gif, row1, 2);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return sink.out;
}

class ImageCodecTest : public lumo::testing::LumoTest {
 protected:
  void TearDown() override {
    setDecodeInterrupt(nullptr);
    setDecodeClock(nullptr);
    setJpegArrayBudget(0);
    lumo::platform::Log::resetForTest();
    LumoTest::TearDown();
  }
};

// The codec's warnings, kept while a test looks.
std::vector<std::string>& logged() {
  static std::vector<std::string> lines;
  return lines;
}
void captureLog() {
  logged().clear();
  lumo::platform::Log::setLevel(lumo::platform::LogLevel::Warn);
  lumo::platform::Log::setSink([](lumo::platform::LogLevel, std::string_view, std::string_view message) {
    logged().emplace_back(message);
  });
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A progressive JPEG encoded by the library itself (its standard script of scans), colour; with
// a restart marker after every `restartInterval` MCUs (0: none).
Bytes progressivePhoto(int w, int h, unsigned restartInterval = 0) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_simple_progression(&cinfo);
  cinfo.restart_interval = restartInterval;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w; ++x) {
      row[x * 3] = static_cast<uint8_t>(x * 7);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 3);
      row[x * 3 + 2] = static_cast<uint8_t>(x ^ y);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// An interlaced (Adam7) RGBA PNG of the bitmap, written by libpng.
Bytes interlacedPng(const Bitmap& b) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.width), static_cast<png_uint_32>(b.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(static_cast<size_t>(b.height));
  for (int y = 0; y < b.height; ++y)
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(b.rgba.data() + static_cast<size_t>(y) * b.width * 4);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A JPEG in four inks written by libjpeg, as print and desktop tools write them: CMYK or YCCK
// with Adobe's marker (each ink stored inverted, 255 for none), or CMYK without it (stored
// straight). `ink(x, y)` gives the inks of a pixel, 0 for none and 255 for full.
template <typename Ink>
Bytes inkJpeg(int w, int h, J_COLOR_SPACE stored, bool adobe, Ink ink, bool progressive = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, stored);
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> inks = ink(x, y);
      for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = adobe ? 255 - inks[c] : inks[c];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A frame written by giflib's own encoder (its table grown to 4096 codes and cleared when full):
// `colourBits` bits of colour, pixel indices from `index(x, y)`.
template <typename Index>
Bytes giflibFrame(int w, int h, int colourBits, bool interlace, Index index) {
  lumo::testing::crafted::GifWriter sink;
  GifFileType* gif = sink.open();
  int err = 0;
  std::vector<GifColorType> colours(size_t{1} << colourBits);
  for (size_t i = 0; i < colours.size(); ++i)
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i * 7),
                  static_cast<GifByteType>(255 - i)};
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EGifPutScreenDesc(gif, w, h, colourBits, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, interlace, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  auto put = [&](int y) {
    for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(index(x, y));
    EGifPutLine(gif, line.data(), w);
  };
  if (interlace) {
    for (int start : {0, 4, 2, 1})
      for (int y = start; y < h; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2) put(y);
  } else {
    for (int y = 0; y < h; ++y) put(y);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return sink.out;
}

}  // namespace

TEST_F(ImageCodecTest, PngKeepsEveryPixelAndAlpha) {
  const Bitmap source = gradient(17, 9);
  auto png = encodePng(source);
  ASSERT_TRUE(png);
  EXPECT_EQ(sniffFormat(*png), ImageFormat::Png);
  auto back = decodePng(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 17);
  EXPECT_EQ(back->height, 9);
  EXPECT_EQ(back->rgba, source.rgba);
}

TEST_F(ImageCodecTest, JpegRoundTripIsCloseAndQualityChangesSize) {
  const Bitmap source = *Bitmap::filled(64, 48, {200, 40, 90, 255});
  auto high = encodeJpeg(source, 0.9);
  auto low = encodeJpeg(gradient(64, 48), 0.1);
  auto highGradient = encodeJpeg(gradient(64, 48), 1.0);
  ASSERT_TRUE(high && low && highGradient);
  EXPECT_LT(low->size(), highGradient->size());
  auto back = decodeJpeg(*high);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 64);
  EXPECT_EQ(back->height, 48);
  const Rgba p = back->pixel(10, 10);
  EXPECT_NEAR(p.r, 200, 6);
  EXPECT_NEAR(p.g, 40, 6);
  EXPECT_NEAR(p.b, 90, 6);
  EXPECT_EQ(p.a, 255);
}

TEST_F(ImageCodecTest, JpegLaysTransparencyOverWhite) {
  auto jpeg = encodeJpeg(*Bitmap::filled(8, 8, {0, 0, 0, 0}), 1.0);
  ASSERT_TRUE(jpeg);
  const Rgba p = decodeJpeg(*jpeg)->pixel(3, 3);
  EXPECT_GE(p.r, 250);
  EXPECT_GE(p.g, 250);
  EXPECT_GE(p.b, 250);
}

TEST_F(ImageCodecTest, GifFramesAreComposedWithDisposalAndTransparency) {
  auto frames = decodeGifFrames(twoFrameGif());
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 2u);
  const Bitmap& f1 = (*frames)[0].bitmap;
  EXPECT_DOUBLE_EQ((*frames)[0].delay, 0.1);
  EXPECT_EQ(f1.pixel(0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(f1.pixel(3, 1), (Rgba{0, 0, 0, 0}));  // not drawn yet
  const Bitmap& f2 = (*frames)[1].bitmap;
  EXPECT_DOUBLE_EQ((*frames)[1].delay, 0.25);
  EXPECT_EQ(f2.pixel(0, 0), (Rgba{0, 0, 0, 0}));      // frame 1 disposed to background
  EXPECT_EQ(f2.pixel(2, 0), (Rgba{0, 0, 255, 255}));  // blue
  EXPECT_EQ(f2.pixel(3, 0), (Rgba{0, 0, 0, 0}));      // transparent index leaves the canvas
  auto first = decodeImage(twoFrameGif(), 2.0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rgba, f1.rgba);
  EXPECT_DOUBLE_EQ(first->scale, 2.0);
}

TEST_F(ImageCodecTest, MalformedInputIsRefusedNotCrashed) {
  const Bytes png = *encodePng(gradient(20, 20));
  const Bytes jpeg = *encodeJpeg(gradient(20, 20), 0.8);
  const Bytes gif = twoFrameGif();
  // A PNG whose header claims 100000 x 100000 pixels (CRC fixed so the header reads).
  Bytes hugePng = png;
  hugePng[16] = 0x00, hugePng[17] = 0x01, hugePng[18] = 0x86, hugePng[19] = 0xA0;
  hugePng[20] = 0x00, hugePng[21] = 0x01, hugePng[22] = 0x86, hugePng[23] = 0xA0;
  const uint32_t crc = lumo::testing::crafted::pngCrc(hugePng.data() + 12, 17);
  for (int i = 0; i < 4; ++i) hugePng[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  Bytes hugeGif = gif;
  hugeGif[6] = 0xFF, hugeGif[7] = 0xFF, hugeGif[8] = 0xFF, hugeGif[9] = 0xFF;
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"garbage", Bytes(100, 0x42)},
      {"png cut", Bytes(png.begin(), png.begin() + png.size() / 2)},
      {"png huge", hugePng},
      {"jpeg cut", Bytes(jpeg.begin(), jpeg.begin() + 40)},
      {"jpeg cut in its pixels", Bytes(jpeg.begin(), jpeg.end() - 20)},
      {"gif cut", Bytes(gif.begin(), gif.begin() + 20)},
      {"gif huge screen", hugeGif},
      {"signature only", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodeImage(c.data));
  }
  EXPECT_FALSE(decodeGifFrames(Bytes(gif.begin(), gif.begin() + 20)));
  // Every pixel is there, only the end marker is missing: that much is passed over.
  ASSERT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_TRUE(decodeJpeg(Bytes(jpeg.begin(), jpeg.end() - 2)));
}

TEST_F(ImageCodecTest, EncodersRefuseEmptyOrShortBitmaps) {
  Bitmap empty;
  Bitmap shortData;
  shortData.width = 4;
  shortData.height = 4;
  shortData.rgba.resize(10);
  for (const Bitmap* b : {&empty, &shortData}) {
    EXPECT_FALSE(encodePng(*b));
    EXPECT_FALSE(encodeJpeg(*b, 0.5));
  }
}

TEST_F(ImageCodecTest, FileScaleComesFromTheName) {
  const std::string dir = lumo::platform::Paths::documents();
  const Bytes png = *encodePng(gradient(4, 4));
  struct Case {
    const char* name;
    double scale;
  } cases[] = {{"a.png", 1.0}, {"a@2x.png", 2.0}, {"a@3x.png", 3.0}};
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    ASSERT_TRUE(lumo::platform::writeFileAtomically(path, std::string(png.begin(), png.end())));
    auto b = decodeImageFile(path);
    ASSERT_TRUE(b) << c.name;
    EXPECT_DOUBLE_EQ(b->scale, c.scale);
    EXPECT_DOUBLE_EQ(b->pointWidth(), 4 / c.scale);
  }
  EXPECT_FALSE(decodeImageFile(dir + "/missing.png"));
}

// A few hundred kilobytes that ask for minutes: thousands of scans each visiting every block of a
// 40-megapixel JPEG, or many frames as large as the size limit allows behind a 1 x 1 GIF screen.
// Each is refused as an unreadable picture after no more than the bounded work, in well under a
// second of the library's time.
TEST_F(ImageCodecTest, PicturesThatAskForUnboundedWorkAreRefusedWithinTheBound) {
  namespace crafted = lumo::testing::crafted;
  struct Case {
    const char* name;
    Bytes data;
    double seconds = 5.0;  // of this thread's time (under the sanitizers)
  } cases[] = {
      {"progressive JPEG, 16384 x 2440, 3000 scans of end-of-band runs",
       crafted::progressiveJpeg(16384, 2440, 3000)},
      {"GIF, 1 x 1 screen, 50 frames of 16384 x 2441", crafted::manyLargeFramesGif(16384, 2441, 50)},
      // Every block dense (at magnitudes of 1023, a thousand binary decisions a block: 4.7 s of CPU
      // in grey, 14.5 s in colour, 19.7 s in four inks, once): refused by their count before their
      // first row, whatever their blocks hold.
      {"arithmetic-coded JPEG, 16384 x 2441, grey, every block dense",
       crafted::denseArithmeticJpeg(16384, 2441, 1, 1023), 1.0},
      {"the same in YCbCr", crafted::denseArithmeticJpeg(16384, 2441, 3, 1), 1.0},
      {"the same in CMYK", crafted::denseArithmeticJpeg(16384, 2441, 4, 1), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.data.size(), kMaxPictureBytes);
    const double start = threadCpuSeconds();
    EXPECT_FALSE(decodeImage(c.data));
    EXPECT_LE(lastDecodeWork(), kMaxDecodeWork + (int64_t{1} << 24));
    EXPECT_LT(threadCpuSeconds() - start, c.seconds);
  }
  EXPECT_FALSE(decodeGifFrames(cases[1].data));
  // An arithmetic-coded picture of the same blocks, smaller, is taken.
  const auto dense = decodeImage(crafted::denseArithmeticJpeg(1024, 256, 3));
  ASSERT_TRUE(dense);
  EXPECT_EQ(dense->width, 1024);

  // The same shapes within the bound still decode: a few scans, a few frames.
  const auto fewScans = decodeImage(crafted::progressiveJpeg(1024, 1024, 3));
  ASSERT_TRUE(fewScans);
  EXPECT_EQ(fewScans->width, 1024);
  const auto fewFrames = decodeGifFrames(crafted::manyLargeFramesGif(64, 32, 3));
  ASSERT_TRUE(fewFrames);
  EXPECT_EQ(fewFrames->size(), 3u);
}

// A camera photo saved as a progressive JPEG by the library's standard script (ten scans) costs
// about eight visits a pixel: one of 8 megapixels is far within the bound, and so would one of 12
// and more.
TEST_F(ImageCodecTest, AProgressiveCameraPhotoDecodes) {
  const auto photo = decodeImage(progressivePhoto(3264, 2448));
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->width, 3264);
  EXPECT_EQ(photo->height, 2448);
  const int64_t pixels = int64_t{3264} * 2448;
  EXPECT_GT(lastDecodeWork(), 4 * pixels);
  EXPECT_LT(lastDecodeWork(), 10 * pixels);
}

// A writer may put a restart marker after every MCU, in every scan: as many markers as blocks is
// no data that yields nothing.
TEST_F(ImageCodecTest, ARestartMarkerAfterEveryMcuIsTaken) {
  const Bytes photo = progressivePhoto(333, 250, 1);
  size_t restarts = 0;
  for (size_t i = 0; i + 1 < photo.size(); ++i)
    restarts += photo[i] == 0xFF && photo[i + 1] >= 0xD0 && photo[i + 1] <= 0xD7;
  EXPECT_GT(restarts, 3000u);
  const auto picture = decodeImage(photo);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 333);
}

// A termination request stops a decode between rows and within a row: the picture is refused,
// little work done.
TEST_F(ImageCodecTest, ADecodeStopsWhenTheInterruptCheckSaysSo) {
  static std::atomic<int> calls{0};
  static std::atomic<int> stopAfter{0};
  setDecodeInterrupt([] { return ++calls > stopAfter.load(); });
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"progressive JPEG", lumo::testing::crafted::progressiveJpeg(2048, 2048, 4)},
      {"baseline JPEG", *encodeJpeg(gradient(1000, 500), 0.8)},
      {"GIF", lumo::testing::crafted::manyLargeFramesGif(1000, 500, 8)},
      {"PNG", *encodePng(gradient(1000, 500))},
      // A first row that takes megabytes of data to reach: the check is made inside it too.
      {"GIF whose first row comes after 2 MB of clear codes",
       lumo::testing::crafted::clearCodesGif(1000, 1000, (int64_t{2} << 20) * 8 / 3)},
      {"PNG whose first row comes after 1.5 MB of empty stored blocks",
       lumo::testing::crafted::pngWithEmptyData(1000, 1000, 300000, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setDecodeInterrupt(nullptr);
    ASSERT_TRUE(decodeImage(c.data));
    const int64_t whole = lastDecodeWork();
    setDecodeInterrupt([] { return ++calls > stopAfter.load(); });
    calls = 0;
    stopAfter = 10;
    EXPECT_FALSE(decodeImage(c.data));
    EXPECT_LT(lastDecodeWork(), whole / 4);
  }
}

// Small pictures whose cost lies outside the pixels: texts a reader would inflate to hundreds of
// megabytes, image data going on far past the picture's end, scans that hold no coded data at all
// (so that a couple of hundred bytes pass for 40 megapixels), frames by the hundred thousand. Each
// costs no more than its bytes, in well under a second, and is decoded or refused as it deserves.
TEST_F(ImageCodecTest, WorkOutsideThePixelsIsBoundedToo) {
  namespace crafted = lumo::testing::crafted;
  using crafted::JpegFillPlace;
  constexpr int64_t MB = int64_t{1} << 20;
  struct Case {
    const char* name;
    Bytes data;
    bool decodes;
    size_t largest = 3u << 20;  // the bytes of the case itself
    double seconds = 1.0;       // of this thread's time (under the sanitizers)
  } cases[] = {
      {"PNG, 64 x 64, 40 text chunks each inflating to 8 MB", crafted::pngWithTexts(40, int64_t{8} << 20),
       true},
      {"PNG, 1 x 1, its image data going on for 256 MB of zeros",
       crafted::pngWithLongImageData((256 << 20) / 258), false},
      {"progressive JPEG, 16384 x 2440, 8 arithmetic-coded scans without coded data",
       crafted::emptyScansJpeg(16384, 2440, 8, true), false},
      {"the same, Huffman coded", crafted::emptyScansJpeg(16384, 2440, 8, false), false},
      {"GIF, 1 x 1 screen, 200000 frames of 1 x 1", crafted::manyLargeFramesGif(1, 1, 200000), false},
      // Compressed data that yields no pixels: refused as soon as it is longer than the pixels
      // can need, or taken at the cost of its bytes where it is not.
      {"GIF, a 4 x 4 frame after 15 MB of clear codes", crafted::clearCodesGif(4, 4, 15 * MB * 8 / 3), false,
       16 << 20},
      {"GIF, a 4 x 4 frame after 60 MB of clear codes", crafted::clearCodesGif(4, 4, 60 * MB * 8 / 3), false,
       61 << 20},
      {"GIF, a 1000 x 1000 frame after 2 MB of clear codes (within 3 bytes a pixel)",
       crafted::clearCodesGif(1000, 1000, 2 * MB * 8 / 3), true},
      {"PNG, 64 x 64, its rows after 30 MB of empty stored blocks",
       crafted::pngWithEmptyData(64, 64, 6 * MB, 0), false, 31 << 20},
      {"PNG, 64 x 64, its rows after 30 MB of image data chunks of no length",
       crafted::pngWithEmptyData(64, 64, 0, 5 * MB / 2), false, 31 << 20},
      {"PNG, 1000 x 1000, its rows after 1 MB of empty stored blocks and 40000 empty chunks",
       crafted::pngWithEmptyData(1000, 1000, 200000, 40000), true},
      {"JPEG, 64 x 64, 8 MB of restart markers in its scan",
       crafted::jpegWithFiller({0xFF, 0xD0}, 4 * MB, JpegFillPlace::InScan), false, 9 << 20},
      {"JPEG, 64 x 64, 8 MB of fill bytes before its end",
       crafted::jpegWithFiller({0xFF}, 8 * MB, JpegFillPlace::InScan), false, 9 << 20},
      {"JPEG, 64 x 64, 8 MB of restart markers before its scan",
       crafted::jpegWithFiller({0xFF, 0xD3}, 4 * MB, JpegFillPlace::BeforeScan), false, 9 << 20},
      {"JPEG, 64 x 64, 8 MB of stray bytes before its scan",
       crafted::jpegWithFiller({0x00}, 8 * MB, JpegFillPlace::BeforeScan), false, 9 << 20},
      {"JPEG, 64 x 64, 30 KB of fill bytes before its scan (within the bound)",
       crafted::jpegWithFiller({0xFF}, 30 << 10, JpegFillPlace::BeforeScan), true},
      // Pictures in four inks cost their pixels, as others do.
      {"CMYK JPEG of 12 megapixels with Adobe's marker", crafted::flatInkJpeg(4000, 3000, 0), true, 3u << 20,
       5.0},
      {"YCCK JPEG of 12 megapixels with Adobe's marker", crafted::flatInkJpeg(4000, 3000, 2), true, 3u << 20,
       5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.data.size(), c.largest);
    const double start = threadCpuSeconds();
    const auto picture = decodeImage(c.data);
    EXPECT_EQ(picture.has_value(), c.decodes);
    EXPECT_LE(lastDecodeWork(), kMaxDecodeWork + (int64_t{1} << 24));
    EXPECT_LT(threadCpuSeconds() - start, c.seconds);
  }
  // A scan of a single byte of coded data is a scan: such a picture is still read.
  EXPECT_TRUE(decodeImage(crafted::progressiveJpeg(64, 64, 2)));
}

// A JPEG shown smaller than it is is decoded at the smallest DCT scale that still covers the fit
// in each direction (1/2, 1/4, 1/8); its own size is told besides. Other formats come whole.
TEST_F(ImageCodecTest, AJpegIsDecodedAtTheScaleItIsShownAt) {
  const Bytes jpeg = lumo::testing::crafted::flatJpeg(4096, 2048);
  struct Case {
    Fit fit;
    int width, height;
  } cases[] = {
      {{500, 200}, 512, 256},   {{600, 200}, 1024, 512}, {{1, 1}, 512, 256},
      {{3000, 10}, 4096, 2048}, {{0, 0}, 4096, 2048},    {{8000, 8000}, 4096, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fit.width) + " x " + std::to_string(c.fit.height));
    PictureSize full;
    const auto picture = decodeImage(jpeg, 1.0, c.fit, &full);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(picture->rgba.size(), static_cast<size_t>(c.width) * c.height * 4);
    EXPECT_EQ(full.width, 4096);
    EXPECT_EQ(full.height, 2048);
  }
  PictureSize full;
  const auto gif = decodeImage(twoFrameGif(), 1.0, {1, 1}, &full);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 4);
  EXPECT_EQ(full.width, 4);
}

// A PNG that is not interlaced, shown smaller than it is, is reduced at the same scales as its rows
// arrive: every pixel of the result is the average of the step x step pixels it stands for (fewer
// at the edges), colours weighted by alpha; the full picture is never held.
TEST_F(ImageCodecTest, APngIsReducedAsItsRowsArrive) {
  const Bitmap source = gradient(43, 21);
  const Bytes png = *encodePng(source);
  struct Case {
    Fit fit;
    int step;
  } cases[] = {{{6, 3}, 8}, {{7, 3}, 4}, {{12, 6}, 2}, {{23, 6}, 1}, {{0, 0}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    PictureSize full;
    const auto reduced = decodePng(png, c.fit, &full);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(full.width, 43);
    EXPECT_EQ(full.height, 21);
    ASSERT_EQ(reduced->width, (43 + c.step - 1) / c.step);
    ASSERT_EQ(reduced->height, (21 + c.step - 1) / c.step);
    ASSERT_EQ(reduced->rgba.size(), static_cast<size_t>(reduced->width) * reduced->height * 4);
    for (int y = 0; y < reduced->height; ++y)
      for (int x = 0; x < reduced->width; ++x) {
        double sum[3] = {}, alpha = 0;
        int n = 0;
        for (int sy = y * c.step; sy < std::min(21, (y + 1) * c.step); ++sy)
          for (int sx = x * c.step; sx < std::min(43, (x + 1) * c.step); ++sx, ++n) {
            const Rgba p = source.pixel(sx, sy);
            sum[0] += p.r * p.a, sum[1] += p.g * p.a, sum[2] += p.b * p.a, alpha += p.a;
          }
        const Rgba got = reduced->pixel(x, y);
        ASSERT_NEAR(got.a, alpha / n, 0.5) << x << "," << y;
        ASSERT_NEAR(got.r, sum[0] / alpha, 0.5) << x << "," << y;
        ASSERT_NEAR(got.g, sum[1] / alpha, 0.5) << x << "," << y;
        ASSERT_NEAR(got.b, sum[2] / alpha, 0.5) << x << "," << y;
      }
  }
}

// A decode stops at its deadline on the thread's CPU clock wherever the libraries call back: between
// rows and passes (libjpeg's progress monitor, libpng's rows), as compressed data is read inside a
// row (libjpeg's source, libpng's reads, the LZW decoder's blocks) and between GIF frames. The
// picture is refused as one that cannot be read, its reason in the log. The clock here is the
// test's: every look at it moves it on by a twentieth of the deadline.
TEST_F(ImageCodecTest, ADecodeStopsAtItsDeadlineWhereverTheLibrariesCallBack) {
  namespace crafted = lumo::testing::crafted;
  static std::atomic<int64_t> looks{0};
  const auto clock = [] { return looks++ * (kDecodeDeadline.count() / 20); };
  struct Case {
    const char* name;
    Bytes data;
    Fit fit = {};
  } cases[] = {
      {"progressive JPEG", progressivePhoto(1024, 768)},
      {"baseline JPEG at 1/4", *encodeJpeg(gradient(2000, 1000), 0.8), {500, 250}},
      {"arithmetic-coded JPEG", crafted::denseArithmeticJpeg(1024, 256, 1)},
      {"PNG", *encodePng(gradient(1000, 500))},
      {"PNG reduced as its rows arrive", *encodePng(gradient(1000, 500)), {250, 125}},
      {"interlaced PNG", interlacedPng(gradient(500, 300))},
      {"PNG whose first row comes after 1.5 MB of empty stored blocks",
       crafted::pngWithEmptyData(1000, 1000, 300000, 0)},
      {"GIF of 30 frames", crafted::manyLargeFramesGif(200, 100, 30)},
      {"GIF whose first row comes after 2 MB of clear codes",
       crafted::clearCodesGif(1000, 1000, (int64_t{2} << 20) * 8 / 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setDecodeClock(nullptr);
    ASSERT_TRUE(decodeImage(c.data, 1.0, c.fit));
    const int64_t whole = lastDecodeWork();
    captureLog();
    looks = 0;
    setDecodeClock(clock);
    EXPECT_FALSE(decodeImage(c.data, 1.0, c.fit));
    EXPECT_LT(lastDecodeWork(), whole / 2);
    EXPECT_GE(looks.load(), 21);
    ASSERT_FALSE(logged().empty());
    EXPECT_NE(logged().back().find("passed the deadline of 8 s of CPU"), std::string::npos)
        << logged().back();
  }
  // A clock that stays within the deadline takes them all.
  setDecodeClock([] { return int64_t{0}; });
  for (const auto& c : cases) EXPECT_TRUE(decodeImage(c.data, 1.0, c.fit)) << c.name;
}

// The counts stay early refusals for pictures the decoders foresee, and the largest legitimate ones
// pass them: a photo in four inks saved as a progressive JPEG by the library's script (18 scans,
// 4:4:4) counts within a hundredth of a JPEG's bound for every hundredth of 40 megapixels it holds.
TEST_F(ImageCodecTest, A40MegapixelProgressivePhotoInFourInksIsWithinTheCount) {
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
    const Bytes photo = inkJpeg(
        632, 633, stored, true,
        [](int x, int y) {
          return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                        static_cast<uint8_t>(x + y), static_cast<uint8_t>(x ^ y)};
        },
        true);
    const auto picture = decodeImage(photo, 1.0, Fit{1000, 1000});
    ASSERT_TRUE(picture);
    EXPECT_LT(lastDecodeWork() * 100, kMaxJpegDecodeWork);
  }
}

// The temporary files of the decodes open now: descriptors whose file is in the application's tmp
// folder (an unlinked one reads "… (deleted)").
int openTmpFiles() {
  const std::string folder = lumo::platform::Paths::tmp() + "/";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string().rfind(folder, 0) == 0) ++count;
  }
  return count;
}

// A progressive JPEG whose coefficients pass the budget held in memory keeps those beyond it in a
// temporary file, and decodes to the same pixels as in memory: in four inks (CMYK, YCCK) and in
// colour, at full size and reduced, with the budget holding none of its components or some. The
// file is there while the picture decodes and gone after it, also when the decode is refused at
// its deadline or stopped midway.
TEST_F(ImageCodecTest, AProgressiveJpegOverTheBudgetKeepsItsCoefficientsInAFile) {
  const auto inks = [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y),
                                  static_cast<uint8_t>(x + y), static_cast<uint8_t>((x ^ y) & 0x7F)};
  };
  // Each 4:4:4 component of 640 x 480 holds 80 x 60 blocks, 600 KB of coefficients.
  constexpr size_t kComponent = 80 * 60 * 128;
  struct Case {
    const char* name;
    Bytes data;
    Fit fit;
    size_t budget;
    int64_t stored;  // bytes kept in the file
  } cases[] = {
      {"CMYK, none held", inkJpeg(640, 480, JCS_CMYK, true, inks, true), {}, 1, 4 * kComponent},
      {"CMYK, one held", inkJpeg(640, 480, JCS_CMYK, true, inks, true), {}, kComponent + 1, 3 * kComponent},
      // Y and K whole, the colours halved each way (the library's YCCK): Y, Cb and Cr held.
      {"YCCK at 1/4", inkJpeg(640, 480, JCS_YCCK, true, inks, true), {160, 120}, 2 * kComponent, kComponent},
      {"colour 4:2:0, at 1/2", progressivePhoto(640, 480), {320, 240}, 1, 80 * 60 * 128 + 2 * 40 * 30 * 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setJpegArrayBudget(0);
    const auto held = decodeJpeg(c.data, c.fit);
    ASSERT_TRUE(held);
    EXPECT_EQ(lastDecodeStoredBytes(), 0);
    setJpegArrayBudget(c.budget);
    static std::atomic<int> seen{0};
    seen = 0;
    // Looked at on the decoding thread wherever the libraries call back.
    setDecodeInterrupt([] {
      seen = std::max(seen.load(), openTmpFiles());
      return false;
    });
    const auto kept = decodeJpeg(c.data, c.fit);
    setDecodeInterrupt(nullptr);
    ASSERT_TRUE(kept);
    EXPECT_EQ(lastDecodeStoredBytes(), c.stored);
    EXPECT_EQ(seen.load(), 1);
    EXPECT_EQ(openTmpFiles(), 0);
    EXPECT_EQ(kept->width, held->width);
    EXPECT_EQ(kept->height, held->height);
    EXPECT_TRUE(kept->rgba == held->rgba);
  }

  // Refused at the deadline, or stopped, with its coefficients in the file: the file goes too.
  const Bytes photo = inkJpeg(640, 480, JCS_CMYK, true, inks, true);
  setJpegArrayBudget(1);
  captureLog();
  static std::atomic<int64_t> looks{0};
  looks = 0;
  setDecodeClock([] { return looks++ * (kDecodeDeadline.count() / 20); });
  EXPECT_FALSE(decodeJpeg(photo));
  EXPECT_EQ(lastDecodeStoredBytes(), 4 * int64_t{kComponent});
  EXPECT_EQ(openTmpFiles(), 0);
  ASSERT_FALSE(logged().empty());
  EXPECT_NE(logged().back().find("passed the deadline"), std::string::npos) << logged().back();
  setDecodeClock(nullptr);
  static std::atomic<int> checks{0};
  checks = 0;
  setDecodeInterrupt([] { return ++checks > 40 && openTmpFiles() == 1; });
  EXPECT_FALSE(decodeJpeg(photo));
  EXPECT_GT(checks.load(), 40);
  setDecodeInterrupt(nullptr);
  EXPECT_EQ(openTmpFiles(), 0);

  // No file can be made (the tmp folder is a file): the picture is refused, the reason in the log.
  const std::string tmp = lumo::platform::Paths::tmp();
  std::filesystem::remove(tmp);
  std::ofstream(tmp) << "not a folder";
  captureLog();
  EXPECT_FALSE(decodeJpeg(photo));
  ASSERT_FALSE(logged().empty());
  EXPECT_NE(logged().back().find("could not be kept in a temporary file"), std::string::npos)
      << logged().back();
  std::filesystem::remove(tmp);
  setJpegArrayBudget(0);
  EXPECT_TRUE(decodeJpeg(photo));
}

// An interlaced PNG shown smaller than it is is read as far as its first passes hold the picture
// at 1/8, 1/4 or 1/2: every pixel of the result is the full picture's on that grid.
TEST_F(ImageCodecTest, AnInterlacedPngIsReadAsFarAsTheScaleItIsShownAt) {
  const Bitmap source = gradient(43, 21);
  const Bytes png = interlacedPng(source);
  const auto whole = decodePng(png);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->rgba, source.rgba);
  struct Case {
    Fit fit;
    int step;
  } cases[] = {{{6, 3}, 8}, {{7, 3}, 4}, {{12, 6}, 2}, {{23, 6}, 1}, {{0, 0}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    PictureSize full;
    const auto reduced = decodePng(png, c.fit, &full);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(full.width, 43);
    EXPECT_EQ(full.height, 21);
    ASSERT_EQ(reduced->width, (43 + c.step - 1) / c.step);
    ASSERT_EQ(reduced->height, (21 + c.step - 1) / c.step);
    for (int y = 0; y < reduced->height; ++y)
      for (int x = 0; x < reduced->width; ++x)
        ASSERT_EQ(reduced->pixel(x, y), source.pixel(x * c.step, y * c.step));
  }
}

// No more of a file is read than the largest picture can need: a small picture followed by
// hundreds of megabytes is read as its first kMaxPictureBytes (and decodes).
TEST_F(ImageCodecTest, AFileIsReadNoFurtherThanAPictureCanNeed) {
  const std::string path = lumo::platform::Paths::documents() + "/long.jpg";
  const Bytes jpeg = *encodeJpeg(gradient(64, 64), 0.8);
  ASSERT_TRUE(lumo::platform::writeFileAtomically(path, std::string(jpeg.begin(), jpeg.end())));
  ASSERT_EQ(::truncate(path.c_str(), off_t{600} << 20), 0);  // a hole: no disk spent
  const auto read = readPictureFile(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), kMaxPictureBytes);
  const auto picture = decodeImageFile(path);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 64);
  ::unlink(path.c_str());
}

// A frame's LZW data is decoded to the pixels giflib's encoder put in: noise of every width of
// code (the table filled and cleared again and again), long runs (codes that name the string
// being defined), both row orders.
TEST_F(ImageCodecTest, GifFramesDecodeToThePixelsWritten) {
  struct Case {
    const char* name;
    int width, height, colourBits;
    bool interlace;
    int (*index)(int x, int y, int colours);
  } cases[] = {
      {"noise, 256 colours", 300, 200, 8, false,
       [](int x, int y, int colours) {
         return static_cast<int>((x * 7919u + y * 104729u) * 2654435761u >> 13) % colours;
       }},
      {"noise, 2 colours, interlaced", 301, 77, 1, true,
       [](int x, int y, int colours) {
         return static_cast<int>((x * 7919u + y * 104729u) * 2654435761u >> 13) % colours;
       }},
      {"long runs, 16 colours", 640, 90, 4, false,
       [](int x, int y, int colours) { return (x / 97 + y / 13) % colours; }},
      {"one colour, 1 x 1", 1, 1, 1, false, [](int, int, int) { return 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int colours = 1 << c.colourBits;
    const Bytes gif = giflibFrame(c.width, c.height, c.colourBits, c.interlace,
                                  [&](int x, int y) { return c.index(x, y, colours); });
    const auto frames = decodeGifFrames(gif);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 1u);
    const Bitmap& b = (*frames)[0].bitmap;
    ASSERT_EQ(b.width, c.width);
    ASSERT_EQ(b.height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int i = c.index(x, y, colours);
        ASSERT_EQ(b.pixel(x, y), (Rgba{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7),
                                       static_cast<uint8_t>(255 - i), 255}))
            << x << ", " << y;
      }
  }
  // Clear codes before every pixel, thousands before the first: the pixels are the same.
  const auto cleared = decodeGifFrames(lumo::testing::crafted::clearCodesGif(37, 5, 10000));
  ASSERT_TRUE(cleared);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 37; ++x)
      ASSERT_EQ((*cleared)[0].bitmap.pixel(x, y).r, (x + y) % 2 ? 255 : 0) << x << ", " << y;
}

// Data that breaks off or ends early is refused; a code not yet in the table (a damaged file)
// ends the frame's pixels there, as they were shown before.
TEST_F(ImageCodecTest, BrokenGifFrameData) {
  const Bytes good = giflibFrame(40, 30, 4, false, [](int x, int y) { return (x + y) % 16; });
  // The frame's data: after the header (13), the colour table (48), the descriptor (10) and the
  // code size (1), the length of its first block.
  const size_t first = 13 + 48 + 10 + 1;
  ASSERT_EQ(good[first - 1], 4);
  ASSERT_GT(good[first], 8);
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"cut in its data", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first + 6))},
      {"its end code before its pixels",
       [&] {
         Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first));
         b.insert(b.end(), {2, 0x30, 0x02, 0, ';'});  // clear code 16, end code 17
         return b;
       }()},
  };
  ASSERT_TRUE(decodeImage(good));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodeImage(c.data));
    EXPECT_FALSE(decodeGifFrames(c.data));
  }
  // 5 bits a code from the start: clear code 16, colour 5 twice, then 31, not in the table.
  Bytes damaged(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first));
  damaged.insert(damaged.end(), {3, 0xB0, 0x94, 0x0F, 0, ';'});
  const auto picture = decodeImage(damaged);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixel(0, 0), (Rgba{5, 35, 250, 255}));
  EXPECT_EQ(picture->pixel(1, 0), (Rgba{5, 35, 250, 255}));
  EXPECT_EQ(picture->pixel(2, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(picture->pixel(39, 29), (Rgba{0, 0, 255, 255}));
}

// A JPEG in four inks is shown in its colours: CMYK or YCCK with Adobe's marker (inks stored
// inverted), CMYK without it (stored straight). Stripes of no ink, cyan, magenta and yellow
// (red), and black.
TEST_F(ImageCodecTest, CmykAndYcckJpegsAreShownInTheirColours) {
  auto stripes = [](int x, int) -> std::array<uint8_t, 4> {
    switch (x / 16) {
      case 0:
        return {0, 0, 0, 0};
      case 1:
        return {255, 0, 0, 0};
      case 2:
        return {0, 255, 255, 0};
      default:
        return {0, 0, 0, 255};
    }
  };
  const Rgba expected[] = {{255, 255, 255, 255}, {0, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}};
  struct Case {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobe;
  } cases[] = {{"CMYK, Adobe's marker", JCS_CMYK, true},
               {"YCCK, Adobe's marker", JCS_YCCK, true},
               {"CMYK, no marker", JCS_CMYK, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = decodeImage(inkJpeg(64, 16, c.stored, c.adobe, stripes));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 64);
    for (int stripe = 0; stripe < 4; ++stripe) {
      SCOPED_TRACE(stripe);
      const Rgba p = picture->pixel(stripe * 16 + 8, 8);
      EXPECT_NEAR(p.r, expected[stripe].r, 12);
      EXPECT_NEAR(p.g, expected[stripe].g, 12);
      EXPECT_NEAR(p.b, expected[stripe].b, 12);
      EXPECT_EQ(p.a, 255);
    }
  }
  // A photo of 12 megapixels is shown at the scale asked for, as other JPEGs are.
  PictureSize full;
  const auto photo = decodeImage(lumo::testing::crafted::flatInkJpeg(4000, 3000, 2), 1.0, {1000, 750}, &full);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->width, 1000);
  EXPECT_EQ(photo->height, 750);
  EXPECT_EQ(full.width, 4000);
  // Every sample 128: grey 128 in YCC, ink 127 and black 128 in CMYK, about a quarter of white.
  EXPECT_NEAR(photo->pixel(500, 300).r, 64, 3);
}
