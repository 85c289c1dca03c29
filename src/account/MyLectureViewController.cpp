/*
 * Fetches the user's lectures over HTTP and shows them in a table whose rows open a detail screen.
 * viewDidLoad builds the table and then starts the request; the reply ends in listArrived or
 * listFailed, and both first take down the progress overlay. listArray_ is the state shared by the
 * reply handler and the table callbacks: it is replaced as a whole, and reloadData makes the table
 * read it again.
 */
#include "account/MyLectureViewController.h"

#include "account/MyLectureCell.h"
#include "account/MyLectureDetailViewController.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/BaseRequest.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressOverlay.h"

namespace lumo {

using platform::Value;

void MyLectureViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  listArray_ = Value::array();
  initBackTitle(std::string("back"));
  setTitle("我的课程");
  // The view's frame lies in the navigation container's coordinates (below its bar): the table
  // takes the view's own area, as the frame of a full-screen view gives it on the phone.
  tableView_ = std::make_shared<platform::TableView>(view().bounds());
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(platform::FlexibleHeight | platform::FlexibleBottomMargin);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->setBackgroundColor(platform::Color::clear());
  tableView_->setTableFooterView(std::make_shared<platform::View>());
  view().addSubview(tableView_);
  // Comes last because listArrived reloads tableView_, which must exist by the time a reply is
  // handled.
  requestMyLecture();
}

std::optional<Value> MyLectureViewController::dictionaryWithContentsOfJSONURLString(const std::string& text) {
  return Value::parseJson(text);
}

// Puts a progress overlay on the view and asks for the lectures of the logged mobile number. The
// overlay is not kept in a field: hideOverlays finds it again through the view.
void MyLectureViewController::requestMyLecture() {
  auto overlay = std::make_shared<platform::ProgressOverlay>(view());
  overlay->setRemoveFromSuperViewOnHide(true);
  overlay->setLabelText("正在请求数据...");
  view().addSubview(overlay);
  overlay->show(true);
  const std::string mobile = ModelUserInfo::getUserInfoDic().getString("mobileNo");
  // The number comes from a server reply: escaped, so it cannot add fields or change the path.
  const std::string url = BaseRequest::contentServerUrl("/newsManagePlatform/jsonDetail") +
                          "?cellphone=" + platform::net::HttpClient::urlEncode(mobile);
  // The callbacks hold only a weak reference, so a pending request does not keep a closed screen
  // alive. If the screen is gone, lock() gives null, the cast of null is null too, and the reply
  // is dropped. The cast is needed because the weak pointer is typed as the base class.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  platform::net::HttpClient::shared().get(
      url,
      [weak](const platform::net::HttpResponse& response) {
        if (auto self = std::dynamic_pointer_cast<MyLectureViewController>(weak.lock()))
          self->listArrived(response.body);
      },
      [weak](const platform::net::HttpError& error) {
        if (auto self = std::dynamic_pointer_cast<MyLectureViewController>(weak.lock()))
          self->listFailed(error);
      });
}

void MyLectureViewController::hideOverlays() {
  for (auto* overlay : platform::ProgressOverlay::allHUDsForView(view())) {
    // Hiding also removes the overlay from its parent view, which may be its last owner. This
    // reference keeps the object alive until the end of the loop step.
    auto keep = overlay->sharedSelf();
    overlay->setRemoveFromSuperViewOnHide(true);
    overlay->hide(true);
  }
}

// Shows a message for the kind of failure and then leaves the screen, as there is nothing to list.
// Without a navigation controller the screen stays open with the message.
void MyLectureViewController::listFailed(const platform::net::HttpError& error) {
  hideOverlays();
  using Kind = platform::net::HttpErrorKind;
  showErrorMsg(error.kind == Kind::TimedOut           ? "请求超时"
               : error.kind == Kind::ConnectionFailed ? "网络连接失败"
                                                      : "请求失败");
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void MyLectureViewController::listArrived(const std::string& body) {
  hideOverlays();
  // Only a list of records is a list of lectures; anything else shows as none.
  Value list = Value::array();
  // Text that is not JSON and JSON that is not an array both leave the list empty. In an array,
  // entries that are not dictionaries are skipped: [{"lessonName":"A"}, 5, null] gives one row.
  if (auto json = dictionaryWithContentsOfJSONURLString(body); json && json->isArray())
    for (const auto& row : json->asArray())
      if (row.isDict()) list.push(row);
  listArray_ = std::move(list);
  // An empty result is told by a message and returns before the reload, but unlike a failed
  // request it does not close the screen.
  if (listArray_.empty()) {
    showErrorMsg("没有课程");
    return;
  }
  tableView_->reloadData();
}

int MyLectureViewController::tableView_numberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(listArray_.size());
}

platform::TableViewCellRef MyLectureViewController::tableView_cellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath ip) {
  table.setSeparatorStyle(platform::SeparatorStyle::None);
  // The cast gives null both when no cell is waiting for reuse and when the cell has another type;
  // either way a new one is made below.
  auto cell = std::dynamic_pointer_cast<MyLectureCell>(
      table.dequeueReusableCellWithIdentifier(MyLectureCell::kIdentifier));
  if (!cell) cell = std::make_shared<MyLectureCell>();
  // fill sets all four texts and the picture, so a reused cell keeps nothing of its former
  // lecture.
  cell->fill(listArray_[ip.row]);
  return cell;
}

std::optional<double> MyLectureViewController::tableView_heightForRowAtIndexPath(platform::TableView&,
                                                                                 platform::IndexPath) {
  // The cell's card is 90 high and starts at y = 5, so 100 leaves 5 above and below it.
  return 100;
}

void MyLectureViewController::tableView_didSelectRowAtIndexPath(platform::TableView& table,
                                                                platform::IndexPath ip) {
  // A row outside the records held (a table out of step with the list) would read past the list.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= listArray_.size()) return;
  auto detail = std::make_shared<MyLectureDetailViewController>();
  // The record must be set before the push, since the detail screen reads it when its view loads.
  detail->setLecture(listArray_[ip.row]);
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
