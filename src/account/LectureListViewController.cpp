#include "account/LectureListViewController.h"

#include "account/AccountTexts.h"
#include "account/MyLectureCell.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/BaseRequest.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/HtmlDocument.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using platform::Rect;
using platform::Value;
using Form = JSBridge::Form;
using Kind = JSBridge::ArgumentKind;

namespace {

constexpr const char* kLecturePagePath = "/newsManagePlatform/jifenLesson";
constexpr const char* kOutcomePath = "/newsManagePlatform/updateInfo";
constexpr const char* kPointsShort = "抱歉您的积分不足，不能兑换课程";
constexpr double kOutcomeTimeout = 60;

const Rect kStatusSuccessFrame(10, 10, 240, 21);
const Rect kStatusFailureFrame(10, 30, 240, 21);
const Rect kSureSuccessFrame(90, 200, 80, 20);
const Rect kSureFailureFrame(90, 120, 80, 20);

}  // namespace

LectureListViewController::LectureListViewController()
    // The page's messages carry bare names; ":" joins the name when an argument comes with it.
    : bridge_({{"getUserInfo", "getUserInfo", Form::Null},
               {"makeOrder", "makeOrder", Form::Quoted},
               {"goScore", "goScore", Form::Null}},
              {{"getUserInfo", Kind::None, [this](const Value&) { getUserInfo(); }},
               {"makeOrder:", Kind::Text, [this](const Value& v) { makeOrder(v.asString()); }},
               {"goScore", Kind::None, [this](const Value&) { goScore(); }},
               {"goHome", Kind::None, [this](const Value&) { goHome(); }}},
              JSBridge::Naming::BareName) {}

std::string LectureListViewController::bridgeOrigin() const {
  auto u = platform::web::WebUrl::parse(BaseRequest::contentServerUrl("/"));
  return u && !u->authority.empty() ? u->origin() : std::string();
}

void LectureListViewController::viewDidLoad() {
  VKWebViewController::viewDidLoad();
  // The result panel over the page: the details (tag 100) hide in the failure form.
  infoView_ = std::make_shared<platform::View>(Rect(30, 120, 260, 240));
  infoView_->setOutletName("infoView");
  infoView_->setBackgroundColor(platform::Color::white(1));
  infoView_->setHidden(true);
  status_ = std::make_shared<platform::Label>(kStatusSuccessFrame);
  status_->setOutletName("status");
  details_ = std::make_shared<platform::View>(Rect(0, 40, 260, 150));
  details_->setTag(kDetailsTag);
  double y = 0;
  for (auto* label : {&personNo_, &lectureDate_, &lectureAddr_, &lectureName_}) {
    *label = std::make_shared<platform::Label>(Rect(10, y, 240, 30));
    details_->addSubview(*label);
    y += 36;
  }
  personNo_->setOutletName("personNo");
  lectureDate_->setOutletName("lectureDate");
  lectureAddr_->setOutletName("lectureAddr");
  lectureName_->setOutletName("lectureName");
  sureButton_ = std::make_shared<platform::Button>(kSureSuccessFrame);
  sureButton_->setOutletName("sureButton");
  sureButton_->setTitle(std::string("确定"));
  sureButton_->addTarget(platform::TouchUpInside, screenAction(this, &LectureListViewController::goScore),
                         this);
  infoView_->addSubview(status_);
  infoView_->addSubview(details_);
  infoView_->addSubview(sureButton_);
  view().addSubview(infoView_);

  sureButton_->setBackgroundColor(platform::Color::rgb255(0, 147, 255));
  sureButton_->setCornerRadius(6);
  sureButton_->setClipsToBounds(true);
  infoView_->setCornerRadius(6);
  infoView_->setClipsToBounds(true);
  infoView_->setBorderWidth(2);
  infoView_->setBorderColor(platform::Color::rgb(1, 0, 0));
  setHideNavBar(true);
  if (systemVersionNumber() >= 7) {
    const Rect b = view().bounds();
    // Fault mended: with the toolbar shown the page ends at the toolbar's top (minus 44 alone
    // would cover the toolbar's upper 20 points).
    const double height = b.height() - (isToolBarShow() ? 44 + 20 : 20);
    webViewRoot()->setFrame(Rect(0, 20, b.width(), height));
  }
  // The strip behind the status bar takes the page's blue (the navigation bar is hidden).
  auto statusStrip = std::make_shared<platform::View>(Rect(0, 0, view().bounds().width(), 20));
  statusStrip->setOutletName("statusBarBackground");
  statusStrip->setBackgroundColor(platform::Color::rgb255(0, 147, 255));
  statusStrip->setAutoresizingMask(platform::FlexibleWidth);
  view().addSubview(statusStrip);
  loadUrl(BaseRequest::contentServerUrl(kLecturePagePath));
}

