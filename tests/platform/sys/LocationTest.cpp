/*
 * Covers the path of a position from the simulated device to location managers and their
 * delegates, and from the device's fix to the geocoder. Tests push positions with deliver or set a
 * fix, then run the main loop where the answer is expected later. The device is shared between
 * managers, so each test depends on the state that SetUp gives it. The last test checks which
 * source of a fix wins.
 */
#include <cstdlib>
#include <memory>

#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/core/RunLoop.h"
#include "platform/sys/Geocoder.h"
#include "platform/sys/LocationManager.h"
#include "support/LumoTest.h"

using namespace lumo::platform;

namespace {

// Keeps the two update callbacks apart, so a test can tell which kind the manager used.
struct RecordingDelegate : LocationManagerDelegate {
  std::vector<Coordinate> lists;
  std::vector<Coordinate> singles;
  std::vector<bool> singleHadOld;
  std::vector<int> failures;
  void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>& l) override {
    for (const auto& x : l) lists.push_back(x.coordinate);
  }
  void locationManagerDidUpdateToLocation(LocationManager&, const Location& n,
                                          const std::optional<Location>& old) override {
    singles.push_back(n.coordinate);
    singleHadOld.push_back(old.has_value());
  }
  void locationManagerDidFailWithError(LocationManager&, int code) override { failures.push_back(code); }
};

class LocationTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // An explicit empty fix is not the same as none set: it also hides LUMO_LOCATION and the
    // fallback, so the tests do not pick up a position from the environment.
    LocationDevice::shared().setConfiguredFix(std::nullopt);
  }
};

}  // namespace

TEST_F(LocationTest, PositionsReachOnlyUpdatingManagersThroughTheirCallbackKind) {
  LocationManager running, idle;
  RecordingDelegate a, b;
  running.setDelegate(&a);
  idle.setDelegate(&b);
  running.startUpdatingLocation();
  LocationDevice::shared().deliver(31.2, 121.4);
  // From here on, positions arrive through the single-location callback instead of the list one.
  LocationDevice::shared().setLegacyDelivery(true);
  LocationDevice::shared().deliver(31.3, 121.5);
  LocationDevice::shared().fail(kLocationErrorDenied);
  ASSERT_EQ(a.lists.size(), 1u);
  EXPECT_DOUBLE_EQ(a.lists[0].latitude, 31.2);
  ASSERT_EQ(a.singles.size(), 1u);
  // The earlier position counts as the old one even though it was delivered through the list
  // callback.
  EXPECT_TRUE(a.singleHadOld[0]);
  EXPECT_EQ(a.failures, std::vector<int>{kLocationErrorDenied});
  EXPECT_TRUE(b.lists.empty() && b.singles.empty() && b.failures.empty());
  running.stopUpdatingLocation();
  // Legacy delivery is still on, so a position that got through would show up in singles.
  LocationDevice::shared().deliver(1, 1);
  EXPECT_EQ(a.singles.size(), 1u);
}

TEST_F(LocationTest, DistanceFilterSkipsCloserPositions) {
  LocationManager m;
  RecordingDelegate d;
  m.setDelegate(&d);
  // The first position passes because there is no earlier one to measure from; after that, a move
  // under 100 m is dropped.
  m.distanceFilter = 100.0;
  m.startUpdatingLocation();
  LocationDevice::shared().deliver(31.0, 121.0);
  LocationDevice::shared().deliver(31.0005, 121.0);  // about 55 m
  LocationDevice::shared().deliver(31.002, 121.0);   // about 220 m
  ASSERT_EQ(d.lists.size(), 2u);
  EXPECT_DOUBLE_EQ(d.lists[1].latitude, 31.002);
}

TEST_F(LocationTest, DeliveryFromAnotherThreadArrivesOnTheMainLoop) {
  LocationManager m;
  RecordingDelegate d;
  m.setDelegate(&d);
  m.startUpdatingLocation();
  {
    RunLoopThread worker("worker");
    worker.loop().perform([] { LocationDevice::shared().deliver(30, 120); }, true);
  }
  // The position was delivered on the worker's loop, but the delegate hears nothing until the main
  // loop runs.
  EXPECT_TRUE(d.lists.empty());
  Clock::runUntilIdle();
  EXPECT_EQ(d.lists.size(), 1u);
}

