/*
 * Keeps an in-memory record of a messaging client: the registered id, the requests sent and the
 * callback URLs accepted. Sending and callback handling both depend on an earlier successful
 * registerApp. One mutex guards all the state, and the getters return copies, so callers never
 * hold references into it.
 */
#include "platform/sys/MessagingService.h"

#include <cstdlib>

#include "platform/core/Singletons.h"

namespace lumo::platform {

MessagingService& MessagingService::shared() {
  static MessagingService* service = [] {
    auto* s = new MessagingService();  // lives for the process
    // Registered inside the static's initialiser, so it happens once, on first use.
    Singletons::registerReset("platform.MessagingService", [s] { s->reset(); });
    return s;
  }();
  return *service;
}

bool MessagingService::registerApp(const std::string& appId) {
  std::lock_guard g(mutex_);
  // Counts attempts, not successes: an empty id raises the count but leaves an earlier id
  // registered.
  ++registrations_;
  if (appId.empty()) return false;
  appId_ = appId;
  return true;
}

std::optional<std::string> MessagingService::registeredAppId() const {
  std::lock_guard g(mutex_);
  return appId_;
}

int MessagingService::registrationCount() const {
  std::lock_guard g(mutex_);
  return registrations_;
}

bool MessagingService::isAppInstalled() const {
  std::lock_guard g(mutex_);
  return installed_;
}

bool MessagingService::isApiSupported() const {
  std::lock_guard g(mutex_);
  return installed_ && supported_;
}

bool MessagingService::sendReq(const MessagingSendRequest& request) {
  std::lock_guard g(mutex_);
  // A refused request is not recorded, so sent_ holds accepted ones only.
  if (!appId_ || !installed_ || !supported_) return false;
  sent_.push_back(request);
  return true;
}

std::vector<MessagingSendRequest> MessagingService::sentRequests() const {
  std::lock_guard g(mutex_);
  return sent_;
}

bool MessagingService::handleOpenURL(const std::string& url, MessagingReceiver* receiver) {
  MessagingResponse response;
  {
    std::lock_guard g(mutex_);
    const auto colon = url.find("://");
    // The messaging app answers a share under its own scheme "weixin" (which the application's URL entry
    // hands on) or under the registered id; anything else is not one of its callbacks.
    const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    if (!appId_ || colon == std::string::npos || (scheme != *appId_ && scheme != "weixin")) return false;
    handled_.push_back(url);
    const auto q = url.find('?');
    if (q != std::string::npos) {
      const std::string query = url.substr(q + 1);
      size_t start = 0;
      while (start <= query.size()) {
        const auto amp = query.find('&', start);
        const std::string pair =
            query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (pair.rfind("errCode=", 0) == 0) response.errCode = std::atoi(pair.c_str() + 8);
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
  }
  // Called after the lock is released: the mutex is not recursive, so a receiver that called back
  // into the service would otherwise block on it.
  if (receiver) receiver->onResp(response);
  return true;
}

std::vector<std::string> MessagingService::handledUrls() const {
  std::lock_guard g(mutex_);
  return handled_;
}

void MessagingService::setAppInstalled(bool installed) {
  std::lock_guard g(mutex_);
  installed_ = installed;
}

void MessagingService::setApiSupported(bool supported) {
  std::lock_guard g(mutex_);
  supported_ = supported;
}

// Must restore the same defaults as the member initialisers in the class.
void MessagingService::reset() {
  std::lock_guard g(mutex_);
  appId_.reset();
  registrations_ = 0;
  installed_ = true;
  supported_ = true;
  sent_.clear();
  handled_.clear();
}

}  // namespace lumo::platform
