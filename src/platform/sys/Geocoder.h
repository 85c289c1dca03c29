#pragma once
// Stand-in for reverse geocoding: a position in, a list of places out, delivered on the main
// thread. Where answers come from is a resolver: by default the run's configured fix (its address
// line, and the area parts of LUMO_LOCATION_AREA="province|city|district|postcode", else the fix's
// own area); tests install a resolver that answers at once, later, or not at all.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/sys/LocationManager.h"

namespace lumo::platform {

struct Placemark {
  std::optional<std::string> name;
  // "FormattedAddressLines" (array of texts), "State", "City", "SubLocality", "ZIP", ...
  Value addressDictionary;
  std::optional<std::string> subLocality;
  std::optional<std::string> postalCode;
};

struct GeocodeError {
  int code = 0;
  std::string message;
};

class Geocoder {
 public:
  // Places (possibly none) or a failure; called once, on the main thread.
  using Completion =
      std::function<void(const std::vector<Placemark>& places, const std::optional<GeocodeError>& error)>;
  // A resolver answers by calling `done`, now or later, from any thread.
  using Resolver = std::function<void(const Location& location, Completion done)>;

  Geocoder() = default;
  void reverseGeocodeLocation(const Location& location, Completion completion);

  static void setResolver(Resolver resolver);  // null restores the default
  // Inspection: every position asked for since the last reset.
  static std::vector<Location> requests();
  static void reset();
};

}  // namespace lumo::platform
