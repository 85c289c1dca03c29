#pragma once
// A "GetTrainNumberInfo" reply read once for the search screens and the results list.
#include <string>
#include <variant>

#include "platform/core/Value.h"

namespace lumo {

struct TrainSearchReply {
  platform::Value::Array trains;
  std::string insureCost;
  std::string page;
  std::string total;
  std::string pageSize;

  // Not for this screen: a reply of another operation, to be ignored.
  struct Ignored {};
  // What to show instead of a page; nothing of the search changes.
  struct Refused {
    std::string message;
  };
  // `reply` is the parsed reply (null when unreadable). The insurance cost is the INSURE_COST of
  // the first offer whose INSURE equals `insureYuan` (read exactly), else `defaultCost`. A reply
  // missing PAGE, TOTAL or PAGESIZE, or holding a row that is not a record, is unreadable.
  static std::variant<TrainSearchReply, Ignored, Refused> read(const platform::Value& reply, int insureYuan,
                                                               const std::string& defaultCost);
};

}  // namespace lumo
