#include "shell/web/Fundora.h"

#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/DateText.h"
#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/HtmlDocument.h"
#include "shell/MsgHelp.h"
#include "shell/OEM.h"
#include "shell/ShellConstants.h"
#include "shell/web/BridgePages.h"

namespace lumo {
namespace {

using platform::Value;
using Form = JSBridge::Form;
using Kind = JSBridge::ArgumentKind;

constexpr const char* kOrderRefusedTitle = "订单异常";
constexpr const char* kOrderRefusedText = "当前订单不是您提交的，您无法支付。\n请重新选择该商品后并提交支付！";

std::string wealthMd5(const std::string& text) {
  return platform::crypto::hexEncode(platform::crypto::md5(std::string_view(text)), false);
}

std::string signDate() { return DateText::formatShanghai(platform::Clock::wallNow(), "yyyyMMdd"); }

// The salt is a signing key: it comes from the deployment's settings, never from the source.
std::string salt() { return Deployment::current().partnerSalt; }

std::string recordText(const Value& record, const char* key) {
  const Value& v = record[key];
  return v.isString() ? v.asString() : std::string();
}

}  // namespace

Fundora::Fundora()
    : bridge_({{"getUserInfo", "getUserInfo", Form::Null},
               {"getSeriorUserInfo", "getSeriorUserInfo:", Form::Verbatim},
               {"makeOrder", "makeOrder:", Form::Verbatim},
               {"rqnewpage", "openNewPage:", Form::Quoted},
               {"getUserLoginStatus", "getUserLoginStatus:", Form::Quoted},
               {"goHome", "goHome", Form::Null}},
              {{"getUserInfo", Kind::None, [this](const Value&) { getUserInfo(); }},
               {"getSeriorUserInfo:", Kind::None, [this](const Value& v) { getSeriorUserInfo(v); }},
               {"getUserLoginStatus:", Kind::Text, [this](const Value& v) { getUserLoginStatus(v); }},
               {"makeOrder:", Kind::Record, [this](const Value& v) { makeOrder(v); }},
               {"goHome", Kind::None, [this](const Value&) { goHome(); }}}) {
  setHideNavBar(true);
  setIsToolBarShow(false);
}

std::string Fundora::startAddress() {
  std::string site = partnerSite("wealth");
  return site.empty() ? site : site + "myAccount1";
}

std::string Fundora::bridgeOrigin() const {
  auto u = platform::web::WebUrl::parse(partnerSite("wealth"));
  return u && !u->authority.empty() ? u->origin() : std::string();
}

void Fundora::viewDidLoad() {
  // Opened by class name from a configured app item with no address, the page would stay blank
  // with no bar to leave by: the wealth site's start address stands in.
  if (rootUrl().empty()) setRootUrl(startAddress());
  VKWebViewController::viewDidLoad();
  // The platform's status bar has no view of its own to paint: the page's background shows in
  // the 20 points above the web view that the status bar takes, so it carries the brand colour.
  view().setBackgroundColor(brandColor());
}

std::string Fundora::userSign(const std::string& mobileNo) {
  // Without the deployment's salt the digest is one anyone can compute: no sign rather than a forgeable one.
  if (salt().empty()) return {};
  return wealthMd5(wealthMd5(mobileNo + "+" + signDate() + "+" + salt()));
}

std::string Fundora::loginSign(const std::string& mobileNo) {
  if (salt().empty()) return {};  // no forgeable sign without the deployment's salt (as userSign)
  return wealthMd5(mobileNo + signDate() + salt());
}

std::string Fundora::resultSign(const std::string& status, const std::string& orderDesc) {
  if (salt().empty()) return {};  // no forgeable sign without the deployment's salt (as userSign)
  return wealthMd5(status + orderDesc + salt());
}

void Fundora::webViewDidStartLoad(platform::web::WebView& view) {
  MsgHelp::defaultMsgHelp()->startHUDmessage(MsgHelp::kBusyText, &this->view());
  VKWebViewController::webViewDidStartLoad(view);
}

void Fundora::webViewDidFinishLoad(platform::web::WebView& view) {
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  // Only a page of the wealth site gets the bridge and the user's data: a page of another origin
  // reached from it (a link, a redirect) must not learn the user's number and sign.
  if (pageIsBridgeOrigin()) {
    addMyselfJS();
    view.evaluate("_jsInserted()");
    getUserInfo();
  }
  VKWebViewController::webViewDidFinishLoad(view);
}

void Fundora::webView_didFailLoadWithError(platform::web::WebView& view, const std::string& error) {
  // Removed on a failed load too: left shown, "加载中..." would cover the page for good, and this
  // screen has neither a navigation bar nor a toolbar to leave by.
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  VKWebViewController::webView_didFailLoadWithError(view, error);
}

void Fundora::getUserInfo() {
  std::weak_ptr<platform::ViewController> weak = shared_from_this();
  ModelUserInfo::checkLoginStatus([weak](const Value&) {
    if (auto vc = std::dynamic_pointer_cast<Fundora>(weak.lock())) vc->userInfoBack();
  });
}

void Fundora::userInfoBack() {
  Value record = ModelUserInfo::getUserInfoDic();
  std::string mobile = recordText(record, "mobileNo");
  answerPage("getUserInfoBack", Value::dict({{"username", Value(mobile)}, {"md5", Value(userSign(mobile))}}));
}

void Fundora::getSeriorUserInfo(const Value&) {
  Value record = ModelUserInfo::getUserInfoDic();
  answerPage("getSeriorUserInfoBack",
             Value::dict({{"mobileNo", Value(recordText(record, "mobileNo"))},
                          {"name", Value(recordText(record, "realName"))},
                          {"sex", Value("")},
                          {"email", Value(recordText(record, "email"))},
                          {"IdCardNo", Value(recordText(record, "certPid"))},
                          {"userLevel", Value(recordText(record, "authenFlag"))},
                          {"appuser", Value(OEM::valueFor("englishName").value_or(""))}}),
             ";");
}

void Fundora::getUserLoginStatus(const Value& address) {
  std::string target = address.isString() ? address.asString() : std::string();
  if (target.empty() || target == "(null)") return;
  // The signed hand-over goes only to the wealth site itself.
  auto u = platform::web::WebUrl::parse(target);
  if (!u || u->origin() != bridgeOrigin()) return;
  std::weak_ptr<platform::ViewController> weak = shared_from_this();
  ModelUserInfo::checkLoginStatus([weak, target](const Value& record) {
    auto vc = std::dynamic_pointer_cast<Fundora>(weak.lock());
    if (!vc) return;
    if (!record.isDict() || record.asDict().size() < 3) {
      vc->reloadStart();
      return;
    }
    std::string mobile = recordText(record, "mobileNo");
    Value handOver = Value::dict({{"username", Value(mobile)},
                                  {"email", Value(recordText(record, "email"))},
                                  {"sign", Value(loginSign(mobile))}});
    std::string json;
    // A "%" of the record's texts is escaped here: the load's escaping keeps what looks like an
    // escape already made, and would hand the partner "%41" in an e-mail address as "A".
    for (char c : handOver.toJsonString()) json += c == '%' ? std::string("%25") : std::string(1, c);
    std::string separator = target.find('?') != std::string::npos ? "&" : "?";
    vc->loadUrl(target + separator + "_rq_login=" + json);
  });
}

void Fundora::makeOrder(const Value& order) {
  std::string mobile = recordText(ModelUserInfo::getUserInfoDic(), "mobileNo");
  // With nobody logged in an order whose "username" is empty would match the empty number and be
  // paid for no user: refused like an order of another user.
  if (mobile.empty() || !order["username"].isString() || order["username"].asString() != mobile) {
    std::string site = partnerSite("wealth");
    // A deployment without the wealth site has no partner host to log out from.
    if (!site.empty()) loadUrl(site + "index.php?app=member&act=logout");
    MsgHelp::alertTitle(kOrderRefusedTitle, kOrderRefusedText, this);
    return;
  }
  // An amount that is missing, zero, unreadable or a fraction of a fen is refused (not ordered as
  // 0 fen, nor rounded): the page's text is outside input, and an order the user never saw priced,
  // or priced otherwise than the partner's order, must not reach the server.
  auto fen = partnerAmountInFen(order["amt"], false);
  if (!fen) {
    MsgHelp::alertTitle("提示", "订单金额不正确");
    return;
  }
  // No text of "appuser", "amt", the number, "orderId" and "productNo" with a second salt is
  // composed: nothing would use it, and a salt is a deployment secret that the source never holds.
  // Cleared before it is filled: nothing of an earlier unfinished order (its card, mall ids,
  // amounts) may reach the server with the partner's order.
  auto record = ModelRQOrder::beginHandOff();
  record->orderType = 1;
  record->merchantName = "商品支付";
  record->mobileNo = mobile;
  record->merchantId = "0014000004";
  record->productId = "0000000000";
  record->orderAmount = *fen;
  record->blesstype = partnerText(order["productNo"]);
  record->orderDesc = partnerText(order["orderId"]);
  record->orderRemark = partnerText(order["appuser"]);
  record->needHandsign = false;
  record->viewController = std::dynamic_pointer_cast<UiTarget>(shared_from_this());
  record->payTypeDics = Value::dict({{"0000001", Value("账户支付")}, {"0000000", Value("刷卡支付")}});
  goOrderView();
}

void Fundora::goHome() {
  if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void Fundora::orderPaySucceed(bool succeeded) {
  // A failed payment is answered too (status "-1", signed the same way): without it the partner's
  // page would wait for good on an order that will never be paid.
  std::string status = succeeded ? "0000" : "-1";
  std::string desc = ModelRQOrder::shareModelOrder()->orderDesc.value_or("");
  answerPage("makeOrderBack",
             Value::dict({{"status", Value(status)}, {"orderid", Value(desc)}, {"sign", Value(resultSign(status, desc))}}),
             ";");
}

void Fundora::alertView_didDismissWithButtonIndex(platform::AlertView& alert, int) {
  if (alert.title() == kOrderRefusedTitle) reloadStart();
}

void Fundora::reloadStart() {
  std::string start = startAddress();
  if (!start.empty()) loadUrl(start);  // no wealth site in this deployment: no start address to load
}

}  // namespace lumo
