#pragma once
// The location service: keeps the location manager running for the life of the process, shifts
// each position into the GCJ-02 grid, and keeps the position and its reverse-geocoded place as
// texts. Every server request carries them (the wiring makes requestTexts the request layer's
// location source).
#include <memory>
#include <mutex>
#include <string>

#include "foundation/protocol/RequestLocation.h"
#include "platform/sys/Geocoder.h"
#include "platform/sys/LocationManager.h"

namespace lumo {

class VKLocation : public platform::LocationManagerDelegate, public std::enable_shared_from_this<VKLocation> {
 public:
  // Created once; creation starts location updates.
  static VKLocation& sharedVKLocation();
  // Whether the shared service exists yet (nothing is created by asking).
  static bool exists();
  // The shared service's texts for requests; the texts before a fix while it does not exist
  // (nothing is created by asking).
  static LocationTexts requestTexts();

  // YES when location is allowed and both coordinate texts hold non-zero numbers; otherwise NO
  // after an alert.
  bool located();
  // YES when the platform lets this application locate; otherwise NO after the settings alert.
  bool locateEnable();
  static bool locateEnableIOS8Later();
  static bool locateEnableIOS8Before();

  static platform::Location transformToMars(const platform::Location& location);
  static bool outOfChina(const platform::Location& location);
  static double transformLatWithX(double x, double y);
  static double transformLonWithX(double x, double y);

  std::string latitudeStr() const;
  std::string longitudeStr() const;
  std::string address() const;
  std::string postalCode() const;
  std::string cityName() const;

  platform::LocationManager& locationManager() { return *locationManager_; }

  // Location manager callbacks.
  void locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                         const std::vector<platform::Location>& locations) override;
  void locationManagerDidUpdateToLocation(platform::LocationManager& manager,
                                          const platform::Location& newLocation,
                                          const std::optional<platform::Location>& oldLocation) override;
  void locationManagerDidFailWithError(platform::LocationManager& manager, int code) override;

  VKLocation();
  ~VKLocation() override;

 private:
  void start();
  void takeLocation(const platform::Location& location);
  void takePlace(const platform::Placemark& place);
  static void showSettingsAlert();

  std::unique_ptr<platform::LocationManager> locationManager_;
  // Written on the main thread, read by requests from the hybrid plug-in's background thread too:
  // unguarded that is a data race.
  mutable std::mutex mutex_;
  std::string latitudeStr_ = "0.0";
  std::string longitudeStr_ = "0.0";
  std::string address_;
  std::string postalCode_ = "|||";
  std::string cityName_;
};

}  // namespace lumo
