#pragma once
// The map view as a stand-in: it keeps the region it shows (centre and span) and whether the
// user may scroll or zoom it; in a picture it is drawn as a grid with a marker at the centre.
#include <optional>

#include "platform/ui/View.h"
#include "platform/ui/ViewSnapshot.h"

namespace lumo::platform {

struct CoordinateRegion {
  double latitude = 0, longitude = 0;  // centre, degrees
  double latitudeDelta = 0, longitudeDelta = 0;  // span, degrees
  bool operator==(const CoordinateRegion&) const = default;
};

class MapView : public View, public SnapshotContent {
 public:
  using View::View;

  // A region centred on the point spanning the distances north-south and east-west (metres).
  static CoordinateRegion regionWithDistance(double latitude, double longitude, double latitudinalMeters,
                                             double longitudinalMeters);
  // The region adjusted to the view's aspect (the longer side widened).
  CoordinateRegion regionThatFits(const CoordinateRegion& region) const;
  const CoordinateRegion& region() const { return region_; }
  void setRegion(const CoordinateRegion& region, bool animated = false);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e) { scrollEnabled_ = e; }
  bool isZoomEnabled() const { return zoomEnabled_; }
  void setZoomEnabled(bool e) { zoomEnabled_ = e; }

  std::optional<media::Bitmap> snapshotContent() const override;
  std::string kind() const override { return "map"; }
  std::string displayText() const override;

 private:
  CoordinateRegion region_;
  bool scrollEnabled_ = true, zoomEnabled_ = true;
};

}  // namespace lumo::platform