TEST_F(LocationTest, AuthorisationRequestDependsOnSystemVersion) {
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"7.1", false}, {"8.0", true}, {"9.3", true}};
  for (const auto& c : cases) {
    DeviceValues v;
    v.systemVersion = c.version;
    // The override outlasts the loop, so the manager created after it runs as version 9.3, where
    // the request is offered.
    Device::override(v);
    LocationManager m;
    EXPECT_EQ(m.respondsToRequestWhenInUseAuthorization(), c.offered) << c.version;
  }
  LocationDevice::shared().setAuthorization(AuthorizationStatus::NotDetermined);
  LocationManager m;
  m.requestWhenInUseAuthorization();
  // The status changes during the request itself, without running the loop.
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);
  EXPECT_EQ(LocationDevice::shared().whenInUseRequests(), 1);
  // A decision already taken is not asked again.
  LocationDevice::shared().setAuthorization(AuthorizationStatus::Denied);
  m.requestWhenInUseAuthorization();
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
}

// Spaces around the numbers are ignored, and everything after the second comma is the address,
// further commas included. Latitude 91 and longitude 181 are out of range, and trailing characters
// or "nan" also make the whole text invalid.
TEST_F(LocationTest, ConfiguredFixParsing) {
  struct Case {
    const char* text;
    bool ok;
    double lat, lon;
    const char* address;
  } cases[] = {
      {"31.23,121.47", true, 31.23, 121.47, ""},
      {" 39.9 , 116.4 ,北京市东城区, 东长安街", true, 39.9, 116.4, "北京市东城区, 东长安街"},
      {"-33.5,151", true, -33.5, 151, ""},
      {"31.23", false, 0, 0, ""},
      {"abc,121", false, 0, 0, ""},
      {"91,0", false, 0, 0, ""},
      {"0,181", false, 0, 0, ""},
      {"31.2x,121", false, 0, 0, ""},
      {"nan,121", false, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto fix = LocationDevice::parseFix(c.text);
    ASSERT_EQ(fix.has_value(), c.ok);
    // A rejected text has no fix to read, so the checks below would dereference an empty optional.
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(fix->location.coordinate.latitude, c.lat);
    EXPECT_DOUBLE_EQ(fix->location.coordinate.longitude, c.lon);
    EXPECT_EQ(fix->address, c.address);
  }
}

TEST_F(LocationTest, ConfiguredFixArrivesAfterStartAndNotForADestroyedManager) {
  LocationDevice::shared().setConfiguredFix(LocationDevice::parseFix("31.1,121.2,某路1号"));
  RecordingDelegate d;
  {
    // Destroyed before the loop runs, with its start still unanswered. Both managers share one
    // delegate, so the single entry expected below shows that only the living one reported.
    auto gone = std::make_unique<LocationManager>();
    gone->setDelegate(&d);
    gone->startUpdatingLocation();
  }
  LocationManager m;
  m.setDelegate(&d);
  m.startUpdatingLocation();
  EXPECT_TRUE(d.lists.empty());  // not inside startUpdatingLocation
  Clock::runUntilIdle();
  ASSERT_EQ(d.lists.size(), 1u);
  EXPECT_DOUBLE_EQ(d.lists[0].longitude, 121.2);
  // Counts starts, not deliveries, so the destroyed manager is included.
  EXPECT_EQ(LocationDevice::shared().startCount(), 2);
}

TEST_F(LocationTest, GeocoderAnswersOnTheMainLoopOnce) {
  LocationDevice::shared().setConfiguredFix(LocationDevice::parseFix("31.1,121.2,某路1号"));
  Geocoder geocoder;
  std::vector<std::vector<Placemark>> answers;
  Location l;
  l.coordinate = {31.1, 121.2};
  geocoder.reverseGeocodeLocation(l, [&](const auto& places, const auto& error) {
    EXPECT_FALSE(error);
    answers.push_back(places);
  });
  EXPECT_TRUE(answers.empty());
  Clock::runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].size(), 1u);
  // The address text given with the fix comes back as the first formatted line.
  EXPECT_EQ(answers[0][0].addressDictionary["FormattedAddressLines"][0].asString(), "某路1号");
  EXPECT_EQ(Geocoder::requests().size(), 1u);

  // A scripted resolver that answers later, twice: the completion still runs once.
  std::vector<Geocoder::Completion> pending;
  Geocoder::setResolver([&](const Location&, Geocoder::Completion done) { pending.push_back(done); });
  int calls = 0;
  geocoder.reverseGeocodeLocation(l, [&](const auto&, const auto& error) {
    ++calls;
    EXPECT_TRUE(error);
  });
  Clock::runUntilIdle();
  // The loop has run dry, yet the completion must wait, because the resolver has only stored its
  // callback.
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(pending.size(), 1u);
  pending[0]({}, GeocodeError{2, "network"});
  pending[0]({}, GeocodeError{2, "network"});
  Clock::runUntilIdle();
  EXPECT_EQ(calls, 1);
}

