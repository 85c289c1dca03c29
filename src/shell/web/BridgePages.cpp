#include "shell/web/BridgePages.h"

#include <algorithm>

#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/VKLocation.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/HtmlDocument.h"
#include "shell/MsgHelp.h"
#include "shell/ShellConstants.h"

namespace lumo {
namespace {

using platform::Value;
using Fn = JSBridge::Function;
using Form = JSBridge::Form;
using Kind = JSBridge::ArgumentKind;

constexpr const char* kAmountRefused = "订单金额不正确";

std::string originOf(const std::string& address) {
  auto u = platform::web::WebUrl::parse(address);
  return u && !u->authority.empty() ? u->origin() : std::string();
}

std::string loggedInNumber() {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  return v && v->isString() ? v->asString() : std::string();
}

// The user answer of a bridge page: network state, the location's address and the logged-in number.
void answerUserInfoIn(VKWebViewController& page) {
  std::string address = VKLocation::exists() ? VKLocation::sharedVKLocation().address() : std::string();
  page.answerPage("getUserInfoBack", Value::dict({{"netWorkState", Value("3G")},
                                                  {"location", Value(address)},
                                                  {"userName", Value(loggedInNumber())}}));
}

// Fills the current order from a page's order and starts the pay hand-off of `page`.
void fillOrderFrom(LumoViewController& page, const Value& order, const std::string& merchantName,
                   const std::string& merchantId, bool amountInYuan) {
  // An order whose "amt" is missing, zero, negative or unreadable is refused with an alert,
  // where a plain reading would order 0 fen (or whatever a loose number reading makes of it):
  // the page's text is outside input, and an order of 0 fen, or of a different amount than the
  // partner's, would be sent to the server as an order the user never saw priced.
  auto fen = partnerAmountInFen(order["amt"], amountInYuan);
  if (!fen) {
    MsgHelp::alertTitle("提示", kAmountRefused);
    return;
  }
  // The record is cleared first (where the page's fields alone would keep the rest): nothing of an
  // earlier unfinished order (its card, mall ids, amounts) may reach the server with this one.
  auto record = ModelRQOrder::beginHandOff();
  record->orderType = 1;
  record->merchantName = merchantName;
  record->merchantId = merchantId;
  record->mobileNo = loggedInNumber();
  record->productId = "0000000000";
  record->orderAmount = *fen;
  record->orderDesc = partnerText(order["orderid"]);
  record->orderRemark = partnerText(order["userName"]);
  record->needHandsign = false;
  record->payTypeDics = Value::dict({{"0000001", Value("账户支付")}, {"0000000", Value("刷卡支付")}});
  // Every page kind records itself as the order's return screen (not the e-shop only): so the
  // lottery and cinema pages hear their outcome and the result alert returns to the page that
  // ordered, instead of the root screen with the page's order left unanswered.
  record->viewController = std::dynamic_pointer_cast<UiTarget>(page.shared_from_this());
  page.goOrderView();
}

void answerOrderResultIn(VKWebViewController& page, bool succeeded) {
  auto record = ModelRQOrder::shareModelOrder();
  page.answerPage("makeOrderBack",
                  Value::dict({{"status", Value(succeeded ? "0000" : "-1")},
                               {"orderId", Value(record->orderDesc.value_or(""))}}),
                  ";");
}

void popToRoot(platform::ViewController& page) {
  if (auto* nav = page.navigationController()) nav->popToRootViewControllerAnimated(true);
}

std::vector<Fn> genericFunctions() {
  return {{"getUserInfo", "getUserInfo", Form::Null},
          {"makeOrder", "makeOrder:", Form::Verbatim},
          {"rqnewpage", "openNewPage:", Form::Quoted},
          {"makeFilmOrder", "makeOrder:", Form::Verbatim},
          {"goHome", "goHome", Form::Null}};
}

}  // namespace

std::string partnerSite(const std::string& kind) {
  auto sites = Deployment::current().partnerSites;
  auto it = sites.find(kind);
  return it == sites.end() ? std::string() : it->second;
}

RQBaseWebViewController::RQBaseWebViewController() {
  // The operations run on this screen while it dispatches (it holds itself meanwhile).
  bridge_ = std::make_unique<JSBridge>(
      genericFunctions(),
      std::vector<JSBridge::Operation>{
          {"getUserInfo", Kind::None, [this](const Value&) { getUserInfo(); }},
          {"userInfoBack", Kind::None, [this](const Value&) { userInfoBack(); }},
          {"makeOrder:", Kind::Record, [this](const Value& v) { makeOrder(v); }},
          {"openNewPage:", Kind::Text, [this](const Value& v) { openNewPage(v); }},
          {"goHome", Kind::None, [this](const Value&) { goHome(); }}});
}

void RQBaseWebViewController::viewDidLoad() {
  origin_ = bridgeOrigin();
  VKWebViewController::viewDidLoad();
}

std::string partnerHostOrigin(const std::string& address) {
  auto u = platform::web::WebUrl::parse(address);
  if (!u || u->scheme != "https" || u->authority.empty()) return {};
  const auto& hosts = Deployment::current().partnerHosts;
  return std::find(hosts.begin(), hosts.end(), u->host()) == hosts.end() ? std::string() : u->origin();
}

std::string partnerSiteOrigin(const std::string& address) {
  const std::string origin = partnerHostOrigin(address);
  if (origin.empty()) return {};
  for (const auto& [kind, site] : Deployment::current().partnerSites)
    if (originOf(site) == origin) return origin;
  return {};
}

std::string RQBaseWebViewController::bridgeOrigin() const {
  if (!origin_.empty()) return origin_;
  return partnerSiteOrigin(rootUrl());
}

void RQBaseWebViewController::webViewDidStartLoad(platform::web::WebView& view) {
  VKWebViewController::webViewDidStartLoad(view);
  addMyselfJS();
}

void RQBaseWebViewController::webViewDidFinishLoad(platform::web::WebView& view) {
  addMyselfJS();
  VKWebViewController::webViewDidFinishLoad(view);
}

void RQBaseWebViewController::getUserInfo() {
  std::weak_ptr<platform::ViewController> weak = shared_from_this();
  ModelUserInfo::checkLoginStatus([weak](const Value&) {
    if (auto vc = std::dynamic_pointer_cast<RQBaseWebViewController>(weak.lock())) vc->userInfoBack();
  });
}

void RQBaseWebViewController::goHome() { popToRoot(*this); }

void RQBaseWebViewController::answerUserInfo() { answerUserInfoIn(*this); }

void RQBaseWebViewController::fillOrder(const Value& order, const std::string& merchantName,
                                        const std::string& merchantId, bool amountInYuan) {
  fillOrderFrom(*this, order, merchantName, merchantId, amountInYuan);
}

void RQBaseWebViewController::answerOrderResult(bool succeeded) { answerOrderResultIn(*this, succeeded); }

void CaiPiaoWebViewController::viewDidLoad() {
  setRootUrl(partnerSite("lottery"));
  RQBaseWebViewController::viewDidLoad();
}

std::string CaiPiaoWebViewController::bridgeOrigin() const { return originOf(partnerSite("lottery")); }

void CaiPiaoWebViewController::makeOrder(const Value& order) { fillOrder(order, "彩票支付", "0013000001", false); }

void EShopViewController::viewDidLoad() {
  std::string site = partnerSite("eshop");
  setRootUrl(site.empty() ? site : site + "goods/list?v=2");
  RQBaseWebViewController::viewDidLoad();
}

std::string EShopViewController::bridgeOrigin() const { return originOf(partnerSite("eshop")); }

void EShopViewController::makeOrder(const Value& order) { fillOrder(order, "EShop支付", "0008000001", true); }

MovieViewController::MovieViewController()
    : bridge_(std::vector<Fn>{{"getUserInfo", "getUserInfo", Form::Null},
                              {"makeFilmOrder", "makeFilmOrder:", Form::Verbatim},
                              {"goHome", "goHome", Form::Null}},
              std::vector<JSBridge::Operation>{
                  {"getUserInfo", Kind::None, [this](const Value&) { getUserInfo(); }},
                  {"makeFilmOrder:", Kind::Record, [this](const Value& v) { makeFilmOrder(v); }},
                  {"goHome", Kind::None, [this](const Value&) { goHome(); }}}) {
  setIsToolBarShow(true);
  setHideNavBar(true);
  setHideOpenToSafri(true);
}

MovieViewController::~MovieViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void MovieViewController::viewDidLoad() {
  std::string site = partnerSite("cinema");
  setRootUrl(site.empty() ? site : site + "movie_home.html?utm_campaign=lumo&utm_medium=app&utm_source=lumo");
  VKWebViewController::viewDidLoad();
  view().setBackgroundColor(brandColor());
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, kOrderSucceedNotice, [weak](const platform::Notification&) {
        if (auto self = std::dynamic_pointer_cast<MovieViewController>(weak.lock())) self->orderSucceed();
      });
}

