#pragma once
// What a train search asked for, and the request fields of one "GetTrainNumberInfo".
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"

namespace lumo {

// One search screen keeps one of these for its lifetime and hands the same object to the results
// list, which moves the day and the paging fields in place.
struct TrainSearchInfo {
  std::optional<std::string> outCity;
  std::optional<std::string> arrCity;
  std::optional<std::string> outDateStr;  // "yyyy-MM-dd"
  std::optional<platform::WallTime> outDate;
  std::optional<std::string> trainType;        // "G|D", "G" or "D"
  std::optional<std::string> outTime;          // window sent when travelling today (may be clipped)
  std::optional<std::string> outTimeOriginal;  // window as chosen, sent for any other day
  std::optional<std::string> currentPage;
  std::optional<std::string> totalSize;
  std::optional<std::string> pageSize;
};

// The fields of one "GetTrainNumberInfo" request for `info`; `page` is the empty text for the
// first page of a new search.
platform::Value trainSearchRequestFields(const TrainSearchInfo& info, const std::string& mobileNo,
                                         const std::string& page, platform::WallTime now);

}  // namespace lumo
