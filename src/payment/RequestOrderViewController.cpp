#include "payment/RequestOrderViewController.h"

#include <algorithm>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "foundation/services/Utils.h"
#include "foundation/services/VKLocation.h"
#include "payment/AccountPayViewController.h"
#include "payment/OrderFormViewController.h"
#include "payment/OrderReceiptViewController.h"
#include "payment/PaymentTexts.h"
#include "payment/RQPOSManager.h"
#include "payment/SwipeViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Text.h"
#include "shell/LumoAppDelegate.h"
#include "shell/MsgHelp.h"
#include "shell/OEM.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

enum Row { kRowName = 0, kRowAccount, kRowBalance, kRowOrderId, kRowAmount, kRowPayType };

constexpr const char* kBusyNoCard = "加载中，请稍后...";

// The title font a new order row has.
Font rowTitleFont() {
  static const Font font =
      std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cell_Id")->textLabel().font();
  return font;
}

// The text of a picker value: a text, or a record's "name".
std::string labelOf(const Value& v) {
  if (v.isDict()) return v.getString("name");
  return v.asString();
}

std::string loggedInMobile() {
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  return mobile ? mobile->asString() : std::string();
}

void putIfPresent(Value& params, const char* key, const std::optional<std::string>& value) {
  if (value) params[key] = *value;
}

// The order's ids and amount, as every payment request of the screen carries them.
void putOrder(Value& params, const ModelRQOrder& order) {
  putIfPresent(params, "merchantId", order.merchantId);
  putIfPresent(params, "productId", order.productId);
  params["orderAmt"] = std::to_string(order.orderAmount);
  putIfPresent(params, "orderId", order.orderId());
}

}  // namespace

// Alive as long as the reader manager (or a posted report) still holds a callback of the read:
// when the last one goes, the read is over for the screen, whether it was answered or dropped.
class RequestOrderViewController::ReadGuard {
 public:
  ReadGuard(std::weak_ptr<ViewController> screen, uint64_t token)
      : screen_(std::move(screen)), token_(token) {}
  ~ReadGuard() {
    auto end = [screen = screen_, token = token_] {
      if (auto self = screen.lock()) static_cast<RequestOrderViewController&>(*self).readEnded(token);
    };
    if (RunLoop::isMainThread())
      end();
    else
      postToMain(end);
  }

 private:
  std::weak_ptr<ViewController> screen_;
  uint64_t token_;
};

RequestOrderViewController::RequestOrderViewController() : LumoViewController("RequestOrderViewController") {}

RequestOrderViewController::~RequestOrderViewController() {
  wipeSecrets();
}

Value RequestOrderViewController::mutableDictionary(const std::string& title, const std::string& content) {
  return Value::dict({{"title", title}, {"content", content}});
}

std::pair<std::string, std::string> RequestOrderViewController::signatureFields(const Bytes& png) {
  return {crypto::hexEncode(png, true), crypto::hexEncode(crypto::md5(png), true)};
}

std::string RequestOrderViewController::yuanText(int64_t fen) {
  return "￥" + GlobalInfo::converFenToYuan(std::to_string(fen));
}

void RequestOrderViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 568), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView_");
  root->addSubview(tableView_);
  setView(root);
}

void RequestOrderViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单");
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto call = [weak](void (RequestOrderViewController::*action)()) {
    return [weak, action](BarButtonItem&) {
      if (auto self = weak.lock()) (static_cast<RequestOrderViewController&>(*self).*action)();
    };
  };
  setLeftItem(navigationItem(),
              std::make_shared<VKBarButtonItem>(Image::named("back"), BarButtonItemStyle::Plain,
                                                call(&RequestOrderViewController::leftAction)));
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>(std::string(kNextStepTitle), BarButtonItemStyle::Plain,
                                        call(&RequestOrderViewController::rightAction)));
  auto footer = std::make_shared<View>(Rect(0, 0, 320, 1));
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);

  auto order = ModelRQOrder::shareModelOrder();
  // A name another application gave is shown as its words; who gets the money is the server's.
  std::string name = order->merchantName.value_or("");
  if (order->merchantNameFromOtherApp && !name.empty()) name = "“" + name + "”（对方应用所称）";
  listArray_ = Value::array(
      {mutableDictionary("交易名称", name), mutableDictionary("我的账户", loggedInMobile()),
       mutableDictionary("账户余额", ""), mutableDictionary("订单号", order->orderId().value_or("")),
       mutableDictionary("订单金额", yuanText(order->realAmount)), mutableDictionary("支付方式", "")});
  // Who gets the money as the server names it, under the six rows: the merchant name above may be
  // another application's words (a pay link), and a person must not pay a payee they cannot see.
  if (order->payeeName) listArray_.push(mutableDictionary("收款方", *order->payeeName));
  // The deployment's extra pay types (the roads that act only when a table carries them) are
  // offered as decided for the sandbox runs: only beside a table that already offers a choice.
  order->payTypeDics = offeredPayTypes(order->payTypeDics, Deployment::current().extraPayTypes);
  const auto& payTypes = order->payTypeDics.asDict();
  if (payTypes.size() == 1) {
    payTypeCode_ = payTypes.begin()->first;
    setRow(kRowPayType, labelOf(payTypes.begin()->second));
    tableView_->reloadData();
  } else {
    payTypeCode_.clear();
  }

  MsgHelp::defaultMsgHelp()->startHUDmessage(MsgHelp::kBusyText);
  ModelUserInfo::newAccountMoney([weak](int32_t, int32_t available) {
    if (auto self = weak.lock()) {
      auto& screen = static_cast<RequestOrderViewController&>(*self);
      screen.setRow(kRowBalance, yuanText(available));
      screen.tableView_->reloadData();
    }
  });
}

