/*
 * Checks the location service from device fix to the texts that requests carry. A delivered
 * position is shifted if it lies inside the China region, written as text with six decimals, and
 * geocoded into address, city and a bar-separated postal text. Device, geocoder, system version
 * and alerts are all replaced by test doubles or overrides, and the clock has to be run before a
 * geocoding answer shows. The remaining tests cover permission rules, the alerts they raise and
 * the arithmetic of the shift.
 */
#include <cmath>
#include <cstdio>

#include "foundation/protocol/RequestLocation.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/services/VKLocation.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "support/AppTest.h"

using lumo::UiEffect;
using lumo::UiHooks;
using lumo::VKLocation;
using namespace lumo::platform;

namespace {

Location at(double lat, double lon) {
  Location l;
  l.coordinate = {lat, lon};
  return l;
}

class VKLocationTest : public lumo::testing::AppTest {
 protected:
  // With no configured fix, positions come only from what a test delivers. The display name is set
  // because the permission alert quotes it.
  void SetUp() override {
    AppTest::SetUp();
    LocationDevice::shared().setConfiguredFix(std::nullopt);
    Bundle::overrideInfo("CFBundleDisplayName", Value("乐付"));
  }
  void setVersion(const char* v) {
    DeviceValues d;
    d.systemVersion = v;
    Device::override(d);
  }
  // Answers every geocoding with these places.
  void answerWith(std::vector<Placemark> places) {
    // The places are captured by value because the resolver is called after this function has
    // returned. An empty error marks the answer as a success.
    Geocoder::setResolver(
        [places](const Location&, Geocoder::Completion done) { done(places, std::nullopt); });
  }
  // A running total, so tests compare it with an expected sum or with the count taken before a
  // step.
  size_t alerts() const { return UiHooks::current().count(UiEffect::Kind::Alert); }
};

}  // namespace

TEST_F(VKLocationTest, StartsUpdatesAndRequestsCarryTheStartTexts) {
  setVersion("8.1");
  auto& loc = VKLocation::sharedVKLocation();
  EXPECT_EQ(&loc, &VKLocation::sharedVKLocation());
  EXPECT_TRUE(loc.locationManager().isUpdating());
  EXPECT_EQ(loc.locationManager().distanceFilter, 100.0);
  EXPECT_EQ(loc.locationManager().desiredAccuracy, kLocationAccuracyHundredMeters);
  EXPECT_EQ(LocationDevice::shared().whenInUseRequests(), 1);
  const auto texts = lumo::RequestLocation::current();
  EXPECT_EQ(texts.latitudeStr, "0.0");
  EXPECT_EQ(texts.longitudeStr, "0.0");
  EXPECT_EQ(texts.address, "");
  // Four empty parts joined by three bars: state, city, district and postal code.
  EXPECT_EQ(texts.postalCode, "|||");
  EXPECT_EQ(loc.cityName(), "");
}

TEST_F(VKLocationTest, OlderSystemsAreNotAskedForAuthorisation) {
  setVersion("7.1");
  VKLocation::sharedVKLocation();
  EXPECT_EQ(LocationDevice::shared().whenInUseRequests(), 0);
}

// The limits belong to the region: longitude 72.004 to 137.8347 and latitude 0.8293 to 55.8271.
// Each is tried at its value and 0.0001 beyond. Outside, the position comes back unchanged, which
// is why an exact comparison of doubles works here.
TEST_F(VKLocationTest, ShiftRegionBounds) {
  struct Case {
    double lat, lon;
    bool shifted;
  } cases[] = {
      {30.0, 72.004, true},  {55.8271, 120.0, true}, {30.0, 72.0039, false}, {55.8272, 120.0, false},
      {0.8293, 120.0, true}, {0.8292, 120.0, false}, {30.0, 137.8347, true}, {30.0, 137.8348, false},
      {39.9, 116.4, true},   {48.85, 2.35, false},
  };
  for (const auto& c : cases) {
    const auto out = VKLocation::transformToMars(at(c.lat, c.lon));
    const bool moved = out.coordinate.latitude != c.lat || out.coordinate.longitude != c.lon;
    EXPECT_EQ(moved, c.shifted) << c.lat << "," << c.lon;
    EXPECT_EQ(VKLocation::outOfChina(at(c.lat, c.lon)), !c.shifted);
  }
}