void LectureListViewController::webViewDidStartLoad(platform::web::WebView& web) {
  VKWebViewController::webViewDidStartLoad(web);
  MsgHelp::defaultMsgHelp()->startHUDmessage(MsgHelp::kBusyText, &view());
}

void LectureListViewController::webViewDidFinishLoad(platform::web::WebView& web) {
  // Only the content server's own page gets the bridge: another page (a link followed) could read
  // the user's number and spend the user's points.
  if (pageIsBridgeOrigin()) {
    addMyselfJS();
    web.evaluate("_jsInserted()");
  }
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  VKWebViewController::webViewDidFinishLoad(web);
}

void LectureListViewController::webView_didFailLoadWithError(platform::web::WebView& web,
                                                             const std::string& error) {
  // Fault mended: a failed load would leave "加载中..." for good, with no navigation bar to leave by.
  MsgHelp::defaultMsgHelp()->stopHUDmessage();
  VKWebViewController::webView_didFailLoadWithError(web, error);
}

void LectureListViewController::getUserInfo() {
  answerPage("getUserInfoBack",
             Value::dict({{"userName", ModelUserInfo::getUserInfoDic().getString("mobileNo")}}));
}

std::optional<int64_t> LectureListViewController::orderAmount(const std::string& order) {
  const size_t bar = order.find('|');
  // Unsafe input: no "|" gives no amount, and an exchange without its order id spends points for no lecture.
  if (bar == std::string::npos || bar == 0) return std::nullopt;
  std::string amount = order.substr(bar + 1);
  if (size_t next = amount.find('|'); next != std::string::npos) amount.resize(next);
  // Whole points; a fraction is dropped.
  const std::string whole = amount.substr(0, amount.find('.'));
  // Unsafe input: an amount too long to read would overflow and send a wrong sum.
  if (whole.empty() || whole.size() > 9) return std::nullopt;
  // Unsafe input: an amount that is no number (or a negative one) would exchange a sum the page never showed.
  for (char c : whole)
    if (c < '0' || c > '9') return std::nullopt;
  // Unsafe input: a fraction that is no number ("5.x") marks an amount the page never wrote as such.
  for (char c : amount.substr(whole.size() + (whole.size() < amount.size() ? 1 : 0)))
    if (c < '0' || c > '9') return std::nullopt;
  const int64_t points = std::stoll(whole);
  if (points <= 0) return std::nullopt;  // unsafe input: an exchange of no points buys a lecture for nothing
  return points * 100;
}

void LectureListViewController::makeOrder(const std::string& order) {
  // One exchange at a time: a second tap while the first is asked or on its way sends nothing (a
  // double tap would otherwise spend the points twice).
  if (exchanging_) return;
  auto amount = orderAmount(order);
  // Unsafe input: an order without a positive whole amount would exchange 0 or a negative sum.
  if (!amount) return;
  exchanging_ = true;
  // A decision of the hardening issue: points are spent only after the user confirms here, so that
  // a page cannot spend them unasked.
  auto ask = platform::AlertView::make(
      "确认兑换", "兑换该课程将使用" + std::to_string(*amount / 100) + "积分，确定兑换吗？", nullptr,
      std::string("取消"), {"确定"});
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  ask->setDismissHandler([weak, order, amount = *amount](platform::AlertView&, int index) {
    auto screen = std::dynamic_pointer_cast<LectureListViewController>(weak.lock());
    if (!screen) return;
    if (index != 1) {
      screen->exchanging_ = false;
      return;
    }
    screen->sendExchange(order, amount);
  });
  ask->show();
}

void LectureListViewController::sendExchange(const std::string& order, int64_t amount) {
  PyConn::AsyncRequest(requestDelegate(), ServerEndpoints::apiURLString(),
                       Value::dict({{"application", "PointsExchange"},
                                    {"merchantId", kMerchantId},
                                    {"productId", "0000000000"},
                                    {"orderId", order.substr(0, order.find('|'))},
                                    {"mobileNo", ModelUserInfo::getUserInfoDic().getString("mobileNo")},
                                    {"orderAmt", std::to_string(amount)}}));
}

