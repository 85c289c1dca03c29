/*
 * Checks that the packaged station list is copied into the user defaults once, with its version
 * stored as the flag that stops later launches from copying again. Tests write their own
 * StationHouse.json into a resources directory under the home path, apart from the last, which
 * reads the list in the source tree. A file that cannot be used must leave both the flag and the
 * list unset.
 */
#include "foundation/services/StationHouseSeed.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "support/LumoTest.h"

using lumo::StationHouseSeed;
using namespace lumo::platform;

namespace {

class StationHouseSeedTest : public lumo::testing::LumoTest {
 protected:
  // The directory must exist before a station file can be written into it.
  void SetUp() override {
    LumoTest::SetUp();
    dir = Paths::join(Paths::home(), "package");
    Paths::ensureDir(dir);
    Bundle::setResourcesDir(dir);
  }
  // A fatal assertion returns only from this helper, so the calling test goes on after a failed
  // write.
  void writeStations(const std::string& text) {
    ASSERT_TRUE(writeFileAtomically(Paths::join(dir, "StationHouse.json"), text));
  }
  std::string dir;
};

}  // namespace

TEST_F(StationHouseSeedTest, SeedsOnceWhileTheFlagIsAbsent) {
  writeStations(
      R"({"summary":{"version":"v1"},"resultBean":{"B":[{"STATIONNAME":"北京","FULLCODE":"bj"}]}})");
  auto& d = UserDefaults::standard();
  EXPECT_TRUE(StationHouseSeed::initStationHouseWithAppDlegate());
  // The flag holds the file's version text, and the list is its resultBean dictionary.
  EXPECT_EQ(d.string(lumo::kTrainStationHouseFlagKey), "v1");
  EXPECT_EQ(d.dictionary(lumo::kTrainStationFirstCodeKey)["B"][0]["STATIONNAME"].asString(), "北京");

  // A later launch leaves the stored list alone, even with a newer file.
  writeStations(R"({"summary":{"version":"v2"},"resultBean":{}})");
  d.reload();
  EXPECT_FALSE(StationHouseSeed::initStationHouseWithAppDlegate());
  EXPECT_EQ(d.string(lumo::kTrainStationHouseFlagKey), "v1");
  // The picker's refresh seeds again on purpose.
  EXPECT_TRUE(StationHouseSeed::initStationHouseWithFlag());
  EXPECT_EQ(d.string(lumo::kTrainStationHouseFlagKey), "v2");
}

TEST_F(StationHouseSeedTest, UnusableFilesLeaveBothKeysAbsent) {
  // In order: invalid JSON, an array at the top, no station groups, no version, groups that are
  // not a dictionary, and a null version. A flag stored without a list would stop later launches
  // from seeding, so both keys are checked after each file.
  const char* files[] = {
      "not json",
      R"(["an array"])",
      R"({"summary":{"version":"v1"}})",
      R"({"resultBean":{}})",
      R"({"summary":{"version":"v1"},"resultBean":[]})",
      R"({"summary":{"version":null},"resultBean":{}})",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    writeStations(text);
    EXPECT_FALSE(StationHouseSeed::initStationHouseWithAppDlegate());
    EXPECT_FALSE(UserDefaults::standard().contains(lumo::kTrainStationHouseFlagKey));
    EXPECT_FALSE(UserDefaults::standard().contains(lumo::kTrainStationFirstCodeKey));
  }
  ::unlink(Paths::join(dir, "StationHouse.json").c_str());
  EXPECT_FALSE(StationHouseSeed::initStationHouseWithAppDlegate());
}

TEST_F(StationHouseSeedTest, ThePackagedListSeeds) {
  Bundle::setResourcesDir(std::string(LUMO_SOURCE_DIR) + "/resources");
  ASSERT_TRUE(StationHouseSeed::initStationHouseWithAppDlegate());
  const Value groups = UserDefaults::standard().dictionary(lumo::kTrainStationFirstCodeKey);
  EXPECT_FALSE(groups["热门"].asArray().empty());
  // Walks each group, since one station without a name or code should fail the test and name its
  // group.
  for (const auto& [key, stations] : groups.asDict())
    for (const auto& s : stations.asArray()) {
      EXPECT_FALSE(s.getString("STATIONNAME").empty()) << key;
      EXPECT_FALSE(s.getString("FULLCODE").empty()) << key;
    }
}
