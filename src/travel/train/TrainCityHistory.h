#pragma once
// The station pairs the search screens have shown, oldest first, kept in the user defaults.
#include <optional>
#include <string>
#include <variant>

#include "platform/core/Value.h"

namespace lumo {

inline constexpr const char* kTrainHistoryKey = "TRAIN_HISTORY_KEY";
inline constexpr const char* kTrainHistoryOutCityKey = "OUT_CITY_KEY";
inline constexpr const char* kTrainHistoryArrCityKey = "ARRAY_CITY_KEY";

class TrainCityHistory {
 public:
  // Records the pair unless it is stored already (the stored one keeps its place); returns
  // whether it wrote.
  static bool addTrainCityToHistory(const std::string& outCity, const std::string& arrCity);
  // The stored pairs, oldest first.
  static platform::Value::Array entries();
  // "确定" of the history screen: the marked entry, or the message when none is marked.
  static std::variant<platform::Value, std::string> confirm(const platform::Value::Array& list,
                                                            int selectedIndex);
};

}  // namespace lumo
