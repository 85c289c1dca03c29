#pragma once
// Typed records shared by the card screens: the prepaid or account card `ModelCard` and its
// card-type predicates.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace lumo {

class ModelCard {
 public:
  std::optional<std::string> cardIdx;
  std::optional<std::string> cardTag;
  std::optional<std::string> cardAlias;
  std::optional<std::string> cardType;
  std::optional<std::string> cardNo;
  int32_t balance = 0;  // fen
  std::optional<std::string> iconimg;

  // "idx,type,alias,tag": exactly four pieces (empty pieces count); nullopt otherwise.
  static std::optional<ModelCard> cardWithString(std::string_view text);
  // The card balance reply.
  static ModelCard cardWithDictionary(const platform::Value& dict);

  bool isCombinableType() const;  // every type but "99"
  bool isRewardType() const;      // every type but "05"
};

}  // namespace lumo
