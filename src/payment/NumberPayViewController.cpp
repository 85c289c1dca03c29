#include "payment/NumberPayViewController.h"

#include <cctype>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kEnquiryKey = "EnquiryOrder.Req_1111111111_1111111111";
constexpr const char* kOrderPayName = "订单支付";

std::string loggedInMobile() {
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  return mobile ? mobile->asString() : std::string();
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A positive amount of fen in digits only (at most 12 of them).
bool positiveFen(const std::string& text) {
  if (text.empty() || text.size() > 12) return false;
  for (unsigned char c : text)
    if (!std::isdigit(c)) return false;
  return text.find_first_not_of('0') != std::string::npos;
}

std::vector<std::string> splitAtHash(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t hash = text.find('#', start);
    parts.push_back(text.substr(start, hash == std::string::npos ? std::string::npos : hash - start));
    if (hash == std::string::npos) return parts;
    start = hash + 1;
  }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The order an "EnquiryOrder" result describes, read whole before anything is written: texts
// for the ids and a positive whole amount of fen.
struct EnquiredOrder {
  std::string merchantId, productId, orderId, orderDesc;
  int64_t amount = 0;
};

std::optional<EnquiredOrder> readEnquiredOrder(const Value& bean) {
  if (!bean.isDict()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    const Value* v = bean.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
  };
  auto merchant = text("merchantId"), product = text("productId"), amount = text("orderAmt"),
       id = text("orderId");
  // "orderAmt" is read as an integer, whether it comes as digits or as a JSON whole number.
  if (const Value* v = bean.find("orderAmt"); v && v->isInt() && v->asInt() > 0)
    amount = std::to_string(v->asInt());
  if (!merchant || merchant->empty() || !product || !id || id->empty() || !amount || !positiveFen(*amount))
    return std::nullopt;
  return EnquiredOrder{*merchant, *product, *id, text("orderDesc").value_or(""), std::stoll(*amount)};
}

}  // namespace

NumberPayViewController::NumberPayViewController() : LumoViewController("NumberPayViewController") {}

void NumberPayViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  numberTxt_ = std::make_shared<LongNumberField>(Rect(10, 20, 250, 40));
  numberTxt_->setOutletName("numberTxt");
  numberTxt_->setPlaceholder(kPlaceholder);
  numberTxt_->setKeyboardType(KeyboardType::NumberPad);
  root->addSubview(numberTxt_);
  scanBtn_ = std::make_shared<Button>(Rect(265, 20, 45, 40));
  scanBtn_->setOutletName("scanBtn");
  scanBtn_->setTitle(std::string("扫一扫"));
  root->addSubview(scanBtn_);
  nextBtn_ = std::make_shared<Button>(Rect(10, 80, 300, 44));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string("下一步"));
  root->addSubview(nextBtn_);
  setView(root);
}

void NumberPayViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kOrderPayName);
  initBackTitle(std::string("back"));
  initHelp(std::string("orderid_pay"));
  nextBtn_->setBackgroundImage(Image::withColor(brandColor()), StateNormal);
  nextBtn_->setCornerRadius(2);
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto on = [weak](void (NumberPayViewController::*action)()) {
    return [weak, action](Control&) {
      if (auto self = weak.lock()) (static_cast<NumberPayViewController&>(*self).*action)();
    };
  };
  scanBtn_->addTarget(TouchUpInside, on(&NumberPayViewController::scanBtnClick));
  nextBtn_->addTarget(TouchUpInside, on(&NumberPayViewController::nextBtnClick));
}

void NumberPayViewController::scanBtnClick() {
  auto scan = std::make_shared<ZbarScanViewController>();
  scan->setDelegate(this);
  scan->setHidesBottomBarWhenPushed(true);
  if (auto* nav = navigationController()) nav->pushViewController(scan, true);
}

