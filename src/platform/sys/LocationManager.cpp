/*
 * Simulates positioning: one LocationDevice holds the settings and the live managers, and each
 * manager passes positions on to its delegate. Starting a manager posts the configured fix to the
 * main loop, while the device's own deliveries and failures go round the registered managers. The
 * device's mutex guards the settings and the list and is released before a delegate runs, since a
 * delegate may call back into either class. Managers are listed by raw pointer, so each is looked
 * up again just before use.
 */
#include "platform/sys/LocationManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/core/Device.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"

namespace lumo::platform {

namespace {

// Haversine formula, in metres: 0.01 degrees of latitude is about 1112. Crossing the 180 degree
// line works too, since the squared sine of half of -359.8 degrees equals that of half of 0.2.
double distanceMetres(const Coordinate& a, const Coordinate& b) {
  constexpr double kEarthRadius = 6371000.0;
  constexpr double kRad = M_PI / 180.0;
  const double dLat = (b.latitude - a.latitude) * kRad;
  const double dLon = (b.longitude - a.longitude) * kRad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * kRad) *
                                                                 std::cos(b.latitude * kRad) *
                                                                 std::sin(dLon / 2) * std::sin(dLon / 2);
  // Rounding can push the root just over 1 for opposite points, where asin would give NaN.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// On the main thread the task has finished when this returns; from other threads it runs later.
void onMain(std::function<void()> task) {
  if (RunLoop::isMainThread())
    task();
  else
    postToMain(std::move(task));
}

bool parseDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "12x" is refused, and so are "nan" and "inf", which strtod
  // accepts. `out` is untouched on failure.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

// ---- LocationManager

LocationManager::LocationManager() {
  LocationDevice::shared().add(this);
}

// Takes the raw pointer off the device's list, so a fix already posted for this manager is
// dropped.
LocationManager::~LocationManager() {
  LocationDevice::shared().remove(this);
}

bool LocationManager::respondsToRequestWhenInUseAuthorization() const {
  return std::atof(Device::values().systemVersion.c_str()) >= 8.0;
}

void LocationManager::requestWhenInUseAuthorization() {
  auto& device = LocationDevice::shared();
  std::lock_guard g(device.mutex_);
  ++device.whenInUseRequests_;
  // A settled status stays as it is, though the request is still counted.
  if (device.status_ == AuthorizationStatus::NotDetermined) device.status_ = device.whenInUseAnswer_;
}

void LocationManager::startUpdatingLocation() {
  updating_ = true;
  LocationDevice::shared().started(this);
}

void LocationManager::stopUpdatingLocation() {
  // A fix still waiting on the main loop is dropped by deliver() unless the manager has been
  // started again. last_ is kept, so distanceFilter also applies across a restart.
  updating_ = false;
}

bool LocationManager::locationServicesEnabled() {
  auto& device = LocationDevice::shared();
  std::lock_guard g(device.mutex_);
  return device.servicesEnabled_;
}

AuthorizationStatus LocationManager::authorizationStatus() {
  auto& device = LocationDevice::shared();
  std::lock_guard g(device.mutex_);
  return device.status_;
}

void LocationManager::deliver(const Location& location) {
  if (!updating_) return;
  // Measured from the last accepted position, so small steps add up: with a filter of 500, steps
  // of about 111 metres in one direction are held back until the fifth, at about 556.
  if (last_ && distanceFilter > 0 && distanceMetres(last_->coordinate, location.coordinate) < distanceFilter)
    return;
  const std::optional<Location> previous = last_;
  last_ = location;
  if (!delegate_) return;
  bool legacy;
  {
    auto& device = LocationDevice::shared();
    std::lock_guard g(device.mutex_);
    legacy = device.legacy_;
  }
  if (legacy)
    delegate_->locationManagerDidUpdateToLocation(*this, location, previous);
  else
    delegate_->locationManagerDidUpdateLocations(*this, {location});
}

void LocationManager::deliverFailure(int code) {
  // No distance filter here, and last_ stays, so a failure does not affect how the next position
  // is judged.
  if (updating_ && delegate_) delegate_->locationManagerDidFailWithError(*this, code);
}

// ---- LocationDevice

LocationDevice& LocationDevice::shared() {
  static LocationDevice* device = [] {
    auto* d = new LocationDevice();  // lives for the process
    Singletons::registerReset("platform.LocationDevice", [d] { d->reset(); });
    return d;
  }();
  return *device;
}

LocationDevice::LocationDevice() = default;

void LocationDevice::add(LocationManager* m) {
  std::lock_guard g(mutex_);
  managers_.push_back(m);
}

void LocationDevice::remove(LocationManager* m) {
  std::lock_guard g(mutex_);
  managers_.erase(std::remove(managers_.begin(), managers_.end(), m), managers_.end());
}

std::vector<LocationManager*> LocationDevice::managersSnapshot() const {
  std::lock_guard g(mutex_);
  return managers_;
}

void LocationDevice::started(LocationManager* m) {
  std::optional<Fix> fix;
  {
    // configuredFix() below takes mutex_ itself, so this lock must end first.
    std::lock_guard g(mutex_);
    ++starts_;
  }
  fix = configuredFix();
  if (!fix) return;
  // The fix arrives like a real one: later, on the main loop, and only while the manager exists.
  postToMain([this, m, location = fix->location] {
    // `m` may be dangling by now; it is compared as an address and used only when found in the
    // list.
    const auto live = managersSnapshot();
    if (std::find(live.begin(), live.end(), m) != live.end()) m->deliver(location);
  });
}

void LocationDevice::deliver(const Location& location) {
  onMain([this, location] {
    // Managers created during the round are not in this copy and miss the position.
    for (LocationManager* m : managersSnapshot()) {
      const auto live = managersSnapshot();  // a delegate may destroy another manager
      if (std::find(live.begin(), live.end(), m) != live.end()) m->deliver(location);
    }
  });
}

void LocationDevice::deliver(double latitude, double longitude) {
  Location l;
  l.coordinate = {latitude, longitude};
  l.timestamp = Clock::wallNow();
  deliver(l);
}

void LocationDevice::fail(int code) {
  onMain([this, code] {
    for (LocationManager* m : managersSnapshot()) {
      const auto live = managersSnapshot();
      if (std::find(live.begin(), live.end(), m) != live.end()) m->deliverFailure(code);
    }
  });
}

void LocationDevice::setServicesEnabled(bool enabled) {
  std::lock_guard g(mutex_);
  servicesEnabled_ = enabled;
}

void LocationDevice::setAuthorization(AuthorizationStatus status) {
  std::lock_guard g(mutex_);
  status_ = status;
}

void LocationDevice::setWhenInUseAnswer(AuthorizationStatus status) {
  std::lock_guard g(mutex_);
  whenInUseAnswer_ = status;
}

void LocationDevice::setLegacyDelivery(bool legacy) {
  std::lock_guard g(mutex_);
  legacy_ = legacy;
}

void LocationDevice::setConfiguredFix(std::optional<Fix> fix) {
  std::lock_guard g(mutex_);
  // Marks even "no fix" as a choice: after setConfiguredFix(std::nullopt) neither LUMO_LOCATION
  // nor the fallback is consulted.
  fixSet_ = true;
  fix_ = std::move(fix);
}

std::optional<LocationDevice::Fix> LocationDevice::configuredFix() const {
  std::lock_guard g(mutex_);
  if (fixSet_) return fix_;
  const char* env = std::getenv("LUMO_LOCATION");
  if (!env || !*env) return fallback_;
  // A malformed LUMO_LOCATION gives no fix; the fallback stands in only for an unset or empty one.
  return parseFix(env);
}

void LocationDevice::setFallbackFix(std::optional<Fix> fix) {
  std::lock_guard g(mutex_);
  fallback_ = std::move(fix);
}

// Reads "latitude,longitude" with an optional address after the second comma: "31.2, 121.5, Long
// Road 1, Floor 2" gives the address "Long Road 1, Floor 2", later commas included.
std::optional<LocationDevice::Fix> LocationDevice::parseFix(const std::string& text) {
  const auto c1 = text.find(',');
  if (c1 == std::string::npos) return std::nullopt;
  const auto c2 = text.find(',', c1 + 1);
  Fix fix;
  double lat = 0, lon = 0;
  if (!parseDouble(trim(text.substr(0, c1)), &lat)) return std::nullopt;
  if (!parseDouble(trim(text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1)),
                   &lon))
    return std::nullopt;
  if (lat < -90 || lat > 90 || lon < -180 || lon > 180) return std::nullopt;
  fix.location.coordinate = {lat, lon};
  fix.location.timestamp = Clock::wallNow();
  if (c2 != std::string::npos) fix.address = trim(text.substr(c2 + 1));
  return fix;
}

int LocationDevice::whenInUseRequests() const {
  std::lock_guard g(mutex_);
  return whenInUseRequests_;
}

int LocationDevice::startCount() const {
  std::lock_guard g(mutex_);
  return starts_;
}

size_t LocationDevice::updatingManagers() const {
  std::lock_guard g(mutex_);
  return static_cast<size_t>(std::count_if(managers_.begin(), managers_.end(),
                                           [](const LocationManager* m) { return m->isUpdating(); }));
}

void LocationDevice::reset() {
  std::lock_guard g(mutex_);
  // Managers owned by objects that outlive a test stay registered but stop hearing positions.
  for (LocationManager* m : managers_) m->updating_ = false;
  servicesEnabled_ = true;
  // Already settled, so a test of the permission question must set NotDetermined first.
  status_ = AuthorizationStatus::Authorized;
  whenInUseAnswer_ = AuthorizationStatus::AuthorizedWhenInUse;
  legacy_ = false;
  // With this cleared, configuredFix() goes back to reading LUMO_LOCATION.
  fixSet_ = false;
  fix_.reset();
  fallback_.reset();
  whenInUseRequests_ = 0;
  starts_ = 0;
}

}  // namespace lumo::platform
