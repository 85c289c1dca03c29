/*
 * Builds labels, record cells and a button with fixed colours and layout rules, a view that
 * decodes a GIF when created, and a progress bar that starts downloading when created. A download
 * goes from start to receiveResponse, which sets the expected size, then to receiveData, which
 * collects the bytes and moves the bar, and last to the delegate. forceStop and forceContinue
 * steer it through flags that the reply handling reads, and the count of bytes received gives the
 * point to resume from.
 */
#include "shell/SmallViews.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/core/RunLoop.h"
#include "platform/media/ImageCodec.h"
#include "shell/ImageUtils.h"

namespace lumo {

using namespace lumo::platform;

Color paletteColor(const char* hex) {
  return UtilsUI::colorWithHexString(hex).value_or(Color::black());
}

JXLabel::JXLabel() {
  setTextColor(paletteColor(palette::kHelpText));
  setBackgroundColor(Color::clear());
}

// Neither constructor calls the other, so a change to the colours has to be made in both.
JXLabel::JXLabel(Rect frame) : Label(frame) {
  setTextColor(paletteColor(palette::kHelpText));
  setBackgroundColor(Color::clear());
}

ZSLabel::ZSLabel() {
  setTextColor(paletteColor(palette::kRecordBrown));
}

ZSLabel::ZSLabel(Rect frame) : Label(frame) {
  setTextColor(paletteColor(palette::kRecordBrown));
}

namespace {
std::shared_ptr<Label> outletLabel(View& parent, const char* name, Rect frame, const char* colour) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(name);
  label->setTextColor(paletteColor(colour));
  parent.addSubview(label);
  return label;
}
}  // namespace

TransCell::TransCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  // The positions below are fixed for a row 320 wide: the description and date end at x 215 (15 +
  // 200), where the result begins.
  setFrame(Rect(0, 0, 320, 60));
  bgview_ = std::make_shared<View>(Rect(5, 2, 310, 56));
  bgview_->setOutletName("bgview");
  // Added before the labels, so that it lies behind them.
  contentView().addSubview(bgview_);
  descLabel_ = outletLabel(contentView(), "descLabel", Rect(15, 6, 200, 22), palette::kRecordMain);
  dateLabel_ = outletLabel(contentView(), "dateLabel", Rect(15, 32, 200, 20), palette::kRecordSecondary);
  resultLabel_ = outletLabel(contentView(), "resultLabel", Rect(215, 18, 95, 22), palette::kRecordSecondary);
}

TransDetailCell::TransDetailCell(std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setFrame(Rect(0, 0, 320, 40));
  bgView_ = std::make_shared<View>(Rect(5, 0, 310, 40));
  bgView_->setOutletName("bgView");
  contentView().addSubview(bgView_);
  nameLabel_ = outletLabel(contentView(), "nameLabel", Rect(15, 10, 100, 20), palette::kRecordSecondary);
  valueLabel_ = outletLabel(contentView(), "valueLabel", Rect(120, 10, 190, 20), palette::kRecordMain);
}

void VKButton::scaleMin(bool shrink) {
  if (!scale_) return;
  setTransform(shrink ? Transform::scale(0.9, 0.9) : Transform::identity());
}

// Without a normal-state title the picture gets the whole content. For content 100 x 50 at the
// origin, layout 0 gives the picture the top 40; for 100 x 40, layout 1 gives it the left 20. Edge
// insets are then taken off.
Rect VKButton::imageRectForContentRect(Rect c) const {
  auto title = titleForState(StateNormal);
  if (!title || title->empty()) return c;
  if (layoutType_ == 0) return insetRect(Rect(c.x(), c.y(), c.width(), 0.8 * c.height()), imageEdgeInsets());
  if (layoutType_ == 1) {
    if (c.width() >= c.height())
      return insetRect(Rect(c.x(), c.y(), c.height() / 2, c.height()), imageEdgeInsets());
    return c;
  }
  return c;
}

// Mirrors the picture's rule: without a normal-state picture the title gets everything. Content
// 100 x 50 in layout 0 puts the title at y 30 with height 20, so it overlaps the picture's lowest
// 10. Content 100 x 40 in layout 1 starts it at x 20, with width 80.
Rect VKButton::titleRectForContentRect(Rect c) const {
  if (!imageForState(StateNormal)) return c;
  if (layoutType_ == 0) return Rect(c.x(), 0.6 * c.height(), c.width(), 0.4 * c.height());
  if (layoutType_ == 1) {
    if (c.width() >= c.height()) return Rect(c.height() / 2, c.y(), c.width() - c.height() / 2, c.height());
    return c;
  }
  return c;
}

void VKButton::touchesBegan() {
  scaleMin(true);
  Button::touchesBegan();
}

void VKButton::touchesEnded() {
  scaleMin(false);
  Button::touchesEnded();
}

void VKButton::touchesCancelled() {
  scaleMin(false);
  // A cancelled touch ends the highlight here and does not go through touchesEnded.
  setHighlighted(false);
}

