#pragma once
// Stand-in for the phone's location services: a location manager that reports positions to its
// delegate on the main thread, and the device side that produces them (tests script positions,
// failures and the user's authorisation; a run takes its fix from the setting LUMO_LOCATION, or
// else from the fallback fix the program names).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::platform {

struct Coordinate {
  double latitude = 0.0;
  double longitude = 0.0;
};

struct Location {
  Coordinate coordinate;
  double horizontalAccuracy = 65.0;  // metres
  WallTime timestamp{};
};

enum class AuthorizationStatus {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  Authorized = 3,
  AuthorizedWhenInUse = 4
};

// Failure codes reported to the delegate.
enum LocationErrorCode : int {
  kLocationErrorUnknown = 0,
  kLocationErrorDenied = 1,
  kLocationErrorNetwork = 2
};

inline constexpr double kLocationAccuracyHundredMeters = 100.0;
inline constexpr double kLocationAccuracyBest = -1.0;

class LocationManager;

// Optional operations: the default bodies do nothing.
class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  // Newer systems: the list of new positions (oldest first).
  virtual void locationManagerDidUpdateLocations(LocationManager& manager,
                                                 const std::vector<Location>& locations) {}
  // Older systems: the new position and the previous one.
  virtual void locationManagerDidUpdateToLocation(LocationManager& manager, const Location& newLocation,
                                                  const std::optional<Location>& oldLocation) {}
  virtual void locationManagerDidFailWithError(LocationManager& manager, int code) {}
};

class LocationManager {
 public:
  LocationManager();
  ~LocationManager();
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  // Not owned.
  void setDelegate(LocationManagerDelegate* delegate) { delegate_ = delegate; }
  LocationManagerDelegate* delegate() const { return delegate_; }

  double desiredAccuracy = kLocationAccuracyBest;
  double distanceFilter = 0.0;  // metres; 0: every position

  // Whether this system offers the request for authorisation while in use (version 8 and later).
  bool respondsToRequestWhenInUseAuthorization() const;
  void requestWhenInUseAuthorization();

  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdating() const { return updating_; }
  std::optional<Location> location() const { return last_; }

  static bool locationServicesEnabled();
  static AuthorizationStatus authorizationStatus();

 private:
  friend class LocationDevice;
  void deliver(const Location& location);
  void deliverFailure(int code);

  LocationManagerDelegate* delegate_ = nullptr;
  bool updating_ = false;
  std::optional<Location> last_;
};

// The device side: where positions come from.
class LocationDevice {
 public:
  static LocationDevice& shared();

  // Positions reach every updating manager on the main thread (at once when called there). A
  // manager with a distance filter skips positions closer than the filter to its last one.
  void deliver(const Location& location);
  void deliver(double latitude, double longitude);
  void fail(int code);

  void setServicesEnabled(bool enabled);
  void setAuthorization(AuthorizationStatus status);
  // What the user answers when asked for authorisation while in use (granted by default).
  void setWhenInUseAnswer(AuthorizationStatus status);
  // Older systems report through the single-position callback.
  void setLegacyDelivery(bool legacy);

  // The run's fix: delivered on the main loop each time a manager starts updating. Read from
  // LUMO_LOCATION="lat,lon[,address]" unless set here; without either, the fallback fix (none
  // unless the program names one).
  struct Fix {
    Location location;
    std::string address;  // the address line the geocoder answers; may be empty
    std::string area;     // "province|city|district|postcode" the geocoder answers; may be empty
  };
  void setConfiguredFix(std::optional<Fix> fix);
  std::optional<Fix> configuredFix() const;
  void setFallbackFix(std::optional<Fix> fix);
  // Parses "lat,lon[,address]" (the address may hold commas); nullopt when malformed or out of
  // range.
  static std::optional<Fix> parseFix(const std::string& text);

  // Inspection.
  int whenInUseRequests() const;
  int startCount() const;
  size_t updatingManagers() const;

  void reset();

 private:
  friend class LocationManager;
  LocationDevice();
  void add(LocationManager* m);
  void remove(LocationManager* m);
  void started(LocationManager* m);
  std::vector<LocationManager*> managersSnapshot() const;

  mutable std::recursive_mutex mutex_;
  std::vector<LocationManager*> managers_;
  bool servicesEnabled_ = true;
  AuthorizationStatus status_ = AuthorizationStatus::Authorized;
  AuthorizationStatus whenInUseAnswer_ = AuthorizationStatus::AuthorizedWhenInUse;
  bool legacy_ = false;
  bool fixSet_ = false;
  std::optional<Fix> fix_;
  std::optional<Fix> fallback_;
  int whenInUseRequests_ = 0;
  int starts_ = 0;
};

}  // namespace lumo::platform
