#pragma once
// The password forms' check of what a user password block can carry (login, registration, reset,
// password change, cash-out, account-balance payment, prepaid-card merge).
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/PyConn.h"
#include "platform/core/Value.h"

namespace lumo {

// The form's message for a password that the password block of `request` (its parameters, whose
// phone text ends the block) cannot carry, or one longer than every form takes
// (GlobalInfo::userPasswordLimit); nullopt when it fits. The request layer would refuse the first
// kind without a word of why, and the sandbox the second after the SMS code was spent, so the form
// says it first, with the true limit.
inline std::optional<std::string> passwordBlockProblem(std::string_view password,
                                                       const platform::Value& request) {
  const std::string phone = PyConn::phoneText(request);
  const auto fit = GlobalInfo::passwordBlockFit(password, phone);
  if (fit == GlobalInfo::PasswordBlockFit::NotAscii) return "密码只能由字母、数字和英文符号组成";
  // ASCII from here on: its bytes are its characters.
  const size_t limit = std::min(GlobalInfo::userPasswordLimit(), GlobalInfo::userPasswordCapacity(phone));
  if (fit == GlobalInfo::PasswordBlockFit::TooLong || password.size() > limit)
    return "密码不能超过" + std::to_string(limit) + "位";
  return std::nullopt;
}

}  // namespace lumo
