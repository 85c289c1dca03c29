#include "travel/passengers/TrainPassengerViewController.h"

#include <algorithm>

#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "travel/passengers/TrainPassengerAddViewController.h"
#include "travel/passengers/TrainPassengerCell.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kBookReplyOk = "0000";
constexpr const char* kBookEmpty = "查询结果为空!";

}  // namespace

void TrainPassengerViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  setTitle("乘客列表");
  // The back button "back" hands the order's travellers back as they came in (less deleted ones).
  setLeftItem(navigationItem(), std::make_shared<VKBarButtonItem>(
                                    Image::named("back"), BarButtonItemStyle::Plain,
                                    screenAction(this, &TrainPassengerViewController::gotoBackEx)));
  navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle(
      "编辑", screenAction(this, &TrainPassengerViewController::editPassenger)));
  const double h = view().bounds().height();
  passengerTableView_ = std::make_shared<TableView>(Rect(0, 0, 320, h - 60));
  passengerTableView_->setOutletName("passengerTableView");
  passengerTableView_->setRowHeight(TrainPassengerCell::kHeight);
  passengerTableView_->setDataSource(this);
  passengerTableView_->setDelegate(this);
  const std::pair<const char*, void (TrainPassengerViewController::*)()> buttons[] = {
      {"addPassengerBtn", &TrainPassengerViewController::addPassenger},
      {"nextBtn", &TrainPassengerViewController::saveSelectedPassengers}};
  double x = 10;
  for (const auto& [outlet, action] : buttons) {
    auto b = std::make_shared<Button>(Rect(x, h - 52, 145, 40));
    b->setOutletName(outlet);
    b->setTitle(std::string(action == &TrainPassengerViewController::addPassenger ? "添加乘客" : "确定"));
    b->setBackgroundImage(Image::withColor(Color::rgb(0, 147 / 255.0, 1.0)), StateNormal);
    b->setCornerRadius(2);
    b->addTarget(TouchUpInside, screenAction(this, action), this);
    (action == &TrainPassengerViewController::addPassenger ? addPassengerBtn_ : nextBtn_) = b;
    view().addSubview(b);
    x += 155;
  }
  view().addSubview(passengerTableView_);
}

void TrainPassengerViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  getHistoryLinkMan();
}

void TrainPassengerViewController::getHistoryLinkMan() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetHistoryLinkManInfo"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "GetHistoryLinkManInfo"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"obj_loading", "查询中,请稍等"}}));
}

void TrainPassengerViewController::deleteLinkManInfo(const std::string& cid) {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("DeleteLinkManInfo"))) return;
  // The traveller is remembered by its CID, not by its row: a refetch before the reply may
  // reorder the book, and the remembered row would then remove another traveller.
  auto request = PyConn::AsyncRequest(requestDelegate(),
                                      Value::dict({{"application", "DeleteLinkManInfo"},
                                                   {"mobileNo", OrderFormViewController::loggedInMobile()},
                                                   {"linkManNum", cid},
                                                   {"obj_loading", "操作中,请稍等"}}));
  if (request) pendingDeletes_[request.get()] = cid;
}

void TrainPassengerViewController::requestFailed(const PyRequestRef& request) {
  pendingDeletes_.erase(request.get());
}

void TrainPassengerViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    pendingDeletes_.erase(request.get());
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string op = (*reply)["application"].asString();
  const bool ok = (*reply)["respCode"].asString() == kBookReplyOk;
  if (op == "GetHistoryLinkManInfo") {
    const Value& list = (*reply)["resultBean"];
    if (!ok) {
      showErrorMsg((*reply)["respDesc"].asString());
    } else if (!list.isArray() || list.empty()) {
      showErrorMsg(kBookEmpty);
    } else {
      book_.refresh(list.asArray());
      passengerTableView_->reloadData();
    }
  } else if (op == "DeleteLinkManInfo") {
    showErrorMsg((*reply)["respDesc"].asString());
    auto pending = pendingDeletes_.find(request.get());
    if (pending == pendingDeletes_.end()) return;
    const std::string cid = pending->second;
    pendingDeletes_.erase(pending);
    if (ok) {
      const auto& list = book_.passengerList();
      const size_t before = list.size();
      const auto at =
          std::find_if(list.begin(), list.end(), [&](const Value& t) { return t.getString("CID") == cid; });
      const int section = static_cast<int>(at - list.begin());
      book_.removeDeleted(cid);
      // The traveller's section fades out; the rest take their places. The fade only when the table
      // still shows the book as it was (a refetch may have changed it): deleting a section the table
      // does not have would break it.
      if (book_.passengerList().size() + 1 == before &&
          static_cast<size_t>(passengerTableView_->numberOfSections()) == before)
        passengerTableView_->deleteSections({section}, RowAnimation::Fade);
      passengerTableView_->reloadData();
    }
  }
}

