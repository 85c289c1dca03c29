#pragma once
// A view a finger draws on (the signature pad): it records strokes with one line width and
// colour, can clear them, tells whether there is a stroke, and renders them as a picture of its
// own size (transparent background).
#include <optional>
#include <vector>

#include "platform/media/Bitmap.h"
#include "platform/ui/View.h"

namespace lumo::platform {

class DrawingView : public View {
 public:
  using Stroke = std::vector<Point>;

  DrawingView() = default;
  explicit DrawingView(Rect frame) : View(frame) {}

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w > 0 ? w : 1; }
  Color lineColor() const { return lineColor_; }
  void setLineColor(Color c) { lineColor_ = c; }

  // A finger: touches down at the first point, moves through the others and lifts. Points are in
  // the view's own coordinates; points outside the bounds are kept at the edge.
  void drawStroke(const Stroke& points);
  void clear();
  // Whether there is a stroke to take back (an empty pad has none).
  bool canUndo() const { return !strokes_.empty(); }
  void undo();
  const std::vector<Stroke>& strokes() const { return strokes_; }

  // The strokes drawn into a picture of the view's size in points (one pixel per point).
  std::optional<media::Bitmap> image() const;

  std::string kind() const override { return "drawing"; }
  std::string displayText() const override;

  // A stroke across the pad that stands for a signature (a few connected zigzags).
  static Stroke sampleStroke(Size size);

 private:
  Point clamp(Point p) const;
  double lineWidth_ = 1;
  Color lineColor_ = Color::black();
  std::vector<Stroke> strokes_;
};

}  // namespace lumo::platform
