#include "payment/SelectPOSViewController.h"

#include "foundation/services/PlistReader.h"
#include "foundation/services/Utilities.h"
#include "payment/POSReaderManager.h"
#include "payment/RQPOSManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ImageUtils.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

SelectPOSViewController::SelectPOSViewController() : ViewController("SelectPOSViewController") {}

SelectPOSViewController::~SelectPOSViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void SelectPOSViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 568), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  root->addSubview(tableView_);
  setView(root);
}

void SelectPOSViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setTitle("请选择设备类型");
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto back = UIImageSize::imageName("back@2x");
  // The stand-in package ships no picture files: the bar then shows the picture by its name.
  if (!back) back = Image::named("back@2x");
  setLeftItem(navigationItem(),
              std::make_shared<VKBarButtonItem>(back, BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
                if (auto self = weak.lock()) static_cast<SelectPOSViewController&>(*self).leftAction();
              }));
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  listArray_ = PlistReader::getDictionary("DeviceType", "POSLIST");
  tableView_->reloadData();
  NotificationCenter::defaultCenter().addObserver(
      this, POSReaderManager::kDetectionParkedNotification, [weak](const Notification& n) {
        if (auto self = weak.lock())
          static_cast<SelectPOSViewController&>(*self).detectionParked(static_cast<int>(n.userInfo.asInt(0)));
      });
}

void SelectPOSViewController::detectionParked(int posType) {
  if (!detectingRow_ || tagOf(listArray_[detectingRow_->section][detectingRow_->row]) != posType) return;
  // Nothing connects or detects for the row any more (the link down, the scan screen closed with
  // no reader picked): it is not shown busy; picked again, it detects afresh.
  const IndexPath ip = *detectingRow_;
  detectingRow_.reset();
  if (auto* cell = tableView_->cellForRowAtIndexPath(ip)) cell->setAccessoryView(nullptr);
}

void SelectPOSViewController::leftAction() {
  auto keep = shared_from_this();
  dismissViewControllerAnimated(true);
}

int SelectPOSViewController::tagOf(const Value& row) {
  const Value* tag = row.find("deviceTag");
  if (!tag) return 0;
  if (tag->isString()) return static_cast<int>(Value(tag->asString()).asInt(0));
  return static_cast<int>(tag->asInt(0));
}

int SelectPOSViewController::numberOfSectionsInTableView(TableView&) {
  return static_cast<int>(listArray_.size());
}

int SelectPOSViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  return static_cast<int>(listArray_[section].size());
}

std::optional<std::string> SelectPOSViewController::tableView_titleForHeaderInSection(TableView&,
                                                                                      int section) {
  return section == 0 ? "蓝牙设备" : "音频设备";
}

TableViewCellRef SelectPOSViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell_id");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cell_id");
  const Value& row = listArray_[ip.section][ip.row];
  cell->textLabel().setText(row.getString("deviceName"));
  cell->imageView().setImage(Image::named(row.getString("deviceImage")));
  // The spinner and the tapped row's mark belong to rows, not to cells: a reused cell would carry
  // them onto another reader's row, where they would stay.
  if (detectingRow_ == ip) {
    if (!std::dynamic_pointer_cast<ActivityIndicatorView>(cell->accessoryView())) {
      // Gray: the platform's dark spinner (it has no style named black).
      auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
      spinner->startAnimating();
      cell->setAccessoryView(spinner);
    }
  } else {
    cell->setAccessoryView(nullptr);
  }
  // Until a detection succeeds no row is marked: a row without a tag (0) is no detected reader.
  // The tapped row keeps its mark when its cell is configured again (a scroll reuses cells), else
  // the mark would go from it before the chooser closes.
  const bool marked = (devieType_ != 0 && tagOf(row) == devieType_) || detectedRow_ == ip;
  cell->setAccessoryType(marked ? CellAccessoryType::Checkmark : CellAccessoryType::None);
  return cell;
}

void SelectPOSViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  devieType_ = 0;
  detectedRow_.reset();
  // The row picked before is no longer detected (its detection is replaced by this one): reloaded
  // while still marked, it kept its spinner for good beside the new row's.
  detectingRow_.reset();
  table.reloadData();
  const int code = tagOf(listArray_[ip.section][ip.row]);
  detectingRow_ = ip;
  if (auto* cell = table.cellForRowAtIndexPath(ip)) {
    // Gray: the platform's dark spinner (it has no style named black).
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Gray);
    spinner->startAnimating();
    cell->setAccessoryView(spinner);
  }
  std::weak_ptr<ViewController> weak = weak_from_this();
  RQPOSManager::sharedRQPOSManager()->startDetect(code, [weak, ip](int detected) {
    if (auto self = weak.lock()) static_cast<SelectPOSViewController&>(*self).detectionEnded(ip, detected);
  });
  table.deselectRowAtIndexPath(ip, true);
}

void SelectPOSViewController::detectionEnded(IndexPath ip, int detected) {
  detectingRow_.reset();
  if (detected != 0) {
    devieType_ = detected;
    detectedRow_ = ip;
    tableView_->reloadData();
    if (auto* cell = tableView_->cellForRowAtIndexPath(ip)) {
      cell->setAccessoryView(nullptr);
      cell->setAccessoryType(CellAccessoryType::Checkmark);
    }
    leftAction();
    return;
  }
  if (auto* cell = tableView_->cellForRowAtIndexPath(ip)) cell->setAccessoryView(nullptr);
  POSReaderManager::showAlertMSG(kDetectFailed);
}

}  // namespace lumo
