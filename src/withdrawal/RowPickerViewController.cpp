#include "withdrawal/RowPickerViewController.h"

#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ScreenAction.h"

namespace lumo {

using namespace lumo::platform;

void RowPickerViewController::openFrom(ViewController& form) {
  setDelegate(form.shared_from_this());
  if (auto* nav = form.navigationController()) nav->pushViewController(shared_from_this(), true);
}

RowPickerViewController::RowPickerViewController(std::string nibName, std::string textKey)
    : LumoViewController(std::move(nibName)), textKey_(std::move(textKey)) {}

void RowPickerViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  mainTable_ = std::make_shared<TableView>(Rect(0, 0, 320, 568));
  mainTable_->setOutletName("mainTable");
  root->addSubview(mainTable_);
  setView(root);
}

void RowPickerViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  mainTable_->setDataSource(this);
  mainTable_->setDelegate(this);
}

void RowPickerViewController::setTableData(Value rows) {
  // Rows that are no array show none: a dictionary would otherwise be drawn as blank rows, one per key.
  tableData_ = rows.isArray() ? std::move(rows) : Value::array();
  mainTable_->reloadData();
}

TableViewCellRef RowPickerViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "PickerRow");
  const Value& row = tableData_[ip.row];
  cell->textLabel().setText(row.getString(textKey_));
  cell->setAccessoryType(CellAccessoryType::None);
  cell->setEditingAccessoryType(CellAccessoryType::DisclosureIndicator);
  decorate(*cell, row);
  return cell;
}

void RowPickerViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  const Value row = tableData_[ip.row];
  auto keep = shared_from_this();
  // The row goes to the form that opened the picker (in every use the screen below it), so that a
  // screen below that is no such form never receives a call it cannot answer.
  if (auto form = delegate_.lock()) {
    handBack(*form, row);
    // Back to the form when it is on this stack; a form elsewhere cannot be popped to (the stack
    // would be asked for a screen it does not hold), so the picker then closes itself.
    if (auto* nav = navigationController(); nav && form->navigationController() == nav) {
      nav->popToViewController(form.get(), true);
      return;
    }
  }
  back();
}

void RowPickerViewController::back() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void RowPickerViewController::refuseAndClose(const std::string& message) {
  showErrorMsg(message);
  RunLoop::main().postDelayed(seconds(1.0), screenAction(this, &RowPickerViewController::back), this, "back");
}

}  // namespace lumo