// SetUp left no fix, and that counts as a successful answer with an empty list, not as an error.
TEST_F(LocationTest, GeocoderWithoutFixAnswersNoPlace) {
  Geocoder geocoder;
  bool answered = false;
  geocoder.reverseGeocodeLocation(Location{}, [&](const auto& places, const auto& error) {
    answered = true;
    EXPECT_TRUE(places.empty());
    EXPECT_FALSE(error);
  });
  Clock::runUntilIdle();
  EXPECT_TRUE(answered);
}

// The program's fallback fix answers (with its area for the geocoder) only while neither
// LUMO_LOCATION nor a fix set here names one.
TEST_F(LocationTest, TheFallbackFixServesWhenNothingElseNamesAPosition) {
  // Clears a variable for the length of the test and puts it back on destruction, which also
  // covers an early return from a failed ASSERT.
  struct Environment {
    std::string name;
    std::optional<std::string> saved;
    explicit Environment(const char* n) : name(n) {
      // Copied into a string because the pointer from getenv may not stay valid once the variable
      // is changed.
      if (const char* v = std::getenv(n)) saved = v;
      unsetenv(n);
    }
    ~Environment() {
      if (saved)
        setenv(name.c_str(), saved->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  } location("LUMO_LOCATION"), area("LUMO_LOCATION_AREA");
  auto& device = LocationDevice::shared();
  // Drops the explicit empty fix from SetUp, which would otherwise keep the fallback from being
  // used.
  device.reset();
  EXPECT_FALSE(device.configuredFix());
  auto fallback = LocationDevice::parseFix("31.2304,121.4737,人民大道200号");
  ASSERT_TRUE(fallback);
  fallback->area = "上海市|上海市|黄浦区|200001";
  device.setFallbackFix(fallback);
  ASSERT_TRUE(device.configuredFix());
  EXPECT_DOUBLE_EQ(device.configuredFix()->location.coordinate.latitude, 31.2304);

  Geocoder geocoder;
  std::vector<Placemark> places;
  geocoder.reverseGeocodeLocation(fallback->location, [&](const auto& p, const auto&) { places = p; });
  Clock::runUntilIdle();
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].addressDictionary.getString("City"), "上海市");
  // The area is split at the bars, and its third part becomes the subLocality.
  EXPECT_EQ(places[0].subLocality.value_or(""), "黄浦区");

  // The variable is looked up on each request for the fix, so setting it now takes effect at once
  // and outranks the fallback.
  setenv("LUMO_LOCATION", "30.5,114.3", 1);
  EXPECT_DOUBLE_EQ(device.configuredFix()->location.coordinate.latitude, 30.5);
  device.setConfiguredFix(LocationDevice::parseFix("1,2"));
  EXPECT_DOUBLE_EQ(device.configuredFix()->location.coordinate.latitude, 1.0);
  // Setting an empty fix hides both the variable, still set to 30.5, and the fallback, instead of
  // returning to them.
  device.setConfiguredFix(std::nullopt);
  EXPECT_FALSE(device.configuredFix());
}
