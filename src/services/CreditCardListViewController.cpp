/*
 * Adapts the shared card table to this screen through its hooks, while the base class keeps
 * loading, removal and taps.
 */
#include "services/CreditCardListViewController.h"

#include "services/ServicesTexts.h"
#include "withdrawal/CreditCardCell.h"

namespace lumo {

using namespace lumo::platform;

CreditCardListViewController::CreditCardListViewController()
    : CreditCardTableViewController("CreditCardListViewController") {}

void CreditCardListViewController::viewDidLoad() {
  CreditCardTableViewController::viewDidLoad();
  // The help button comes after the list request.
  initHelp(std::string("credit_refund"));
}

// Runs inside the base viewDidLoad, before the list request; overriding it also drops the base's
// help footer.
void CreditCardListViewController::decorate() {
  setTitle(services::kCreditCardListTitle);
}

// The base has already checked the row against the list.
TableViewCellRef CreditCardListViewController::cellFor(TableView& table, const ModelBankCard& card) {
  return CreditCardCell::forCard(table, card);
}

void CreditCardListViewController::otherReply(const Value& reply) {
  showErrorMsg(reply.getString("respDesc"));
}

}  // namespace lumo
