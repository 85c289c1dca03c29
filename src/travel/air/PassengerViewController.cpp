#include "travel/air/PassengerViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "travel/air/AirViews.h"
#include "travel/passengers/TrainPassengerAddViewController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kPassengerCellId = "PassengerCell";

}  // namespace

PassengerCell::PassengerCell() : TableViewCell(TableViewCellStyle::Default, kPassengerCellId) {
  nameLabel = addOutletLabel(contentView(), Rect(15, 5, 120, 25), "nameLabel");
  phoneLabel = addOutletLabel(contentView(), Rect(150, 5, 150, 25), "phoneLabel");
  idLabel = addOutletLabel(contentView(), Rect(15, 30, 290, 25), "idLabel");
}

void PassengerViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("乘客列表");
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      "新增", BarButtonItemStyle::Plain, screenAction(this, &PassengerViewController::rightItemAction)));
  listArray_.clear();
  tableView_ = std::make_shared<TableView>(view().bounds());
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
}

void PassengerViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  requestHistoryLinkMan();
}

void PassengerViewController::requestHistoryLinkMan() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetHistoryLinkManInfo"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "GetHistoryLinkManInfo"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"obj_loading", "查询中,请稍等"}}));
}

void PassengerViewController::deleteLinkManInfo(const std::string& cid) {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("DeleteLinkManInfo"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "DeleteLinkManInfo"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"linkManNum", cid},
                                    {"obj_loading", "操作中,请稍等"}}));
}

void PassengerViewController::rightItemAction() {
  if (auto* nav = navigationController())
    nav->pushViewController(
        std::make_shared<TrainPassengerAddViewController>("TrainPassengerAddViewController"), true);
}

void PassengerViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string op = reply->getString("application");
  const bool ok = reply->getString("respCode") == "0000";
  if (op == "GetHistoryLinkManInfo") {
    if (!ok) {
      showErrorMsg(reply->getString("respDesc"));
      return;
    }
    listArray_.clear();
    // A book that is no list (absent or a single record) has no rows to index: shown as empty.
    if (const Value* book = reply->find("resultBean"); book && book->isArray())
      for (const auto& t : book->asArray())
        // An entry that is not a traveller record would show as an empty row and could be handed to the
        // order form as a passenger with no name or number, so it is left out.
        if (t.isDict()) listArray_.push_back(t);
    tableView_->reloadData();
  } else if (op == "DeleteLinkManInfo") {
    showErrorMsg(reply->getString("respDesc"));
    if (ok) requestHistoryLinkMan();
  }
}

TableViewCellRef PassengerViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto reused =
      std::dynamic_pointer_cast<PassengerCell>(table.dequeueReusableCellWithIdentifier(kPassengerCellId));
  auto cell = reused ? reused : std::make_shared<PassengerCell>();
  const Value& t = listArray_[static_cast<size_t>(ip.row)];
  cell->nameLabel->setText(t.getString("CNAME"));
  cell->phoneLabel->setText(t.getString("MOBILENO"));
  cell->idLabel->setText(t.getString("PID"));
  return cell;
}

void PassengerViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // A row index past the list (a caller out of step with a refetched list) would read past its end.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= listArray_.size()) return;
  auto d = delegate.lock();
  if (!d) return;
  auto keep = shared_from_this();
  d->passengerViewController(*this, listArray_[static_cast<size_t>(ip.row)]);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PassengerViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView&,
                                                                             CellEditingStyle style,
                                                                             IndexPath ip) {
  // A refetch answered between the delete swipe and its confirmation may have shortened the list, so
  // the confirmed row is checked before its "CID" is read.
  if (style != CellEditingStyle::Delete || ip.row < 0 || static_cast<size_t>(ip.row) >= listArray_.size())
    return;
  deleteLinkManInfo(listArray_[static_cast<size_t>(ip.row)].getString("CID"));
}

}  // namespace lumo