void RequestOrderViewController::setRow(int row, const std::string& content) {
  listArray_.mutableArray()[row]["content"] = content;
}

void RequestOrderViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void RequestOrderViewController::viewDidAppear(bool animated) {
  LumoViewController::viewDidAppear(animated);
  if (ModelRQOrder::shareModelOrder()->hasClear()) leftAction();
}

void RequestOrderViewController::viewDidDisappear(bool animated) {
  LumoViewController::viewDidDisappear(animated);
  if (isInNavigationStack()) return;
  // The screen has left the stack (what then becomes of a running read is ours to choose): the
  // read is cancelled, so that no card is read and no PIN asked for a screen that is gone.
  if (phase_ == Phase::Reading) {
    ++readToken_;
    phase_ = Phase::Idle;
    RQPOSManager::sharedRQPOSManager()->cancelSwipeAction();
  }
  // Card data and PIN are not kept in memory for a screen that has left (the platform never
  // unloads the view, where the phone let them go).
  wipeSecrets();
}

bool RequestOrderViewController::isInNavigationStack() const {
  auto* nav = navigationController();
  if (!nav) return false;
  for (const auto& vc : nav->viewControllers())
    if (vc.get() == this) return true;
  return false;
}

void RequestOrderViewController::leftAction() {
  // While the server is asked what became of a payment, the screen stays to tell the answer.
  if (phase_ == Phase::Confirming) return;
  if (auto* nav = navigationController()) {
    auto keep = shared_from_this();
    nav->popViewControllerAnimated(true);
  }
}

// ---------------------------------------------------------------------------------------------
// Table and picker

int RequestOrderViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(listArray_.size());
}

TableViewCellRef RequestOrderViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell_Id");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cell_Id");
  const Value& row = listArray_[ip.row];
  cell->textLabel().setText(row.getString("title"));
  if (auto* detail = cell->detailTextLabel()) {
    detail->setText(row.getString("content"));
    if (ip.row == kRowAmount) {
      detail->setFont(Font::boldSystem(16));
      detail->setTextColor(Color::black());
    } else {
      detail->setFont(Font::system(14));
      detail->setTextColor(Color::gray());
    }
  }
  if (ip.row == kRowPayType) {
    cell->setSelectionStyle(CellSelectionStyle::Gray);
    cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
    cell->textLabel().setFont(Font::system(14));
  } else {
    // A reused cell may have been the pay-type row: the other titles keep the cell's own font.
    cell->setSelectionStyle(CellSelectionStyle::None);
    cell->setAccessoryType(CellAccessoryType::None);
    cell->textLabel().setFont(rowTitleFont());
  }
  return cell;
}

void RequestOrderViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.row != kRowPayType) return;
  showPickerView();
  table.deselectRowAtIndexPath(ip, true);
}

std::optional<double> RequestOrderViewController::tableView_heightForFooterInSection(TableView&, int) {
  return ModelRQOrder::shareModelOrder()->merchantId ==
                 std::optional<std::string>(kTerminalCollectionMerchant)
             ? 60
             : 0;
}

std::shared_ptr<View> RequestOrderViewController::tableView_viewForFooterInSection(TableView&, int) {
  if (ModelRQOrder::shareModelOrder()->merchantId != std::optional<std::string>(kTerminalCollectionMerchant))
    return nullptr;
  auto footer = std::make_shared<View>(Rect(0, 0, 320, 60));
  const std::string text = "注：" + Bundle::displayName() +
                           "终端至付款开通T+90天止，便民缴费刷满30万的用户可享有300元的现金返还奖励。";
  const Font font = Font::system(14);  // Arial 14 on the phone; this platform has one typeface
  const Size fitted = TextMetrics::measure(text, font, Size{300, 0}, LineBreakMode::WordWrap);
  auto label = std::make_shared<Label>(Rect(10, 0, fitted.width, fitted.height));
  label->setOutletName("footerLabel");
  label->setNumberOfLines(0);
  label->setLineBreakMode(LineBreakMode::WordWrap);
  label->setFont(font);
  label->setText(text);
  footer->addSubview(label);
  return footer;
}

Value RequestOrderViewController::offeredPayTypes(const Value& table,
                                                  const std::map<std::string, std::string>& extras) {
  Value offered = table;
  if (table.size() < 2) return offered;
  for (const auto& [code, label] : extras)
    if (!offered.contains(code)) offered[code] = label;
  return offered;
}

void RequestOrderViewController::showPickerView() {
  OrderFormViewController::openListPicker(*this, pickerShadowView_, this);
}

Value RequestOrderViewController::customPickerSourceArray(CustomPickerView&) {
  return Value::array({ModelRQOrder::shareModelOrder()->payTypeDics});
}

