#pragma once
// Texts and codes the card-services screens share. The success code and the trade-switch key of an
// operation outside an order are the cash-out road's.
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"

namespace lumo::services {

using withdrawal::kOk;
using withdrawal::switchKey;

inline constexpr const char* kPromptText = kAlertTitle;
inline constexpr const char* kRepaymentTitle = "信用卡还款";
inline constexpr const char* kCreditCardListTitle = "信用卡列表";
inline constexpr const char* kBindTypeCreditCard = "04";
inline constexpr const char* kBindTypePayee = "02";
// A name travels in a comma-separated order remark, so it may not hold a comma.
inline constexpr const char* kNameWithComma = "姓名中不能包含逗号“,”";

}  // namespace lumo::services
