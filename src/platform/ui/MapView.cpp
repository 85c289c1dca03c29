/*
 * Does the region arithmetic for a map view and draws a placeholder picture of it. The stored
 * region feeds displayText, while the picture depends on the frame size alone.
 */
#include "platform/ui/MapView.h"

#include <cmath>
#include <cstdio>

namespace lumo::platform {

namespace {

constexpr double kMetersPerDegree = 111320.0;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

CoordinateRegion MapView::regionWithDistance(double latitude, double longitude, double latitudinalMeters,
                                             double longitudinalMeters) {
  // Degrees of longitude shrink with the cosine of latitude: at 60 degrees it is 0.5, so 1113.2
  // metres each way gives spans of 0.01 and 0.02. The floor of 0.01 keeps the divisor above zero
  // at the poles.
  const double cosLat = std::max(0.01, std::cos(latitude * kPi / 180.0));
  return {latitude, longitude, latitudinalMeters / kMetersPerDegree, longitudinalMeters / (kMetersPerDegree * cosLat)};
}

CoordinateRegion MapView::regionThatFits(const CoordinateRegion& region) const {
  CoordinateRegion out = region;
  const double w = frame().width(), h = frame().height();
  // A view without area has no aspect to fit, and dividing by its height or width would fail.
  // Otherwise a 320 by 160 view turns spans of 1 and 1 into a longitude span of 2.
  if (w <= 0 || h <= 0) return out;
  // Widen the span of the longer side so the region keeps the view's aspect.
  if (w / h > out.longitudeDelta / std::max(out.latitudeDelta, 1e-12))
    out.longitudeDelta = out.latitudeDelta * w / h;
  else
    out.latitudeDelta = out.longitudeDelta * h / w;
  return out;
}

// Stored as given; callers wanting the view's aspect apply regionThatFits first.
void MapView::setRegion(const CoordinateRegion& region, bool) { region_ = region; }

std::optional<media::Bitmap> MapView::snapshotContent() const {
  // Two pixels per point, matching the bitmap's 2.0 scale, so the grid step below is 40 pixels.
  const int w = static_cast<int>(std::ceil(frame().width() * 2)), h = static_cast<int>(std::ceil(frame().height() * 2));
  auto bitmap = media::Bitmap::filled(w, h, {236, 233, 226, 255}, 2.0);
  if (!bitmap) return std::nullopt;
  // Grid lines every 20 points; a red marker at the centre.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x % 40 == 0 || y % 40 == 0) bitmap->setPixel(x, y, {200, 196, 186, 255});
  const int cx = w / 2, cy = h / 2;
  for (int y = cy - 10; y <= cy + 10; ++y)
    for (int x = cx - 10; x <= cx + 10; ++x)
      if (x >= 0 && y >= 0 && x < w && y < h && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 100)
        bitmap->setPixel(x, y, {220, 40, 40, 255});
  return bitmap;
}

std::string MapView::displayText() const {
  char text[96];
  std::snprintf(text, sizeof text, "%.6f,%.6f", region_.latitude, region_.longitude);
  return text;
}

}  // namespace lumo::platform
