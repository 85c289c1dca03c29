#pragma once
// Stand-in for the messaging service's client library: registration of the application id, the
// installed-app check, sending requests and handing incoming callback URLs to the library. It
// records what was registered and sent; tests script whether the messaging app is installed and
// supports calls.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::platform {

struct MessagingMediaMessage {
  std::string title;
  std::string description;
  Bytes thumbnail;
  // One media object: "picture" (data), "webpage" (url), "music" (url, dataUrl), "video" (url).
  std::string kind;
  Bytes data;
  std::string url;
  std::string dataUrl;
};

struct MessagingSendRequest {
  bool isText = false;
  std::string text;
  MessagingMediaMessage message;
  int scene = 0;
};

struct MessagingResponse {
  int errCode = 0;
  std::string errStr;
};

// Receives what the service calls the application with; optional operations.
class MessagingReceiver {
 public:
  virtual ~MessagingReceiver() = default;
  virtual void onReq(const Value& request) {}
  virtual void onResp(const MessagingResponse& response) {}
};

class MessagingService {
 public:
  static MessagingService& shared();

  bool registerApp(const std::string& appId);
  std::optional<std::string> registeredAppId() const;
  int registrationCount() const;

  bool isAppInstalled() const;
  bool isApiSupported() const;
  // Sends when registered and the messaging app can take calls; false otherwise.
  bool sendReq(const MessagingSendRequest& request);
  std::vector<MessagingSendRequest> sentRequests() const;

  // A callback URL belongs to the library when its scheme is the registered application id; the
  // receiver then gets a response whose code is the URL's "errCode" query value (0 when absent).
  bool handleOpenURL(const std::string& url, MessagingReceiver* receiver);
  std::vector<std::string> handledUrls() const;

  // Device side.
  void setAppInstalled(bool installed);
  void setApiSupported(bool supported);
  void reset();

 private:
  MessagingService() = default;
  mutable std::mutex mutex_;
  std::optional<std::string> appId_;
  int registrations_ = 0;
  bool installed_ = true;
  bool supported_ = true;
  std::vector<MessagingSendRequest> sent_;
  std::vector<std::string> handled_;
};

}  // namespace lumo::platform
