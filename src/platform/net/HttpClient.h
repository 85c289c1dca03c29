#pragma once
// Asynchronous HTTP over libcurl, on a network thread of its own (multi interface). Callbacks
// arrive on the run loop that started the request (the main loop as a rule). Certificate
// validation is always on (chain and host name); extra CA bundles may be added.
// A connection refused, a time-out and a TLS failure are failures; any HTTP status is a reply.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"

namespace lumo::platform::net {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-case
  std::string body;
  std::string url;  // effective URL
};

enum class HttpErrorKind { ConnectionFailed, TimedOut, TlsFailed, Cancelled, Other };

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  std::string message;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;             // raw body for POST
  Duration timeout{0};          // 0: the client's default time-out
};

using RequestId = uint64_t;

class HttpClient {
 public:
  using OnReply = std::function<void(const HttpResponse&)>;
  using OnFailure = std::function<void(const HttpError&)>;

  static HttpClient& shared();

  // Default time-out for requests that give none (60 s unless set).
  void setDefaultTimeout(Duration d);
  Duration defaultTimeout() const;
  // Adds a PEM CA bundle trusted besides the system store.
  void addCaFile(const std::string& path);
  void clearCaFiles();

  RequestId send(HttpRequest request, OnReply onReply, OnFailure onFailure);
  // Form POST: fields URL-encoded as application/x-www-form-urlencoded.
  RequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                     OnReply onReply, OnFailure onFailure, Duration timeout = Duration{0});
  RequestId get(const std::string& url, OnReply onReply, OnFailure onFailure, Duration timeout = Duration{0});
  // Cancels: neither callback is called afterwards.
  void cancel(RequestId id);
  void cancelAll();
  size_t inFlight() const;

  // Percent-encoding as a form field value (space as "%20").
  static std::string urlEncode(const std::string& text);
  static std::string urlDecode(const std::string& text);

  HttpClient();
  ~HttpClient();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumo::platform::net
