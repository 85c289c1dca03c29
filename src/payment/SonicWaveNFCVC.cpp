#include "payment/SonicWaveNFCVC.h"

#include <atomic>

#include "foundation/records/ModelRQOrder.h"
#include "payment/WalletRequests.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/Dtmf.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

// Records from the microphone at the tone rate and listens for digits; a run of digits ended by
// "#" is handed to the screen on the main loop. The queue's callbacks run on the queue's thread;
// the digits live there alone.
class SonicWaveNFCVC::ToneListener {
 public:
  explicit ToneListener(std::weak_ptr<ViewController> screen)
      : screen_(std::move(screen)), receiver_([this](char d) { heard(d); }) {}
  ~ToneListener() { queue_.reset(); }  // waits for a callback in progress

  bool start() {
    if (!receiver_.usable()) return false;
    AudioStreamFormat format;
    format.sampleRate = Dtmf::kRate;
    queue_ = AudioQueue::newInput(format, &ToneListener::onInput, this);
    if (!queue_) return false;
    for (int i = 0; i < 3; ++i) {
      AudioQueueBuffer* buffer = nullptr;
      if (queue_->allocateBuffer(2 * 800, &buffer) != kAudioOK) return false;  // 100 ms each
      queue_->enqueueBuffer(buffer);
    }
    return queue_->start() == kAudioOK;
  }

 private:
  static void onInput(void* self, AudioQueue* queue, AudioQueueBuffer* buffer, uint32_t packets) {
    auto* me = static_cast<ToneListener*>(self);
    me->receiver_.listen(static_cast<const int16_t*>(buffer->audioData), packets);
    queue->enqueueBuffer(buffer);
  }
  void heard(char digit) {
    if (digit >= '0' && digit <= '9') {
      digits_ += digit;
      if (digits_.size() > kLongestCode) digits_.clear();
      return;
    }
    if (digit != '#') {
      digits_.clear();
      return;
    }
    if (digits_.empty()) return;
    RunLoop::main().post([screen = screen_, code = digits_] {
      if (auto self = screen.lock()) static_cast<SonicWaveNFCVC&>(*self).codeHeard(code);
    });
    digits_.clear();
  }

  std::weak_ptr<ViewController> screen_;
  Dtmf::Receiver receiver_;
  std::string digits_;
  std::unique_ptr<AudioQueue> queue_;
};

namespace {

std::shared_ptr<Button> makeButton(const std::string& outlet, const std::string& title, Rect frame) {
  auto button = std::make_shared<Button>(frame);
  button->setOutletName(outlet);
  button->setTitle(title);
  return button;
}

}  // namespace

SonicWaveNFCVC::SonicWaveNFCVC() : LumoViewController("SonicWaveNFCVC") {}

SonicWaveNFCVC::~SonicWaveNFCVC() = default;

void SonicWaveNFCVC::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  auto caption = std::make_shared<Label>(Rect(20, 20, 280, 30));
  caption->setText("买家付款码：");
  accountTextField_ = std::make_shared<CustomTextField>(Rect(20, 56, 280, 44));
  accountTextField_->setOutletName("accountTextField");
  accountTextField_->setPlaceholder("请扫描或接收买家付款码");
  accountTextField_->setBorderStyle(BorderStyle::RoundedRect);
  btnBarCode_ = makeButton("btnBarCode", "扫描条码", Rect(20, 116, 280, 44));
  statusText_ = std::make_shared<Label>(Rect(20, 116, 280, 30));
  statusText_->setOutletName("statusText");
  btnStartReceive_ = makeButton("btnStartReceive", "开始接收", Rect(20, 160, 135, 44));
  btnStopReceive_ = makeButton("btnStopReceive", "停止接收", Rect(165, 160, 135, 44));
  for (auto& v : std::initializer_list<std::shared_ptr<View>>{caption, accountTextField_, btnBarCode_,
                                                              statusText_, btnStartReceive_, btnStopReceive_})
    root->addSubview(v);
  setView(root);
}