TEST_F(VKLocationTest, ShiftValues) {
  // x = 4.7 and x = -4.7 both use n = 4 under the square root.
  const double n4 = 0.2 * 2.0;
  // Subtracting the value at 4.0 cancels the constant and the equal root terms, which leaves the
  // linear part, 2 * 0.7, and the sine terms. A root taken of 4.7 itself would miss the tolerance.
  EXPECT_NEAR(VKLocation::transformLatWithX(4.7, 0) - VKLocation::transformLatWithX(4.0, 0),
              2 * 0.7 + (20 * std::sin(6 * 4.7 * M_PI) + 20 * std::sin(2 * 4.7 * M_PI)) * 2 / 3 -
                  (20 * std::sin(6 * 4.0 * M_PI) + 20 * std::sin(2 * 4.0 * M_PI)) * 2 / 3,
              1e-9);
  // At the origin the other terms vanish, leaving the constant alone: -100 for latitude, 300 for
  // longitude.
  EXPECT_NEAR(VKLocation::transformLatWithX(0, 0), -100.0, 1e-9);
  EXPECT_NEAR(VKLocation::transformLatWithX(-4.7, 0) - VKLocation::transformLatWithX(-4.0, 0),
              -2 * 0.7 + (20 * std::sin(6 * -4.7 * M_PI) + 20 * std::sin(2 * -4.7 * M_PI)) * 2 / 3 -
                  (20 * std::sin(6 * -4.0 * M_PI) + 20 * std::sin(2 * -4.0 * M_PI)) * 2 / 3,
              1e-9);
  // At whole numbers the sine terms are practically zero, so the step is 2 + 0.4 - 0.2 * sqrt(3),
  // about 2.054.
  EXPECT_NEAR(VKLocation::transformLatWithX(4.0, 0) - VKLocation::transformLatWithX(3.0, 0),
              2.0 + n4 - 0.2 * std::sqrt(3.0), 1e-9);
  EXPECT_NEAR(VKLocation::transformLonWithX(0, 0), 300.0, 1e-9);
  // A known point of the grid: Tiananmen, about 0.0013 north and 0.0062 east.
  const auto out = VKLocation::transformToMars(at(39.908692, 116.397477));
  EXPECT_NEAR(out.coordinate.latitude - 39.908692, 0.00128, 0.0002);
  EXPECT_NEAR(out.coordinate.longitude - 116.397477, 0.00624, 0.0002);
}

TEST_F(VKLocationTest, PositionBecomesShiftedTextsAndOutsideStaysPlain) {
  auto& loc = VKLocation::sharedVKLocation();
  // This point lies outside the region, so the texts show it unshifted.
  LocationDevice::shared().deliver(48.85, 2.35);
  EXPECT_EQ(loc.latitudeStr(), "48.850000");
  EXPECT_EQ(loc.longitudeStr(), "2.350000");
  // A fix handed over in the legacy way has to end in the same shifted texts.
  LocationDevice::shared().setLegacyDelivery(true);
  LocationDevice::shared().deliver(39.9, 116.4);
  const auto shifted = VKLocation::transformToMars(at(39.9, 116.4));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%f", shifted.coordinate.latitude);
  EXPECT_EQ(loc.latitudeStr(), buf);
  EXPECT_EQ(lumo::RequestLocation::current().latitudeStr, buf);
}

