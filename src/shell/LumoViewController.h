#pragma once
// The base screen of the application: the common look, the busy indicator the request layer asks
// for while a request runs (one per screen, shared by its requests), short messages, reply
// parsing, the help button, the package data lists, date-text conversions and the pay hand-off
// that starts the card payment flow for the current order.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/TextField.h"
#include "shell/MirelUIViewController.h"

namespace lumo {

// A screen that shows the help text stored under a key (the help text screen takes its key so).
class HelpKeyReceiver {
 public:
  virtual ~HelpKeyReceiver() = default;
  virtual void setHelpKey(const std::string& key) = 0;
};

class LumoViewController : public MirelUIViewController, public PyConnDelegate {
 public:
  explicit LumoViewController(std::string nibName = {});
  ~LumoViewController() override;

  // Life cycle.
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation o) override;

  // This screen as the delegate of its requests.
  std::shared_ptr<PyConnDelegate> requestDelegate();

  // Request delegate: the screen is what effects are shown on.
  bool isScreen() const override { return true; }
  void endEditing() override;
  std::string uiName() const override { return className(); }
  // Busy indicator: created once with the first text; later requests share it.
  void getLoaddingView(const std::string& text) override;
  void removeLoadding() override;
  platform::ProgressOverlay* loaddingView() const { return loaddingView_.get(); }
  void setLoaddingView(std::shared_ptr<platform::ProgressOverlay> overlay) {
    loaddingView_ = std::move(overlay);
  }

  // Short messages.
  using MirelUIViewController::showInfo;
  using MirelUIViewController::showMessage;
  void showInfo(const std::string& text);
  void showLongErrorMsg(const std::string& text);
  static void showErrorMsg(const std::string& text);
  static void showErrorMsg(const std::string& text, double seconds);

  static std::optional<platform::Value> parseRequest(const PyRequest& request);
  void goBack();
  // No extended layout edges under opaque bars (system version 7 and later).
  void setFor7();

  // Help button in the navigation bar for `helpKey` (nothing without a key).
  void initHelp(const std::optional<std::string>& helpKey);
  void loadHelp();
  const std::string& helpKey() const { return helpKey_; }
  // Virtual so that the help text screen, which takes the key it shows so, hears it.
  virtual void setHelpKey(const std::string& key) { helpKey_ = key; }

  // The entry of the package list "DataList" (read on every call); null when absent.
  static platform::Value getDataList(const std::string& key);

  // The pay hand-off: asks the server for an order for the current order record and pushes the
  // payment order screen when it has one; otherwise "提示" with the reason.
  void goOrderView() { goOrderView(nullptr); }
  // The same, telling `requested` whether the server gave an order.
  void goOrderView(std::function<void(bool ok)> requested);

  // Date texts: "yyyyMMdd" -> "yyyy-MM-dd"; a date -> "yyyy-MM-dd"; "HHmmss" -> "HH:mm:ss";
  // date and time -> "yyyy-MM-dd HH:mm:ss"; "yyyy-MM-dd" -> "yyyyMMdd". Unreadable input: none.
  static std::optional<std::string> stringToDateToStringFormat1(const std::string& text);
  static std::string DateToString(platform::WallTime date);
  static std::optional<std::string> stringToTimeToString(const std::string& text);
  static std::optional<std::string> stringToDateToString(const std::string& date, const std::string& time);
  static std::optional<std::string> stringToTimeToStringFormat2(const std::string& text);
  // Indents the field's text by 10 points.
  static void textFeildIndent(platform::TextField& field);

  // Gift-card name to the card code sent to the server, and to the help key of that card.
  const platform::Value& shoppingCardType() const { return shoppingCardType_; }
  const platform::Value& shoppingCardHelpID() const { return shoppingCardHelpID_; }
  void setShoppingCardType(platform::Value table) { shoppingCardType_ = std::move(table); }
  void setShoppingCardHelpID(platform::Value table) { shoppingCardHelpID_ = std::move(table); }

 private:
  std::shared_ptr<platform::ProgressOverlay> loaddingView_;
  std::string helpKey_;
  platform::Value shoppingCardType_;
  platform::Value shoppingCardHelpID_;
};

}  // namespace lumo
