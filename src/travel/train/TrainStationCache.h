#pragma once
// The station list cache in the user defaults: the version sent with a refresh, a refreshed list
// taken once, and the station search of the picker.
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

class TrainStationCache {
 public:
  // The stored list version, nullopt when none is stored (then "houseFlag" is not sent).
  static std::optional<std::string> houseFlag();
  // The fields of "GetStationHouseList": application, mobileNo, houseFlag and the busy text, ending
  // at the first missing value (no number: only the application; no stored version: no
  // "houseFlag" and no busy text).
  static platform::Value requestFields(const std::optional<std::string>& mobileNo);

  enum class Refresh { Taken, SameVersion, Unusable, WriteFailed };
  // A reply's "data" text: a JSON object with a "resultBean" object and a "summary"."version"
  // other than the stored one is written in one atomic write into Documents and seeded into
  // the cache; anything else leaves the cache as it is.
  static Refresh handleStationHouseList(const std::string& data);

  // Stations of the letter groups "A" to "Z" whose letter code begins with `term` (any case) or
  // whose name begins with it, in group order; the hot group is not searched.
  static platform::Value::Array search(const std::string& term);
};

}  // namespace lumo
