#pragma once
// The train station list seed: at first start the package's station file ("StationHouse", JSON)
// is copied into the user defaults, its station groups under TRAIN_STATION_FIRST_CODE_KEY and its
// version under TRAIN_STATION_HOUSE_FLAG. The train station picker keeps both up to date later.
#include <string>

namespace lumo {

inline constexpr const char* kTrainStationHouseFlagKey = "TRAIN_STATION_HOUSE_FLAG";
inline constexpr const char* kTrainStationFirstCodeKey = "TRAIN_STATION_FIRST_CODE_KEY";

class StationHouseSeed {
 public:
  // Seeds when TRAIN_STATION_HOUSE_FLAG is absent; returns whether it seeded.
  static bool initStationHouseWithAppDlegate();
  // Seeds from the refreshed station file in Documents when it holds a usable list, else from the
  // package's station file. A missing or unreadable file, or one without a
  // dictionary "resultBean" and a "summary"."version", leaves both keys as they are (so the next
  // launch tries again). Returns whether it stored the list.
  static bool initStationHouseWithFlag();
  // The same from a station file at `path`.
  static bool seedFromFile(const std::string& path);
  // Where a station list fetched from the server is kept (Documents/StationHouse.json).
  static std::string refreshedFilePath();
};

}  // namespace lumo
