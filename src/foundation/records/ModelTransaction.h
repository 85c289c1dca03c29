#pragma once
// Summary of one transaction, built from a record entry whose values carry "|"-separated parts.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace lumo {

class ModelTransaction {
 public:
  // Null in a new record; the dictionary constructor gives each field with a key a text.
  std::optional<std::string> money;    // "bizAmount"
  std::optional<std::string> date;     // "localDate"
  std::optional<std::string> transNo;  // "payType"
  std::optional<std::string> account;  // "status"
  std::optional<std::string> apply;    // "transName"
  std::optional<std::string> orderNo;
  std::optional<std::string> handlerFee;  // "fee"
  std::optional<std::string> totalMoney;  // "amount"
  platform::Value data;                   // the entry the record was built from

  // Built from a dictionary, despite the name.
  static ModelTransaction transactionWithString(const platform::Value& dict);
  // The second "|"-separated piece of the text; "" when it holds no "|" (or is no text).
  static std::string splitString(const std::optional<std::string>& text);
};

}  // namespace lumo
