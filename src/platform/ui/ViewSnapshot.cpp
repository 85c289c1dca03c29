/*
 * Paints a view tree into a bitmap in memory with cairo and pango, and can encode the result as
 * PNG. render works out the page size, fetches the table of library functions, lets drawView walk
 * the tree from back to front, and converts cairo's pixels to plain RGBA. drawView draws each
 * view's background, border and content before its subviews, handing pictures to drawBitmap and
 * text to drawText. The drawing helpers call the libraries through the Drawing table, and a
 * failure in render comes back as an empty optional.
 */
#include "platform/ui/ViewSnapshot.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>

#include "platform/core/LibraryOutput.h"
#include "platform/core/Log.h"
#include "platform/core/SharedLibrary.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

// Fontconfig keeps its font caches for the life of the process (pango's font map holds them);
// the leak checker of sanitizer builds is told so. Only read by sanitizer run-times.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace lumo::platform {

namespace {

// cairo and pango (with glib, fontconfig, freetype, harfbuzz and the rest, some thirty libraries)
// are loaded by the first snapshot: only drawing a picture of a screen or a sales slip needs them,
// and a program that never draws should not pay for loading them at start.
#define LUMO_DRAWING_FUNCTIONS                \
  F(cairo_clip)                               \
  F(cairo_create)                             \
  F(cairo_destroy)                            \
  F(cairo_fill)                               \
  F(cairo_image_surface_create)               \
  F(cairo_image_surface_get_data)             \
  F(cairo_image_surface_get_stride)           \
  F(cairo_move_to)                            \
  F(cairo_paint)                              \
  F(cairo_paint_with_alpha)                   \
  F(cairo_rectangle)                          \
  F(cairo_restore)                            \
  F(cairo_save)                               \
  F(cairo_scale)                              \
  F(cairo_set_line_width)                     \
  F(cairo_set_source_rgb)                     \
  F(cairo_set_source_rgba)                    \
  F(cairo_set_source_surface)                 \
  F(cairo_stroke)                             \
  F(cairo_surface_destroy)                    \
  F(cairo_surface_flush)                      \
  F(cairo_surface_mark_dirty)                 \
  F(cairo_surface_status)                     \
  F(cairo_translate)                          \
  F(g_object_unref)                           \
  F(pango_cairo_create_layout)                \
  F(pango_cairo_show_layout)                  \
  F(pango_font_description_free)              \
  F(pango_font_description_new)               \
  F(pango_font_description_set_absolute_size) \
  F(pango_font_description_set_family)        \
  F(pango_font_description_set_weight)        \
  F(pango_layout_get_pixel_size)              \
  F(pango_layout_set_alignment)               \
  F(pango_layout_set_ellipsize)               \
  F(pango_layout_set_font_description)        \
  F(pango_layout_set_height)                  \
  F(pango_layout_set_text)                    \
  F(pango_layout_set_width)                   \
  F(pango_layout_set_wrap)

// One function pointer for each name in the list, with the type taken from the library's header:
// F(cairo_fill) becomes a member cairo_fill of type decltype(&::cairo_fill). decltype does not
// evaluate its operand, so no link-time reference to the libraries arises. A function used below
// must be in the list.
struct Drawing {
#define F(name) decltype(&::name) name;
  LUMO_DRAWING_FUNCTIONS
#undef F
};

// The soname of pango's cairo binding; cairo, pango and gobject come with it as its dependencies.
constexpr const char* kDrawingSoname = "libpangocairo-1.0.so.0";

const Drawing* loadDrawing() {
  void* h = SharedLibrary::open(kDrawingSoname);
  if (h == nullptr) return nullptr;
  static Drawing d{};
  bool ok = true;
// bind stands before "&& ok" so that it is still called for the remaining names after one has
// failed. A single missing function makes the whole table unusable.
#define F(name) ok = SharedLibrary::bind(h, #name, d.name) && ok;
  LUMO_DRAWING_FUNCTIONS
#undef F
  if (!ok) {
    LOG_WARN("ui", "{} lacks a function the snapshot needs", kDrawingSoname);
    return nullptr;
  }
  return &d;
}

// The loaded libraries, null when they cannot be loaded. Thread-safe.
const Drawing* drawing() {
  // The static is initialised once, even with several threads calling, and a failure is kept too:
  // after a null result, loading is not tried again.
  static const Drawing* const d = loadDrawing();
  return d;
}

// The colour's own alpha is multiplied by the view's: 0.5 in a view at 0.5 is painted at 0.25.
void setColour(const Drawing& d, cairo_t* cr, const Color& c, double alpha) {
  d.cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

void drawBitmap(const Drawing& d, cairo_t* cr, const media::Bitmap& bitmap, double width, double height,
                double alpha) {
  if (bitmap.empty() || width <= 0 || height <= 0) return;
  cairo_surface_t* surface = d.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  // cairo reports failure through an error surface instead of a null pointer, so the status has to
  // be asked, and that surface is released like any other.
  if (d.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    d.cairo_surface_destroy(surface);
    return;
  }
  // cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards, or
  // it may work from stale data. Rows are found by the stride, in bytes, which may exceed four
  // times the width.
  d.cairo_surface_flush(surface);
  unsigned char* data = d.cairo_image_surface_get_data(surface);
  const int stride = d.cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < bitmap.width; ++x) {
      const media::Rgba p = bitmap.pixel(x, y);
      // ARGB32 holds colours already multiplied by alpha, in one native 32-bit word with alpha on
      // top. A red of 200 at alpha 128 is stored as 200 * 128 / 255 = 100.
      const auto pre = [&](uint8_t v) { return static_cast<uint32_t>(v * p.a / 255); };
      row[x] = (static_cast<uint32_t>(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
    }
  }
  d.cairo_surface_mark_dirty(surface);
  d.cairo_save(cr);
  // Stretches the bitmap to the given size: 200 pixels across 100 points give a factor of 0.5. The
  // source is set after this, because cairo fixes its placement by the transformation in force at
  // that moment.
  d.cairo_scale(cr, width / bitmap.width, height / bitmap.height);
  d.cairo_set_source_surface(cr, surface, 0, 0);
  d.cairo_paint_with_alpha(cr, alpha);
  d.cairo_restore(cr);
  d.cairo_surface_destroy(surface);
}

void drawText(const Drawing& d, cairo_t* cr, const std::string& text, Font font, Color colour,
              TextAlignment alignment, int lines, double width, double height, double alpha) {
  if (text.empty() || width <= 0) return;
  PangoLayout* layout = d.pango_cairo_create_layout(cr);
  PangoFontDescription* desc = d.pango_font_description_new();
  d.pango_font_description_set_family(desc, ViewSnapshot::kFontFamily);
  // Pango counts in units of 1/PANGO_SCALE, with PANGO_SCALE being 1024, so size 17 is passed as
  // 17408. An absolute size keeps the screen resolution out of the calculation.
  d.pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  d.pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  d.pango_layout_set_font_description(layout, desc);
  d.pango_layout_set_text(layout, text.c_str(), -1);
  d.pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  d.pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (lines > 0) d.pango_layout_set_height(layout, -lines);
  d.pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  d.pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
  // The measured height centres the text: 20 high in a view of 40, it starts at 10. Text taller
  // than the view starts at 0, so its beginning stays in view.
  int textWidth = 0, textHeight = 0;
  d.pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  d.cairo_save(cr);
  // Vertically centred, as a label draws its text.
  d.cairo_move_to(cr, 0, std::max(0.0, (height - textHeight) / 2));
  setColour(d, cr, colour, alpha);
  d.pango_cairo_show_layout(cr, layout);
  d.cairo_restore(cr);
  d.pango_font_description_free(desc);
  d.g_object_unref(layout);
}

// `scale`: pixels a point in the snapshot.
void drawView(const Drawing& d, cairo_t* cr, const View& v, double parentAlpha, bool root, double scale) {
  // Alpha is multiplied down the tree and applied to each drawing step, not to the finished
  // subtree, so overlapping parts of a translucent view show through one another. Hidden or fully
  // transparent views drop out with all their subviews.
  const double alpha = parentAlpha * v.alpha();
  if (v.isHidden() || alpha <= 0) return;
  d.cairo_save(cr);
  if (!root) d.cairo_translate(cr, v.frame().x(), v.frame().y());
  const double w = v.frame().width(), h = v.frame().height();
  // The clip stays in force for the subviews until the restore at the end. The root is left
  // unclipped because its page may be larger than its frame, as for a scroll view.
  if (v.clipsToBounds() && !root) {
    d.cairo_rectangle(cr, 0, 0, w, h);
    d.cairo_clip(cr);
  }
  if (const auto& bg = v.backgroundColor()) {
    setColour(d, cr, *bg, alpha);
    d.cairo_rectangle(cr, 0, 0, w, h);
    d.cairo_fill(cr);
  }
  if (v.borderWidth() > 0 && v.borderColor()) {
    setColour(d, cr, *v.borderColor(), alpha);
    d.cairo_set_line_width(cr, v.borderWidth());
    // A stroke lies half on each side of its path, so the path is inset by half the width: a
    // border of 2 on a view 100 wide runs from 1 to 99 and covers 0 to 100.
    d.cairo_rectangle(cr, v.borderWidth() / 2, v.borderWidth() / 2, w - v.borderWidth(), h - v.borderWidth());
    d.cairo_stroke(cr);
  }
  // A view that supplies its own picture is tested first; even when it returns none, the kinds
  // below are not tried.
  if (const auto* own = dynamic_cast<const SnapshotContent*>(&v)) {
    if (auto bitmap = own->snapshotContent()) drawBitmap(d, cr, *bitmap, w, h, alpha);
  } else if (const auto* image = dynamic_cast<const ImageView*>(&v); image && image->image()) {
    const Image& picture = *image->image();
    // A picture is decoded no larger than the view shows it where the format allows, whether it
    // came as bytes from outside or as a file (a person's own head picture among them).
    const media::Fit fit{static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale))};
    // A plain colour wins over a file, and a file over bytes in memory. If decoding fails, just
    // the background and border remain.
    if (picture.color()) {
      setColour(d, cr, *picture.color(), alpha);
      d.cairo_rectangle(cr, 0, 0, w, h);
      d.cairo_fill(cr);
    } else if (picture.found()) {
      if (auto bitmap = media::decodeImageFile(picture.path(), fit)) drawBitmap(d, cr, *bitmap, w, h, alpha);
    } else if (picture.data()) {
      if (auto bitmap = media::decodeImage(*picture.data(), picture.scale(), fit))
        drawBitmap(d, cr, *bitmap, w, h, alpha);
    }
  } else if (const auto* label = dynamic_cast<const Label*>(&v)) {
    drawText(d, cr, label->text(), label->font(), label->textColor(), label->textAlignment(),
             label->numberOfLines(), w, h, alpha);
  } else if (const auto* area = dynamic_cast<const TextView*>(&v)) {
    drawText(d, cr, area->text(), area->font(), area->textColor().value_or(Color::black()),
             area->textAlignment(), 0, w, h, alpha);
  } else if (const auto* field = dynamic_cast<const TextField*>(&v)) {
    drawText(d, cr, field->text(), field->font(), field->textColor().value_or(Color::black()),
             TextAlignment::Left, 1, w, h, alpha);
  }
  // The children of a scroll view move with its content; the root shows its whole content.
  if (const auto* scroll = dynamic_cast<const ScrollView*>(&v); scroll && !root)
    d.cairo_translate(cr, -scroll->contentOffset().x, -scroll->contentOffset().y);
  // Later subviews cover earlier ones. In a scroll view scrolled down by 120, a child at 150 lands
  // at 30; the shift comes after the view's own background, which therefore stays put, and the
  // restore undoes it.
  for (const auto& child : v.subviews())
    if (child) drawView(d, cr, *child, alpha, false, scale);
  d.cairo_restore(cr);
}

}  // namespace

