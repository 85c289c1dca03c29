#pragma once
// Titles, messages and small readers the top-up screens share.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "shell/ShellConstants.h"

namespace lumo::topup {

inline constexpr const char* kPromptTitle = kAlertTitle;
inline constexpr const char* kPhoneTitle = "手机充值";
inline constexpr const char* kQqTitle = "Q币充值";
inline constexpr const char* kGameListTitle = "游戏列表";
inline constexpr const char* kGameMerchantName = "游戏充值";
inline constexpr const char* kNetflowTitle = "流量充值";
inline constexpr const char* kPointsTitle = "积分充值";
inline constexpr const char* kNetworkError = "网络错误，请稍后重试";
inline constexpr const char* kNetflowLoading = "提交请求中,请稍等...";
inline constexpr const char* kGameLoading = "正在查询,请稍候...";
inline constexpr const char* kNetflowRowId = "cellIdentifier";

// A whole number of at most nine digits ("100"); nullopt for anything else (signs, blanks,
// decimals, an empty text).
inline std::optional<int64_t> wholeYuan(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::strtoll(text.c_str(), nullptr, 10);
}

// The whole number a text begins with, after blanks ("12.5" gives 12, "abc" 0), capped at
// nine digits so that it stays a sane amount.
inline int64_t leadingWhole(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  int64_t value = 0;
  for (int digits = 0; i != std::string::npos && i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9;
       ++i, ++digits)
    value = value * 10 + (text[i] - '0');
  return value;
}

// A unit price in yuan ("0.95", "19.9", "12") times a quantity, in fen rounded half up, worked
// out in integers; nullopt for a price that is no plain decimal number or a total beyond
// 100 million yuan.
inline std::optional<int64_t> fenOfPriceTimes(const std::string& yuan, int64_t quantity) {
  const size_t dot = yuan.find('.');
  const std::string whole = yuan.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? std::string() : yuan.substr(dot + 1);
  if (whole.empty() || whole.size() > 9 || fraction.size() > 9 || quantity < 0) return std::nullopt;
  __int128 scaled = 0, scale = 1;
  for (char c : whole + fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    scaled = scaled * 10 + (c - '0');
  }
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  const __int128 fen = (scaled * quantity * 100 * 2 + scale) / (scale * 2);
  if (fen > static_cast<__int128>(10000000000LL)) return std::nullopt;
  return static_cast<int64_t>(fen);
}

// An entry of a menu item as an integer (a number or a text; 0 when absent).
inline int integerOf(const platform::Value& item, const char* key) {
  const platform::Value* v = item.find(key);
  if (!v || v->isNull()) return 0;
  if (v->isNumber()) return static_cast<int>(v->asInt());
  return std::atoi(v->asString().c_str());
}

}  // namespace lumo::topup
