/*
 * Keeps the device's latest position, shifted into the GCJ-02 grid, and the place texts looked up
 * for it, in one shared service. The first call of sharedVKLocation creates the service and starts
 * updates; each fix then goes through takeLocation, which stores the coordinates and asks for a
 * reverse geocoding whose answer reaches takePlace. One mutex guards the shared slot and another
 * the texts, so other threads can read them. located checks permission first, then position, and
 * alerts the user to whichever is lacking.
 */
#include "foundation/services/VKLocation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/protocol/RequestLocation.h"
#include "foundation/protocol/UiHooks.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/Singletons.h"

namespace lumo {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kA = 6378245.0;
constexpr double kEe = 0.006693421622965943;

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<VKLocation>& sharedSlot() {
  static auto* slot = new std::shared_ptr<VKLocation>();
  return *slot;
}

// atof stops at the second point, so "9.3.5" reads as 9.3; an empty text reads as 0.
double systemVersion() {
  return std::atof(platform::Device::values().systemVersion.c_str());
}

std::string formatCoordinate(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lf", v);
  return buf;
}

// Characters as a text field counts them (UTF-16 units).
size_t utf16Length(const std::string& text) {
  // Continuation bytes (10xxxxxx) add nothing; a lead byte from 0xF0 up starts a four-byte
  // character, a surrogate pair in UTF-16. "天安门" is 9 bytes but counts 3.
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string textOr(const platform::Value& dict, const std::string& key) {
  const platform::Value* v = dict.find(key);
  return v && v->isString() ? v->asString() : std::string();
}

}  // namespace

VKLocation& VKLocation::sharedVKLocation() {
  std::shared_ptr<VKLocation> created;
  {
    std::lock_guard g(sharedMutex());
    auto& slot = sharedSlot();
    if (slot) return *slot;
    static const bool registered = [] {
      platform::Singletons::registerReset("VKLocation", [] {
        // Declared outside the lock's scope, so a service whose last owner this is gets destroyed
        // after sharedMutex is free.
        std::shared_ptr<VKLocation> old;
        {
          std::lock_guard g2(sharedMutex());
          old.swap(sharedSlot());
        }
      });
      return true;
    }();
    (void)registered;
    slot = std::make_shared<VKLocation>();
    created = slot;
  }
  // Outside the lock, so a manager that calls back during the start cannot block on sharedMutex.
  // Not done in the constructor, where weak_from_this is still empty and takeLocation's answers
  // would be dropped.
  created->start();
  return *created;
}

LocationTexts VKLocation::requestTexts() {
  std::shared_ptr<VKLocation> self;
  {
    // The copied pointer keeps the service alive through the reading below, even if a reset
    // empties the slot meanwhile.
    std::lock_guard g(sharedMutex());
    self = sharedSlot();
  }
  LocationTexts texts;
  // Not created here: a request may run on the hybrid plug-in's background thread, which must not start
  // the location manager; before start-up creates the service the start values are what it would hold.
  if (self) {
    std::lock_guard g(self->mutex_);
    texts.latitudeStr = self->latitudeStr_;
    texts.longitudeStr = self->longitudeStr_;
    texts.address = self->address_;
    texts.postalCode = self->postalCode_;
  }
  return texts;
}

bool VKLocation::exists() {
  std::lock_guard g(sharedMutex());
  return static_cast<bool>(sharedSlot());
}

VKLocation::VKLocation() : locationManager_(std::make_unique<platform::LocationManager>()) {}

VKLocation::~VKLocation() {
  // The manager was given a bare this in start, so it must let go before the members are
  // destroyed.
  locationManager_->setDelegate(nullptr);
}

void VKLocation::start() {
  locationManager_->setDelegate(this);
  if (locationManager_->respondsToRequestWhenInUseAuthorization())
    locationManager_->requestWhenInUseAuthorization();
  locationManager_->desiredAccuracy = platform::kLocationAccuracyHundredMeters;
  locationManager_->distanceFilter = 100.0;
  locationManager_->startUpdatingLocation();
}

// ---- Texts

std::string VKLocation::latitudeStr() const {
  std::lock_guard g(mutex_);
  return latitudeStr_;
}
std::string VKLocation::longitudeStr() const {
  std::lock_guard g(mutex_);
  return longitudeStr_;
}
std::string VKLocation::address() const {
  std::lock_guard g(mutex_);
  return address_;
}
std::string VKLocation::postalCode() const {
  std::lock_guard g(mutex_);
  return postalCode_;
}
std::string VKLocation::cityName() const {
  std::lock_guard g(mutex_);
  return cityName_;
}

// ---- Authorisation

bool VKLocation::locateEnableIOS8Later() {
  using platform::AuthorizationStatus;
  const auto status = platform::LocationManager::authorizationStatus();
  return systemVersion() >= 8.0 && platform::LocationManager::locationServicesEnabled() &&
         (status == AuthorizationStatus::AuthorizedWhenInUse || status == AuthorizationStatus::Authorized);
}

bool VKLocation::locateEnableIOS8Before() {
  return platform::LocationManager::locationServicesEnabled() &&
         platform::LocationManager::authorizationStatus() == platform::AuthorizationStatus::Authorized;
}

void VKLocation::showSettingsAlert() {
  const std::string name = platform::Bundle::displayName();
  UiHooks::current().showAlert("请打开该" + name + "的定位服务",
                               "位于：【设置】-【隐私】-【定位服务】-【" + name + "】", "知道了");
}

bool VKLocation::locateEnable() {
  const bool enabled = systemVersion() >= 8.0 ? locateEnableIOS8Later() : locateEnableIOS8Before();
  if (!enabled) showSettingsAlert();
  return enabled;
}

bool VKLocation::located() {
  if (!locateEnable()) return false;
  const std::string lat = latitudeStr();
  const std::string lon = longitudeStr();
  // A coordinate of 0 stands for no fix yet, as atof also gives 0 for empty or non-numeric text. A
  // refused permission has already returned, so one call shows at most one alert.
  if (std::atof(lat.c_str()) == 0.0 || std::atof(lon.c_str()) == 0.0) {
    UiHooks::current().showAlert("提示", "正在定位，请稍后重试!", "知道了");
    return false;
  }
  return true;
}

// ---- The shift into the GCJ-02 grid

bool VKLocation::outOfChina(const platform::Location& location) {
  const double lat = location.coordinate.latitude;
  const double lon = location.coordinate.longitude;
  return lon < 72.004 || lon > 137.8347 || lat < 0.8293 || lat > 55.8271;
}

double VKLocation::transformLatWithX(double x, double y) {
  // x is degrees east of 105 and negative to the west, so without fabs the square root would be
  // NaN. The result is an offset in metres: -100 at x = y = 0, where the sines are all 0.
  const double n = std::fabs(std::trunc(x));
  double r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(n);
  r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
  r += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
  r += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
  return r;
}

double VKLocation::transformLonWithX(double x, double y) {
  const double n = std::fabs(std::trunc(x));
  double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(n);
  r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
  // These waves run along x, whereas the latitude's run along y, so the two functions cannot share
  // them. At x = y = 0 the result is 300 metres.
  r += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
  r += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
  return r;
}

platform::Location VKLocation::transformToMars(const platform::Location& location) {
  if (outOfChina(location)) return location;
  const double lat = location.coordinate.latitude;
  const double lon = location.coordinate.longitude;
  double dLat = transformLatWithX(lon - 105.0, lat - 35.0);
  double dLon = transformLonWithX(lon - 105.0, lat - 35.0);
  const double radLat = lat / 180.0 * kPi;
  double magic = std::sin(radLat);
  magic = 1 - kEe * magic * magic;
  const double sqrtMagic = std::sqrt(magic);
  // Turns metres into degrees with the ellipsoid's radii at this latitude: along the meridian for
  // dLat, along the parallel for dLon. 6335552.717000426 is kA * (1 - kEe) worked out, so it must
  // change with them. At latitude 35, longitude 105, the offsets of -100 m and 300 m become about
  // -0.0009 and +0.0033 degrees.
  dLat = (dLat * 180.0) / ((6335552.717000426 / (magic * sqrtMagic)) * kPi);
  dLon = (dLon * 180.0) / (kA / sqrtMagic * std::cos(radLat) * kPi);
  platform::Location shifted;
  shifted.coordinate = {lat + dLat, lon + dLon};
  return shifted;
}

// ---- Positions and places

void VKLocation::locationManagerDidUpdateLocations(platform::LocationManager&,
                                                   const std::vector<platform::Location>& locations) {
  if (locations.empty()) return;
  takeLocation(locations.front());
}

void VKLocation::locationManagerDidUpdateToLocation(platform::LocationManager&,
                                                    const platform::Location& newLocation,
                                                    const std::optional<platform::Location>&) {
  takeLocation(newLocation);
}

void VKLocation::locationManagerDidFailWithError(platform::LocationManager&, int code) {
  // Any other error leaves the last texts in place and shows nothing.
  if (code == platform::kLocationErrorDenied) showSettingsAlert();
}

void VKLocation::takeLocation(const platform::Location& location) {
  const platform::Location shifted = transformToMars(location);
  {
    // Both texts change under one lock, which ends before the geocoding starts: takePlace takes
    // the same mutex and would deadlock if the answer came at once.
    std::lock_guard g(mutex_);
    latitudeStr_ = formatCoordinate(shifted.coordinate.latitude);
    longitudeStr_ = formatCoordinate(shifted.coordinate.longitude);
  }
  // Several geocodings may be under way; each answer replaces the place texts when it arrives.
  auto geocoder = std::make_shared<platform::Geocoder>();
  // Weak, so a pending answer does not keep a dropped service alive; the captured geocoder lives
  // as long as the callback that holds it.
  std::weak_ptr<VKLocation> weak = weak_from_this();
  geocoder->reverseGeocodeLocation(shifted,
                                   [weak, geocoder](const std::vector<platform::Placemark>& places,
                                                    const std::optional<platform::GeocodeError>& error) {
                                     auto self = weak.lock();
                                     // A test reset may drop the service first (use after free).
                                     if (!self || error || places.empty()) return;
                                     self->takePlace(places.back());
                                   });
}

void VKLocation::takePlace(const platform::Placemark& place) {
  const platform::Value& dict = place.addressDictionary;
  const auto& lines = dict["FormattedAddressLines"].asArray();
  // Takes the last address line; a name of up to 9 UTF-16 units follows in brackets, as in
  // "中关村大街27号(海龙大厦)".
  std::string address = lines.empty() ? std::string() : lines.back().asString();
  // A place with no (or an empty) name keeps the bare line rather than gaining "()" (left open).
  if (place.name && !place.name->empty() && utf16Length(*place.name) < 10) address += "(" + *place.name + ")";
  const std::string state = textOr(dict, "State");
  const std::string city = textOr(dict, "City");
  // Empty parts keep their bars, so each part stays at its position: a place with only the state
  // "北京市" gives "北京市|||".
  std::string postal =
      state + "|" + city + "|" + place.subLocality.value_or("") + "|" + place.postalCode.value_or("");
  std::lock_guard g(mutex_);
  address_ = std::move(address);
  postalCode_ = std::move(postal);
  cityName_ = !city.empty() ? city : state;
}

}  // namespace lumo
