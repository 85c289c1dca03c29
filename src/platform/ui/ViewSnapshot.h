#pragma once
// A picture of a view as currently drawn: its tree of views (background colours, borders, text
// of labels and text areas, pictures) drawn with cairo and pango into an RGBA bitmap or a PNG.
// Chinese text uses the "WenQuanYi Micro Hei" font when the system has it. Views that draw
// themselves (a signature, the map) hand over their own bitmap through SnapshotContent.
#include <optional>

#include "platform/media/Bitmap.h"
#include "platform/ui/View.h"

namespace lumo::platform {

// A view whose content is a bitmap of its own, drawn stretched over its bounds.
class SnapshotContent {
 public:
  virtual ~SnapshotContent() = default;
  virtual std::optional<media::Bitmap> snapshotContent() const = 0;
};

class ViewSnapshot {
 public:
  // The font family used for text.
  static constexpr const char* kFontFamily = "WenQuanYi Micro Hei";

  // `view` and its subviews at `scale` pixels per point (its bounds from the origin; a scroll
  // view shows its whole content size); nullopt when the size is not acceptable or the drawing
  // libraries cannot be loaded.
  static std::optional<media::Bitmap> render(const View& view, double scale = 2.0);
  static std::optional<media::Bytes> png(const View& view, double scale = 2.0);
};

}  // namespace lumo::platform