std::optional<std::string> NumberPayViewController::payUrlOfScan(const std::string& text,
                                                                 const std::string& sdkScheme,
                                                                 const std::string& payHost,
                                                                 const std::string& mobile) {
  // A deployment without a payment host or "sdk" scheme owns no payment links: empty ones would
  // take "https:///…" for ours or make a URL without a scheme.
  if (!payHost.empty() && !sdkScheme.empty() &&
      (startsWith(text, "https://" + payHost + "/") || startsWith(text, sdkScheme + "://" + payHost + "/")))
    return replaceAll(text, "https://", sdkScheme + "://");
  // A scanned code is outside input: its partner id is escaped and its order number checked
  // (below) so that neither can add a field of its own to the pay URL, and an amount that is no
  // positive number of fen is no payment code at all, as the incoming payment URL needs a positive
  // amount (safety decision); nor is any code without an "sdk" scheme to send it round (the URL
  // would have no scheme).
  const auto parts = splitAtHash(text);
  if (parts.size() != 3 || sdkScheme.empty() || !positiveFen(parts[2])) return std::nullopt;
  // The incoming payment URL takes "out_trade_no" as it stands (it decodes nothing), so the
  // order number travels unchanged: escaped, "A/1" reached the order as "A%2F1" and paid an
  // order that does not exist. A number that cannot stand in the URL as it is ("&" would add a
  // field, white space breaks the URL) makes no payment code (safety decision).
  for (unsigned char c : parts[1])
    if (c == '&' || c <= ' ' || c == 0x7f) return std::nullopt;
  using E = OAURLEncodingAdditions;
  return sdkScheme + "://" + payHost + "/pay?partner_id=" + E::URLEncodedString(parts[0]) +
         "&product_id=00000000&out_trade_no=" + parts[1] + "&phone=" + E::URLEncodedString(mobile) +
         "&total_fee=" + parts[2];
}

void NumberPayViewController::zbarcodeReaded(const std::string& text) {
  auto app = LumoAppDelegate::defaultDelegate();
  std::string sdk;
  if (app) {
    auto it = app->schemes().find("sdk");
    if (it != app->schemes().end()) sdk = it->second;
  }
  auto* nav = navigationController();
  auto url = payUrlOfScan(text, sdk, Deployment::current().paymentHost, loggedInMobile());
  if (!url) {
    numberTxt_->setText(text);
    if (nav) nav->popToViewController(this, true);
    return;
  }
  if (nav) nav->popToViewController(this, false);
  // The system hands a URL of our own scheme back to the application, on the main loop.
  std::weak_ptr<LumoAppDelegate> weakApp = app;
  postToMain([weakApp, url = *url] {
    if (auto a = weakApp.lock()) a->application_openURL_sourceApplication_annotation(url);
  });
}

void NumberPayViewController::nextBtnClick() {
  if (ModelTradeControl::skipByRequest(kEnquiryKey)) return;
  const std::string number = numberTxt_->numberText();
  if (number.empty()) {
    showErrorMsg(numberTxt_->placeholder());
    return;
  }
  PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                       Value::dict({{"application", "EnquiryOrder"},
                                    {"mobileNo", loggedInMobile()},
                                    {"orderId", number},
                                    {"obj_loading", "正在查询,请稍候..."}}));
}

void NumberPayViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply || !reply->isDict()) {
    showErrorMsg(kNetworkError);
    return;
  }
  if (reply->getString("application") == "EnquiryOrder")
    handleEnquiryOrder(*reply);
  else
    showErrorMsg(reply->getString("respDesc"));
}

void NumberPayViewController::handleEnquiryOrder(const Value& reply) {
  if (reply.getString("respCode") != "0000") {
    // The server's refusal text is shown (left open by the design): silence would leave the person
    // not knowing that the order was refused.
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  const Value& result = reply["result"];
  // A result that does not read is an unreadable reply, which says so rather than ending in silence.
  if (!result.isDict()) {
    showErrorMsg(kNetworkError);
    return;
  }
  if (result.getString("resultCode") != "0000") {
    showErrorMsg(result.getString("message"));
    return;
  }
  // The whole order reads before any of it is written: an unreadable reply leaves no half-filled
  // order behind for the next payment to carry.
  auto found = readEnquiredOrder(reply["resultBean"]);
  if (!found) {
    showErrorMsg(kNetworkError);
    return;
  }
  // Cleared first: an earlier order's ids (a goods order's "c2corderid", its return screen) would
  // otherwise travel with this payment.
  auto order = ModelRQOrder::beginHandOff();
  order->orderType = 1;
  order->merchantId = found->merchantId;
  order->merchantName = kOrderPayName;
  order->mobileNo = loggedInMobile();
  order->productId = found->productId;
  order->orderAmount = found->amount;
  order->orderDesc = found->orderId;
  order->orderRemark = found->orderDesc;
  order->needHandsign = false;
  order->payTypeDics = Value::dict({{"0000001", Value("账户支付")}, {"0000000", Value("刷卡支付")}});
  goOrderView();
}

}  // namespace lumo