// One answer per order of this page: a second notice, or a notice after the payment flow's
// failure, would otherwise tell the page a second and contrary outcome of the same order.
bool MovieViewController::takeOwnOrder() {
  auto record = ModelRQOrder::shareModelOrder();
  if (record->viewController.get() != dynamic_cast<UiTarget*>(this) || record->merchantId != "0005000001") return false;
  std::string order = record->orderDesc.value_or("");
  if (order.empty() || order == answeredOrder_) return false;
  answeredOrder_ = order;
  return true;
}

void MovieViewController::orderPaySucceed(bool succeeded) {
  if (takeOwnOrder()) answerOrderResultIn(*this, succeeded);
}

void MovieViewController::orderSucceed() {
  if (!takeOwnOrder()) return;
  if (auto* nav = navigationController()) {
    auto keep = shared_from_this();
    nav->popToViewController(this, true);
  }
  answerOrderResultIn(*this, true);
}

std::string MovieViewController::bridgeOrigin() const { return originOf(partnerSite("cinema")); }

void MovieViewController::webViewDidStartLoad(platform::web::WebView&) { addMyselfJS(); }

void MovieViewController::webViewDidFinishLoad(platform::web::WebView& view) {
  VKWebViewController::webViewDidFinishLoad(view);
  addMyselfJS();
}

void MovieViewController::getUserInfo() { answerUserInfoIn(*this); }

void MovieViewController::goHome() { popToRoot(*this); }

void MovieViewController::makeFilmOrder(const Value& order) {
  fillOrderFrom(*this, order, "电影票支付", "0005000001", true);
}

}  // namespace lumo
