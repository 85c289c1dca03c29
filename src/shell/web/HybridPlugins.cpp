#include "shell/web/HybridPlugins.h"

#include "foundation/protocol/StringEncodings.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/RunLoop.h"
#include "shell/LumoAppDelegate.h"
#include "shell/VKNavigationController.h"

namespace lumo {
namespace {

using platform::Value;
using platform::web::HybridCommand;
using platform::web::HybridResult;
using platform::web::HybridStatus;

constexpr auto kAjaxExpiry = platform::seconds(30);
constexpr const char* kPluginErrorText = "Error";
// Fields of a page's request that the page may not set: its "token" and "phone" would send the
// request in a name the page chose instead of the session's, and its "encodetype" would have the
// application make password blocks of text typed into web content.
constexpr const char* kPageMayNotSend[] = {"token", "phone", "encodetype"};

// The login record as pages may see it: without the session token, which is never handed to web
// content (a page's script could send it anywhere).
Value recordForPage(const Value& record) {
  Value copy = record;
  if (copy.isDict()) {
    Value::Dict d = copy.asDict();
    d.erase("token");
    copy = Value(std::move(d));
  }
  return copy;
}

void answerUserRecord(platform::web::HybridPlugin& plugin, const HybridCommand& command) {
  std::string callbackId = command.callbackId;
  auto* self = &plugin;
  auto owner = plugin.viewController();
  std::weak_ptr<platform::web::HybridViewController> weakOwner = owner;
  ModelUserInfo::oldUserInfo([self, weakOwner, callbackId](const Value& record) {
    // The plug-in lives only as long as its container screen: once that has gone, `self` has too.
    // Without the token: the session token is never handed to web content.
    if (weakOwner.lock()) self->sendPluginResult({HybridStatus::OK, recordForPage(record)}, callbackId);
  });
}

}  // namespace

void TvCDVViewController::viewDidLoad() {
  HybridViewController::viewDidLoad();
  if (systemVersionNumber() <= 6.99) return;
  setEdgesForExtendedLayout(0);
  setExtendedLayoutIncludesOpaqueBars(false);
}

ConnectionPlugin::ConnectionPlugin() {
  addAction("safeAjax", [this](const HybridCommand& c) { safeAjax(c); });
}

size_t ConnectionPlugin::pendingCount() {
  std::lock_guard g(mutex_);
  return pending_.size();
}

void ConnectionPlugin::answerError(const std::string& callbackId) {
  sendPluginResult({HybridStatus::ERROR, Value(kPluginErrorText)}, callbackId);
}

void ConnectionPlugin::safeAjax(const HybridCommand& command) {
  // The work runs on a background thread of the container; it builds and sends the message only
  // (the request layer starts the transfer on the main loop and answers there), and the pending
  // list it writes is guarded. Results reach the page through sendPluginResult, which delivers on
  // the main loop.
  auto self = shared_from_this();
  platform::web::HybridPlugin::runInBackground([self, command] {
    Value param = command.argumentAtIndex(1);
    // Item 1 not a dictionary: answered ERROR. A dictionary with no operation name is not a server
    // message either: posted, it would reach the server as the operation ".Req" from page script.
    if (!param.isDict() || !param["application"].isString()) {
      self->answerError(command.callbackId);
      return;
    }
    Value::Dict fields = param.asDict();
    // Dropped: a page's own token/phone/encodetype would send in a name or make blocks it chose.
    for (const char* key : kPageMayNotSend) fields.erase(key);
    // Recorded under the guard in the same step as it is sent: no reply can come before.
    std::lock_guard g(self->mutex_);
    auto request = PyConn::AsyncRequest(self, PyConn::baseUrl(), Value(std::move(fields)));
    self->pending_.push_back({request, command.callbackId, platform::Clock::now()});
  });
}

std::string ConnectionPlugin::takePending(const PyRequestRef& request) {
  std::lock_guard g(mutex_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->request == request) {
      std::string id = it->callbackId;
      pending_.erase(it);
      return id;
    }
  }
  return {};
}

