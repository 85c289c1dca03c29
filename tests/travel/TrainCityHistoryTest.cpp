// The station pairs remembered by the train search screens and the history screen's choice.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/LumoTest.h"
#include "travel/train/TrainCityHistory.h"

namespace lumo {
namespace {

class TrainCityHistoryTest : public testing::LumoTest {
 protected:
  static std::vector<std::pair<std::string, std::string>> stored() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : TrainCityHistory::entries()) {
      out.emplace_back(e.getString(kTrainHistoryOutCityKey), e.getString(kTrainHistoryArrCityKey));
    }
    return out;
  }
};

TEST_F(TrainCityHistoryTest, PairsAreStoredOnceOldestFirstAndAReverseIsItsOwnPair) {
  struct Step {
    const char* out;
    const char* arr;
    bool writes;
  } steps[] = {
      {"北京", "上海", true},   {"天津", "上海", true},  {"天津", "南京", true},
      {"北京", "上海", false},  {"南京", "天津", true},  {"天津", "南京", false},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(TrainCityHistory::addTrainCityToHistory(s.out, s.arr), s.writes) << s.out << s.arr;
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"北京", "上海"}, {"天津", "上海"}, {"天津", "南京"}, {"南京", "天津"}};
  EXPECT_EQ(stored(), expected);
}

TEST_F(TrainCityHistoryTest, ConfirmNeedsAMarkedEntry) {
  TrainCityHistory::addTrainCityToHistory("北京", "上海");
  TrainCityHistory::addTrainCityToHistory("上海", "北京");
  const auto list = TrainCityHistory::entries();
  for (int index : {-1, 2}) {
    const auto none = TrainCityHistory::confirm(list, index);
    ASSERT_TRUE(std::holds_alternative<std::string>(none));
    EXPECT_EQ(std::get<std::string>(none), "请选择数据!");
  }
  EXPECT_EQ(std::get<std::string>(TrainCityHistory::confirm({}, -1)), "请选择数据!");
  const auto chosen = TrainCityHistory::confirm(list, 1);
  ASSERT_TRUE(std::holds_alternative<platform::Value>(chosen));
  EXPECT_EQ(std::get<platform::Value>(chosen).getString(kTrainHistoryOutCityKey), "上海");
  EXPECT_EQ(stored().size(), 2u) << "choosing adds nothing";
}

}  // namespace
}  // namespace lumo