TEST_F(VKLocationTest, PlaceTexts) {
  struct Case {
    const char* name;
    std::vector<Placemark> places;
    const char* address;
    const char* postal;
    const char* city;
  };
  // A missing optional stands for a part the geocoder did not supply; it shows as an empty part
  // between the bars.
  auto place = [](std::optional<std::string> name, Value dict, std::optional<std::string> sub,
                  std::optional<std::string> zip) {
    Placemark p;
    p.name = std::move(name);
    p.addressDictionary = std::move(dict);
    p.subLocality = std::move(sub);
    p.postalCode = std::move(zip);
    return p;
  };
  // Two address lines, of which only the last appears in the expected address.
  const Value full =
      Value::dict({{"FormattedAddressLines", Value::array({"中国", "上海市浦东新区世纪大道100号"})},
                   {"State", "上海市"},
                   {"City", "上海市"}});
  // Without a city the state serves as the city name, while the city part of the postal text stays
  // empty.
  const Value noCity =
      Value::dict({{"FormattedAddressLines", Value::array({"西藏那曲"})}, {"State", "西藏自治区"}});
  // A name of up to nine characters is added in brackets after the address, and one of ten is left
  // off. When several places come back, the last one supplies all the texts.
  const Case cases[] = {
      {"nine-character name",
       {place("环球金融中心一二三", full, "浦东新区", "200120")},
       "上海市浦东新区世纪大道100号(环球金融中心一二三)",
       "上海市|上海市|浦东新区|200120",
       "上海市"},
      {"ten-character name",
       {place("环球金融中心一二三四", full, "浦东新区", "200120")},
       "上海市浦东新区世纪大道100号",
       "上海市|上海市|浦东新区|200120",
       "上海市"},
      {"no name",
       {place(std::nullopt, full, std::nullopt, std::nullopt)},
       "上海市浦东新区世纪大道100号",
       "上海市|上海市||",
       "上海市"},
      {"no city",
       {place(std::nullopt, noCity, "那曲", std::nullopt)},
       "西藏那曲",
       "西藏自治区||那曲|",
       "西藏自治区"},
      {"nothing", {place(std::nullopt, Value::dict(), std::nullopt, std::nullopt)}, "", "|||", ""},
      {"several places: the last one",
       {place("一", full, "浦东新区", "200120"), place(std::nullopt, noCity, "那曲", "852000")},
       "西藏那曲",
       "西藏自治区||那曲|852000",
       "西藏自治区"},
  };
  auto& loc = VKLocation::sharedVKLocation();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerWith(c.places);
    // The row index moves the latitude by 0.01 degrees, about 1.1 km, well past the 100 m filter.
    // The index comes from the address of c, so the loop must take the rows by reference.
    LocationDevice::shared().deliver(31.0 + 0.01 * (&c - cases), 121.0);  // beyond the distance filter
    Clock::runUntilIdle();
    EXPECT_EQ(loc.address(), c.address);
    EXPECT_EQ(loc.postalCode(), c.postal);
    EXPECT_EQ(loc.cityName(), c.city);
    EXPECT_EQ(lumo::RequestLocation::current().postalCode, c.postal);
  }
}

TEST_F(VKLocationTest, FailedOrEmptyGeocodingKeepsThePreviousPlace) {
  auto& loc = VKLocation::sharedVKLocation();
  Placemark p;
  p.addressDictionary =
      Value::dict({{"FormattedAddressLines", Value::array({"旧地址"})}, {"City", "杭州市"}});
  answerWith({p});
  LocationDevice::shared().deliver(30.2, 120.1);
  Clock::runUntilIdle();
  ASSERT_EQ(loc.address(), "旧地址");
  // The first round answers with no places and no error, the second with an error. Both must leave
  // the earlier address and city in place.
  for (int i = 0; i < 2; ++i) {
    Geocoder::setResolver([i](const Location&, Geocoder::Completion done) {
      if (i == 0)
        done({}, std::nullopt);
      else
        done({}, GeocodeError{2, "offline"});
    });
    LocationDevice::shared().deliver(30.3 + i * 0.1, 120.1);
    Clock::runUntilIdle();
    EXPECT_EQ(loc.address(), "旧地址");
    EXPECT_EQ(loc.cityName(), "杭州市");
  }
  EXPECT_NE(loc.latitudeStr(), "0.0");  // the coordinates moved on all the same
}

