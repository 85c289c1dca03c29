#pragma once
// "支付宝支付": the current order paid through the outside wallet. The user picks the wallet kind
// ("二维码支付", "声波支付", "条码支付") and goes on with "下一步": a QR order for the buyer to scan
// (shown on QRViewController), or the buyer's pay code read by bar code or sound
// (SonicWaveNFCVC). Reads the current order itself; hands nothing back.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "shell/lists/CustomPickerView.h"
#include "shell/lists/PickerShadowView.h"

namespace lumo {

class AplipayViewController : public LumoViewController,
                              public CustomPickerViewDelegate,
                              public platform::TextFieldDelegate {
 public:
  static constexpr const char* kTitle = "支付宝支付";
  static constexpr const char* kPickerTitle = "支付宝支付方式";
  static constexpr const char* kChooseKind = "请选择支付宝支付方式";
  static constexpr const char* kQrKind = "二维码支付";
  static constexpr const char* kSoundKind = "声波支付";
  static constexpr const char* kBarCodeKind = "条码支付";

  AplipayViewController();
  void loadView() override;
  void viewDidLoad() override;

  // "下一步": the chosen kind's road; nothing while a request of the screen runs.
  void rightAction();
  void toQR();
  void toSonicWaveNFC(int64_t payType);
  void handeleQR(const platform::Value& reply);
  void showPickerView();

  // The kind picker.
  std::string customPickerViewTitle(CustomPickerView&) override { return kPickerTitle; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                    const std::vector<platform::Value>& values) override;
  void customPickerViewHide(CustomPickerView&) override;

  // The kind field ends all editing (no keyboard stays up) and opens the picker.
  bool textFieldShouldBeginEditing(platform::TextField&) override;

  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  platform::Label* orderIdLbl() const { return orderIdLbl_.get(); }
  platform::Label* realAmtLbl() const { return realAmtLbl_.get(); }
  platform::TextField* txtFieldPayType() const { return txtFieldPayType_.get(); }
  bool requestRunning() const { return pending_ != nullptr; }

 private:
  std::shared_ptr<platform::Label> orderIdLbl_, realAmtLbl_;
  std::shared_ptr<platform::TextField> txtFieldPayType_;
  std::shared_ptr<PickerShadowView> pickerShadowView_;
  PyRequestRef pending_;
};

}  // namespace lumo
