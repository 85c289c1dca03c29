// The application delegate's URL entry: payments other applications (and the web apps' payment
// plug-in) ask for by URL.
#include <cctype>

#include "foundation/protocol/StringEncodings.h"
#include "foundation/protocol/URLParser.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/HtmlDocument.h"
#include "shell/EngineWeiXin.h"
#include "shell/LumoAppDelegate.h"
#include "shell/LumoViewController.h"

namespace lumo {
namespace {

constexpr const char* kUrlAmountRefused = "支付金额不正确";
constexpr const char* kSdkMerchant = "8243283167";

std::string trimmedPath(const std::string& url) {
  auto u = platform::web::WebUrl::parse(url);
  std::string path = u ? u->path : std::string();
  size_t b = path.find_first_not_of('/'), e = path.find_last_not_of('/');
  return b == std::string::npos ? std::string() : path.substr(b, e - b + 1);
}

// A positive whole number of fen, written in digits only.
std::optional<int64_t> wholeFen(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  // Past 18 digits the 64-bit reading below would overflow and throw (a crash).
  if (text->size() > 18) return std::nullopt;
  for (unsigned char c : *text)
    if (!std::isdigit(c)) return std::nullopt;
  int64_t fen = std::stoll(*text);
  if (fen <= 0) return std::nullopt;
  return fen;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool LumoAppDelegate::application_openURL_sourceApplication_annotation(const std::string& url,
                                                                       const std::string&,
                                                                       const platform::Value&) {
  // Schemes are compared ignoring case: a URL scheme is case-insensitive (RFC 3986, 3.1), and the
  // system hands an application "LUMOPAY://" opened by another one just as "lumopay://"; an exact
  // comparison would answer NO to a payment the phone itself routed here.
  std::string scheme = platform::web::WebUrl::schemeOf(url);  // lower case
  auto own = [&](const char* role) {
    auto it = schemes_.find(role);
    // A role without a scheme matches nothing, not even a URL that has none (an absent scheme
    // equals no text on the platform).
    return it != schemes_.end() && !it->second.empty() && lowerAscii(it->second) == scheme;
  };
  bool sdk = own("sdk");
  if (!sdk && !own("app")) return scheme == "weixin" && EngineWeiXin::handleOpenURL(url);
  if (trimmedPath(url) != "pay") return true;
  // A page waits only for the payment it hands in itself; any other payment drops it, since that
  // payment's outcome would otherwise reach the page as the outcome of its own purchase.
  if (!waiterFresh_) cdvPlugin_.reset();
  waiterFresh_ = false;
  startUrlPayment(url, sdk);
  return true;
}

void LumoAppDelegate::startUrlPayment(const std::string& url, bool sdk) {
  URLParser query(url);
  // Refused here, before any order is made: an amount that is absent, zero, negative or not a
  // whole number of fen. Any application on the phone can open this URL, so its text is outside
  // input; an order of 0 fen (or of whatever an integer reading makes of "12abc") would reach the
  // order screen and the server as a real order the user never meant.
  auto amount = wholeFen(query.valueForVariable(sdk ? "total_fee" : "orderAmt"));
  if (!amount) {
    // No payment starts: a page left waiting would take the next payment's outcome for its own.
    cdvPlugin_.reset();
    platform::AlertView::make("提示", kUrlAmountRefused, nullptr, std::string("确定"))->show();
    return;
  }
  if (!ModelUserInfo::userDidLogin()) {
    // Log in first; the payment goes on once somebody is logged in. Sending the order with no
    // "mobileNo" only earns the server's refusal (or a session-expiry prompt after the order is
    // made), and an order made for nobody cannot be paid from any account: asking for the login
    // first keeps the payment the other application asked for.
    std::weak_ptr<LumoAppDelegate> weak = weak_from_this();
    ModelUserInfo::checkLoginStatus([weak, url, sdk](const platform::Value&) {
      auto self = weak.lock();
      if (!self) return;
      if (ModelUserInfo::userDidLogin()) {
        self->startUrlPayment(url, sdk);
      } else {
        // No payment starts: a page left waiting would take the next payment's outcome for its own.
        self->cdvPlugin_.reset();
      }
    });
    return;
  }
  // Cleared first, unlike a fill over the last order: an earlier order's return screen, signature
  // flag or order id would otherwise ride along with this payment and hear or steer its outcome.
  auto order = ModelRQOrder::beginHandOff();
  auto text = [&](const char* name) { return query.valueForVariable(name); };
  order->orderType = 1;
  if (sdk) {
    order->merchantId = kSdkMerchant;
  } else {
    order->merchantId = text("merchantId");
    // The other application's words: shown as such on the order screen, beside the payee the
    // server names for the order.
    if (auto name = text("merchantName")) {
      order->merchantName = OAURLEncodingAdditions::URLDecodedString(*name);
      order->merchantNameFromOtherApp = true;
    }
  }
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  order->mobileNo = mobile ? std::optional<std::string>(mobile->asString()) : std::nullopt;
  order->productId = text(sdk ? "product_id" : "productId");
  order->orderAmount = *amount;
  order->orderDesc = text(sdk ? "out_trade_no" : "orderDesc");
  order->orderRemark = text(sdk ? "memo" : "orderRemark");
  if (sdk) order->feeCode = text("feeCode");
  order->payTypeDics = platform::Value::dict(
      {{"0000000", platform::Value("刷卡支付")}, {"0000001", platform::Value("账户支付")}});

  auto* nav = navigationController();
  auto* top = nav ? dynamic_cast<LumoViewController*>(nav->topViewController()) : nullptr;
  if (!top) {
    // No payment starts: a page left waiting would take the next payment's outcome for its own.
    cdvPlugin_.reset();
    return;
  }
  std::weak_ptr<LumoAppDelegate> weak = weak_from_this();
  top->goOrderView([weak](bool ok) {
    auto self = weak.lock();
    if (!self) return;
    // A waiting page hears its own order only, and nothing when no order came of it: kept waiting
    // after a refused order, it would take the next payment of any other screen for its own.
    if (ok)
      self->waiterOrderId_ = ModelRQOrder::shareModelOrder()->orderId().value_or("");
    else
      self->cdvPlugin_.reset();
  });
}

}  // namespace lumo
