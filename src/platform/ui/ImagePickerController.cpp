/*
 * Shows a screen with one hint label and, once it appears, asks media::ImagePickerDevice for a
 * picture from the chosen source. A picture or a cancel goes to the delegate, while a failed
 * choice only rewrites the hint.
 */
#include "platform/ui/ImagePickerController.h"

#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace lumo::platform {

ImagePickerController::ImagePickerController() = default;

std::string ImagePickerController::hintText() const {
  return source_ == media::PickerSourceType::Camera
             ? "take a picture: photo FILE (photo --cancel to cancel)"
             : "choose a picture: photo FILE (photo --cancel to cancel)";
}

void ImagePickerController::loadView() {
  const bool camera = source_ == media::PickerSourceType::Camera;
  setTitle(camera ? "拍照" : "照片");
  auto root = std::make_shared<View>(Screen::bounds());
  auto hint = std::make_shared<Label>(Rect(20, 80, 280, 60));
  // The failure callback in viewDidAppear looks the label up by this name, so both strings must
  // stay equal.
  hint->setOutletName("pickerHint");
  hint->setNumberOfLines(0);
  hint->setText(hintText());
  root->addSubview(hint);
  setView(root);
}

void ImagePickerController::viewDidAppear(bool) {
  // Appearing again while the device already waits for the same source keeps that wait and its
  // callbacks.
  if (media::ImagePickerDevice::isWaiting() && media::ImagePickerDevice::waitingSource() == source_) return;
  // Both callbacks hold the picker weakly, so a pending wait does not keep a dismissed picker
  // alive.
  std::weak_ptr<ViewController> weak = weak_from_this();
  media::ImagePickerDevice::waitForChoice(
      source_,
      [weak](std::optional<media::PickedImage> picked) {
        auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
        if (!self) return;
        auto* d = self->delegate();
        if (!d) return;
        // An empty optional means the choice was cancelled.
        if (picked)
          d->imagePickerController_didFinishPickingMediaWithInfo(*self, *picked);
        else
          d->imagePickerControllerDidCancel(*self);
      },
      [weak](const std::string& file, const std::string& reason) {
        // The picker waits on; its hint says what became of the picture chosen.
        auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
        if (!self || !self->isViewLoaded()) return;
        // Built from hintText() afresh, so a second failure replaces the first one's line instead
        // of adding another.
        if (auto* hint = dynamic_cast<Label*>(self->view().findOutlet("pickerHint")))
          hint->setText(self->hintText() + "\n" + file + ": " + reason);
      });
}

}  // namespace lumo::platform
