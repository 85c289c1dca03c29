/*
 * Turns a position into placemarks through a replaceable resolver and hands the answer to the main
 * loop. A lookup records the position and picks the resolver under the state's mutex, then runs it
 * unlocked with a wrapped completion. The built-in resolver ignores the position and describes the
 * configured fix.
 */
#include "platform/sys/Geocoder.h"

#include <cstdlib>
#include <mutex>

#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo::platform {

namespace {

struct GeocoderState {
  std::mutex mutex;
  Geocoder::Resolver resolver;
  std::vector<Location> requests;
};

GeocoderState& state() {
  static GeocoderState* s = [] {
    auto* st = new GeocoderState();
    Singletons::registerReset("platform.Geocoder", [] { Geocoder::reset(); });
    return st;
  }();
  return *s;
}

// Keeps empty parts so that positions hold: "A||C" gives "A", "", "C", and empty text gives one
// empty part.
std::vector<std::string> splitBar(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const auto bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

// The default answer: the configured fix's address line and area, or no place.
void defaultResolver(const Location&, Geocoder::Completion done) {
  const auto fix = LocationDevice::shared().configuredFix();
  const char* fromEnvironment = std::getenv("LUMO_LOCATION_AREA");
  const std::string area = fromEnvironment && *fromEnvironment ? fromEnvironment
                           : fix                               ? fix->area
                                                               : std::string();
  // An area from the environment is not enough by itself: without a fix there is no place.
  if (!fix || (fix->address.empty() && area.empty())) {
    done({}, std::nullopt);
    return;
  }
  Placemark p;
  Value dict = Value::dict();
  if (!fix->address.empty()) dict["FormattedAddressLines"] = Value::array({fix->address});
  if (!area.empty()) {
    const auto parts = splitBar(area);
    // An area may stop early: "A|B" fills State and City and leaves subLocality and postalCode
    // unset.
    if (parts.size() > 0 && !parts[0].empty()) dict["State"] = parts[0];
    if (parts.size() > 1 && !parts[1].empty()) dict["City"] = parts[1];
    if (parts.size() > 2 && !parts[2].empty()) p.subLocality = parts[2];
    if (parts.size() > 3 && !parts[3].empty()) p.postalCode = parts[3];
  }
  p.addressDictionary = dict;
  done({p}, std::nullopt);
}

}  // namespace

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
  Resolver resolver;
  {
    auto& s = state();
    std::lock_guard g(s.mutex);
    s.requests.push_back(location);
    // Copied out so that the resolver runs after the lock is released and may itself call
    // setResolver() or requests().
    resolver = s.resolver ? s.resolver : Resolver(defaultResolver);
  }
  // The answer always arrives on the main loop, after the call has returned.
  auto once = std::make_shared<Completion>(std::move(completion));
  resolver(location, [once](const std::vector<Placemark>& places, const std::optional<GeocodeError>& error) {
    // places and error are copied because the resolver's references may end before the main loop
    // runs this.
    postToMain([once, places, error] {
      if (!*once) return;
      // Emptied before the call, so a resolver that answers twice reaches the caller once. After
      // the hand-off `*once` is touched on the main loop alone, which is why it needs no lock.
      auto c = std::move(*once);
      *once = nullptr;
      c(places, error);
    });
  });
}

void Geocoder::setResolver(Resolver resolver) {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.resolver = std::move(resolver);
}

std::vector<Location> Geocoder::requests() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  return s.requests;
}

void Geocoder::reset() {
  auto& s = state();
  std::lock_guard g(s.mutex);
  s.resolver = nullptr;
  s.requests.clear();
}

}  // namespace lumo::platform