void RequestOrderViewController::customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                                  const std::vector<Value>& values) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
  if (keys.empty() || keys.front().empty()) return;  // an empty table has nothing to choose
  payTypeCode_ = keys.front();
  setRow(kRowPayType, values.empty() ? std::string() : labelOf(values.front()));
  tableView_->reloadData();
}

void RequestOrderViewController::customPickerViewHide(CustomPickerView&) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

// ---------------------------------------------------------------------------------------------
// Roads

void RequestOrderViewController::nextStep() {
  // One road at a time: a second tap while a read or a payment runs does nothing (a second read
  // would replace the running one, a tap during the payment could pay the order twice).
  if (phase_ != Phase::Idle) return;
  if (utf::utf16Length(payTypeCode_) < 7) {
    MsgHelp::alertTitle(kAlertTitle, kChoosePayType);
    return;
  }
  auto order = ModelRQOrder::shareModelOrder();
  if (payTypeCode_ == kPayTypeAccount &&
      order->realAmount - ModelUserInfo::shareModelUserInfo()->availableAmount() > 0) {
    MsgHelp::alertTitle(kAlertTitle, kBalanceTooLow);
    return;
  }
  if (payTypeCode_ == kPayTypeCard) {
    if (!VKLocation::sharedVKLocation().located()) return;
    showSwipeView();
    return;
  }
  if (payTypeCode_ == kPayTypeAccount)
    showAccountPayView();
  else if (payTypeCode_ == kPayTypeWallet)
    showAlipayPayView();
  else if (payTypeCode_ == kPayTypeNoCardWeb)
    showNoCardPayView();
  else if (payTypeCode_ == kPayTypeNoCardQuick)
    showHXNoCardCode();
}

void RequestOrderViewController::showSwipeView() {
  auto swipe = std::make_shared<SwipeViewController>();
  auto order = ModelRQOrder::shareModelOrder();
  order->transLogo = RQPOSManager::getTransLogo();
  phase_ = Phase::Reading;
  slipShown_ = false;
  // From the card read to the slip, a lost reader reaches this road through its one owner.
  ReaderRoadOwner::shared().setRoad(
      std::shared_ptr<ReaderRoadOwner::Road>(shared_from_this(), static_cast<ReaderRoadOwner::Road*>(this)));
  const uint64_t token = ++readToken_;
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto guard = std::make_shared<ReadGuard>(weak, token);
  // Reports may come on any thread: each moves to the main loop before it touches a screen.
  RQPOSManager::sharedRQPOSManager()->getCardData(
      [weak, swipe, guard, token](const std::string& message, int state) {
        postToMain([weak, swipe, guard, token, message, state] {
          if (auto self = weak.lock())
            static_cast<RequestOrderViewController&>(*self).readState(token, message, state);
          (void)swipe;  // the waiting screen lives as long as the read
        });
      },
      [weak, guard, token](const std::string& data, const std::optional<std::string>& pin, bool ok) {
        postToMain([weak, guard, token, data = std::string(data), pin = std::optional<std::string>(pin),
                    ok]() mutable {
          if (auto self = weak.lock())
            static_cast<RequestOrderViewController&>(*self).readResult(token, std::move(data), std::move(pin),
                                                                       ok);
          crypto::wipe(data);
          if (pin) crypto::wipe(*pin);
        });
      });
  swipeScreen_ = swipe;
}

void RequestOrderViewController::readEnded(uint64_t token) {
  if (token == readToken_ && phase_ == Phase::Reading) phase_ = Phase::Idle;
}

void RequestOrderViewController::readState(uint64_t token, const std::string& message, int state) {
  // Reports of a read replaced or cancelled since, or reaching a screen that has left the stack
  // (ours to choose), would push or pop screens over whatever shows now: ignored.
  if (token != readToken_ || !isInNavigationStack()) return;
  auto* nav = navigationController();
  const bool swipeOnTop = nav && dynamic_cast<SwipeViewController*>(nav->topViewController());
  if (state == kPOSStateWaitingForCard) {
    auto swipe = swipeScreen_.lock();
    // A waiting screen already in the stack under another one cannot be pushed a second time.
    if (!swipeOnTop && swipe && !swipe->parentViewController()) nav->pushViewController(swipe, true);
  } else if (state == kPOSStateEnded) {
    if (swipeOnTop) popBackHere(false);
    MsgHelp::alertTitle(kAlertTitle, message);
  }
}

void RequestOrderViewController::readResult(uint64_t token, std::string cardData,
                                            std::optional<std::string> pin, bool ok) {
  // A result of a read replaced or cancelled since, or for a screen that has left the stack (ours
  // to choose), must not start a signature and payment nobody asked for: wiped and dropped.
  if (token != readToken_ || !isInNavigationStack() || phase_ != Phase::Reading) {
    crypto::wipe(cardData);
    if (pin) crypto::wipe(*pin);
    return;
  }
  popBackHere(false);
  if (!ok) {
    MsgHelp::alertTitle(kAlertTitle, cardData);
    return;
  }
  encryTrack_ = std::move(cardData);
  password_ = pin ? std::move(*pin) : std::string();
  crypto::wipe(cardData);
  if (pin) crypto::wipe(*pin);
  showSignatureView();
}