namespace {
// No value means the file could not be opened; an empty file gives empty bytes.
std::optional<media::Bytes> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return media::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

SvGifView::SvGifView(Point center, const std::string& filePath) {
  if (!filePath.empty()) getFrameInfo(filePath, frames_, delays_, &totalTime_, &width_, &height_);
  // The view is 0.6 of the pixel size: a GIF of 200 x 100 gives 120 x 60. The centre is set
  // afterwards, because it places a frame whose size must already be known.
  setFrame(Rect(0, 0, 0.6 * width_, 0.6 * height_));
  setCenter(center);
}

std::vector<media::Bitmap> SvGifView::framesInGif(const std::string& filePath) {
  std::vector<media::Bitmap> frames;
  std::vector<double> delays;
  getFrameInfo(filePath, frames, delays, nullptr, nullptr, nullptr);
  return frames;
}

// Appends to the lists and adds to the total, so callers pass empty lists and a total of 0. A file
// that cannot be read or decoded leaves every output as it was. The three pointers may be null,
// but the size is written only when both width and height are given.
void SvGifView::getFrameInfo(const std::string& filePath, std::vector<media::Bitmap>& frames,
                             std::vector<double>& delayTimes, double* totalTime, double* width,
                             double* height) {
  auto data = readAll(filePath);
  if (!data) return;
  auto decoded = media::decodeGifFrames(*data);
  if (!decoded) return;
  for (auto& f : *decoded) {
    delayTimes.push_back(f.delay);
    if (totalTime) *totalTime += f.delay;
    if (width && height) {
      *width = f.bitmap.width;
      *height = f.bitmap.height;
    }
    // The bitmap is moved away here, so its size has to be read before this.
    frames.push_back(std::move(f.bitmap));
  }
}

void SvGifView::startGif() {
  GifAnimation a;
  double sum = 0;
  for (double d : delays_) {
    // Each key time is the frame's start as a share of the total: delays 0.1 and 0.3 give 0 and
    // 0.25. A total of 0 gives 0 for every frame instead of a division by zero.
    a.keyTimes.push_back(totalTime_ > 0 ? sum / totalTime_ : 0);
    sum += d;
  }
  a.frameCount = frames_.size();
  a.duration = totalTime_;
  a.repeatCount = std::numeric_limits<float>::max();
  animations_[kAnimationKey] = a;
  hasContents_ = !frames_.empty();
}

void SvGifView::stopGif() {
  animations_.clear();
  // The animation stopped: the layer's contents are cleared.
  hasContents_ = false;
}

UIDownloadBar::UIDownloadBar(const std::string& url, Rect frame, double timeoutSeconds,
                             UIDownloadBarDelegate* delegate)
    : ProgressView(frame), url_(url), timeout_(timeoutSeconds), delegate_(delegate) {
  setBackgroundColor(Color::clear());
  setProgress(0);
  auto slash = url.find_last_of('/');
  auto query = url.find_first_of("?#", slash == std::string::npos ? 0 : slash);
  std::string last = slash == std::string::npos ? url : url.substr(slash + 1);
  if (query != std::string::npos && slash != std::string::npos)
    last = url.substr(slash + 1, query - slash - 1);
  localFilename_ = last;
  // Comes last, because the reply handling reads the file name and the flags.
  start(std::nullopt);
}

UIDownloadBar::~UIDownloadBar() {
  *alive_ = false;
  // The flag is already false here, so a callback that still runs returns before it touches this
  // object.
  if (id_ && !finished_ && !failed_) net::HttpClient::shared().cancel(id_);
}

int64_t UIDownloadBar::expectedSizeFromHeaders(const std::map<std::string, std::string>& headers) {
  auto number = [](const std::string& s) -> int64_t {
    try {
      size_t used = 0;
      long long v = std::stoll(s, &used);
      return v < 0 ? -1 : v;
    } catch (...) {
      return -1;
    }
  };
  // "content-range" goes first because the length of a partial reply counts only that part: "bytes
  // 512-2047/2048" gives 2048, while its "content-length" would be 1536. A total of "*" is not a
  // number and gives -1.
  if (auto it = headers.find("content-range"); it != headers.end()) {
    auto slash = it->second.find('/');
    if (slash == std::string::npos) return -1;
    return number(it->second.substr(slash + 1));
  }
  if (auto it = headers.find("content-length"); it != headers.end()) return number(it->second);
  return -1;
}

std::string UIDownloadBar::rangeHeader(double received) {
  // No decimals are printed, so 1024 gives "bytes=1024-".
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
  // The copy for requests() is taken before the request is moved into send.
  sent_.push_back(request);
  std::weak_ptr<bool> alive = alive_;
  id_ = net::HttpClient::shared().send(
      std::move(request),
      [this, alive](const net::HttpResponse& response) {
        if (!alive.lock() || !*alive.lock()) return;
        receiveResponse(response.headers);
        if (!finished_) receiveData(response.body);
        // The flag is read again after receiveData, because the delegate may call forceStop from
        // downloadBarUpdated; a stopped download is not reported as finished.
        if (!stopped_ && !finished_) {
          finished_ = true;
          if (delegate_) delegate_->downloadBar_didFinishWithData(*this, received_, localFilename_);
        }
      },
      [this, alive](const net::HttpError& error) {
        if (!alive.lock() || !*alive.lock()) return;
        failed_ = true;
        if (delegate_)
          delegate_->downloadBar_didFailWithError(
              *this, kErrorDomain, 1, error.message.empty() ? "NSURLConnection Failed" : error.message);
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
  // With the size unknown (-1) or 0 the bar stays where it is, though the delegate is still told.
  // 512 bytes of 2048 give progress 0.25 and 25 percent.
  if (expected_ > 0) {
    double progress = bytesReceived_ / static_cast<double>(expected_);
    setProgress(progress);
    percent_ = progress * 100;
  }
  if (delegate_) delegate_->downloadBarUpdated(*this);
}

void UIDownloadBar::forceStop() {
  // Only sets the flag: receiveData cancels the request and drops the piece when data next
  // arrives.
  stopped_ = true;
}

void UIDownloadBar::forceContinue() {
  stopped_ = false;
  finished_ = false;
  // The bytes already received are kept and new ones are added after them, so the range must start
  // exactly at their count.
  start(rangeHeader(bytesReceived_));
}

}  // namespace lumo
