#pragma once
// A tab bar's item: title, picture and selected picture, tag, and how its pictures are drawn
// (tinted by the bar, or in their own colours); the finished pictures of older system versions.
#include <string>

#include "platform/ui/Image.h"

namespace lumo::platform {

enum class ImageRenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };

class TabBarItem {
 public:
  TabBarItem(std::string title, ImageRef image, int tag)
      : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}
  TabBarItem(std::string title, ImageRef image, ImageRef selectedImage)
      : title_(std::move(title)), image_(std::move(image)), selectedImage_(std::move(selectedImage)) {}
  virtual ~TabBarItem() = default;

  const std::string& title() const { return title_; }
  const ImageRef& image() const { return image_; }
  const ImageRef& selectedImage() const { return selectedImage_; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // How the bar draws the pictures: Automatic and AlwaysTemplate tint them, AlwaysOriginal keeps
  // their own colours.
  ImageRenderingMode imageRenderingMode() const { return mode_; }
  void setImageRenderingMode(ImageRenderingMode mode) { mode_ = mode; }

  // setFinishedSelectedImage:withFinishedUnselectedImage: the pictures drawn as they are.
  void setFinishedSelectedImage_withFinishedUnselectedImage(ImageRef selected, ImageRef unselected) {
    finishedSelected_ = std::move(selected);
    finishedUnselected_ = std::move(unselected);
  }
  const ImageRef& finishedSelectedImage() const { return finishedSelected_; }
  const ImageRef& finishedUnselectedImage() const { return finishedUnselected_; }

 private:
  std::string title_;
  ImageRef image_, selectedImage_, finishedSelected_, finishedUnselected_;
  int tag_ = 0;
  ImageRenderingMode mode_ = ImageRenderingMode::Automatic;
};

}  // namespace lumo::platform
