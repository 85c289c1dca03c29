/*
 * Scans for Bluetooth card readers of one type, lists them and starts a connection to the one
 * tapped. refresh empties the list and starts the scan; results arrive in found, which merges them
 * into listArray_, the array behind the table's rows. posType_ selects the scan, the row picture
 * and the adapter, and must be set before the view loads because viewDidLoad scans at once.
 * Connection and cancel are passed on to delegate_.
 */
#include "payment/BTScanViewController.h"

#include <algorithm>

#include "payment/POSBTManager.h"
#include "platform/ui/TableViewCell.h"
#include "readers/adapter/BTBaseManager.h"
#include "readers/adapter/ReaderAdapters.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

BTScanViewController::BTScanViewController() : ViewController("BTScanViewController") {}

void BTScanViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 568));
  tableView_->setOutletName("tableView_");
  root->addSubview(tableView_);
  setView(root);
}

void BTScanViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  std::weak_ptr<ViewController> weak = weak_from_this();
  setLeftItem(navigationItem(), std::make_shared<VKBarButtonItem>(
                                    Image::named("back"), BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
                                      if (auto self = weak.lock())
                                        static_cast<BTScanViewController&>(*self).leftAction();
                                    }));
  titleView_ = std::make_shared<VKActivityView>(Rect(0, 0, 200, 35));
  navigationItem().setTitleView(titleView_);
  // As in UIKit, a footer view keeps the table from drawing empty separator lines below the last
  // row.
  auto footer = std::make_shared<View>(Rect(0, 0, 320, 1));
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  // Comes last because it reloads the table and writes to the title view, both of which must be in
  // place.
  refresh();
}

void BTScanViewController::refresh() {
  listArray_.clear();
  // Reloaded right after clearing, so no row is left that points past the end of the empty list.
  tableView_->reloadData();
  titleView_->actView().startAnimating();
  titleView_->textLabel().setText("搜索中...");
  // The scan may report after the screen has gone; the weak pointer then drops the result.
  std::weak_ptr<ViewController> weak = weak_from_this();
  POSBTManager::sharedPOSBLManager()->scanBtDevice(
      posType_, [weak](const std::vector<BTFoundDeviceRef>& devices) {
        if (auto self = weak.lock()) static_cast<BTScanViewController&>(*self).found(devices);
      });
}

// Merges into the list instead of replacing it, so repeated reports from one scan add up. Even an
// empty report stops the spinner and shows the prompt.
void BTScanViewController::found(const std::vector<BTFoundDeviceRef>& devices) {
  for (const auto& d : devices) {
    if (!d) continue;  // an empty slot of the scanner's list is no peripheral: its row would crash
    // Told apart by identifier too: the scanner may report a reader again under a new wrapper (a
    // list refresh, a repeated advertisement), which would otherwise list it twice.
    const std::string id = d->identifier();
    // With "A1" already listed, a new wrapper with id "A1" is skipped and the first one stays.
    // Devices without an id are matched by pointer alone, so two of them both get a row.
    const bool listed = std::any_of(listArray_.begin(), listArray_.end(), [&](const BTFoundDeviceRef& l) {
      return l == d || (!id.empty() && l->identifier() == id);
    });
    if (!listed) listArray_.push_back(d);
  }
  tableView_->reloadData();
  titleView_->actView().stopAnimating();
  titleView_->textLabel().setText("请选择");
}

// Also decides which types can be connected: an empty name, as for 20 or 26, means no picture and
// no connection on tap. A new reader type therefore needs a case here.
std::string BTScanViewController::pictureFor(int posType) {
  switch (posType) {
    case 21:
      return "POS_M360";
    case 22:
      return "POS_M188";
    case 23:
      return "POS_ZF200M";
    case 24:
      return "pos_DFB";
    case 25:
      return "POS_R70";
    default:
      return {};
  }
}

int BTScanViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(listArray_.size());
}

TableViewCellRef BTScanViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cellId_");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "cellId_");
  // The row is not range-checked; it is valid because the row count comes from the same list and
  // each change to it is followed by a reload.
  cell->textLabel().setText(listArray_[ip.row]->name());
  const std::string picture = pictureFor(posType_);
  // Null is set explicitly, since a reused cell would otherwise keep its earlier picture.
  cell->imageView().setImage(picture.empty() ? nullptr : Image::named(picture));
  return cell;
}

void BTScanViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  if (!pictureFor(posType_).empty()) {
    // The cast gives null when there is no adapter or it is not a Bluetooth one; the tap then only
    // deselects the row.
    if (auto adapter = std::dynamic_pointer_cast<BTBaseManager>(ReaderAdapters::adapterFor(posType_)))
      // Through pickOnScan, which calls the adapter's connectBT_Peripheral unless a connect picked
      // here still runs: a second tap then joins it instead of leaving two attempts that never end.
      adapter->pickOnScan(listArray_[ip.row]);
  }
  table.deselectRowAtIndexPath(ip, true);
}

// delegate_ is held weakly, so the event is dropped if its owner has gone.
void BTScanViewController::posDidConnect() {
  if (auto d = delegate_.lock()) d->posDidConnect();
}

// Only reports the cancel; this method does not close the screen, which is left to the delegate.
void BTScanViewController::leftAction() {
  if (auto d = delegate_.lock()) d->posConnectCancel();
}

}  // namespace lumo
