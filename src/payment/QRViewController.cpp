/*
 * Shows the QR picture of a wallet order and lets the user ask for the order's state or the list
 * of orders. The picture address comes from the reply set before the view loads. Both questions
 * are sent with this screen as the delegate, so their answers meet in requestFinished(), which
 * tells them apart by the reply's "application" field. A state answer is kept in respData_ and
 * shown in an alert, whose second button passes it on to the state screen; a list answer opens the
 * list screen directly.
 */
#include "payment/QRViewController.h"

#include "foundation/records/ModelRQOrder.h"
#include "payment/WalletRequests.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

QRViewController::QRViewController() : LumoViewController("QRViewController") {}

void QRViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  money_ = std::make_shared<Label>(Rect(20, 10, 280, 30));
  money_->setOutletName("money");
  // Centred on the 320 wide view: 35 on each side of a 250 square.
  imageView_ = std::make_shared<ImageView>(Rect(35, 50, 250, 250));
  imageView_->setOutletName("imageView");
  listBtn_ = std::make_shared<Button>(Rect(20, 320, 280, 44));
  listBtn_->setOutletName("orderListBtn");
  listBtn_->setTitle(std::string("订单列表"));
  for (auto& v : std::initializer_list<std::shared_ptr<View>>{money_, imageView_, listBtn_})
    root->addSubview(v);
  setView(root);
}

void QRViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kTitle);
  // The bar items and buttons belong to this controller, so their handlers take a weak pointer; a
  // strong one would keep the screen alive after it is popped.
  std::weak_ptr<ViewController> weak = weak_from_this();
  setLeftItem(navigationItem(), std::make_shared<VKBarButtonItem>(
                                    Image::named("back"), BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
                                      if (auto self = weak.lock())
                                        if (auto* nav = self->navigationController())
                                          nav->popToRootViewControllerAnimated(true);
                                    }));
  auto refresh = std::make_shared<Button>(Rect(0, 0, 22, 22));
  refresh->setOutletName("refresh");
  refresh->setBackgroundImage(Image::named("refresh.png"), StateNormal);
  refresh->setBackgroundImage(Image::named("refresh_a.png"), StateHighlighted);
  refresh->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<QRViewController&>(*self).refreshBtnClick();
      },
      this);
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(refresh));
  listBtn_->addTarget(
      TouchUpInside,
      [weak](Control&) {
        if (auto self = weak.lock()) static_cast<QRViewController&>(*self).orderList();
      },
      this);
  respData_ = Value::dict();
  // Fetched in the background: read on the main loop, a picture server that does not answer would
  // freeze every screen until the loader's time-out. Only http and https addresses are read: an
  // address from the server must not read the phone's own files. Any other address, or a picture
  // that does not come, leaves the view empty.
  const std::string url = responseData_.getString("pic_url");
  // The address is read just this once, so a reply set after the view has loaded does not change
  // the picture.
  if (ImageLoader::isWebAddress(url)) imageView_->setImageUrl(url);
}

void QRViewController::refreshBtnClick() {
  checkOrderState();
}

// Asks about whatever order the shared model holds at the moment of the tap, not one remembered by
// this screen.
void QRViewController::checkOrderState() {
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       WalletRequests::stateQuery(*ModelRQOrder::shareModelOrder()))
      ->setTimeOutSeconds(WalletRequests::kTimeOutSeconds);
}

// An order without a description is asked about with an empty string.
void QRViewController::orderList() {
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       WalletRequests::listQuery(ModelRQOrder::shareModelOrder()->orderDesc.value_or("")))
      ->setTimeOutSeconds(WalletRequests::kTimeOutSeconds);
}

void QRViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  // Stored before any alert is shown, because the alert's button reads it later. An unreadable
  // reply, or one that is not a dictionary, leaves an empty dictionary here rather than the
  // previous answer.
  respData_ = reply && reply->isDict() ? *reply : Value::dict();
  if (!reply || !reply->isDict()) {
    showInfo(kNetworkErrorText);
    return;
  }
  const Value& r = *reply;
  const std::string application = r.getString("application");
  // Both the code and the application name must match. A "0000" reply with some other application
  // name ends in the last branch, which shows its "respDesc".
  if (r.getString("respCode") == "0000" && application == WalletRequests::kOrderState) {
    auto alert =
        AlertView::make("", r["resultBean"].getString("RESULT_MSG"), this, std::string("确定"), {kShowState});
    // The tag lets the click handler recognise this alert, as alerts of this screen share one
    // delegate method.
    alert->setTag(kStateAlertTag);
    alert->show();
  } else if (r.getString("respCode") == "0000" && application == WalletRequests::kOrderList) {
    // The list screen gets only the "orderList" part, whereas the state screen is given the whole
    // reply.
    WalletRequests::openOrderScreen(navigationController(), "OrderListVC", r["resultBean"]["orderList"]);
  } else {
    showErrorMsg(r.getString("respDesc"), 2);
  }
}

// Index 1 is the kShowState button; the confirm button just closes the alert. The tag is tested
// too, so that a second button on another alert does not open the state screen.
void QRViewController::alertView_clickedButtonAtIndex(AlertView& alert, int index) {
  if (alert.tag() == kStateAlertTag && index == 1)
    WalletRequests::openOrderScreen(navigationController(), "OrderStatusVC", respData_);
}

}  // namespace lumo
