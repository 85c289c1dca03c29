#pragma once
// The bank-card record: a settlement card, a transfer target or a credit card of the user.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace lumo {

class ModelBankCard {
 public:
  std::optional<std::string> cardIdx;
  std::optional<std::string> cardUserName;
  std::optional<std::string> cardProv;
  std::optional<std::string> cardCity;
  std::optional<std::string> cardBankName;
  std::optional<std::string> cardBranchName;
  std::optional<std::string> cardCardNo;
  std::optional<std::string> cardTag;
  std::optional<std::string> cardProvId;
  std::optional<std::string> bankCityId;
  std::optional<std::string> branchBankId;
  std::optional<std::string> bankId;
  std::optional<std::string> remark;
  std::string repaymentDate;  // "" in a new record; set by the credit-card screens

  // "idx,name,province,city,bank,branch,number,tag": exactly eight pieces; nullopt otherwise.
  static std::optional<ModelBankCard> cardWithString(std::string_view text);
  // One entry of a bank-card list reply; the bank name falls back to the bank list by "bankId",
  // the tag to the remark or the card number's last four characters.
  static ModelBankCard cardWithDictionary(const platform::Value& dict);
};

}  // namespace lumo
