#pragma once
// Small reusable views: labels and record cells in the application's fixed text colours, a button
// with its own picture and title layout and a press effect, an animated-picture view and a
// download progress bar.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Bitmap.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

// Fixed text colours of the small views.
namespace palette {
inline constexpr const char* kHelpText = "ddccff";
inline constexpr const char* kFormField = "6f7278";
inline constexpr const char* kRecordBrown = "833b17";
inline constexpr const char* kRecordMain = "3e2c5c";
inline constexpr const char* kRecordSecondary = "84799a";
}  // namespace palette

platform::Color paletteColor(const char* hex);

// Help and information label: "ddccff" on a clear background.
class JXLabel : public platform::Label {
 public:
  JXLabel();
  explicit JXLabel(platform::Rect frame);
};

class ZSLabel : public platform::Label {
 public:
  ZSLabel();
  explicit ZSLabel(platform::Rect frame);
};

// A transaction record row: description, date and result.
class TransCell : public platform::TableViewCell {
 public:
  explicit TransCell(std::string reuseIdentifier = {});
  platform::Label& descLabel() { return *descLabel_; }
  platform::Label& dateLabel() { return *dateLabel_; }
  platform::Label& resultLabel() { return *resultLabel_; }
  platform::View& bgview() { return *bgview_; }

 private:
  std::shared_ptr<platform::Label> descLabel_, dateLabel_, resultLabel_;
  std::shared_ptr<platform::View> bgview_;
};

// A name and value row of a record's details.
class TransDetailCell : public platform::TableViewCell {
 public:
  explicit TransDetailCell(std::string reuseIdentifier = {});
  platform::Label& nameLabel() { return *nameLabel_; }
  platform::Label& valueLabel() { return *valueLabel_; }
  platform::View& bgView() { return *bgView_; }

 private:
  std::shared_ptr<platform::Label> nameLabel_, valueLabel_;
  std::shared_ptr<platform::View> bgView_;
};

// A button that lays out picture and title itself (0: picture above title, 1: picture left of
// title) and shrinks to 0.9 while pressed when its scale flag is on.
class VKButton : public platform::Button {
 public:
  using platform::Button::Button;

  int layoutType() const { return layoutType_; }
  void setLayoutType(int type) { layoutType_ = type; }
  bool scaleEnabled() const { return scale_; }
  void setScaleEnable(bool enable) { scale_ = enable; }
  void scaleMin(bool shrink);

  platform::Rect imageRectForContentRect(platform::Rect content) const override;
  platform::Rect titleRectForContentRect(platform::Rect content) const override;

  void touchesBegan() override;
  void touchesEnded() override;
  void touchesCancelled();

 private:
  int layoutType_ = 0;
  bool scale_ = false;
};

// The key-frame animation an animated-picture view runs on its layer.
struct GifAnimation {
  std::string keyPath = "contents";
  std::vector<double> keyTimes;
  size_t frameCount = 0;
  double duration = 0;
  bool linear = true;
  double repeatCount = 0;
};

// Shows an animated GIF: every frame decoded at creation, animated by the layer.
class SvGifView : public platform::View {
 public:
  static constexpr const char* kAnimationKey = "gifAnimation";

  // With no file (or an unreadable one) the view is empty and animates nothing.
  SvGifView(platform::Point center, const std::string& filePath);

  // The frames of a GIF file without their delays.
  static std::vector<platform::media::Bitmap> framesInGif(const std::string& filePath);
  // Frames, delays, total time and pixel size of a GIF file (the last frame's size remains).
  static void getFrameInfo(const std::string& filePath, std::vector<platform::media::Bitmap>& frames,
                           std::vector<double>& delayTimes, double* totalTime, double* width, double* height);

  void startGif();
  void stopGif();

  const std::vector<platform::media::Bitmap>& frames() const { return frames_; }
  const std::vector<double>& frameDelayTimes() const { return delays_; }
  double totalTime() const { return totalTime_; }
  double width() const { return width_; }
  double height() const { return height_; }
  // The animations on the layer, by key; the layer's contents (null when cleared).
  const std::map<std::string, GifAnimation>& animations() const { return animations_; }
  bool hasContents() const { return hasContents_; }

 private:
  std::vector<platform::media::Bitmap> frames_;
  std::vector<double> delays_;
  double totalTime_ = 0, width_ = 0, height_ = 0;
  std::map<std::string, GifAnimation> animations_;
  bool hasContents_ = false;
};

class UIDownloadBar;

class UIDownloadBarDelegate {
 public:
  virtual ~UIDownloadBarDelegate() = default;
  virtual void downloadBar_didFinishWithData(UIDownloadBar& bar, const std::string& data,
                                             const std::string& suggestedFilename) {}
  virtual void downloadBar_didFailWithError(UIDownloadBar& bar, const std::string& domain, int code,
                                            const std::string& description) {}
  virtual void downloadBarUpdated(UIDownloadBar& bar) {}
};

// A progress bar that downloads a URL and reports its progress.
class UIDownloadBar : public platform::ProgressView {
 public:
  static constexpr const char* kErrorDomain = "UIDownloadBar Error";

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

  const std::string& receivedData() const { return received_; }
  double percentComplete() const { return percent_; }
  const std::string& localFilename() const { return localFilename_; }
  int64_t expectedBytes() const { return expected_; }
  bool isFinished() const { return finished_; }
  bool isFailed() const { return failed_; }
  bool isStopped() const { return stopped_; }
  const std::vector<platform::net::HttpRequest>& requests() const { return sent_; }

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