void RequestOrderViewController::popBackHere(bool animated) {
  if (auto* nav = navigationController(); nav && nav->topViewController() != this) {
    auto keep = shared_from_this();
    nav->popToViewController(this, animated);
  }
}

void RequestOrderViewController::showAccountPayView() {
  auto screen = std::make_shared<AccountPayViewController>();
  std::weak_ptr<ViewController> weak = weak_from_this();
  screen->getPayInfo([weak](const std::string& password, const std::string& smsCode) {
    auto self = weak.lock();
    if (!self) return;
    auto& s = static_cast<RequestOrderViewController&>(*self);
    // A second tap while the payment runs does nothing: it would pay the order twice.
    if (s.phase_ != Phase::Idle || s.tradeSwitchSkips("TorvaAcctPay")) return;
    auto order = ModelRQOrder::shareModelOrder();
    Value params = Value::dict({{"application", "TorvaAcctPay"}, {"mobileNo", loggedInMobile()}});
    params["password"] = password;
    params["mobileMac"] = smsCode;
    putOrder(params, *order);
    params["acctType"] = "00";
    params["encodetype"] = "userpassword";
    params["obj_loading"] = "";
    addMerchantExtras(params, false);
    s.phase_ = Phase::Paying;
    s.send(params);
  });
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void RequestOrderViewController::showAlipayPayView() {
  // A program built without the wallet screens has none to create, and a screen outside a
  // navigation stack nowhere to push it: pushing none would crash.
  if (auto* nav = navigationController())
    if (auto screen = ScreenRegistry::create("AplipayViewController")) nav->pushViewController(screen, true);
}

void RequestOrderViewController::showNoCardPayView() {
  auto order = ModelRQOrder::shareModelOrder();
  MsgHelp::defaultMsgHelp()->startHUDmessage(kBusyNoCard);
  Value params = Value::dict({{"application", "NoCardPay"}, {"mobileNo", loggedInMobile()}});
  putIfPresent(params, "orderDesc", order->orderDesc);
  putOrder(params, *order);
  send(params);
}

void RequestOrderViewController::showHXNoCardCode() {
  auto screen = ScreenRegistry::create("HXNoCardViewController");
  auto* nav = navigationController();
  // A program built without the form has none to create, and a screen outside a navigation
  // stack nowhere to push it: pushing none would crash.
  if (!screen || !nav) return;
  if (auto* form = dynamic_cast<HXNoCardPayForm*>(screen.get())) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    form->setHxNoCardPayInfo(
        [weak](const std::string& cardInfo, const std::string& cardNo, const std::string& /*password*/) {
          auto self = weak.lock();
          if (!self) return;
          auto& s = static_cast<RequestOrderViewController&>(*self);
          // A second tap while the payment runs does nothing.
          if (s.phase_ != Phase::Idle || s.tradeSwitchSkips("HXNoCardPay")) return;
          auto order = ModelRQOrder::shareModelOrder();
          Value params = Value::dict({{"application", "HXNoCardPay"}, {"cardInfo", cardInfo}});
          putOrder(params, *order);
          params["appUser"] = OEM::valueFor("englishName").value_or("");
          params["mobileNo"] = loggedInMobile();
          // The card number and password travel only inside the encrypted card text.
          params["blesstype"] = Utils::newCardString(cardNo);
          params["sendword"] = "";
          s.showPayingOverlay();
          s.phase_ = Phase::Paying;
          s.send(params);
        });
  }
  nav->pushViewController(screen, true);
}

// ---------------------------------------------------------------------------------------------
// Signature and card payment

void RequestOrderViewController::showSignatureView() {
  auto order = ModelRQOrder::shareModelOrder();
  if (order->needHandsign && RQPOSManager::sharedRQPOSManager()->currentPOSType() != kPrinterPOSType) {
    phase_ = Phase::Signing;
    auto signature = std::make_shared<SignatureViewController>();
    signature->setDelegate(this);
    signatureScreen_ = signature;
    signature->showOverKeyWindow();
    return;
  }
  startPayAction();
}

void RequestOrderViewController::signatureViewDidGetImage(const media::Bitmap& image) {
  // Only the signature a card read waits for: a second confirmation would upload and pay twice.
  if (phase_ != Phase::Signing) return;
  sigImage_ = image;
  uploadSignImage();
}

void RequestOrderViewController::signatureViewDidCancel() {
  // No signature, no payment: the card data and PIN are wiped after use, and "下一步" is free again.
  if (phase_ == Phase::Signing) {
    ReaderRoadOwner::shared().told(ReaderRoadOwner::Event::Cancel);
    endRoad();
  }
}

ReaderRoadOwner::Moment RequestOrderViewController::roadMoment() const {
  using Moment = ReaderRoadOwner::Moment;
  // Only a card payment's road has a reader on it.
  if (payTypeCode_ != kPayTypeCard) return Moment::NoReader;
  switch (phase_) {
    case Phase::Reading:
      return Moment::CardRead;
    case Phase::Signing:
    case Phase::Uploading:
      return Moment::Signing;
    case Phase::Paying:
    case Phase::Confirming:
      return Moment::InFlight;
    case Phase::Result:
      return slipShown_ ? Moment::Slip : Moment::Completing;
    case Phase::Idle:
      break;
  }
  return Moment::NoReader;
}

void RequestOrderViewController::endBeforeSending(const std::string& text) {
  if (phase_ != Phase::Signing && phase_ != Phase::Uploading) return;
  LOG_INFO("RequestOrderViewController", "the card's reader is lost before the payment went: the road ends");
  // The signature screen closes (its cancel ends the road: card data and PIN wiped); an upload
  // under way has its answer ignored, so no payment follows it.
  if (auto signature = signatureScreen_.lock(); signature && signature->isShown()) signature->leftAction();
  endRoad();
  MsgHelp::alertTitle(kAlertTitle, text);
}

void RequestOrderViewController::uploadSignImage() {
  // Without a signature there is nothing to upload; sending none would pay an unsigned order.
  if (!sigImage_ || tradeSwitchSkips("UserSignatureUpload")) {
    endRoad();
    return;
  }
  auto png = media::encodePng(*sigImage_);
  // A signature that cannot be encoded would travel as an empty picture: the road ends instead.
  if (!png) {
    endRoad();
    return;
  }
  auto order = ModelRQOrder::shareModelOrder();
  auto& location = VKLocation::sharedVKLocation();
  Value params = Value::dict({{"application", "UserSignatureUpload"}, {"mobileNo", loggedInMobile()}});
  params["longitude"] = location.longitudeStr();
  params["latitude"] = location.latitudeStr();
  putIfPresent(params, "merchantId", order->merchantId);
  putIfPresent(params, "orderId", order->orderId());
  auto [ascii, digest] = signatureFields(*png);
  params["signPicAscii"] = std::move(ascii);
  params["picSign"] = std::move(digest);
  params["obj_loading"] = "发送请求中,请稍候...";
  phase_ = Phase::Uploading;
  send(params);
}

void RequestOrderViewController::startPayAction() {
  if (tradeSwitchSkips("TorvaCardPay")) {
    endRoad();
    return;
  }
  auto order = ModelRQOrder::shareModelOrder();
  Value params = Value::dict({{"application", "TorvaCardPay"}, {"mobileNo", loggedInMobile()}});
  params["cardInfo"] = encryTrack_;
  params["cardPassword"] = password_;
  putOrder(params, *order);
  putIfPresent(params, "transLogNo", order->transLogo);
  params["encodetype"] = "bankpassword";
  addMerchantExtras(params, true);
  // Sent once: the screen keeps no card data or PIN from here on; the signature stays for the
  // sales slip until the outcome.
  std::optional<media::Bitmap> signature = std::move(sigImage_);
  wipeSecrets();
  sigImage_ = std::move(signature);
  phase_ = Phase::Paying;
  showPayingOverlay();
  send(params);
}

void RequestOrderViewController::addMerchantExtras(Value& params, bool cardPay) {
  auto order = ModelRQOrder::shareModelOrder();
  const std::string merchant = order->merchantId.value_or("");
  if (merchant == "0002000007") {
    // Sent with a balance payment too: without them a packet paid from the balance was sent
    // with no picture and no greeting (lost data).
    putIfPresent(params, "blesstype", order->blesstype);
    putIfPresent(params, "sendword", order->sendWord);
  } else if (merchant == "0014000004" || merchant == kGiftCardMerchant) {
    putIfPresent(params, "blesstype", order->blesstype);
  } else if (merchant == "0010000002") {
    if (cardPay) putIfPresent(params, "blesstype", order->blesstype);
  } else if (merchant == "0003000015") {
    // An absent half goes out empty, never as the text "(null)"; with both absent the field is left out.
    if (order->orderDesc || order->blesstype)
      params["blesstype"] = order->orderDesc.value_or("") + "," + order->blesstype.value_or("");
  }
  if (cardPay) {
    putIfPresent(params, "cardPayType", order->cardPayType);
    putIfPresent(params, "c2corderid", order->c2corderid);
  }
}

bool RequestOrderViewController::tradeSwitchSkips(const std::string& operation) const {
  auto order = ModelRQOrder::shareModelOrder();
  return ModelTradeControl::skipByRequest(
      ModelTradeControl::keyFor(operation, order->productId.value_or(""), order->merchantId.value_or("")));
}

void RequestOrderViewController::send(const Value& params) {
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(), params);
}

void RequestOrderViewController::showPayingOverlay() {
  hidePayingOverlay();
  auto hud = std::make_shared<ProgressOverlay>(view());
  hud->setMode(ProgressOverlayMode::Text);
  hud->setLabelText(kPaying);
  hud->setUserInteractionEnabled(false);  // touches pass through
  view().addSubview(hud);
  hud->show(true);
  payingOverlay_ = std::move(hud);
}

void RequestOrderViewController::hidePayingOverlay() {
  if (!payingOverlay_) return;
  auto hud = std::move(payingOverlay_);
  hud->hide(true);
  hud->removeFromSuperview();
}

void RequestOrderViewController::wipeSecrets() {
  crypto::wipe(encryTrack_);
  crypto::wipe(password_);
  sigImage_.reset();
}

void RequestOrderViewController::endRoad() {
  hidePayingOverlay();
  wipeSecrets();
  if (phase_ != Phase::Result) phase_ = Phase::Idle;
}

// ---------------------------------------------------------------------------------------------
// Replies

