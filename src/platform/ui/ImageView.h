#pragma once
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace lumo::platform {

// Shows a picture; records the picture's name or URL.
class ImageView : public View {
 public:
  ImageView() { setUserInteractionEnabled(false); }
  explicit ImageView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }
  explicit ImageView(ImageRef img) : image_(std::move(img)) {
    setUserInteractionEnabled(false);
    if (image_) setFrame(Rect({0, 0}, image_->size()));
  }

  const ImageRef& image() const { return image_; }
  void setImage(ImageRef img) { image_ = std::move(img); }
  const ImageRef& highlightedImage() const { return highlighted_; }
  void setHighlightedImage(ImageRef img) { highlighted_ = std::move(img); }
  bool isHighlighted() const { return isHighlighted_; }
  void setHighlighted(bool h) { isHighlighted_ = h; }
  // Shows `placeholder`, then the picture at `url` once the picture loader has it (http and https
  // addresses only; any other address just keeps the placeholder).
  const std::string& imageUrl() const { return url_; }
  void setImageUrl(std::string url, ImageRef placeholder = nullptr);

  const std::vector<ImageRef>& animationImages() const { return animation_; }
  void setAnimationImages(std::vector<ImageRef> imgs) { animation_ = std::move(imgs); }
  void startAnimating() { animating_ = true; }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }

  Size sizeThatFits(Size s) const override { return image_ ? image_->size() : Size{}; }
  std::string kind() const override { return "image"; }
  std::string displayText() const override;

 private:
  ImageRef image_, highlighted_;
  bool isHighlighted_ = false;
  std::string url_;
  std::vector<ImageRef> animation_;
  bool animating_ = false;
};

}  // namespace lumo::platform
