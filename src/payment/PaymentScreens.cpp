/*
 * Fills the screen registry with the payment flow's view controllers under their class names, so
 * that other code can open them by string, and finds the root controller that modal payment
 * screens are presented on. Real screens are registered first, then a placeholder for a name that
 * has none. The placeholder is an ordinary controller with a title and one label, made anew
 * whenever the registry calls its factory. The root lookup keeps no state and asks the application
 * delegate and the windows afresh at each call.
 */
#include "payment/Html5ViewController.h"
#include "payment/PaymentScreens.h"

#include "payment/AccountPayViewController.h"
#include "payment/AlipayGongjiaoViewController.h"
#include "payment/AccountPaymentViewController.h"
#include "payment/AlipayViewController.h"
#include "payment/AplipayViewController.h"
#include "payment/SonicWaveNFCVC.h"
#include "payment/BTScanViewController.h"
#include "payment/HXNoCardViewController.h"
#include "payment/LargeGatherViewController.h"
#include "payment/NoCardPayVC.h"
#include "payment/NumberPayViewController.h"
#include "payment/OrderReceiptViewController.h"
#include "payment/PasswordInputViewController.h"
#include "payment/PayDeviceViewController.h"
#include "payment/PaymentViewController.h"
#include "payment/ReceiptViewController.h"
#include "payment/RequestOrderViewController.h"
#include "payment/SelectPOSViewController.h"
#include "payment/SignatureViewController.h"
#include "payment/SwipeViewController.h"
#include "payment/TradeRecordViewController.h"
#include "payment/TransViewController.h"
#include "payment/WalletOrderScreens.h"
#include "payment/ZbarScanViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/Window.h"
#include "shell/LumoAppDelegate.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Stands in for a screen of a road whose issue has not landed: its title and "即将推出". A real
// screen registered under the same name replaces it.
class PaymentStandInViewController : public LumoViewController,
                                     public CardRecordScreen,
                                     public RootUrlReceiver {
 public:
  // The name goes to the base controller, while the title is only kept here until viewDidLoad()
  // puts it in the navigation bar.
  PaymentStandInViewController(std::string name, std::string title)
      : LumoViewController(std::move(name)), title_(std::move(title)) {}
  void viewDidLoad() override {
    LumoViewController::viewDidLoad();
    setTitle(title_);
    initBackTitle(std::string("back"));
    auto label = std::make_shared<Label>(Rect(20, 40, 280, 30));
    label->setOutletName("comingSoon");
    label->setText("即将推出");
    view().addSubview(label);
  }
  // Both setters drop what they are given. They exist so that a caller can hand over its data
  // through the two interfaces whichever screen is registered under the name.
  void setProduct(const Value&) override {}
  void setRootUrl(const std::string&) override {}

 private:
  std::string title_;
};

// A name that is already registered keeps its screen, so this must run after the real
// registrations. The factory captures both strings by value because it runs long after the
// references passed in here are gone.
void standIn(const std::string& name, const std::string& title) {
  if (ScreenRegistry::contains(name)) return;
  ScreenRegistry::registerScreen(
      name, [name, title] { return std::make_shared<PaymentStandInViewController>(name, title); }, false,
      true);
}

}  // namespace

// The result is a plain pointer without ownership: use it at once and don't store it, since the
// window may change its root. A delegate whose window has no root controller does not end the
// search; the key window is tried next.
ViewController* applicationRootScreen() {
  if (auto app = LumoAppDelegate::defaultDelegate(); app && app->window())
    if (auto* root = app->window()->rootViewController().get()) return root;
  // No application delegate with a window: a program that shows these screens on a window of its
  // own (the screen tools, the reader managers' own drivers) has no other root to present on.
  auto* key = Window::keyWindow();
  // Null both when there is no key window and when that window has no root, so callers have to
  // test the result before presenting on it.
  return key ? key->rootViewController().get() : nullptr;
}

// The compiler does not check the string against the type, and screens are looked up by the string
// alone. Renaming a class therefore means changing its string here and at every place that opens
// it by name.
void registerPaymentScreens() {
  ScreenRegistry::add<RequestOrderViewController>("RequestOrderViewController");
  ScreenRegistry::add<Html5ViewController>("Html5ViewController");
  ScreenRegistry::add<SwipeViewController>("SwipeViewController");
  ScreenRegistry::add<PasswordInputViewController>("PasswordInputViewController");
  ScreenRegistry::add<SignatureViewController>("SignatureViewController");
  ScreenRegistry::add<SelectPOSViewController>("SelectPOSViewController");
  ScreenRegistry::add<BTScanViewController>("BTScanViewController");
  ScreenRegistry::add<AccountPayViewController>("AccountPayViewController");
  ScreenRegistry::add<PaymentViewController>("PaymentViewController");
  ScreenRegistry::add<AccountPaymentViewController>("AccountPaymentViewController");
  ScreenRegistry::add<LargeGatherViewController>("LargeGatherViewController");
  // This name and the next differ by a single letter but belong to two different classes, so a
  // slip in either string opens the other screen or none.
  ScreenRegistry::add<AlipayViewController>("AlipayViewController");
  ScreenRegistry::add<AplipayViewController>("AplipayViewController");
  ScreenRegistry::add<SonicWaveNFCVC>("SonicWaveNFCVC");
  ScreenRegistry::add<ReceiptViewController>("ReceiptViewController");
  ScreenRegistry::add<OrderReceiptViewController>("OrderReceiptViewController");
  ScreenRegistry::add<TransViewController>("TransViewController");
  ScreenRegistry::add<PayDeviceViewController>("PayDeviceViewController");
  ScreenRegistry::add<UserSwipeCardController>("UserSwipeCardController");
  ScreenRegistry::add<SuperTransViewController>("SuperTransViewController");
  ScreenRegistry::add<TradeRecordViewController>("TradeRecordViewController");
  ScreenRegistry::add<TradeRecordDetailViewController>("TradeRecordDetailViewController");
  ScreenRegistry::add<HXNoCardViewController>("HXNoCardViewController");
  ScreenRegistry::add<NoCardPayVC>("NoCardPayVC");
  ScreenRegistry::add<ZbarScanViewController>("ZbarScanViewController");
  ScreenRegistry::add<NumberPayViewController>("NumberPayViewController");
  // QRViewController opens "OrderListVC" and "OrderStatusVC" by these exact strings.
  ScreenRegistry::add<OrderListVC>("OrderListVC");
  ScreenRegistry::add<OrderDetailVC>("OrderDetailVC");
  ScreenRegistry::add<OrderStatusVC>("OrderStatusVC");
  ScreenRegistry::add<AlipayGongjiaoViewController>("AlipayGongjiaoViewController");
  // Roads whose screens come with later issues.
  standIn("ShoppingCardRecordDetailViewController", "购卡记录");
}

}  // namespace lumo
