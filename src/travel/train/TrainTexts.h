#pragma once
// Texts and codes the train screens share.
#include <cstdint>
#include <string>

#include "foundation/services/Money.h"

namespace lumo {

inline constexpr const char* kTrainReplyOk = "0000";
inline constexpr const char* kTrainEmptyResult = "查询结果为空!";
inline constexpr const char* kTrainBusyText = "查询中,请稍等";

// A price as the lists show it: yuan without trailing zeros after the point ("553.50" -> "553.5",
// "20.00" -> "20").
inline std::string trainPriceText(int64_t fen) {
  std::string text = yuanTextOfFen(fen);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace lumo