namespace {

// The requests of this screen that move money.
bool isPayOperation(const std::string& operation) {
  return operation == "TorvaCardPay" || operation == "TorvaAcctPay" || operation == "HXNoCardPay";
}

}  // namespace

void RequestOrderViewController::requestFinished(const PyRequestRef& request) {
  const bool paymentStep = phase_ == Phase::Uploading || phase_ == Phase::Paying;
  if (phase_ == Phase::Paying && isPayOperation(request->application()))
    ReaderRoadOwner::shared().told(ReaderRoadOwner::Event::Reply);
  auto reply = parseRequest(*request);
  // A payment without a plain answer (none readable, or a duplicate's): ask what became of it.
  if (phase_ == Phase::Paying && isPayOperation(request->application()) &&
      PayOutcomeEnquiry::leavesOutcomeOpen(*request, reply)) {
    confirmOutcome(request->application());
    return;
  }
  if (!reply) {
    MsgHelp::defaultMsgHelp()->showHUDmessage(kNetworkErrorText);
    noteUnansweredPayment(*request);
    // The step's answer will not come: kept running, the screen would refuse "下一步" for good.
    if (paymentStep) endRoad();
    return;
  }
  const std::string app = reply->getString("application");
  // Any reply ends the step that waits for one, whatever its name: a step answered under another
  // operation's name never gets its own answer, and "下一步" would stay refused for good.
  if (paymentStep && !answersStep(app)) endRoad();
  if (app == "TorvaCardPay")
    handleTorvaCardPay(*reply);
  else if (app == "UserSignatureUpload")
    handleUserSignatureUpload(*reply);
  else if (app == "TorvaAcctPay")
    handleTorvaAcctPay(*reply);
  else if (app == "NoCardPay.Req")
    handleNoCardPay(*reply);
  else if (app == "NoCardNC0002")
    handleNoCardNC0002(*reply);
  else if (app == "HXNoCardPay.Req")
    handleHXNoCardNC0002(*reply);
  else
    MsgHelp::defaultMsgHelp()->showHUDmessage(reply->getString("respDesc"));
}

bool RequestOrderViewController::answersStep(const std::string& application) const {
  if (phase_ == Phase::Uploading) return application == "UserSignatureUpload";
  return application == "TorvaCardPay" || application == "TorvaAcctPay" || application == "HXNoCardPay.Req";
}

void RequestOrderViewController::noteUnansweredPayment(const PyRequest& request) {
  if (request.isRefused()) return;  // nothing left the phone
  if (request.application() != "TorvaCardPay" && request.application() != "TorvaAcctPay") return;
  unansweredPayOrderId_ = ModelRQOrder::shareModelOrder()->orderId();
}

void RequestOrderViewController::requestFailed(const PyRequestRef& request) {
  // The request layer tells of the failed connection; the paying overlay goes with it.
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  if (request && phase_ == Phase::Paying && isPayOperation(request->application()) &&
      PayOutcomeEnquiry::leavesOutcomeOpen(*request, std::nullopt)) {
    request->setOutcomeOpen();
    confirmOutcome(request->application());
    return;
  }
  if (request) noteUnansweredPayment(*request);
  // The step's answer will not come: kept running, the screen would refuse "下一步" for good.
  if (phase_ == Phase::Uploading || phase_ == Phase::Paying)
    endRoad();
  else
    hidePayingOverlay();
}

void RequestOrderViewController::confirmOutcome(const std::string& payOperation) {
  auto order = ModelRQOrder::shareModelOrder();
  const std::string orderId = order->orderId().value_or("");
  unansweredPayOrderId_ = orderId;
  confirmingOperation_ = payOperation;
  phase_ = Phase::Confirming;
  // The overlay stays up, with what is being done now; "下一步" does nothing meanwhile.
  showPayingOverlay();
  payingOverlay_->setLabelText(PayOutcomeEnquiry::kConfirmingText);
  std::weak_ptr<ViewController> weak = weak_from_this();
  enquiry_ = PayOutcomeEnquiry::start(orderId, [weak](const PayOutcomeReport& report) {
    if (auto self = weak.lock()) static_cast<RequestOrderViewController&>(*self).outcomeConfirmed(report);
  });
}

void RequestOrderViewController::outcomeConfirmed(const PayOutcomeReport& report) {
  if (phase_ != Phase::Confirming) return;
  ReaderRoadOwner::shared().told(ReaderRoadOwner::Event::Reply);
  auto keep = enquiry_;  // the report lives in it
  enquiry_.reset();
  const std::string operation = std::exchange(confirmingOperation_, std::string());
  const std::string orderId = ModelRQOrder::shareModelOrder()->orderId().value_or("");
  hidePayingOverlay();
  phase_ = Phase::Paying;
  if (report.outcome == PayOutcome::Paid) {
    unansweredPayOrderId_.reset();
    if (operation == "HXNoCardPay") {
      handleHXNoCardNC0002(Value::dict({{"respCode", "0000"}, {"respDesc", kSucceededTitle}}));
      return;
    }
    const bool cardPay = operation == "TorvaCardPay";
    // The slip: the items the server kept with the payment, else what the phone knows of it.
    std::string receipt = report.printInfo;
    if (receipt.empty() && cardPay) receipt = slipFromOrder(*ModelRQOrder::shareModelOrder());
    handlePayReply(Value::dict({{"respCode", "0000"},
                                {"respDesc", report.message},
                                {"orderId", orderId},
                                {"printInfo", receipt}}),
                   cardPay);
    return;
  }
  // Not paid, or not known yet: the road ends and the order screen stays, with the truth.
  if (report.outcome == PayOutcome::NotPaid) unansweredPayOrderId_.reset();
  endRoad();
  phase_ = Phase::Idle;
  AlertView::make(kAlertTitle, report.message, nullptr, std::string(kAlertOkButton))->show();
}

