#pragma once
// A progress bar that downloads a URL and reports its progress.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "platform/ui/Controls.h"

namespace lumo {

class UIDownloadBar;

class UIDownloadBarDelegate {
 public:
  virtual ~UIDownloadBarDelegate() = default;
  virtual void downloadBar_didFinishWithData_suggestedFilename(UIDownloadBar& bar, const std::string& data,
                                                               const std::string& suggestedFilename) {}
  virtual void downloadBar_didFailWithError(UIDownloadBar& bar, const std::string& domain, int code,
                                            const std::string& description) {}
  virtual void downloadBarUpdated(UIDownloadBar& bar) {}
};

// A progress bar that downloads a URL and reports its progress.
class UIDownloadBar : public platform::ProgressView {
 public:
  static constexpr const char* kErrorDomain = "UIDownloadBar Error";
  // The domain of the connection's own errors.
  static constexpr const char* kConnectionErrorDomain = "NSURLErrorDomain";
  struct Failure {
    std::string domain;
    int code;
    std::string description;
  };
  // What the delegate hears for a failed transfer: no connection made gives the bar's own error
  // ("UIDownloadBar Error", 1, "NSURLConnection Failed"); any other failure is the connection's
  // own error (time-out -1001, cancelled -999, secure connection -1200, connection lost -1005,
  // other -1) with its message.
  static Failure failureFor(const platform::net::HttpError& error);

  // Starts at once; the delegate is not owned and may be null.
  UIDownloadBar(const std::string& url, platform::Rect frame, double timeoutSeconds,
                UIDownloadBarDelegate* delegate);
  ~UIDownloadBar() override;

  // Expected size from response headers (names lower-case): "content-range" after its '/',
  // else "content-length", else -1.
  static int64_t expectedSizeFromHeaders(const std::map<std::string, std::string>& headers);
  // The "Range" header value that resumes after `received` bytes.
  static std::string rangeHeader(double received);

  void forceStop();
  void forceContinue();

  // A piece of data arrived (the whole body of a reply arrives as one piece).
  void receiveData(const std::string& piece);
  void receiveResponse(const std::map<std::string, std::string>& headers);

  // Not owned; with none, the download still runs and nothing is reported.
  UIDownloadBarDelegate* delegate() const { return delegate_; }
  void setDelegate(UIDownloadBarDelegate* delegate) { delegate_ = delegate; }
  const std::string& receivedData() const { return received_; }
  double percentComplete() const { return percent_; }
  const std::string& localFilename() const { return localFilename_; }
  int64_t expectedBytes() const { return expected_; }
  bool isFinished() const { return finished_; }
  bool isFailed() const { return failed_; }
  bool isStopped() const { return stopped_; }
  const std::vector<platform::net::HttpRequest>& requests() const { return sent_; }
  // The request of the running (or last) transfer and its connection (0 before any).
  const platform::net::HttpRequest& downloadRequest() const { return sent_.back(); }
  platform::net::RequestId downloadConnection() const { return id_; }

  bool operationIsOK = false;
  bool appendIfExist = false;
  std::string possibleFilename;

 private:
  void start(std::optional<std::string> range);

  std::string url_, localFilename_, received_;
  double timeout_;
  UIDownloadBarDelegate* delegate_;
  double bytesReceived_ = 0, percent_ = 0;
  int64_t expected_ = -1;
  bool finished_ = false, failed_ = false, stopped_ = false;
  platform::net::RequestId id_ = 0;
  std::vector<platform::net::HttpRequest> sent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumo
