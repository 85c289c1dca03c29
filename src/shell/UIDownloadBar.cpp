#include "shell/UIDownloadBar.h"

#include <cstdio>

#include "platform/core/RunLoop.h"

namespace lumo {

using namespace lumo::platform;

namespace {
// The last component of the URL's path: the query and fragment are no part of the path, and a
// trailing "/" ends the path without starting another component.
std::string lastPathComponent(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  if (auto scheme = path.find("://"); scheme != std::string::npos) {
    auto pathStart = path.find('/', scheme + 3);
    path = pathStart == std::string::npos ? std::string() : path.substr(pathStart);
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.size() <= 1) return path;
  return path.substr(path.find_last_of('/') + 1);
}
}  // namespace

UIDownloadBar::UIDownloadBar(const std::string& url, Rect frame, double timeoutSeconds,
                             UIDownloadBarDelegate* delegate)
    : ProgressView(frame), url_(url), timeout_(timeoutSeconds), delegate_(delegate) {
  setBackgroundColor(Color::clear());
  setProgress(0);
  localFilename_ = lastPathComponent(url);
  start(std::nullopt);
}

UIDownloadBar::~UIDownloadBar() {
  *alive_ = false;
  if (id_ && !finished_ && !failed_) net::HttpClient::shared().cancel(id_);
}

int64_t UIDownloadBar::expectedSizeFromHeaders(const std::map<std::string, std::string>& headers) {
  // A total of "*", no number or a negative one means the server gives no size: counting it as
  // a size would make the progress a division by 0 or below 0.
  auto number = [](const std::string& s) -> int64_t {
    try {
      long long v = std::stoll(s);
      return v < 0 ? -1 : v;
    } catch (...) {
      return -1;
    }
  };
  if (auto it = headers.find("content-range"); it != headers.end()) {
    auto slash = it->second.find('/');
    // A range without a total ("bytes 0-499") gives no size, like a missing header.
    if (slash == std::string::npos) return -1;
    return number(it->second.substr(slash + 1));
  }
  if (auto it = headers.find("content-length"); it != headers.end()) return number(it->second);
  return -1;
}

UIDownloadBar::Failure UIDownloadBar::failureFor(const net::HttpError& error) {
  using K = net::HttpErrorKind;
  if (error.kind == K::ConnectionFailed) return {kErrorDomain, 1, "NSURLConnection Failed"};
  int code = -1;
  switch (error.kind) {
    case K::TimedOut:
      code = -1001;
      break;
    case K::Cancelled:
      code = -999;
      break;
    case K::TlsFailed:
      code = -1200;
      break;
    case K::ReplyLost:
      code = -1005;
      break;
    default:
      break;
  }
  return {kConnectionErrorDomain, code, error.message.empty() ? net::toString(error.kind) : error.message};
}

std::string UIDownloadBar::rangeHeader(double received) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "bytes=%.0f-", received);
  return buf;
}

void UIDownloadBar::start(std::optional<std::string> range) {
  net::HttpRequest request;
  request.method = "GET";
  request.url = url_;
  request.headers.push_back({"Cache-Control", "no-cache"});
  if (range) request.headers.push_back({"Range", *range});
  request.timeout = seconds(timeout_);
  sent_.push_back(request);
  std::weak_ptr<bool> alive = alive_;
  id_ = net::HttpClient::shared().send(
      std::move(request),
      [this, alive](const net::HttpResponse& response) {
        if (!alive.lock() || !*alive.lock()) return;
        receiveResponse(response.headers);
        // The data and the end are reported whatever the headers said: a reply sent with
        // "Transfer-Encoding: Identity" counts as finished on its headers and still brings its body.
        receiveData(response.body);
        if (!stopped_) {
          finished_ = true;
          if (delegate_)
            delegate_->downloadBar_didFinishWithData_suggestedFilename(*this, received_, localFilename_);
        }
      },
      [this, alive](const net::HttpError& error) {
        if (!alive.lock() || !*alive.lock()) return;
        failed_ = true;
        if (delegate_) {
          Failure f = failureFor(error);
          delegate_->downloadBar_didFailWithError(*this, f.domain, f.code, f.description);
        }
      });
}

void UIDownloadBar::receiveResponse(const std::map<std::string, std::string>& headers) {
  expected_ = expectedSizeFromHeaders(headers);
  if (auto it = headers.find("transfer-encoding"); it != headers.end() && it->second == "Identity") {
    expected_ = static_cast<int64_t>(bytesReceived_);
    finished_ = true;
  }
}

void UIDownloadBar::receiveData(const std::string& piece) {
  if (stopped_) {
    if (id_) net::HttpClient::shared().cancel(id_);
    return;
  }
  received_ += piece;
  bytesReceived_ += static_cast<double>(piece.size());
  // A known size of 0 gives no progress: received / 0 would be no number.
  if (expected_ > 0) {
    double progress = bytesReceived_ / static_cast<double>(expected_);
    setProgress(progress);
    percent_ = progress * 100;
  }
  if (delegate_) delegate_->downloadBarUpdated(*this);
}

void UIDownloadBar::forceStop() {
  stopped_ = true;
}

void UIDownloadBar::forceContinue() {
  stopped_ = false;
  // The bar runs again: the end of the former transfer no longer holds until this one ends.
  finished_ = false;
  // A stopped transfer whose next piece has not arrived yet would still deliver it after the new
  // one, appending the same bytes twice: it ends here.
  if (id_) net::HttpClient::shared().cancel(id_);
  start(rangeHeader(bytesReceived_));
}

}  // namespace lumo
