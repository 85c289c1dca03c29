// The station cache: the version a refresh sends, a refreshed list taken once and kept across
// launches, unusable replies left out, and the picker's search.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "foundation/services/StationHouseSeed.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/TableView.h"
#include "support/AppTest.h"
#include "support/LumoTest.h"
#include "travel/train/TrainStationCache.h"
#include "travel/train/TrainStationListViewController.h"

namespace lumo {
namespace {

using platform::Value;

class TrainStationCacheTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    ASSERT_TRUE(StationHouseSeed::initStationHouseWithFlag());
    shipped = *TrainStationCache::houseFlag();
  }
  static std::string list(const std::string& version, const std::string& name) {
    return R"({"summary":{"version":")" + version + R"("},"resultBean":{"热门":[{"STATIONNAME":")" + name +
           R"(","FULLCODE":"xx"}],"X":[{"STATIONNAME":")" + name + R"(","FULLCODE":"xx"}]}})";
  }
  static std::vector<std::string> names(const Value::Array& found) {
    std::vector<std::string> out;
    for (const auto& s : found) out.push_back(s.getString("STATIONNAME"));
    return out;
  }
  std::string shipped;
};

TEST_F(TrainStationCacheTest, ANewerListIsTakenOnceAndItsVersionSentNextTime) {
  EXPECT_EQ(TrainStationCache::requestFields("13800000000")["houseFlag"].asString(), shipped);
  EXPECT_EQ(TrainStationCache::requestFields("13800000000")["obj_loading"].asString(), "查询中,请稍等");
  EXPECT_EQ(TrainStationCache::handleStationHouseList(list("20990101", "新站")),
            TrainStationCache::Refresh::Taken);
  EXPECT_EQ(TrainStationCache::requestFields("13800000000")["houseFlag"].asString(), "20990101");
  EXPECT_EQ(names(TrainStationCache::search("新")), std::vector<std::string>{"新站"});
  struct stat st {};
  ASSERT_EQ(::stat(StationHouseSeed::refreshedFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's alone, as every file the application writes
  EXPECT_EQ(TrainStationCache::handleStationHouseList(list("20990101", "别站")),
            TrainStationCache::Refresh::SameVersion);
  EXPECT_EQ(names(TrainStationCache::search("xx")), std::vector<std::string>{"新站"});

  // A later first start seeds from the refreshed file, not from the shipped one; asking for the
  // version before that (no version: no "houseFlag") must not count as one being stored.
  platform::UserDefaults::standard().clear();
  // The fields end at the missing version: the busy text after it goes neither.
  EXPECT_FALSE(TrainStationCache::requestFields("13800000000").contains("houseFlag"));
  EXPECT_FALSE(TrainStationCache::requestFields("13800000000").contains("obj_loading"));
  EXPECT_FALSE(platform::UserDefaults::standard().contains(kTrainStationHouseFlagKey));
  ASSERT_TRUE(StationHouseSeed::initStationHouseWithAppDlegate());
  EXPECT_EQ(TrainStationCache::houseFlag(), "20990101");
}

// The fields end at the first missing value: no number sends the application alone, no stored
// version neither "houseFlag" nor the busy text.
TEST_F(TrainStationCacheTest, TheFieldsEndAtTheFirstMissingValue) {
  struct Case {
    std::optional<std::string> mobileNo;
    bool versionStored;
    std::vector<std::string> keys;
  } cases[] = {
      {"13800000000", true, {"application", "houseFlag", "mobileNo", "obj_loading"}},
      {std::nullopt, true, {"application"}},
      {"13800000000", false, {"application", "mobileNo"}},
  };
  for (const auto& c : cases) {
    if (!c.versionStored) platform::UserDefaults::standard().remove(kTrainStationHouseFlagKey);
    std::vector<std::string> keys;
    for (const auto& [key, value] : TrainStationCache::requestFields(c.mobileNo).asDict())
      keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.mobileNo.value_or("no number") << c.versionStored;
  }
}

TEST_F(TrainStationCacheTest, UnusableListsLeaveTheCache) {
  const auto before = platform::UserDefaults::standard().object(kTrainStationFirstCodeKey);
  const char* unusable[] = {
      "not json",
      "[1,2]",
      R"({"resultBean":{"A":[]}})",
      R"({"summary":{},"resultBean":{"A":[]}})",
      R"({"summary":{"version":""},"resultBean":{"A":[]}})",
      R"({"summary":{"version":"20990101"}})",
      R"({"summary":{"version":"20990101"},"resultBean":[]})",
  };
  for (const char* data : unusable) {
    EXPECT_EQ(TrainStationCache::handleStationHouseList(data), TrainStationCache::Refresh::Unusable) << data;
    EXPECT_EQ(TrainStationCache::houseFlag(), shipped) << data;
    EXPECT_EQ(platform::UserDefaults::standard().object(kTrainStationFirstCodeKey), before) << data;
  }
}

TEST_F(TrainStationCacheTest, SearchMatchesCodePrefixesInAnyCaseAndNamePrefixes) {
  struct Case {
    const char* term;
    bool findsBeijing;
  } cases[] = {{"bj", true}, {"BJ", true}, {"Bj", true}, {"北京", true}, {"j", false}, {"京", false}};
  for (const auto& c : cases) {
    const auto found = names(TrainStationCache::search(c.term));
    EXPECT_EQ(std::count(found.begin(), found.end(), "北京"), c.findsBeijing ? 1 : 0) << c.term;
  }
}

// The picker's groups and side index: a letter group kept under a lower-case key still shows under
// its letter; the magnifier scrolls to the very top and picks no section, a letter its section.
class TrainStationPickerTest : public testing::AppTest {};

TEST_F(TrainStationPickerTest, TheSideIndexPicksTheGroupsAndTheMagnifierTheTop) {
  useOperatorLoggedIn();
  std::string groups = R"({"热门":[{"STATIONNAME":"北京","FULLCODE":"bj"}],"b":[)";
  for (int i = 0; i < 30; ++i)
    groups += std::string(i ? "," : "") + R"({"STATIONNAME":"北)" + std::to_string(i) + R"("})";
  groups += R"(],"C":[{"STATIONNAME":"长沙","FULLCODE":"cs"}]})";
  platform::UserDefaults::standard().set(kTrainStationFirstCodeKey, *Value::parseJson(groups));
  auto screen = std::make_shared<TrainStationListViewController>();
  showInStack(screen);
  idle();
  auto* table = driver.findAs<platform::TableView>("tableView");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->numberOfSections(), 28);
  EXPECT_EQ(table->numberOfRowsInSection(3), 30) << "the lower-case group under B";
  EXPECT_EQ(table->sectionIndexTitles().size(), 28u);
  ASSERT_TRUE(table->userTapSectionIndex(4));
  EXPECT_GT(table->contentOffset().y, 0) << "C lies below the thirty stations of B";
  EXPECT_FALSE(table->userTapSectionIndex(0)) << "the magnifier picks no section";
  EXPECT_EQ(table->contentOffset().y, table->minOffset().y);
}

// The screen that asked for a station.
class StationTaker : public LumoViewController, public SearchCityResutReturnDelegte {
 public:
  void searchCityResultReturn(const std::string& name) override { taken.push_back(name); }
  std::vector<std::string> taken;
};

// The search bar: typing before the search key leaves the groups; after it each change of a
// non-empty text shows the results (a hot station once); emptying the text or cancel brings the
// groups back; a tapped result is handed back and the picker closes out of search mode.
TEST_F(TrainStationPickerTest, TheSearchKeyShowsResultsThatThenFollowTheTyping) {
  useOperatorLoggedIn();
  platform::UserDefaults::standard().set(
      kTrainStationFirstCodeKey,
      *Value::parseJson(
          R"({"热门":[{"STATIONNAME":"北京","FULLCODE":"BJ"}],)"
          R"("B":[{"STATIONNAME":"北京","FULLCODE":"BJ"},{"STATIONNAME":"包头","FULLCODE":"bt"},)"
          R"({"STATIONNAME":"北戴河","FULLCODE":"bdh"}],"S":[{"STATIONNAME":"上海","FULLCODE":"sh"}]})"));
  auto taker = std::make_shared<StationTaker>();
  showInStack(taker);
  auto picker = std::make_shared<TrainStationListViewController>();
  picker->setSearchCityDelegate(taker);
  taker->navigationController()->pushViewController(picker, false);
  idle();
  auto* table = driver.findAs<platform::TableView>("tableView");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->titleForHeaderInSection(0), std::nullopt);
  EXPECT_EQ(table->titleForHeaderInSection(1), "热门");
  EXPECT_EQ(table->titleForHeaderInSection(2), std::nullopt) << "no station under A";
  EXPECT_EQ(table->titleForHeaderInSection(3), "B");

  struct Step {
    enum { Type, Clear, Cancel } action;
    const char* text;
    bool searching;
    std::vector<std::string> rows;  // the results when searching
  } steps[] = {
      {Step::Type, "b", false, {}},
      {Step::Type, "\n", true, {"北京", "包头", "北戴河"}},
      {Step::Type, "j", true, {"北京"}},
      {Step::Clear, "", false, {}},
      {Step::Type, "bt\n", true, {"包头"}},
      {Step::Cancel, "", false, {}},
      {Step::Type, "北\n", true, {"北京", "北戴河"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text);
    if (s.action == Step::Type) {
      ASSERT_TRUE(driver.type("searchBar", s.text).ok);
    }
    if (s.action == Step::Clear) {
      ASSERT_TRUE(driver.clearText("searchBar").ok);
    }
    if (s.action == Step::Cancel) {
      ASSERT_TRUE(driver.findAs<platform::SearchBar>("searchBar")->userCancel());
    }
    EXPECT_EQ(picker->isSearching(), s.searching);
    if (!s.searching) {
      EXPECT_EQ(table->numberOfSections(), 28);
      EXPECT_EQ(table->sectionIndexTitles().size(), 28u);
      continue;
    }
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_TRUE(table->sectionIndexTitles().empty());
    std::vector<std::string> rows;
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r)
      rows.push_back(table->cellForRowAtIndexPath({0, r})->textLabel().text());
    EXPECT_EQ(rows, s.rows);
  }
  EXPECT_EQ(driver.findAs<platform::SearchBar>("searchBar")->text(), "北");
  ASSERT_TRUE(driver.selectRow(0, 1).ok);
  idle();
  EXPECT_EQ(taker->taken, std::vector<std::string>{"北戴河"});
  EXPECT_FALSE(picker->isSearching());
  EXPECT_EQ(taker->navigationController()->topViewController(), taker.get());
}

}  // namespace
}  // namespace lumo
