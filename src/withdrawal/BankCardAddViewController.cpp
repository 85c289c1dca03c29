/*
 * Answers a successful bind by pushing a new details screen on top of the add form.
 */
#include "withdrawal/BankCardAddViewController.h"

#include "withdrawal/BankCardInfoViewController.h"

namespace lumo {

BankCardAddViewController::BankCardAddViewController()
    : BankCardFormViewController("BankCardAddViewController") {}

void BankCardAddViewController::bound() {
  push(std::make_shared<BankCardInfoViewController>());
}

}  // namespace lumo
