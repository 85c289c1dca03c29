#pragma once
// An animated-picture view.
#include <map>
#include <string>
#include <vector>

#include "platform/media/Bitmap.h"
#include "platform/ui/View.h"

namespace lumo {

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

}  // namespace lumo
