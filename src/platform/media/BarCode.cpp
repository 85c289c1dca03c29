/*
 * Draws a Code 128 symbol by having libzint, opened at run time, rasterise the text at one pixel
 * per module, then enlarging each dark pixel into a square on a white Bitmap. The library's entry
 * points are bound once and shared by later calls. The symbol that libzint creates belongs to
 * code128, which has to release it on each way out after its creation.
 */
#include "platform/media/BarCode.h"

#include <zint.h>

#include <algorithm>

#include "platform/core/SharedLibrary.h"

namespace lumo::platform::media {
namespace {

// Quiet zone on each side, in modules (the symbology asks for at least ten).
constexpr int kBarQuietModules = 10;
// Counted in modules too, so the bars grow with the module width: at 4 pixels a module, 50 modules
// make 200 pixels.
constexpr float kBarHeightModules = 50.0f;

// The pointer types come from zint.h by decltype, which refers to no symbol at link time; calls go
// through this table.
struct ZintLibrary {
  decltype(&ZBarcode_Create) create;
  decltype(&ZBarcode_Encode_and_Buffer) encodeAndBuffer;
  decltype(&ZBarcode_Delete) destroy;
};

// Null when the library or one of the three functions is missing, so a partly filled table is not
// handed out. The table is static because the returned pointer outlives the call.
const ZintLibrary* loadZint() {
  void* h = SharedLibrary::open("libzint.so.2.11");
  if (h == nullptr) return nullptr;
  static ZintLibrary z{};
  const bool ok = SharedLibrary::bind(h, "ZBarcode_Create", z.create) &&
                  SharedLibrary::bind(h, "ZBarcode_Encode_and_Buffer", z.encodeAndBuffer) &&
                  SharedLibrary::bind(h, "ZBarcode_Delete", z.destroy);
  return ok ? &z : nullptr;
}

// The static is initialised once, even with several threads calling. A failed load is remembered
// as well: later calls get null without trying again.
const ZintLibrary* zintLibrary() {
  static const ZintLibrary* library = loadZint();
  return library;
}

}  // namespace

std::optional<Bitmap> BarCode::code128(const std::string& text, int moduleWidth, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<Bitmap> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (text.empty()) return fail("empty text: nothing to draw");
  const ZintLibrary* z = zintLibrary();
  if (z == nullptr) return fail("the bar-code library (libzint) cannot be loaded");
  zint_symbol* symbol = z->create();
  if (symbol == nullptr) return fail("out of memory");
  symbol->symbology = BARCODE_CODE128;
  symbol->height = kBarHeightModules;
  symbol->scale = 0.5f;  // one pixel per module; widened below
  symbol->show_hrt = 0;
  const int rc = z->encodeAndBuffer(symbol, reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()), 0);
  // Codes below ZINT_ERROR are warnings, with which the symbol is still drawn.
  if (rc >= ZINT_ERROR || symbol->bitmap == nullptr) {
    // Copied before the symbol is destroyed, as errtxt lives inside it.
    std::string why = symbol->errtxt[0] ? std::string(symbol->errtxt) : "cannot draw the code";
    z->destroy(symbol);
    return fail(why);
  }
  const int module = std::clamp(moduleWidth, 1, 16);
  const int w = symbol->bitmap_width, h = symbol->bitmap_height;
  // The quiet zone is added left and right only: 68 modules at 4 pixels give (68 + 20) * 4 = 352
  // pixels across.
  auto picture = Bitmap::filled((w + 2 * kBarQuietModules) * module, h * module, Rgba{255, 255, 255, 255});
  if (!picture) {
    z->destroy(symbol);
    return fail("code too long for a picture");
  }
  // The library's raster is RGB, one byte per channel, rows top to bottom.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bars are black on white, so the red byte alone tells them apart.
      if (symbol->bitmap[(static_cast<size_t>(y) * w + x) * 3] >= 128) continue;
      for (int dy = 0; dy < module; ++dy)
        for (int dx = 0; dx < module; ++dx)
          picture->setPixel((x + kBarQuietModules) * module + dx, y * module + dy, Rgba{0, 0, 0, 255});
    }
  z->destroy(symbol);
  return picture;
}

}  // namespace lumo::platform::media
