#include "services/topup/TopUpForm.h"

#include "payment/PaymentTexts.h"

namespace lumo {

using platform::Value;

Value TopUpForm::accountOrCardPayTypes() {
  return Value::dict({{kPayTypeAccount, kPayTypeAccountLabel}, {kPayTypeCard, kPayTypeCardLabel}});
}

void TopUpForm::handOff(const std::function<void(ModelRQOrder&)>& fill) {
  // One hand-off at a time: a second tap while the order request runs does nothing. The guard
  // follows the request itself, so an order request the trade switch stops or one answered under
  // another operation's name (both leave the completion uncalled) no longer leaves the form dead.
  if (ModelRQOrder::shareModelOrder()->isRequesting()) return;
  // The order starts cleared, type 1: fields of an earlier order (mall ids, its type, its return
  // screen) would otherwise reach this payment and be charged with it.
  auto order = handOffOrder();
  order->needHandsign = false;
  fill(*order);
  goOrderView();
}

}  // namespace lumo
