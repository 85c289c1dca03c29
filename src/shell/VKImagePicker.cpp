#include "shell/VKImagePicker.h"

#include "platform/core/Log.h"
#include "platform/ui/Window.h"

namespace lumo {

using namespace lumo::platform;

namespace {
constexpr const char* kTag = "VKImagePicker";
}

void VKImagePicker::showImagePicker(std::weak_ptr<VKImagePickerDelegate> delegate, int pickType) {
  std::make_shared<VKImagePicker>()->showImagePicker_(std::move(delegate), pickType);
}

void VKImagePicker::showImagePicker_(std::weak_ptr<VKImagePickerDelegate> delegate, int pickType) {
  delegate_ = std::move(delegate);
  auto* window = Window::keyWindow();
  ViewController* root = window ? window->rootViewController().get() : nullptr;
  // With no root screen there is nothing to present on: the object ends at once, as after a cancel.
  if (!root) {
    LOG_WARN(kTag, "no screen to show the picture picker on");
    return;
  }
  auto picker = std::make_shared<ImagePickerController>();
  picker->setDelegate(this);
  // A number outside the three sources opens the library: the picker knows no other source.
  const int type = pickType >= 0 && pickType <= 2 ? pickType : 0;
  picker->setSourceType(static_cast<media::PickerSourceType>(type));
  picker->setAllowsEditing(true);
  // The platform's picker is one screen without bar buttons, so there are none to tint white.
  self_ = shared_from_this();
  root->presentViewController(picker, true);
}

void VKImagePicker::imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                        const media::PickedImage& info) {
  auto keep = self_;
  if (auto d = delegate_.lock()) d->vKImagePicker(*this, info);
  finish(picker);
}

void VKImagePicker::imagePickerControllerDidCancel(ImagePickerController& picker) {
  auto keep = self_;
  finish(picker);
}

void VKImagePicker::finish(ImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
  self_.reset();
}

}  // namespace lumo
