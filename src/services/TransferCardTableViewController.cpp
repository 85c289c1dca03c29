/*
 * Turns the general bank card list into a list of payees by answering the base class's hooks for
 * bind type, cell and decoration. The variant taken from the menu item picks the help topic and
 * then travels unchanged to the add form or the transfer, so it has to be set before either is
 * opened.
 */
#include "services/TransferCardTableViewController.h"

#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/TransferCardAddViewController.h"
#include "services/TransferViewController.h"
#include "shell/ScreenAction.h"
#include "withdrawal/CreditCardCell.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;

TransferCardTableViewController::TransferCardTableViewController()
    : CreditCardTableViewController("TransferCardTableViewController") {}

// Uses the transfer screen's own reading of the item, so both agree on the variant; a missing
// value gives 0.
void TransferCardTableViewController::setMenuItem(const Value& item) {
  viewType_ = TransferViewController::viewTypeOf(item);
}

const char* TransferCardTableViewController::bindType() const {
  return services::kBindTypePayee;
}

// Splits the add button's place between two buttons with a gap of 10: a width of 300 would give
// 145 each, the second starting 155 further right. The add button must already have a superview,
// since the edit button is put there.
void TransferCardTableViewController::decorate() {
  setTitle("收款账户列表");
  initHelp(std::string(viewType_ == 1 ? "transfer" : "superTransfer"));
  addNewCardBtn_->setTitle(std::string("新增收款账户"));
  Rect add = addNewCardBtn_->frame();
  add.size.width = (add.width() - 10) / 2;
  addNewCardBtn_->setFrame(add);
  auto edit = withdrawal::addMainButton(
      *addNewCardBtn_->superview(), "editBtn", "编辑",
      Rect(add.origin.x + add.width() + 10, add.origin.y, add.width(), add.height()));
  edit->addTarget(
      TouchUpInside,
      screenAction<CreditCardTableViewController>(this, &CreditCardTableViewController::editCardClick), this);
}

TableViewCellRef TransferCardTableViewController::cellFor(TableView& table, const ModelBankCard& card) {
  return CreditCardCell::forCard(table, card);
}

void TransferCardTableViewController::showInfo() {
  auto form = std::make_shared<TransferCardAddViewController>();
  // Set before the push, so that the form can hand the variant on to the transfer.
  form->setViewType(viewType_);
  // A list shown outside a navigation stack has nowhere to push to.
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void TransferCardTableViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // A row index past the list (a stale table) would read past the cards.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= tableData().size()) return;
  auto next = std::make_shared<TransferViewController>();
  // The card is passed by value, so the transfer keeps its own copy when the list is fetched
  // again.
  next->setTheBankCard(tableData()[ip.row]);
  next->setViewType(viewType_);
  // A list shown outside a navigation stack has nowhere to push to.
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
