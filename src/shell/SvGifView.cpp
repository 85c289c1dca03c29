/*
 * Decodes a GIF file into frames and delays at construction and turns them into a key-frame
 * animation on request. startGif derives its timing from the stored delays, and stopGif drops the
 * animation but keeps the frames, so it can start again.
 */
#include "shell/SvGifView.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/media/ImageCodec.h"

namespace lumo {

using namespace lumo::platform;

namespace {
std::optional<media::Bytes> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return media::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

SvGifView::SvGifView(Point center, const std::string& filePath) {
  if (!filePath.empty()) getFrameInfo(filePath, frames_, delays_, &totalTime_, &width_, &height_);
  // A 200 by 100 picture gives a 120 by 60 view. The centre is set afterwards, since it places a
  // frame whose size is already known.
  setFrame(Rect(0, 0, 0.6 * width_, 0.6 * height_));
  setCenter(center);
}

std::vector<media::Bitmap> SvGifView::framesInGif(const std::string& filePath) {
  std::vector<media::Bitmap> frames;
  std::vector<double> delays;
  getFrameInfo(filePath, frames, delays, nullptr, nullptr, nullptr);
  return frames;
}

// Results are appended and the total is added to, so callers pass empty vectors and a total of 0.
// An unreadable or undecodable file leaves the outputs untouched.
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
    frames.push_back(std::move(f.bitmap));
  }
}

void SvGifView::startGif() {
  GifAnimation a;
  double sum = 0;
  // Each key time is the frame's start as a share of the total: delays 0.1, 0.3, 0.1 give 0, 0.2,
  // 0.8.
  for (double d : delays_) {
    // Frames without any delay (total 0) would give every key time as 0 / 0, not a number.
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

}  // namespace lumo