std::optional<media::Bitmap> ViewSnapshot::render(const View& view, double scale) {
  double width = view.frame().width(), height = view.frame().height();
  // A scroll view is pictured at full length: a frame 480 high with content 1200 high gives a page
  // 1200 high.
  if (const auto* scroll = dynamic_cast<const ScrollView*>(&view)) {
    width = std::max(width, scroll->contentSize().width);
    height = std::max(height, scroll->contentSize().height);
  }
  // Rounded up, so part of a pixel still gets a whole one: 100.3 points at scale 2 become 201
  // pixels. The 64-bit values are checked before they are narrowed to int and before the libraries
  // are loaded.
  const int64_t pw = static_cast<int64_t>(std::ceil(width * scale)),
                ph = static_cast<int64_t>(std::ceil(height * scale));
  if (scale <= 0 || !media::Bitmap::acceptableSize(pw, ph)) return std::nullopt;
  const Drawing* library = drawing();
  if (library == nullptr) return std::nullopt;
  const Drawing& d = *library;
  cairo_surface_t* surface =
      d.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  if (d.cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    d.cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = d.cairo_create(surface);
  // A white page under the views, as the screen shows them.
  d.cairo_set_source_rgb(cr, 1, 1, 1);
  d.cairo_paint(cr);
  // From here on, drawing is in points and cairo turns them into pixels.
  d.cairo_scale(cr, scale, scale);
  // The drawing libraries print their own warnings (a font set-up, a text they cannot lay out)
  // on standard error: into the log with them.
  LibraryOutput::intoLog("ui", [&] { drawView(d, cr, view, 1.0, true, scale); });
  d.cairo_destroy(cr);
  d.cairo_surface_flush(surface);

  media::Bitmap out;
  out.width = static_cast<int>(pw);
  out.height = static_cast<int>(ph);
  out.scale = scale;
  out.rgba.resize(static_cast<size_t>(pw * ph * 4));
  const unsigned char* data = d.cairo_image_surface_get_data(surface);
  const int stride = d.cairo_image_surface_get_stride(surface);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < out.width; ++x) {
      const uint32_t p = row[x];
      const uint8_t a = static_cast<uint8_t>(p >> 24);
      // Undoes the multiplication by alpha: a stored 100 at alpha 128 becomes 100 * 255 / 128 =
      // 199. Alpha 0 gives 0 instead of a division by zero, and the cap keeps the result within a
      // byte.
      const auto un = [a](uint32_t v) {
        return static_cast<uint8_t>(a ? std::min<uint32_t>(255, v * 255 / a) : 0);
      };
      out.setPixel(x, y, {un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF), a});
    }
  }
  // The data pointer belongs to the surface, so this comes only after the last pixel has been
  // copied.
  d.cairo_surface_destroy(surface);
  return out;
}

std::optional<media::Bytes> ViewSnapshot::png(const View& view, double scale) {
  auto bitmap = render(view, scale);
  if (!bitmap) return std::nullopt;
  return media::encodePng(*bitmap);
}

}  // namespace lumo::platform
