/*
 * Flattens a search's choices into the fields of one request, where a choice not made goes out as
 * empty text rather than being left out.
 */
#include "travel/train/TrainSearchInfo.h"

#include "travel/train/TrainDepartureWindow.h"

namespace lumo {

platform::Value trainSearchRequestFields(const TrainSearchInfo& info, const std::string& mobileNo,
                                         const std::string& page, platform::WallTime now) {
  // The page comes from the argument; info.currentPage is not read here, so setting it alone does
  // not change "page".
  return platform::Value::dict({
      {"application", "GetTrainNumberInfo"},
      {"mobileNo", mobileNo},
      {"outCity", info.outCity.value_or("")},
      {"arrCity", info.arrCity.value_or("")},
      {"outDate", info.outDateStr.value_or("")},
      {"trainType", info.trainType.value_or("")},
      {"timeQuantum", TrainDepartureWindow::timeQuantum(info, now)},
      {"page", page},
      {"trainNo", ""},
      {"obj_loading", "查询中,请稍等"},
  });
}

}  // namespace lumo
