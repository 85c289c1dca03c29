#include "withdrawal/BankBalanceViewController.h"

#include <cstdio>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "payment/PaymentTexts.h"
#include "payment/RQPOSManager.h"
#include "payment/SwipeViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/LumoAppDelegate.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

constexpr const char* kBalanceOperation = "BankCardBalance";
constexpr const char* kBalanceFailedTitle = "失败";
constexpr const char* kBalanceFailedToReader = "查询失败";
constexpr uint32_t kOrderTypeBalanceEnquiry = 2;

void onMainLoopForBalance(RunLoop::Task task) {
  if (RunLoop::isMainThread())
    task();
  else
    RunLoop::main().post(std::move(task));
}

// Something is presented over the application's root: the reader chooser of a read without reader.
bool balanceChooserShown() {
  auto* window = Window::keyWindow();
  auto root = window ? window->rootViewController() : nullptr;
  return root && root->presentedViewController() != nullptr;
}

}  // namespace

BankBalanceViewController::BankBalanceViewController() : LumoViewController("BankBalanceViewController") {}

BankBalanceViewController::~BankBalanceViewController() {
  RunLoop::main().cancel(this);
  if (phase_ == Phase::Reading) RQPOSManager::sharedRQPOSManager()->cancelSwipeAction();
  if (phase_ != Phase::Idle) ModelRQOrder::clearOrder();
}

void BankBalanceViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  mainView_ = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
  mainView_->setOutletName("mainView");
  root->addSubview(mainView_);
  balanceView_ = std::make_shared<View>(Rect(10, 20, 300, 80));
  balanceView_->setOutletName("balanceView");
  mainView_->addSubview(balanceView_);
  addLabel(*balanceView_, "balanceTitle", Rect(10, 10, 280, 20), "卡内余额");
  balanceLbl_ = addLabel(*balanceView_, "balanceLbl", Rect(10, 40, 280, 30));
  nextBtn_ = addMainButton(*mainView_, "nextBtn", "刷卡查询", Rect(10, 120, 300, 44));
  setView(root);
}

void BankBalanceViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("余额查询");
  initBackTitle(std::string("back"));
  balanceView_->setHidden(true);
  balanceLbl_->setText({});
  nextBtn_->setBackgroundImage(Image::withColor(Color::rgb(0, 147 / 255.0, 1.0)), StateNormal);
  nextBtn_->setCornerRadius(2.0);
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &BankBalanceViewController::nextBtnClick), this);
  RunLoop::main().postDelayed(seconds(kAutoStartDelay),
                              screenAction(this, &BankBalanceViewController::nextBtnClick), this,
                              "nextBtnClick");
}

void BankBalanceViewController::viewDidDisappear(bool animated) {
  LumoViewController::viewDidDisappear(animated);
  if (isInNavigationStack()) return;  // only the reader's waiting screen covers it
  // Left: the pending start, the read and the enquiry end here, so that a late report or reply
  // never pushes the waiting screen or shows an alert over the screen the person went to.
  RunLoop::main().cancel(this, "nextBtnClick");
  if (phase_ == Phase::Reading) RQPOSManager::sharedRQPOSManager()->cancelSwipeAction();
  ++readToken_;
  if (phase_ != Phase::Idle) endEnquiry();
}

bool BankBalanceViewController::isInNavigationStack() const {
  auto* nav = navigationController();
  if (!nav) return false;
  for (const auto& vc : nav->viewControllers())
    if (vc.get() == this) return true;
  return false;
}

void BankBalanceViewController::popBackHere(bool animated) {
  if (auto* nav = navigationController(); nav && nav->topViewController() != this) {
    auto keep = shared_from_this();
    nav->popToViewController(this, animated);
  }
}

void BankBalanceViewController::nextBtnClick() {
  // A second read while one runs would start the reader twice over the same order and serial.
  if (phase_ != Phase::Idle) return;
  balanceView_->setHidden(true);
  balanceLbl_->setText({});
  auto swipe = std::make_shared<SwipeViewController>();
  auto order = ModelRQOrder::shareModelOrder();
  order->orderType = kOrderTypeBalanceEnquiry;
  order->transLogo = RQPOSManager::getTransLogo();
  char zeros[24];
  std::snprintf(zeros, sizeof zeros, "%016d", 0);
  order->setOrderId(std::string(zeros));
  order->realAmount = 0;
  MsgHelp::defaultMsgHelp()->startHUDmessage();
  phase_ = Phase::Reading;
  swipeScreen_ = swipe;
  const uint64_t token = ++readToken_;
  const bool choosing = balanceChooserShown();
  std::weak_ptr<ViewController> weak = weak_from_this();
  // Reports may come on any thread: each moves to the main loop before it touches a screen.
  RQPOSManager::sharedRQPOSManager()->getCardData(
      [weak, swipe, token](const std::string& message, int state) {
        onMainLoopForBalance([weak, swipe, token, message, state] {
          if (auto self = weak.lock())
            static_cast<BankBalanceViewController&>(*self).readState(token, message, state);
          (void)swipe;  // the waiting screen lives as long as the read
        });
      },
      [weak, token](const std::string& data, const std::optional<std::string>& pin, bool ok) {
        onMainLoopForBalance(
            [weak, token, data = std::string(data), pin = std::optional<std::string>(pin), ok]() mutable {
              if (auto self = weak.lock())
                static_cast<BankBalanceViewController&>(*self).readResult(token, std::move(data),
                                                                          std::move(pin), ok);
              crypto::wipe(data);
              if (pin) crypto::wipe(*pin);
            });
      });
  // No reader: the manager presented its chooser instead and will call neither callback; the read
  // ends here, or the button would stay refused for the screen's life.
  if (token == readToken_ && phase_ == Phase::Reading && !choosing && balanceChooserShown()) {
    ++readToken_;
    endEnquiry();
  }
}

