#include "foundation/records/ModelBankCard.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/RecordFields.h"

namespace lumo {

namespace {

// Start offsets of the characters of a UTF-8 text (a malformed byte counts as one character).
std::vector<size_t> characterStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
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
  if (remark && !remark->empty()) {
    card.cardTag = remark;
  } else if (card.cardCardNo && characterStarts(*card.cardCardNo).size() >= 5) {
    const auto starts = characterStarts(*card.cardCardNo);
    card.cardTag = card.cardCardNo->substr(starts[starts.size() - 4]);
  } else {
    card.cardTag = remark;
  }
  card.remark = remark;
  return card;
}

}  // namespace lumo
