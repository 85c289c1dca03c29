#include "services/giftcard/GiftCardTexts.h"

#include "payment/PaymentTexts.h"
#include "platform/core/UserDefaults.h"

namespace lumo::giftcard {

using platform::UserDefaults;
using platform::Value;

std::string currentKind() {
  return UserDefaults::standard().string(kKindKey);
}

void setCurrentKind(const std::string& kind) {
  UserDefaults::standard().set(kKindKey, Value(kind));
}

std::optional<Value> dataObject(const Value& reply) {
  const Value& data = reply["data"];
  if (!data.isString()) return std::nullopt;
  auto decoded = Value::parseJson(data.asString());
  if (!decoded || !decoded->isDict()) return std::nullopt;
  return decoded;
}

Value payTypes() {
  return Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}, {kPayTypeCard, kPayTypeCardLabel}});
}

}  // namespace lumo::giftcard
