/*
 * Keeps pairs of departure and arrival cities as an array of dictionaries in the user defaults,
 * and resolves a marked index to one of them. Adding reads the whole array, appends to it and
 * writes it back.
 */
#include "travel/train/TrainCityHistory.h"

#include <algorithm>

#include "platform/core/UserDefaults.h"

namespace lumo {

bool TrainCityHistory::addTrainCityToHistory(const std::string& outCity, const std::string& arrCity) {
  auto list = entries();
  const bool stored = std::any_of(list.begin(), list.end(), [&](const platform::Value& e) {
    // Both cities must match in the same roles, so a trip and its return trip are two entries.
    return e.getString(kTrainHistoryOutCityKey) == outCity && e.getString(kTrainHistoryArrCityKey) == arrCity;
  });
  if (stored) return false;
  list.push_back(
      platform::Value::dict({{kTrainHistoryOutCityKey, outCity}, {kTrainHistoryArrCityKey, arrCity}}));
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kTrainHistoryKey, platform::Value(std::move(list)));
  defaults.synchronize();
  return true;
}

platform::Value::Array TrainCityHistory::entries() {
  return platform::UserDefaults::standard().array(kTrainHistoryKey).asArray();
}

// The sign is tested before the cast, which would turn -1 into a huge index. With three entries, 2
// gives the last one and 3 gives the message.
std::variant<platform::Value, std::string> TrainCityHistory::confirm(const platform::Value::Array& list,
                                                                     int selectedIndex) {
  // A mark past the end of the list (its entries let go on unload) would read outside it.
  if (selectedIndex < 0 || static_cast<size_t>(selectedIndex) >= list.size()) {
    return std::string("请选择数据!");
  }
  return list[static_cast<size_t>(selectedIndex)];
}

}  // namespace lumo