void SonicWaveNFCVC::viewDidLoad() {
  LumoViewController::viewDidLoad();
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto call = [weak](void (SonicWaveNFCVC::*action)()) {
    return [weak, action](auto&) {
      if (auto self = weak.lock()) (static_cast<SonicWaveNFCVC&>(*self).*action)();
    };
  };
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      std::string(kNextStepTitle), BarButtonItemStyle::Plain, call(&SonicWaveNFCVC::rightAction)));
  if (payType_ == 0) {
    setTitle("条码支付");
    statusText_->setHidden(true);
    btnStartReceive_->setHidden(true);
    btnStopReceive_->setHidden(true);
  } else if (payType_ == 1) {
    setTitle("声波支付");
    btnBarCode_->setHidden(true);
    btnStopReceive_->setHidden(true);
    statusText_->setText(kReady);
  }
  accountTextField_->setDelegate(this);
  btnBarCode_->addTarget(TouchUpInside, call(&SonicWaveNFCVC::barCodeAction), this);
  btnStartReceive_->addTarget(TouchUpInside, call(&SonicWaveNFCVC::startReceive), this);
  btnStopReceive_->addTarget(TouchUpInside, call(&SonicWaveNFCVC::stopReceive), this);
}

void SonicWaveNFCVC::viewWillDisappear(bool animated) {
  if (receiving()) stopReceive();
  LumoViewController::viewWillDisappear(animated);
}

bool SonicWaveNFCVC::textFieldShouldBeginEditing(TextField&) {
  barCodeAction();
  return false;
}

void SonicWaveNFCVC::clearAmtDateLabel() {
  accountTextField_->setText("");
}

void SonicWaveNFCVC::barCodeAction() {
  clearAmtDateLabel();
  auto scan = std::make_shared<ZbarScanViewController>();
  scan->setDelegate(this);
  scan->setHidesBottomBarWhenPushed(true);
  if (auto* nav = navigationController()) nav->pushViewController(scan, true);
}

void SonicWaveNFCVC::zbarcodeReaded(const std::string& text) {
  // Pops only while a screen is above this one: the scan screen hands on every read until it has
  // gone, and popping the top for a second read would close this screen too (fault mended).
  if (auto* nav = navigationController(); nav && nav->topViewController() != this)
    nav->popToViewController(this, true);
  accountTextField_->setText(text);
}

void SonicWaveNFCVC::startReceive() {
  if (receiving()) return;
  auto listener = std::make_shared<ToneListener>(weak_from_this());
  if (!listener->start()) {
    statusText_->setText(kNoMicrophone);
    return;
  }
  listener_ = std::move(listener);
  statusText_->setText(kListening);
  btnStartReceive_->setHidden(true);
  btnStopReceive_->setHidden(false);
}

void SonicWaveNFCVC::stopReceive() {
  const bool wasReceiving = receiving();
  listener_.reset();
  btnStopReceive_->setHidden(true);
  btnStartReceive_->setHidden(false);
  if (wasReceiving) statusText_->setText(kStopped);
}

void SonicWaveNFCVC::codeHeard(const std::string& code) {
  if (!receiving()) return;  // heard just before the stop
  stopReceive();
  accountTextField_->setText(code);
  statusText_->setText(kHeard);
}

void SonicWaveNFCVC::rightAction() {
  // One charge at a time: the pay code is good for one charge, so a second one sent while the first
  // is out (or being asked about) comes back refused and its refusal covers the first one's success.
  if (pending_ || enquiry_) return;
  auto order = ModelRQOrder::shareModelOrder();
  Value fields = WalletRequests::payFields(*order, WalletRequests::kCodePay, "HL0001", order->realAmount,
                                           accountTextField_->text());
  fields["flag"] = payType_ == 0 ? "2" : payType_ == 1 ? "1" : "";
  pending_ = PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(), fields);
  pending_->setTimeOutSeconds(WalletRequests::kTimeOutSeconds);
}

void SonicWaveNFCVC::checkOrderState() {
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       WalletRequests::stateQuery(*ModelRQOrder::shareModelOrder()))
      ->setTimeOutSeconds(WalletRequests::kTimeOutSeconds);
}

