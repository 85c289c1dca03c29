#include "payment/AplipayViewController.h"

#include <cstdio>

#include "foundation/records/ModelRQOrder.h"
#include "payment/OrderFormViewController.h"
#include "payment/QRViewController.h"
#include "payment/SonicWaveNFCVC.h"
#include "payment/WalletRequests.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kKindList = "AlipayPayType";

std::string fenAsYuan(int64_t fen) {
  char text[48];
  std::snprintf(text, sizeof text, "%0.2f元", static_cast<double>(fen) / 100.0);
  return text;
}

}  // namespace

AplipayViewController::AplipayViewController() : LumoViewController("AplipayViewController") {}

void AplipayViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  auto caption = [&root](const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect(20, y, 90, 30));
    label->setText(text);
    root->addSubview(label);
  };
  caption("订单号：", 20);
  orderIdLbl_ = std::make_shared<Label>(Rect(110, 20, 190, 30));
  orderIdLbl_->setOutletName("orderIdLbl");
  caption("支付金额：", 56);
  realAmtLbl_ = std::make_shared<Label>(Rect(110, 56, 190, 30));
  realAmtLbl_->setOutletName("realAmtLbl");
  caption("支付方式：", 100);
  txtFieldPayType_ = std::make_shared<TextField>(Rect(110, 96, 190, 40));
  txtFieldPayType_->setOutletName("txtFieldPayType");
  txtFieldPayType_->setPlaceholder(kChooseKind);
  txtFieldPayType_->setBorderStyle(BorderStyle::RoundedRect);
  for (auto& v : std::initializer_list<std::shared_ptr<View>>{orderIdLbl_, realAmtLbl_, txtFieldPayType_})
    root->addSubview(v);
  setView(root);
}

void AplipayViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kTitle);
  initBackTitle(std::string("back"));
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      std::string(kNextStepTitle), BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) static_cast<AplipayViewController&>(*self).rightAction();
      }));
  textFeildIndent(*txtFieldPayType_);
  txtFieldPayType_->setDelegate(this);
  auto order = ModelRQOrder::shareModelOrder();
  orderIdLbl_->setText(order->orderId().value_or(""));
  realAmtLbl_->setText(fenAsYuan(order->orderAmount));
}

bool AplipayViewController::textFieldShouldBeginEditing(TextField&) {
  showPickerView();
  return false;  // all editing ended: the kind comes from the picker, no keyboard stays up
}

void AplipayViewController::showPickerView() {
  // Editing ends, the overlay is made once over the view, then type 0, slide-in, shown.
  OrderFormViewController::openListPicker(*this, pickerShadowView_, this);
}

Value AplipayViewController::customPickerSourceArray(CustomPickerView&) {
  return Value::array({getDataList(kKindList)});
}

void AplipayViewController::customPickerView(CustomPickerView&, const std::vector<std::string>&,
                                                         const std::vector<Value>& values) {
  pickerShadowView_->showContentView(false);
  // An empty "AlipayPayType" list hands back no value; its first entry would be read past the end.
  if (!values.empty()) txtFieldPayType_->setText(values.front().asString());
}

void AplipayViewController::customPickerViewHide(CustomPickerView&) {
  pickerShadowView_->showContentView(false);
}

void AplipayViewController::rightAction() {
  // The busy overlay covers the view, not the bar: a second "下一步" while the QR order is being made
  // would make a second wallet order and push a second QR code screen.
  if (pending_) return;
  const std::string kind = txtFieldPayType_->text();
  if (kind.empty()) {
    showErrorMsg(kChooseKind, 2);
    return;
  }
  if (kind == kQrKind)
    toQR();
  else if (kind == kSoundKind)
    toSonicWaveNFC(1);
  else if (kind == kBarCodeKind)
    toSonicWaveNFC(0);
}

void AplipayViewController::toQR() {
  auto order = ModelRQOrder::shareModelOrder();
  pending_ =
      PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                           WalletRequests::payFields(*order, WalletRequests::kQrOrder, "HL0002",
                                                     order->orderAmount, order->orderId().value_or("")));
  pending_->setTimeOutSeconds(WalletRequests::kTimeOutSeconds);
}

void AplipayViewController::toSonicWaveNFC(int64_t payType) {
  auto screen = std::make_shared<SonicWaveNFCVC>();
  screen->setPayType(payType);
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void AplipayViewController::handeleQR(const Value& reply) {
  auto qr = std::make_shared<QRViewController>();
  qr->setResponseData(reply);
  if (auto* nav = navigationController()) nav->pushViewController(qr, true);
}

void AplipayViewController::requestFailed(const PyRequestRef&) {
  // Any end of the request frees "下一步" again (the one-request flag is cleared by any reply).
  pending_.reset();
}

void AplipayViewController::requestFinished(const PyRequestRef& request) {
  // Any reply frees "下一步" again, whatever its operation name (else a stray name locks the screen).
  pending_.reset();
  auto reply = parseRequest(*request);
  if (!reply || !reply->isDict()) {
    showInfo(kNetworkErrorText);
    return;
  }
  if (reply->getString("respCode") == "0000" &&
      reply->getString("application") == std::string(WalletRequests::kQrOrder) + ".Req")
    handeleQR(*reply);
  else
    showErrorMsg(reply->getString("respDesc"), 2);
}

}  // namespace lumo
