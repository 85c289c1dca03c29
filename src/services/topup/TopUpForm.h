#pragma once
// What the top-up forms share: the hand-off of their order to the payment flow, made once at a
// time, and the pay-type table most of them offer.
#include <functional>
#include <string>

#include "foundation/records/ModelRQOrder.h"
#include "payment/OrderFormViewController.h"
#include "platform/core/Value.h"

namespace lumo {

class TopUpForm : public OrderFormViewController {
 public:
  using OrderFormViewController::OrderFormViewController;

  // "0000001" account payment and "0000000" card payment.
  static platform::Value accountOrCardPayTypes();

 protected:
  // Clears the current order (type 1, the user's own number, no signature), lets `fill` write
  // this form's fields and asks the server for the order. Until the server has answered, a
  // second hand-off of the form does nothing.
  void handOff(const std::function<void(ModelRQOrder&)>& fill);
};

}  // namespace lumo
