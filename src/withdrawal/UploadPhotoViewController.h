#pragma once
// The identity-picture upload: the holder's portrait and both sides of the identity card, taken
// with the camera, reduced and kept as JPEG bytes only in memory while the screen lives, then sent
// together with their MD5 digests and the address book's contact count ("UserIdentityPicUpload").
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "shell/LumoViewController.h"

namespace lumo {

class UploadPhotoViewController : public LumoViewController, public platform::ImagePickerControllerDelegate {
 public:
  UploadPhotoViewController();
  ~UploadPhotoViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;

  void addPhoto(platform::Button& sender);
  void submitBtnTapped();
  void showExampleView();
  void upload();

  void imagePickerController_didFinishPickingMediaWithInfo(platform::ImagePickerController& picker,
                                                           const platform::media::PickedImage& info) override;
  void imagePickerControllerDidCancel(platform::ImagePickerController& picker) override;

  // A picture reduced so that, when both sides exceed 1000 pixels, the shorter one becomes 1000
  // (the larger of the two side factors); smaller pictures keep their size.
  static std::optional<platform::media::Bitmap> scaleImage(const platform::media::Bitmap& image);
  static double scaleFactor(double width, double height);
  static std::string getImageBase(const platform::Bytes& data);
  static std::string getImageSign(const platform::Bytes& data);  // 32 upper-case hex digits

  int currentType() const { return currentType_; }
  const std::optional<platform::Bytes>& headerPic() const { return pics_[0]; }
  const std::optional<platform::Bytes>& pidPic() const { return pics_[1]; }
  const std::optional<platform::Bytes>& pidAntPic() const { return pics_[2]; }
  void setHeaderPic(std::optional<platform::Bytes> jpeg) { pics_[0] = std::move(jpeg); }
  void setPidPic(std::optional<platform::Bytes> jpeg) { pics_[1] = std::move(jpeg); }
  void setPidAntPic(std::optional<platform::Bytes> jpeg) { pics_[2] = std::move(jpeg); }
  // The three photo buttons: portrait, front, back.
  const std::array<std::shared_ptr<platform::Button>, 3>& buttons() const { return buttons_; }
  platform::Button* button(int index) const { return buttons_.at(index).get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::ImagePickerController* imagePickerController() const { return imagePickerController_.get(); }

 private:
  void showImagePicker(platform::media::PickerSourceType source);
  void handleUserIdentityPicUpload(const platform::Value& reply);
  void wipePictures();

  int currentType_ = 0;
  std::array<std::optional<platform::Bytes>, 3> pics_;  // portrait, front, back
  std::array<std::shared_ptr<platform::Button>, 3> buttons_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::shared_ptr<platform::ImagePickerController> imagePickerController_;
};

}  // namespace lumo
