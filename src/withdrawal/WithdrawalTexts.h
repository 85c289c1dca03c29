#pragma once
// Texts and codes the withdrawal screens share: the success code, the trade-switch keys outside an
// order and the messages more than one screen shows.
#include <string>

namespace lumo::withdrawal {

inline constexpr const char* kOk = "0000";
// A request the server takes for a repeat of one it is still answering.
inline constexpr const char* kStillAnsweredCode = "0025";
inline constexpr const char* kBindTypeWithdrawal = "01";

// The trade-switch key of an operation sent outside an order.
inline std::string switchKey(const std::string& operation) {
  return operation + ".Req_1111111111_1111111111";
}
// The trade-switch key of a cash-out: its own product id per type, the cash-out merchant id.
inline std::string cashSwitchKey(const std::string& cashTypeKey) {
  return cashTypeKey == "1" ? "TorvaCash.Req_0000000001_0009000001" : "TorvaCash.Req_0000000000_0009000001";
}

inline constexpr const char* kBankFirst = "请先选择开户银行";
inline constexpr const char* kProvinceFirst = "请先选择开户行省份";
inline constexpr const char* kCityFirst = "请先选择开户行城市";
inline constexpr const char* kPromptTitle = "提示";
inline constexpr const char* kCardListTitle = "提款借记卡";
inline constexpr const char* kSettlementTitle = "提现账户设定";

}  // namespace lumo::withdrawal