std::string RequestOrderViewController::slipFromOrder(const ModelRQOrder& order) {
  const std::string shown = DateFormatter::dateString(Clock::wallNow(), "yyyy-MM-dd HH:mm:ss");
  std::string info = "交易类型 消费,日期 " + shown.substr(0, 10) + ",时间 " + shown.substr(11);
  if (order.transLogo) info += ",交易流水号 " + *order.transLogo;
  if (order.merchantId) info += ",商户编号 " + *order.merchantId;
  if (auto id = order.orderId()) info += ",订单号 " + *id;
  info += ",金额 " + yuanText(order.realAmount);
  return info;
}

void RequestOrderViewController::handleUserSignatureUpload(const Value& reply) {
  // Only while an upload runs: a stray or repeated reply would send a payment with no card data.
  if (phase_ != Phase::Uploading) return;
  if (reply.getString("respCode") == "0000") {
    startPayAction();
    return;
  }
  AlertView::make(kAlertTitle, reply.getString("respDesc"), nullptr, std::string(kAlertOkButton))->show();
  endRoad();
}

void RequestOrderViewController::handleTorvaCardPay(const Value& reply) {
  hidePayingOverlay();
  handlePayReply(reply, true);
}

void RequestOrderViewController::handleTorvaAcctPay(const Value& reply) {
  handlePayReply(reply, false);
}

void RequestOrderViewController::handlePayReply(const Value& reply, bool cardPay) {
  const std::string desc = reply.getString("respDesc");
  const std::string code = reply.getString("respCode");
  const std::optional<std::string> orderId = ModelRQOrder::shareModelOrder()->orderId();
  if (code != "0000") {
    // Paid already, after a payment of this very order went unanswered: that payment went
    // through (the server answers about an order only to its own user), so it is a success.
    const bool earlierPaymentWent = code == kOrderPaidCode && orderId && unansweredPayOrderId_ == orderId;
    if (earlierPaymentWent) unansweredPayOrderId_.reset();
    paySucceed(earlierPaymentWent, desc);
    return;
  }
  // A success names the order it paid; one for another order (or none) says nothing of this one.
  if (!orderId || reply.getString("orderId") != *orderId) {
    LOG_WARN("RequestOrderViewController", "a payment reply names another order");
    paySucceed(false, kReplyForAnotherOrderText);
    return;
  }
  unansweredPayOrderId_.reset();
  const std::string receipt = reply.getString("printInfo");
  if (ModelRQOrder::shareModelOrder()->merchantId == std::optional<std::string>(kGiftCardMerchant) &&
      boughtCardsRecord(receipt)) {
    handleOFKMOrderDetailInfo(receipt);
    return;
  }
  if (cardPay) printInfo_ = receipt;  // printed after a card payment only
  paySucceed(true, desc);
}

std::optional<Value> RequestOrderViewController::boughtCardsRecord(const std::string& printInfo) {
  // A receipt without a date and a time names no bought cards (the record screen would ask for the
  // cards of a missing part and list nothing for a paid purchase): the ordinary result alert ends it.
  if (std::count(printInfo.begin(), printInfo.end(), '#') < 2) return std::nullopt;
  // The first three parts count; a further part is ignored.
  const size_t first = printInfo.find('#'), second = printInfo.find('#', first + 1);
  const size_t third = printInfo.find('#', second + 1);
  return Value::dict(
      {{"bizTrackNo", printInfo.substr(0, first)},
       {"ysdate", printInfo.substr(first + 1, second - first - 1)},
       {"ystime",
        printInfo.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1)},
       {"sign", "pay"}});
}