void BankBalanceViewController::readState(uint64_t token, const std::string& message, int state) {
  // A report of a read given up (screen left, or the reader chooser shown) touches nothing: it
  // would push the waiting screen over whatever screen is shown now.
  if (token != readToken_ || phase_ != Phase::Reading || !isInNavigationStack()) return;
  auto* nav = navigationController();
  const bool swipeOnTop = nav && dynamic_cast<SwipeViewController*>(nav->topViewController());
  if (state == kPOSStateWaitingForCard) {
    MsgHelp::defaultMsgHelp()->stopHUDmessage();
    auto swipe = swipeScreen_.lock();
    // A waiting screen already on the stack is not pushed twice (one stack cannot hold it twice).
    if (!swipeOnTop && swipe && !swipe->parentViewController()) nav->pushViewController(swipe, true);
  } else if (state == kPOSStateEnded) {
    if (swipeOnTop) popBackHere(false);
    endEnquiry();
    MsgHelp::alertTitle(kPromptTitle, message);
  } else if (state == kPOSStateReaderError) {
    MsgHelp::defaultMsgHelp()->stopHUDmessage();
  }
}

void BankBalanceViewController::readResult(uint64_t token, std::string data, std::optional<std::string> pin,
                                           bool ok) {
  // The result of a read given up sends nothing: the card data and PIN are wiped instead.
  if (token != readToken_ || phase_ != Phase::Reading || !isInNavigationStack()) {
    crypto::wipe(data);
    if (pin) crypto::wipe(*pin);
    return;
  }
  popBackHere(true);
  if (!ok) {
    endEnquiry();
    MsgHelp::alertTitle(kPromptTitle, data);
    return;
  }
  readFinished(std::move(data), pin ? std::move(*pin) : std::string());
  if (pin) crypto::wipe(*pin);
}

void BankBalanceViewController::readFinished(std::string cardData, std::string password) {
  if (ModelTradeControl::skipByRequest(switchKey(kBalanceOperation))) {
    // The switch's own alert tells why; the card data and PIN go nowhere.
    crypto::wipe(cardData);
    crypto::wipe(password);
    endEnquiry();
    return;
  }
  auto order = ModelRQOrder::shareModelOrder();
  Value params = Value::dict({{"application", kBalanceOperation},
                              {"mobileNo", loginRecordText("mobileNo")},
                              {"cardInfo", cardData},
                              {"cardPassword", password},
                              {"transLogNo", order->transLogo.value_or("")},
                              {"orderId", order->orderId().value_or("")},
                              {"obj_loading", "发送请求中,请稍候..."},
                              {"encodetype", "bankpassword"}});
  crypto::wipe(cardData);
  crypto::wipe(password);
  phase_ = Phase::Enquiring;
  // Cleared now: a paying screen that sets no order type would otherwise pay as a balance enquiry.
  ModelRQOrder::clearOrder();
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(), params);
}

void BankBalanceViewController::requestFinished(const PyRequestRef& request) {
  // Left meanwhile: the reply of an enquiry given up shows no alert over the screen now shown.
  if (phase_ != Phase::Enquiring) return;
  phase_ = Phase::Idle;
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    MsgHelp::alertTitle(kPromptTitle, kNetworkErrorText);
    return;
  }
  const std::string application = reply->getString("application");
  if (application == kBalanceOperation)
    handleBankCardBalance(*reply);
  else
    MsgHelp::alertTitle(reply->getString("respDesc"), {});
}

void BankBalanceViewController::requestFailed(const PyRequestRef&) {
  // The request layer reports the connection failure; the button works again.
  if (phase_ == Phase::Enquiring) phase_ = Phase::Idle;
}

void BankBalanceViewController::handleBankCardBalance(const Value& reply) {
  if (reply.getString("respCode") != kOk) {
    RQPOSManager::sharedRQPOSManager()->posPaySucceed(false, kBalanceFailedToReader);
    MsgHelp::alertTitle(kBalanceFailedTitle, reply.getString("respDesc"));
    return;
  }
  const std::string balance = reply.getString("balance");
  RQPOSManager::sharedRQPOSManager()->posPaySucceed(true, balance);
  balanceView_->setHidden(false);
  balanceLbl_->setText(balanceText(balance));
}

std::string BankBalanceViewController::balanceText(const std::string& fen) {
  // The integer value of the text (its leading whole number, as the server counts in fen); no
  // number shows as 0.
  return "￥" + yuanTextOfFen(integerValue(fen));
}

void BankBalanceViewController::endEnquiry() {
  phase_ = Phase::Idle;
  // A read that ends before the reader waited for a card never stopped the progress indicator,
  // which would otherwise spin over the screen for good.
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  // The enquiry's type 2 must not stay in the order: the next payment would be read as an enquiry.
  ModelRQOrder::clearOrder();
}

}  // namespace lumo
