#include "foundation/protocol/PyConn.h"

#include <mutex>

#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/TransLogo.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::Value;

namespace {

struct Config {
  std::string baseUrl, signKey, clientVersion, appUser;
};

Config& config() {
  static Config* c = new Config;
  return *c;
}

std::recursive_mutex& region() {
  return platform::ClassLock::of("PyConn");
}

// What the reply and failure paths share: the delegate, held until one of them has run.
struct Pending {
  std::shared_ptr<PyConnDelegate> delegate;
  bool overlayRequested = false;
};

bool demandsLogin(const std::string& body) {
  return body.find("<respCode>0001</respCode>") != std::string::npos ||
         body.find("<respCode>0002</respCode>") != std::string::npos;
}

void finishWithReply(const PyRequestRef& request, const std::shared_ptr<Pending>& pending) {
  auto delegate = std::move(pending->delegate);
  if (delegate) delegate->requestFinished(request);
  if (demandsLogin(request->responseString()))
    platform::RunLoop::main().postDelayed(platform::seconds(0.5),
                                          [] { UiHooks::current().showLoginPanel(); });
  if (pending->overlayRequested && delegate) delegate->removeLoadding();
}

void finishWithFailure(const PyRequestRef& request, const std::shared_ptr<Pending>& pending) {
  auto delegate = std::move(pending->delegate);
  // The delegate hears the failure first: a payment screen marks a charge whose outcome it now
  // asks the server about, so that it is not then told the payment failed ("网络连接失败").
  if (delegate) delegate->requestFailed(request);
  auto& ui = UiHooks::current();
  ui.stopHUDmessage();
  // "网络连接失败" only where it is true: a request refused before sending never reached the
  // network, and one whose outcome the delegate is asking the server about may have gone through.
  if (request->isRefused())
    ui.showErrorMsg("请求失败，请重试！", 2.0);
  else if (!request->isOutcomeOpen())
    ui.connectdFail(delegate.get());
  if (pending->overlayRequested && delegate) delegate->removeLoadding();
}

}  // namespace

std::string PyConn::baseUrl() {
  std::lock_guard lock(region());
  return config().baseUrl;
}
void PyConn::setBaseUrl(const std::string& url) {
  std::lock_guard lock(region());
  config().baseUrl = url;
}
std::string PyConn::signKey() {
  std::lock_guard lock(region());
  return config().signKey;
}
void PyConn::setSignKey(const std::string& key) {
  std::lock_guard lock(region());
  config().signKey = key;
}
std::string PyConn::clientVersion() {
  std::lock_guard lock(region());
  return config().clientVersion;
}
void PyConn::setClientVersion(const std::string& version) {
  std::lock_guard lock(region());
  config().clientVersion = version;
}
std::string PyConn::appUser() {
  std::lock_guard lock(region());
  return config().appUser;
}
void PyConn::setAppUser(const std::string& name) {
  std::lock_guard lock(region());
  config().appUser = name;
}

PyRequestRef PyConn::AsyncRequest(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                  const std::vector<Value>& objectsAndKeys) {
  std::vector<Value> rest(objectsAndKeys.begin() + (objectsAndKeys.empty() ? 0 : 1), objectsAndKeys.end());
  Value first = objectsAndKeys.empty() ? Value() : objectsAndKeys.front();
  return AsyncRequest(std::move(delegate), url, DictionaryAdditions::dictionaryWithVaParam(first, rest));
}

PyRequestRef PyConn::AsyncRequest(std::shared_ptr<PyConnDelegate> delegate, const Value& param) {
  return AsyncRequest(std::move(delegate), ServerEndpoints::apiURLString(), param);
}

PyRequestRef PyConn::AsyncRequest(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                  const Value& param) {
  auto request = std::make_shared<PyRequest>();
  request->url_ = url;
  auto pending = std::make_shared<Pending>();
  pending->delegate = delegate;

  if (delegate && delegate->isScreen()) delegate->endEditing();

  ServerMessage message = buildMessage(param);
  request->application_ = message.application;
  if (message.busyText) {
    pending->overlayRequested = true;
    if (delegate) delegate->getLoaddingView(*message.busyText);
  }
  if (param.contains("obj_isautoclear") && delegate) delegate->addAutoClearDelegate(request);

  if (!message.refusal.empty()) {
    LOG_WARN("PyConn", "request {} refused: {}", message.application, message.refusal);
    request->refusal_ = message.refusal;
    request->error_ = platform::net::HttpError{platform::net::HttpErrorKind::Other, message.refusal};
    platform::RunLoop::main().post([request, pending] { finishWithFailure(request, pending); });
    return request;
  }
  request->postedText_ = std::move(message.text);
  LOG_DEBUG("PyConn", "posting {} to {}", request->application_, url);
  // The home screen's requests follow a login at once: connections for them are opened while the
  // login is on its way.
  if (request->application_ == "UserLogin") preconnect(url);

  // Held weakly: the transfer's callbacks own the request's ending; a request the HTTP client
  // dropped (cancelled) has nobody left to tell, and the request may hold this without a cycle.
  std::weak_ptr<PyRequest> weakRequest = request;
  std::weak_ptr<Pending> weakPending = pending;
  request->fail_ = [weakRequest, weakPending](const platform::net::HttpError& error) {
    auto r = weakRequest.lock();
    auto pending = weakPending.lock();
    if (!r || !pending || r->finished_) return;
    r->finished_ = true;
    r->error_ = error;
    if (r->id_) platform::net::HttpClient::shared().cancel(r->id_);
    finishWithFailure(r, pending);
  };

  auto send = [request, pending] {
    // Ended meanwhile by its own time-out: nothing goes out.
    if (request->finished_) return;
    auto onReply = [request, pending](const platform::net::HttpResponse& response) {
      request->fail_ = nullptr;
      request->finished_ = true;
      request->status_ = response.status;
      request->body_ = response.body;
      request->headers_ = response.headers;
      finishWithReply(request, pending);
    };
    auto onFailure = [request, pending](const platform::net::HttpError& error) {
      request->fail_ = nullptr;
      request->finished_ = true;
      request->error_ = error;
      finishWithFailure(request, pending);
    };
    // The server's certificate is validated (the HTTP client always does so): accepting any
    // certificate would hand the signed message and its password blocks to whoever answers.
    // The transfer starts once the message's serial may leave the process (at once, except for
    // the first serials of a process, whose block is still being written).
    request->id_ = platform::net::HttpClient::shared().postForm(
        request->url_, {{"requestXml", request->postedText_}}, std::move(onReply), std::move(onFailure),
        platform::Duration{0}, [](std::function<void()> start) { TransLogo::whenSafe(std::move(start)); });
  };
  // Replies are delivered on the loop that started the transfer: start it on the main loop.
  if (platform::RunLoop::isMainThread())
    send();
  else
    platform::RunLoop::main().post(std::move(send));
  return request;
}

void PyConn::preconnect(const std::string& url) {
  platform::net::HttpClient::shared().preconnect(url, kConnectionsAhead);
}

void PyRequest::setTimeOutSeconds(double seconds) {
  if (finished_ || !fail_ || seconds <= 0) return;
  // The copy holds the request weakly: a request that ended meanwhile is left alone.
  platform::RunLoop::main().postDelayed(platform::seconds(seconds), [fail = fail_] {
    fail(platform::net::HttpError{platform::net::HttpErrorKind::TimedOut,
                                  "the request's own time-out passed"});
  });
}

}  // namespace lumo
