#pragma once
// The lecture page of the content server, where points buy a lecture. The page reaches the
// screen through its bridge (getUserInfo, makeOrder, goScore, goHome) and only from the content
// server's own origin; an order "ID|AMOUNT" is exchanged with the operator ("PointsExchange",
// merchant 0014000007, one at a time), its outcome reported to the content server, and the
// content server's answer shown on a panel over the page.
#include <memory>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "shell/web/VKWebViewController.h"

namespace lumo {

class LectureListViewController : public VKWebViewController {
 public:
  static constexpr const char* kMerchantId = "0014000007";
  static constexpr const char* kBought = "购买成功";
  static constexpr int kDetailsTag = 100;

  LectureListViewController();

  void viewDidLoad() override;
  const JSBridge* bridge() const override { return &bridge_; }
  std::string bridgeOrigin() const override;
  void webViewDidStartLoad(platform::web::WebView& view) override;
  void webViewDidFinishLoad(platform::web::WebView& view) override;
  void webView_didFailLoadWithError(platform::web::WebView& view, const std::string& error) override;

  // Bridge operations.
  void getUserInfo();
  void makeOrder(const std::string& order);
  void sendExchange(const std::string& order, int64_t amount);
  void goScore();
  void goHome() { goScore(); }

  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void handleMakeOrder(const platform::Value& reply);
  void handleResult(const std::optional<platform::Value>& answer, const std::string& respCode);
  // The content server's answer text read as JSON; nothing when it is not valid JSON.
  static std::optional<platform::Value> dictionaryWithContentsOfJSONURLString(const std::string& text);
  void alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) override;

  // The amount of an order argument in hundredths of a point (the whole part times 100), or
  // nothing when the argument has no "|" or its amount is not a positive number.
  static std::optional<int64_t> orderAmount(const std::string& order);

  bool exchanging() const { return exchanging_; }
  platform::View* infoView() const { return infoView_.get(); }
  platform::Label* status() const { return status_.get(); }
  platform::Label* personNo() const { return personNo_.get(); }
  platform::Label* lectureDate() const { return lectureDate_.get(); }
  platform::Label* lectureAddr() const { return lectureAddr_.get(); }
  platform::Label* lectureName() const { return lectureName_.get(); }
  platform::Button* sureButton() const { return sureButton_.get(); }

 private:
  void layOutPanel(bool success);
  JSBridge bridge_;
  bool exchanging_ = false;
  std::shared_ptr<platform::View> infoView_, details_;
  std::shared_ptr<platform::Label> status_, personNo_, lectureDate_, lectureAddr_, lectureName_;
  std::shared_ptr<platform::Button> sureButton_;
};

}  // namespace lumo
