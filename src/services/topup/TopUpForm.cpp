#include "services/topup/TopUpForm.h"

#include "payment/PaymentTexts.h"

namespace lumo {

using platform::Value;

Value TopUpForm::accountOrCardPayTypes() {
  return Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}, {kPayTypeCard, kPayTypeCardLabel}});
}

void TopUpForm::handOff(const std::function<void(ModelRQOrder&)>& fill) {
  if (handingOff_) return;
  auto order = handOffOrder();
  order->needHandsign = false;
  fill(*order);
  handingOff_ = true;
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  goOrderView([weak](bool) {
    if (auto self = weak.lock()) static_cast<TopUpForm&>(*self).handingOff_ = false;
  });
  // The trade switch may have stopped the order request before it was sent.
  if (!ModelRQOrder::shareModelOrder()->hasPendingCallback()) handingOff_ = false;
}

}  // namespace lumo
