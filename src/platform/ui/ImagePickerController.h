#pragma once
// The platform's picture picker screen over the picture sources of media::ImagePickerDevice:
// presented modally, it waits for the person's picture (or cancel) and tells its delegate. The
// presenter dismisses it.
#include <memory>
#include <string>

#include "platform/media/ImagePickerDevice.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class ImagePickerController;

class ImagePickerControllerDelegate : public Weakable {
 public:
  virtual void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController&,
                                                                   const media::PickedImage&) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public ViewController {
 public:
  ImagePickerController();

  static bool isSourceTypeAvailable(media::PickerSourceType source) {
    return media::ImagePickerDevice::isSourceTypeAvailable(source);
  }

  media::PickerSourceType sourceType() const { return source_; }
  void setSourceType(media::PickerSourceType source) { source_ = source; }
  // The camera a camera picker uses (the front one for a portrait, where there is one).
  media::CameraDevice cameraDevice() const { return camera_; }
  void setCameraDevice(media::CameraDevice camera) { camera_ = camera; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  ImagePickerControllerDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(ImagePickerControllerDelegate* d) { delegate_.reset(d); }

  void loadView() override;
  void viewDidAppear(bool animated) override;

 private:
  // What the screen asks of the person; a picture chosen that cannot be read is told below it.
  std::string hintText() const;
  media::PickerSourceType source_ = media::PickerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  media::CameraDevice camera_ = media::CameraDevice::Rear;
  WeakRef<ImagePickerControllerDelegate> delegate_;
};

}  // namespace lumo::platform
