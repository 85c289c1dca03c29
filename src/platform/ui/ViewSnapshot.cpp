#include "platform/ui/ViewSnapshot.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>

#include "platform/media/ImageCodec.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

// Fontconfig keeps its font caches for the life of the process (pango's font map holds them);
// the leak checker of sanitizer builds is told so. Only read by sanitizer run-times.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace lumo::platform {

namespace {

void setColour(cairo_t* cr, const Color& c, double alpha) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

void drawBitmap(cairo_t* cr, const media::Bitmap& bitmap, double width, double height, double alpha) {
  if (bitmap.empty() || width <= 0 || height <= 0) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < bitmap.width; ++x) {
      const media::Rgba p = bitmap.pixel(x, y);
      const auto pre = [&](uint8_t v) { return static_cast<uint32_t>(v * p.a / 255); };
      row[x] = (static_cast<uint32_t>(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_save(cr);
  cairo_scale(cr, width / bitmap.width, height / bitmap.height);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

void drawText(cairo_t* cr, const std::string& text, Font font, Color colour, TextAlignment alignment, int lines,
              double width, double height, double alpha) {
  if (text.empty() || width <= 0) return;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, ViewSnapshot::kFontFamily);
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text.c_str(), -1);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  if (lines > 0) pango_layout_set_height(layout, -lines);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                     : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
  int textWidth = 0, textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  cairo_save(cr);
  // Vertically centred, as a label draws its text.
  cairo_move_to(cr, 0, std::max(0.0, (height - textHeight) / 2));
  setColour(cr, colour, alpha);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  pango_font_description_free(desc);
  g_object_unref(layout);
}

void drawView(cairo_t* cr, const View& v, double parentAlpha, bool root) {
  const double alpha = parentAlpha * v.alpha();
  if (v.isHidden() || alpha <= 0) return;
  cairo_save(cr);
  if (!root) cairo_translate(cr, v.frame().x(), v.frame().y());
  const double w = v.frame().width(), h = v.frame().height();
  if (v.clipsToBounds() && !root) {
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
  }
  if (const auto& bg = v.backgroundColor()) {
    setColour(cr, *bg, alpha);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  }
  if (v.borderWidth() > 0 && v.borderColor()) {
    setColour(cr, *v.borderColor(), alpha);
    cairo_set_line_width(cr, v.borderWidth());
    cairo_rectangle(cr, v.borderWidth() / 2, v.borderWidth() / 2, w - v.borderWidth(), h - v.borderWidth());
    cairo_stroke(cr);
  }
  if (const auto* own = dynamic_cast<const SnapshotContent*>(&v)) {
    if (auto bitmap = own->snapshotContent()) drawBitmap(cr, *bitmap, w, h, alpha);
  } else if (const auto* image = dynamic_cast<const ImageView*>(&v); image && image->image()) {
    const Image& picture = *image->image();
    if (picture.color()) {
      setColour(cr, *picture.color(), alpha);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_fill(cr);
    } else if (picture.found()) {
      if (auto bitmap = media::decodeImageFile(picture.path())) drawBitmap(cr, *bitmap, w, h, alpha);
    } else if (picture.data()) {
      if (auto bitmap = media::decodeImage(*picture.data(), picture.scale())) drawBitmap(cr, *bitmap, w, h, alpha);
    }
  } else if (const auto* label = dynamic_cast<const Label*>(&v)) {
    drawText(cr, label->text(), label->font(), label->textColor(), label->textAlignment(), label->numberOfLines(), w,
             h, alpha);
  } else if (const auto* area = dynamic_cast<const TextView*>(&v)) {
    drawText(cr, area->text(), area->font(), area->textColor().value_or(Color::black()), area->textAlignment(), 0, w,
             h, alpha);
  } else if (const auto* field = dynamic_cast<const TextField*>(&v)) {
    drawText(cr, field->text(), field->font(), field->textColor().value_or(Color::black()), TextAlignment::Left, 1,
             w, h, alpha);
  }
  // The children of a scroll view move with its content; the root shows its whole content.
  if (const auto* scroll = dynamic_cast<const ScrollView*>(&v); scroll && !root)
    cairo_translate(cr, -scroll->contentOffset().x, -scroll->contentOffset().y);
  for (const auto& child : v.subviews())
    if (child) drawView(cr, *child, alpha, false);
  cairo_restore(cr);
}

}  // namespace

std::optional<media::Bitmap> ViewSnapshot::render(const View& view, double scale) {
  double width = view.frame().width(), height = view.frame().height();
  if (const auto* scroll = dynamic_cast<const ScrollView*>(&view)) {
    width = std::max(width, scroll->contentSize().width);
    height = std::max(height, scroll->contentSize().height);
  }
  const int64_t pw = static_cast<int64_t>(std::ceil(width * scale)), ph = static_cast<int64_t>(std::ceil(height * scale));
  if (scale <= 0 || !media::Bitmap::acceptableSize(pw, ph)) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  // A white page under the views, as the screen shows them.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  drawView(cr, view, 1.0, true);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  media::Bitmap out;
  out.width = static_cast<int>(pw);
  out.height = static_cast<int>(ph);
  out.scale = scale;
  out.rgba.resize(static_cast<size_t>(pw * ph * 4));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < out.width; ++x) {
      const uint32_t p = row[x];
      const uint8_t a = static_cast<uint8_t>(p >> 24);
      const auto un = [a](uint32_t v) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, v * 255 / a) : 0); };
      out.setPixel(x, y, {un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF), a});
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

std::optional<media::Bytes> ViewSnapshot::png(const View& view, double scale) {
  auto bitmap = render(view, scale);
  if (!bitmap) return std::nullopt;
  return media::encodePng(*bitmap);
}

}  // namespace lumo::platform
