#pragma once
// "订单支付": pays an order made elsewhere, known by its number. A typed (or plainly scanned)
// number is looked up with "EnquiryOrder" and the reply, once it reads whole, becomes the current
// order; a scanned payment code (a payment link of ours, or "partner#order#fen") goes round the
// application's own incoming payment URL. Both end in the pay hand-off.
#include <memory>
#include <optional>
#include <string>

#include "payment/LongNumberField.h"
#include "payment/ZbarScanViewController.h"
#include "platform/ui/Button.h"
#include "shell/LumoViewController.h"

namespace lumo {

class NumberPayViewController : public LumoViewController, public ZbarViewDelegate {
 public:
  static constexpr const char* kPlaceholder = "请输入订单号";
  static constexpr const char* kNetworkError = "网络错误，请稍后重试";

  NumberPayViewController();
  void loadView() override;
  void viewDidLoad() override;

  void scanBtnClick();
  void nextBtnClick();
  void zbarcodeReaded(const std::string& text) override;
  void requestFinished(const PyRequestRef& request) override;
  void handleEnquiryOrder(const platform::Value& reply);

  // The URL a scanned text leads to: a payment link of the deployment's payment host under our
  // "sdk" scheme, or the loop-back pay URL of a three-part code (its partner id escaped, its order
  // number unchanged when it can stand in a URL, its amount positive digits); none for any
  // other text (it is taken for an order number).
  static std::optional<std::string> payUrlOfScan(const std::string& text, const std::string& sdkScheme,
                                                 const std::string& payHost, const std::string& mobile);

  LongNumberField& numberTxt() { return *numberTxt_; }

 private:
  std::shared_ptr<LongNumberField> numberTxt_;
  std::shared_ptr<platform::Button> scanBtn_, nextBtn_;
};

}  // namespace lumo