void RequestOrderViewController::handleOFKMOrderDetailInfo(const std::string& printInfo) {
  auto record = boughtCardsRecord(printInfo);
  // A receipt of fewer than three parts names no cards (ours to choose): nothing to open.
  if (!record) return;
  endRoad();
  phase_ = Phase::Result;
  auto screen = ScreenRegistry::create("ShoppingCardRecordDetailViewController");
  // A build without the gift-card screens has no record screen to push.
  if (!screen) return;
  if (auto* receiver = dynamic_cast<CardRecordScreen*>(screen.get())) receiver->setProduct(*record);
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void RequestOrderViewController::handleNoCardPay(const Value& reply) {
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  if (reply.getString("respCode") != "0000") {
    MsgHelp::alertTitle(kAlertTitle, reply.getString("respDesc"));
    return;
  }
  if (reply.getString("RESULT") != "0000") {
    MsgHelp::alertTitle(kAlertTitle, reply.getString("RESULT_MSG"));
    return;
  }
  MsgHelp::defaultMsgHelp()->startHUDmessage(kBusyNoCard);
  send(Value::dict({{"application", "NoCardNC0002"}, {"bankId", reply.getString("id")}}));
}

void RequestOrderViewController::handleNoCardNC0002(const Value& reply) {
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  if (reply.getString("respCode") != "0000") {
    MsgHelp::alertTitle(kAlertTitle, reply.getString("respDesc"));
    return;
  }
  const Value& bean = reply["resultBean"];
  if (bean.getString("RESULT") != "0000") {
    MsgHelp::alertTitle(kAlertTitle, bean.getString("RESULT_MSG"));
    return;
  }
  auto screen = ScreenRegistry::create("NoCardPayVC", Value(), bean.getString("url"));
  // A program built without the web payment page has none to create: pushing none would crash.
  if (!screen) return;
  if (auto* page = dynamic_cast<NoCardPayPage*>(screen.get())) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    page->getPayResult([weak](bool ok, const std::string& message) {
      if (auto self = weak.lock()) static_cast<RequestOrderViewController&>(*self).paySucceed(ok, message);
    });
  }
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void RequestOrderViewController::handleHXNoCardNC0002(const Value& reply) {
  // The quick payment's road ends here: the server's words and the root. Nobody is told the
  // outcome and the order stays as it is (the next hand-off starts a fresh one).
  hidePayingOverlay();
  phase_ = Phase::Idle;
  MsgHelp::alertTitle(kAlertTitle, reply.getString("respDesc"));
  if (auto* nav = navigationController()) {
    auto keep = shared_from_this();
    nav->popToRootViewControllerAnimated(true);
  }
}

std::vector<std::pair<std::string, std::string>> RequestOrderViewController::slipRows(
    const std::string& printInfo) {
  // The items the slip's header does not show, as its table's rows.
  static const char* kShown[] = {"交易类型", "终端编号", "日期", "时间", "持卡人卡号", "交易流水号"};
  std::vector<std::pair<std::string, std::string>> rows;
  size_t start = 0;
  while (start < printInfo.size()) {
    size_t comma = printInfo.find(',', start);
    const std::string item =
        printInfo.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t space = item.find(' ');
    if (space != std::string::npos) {
      const std::string name = item.substr(0, space);
      if (std::find(std::begin(kShown), std::end(kShown), name) == std::end(kShown))
        rows.emplace_back(name, item.substr(space + 1));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return rows;
}

void RequestOrderViewController::paySucceed(bool succeeded, const std::string& msg) {
  auto order = ModelRQOrder::shareModelOrder();
  // One outcome per order, whatever reports it (a repeated reply, a page's callback).
  const std::string orderId = order->orderId().value_or("");
  if (reportedOrderId_ == orderId) return;
  reportedOrderId_ = orderId;
  // The slip of a card payment shows the signature, which ending the road wipes.
  std::optional<media::Bitmap> sign = sigImage_;
  endRoad();
  slipSign_.reset();
  slipPending_ = succeeded && payTypeCode_ == kPayTypeCard && !printInfo_.empty();
  if (slipPending_) slipSign_ = std::move(sign);
  phase_ = Phase::Result;
  RQPOSManager::sharedRQPOSManager()->posPaySucceed(succeeded, msg);
  if (auto app = LumoAppDelegate::defaultDelegate()) app->orderPaySucceed(succeeded);
  AlertView::make(succeeded ? kSucceededTitle : kFailedTitle, msg, this, std::string(kAlertOkButton))->show();
  if (auto* receiver = dynamic_cast<OrderPayReceiver*>(order->viewController.get()))
    receiver->orderPaySucceed(succeeded);
  if (succeeded && payTypeCode_ == kPayTypeCard) RQPOSManager::sharedRQPOSManager()->posPrint(printInfo_);
}

void RequestOrderViewController::alertView_clickedButtonAtIndex(AlertView& alert, int) {
  if (alert.title() != kSucceededTitle && alert.title() != kFailedTitle) return;
  auto keep = shared_from_this();
  auto order = ModelRQOrder::shareModelOrder();
  auto* target = dynamic_cast<ViewController*>(order->viewController.get());
  const bool slip = slipPending_ && alert.title() == kSucceededTitle;
  slipPending_ = false;
  if (auto* nav = navigationController()) {
    bool inStack = false;
    for (const auto& vc : nav->viewControllers()) inStack = inStack || vc.get() == target;
    // A card payment that names no screen to return to shows its sales slip (no other screen
    // opens the slip, and its opener is ours to choose), which reads the order and clears it.
    if (slip && !(target && inStack)) {
      auto receipt = std::make_shared<OrderReceiptViewController>();
      receipt->setPrintInfo(printInfo_);
      receipt->setSignImg(std::move(slipSign_));
      receipt->setTableData(slipRows(printInfo_));
      slipSign_.reset();
      slipShown_ = true;
      nav->pushViewController(receipt, true);
      return;
    }
    // A return screen that is no longer on this stack cannot be popped back to (the pop would
    // fail and leave the result screen up): the root instead.
    if (target && inStack)
      nav->popToViewController(target, true);
    else
      nav->popToRootViewControllerAnimated(true);
  }
  ModelRQOrder::clearOrder();
}

}  // namespace lumo