std::shared_ptr<View> TrainPassengerViewController::tableView_viewForHeaderInSection(TableView&,
                                                                                     int section) {
  auto header = std::make_shared<View>(Rect(0, 0, 320, section == 0 ? 8 : 1));
  header->setBackgroundColor(Color::clear());
  return header;
}

int TrainPassengerViewController::numberOfSectionsInTableView(TableView&) {
  return static_cast<int>(book_.passengerList().size());
}

TableViewCellRef TrainPassengerViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                               IndexPath ip) {
  const Value& t = book_.passengerList()[static_cast<size_t>(ip.section)];
  auto cell = std::dynamic_pointer_cast<TrainPassengerCell>(
      table.dequeueReusableCellWithIdentifier(TrainPassengerCell::kIdentifier));
  if (!cell) cell = std::make_shared<TrainPassengerCell>();
  cell->initCellData(t);
  // The check mark alone shows a marked traveller, not the cell's selected look: our table holds one
  // selected row at a time and sets each cell's selection from it.
  cell->setAccessoryType(book_.isSelected(t.getString("CID")) ? CellAccessoryType::Checkmark
                                                              : CellAccessoryType::None);
  // In edit mode each traveller carries the control that opens it in the traveller form.
  cell->updateBtn->setTag(kUpdateTag + ip.section);
  cell->updateBtn->setOutletName("updateBtn" + std::to_string(ip.section));
  cell->showUpdateControl(editMode_, screenAction(this, &TrainPassengerViewController::updatePassenger));
  return cell;
}

void TrainPassengerViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // The tapped row does not stay selected: the table's one selected row would not match the marks.
  table.deselectRowAtIndexPath(ip, true);
  const Value& t = book_.passengerList()[static_cast<size_t>(ip.section)];
  if (book_.toggle(t.getString("CID")) == PassengerBook::Toggle::TooMany) showErrorMsg(kTooMany);
  table.reloadData();
}

void TrainPassengerViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView&,
                                                                                  CellEditingStyle style,
                                                                                  IndexPath ip) {
  if (style != CellEditingStyle::Delete) return;
  deleteLinkManInfo(book_.passengerList()[static_cast<size_t>(ip.section)].getString("CID"));
}

void TrainPassengerViewController::editPassenger() {
  editMode_ = !editMode_;
  // The bar item's button shows the title, so the button is renamed along with the item.
  const std::string title = editMode_ ? "完成" : "编辑";
  if (auto item = navigationItem().rightBarButtonItem()) {
    item->setTitle(title);
    if (auto* button = dynamic_cast<Button*>(item->customView().get())) button->setTitle(title);
  }
  passengerTableView_->setEditing(editMode_, true);
  passengerTableView_->reloadData();  // the update controls come and go with the mode
}

void TrainPassengerViewController::updatePassenger(Button& sender) {
  const int section = sender.tag() - kUpdateTag;
  // A tag that names no traveller (a control of a row gone meanwhile) would read past the book.
  if (section < 0 || static_cast<size_t>(section) >= book_.passengerList().size()) return;
  auto form = std::make_shared<TrainPassengerAddViewController>();
  form->passengerInfo = book_.passengerList()[static_cast<size_t>(section)];
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void TrainPassengerViewController::addPassenger() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<TrainPassengerAddViewController>(), true);
}

void TrainPassengerViewController::handBack(const Value::Array& travellers) {
  auto* nav = navigationController();
  if (!nav) return;
  // The travellers go to the screen directly beneath the book on the navigation stack.
  const auto& stack = nav->viewControllers();
  for (size_t i = 1; i < stack.size(); ++i) {
    if (stack[i].get() != this) continue;
    if (auto* receiver = dynamic_cast<PassengerReceiver*>(stack[i - 1].get()))
      receiver->insertPassengers(travellers);
    break;
  }
  nav->popViewControllerAnimated(true);
}

void TrainPassengerViewController::saveSelectedPassengers() {
  book_.confirm();
  handBack(book_.confirmPassengers());
}

void TrainPassengerViewController::gotoBackEx() {
  handBack(book_.confirmPassengers());
}

}  // namespace lumo
