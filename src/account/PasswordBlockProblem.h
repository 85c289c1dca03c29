#pragma once
// The password forms' check of what a user password block can carry (login, registration, reset,
// password change, cash-out, account-balance payment, prepaid-card merge).
#include <optional>
#include <string>
#include <string_view>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/protocol/PyConn.h"
#include "platform/core/Value.h"

namespace lumo {

// The form's message for a password that the password block of `request` (its parameters, whose
// phone text ends the block) cannot carry; nullopt when it can. The request layer would refuse
// such a request with no word of why, so the form says it first, with the true limit.
inline std::optional<std::string> passwordBlockProblem(std::string_view password,
                                                       const platform::Value& request) {
  const std::string phone = PyConn::phoneText(request);
  switch (GlobalInfo::passwordBlockFit(password, phone)) {
    case GlobalInfo::PasswordBlockFit::NotAscii:
      return "密码只能由字母、数字和英文符号组成";
    case GlobalInfo::PasswordBlockFit::TooLong:
      return "密码不能超过" + std::to_string(GlobalInfo::userPasswordCapacity(phone)) + "位";
    case GlobalInfo::PasswordBlockFit::Fits:
      break;
  }
  return std::nullopt;
}

}  // namespace lumo
