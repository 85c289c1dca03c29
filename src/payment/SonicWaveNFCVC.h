#pragma once
// "条码支付" / "声波支付": the buyer's one-time pay code taken by the camera (the bar-code scan
// screen) or heard as touch tones through the microphone, then sent to charge the buyer's wallet
// for the current order ("TorvaAlipay1"). Opened by the wallet pay screen with its kind set
// (`setPayType`: 0 bar code, 1 sound; by name, the menu item {"payType": …}). A paid charge ends
// at the root screen; the current order is left as it is.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "payment/PayOutcomeEnquiry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "payment/ZbarScanViewController.h"
#include "shell/lists/CustomTextField.h"

namespace lumo {

class SonicWaveNFCVC : public LumoViewController,
                       public platform::TextFieldDelegate,
                       public platform::MenuItemReceiver,
                       public ZbarViewDelegate {
 public:
  static constexpr int kPaidAlertTag = 100;
  // What the status label says on the sound road.
  static constexpr const char* kReady = "点击开始接收声波付款码";
  static constexpr const char* kListening = "正在接收声波，请将买家手机靠近麦克风…";
  static constexpr const char* kHeard = "已收到付款码";
  static constexpr const char* kStopped = "已停止接收";
  static constexpr const char* kNoMicrophone = "无法使用麦克风";
  // Longest code taken from the tones; a longer run of digits starts over.
  static constexpr size_t kLongestCode = 32;

  SonicWaveNFCVC();
  ~SonicWaveNFCVC() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  void setPayType(int64_t payType) { payType_ = payType; }
  int64_t payType() const { return payType_; }
  void setMenuItem(const platform::Value& item) override { payType_ = item.getInt("payType", -1); }

  // "下一步": charges the buyer with the code in the field (nothing while a request runs, or while
  // the server is asked what became of a charge whose answer was lost or unclear).
  void rightAction();
  // The scan screen for the code.
  void barCodeAction();
  // The scan screen's read: closes it and puts the text into the code field.
  void zbarcodeReaded(const std::string& text) override;
  void clearAmtDateLabel();
  void checkOrderState();
  void orderList();

  // The sound road: records from the microphone and listens for digits ending with "#".
  void startReceive();
  void stopReceive();
  bool receiving() const { return listener_ != nullptr; }
  bool confirming() const { return enquiry_ != nullptr; }

  bool textFieldShouldBeginEditing(platform::TextField&) override;
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;

  CustomTextField* accountTextField() const { return accountTextField_.get(); }
  platform::Label* statusText() const { return statusText_.get(); }
  platform::Button* btnStartReceive() const { return btnStartReceive_.get(); }
  platform::Button* btnStopReceive() const { return btnStopReceive_.get(); }
  platform::Button* btnBarCode() const { return btnBarCode_.get(); }

 private:
  class ToneListener;
  void codeHeard(const std::string& code);
  // The charge left the phone and got no plain answer: the server is asked about the order.
  void confirmCharge();
  void chargeConfirmed(const PayOutcomeReport& report);

  int64_t payType_ = -1;
  std::shared_ptr<CustomTextField> accountTextField_;
  std::shared_ptr<platform::Label> statusText_;
  std::shared_ptr<platform::Button> btnStartReceive_, btnStopReceive_, btnBarCode_;
  std::shared_ptr<ToneListener> listener_;
  PyRequestRef pending_;
  std::shared_ptr<PayOutcomeEnquiry> enquiry_;
  std::shared_ptr<platform::ProgressOverlay> confirmingOverlay_;
};

}  // namespace lumo