void LectureListViewController::requestFailed(const PyRequestRef&) {
  // A failed connection ends the exchange in flight too, else the page could never buy again.
  exchanging_ = false;
}

void LectureListViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    exchanging_ = false;
    showErrorMsg(kNetworkErrorText);
    platform::RunLoop::main().postDelayed(
        platform::seconds(2.0),
        screenAction(static_cast<LumoViewController*>(this), &LumoViewController::goBack), this, "goBack");
    return;
  }
  // Any reply ends the exchange, but the one-at-a-time flag is cleared when its report ends (it
  // always ends, 60 s at most): a second exchange before that would be reported ahead of the first.
  handleMakeOrder(*reply);
}

void LectureListViewController::handleMakeOrder(const Value& reply) {
  const std::string respCode = reply.getString("respCode");
  // The operator's order id is escaped: a "&" or "#" in it must not change the report's query.
  const std::string url = BaseRequest::contentServerUrl(kOutcomePath) +
                          "?orderId=" + platform::net::HttpClient::urlEncode(reply.getString("orderId")) +
                          "&status=" + platform::net::HttpClient::urlEncode(respCode == kRespOk ? "1" : "2");
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  auto self = [weak] { return std::dynamic_pointer_cast<LectureListViewController>(weak.lock()); };
  platform::net::HttpClient::shared().get(
      url,
      [self, respCode](const platform::net::HttpResponse& response) {
        if (auto screen = self()) {
          screen->exchanging_ = false;
          screen->handleResult(dictionaryWithContentsOfJSONURLString(response.body), respCode);
        }
      },
      [self](const platform::net::HttpError& error) {
        auto screen = self();
        if (!screen) return;
        screen->exchanging_ = false;
        // The platform's transport error may come without a description: an empty alert would
        // say nothing.
        platform::AlertView::make("", error.message.empty() ? "请求失败" : error.message, screen.get(),
                                  std::string("确定"))
            ->show();
      },
      platform::seconds(kOutcomeTimeout));
}

std::optional<Value> LectureListViewController::dictionaryWithContentsOfJSONURLString(
    const std::string& text) {
  return Value::parseJson(text);
}

void LectureListViewController::layOutPanel(bool success) {
  details_->setHidden(!success);
  status_->setFrame(success ? kStatusSuccessFrame : kStatusFailureFrame);
  sureButton_->setFrame(success ? kSureSuccessFrame : kSureFailureFrame);
}

void LectureListViewController::handleResult(const std::optional<Value>& answer,
                                             const std::string& respCode) {
  infoView_->setHidden(false);
  view().bringSubviewToFront(infoView_.get());
  const Value record = answer && answer->isDict() ? *answer : Value::dict();
  // "%@" of an answer value, as the phone formats any value: the platform's null text for a
  // missing key (also of an answer that is not JSON), "<null>" for a null, 1 or 0 for a flag.
  auto text = [&record](const char* key) -> std::string {
    const Value* v = record.find(key);
    if (!v) return "(null)";
    if (v->isNull()) return "<null>";
    if (v->isBool()) return v->asBool() ? "1" : "0";
    return MyLectureCell::text(record, key);
  };
  if (text("status") == kBought) {
    // A success after a failure on the same screen shows the panel's success form again.
    layOutPanel(true);
    status_->setText("恭喜您课程兑换成功");
    personNo_->setText(text("pnumber"));
    lectureDate_->setText(text("lessonTime"));
    lectureAddr_->setText(text("lessonAddr"));
    lectureName_->setText(text("lessonName"));
    return;
  }
  layOutPanel(false);
  status_->setText(respCode == "0051" ? kPointsShort : text("status"));
}

void LectureListViewController::alertView_clickedButtonAtIndex(platform::AlertView&, int) {
  goScore();
}

void LectureListViewController::goScore() {
  auto* nav = navigationController();
  if (!nav) return;  // crash mended: a page shown outside a navigation stack has no stack to return in
  nav->setNavigationBarHidden(false, false);
  const auto& stack = nav->viewControllers();
  if (stack.size() < 2) {
    // Crash mended: a stack of one screen has no second screen to return to.
    nav->popToRootViewControllerAnimated(true);
    return;
  }
  nav->popToViewController(stack[1].get(), true);
}

}  // namespace lumo
