/*
 * Turns text into a QR picture with libqrencode and reads bar codes back out of a picture with
 * zbar. Encoding is direct: the library builds a grid of modules, which is scaled into a white
 * square bitmap. Decoding goes through a table of zbar functions filled at run time by the first
 * scan and shared by later ones; without that table decoding finds nothing. Each decode makes its
 * own scanner and image and destroys them before returning, so scans share only the table.
 */
#include "platform/media/QrCode.h"

#include <qrencode.h>
#include <zbar.h>

#include <cerrno>
#include <cstring>

#include "platform/core/LibraryOutput.h"
#include "platform/core/SharedLibrary.h"

namespace lumo::platform::media {
namespace {

// Light margin on each side, in modules; the QR standard asks for four so that readers can find
// the code's edges.
constexpr int kQuietModules = 4;
using namespace zbar;  // the C interface lives in this namespace when compiled as C++

}  // namespace

std::optional<Bitmap> QrCode::encode(const std::string& text, int side, std::string* error) {
  if (text.empty()) {
    if (error) *error = "empty text: nothing to encode";
    return std::nullopt;
  }
  // Version 0 lets the library take the smallest code that holds the bytes. The result is ours to
  // free on every path below.
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                   0, QR_ECLEVEL_H);
  if (!code) {
    if (error) *error = std::string("QR encoding failed: ") + std::strerror(errno);
    return std::nullopt;
  }
  int modules = code->width + 2 * kQuietModules;
  auto picture = Bitmap::filled(side, side, Rgba{255, 255, 255, 255});
  // Each module needs at least one pixel: a code 21 modules wide needs a side of 29 or more, or
  // columns would be skipped.
  if (!picture || side < modules) {
    QRcode_free(code);
    if (error) *error = "picture too small for the code";
    return std::nullopt;
  }
  // Each pixel looks up its module, so a side that is no multiple of the module count still gets
  // filled, with modules differing by a pixel at most. With width 21 and side 800, x = 110 gives
  // 3190 / 800 - 4 = -1 (margin) and x = 111 gives 3219 / 800 - 4 = 0, the first column.
  for (int y = 0; y < side; ++y) {
    int my = y * modules / side - kQuietModules;
    for (int x = 0; x < side; ++x) {
      int mx = x * modules / side - kQuietModules;
      if (mx < 0 || my < 0 || mx >= code->width || my >= code->width) continue;
      // Only the lowest bit says whether the module is dark; the other bits describe its role in
      // the code.
      if (code->data[my * code->width + mx] & 1) picture->setPixel(x, y, Rgba{0, 0, 0, 255});
    }
  }
  QRcode_free(code);
  return picture;
}

namespace {

// The bar-code reader, loaded by the first scan (it brings a dozen libraries of its own).
struct ZbarLibrary {
  decltype(&zbar::zbar_image_scanner_create) image_scanner_create;
  decltype(&zbar::zbar_image_scanner_set_config) image_scanner_set_config;
  decltype(&zbar::zbar_image_scanner_destroy) image_scanner_destroy;
  decltype(&zbar::zbar_image_create) image_create;
  decltype(&zbar::zbar_image_set_format) image_set_format;
  decltype(&zbar::zbar_image_set_size) image_set_size;
  decltype(&zbar::zbar_image_set_data) image_set_data;
  decltype(&zbar::zbar_scan_image) scan_image;
  decltype(&zbar::zbar_image_first_symbol) image_first_symbol;
  decltype(&zbar::zbar_symbol_get_data) symbol_get_data;
  decltype(&zbar::zbar_symbol_get_data_length) symbol_get_data_length;
  decltype(&zbar::zbar_image_destroy) image_destroy;
};

const ZbarLibrary* loadZbar() {
  void* h = SharedLibrary::open("libzbar.so.0");
  if (h == nullptr) return nullptr;
  // Static, because the returned pointer outlives this call. The chain below stops at the first
  // name that fails to bind, and a partly filled table is not handed out.
  static ZbarLibrary z{};
  using L = SharedLibrary;
  const bool ok = L::bind(h, "zbar_image_scanner_create", z.image_scanner_create) &&
                  L::bind(h, "zbar_image_scanner_set_config", z.image_scanner_set_config) &&
                  L::bind(h, "zbar_image_scanner_destroy", z.image_scanner_destroy) &&
                  L::bind(h, "zbar_image_create", z.image_create) &&
                  L::bind(h, "zbar_image_set_format", z.image_set_format) &&
                  L::bind(h, "zbar_image_set_size", z.image_set_size) &&
                  L::bind(h, "zbar_image_set_data", z.image_set_data) && L::bind(h, "zbar_scan_image", z.scan_image) &&
                  L::bind(h, "zbar_image_first_symbol", z.image_first_symbol) &&
                  L::bind(h, "zbar_symbol_get_data", z.symbol_get_data) &&
                  L::bind(h, "zbar_symbol_get_data_length", z.symbol_get_data_length) &&
                  L::bind(h, "zbar_image_destroy", z.image_destroy);
  return ok ? &z : nullptr;
}

const ZbarLibrary* zbarLibrary() {
  // Loaded once, even with several threads calling; a failure is remembered too, and not tried
  // again.
  static const ZbarLibrary* library = loadZbar();
  return library;
}

}  // namespace

std::optional<std::string> QrCode::decode(const Bitmap& picture) {
  const ZbarLibrary* z = zbarLibrary();
  if (z == nullptr) return std::nullopt;
  // The loop below reads four bytes per pixel, so a buffer shorter than its stated size is turned
  // away first.
  if (picture.empty() || picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4)
    return std::nullopt;
  // The decoder's grey picture: luminance of each pixel laid over white.
  std::vector<unsigned char> grey(static_cast<size_t>(picture.width) * picture.height);
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* p = &picture.rgba[i * 4];
    double a = p[3] / 255.0;
    double lum = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    // Opaque red gives 0.299 * 255, cut to 76; a fully transparent pixel gives 255 whatever its
    // colour.
    grey[i] = static_cast<unsigned char>(lum * a + 255 * (1 - a));
  }
  zbar_image_scanner_t* scanner = z->image_scanner_create();
  z->image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
  // QR texts as the bytes they hold (UTF-8), without the decoder's guess at a legacy charset.
  z->image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = z->image_create();
  z->image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  z->image_set_size(image, static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
  // With no clean-up handler zbar leaves the buffer alone: `grey` must outlive the image.
  z->image_set_data(image, grey.data(), grey.size(), nullptr);
  std::optional<std::string> text;
  // The decoder prints its own warnings on standard error (some pictures make it complain
  // several times a scan): they belong in the log, not over the terminal.
  int found = 0;
  LibraryOutput::intoLog("QrCode", [&] { found = z->scan_image(scanner, image); });
  if (found > 0) {
    const zbar_symbol_t* symbol = z->image_first_symbol(image);
    if (symbol) {
      const char* data = z->symbol_get_data(symbol);
      unsigned length = z->symbol_get_data_length(symbol);
      // Copied by length, since binary data may hold zero bytes, and before the image that owns
      // the symbol is destroyed.
      if (data) text = std::string(data, length);
    }
  }
  z->image_destroy(image);
  z->image_scanner_destroy(scanner);
  return text;
}

}  // namespace lumo::platform::media