void SonicWaveNFCVC::orderList() {
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       WalletRequests::listQuery(ModelRQOrder::shareModelOrder()->mobileNo.value_or("")))
      ->setTimeOutSeconds(WalletRequests::kTimeOutSeconds);
}

void SonicWaveNFCVC::requestFailed(const PyRequestRef& request) {
  const bool charge = request && request == pending_;
  // Any end of the charge frees "下一步"; a query's end leaves a charge still out in place.
  if (charge) pending_.reset();
  // A charge whose answer was lost may have taken the buyer's money: the server is asked about it.
  if (charge && PayOutcomeEnquiry::leavesOutcomeOpen(*request, std::nullopt)) {
    request->setOutcomeOpen();
    confirmCharge();
  }
}

void SonicWaveNFCVC::requestFinished(const PyRequestRef& request) {
  const bool charge = request == pending_;
  // Any reply to the charge frees "下一步", whatever its operation name; a query's reply leaves a
  // charge still out in place.
  if (charge) pending_.reset();
  auto reply = parseRequest(*request);
  // A charge with no plain answer may have taken the buyer's money: the server is asked first.
  if (charge && PayOutcomeEnquiry::leavesOutcomeOpen(*request, reply)) {
    confirmCharge();
    return;
  }
  if (!reply || !reply->isDict()) {
    showInfo(kNetworkErrorText);
    return;
  }
  const Value& r = *reply;
  const std::string application = r.getString("application");
  const bool ok = r.getString("respCode") == "0000";
  if (ok && application == std::string(WalletRequests::kCodePay) + ".Req") {
    auto alert = AlertView::make("", r.getString("respDesc"), this, std::string("确定"));
    alert->setTag(kPaidAlertTag);
    alert->show();
  } else if (ok && application == WalletRequests::kOrderState) {
    WalletRequests::openOrderScreen(navigationController(), "OrderStatusVC", r);
  } else if (ok && application == WalletRequests::kOrderList) {
    WalletRequests::openOrderScreen(navigationController(), "OrderListVC", r["resultBean"]["orderList"]);
  } else {
    showErrorMsg(r.getString("respDesc"), 2);
  }
}

void SonicWaveNFCVC::confirmCharge() {
  auto overlay = std::make_shared<ProgressOverlay>(view());
  overlay->setMode(ProgressOverlayMode::Text);
  overlay->setLabelText(PayOutcomeEnquiry::kConfirmingText);
  view().addSubview(overlay);
  overlay->show(true);
  confirmingOverlay_ = std::move(overlay);
  std::weak_ptr<ViewController> weak = weak_from_this();
  enquiry_ = PayOutcomeEnquiry::start(ModelRQOrder::shareModelOrder()->orderId().value_or(""),
                                      [weak](const PayOutcomeReport& report) {
                                        if (auto self = weak.lock())
                                          static_cast<SonicWaveNFCVC&>(*self).chargeConfirmed(report);
                                      });
}

void SonicWaveNFCVC::chargeConfirmed(const PayOutcomeReport& report) {
  auto keep = std::move(enquiry_);
  if (auto overlay = std::move(confirmingOverlay_)) {
    overlay->hide(true);
    overlay->removeFromSuperview();
  }
  if (report.outcome == PayOutcome::Paid) {
    // As a charge answered at once: closing the alert ends the flow.
    auto alert = AlertView::make("交易成功", report.message, this, std::string("确定"));
    alert->setTag(kPaidAlertTag);
    alert->show();
    return;
  }
  // Not charged, or not known yet: the code stays for the user to decide.
  AlertView::make(kAlertTitle, report.message, nullptr, std::string("确定"))->show();
}

void SonicWaveNFCVC::alertView_didDismissWithButtonIndex(AlertView& alert, int index) {
  if (alert.tag() != kPaidAlertTag) return;
  if (index == 1) checkOrderState();
  auto keep = shared_from_this();
  if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

}  // namespace lumo