TEST_F(VKLocationTest, LocatedNeedsPermissionAndNonZeroTexts) {
  setVersion("8.0");
  auto& loc = VKLocation::sharedVKLocation();
  EXPECT_FALSE(loc.located());
  ASSERT_EQ(alerts(), 1u);
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::Alert)->title, "提示");
  EXPECT_EQ(UiHooks::current().last(UiEffect::Kind::Alert)->text, "正在定位，请稍后重试!");

  // Being outside the region, the point is not shifted, so its zero longitude stays zero and
  // counts as not located.
  LocationDevice::shared().deliver(30.0, 0.0);  // outside the region: latitude set, longitude zero
  EXPECT_FALSE(loc.located());
  EXPECT_EQ(alerts(), 2u);
  LocationDevice::shared().deliver(0.0, 120.0);  // latitude exactly zero, longitude set
  EXPECT_FALSE(loc.located());
  EXPECT_EQ(alerts(), 3u);
  LocationDevice::shared().deliver(30.0, 120.0);
  EXPECT_TRUE(loc.located());
  EXPECT_EQ(alerts(), 3u);

  LocationDevice::shared().setAuthorization(AuthorizationStatus::Denied);
  // Coordinates are still present from the last fix, but a denied permission overrides them and
  // raises its own alert in place of the "please wait" one.
  EXPECT_FALSE(loc.located());
  ASSERT_EQ(alerts(), 4u);  // only the settings alert
  const auto* alert = UiHooks::current().last(UiEffect::Kind::Alert);
  EXPECT_EQ(alert->title, "请打开该乐付的定位服务");
  EXPECT_EQ(alert->text, "位于：【设置】-【隐私】-【定位服务】-【乐付】");
  EXPECT_EQ(alert->button, "知道了");
}

TEST_F(VKLocationTest, PermissionRulesPerSystemVersion) {
  // Version 8 accepts both kinds of authorisation; 7.1 accepts only the full one. Switched-off
  // services refuse regardless of status, and an undetermined status is refused too.
  struct Case {
    const char* version;
    bool services;
    AuthorizationStatus status;
    bool enabled;
  } cases[] = {
      {"8.0", true, AuthorizationStatus::AuthorizedWhenInUse, true},
      {"8.0", true, AuthorizationStatus::Authorized, true},
      {"8.0", false, AuthorizationStatus::Authorized, false},
      {"8.0", true, AuthorizationStatus::NotDetermined, false},
      {"7.1", true, AuthorizationStatus::Authorized, true},
      {"7.1", true, AuthorizationStatus::AuthorizedWhenInUse, false},
      {"7.1", true, AuthorizationStatus::Denied, false},
  };
  // The service is made once, before the version changes, so each answer depends on the version
  // read at the time of the call.
  auto& loc = VKLocation::sharedVKLocation();
  for (const auto& c : cases) {
    setVersion(c.version);
    LocationDevice::shared().setServicesEnabled(c.services);
    LocationDevice::shared().setAuthorization(c.status);
    const size_t before = alerts();
    EXPECT_EQ(loc.locateEnable(), c.enabled) << c.version << " " << static_cast<int>(c.status);
    // Each refusal raises exactly one alert and a grant raises none.
    EXPECT_EQ(alerts() - before, c.enabled ? 0u : 1u);
  }
}

TEST_F(VKLocationTest, OnlyDeniedFailuresAlert) {
  VKLocation::sharedVKLocation();
  LocationDevice::shared().fail(kLocationErrorUnknown);
  LocationDevice::shared().fail(kLocationErrorNetwork);
  EXPECT_EQ(alerts(), 0u);
  LocationDevice::shared().fail(kLocationErrorDenied);
  EXPECT_EQ(alerts(), 1u);
  // A denied failure alerts the user but does not stop the updates.
  EXPECT_TRUE(VKLocation::sharedVKLocation().locationManager().isUpdating());
}

TEST_F(VKLocationTest, ConfiguredFixGivesARunItsLocation) {
  // The fix must be set before the service is first asked for. Its text holds latitude, longitude
  // and an address, and this test sets no resolver, so the address checked below comes from the
  // fix.
  LocationDevice::shared().setConfiguredFix(
      LocationDevice::parseFix("31.2304,121.4737,上海市黄浦区人民大道200号"));
  auto& loc = VKLocation::sharedVKLocation();
  Clock::runUntilIdle();
  EXPECT_TRUE(loc.located());
  EXPECT_EQ(loc.address(), "上海市黄浦区人民大道200号");
}
