#pragma once
// Operations, messages and small readers the traffic-fine screens share.
#include <cstddef>
#include <string>

#include "platform/core/Value.h"

namespace lumo::traffic {

// A value as "%@" writes it: text as it is, a number in digits (200.5 as "200.5", not nothing);
// nothing for a missing one.
inline std::string formatted(const platform::Value& value) {
  return value.asString();
}
inline std::string recordText(const platform::Value& record, const std::string& key) {
  return formatted(record[key]);
}

inline constexpr const char* kSearchCity = "TrafficSeachCity";
inline constexpr const char* kSearchFines = "TrafficSeaFiOrder";
inline constexpr const char* kInsertOrder = "TrafficInsertOrder";
inline constexpr const char* kLoading = "请稍等...";
inline constexpr const char* kNetworkError = "网络错误，请稍后重试";
inline constexpr const char* kNoRecords = "暂无违章记录";
inline constexpr const char* kCityFailed = "获取数据失败！";
inline constexpr const char* kPlateMismatch = "车牌号与所选城市不匹配";
inline constexpr const char* kMerchantId = "0010000001";
inline constexpr const char* kMerchantName = "交罚缴费";
inline constexpr const char* kResultOk = "0000";

// The characters (not bytes) of a UTF-8 text.
inline size_t characterCount(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace lumo::traffic
