#include "travel/train/TrainChoiceViewController.h"

#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"

namespace lumo {

using namespace lumo::platform;

TrainChoiceViewController::TrainChoiceViewController(std::string title, std::string buttonTitle, int marked)
    : title_(std::move(title)), buttonTitle_(std::move(buttonTitle)), selectedIndex_(marked) {}

void TrainChoiceViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  setTitle(title_);
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle(
      buttonTitle_, screenAction(this, &TrainChoiceViewController::save)));
  tableView_ =
      std::make_shared<TableView>(Rect(5, 10, 310, view().bounds().height() - 72), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
  tableView_->reloadData();
}

TableViewCellRef TrainChoiceViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "choice");
  cell->textLabel().setText(labels()[static_cast<size_t>(ip.row)]);
  cell->textLabel().setFont(Font::system(fontSize()));
  cell->setAccessoryType(ip.row == selectedIndex_ ? CellAccessoryType::Checkmark : CellAccessoryType::None);
  return cell;
}

void TrainChoiceViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  selectedIndex_ = ip.row;
  table.reloadData();
}

void TrainChoiceViewController::close() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
