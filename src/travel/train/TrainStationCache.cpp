/*
 * Keeps the station list of the picker in the user defaults and renews it from a server reply. The
 * stored version goes out with requestFields and is compared again in handleStationHouseList, so
 * an unchanged list is neither written nor seeded a second time. A changed list is written to the
 * refreshed file first and seeded afterwards; search then reads the letter groups straight from
 * the user defaults.
 */
#include "travel/train/TrainStationCache.h"

#include <algorithm>
#include <cctype>

#include "foundation/services/StationHouseSeed.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// the bytes of Chinese UTF-8 text become where char is signed.
std::string stationLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<std::string> TrainStationCache::houseFlag() {
  const auto flag = platform::UserDefaults::standard().object(kTrainStationHouseFlagKey);
  if (flag.isNull()) return std::nullopt;
  return flag.asString();
}

platform::Value TrainStationCache::requestFields(const std::optional<std::string>& mobileNo) {
  auto fields = platform::Value::dict({{"application", "GetStationHouseList"}});
  if (!mobileNo) return fields;
  fields["mobileNo"] = *mobileNo;
  const auto flag = houseFlag();
  if (!flag) return fields;
  fields["houseFlag"] = *flag;
  fields["obj_loading"] = "查询中,请稍等";
  return fields;
}

TrainStationCache::Refresh TrainStationCache::handleStationHouseList(const std::string& data) {
  const auto doc = platform::Value::parseJson(data);
  if (!doc || !doc->isDict()) return Refresh::Unusable;
  const platform::Value& version = (*doc)["summary"]["version"];
  const platform::Value* groups = doc->find("resultBean");
  // Seeding from a text without station groups or without a version (an empty one names no list)
  // would leave the picker with an unusable cache: such a reply is left out.
  if (!(version.isString() || version.isNumber()) || version.asString().empty() || !groups ||
      !groups->isDict()) {
    return Refresh::Unusable;
  }
  // With no stored version the optional is empty and equals no string, so a first usable list goes
  // on to be written.
  if (houseFlag() == version.asString()) return Refresh::SameVersion;
  const std::string path = StationHouseSeed::refreshedFilePath();
  platform::Paths::ensureDir(platform::Paths::documents());
  if (!platform::writeFileAtomically(path, data)) return Refresh::WriteFailed;
  // The seeding stores the groups and the version and flushes the user defaults itself.
  if (!StationHouseSeed::initStationHouseWithFlag()) return Refresh::WriteFailed;
  return Refresh::Taken;
}

platform::Value::Array TrainStationCache::search(const std::string& term) {
  const auto groups = platform::UserDefaults::standard().dictionary(kTrainStationFirstCodeKey);
  const std::string lowered = stationLower(term);
  platform::Value::Array found;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (const auto& station : groups[std::string(1, letter)].asArray()) {
      const std::string code = stationLower(station.getString("FULLCODE"));
      const std::string name = station.getString("STATIONNAME");
      // Codes are compared in lower case, names as typed: "bei" and "BEI" both find a FULLCODE of
      // "BEIJING". An empty term is a prefix of everything and returns each station of the groups.
      if (code.starts_with(lowered) || name.starts_with(term)) found.push_back(station);
    }
  }
  return found;
}

}  // namespace lumo
