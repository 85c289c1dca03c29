#include "foundation/records/ModelBankCard.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/RecordFields.h"
#include "platform/ui/Text.h"

namespace lumo {

namespace {

// The card number's last four characters (UTF-16 units, as the platform counts a text's length)
// once it has five or more; nullopt when it is shorter. A cut inside a surrogate pair moves on to
// the next character rather than leaving half a pair in the tag.
std::optional<std::string> lastFourOfLongNumber(const std::string& number) {
  const size_t units = platform::utf::utf16Length(number);
  if (units < 5) return std::nullopt;
  return number.substr(platform::utf::byteOffsetOfUtf16(number, units - 4));
}

}  // namespace

std::optional<ModelBankCard> ModelBankCard::cardWithString(std::string_view text) {
  const auto parts = records::split(text, ',');
  if (parts.size() != 8) return std::nullopt;
  ModelBankCard card;
  card.cardIdx = parts[0];
  card.cardUserName = parts[1];
  card.cardProv = parts[2];
  card.cardCity = parts[3];
  card.cardBankName = parts[4];
  card.cardBranchName = parts[5];
  card.cardCardNo = parts[6];
  card.cardTag = parts[7];
  return card;
}

ModelBankCard ModelBankCard::cardWithDictionary(const platform::Value& dict) {
  using records::textField;
  // textField gives a number as its text where the platform would store it unconverted: a text field
  // here cannot hold a number, and dropping it would lose the value.
  ModelBankCard card;
  card.cardIdx = textField(dict, "cardIdx");
  card.cardUserName = textField(dict, "name");
  card.cardProv = textField(dict, "bankProvince");
  card.cardProvId = textField(dict, "bankProvinceId");
  card.cardCity = textField(dict, "bankCity");
  card.bankCityId = textField(dict, "bankCityId");
  card.branchBankId = textField(dict, "branchBankId");

  const auto bankName = textField(dict, "bankName");
  if (bankName && !bankName->empty()) {
    card.cardBankName = bankName;
  } else {
    const auto id = textField(dict, "bankId");
    card.cardBankName = id ? GlobalInfo::getBankName(*id) : std::nullopt;
  }

  card.bankId = textField(dict, "bankId");
  card.cardBranchName = textField(dict, "branchBankName");
  card.cardCardNo = textField(dict, "accountNo");

  const auto remark = textField(dict, "remark");
  const auto lastFour = card.cardCardNo ? lastFourOfLongNumber(*card.cardCardNo) : std::nullopt;
  if (remark && !remark->empty()) {
    card.cardTag = remark;
  } else if (lastFour) {
    card.cardTag = lastFour;
  } else {
    card.cardTag = remark;
  }
  card.remark = remark;
  return card;
}

}  // namespace lumo
