#pragma once
// The plug-ins of the packaged web apps and their container screen.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Clock.h"
#include "platform/web/HybridViewController.h"

namespace lumo {

// The container screen of a web app; `viewController` is the native screen hosting it.
class TvCDVViewController : public platform::web::HybridViewController {
 public:
  void setViewController(std::weak_ptr<platform::ViewController> host) { host_ = std::move(host); }
  std::shared_ptr<platform::ViewController> viewController() const { return host_.lock(); }
  void viewDidLoad() override;

 private:
  std::weak_ptr<platform::ViewController> host_;
};

// safeAjax: an operator-server request for the page. The page's "token", "phone" and
// "encodetype" never travel (the request layer adds the session's own); OK with the reply when
// its "respCode" is "0000", ERROR with it otherwise, ERROR "Error" on failure, on an unreadable
// reply and for calls older than 30 s when another reply is read.
class ConnectionPlugin : public platform::web::HybridPlugin,
                         public PyConnDelegate,
                         public std::enable_shared_from_this<ConnectionPlugin> {
 public:
  ConnectionPlugin();
  void safeAjax(const platform::web::HybridCommand& command);
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  size_t pendingCount();

 private:
  struct Pending {
    PyRequestRef request;
    std::string callbackId;
    platform::MonoTime sent;
  };
  // Removes and returns the callback of `request` ("" when it is not pending).
  std::string takePending(const PyRequestRef& request);
  void answerError(const std::string& callbackId);
  std::mutex mutex_;  // guards pending_
  std::vector<Pending> pending_;
};

// doPay / doService: a payment through the application's own payment URL ("app" / "sdk" scheme);
// the page later hears "successOrder();" or "cancelOrder();" once.
class SafePayClass : public platform::web::HybridPlugin, public std::enable_shared_from_this<SafePayClass> {
 public:
  SafePayClass();
  void pay(const platform::web::HybridCommand& command, const char* role);
};

// getInfo: the login record without its token, when complete; otherwise no answer.
class UserInfoClass : public platform::web::HybridPlugin {
 public:
  UserInfoClass();
};

// userCache (as getInfo), login, quite (home), go (nothing).
class WebAppContext : public platform::web::HybridPlugin {
 public:
  WebAppContext();
};

// Plug-ins whose actions do nothing and answer nothing.
class SilentPlugin : public platform::web::HybridPlugin {
 public:
  explicit SilentPlugin(const std::vector<std::string>& actions);
};

void registerHybridPlugins();

}  // namespace lumo
