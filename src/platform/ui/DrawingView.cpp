/*
 * Collects finger strokes as lists of points clamped to the view, and turns them into pixels only
 * when image() is called. Line width and colour are not stored per stroke, so the values set at
 * that moment apply to all strokes, earlier ones included. Each change to the strokes asks for a
 * redraw.
 */
#include "platform/ui/DrawingView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/EventRecorder.h"

namespace lumo::platform {

namespace {

uint8_t channel(double v) {
  // Clamping first keeps the result within a byte; 0.5 gives 127.5, which rounds to 128.
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// Squared distance from p to the segment ab.
double distance2(double px, double py, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  // t is where p projects onto the segment, 0 at a and 1 at b. Clamping it gives the line round
  // ends, and a segment of zero length uses a itself, which avoids dividing by zero.
  double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  double cx = a.x + t * dx - px, cy = a.y + t * dy - py;
  return cx * cx + cy * cy;
}

}  // namespace

Point DrawingView::clamp(Point p) const {
  Rect b = bounds();
  return {std::clamp(p.x, 0.0, std::max(0.0, b.width())), std::clamp(p.y, 0.0, std::max(0.0, b.height()))};
}

void DrawingView::drawStroke(const Stroke& points) {
  // Keeps empty strokes out of strokes_, so canUndo() and the stroke count speak of real strokes
  // only.
  if (points.empty()) return;
  Stroke stroke;
  stroke.reserve(points.size());
  for (const auto& p : points) stroke.push_back(clamp(p));
  strokes_.push_back(std::move(stroke));
  EventRecorder::record("draw", outletName(), std::to_string(points.size()));
  setNeedsDisplay();
}

void DrawingView::clear() {
  strokes_.clear();
  setNeedsDisplay();
}

void DrawingView::undo() {
  if (!strokes_.empty()) strokes_.pop_back();
  setNeedsDisplay();
}

std::optional<media::Bitmap> DrawingView::image() const {
  // Rounded up so that a partial point still gets a pixel: a width of 100.5 gives 101.
  int w = static_cast<int>(std::ceil(bounds().width()));
  int h = static_cast<int>(std::ceil(bounds().height()));
  auto bitmap = media::Bitmap::filled(w, h, media::Rgba{255, 255, 255, 0});
  if (!bitmap) return std::nullopt;
  const media::Rgba ink{channel(lineColor_.red), channel(lineColor_.green), channel(lineColor_.blue),
                        channel(lineColor_.alpha)};
  const double r = lineWidth_ / 2;
  for (const auto& stroke : strokes_) {
    for (size_t i = 0; i < stroke.size(); ++i) {
      // The last point is paired with itself, so a stroke of a single point still leaves a dot.
      Point a = stroke[i], b = i + 1 < stroke.size() ? stroke[i + 1] : stroke[i];
      // Only pixels within reach of the segment are tested: x from 10 to 20 with radius 1 gives
      // columns 9 to 21, cut to the bitmap's edges.
      int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r)));
      int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + r)));
      int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r)));
      int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + r)));
      // The test uses pixel centres, hence the added 0.5, and compares squared distances to avoid
      // a square root.
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if (distance2(x + 0.5, y + 0.5, a, b) <= r * r) bitmap->setPixel(x, y, ink);
    }
  }
  return bitmap;
}

std::string DrawingView::displayText() const {
  if (strokes_.empty()) return "(empty pad)";
  return "(" + std::to_string(strokes_.size()) + (strokes_.size() == 1 ? " stroke)" : " strokes)");
}

DrawingView::Stroke DrawingView::sampleStroke(Size size) {
  Stroke s;
  const double left = size.width * 0.15, right = size.width * 0.85;
  const double top = size.height * 0.35, bottom = size.height * 0.65;
  const int turns = 6;
  // Seven points alternating between low and high: on a 100 by 100 pad it starts at (15, 65),
  // rises to about (26.7, 35) and ends at (85, 65).
  for (int i = 0; i <= turns; ++i)
    s.push_back({left + (right - left) * i / turns, i % 2 == 0 ? bottom : top});
  return s;
}

}  // namespace lumo::platform
