#include "foundation/records/ModelCard.h"

#include <algorithm>

#include "foundation/records/RecordFields.h"
#include "foundation/services/Utilities.h"

namespace lumo {

std::optional<ModelCard> ModelCard::cardWithString(std::string_view text) {
  const auto parts = records::split(text, ',');
  if (parts.size() != 4) return std::nullopt;
  ModelCard card;
  card.cardIdx = parts[0];
  card.cardType = parts[1];
  card.cardAlias = parts[2];
  card.cardTag = parts[3];
  return card;
}

ModelCard ModelCard::cardWithDictionary(const platform::Value& dict) {
  using records::textField;
  // textField gives a number as its text where the platform would store it unconverted: a text field
  // here cannot hold a number, and dropping it would lose the value.
  ModelCard card;
  card.cardIdx = textField(dict, "cardIdx");
  card.cardType = textField(dict, "cardType");
  card.cardNo = textField(dict, "cardNo");
  card.cardAlias = textField(dict, "cardAlias");
  // A text is read as the platform reads its integer value (white space, sign, leading digits).
  // Held to the 32-bit range rather than wrapped: a larger figure must not show as a negative
  // or unrelated balance.
  card.balance = int32Value(dict["balance"]);
  return card;
}

bool ModelCard::isCombinableType() const {
  return cardType != "99";
}

bool ModelCard::isRewardType() const {
  return cardType != "05";
}

}  // namespace lumo
