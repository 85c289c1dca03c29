#include "services/TransferCardTableViewController.h"

#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/TransferCardAddViewController.h"
#include "services/TransferViewController.h"

namespace lumo {

using namespace lumo::platform;

TransferCardTableViewController::TransferCardTableViewController()
    : CreditCardTableViewController("TransferCardTableViewController") {}

void TransferCardTableViewController::setMenuItem(const Value& item) {
  viewType_ = TransferViewController::viewTypeOf(item);
}

const char* TransferCardTableViewController::bindType() const {
  return services::kBindTypePayee;
}

void TransferCardTableViewController::decorate() {
  setTitle("收款账户列表");
  initHelp(std::string(viewType_ == 1 ? "transfer" : "superTransfer"));
  addNewCardBtn_->setTitle(std::string("新增收款账户"));
}

void TransferCardTableViewController::showInfo() {
  auto form = std::make_shared<TransferCardAddViewController>();
  form->setViewType(viewType_);
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void TransferCardTableViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= tableData().size()) return;
  auto next = std::make_shared<TransferViewController>();
  next->setTheBankCard(tableData()[ip.row]);
  next->setViewType(viewType_);
  if (auto* nav = navigationController()) nav->pushViewController(next, true);
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
