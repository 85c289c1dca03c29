#include "shell/home/AllAppViewController.h"

#include <algorithm>

#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"
#include "shell/home/AppList.h"

namespace lumo {

using namespace lumo::platform;

namespace {
constexpr const char* kCellId = "AppListCell";

int rowsFor(size_t count, int columns) {
  return static_cast<int>((count + columns - 1) / columns);
}
}  // namespace

AllAppViewController::AllAppViewController() : LumoViewController("AllAppViewController") {}

void AllAppViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kTitle);
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      kConfirm, BarButtonItemStyle::Done, screenAction(this, &AllAppViewController::saveItems)));
  if (!tableView_) {  // the layout's table view (layouts are built in code)
    tableView_ = std::make_shared<TableView>(view().bounds(), TableViewStyle::Plain);
    tableView_->setOutletName("tableView");
    tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    tableView_->setSeparatorStyle(SeparatorStyle::None);
  }
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  if (tableView_->superview() != &view()) view().addSubview(tableView_);
  listArray_ = Value::array();
  selectArray_ = AppList::readHomeList();
  updateListArray();
}

void AllAppViewController::updateListArray() {
  listArray_ = Value::array();
  for (const auto& item : AppList::catalogue().asArray()) {
    const auto& chosen = selectArray_.asArray();
    if (std::find(chosen.begin(), chosen.end(), item) == chosen.end()) listArray_.push(item);
  }
  if (!tableView_) return;  // not loaded yet: the lists are read again when the view loads
  // A table that never loaded has no sections the platform would reload: it then loads them all.
  if (tableView_->numberOfSections() == 2)
    tableView_->reloadSections({0, 1}, RowAnimation::Automatic);
  else
    tableView_->reloadData();
}

void AllAppViewController::itemPressed(Button& tile) {
  const int tag = tile.tag();
  if (tag >= kChosenTagBase) {
    const Value item = selectArray_[tag - kChosenTagBase];
    // A tag past the list (a tile of a row not yet redrawn): reading past it would end the process.
    if (item.isNull()) return;
    auto& chosen = selectArray_.mutableArray();
    chosen.erase(std::remove(chosen.begin(), chosen.end(), item), chosen.end());
  } else {
    const Value item = listArray_[tag];
    // A tag past the unchosen list (a tile of a row not yet redrawn): reading past it would end the process.
    if (item.isNull()) return;
    selectArray_.push(item);
  }
  updateListArray();
}

void AllAppViewController::saveItems() {
  auto* d = delegate_.get();
  if (!d) return;
  // Keep the screen while the delegate rewrites the home list.
  auto keep = shared_from_this();
  d->didSelectApps(selectArray_);
  // Not pushed (shown without a stack): there is nothing to pop.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

int AllAppViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  const auto& list = section == 0 ? selectArray_ : listArray_;
  return rowsFor(list.size(), GridGeometry::current().columns);
}

TableViewCellRef AllAppViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto reused = table.dequeueReusableCellWithIdentifier(kCellId);
  auto cell = std::dynamic_pointer_cast<AppListCell>(reused);
  if (!cell) cell = std::make_shared<AppListCell>(TableViewCellStyle::Default, kCellId);
  cell->setObj(shared_from_this());
  cell->hideItems();
  const auto grid = GridGeometry::current();
  const auto& list = ip.section == 0 ? selectArray_ : listArray_;
  const int count = static_cast<int>(list.size());
  const int first = ip.row * grid.columns;
  const int last = std::min(first + grid.columns - 1, count - 1);
  for (int index = first; index <= last; ++index) {
    const int tag = ip.section == 0 ? index + kChosenTagBase : index;
    cell->setItemElement(tag, index - first, &list[index]);
  }
  return cell;
}

std::optional<std::string> AllAppViewController::tableView_titleForHeaderInSection(TableView&, int section) {
  return std::string(section == 0 ? kChosenHeader : kOthersHeader);
}

std::optional<double> AllAppViewController::tableView_heightForRowAtIndexPath(TableView&, IndexPath) {
  return GridGeometry::current().side;
}

}  // namespace lumo