void ConnectionPlugin::requestFinished(const PyRequestRef& request) {
  std::string callbackId = takePending(request);
  auto reply = PyConn::parseRequest(*request);
  if (!callbackId.empty()) {
    if (!reply) {
      // An unreadable reply answers its call at once with "Error", where leaving it pending would
      // answer it only at the next readable reply more than 30 s later, and never when none comes:
      // the page's failure callback would not run, and a page that waits for it (a spinner, a
      // disabled button) would stay stuck. The reply is final, so nothing is lost by answering.
      answerError(callbackId);
    } else {
      const Value& r = *reply;
      bool ok = r["respCode"].isString() && r["respCode"].asString() == "0000";
      sendPluginResult({ok ? HybridStatus::OK : HybridStatus::ERROR, *reply}, callbackId);
    }
  }
  if (!reply) return;
  std::vector<std::string> expired;
  {
    std::lock_guard g(mutex_);
    auto now = platform::Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (now - it->sent > kAjaxExpiry) {
        expired.push_back(it->callbackId);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& id : expired) answerError(id);
}

void ConnectionPlugin::requestFailed(const PyRequestRef& request) {
  std::string callbackId = takePending(request);
  if (!callbackId.empty()) answerError(callbackId);
}

SafePayClass::SafePayClass() {
  addAction("doPay", [this](const HybridCommand& c) { pay(c, "app"); });
  addAction("doService", [this](const HybridCommand& c) { pay(c, "sdk"); });
  addAction("callSafepayService", [](const HybridCommand&) {});
}

void SafePayClass::pay(const HybridCommand& command, const char* role) {
  Value fields = command.argumentAtIndex(0);
  auto app = LumoAppDelegate::defaultDelegate();
  auto scheme = app ? app->schemes().find(role) : std::map<std::string, std::string>::const_iterator();
  // No dictionary in item 0: answered ERROR. Without the delegate or its scheme no payment address
  // can be made, and the page would wait for good for an outcome: answered ERROR as well.
  if (!fields.isDict() || !app || scheme == app->schemes().end() || scheme->second.empty()) {
    sendPluginResult({HybridStatus::ERROR, Value(kPluginErrorText)}, command.callbackId);
    return;
  }
  // The dictionary's form encoding (spaces dropped; letters, digits and & ( ) - . ; = @ _ kept),
  // except that "&" is escaped too: left bare it would cut the field short at the URL entry and
  // lose the rest of the page's value.
  auto encode = [](const std::string& text) {
    std::string out;
    for (char c : UrlEncoding::encodeurl(text)) out += c == '&' ? std::string("%26") : std::string(1, c);
    return out;
  };
  std::string query;
  for (auto& [key, value] : fields.asDict()) {
    if (!query.empty()) query += "&";
    std::string text = value.isString() ? value.asString() : value.toJsonString();
    query += encode(key) + "=" + encode(text);
  }
  std::string url = scheme->second + "://lumo.pay/pay?" + query;
  app->setCdvPlugin(shared_from_this());
  app->application_handleOpenURL(url);
}

UserInfoClass::UserInfoClass() {
  addAction("getInfo", [this](const HybridCommand& c) { answerUserRecord(*this, c); });
}

WebAppContext::WebAppContext() {
  addAction("userCache", [this](const HybridCommand& c) { answerUserRecord(*this, c); });
  addAction("login", [](const HybridCommand&) {
    // No delegate before start-up or after shut-down: calling through none would crash.
    if (auto app = LumoAppDelegate::defaultDelegate()) app->showLoginPanel();
  });
  addAction("quite", [](const HybridCommand&) {
    // No delegate before start-up or after shut-down: calling through none would crash.
    if (auto app = LumoAppDelegate::defaultDelegate()) app->home();
  });
  addAction("go", [](const HybridCommand&) {});
}

SilentPlugin::SilentPlugin(const std::vector<std::string>& actions) {
  for (auto& a : actions) addAction(a, [](const HybridCommand&) {});
}

void registerHybridPlugins() {
  using platform::web::HybridViewController;
  HybridViewController::registerPlugin("ConnectionPlugin",
                                       [] { return std::make_shared<ConnectionPlugin>(); });
  HybridViewController::registerPlugin("SafePayClass", [] { return std::make_shared<SafePayClass>(); });
  HybridViewController::registerPlugin("UserInfoClass", [] { return std::make_shared<UserInfoClass>(); });
  HybridViewController::registerPlugin("WebAppContext", [] { return std::make_shared<WebAppContext>(); });
  const std::pair<const char*, std::vector<std::string>> silent[] = {
      {"EventListener", {"addEventListener", "removeEventListener"}},
      {"Analysis", {"event", "jumpPage"}},
      {"MapPlugin", {"location", "route"}},
      {"Progress", {"open", "close"}},
      {"NavigationClass",
       {"setDefaultBackFunction", "setSlaverightTitle", "setRightIcon", "setLeftTitle", "setLeftIcon",
        "setCenterItemAction", "setRightItemAction", "setLeftItemAction", "setCenterItemTitle",
        "setRightItemTitle", "pushWindow", "popWindow", "popToRoot"}}};
  for (auto& [name, actions] : silent) {
    std::vector<std::string> list = actions;
    HybridViewController::registerPlugin(name, [list] { return std::make_shared<SilentPlugin>(list); });
  }
}

}  // namespace lumo
