#include "foundation/services/StationHouseSeed.h"

#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Value.h"

namespace lumo {

namespace {

bool seedFromText(const std::string& text) {
  const auto doc = platform::Value::parseJson(text);
  if (!doc || !doc->isDict()) return false;
  const platform::Value* groups = doc->find("resultBean");
  const platform::Value& version = (*doc)["summary"]["version"];
  // A file without its list or its version counts as unreadable: a flag stored without the list
  // would stop every later seed and leave the station picker empty for good.
  if (!groups || !groups->isDict() || !(version.isString() || version.isNumber())) return false;
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kTrainStationFirstCodeKey, *groups);
  defaults.set(kTrainStationHouseFlagKey, version.asString());
  defaults.synchronize();
  return true;
}

}  // namespace

bool StationHouseSeed::initStationHouseWithAppDlegate() {
  if (platform::UserDefaults::standard().contains(kTrainStationHouseFlagKey)) return false;
  return initStationHouseWithFlag();
}

bool StationHouseSeed::initStationHouseWithFlag() {
  // The package cannot be written here, so a list refreshed from the server is kept in Documents
  // and read before the package's own file.
  if (seedFromFile(refreshedFilePath())) return true;
  const std::string path = platform::Bundle::pathForResource("StationHouse", "json");
  if (path.empty()) return false;
  return seedFromFile(path);
}

bool StationHouseSeed::seedFromFile(const std::string& path) {
  const auto text = platform::readFile(path);
  return text && seedFromText(*text);
}

std::string StationHouseSeed::refreshedFilePath() {
  return platform::Paths::join(platform::Paths::documents(), "StationHouse.json");
}

}  // namespace lumo
