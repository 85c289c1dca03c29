#pragma once
// The photo picker object: shows the platform's picture picker (photo library, camera or saved
// photos, editing allowed) from the key window's root screen, hands the chosen picture to its
// delegate and dismisses the picker. It keeps itself alive from showImagePicker until the person
// has chosen or cancelled; the caller holds no reference.
#include <memory>

#include "platform/ui/ImagePickerController.h"

namespace lumo {

class VKImagePicker;

class VKImagePickerDelegate {
 public:
  virtual ~VKImagePickerDelegate() = default;
  virtual void vKImagePicker(VKImagePicker&, const platform::media::PickedImage&) {}
};

class VKImagePicker : public platform::ImagePickerControllerDelegate,
                      public std::enable_shared_from_this<VKImagePicker> {
 public:
  // Source types as the platform numbers them: 0 photo library, 1 camera, 2 saved photos.
  static void showImagePicker(std::weak_ptr<VKImagePickerDelegate> delegate, int pickType);
  void showImagePicker_(std::weak_ptr<VKImagePickerDelegate> delegate, int pickType);

  // Not owned: null once the delegate is gone.
  std::shared_ptr<VKImagePickerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<VKImagePickerDelegate> delegate) { delegate_ = std::move(delegate); }

  void imagePickerController_didFinishPickingMediaWithInfo(platform::ImagePickerController& picker,
                                                           const platform::media::PickedImage& info) override;
  void imagePickerControllerDidCancel(platform::ImagePickerController& picker) override;

 private:
  void finish(platform::ImagePickerController& picker);

  std::weak_ptr<VKImagePickerDelegate> delegate_;
  std::shared_ptr<VKImagePicker> self_;  // alive while the picker is on screen
};

}  // namespace lumo
