/*
 * Collects three camera pictures and sends them in one request. A tapped photo button leaves its
 * tag in currentType_, which then selects both the camera and the slot of pics_ that the finished
 * shot fills. Each shot is reduced, encoded as JPEG and shown on its button before the next step.
 * Submitting goes on only when all three slots are filled. The reply then decides whether the
 * screen closes to the root, goes back one level or stays for another try.
 */
#include "withdrawal/UploadPhotoViewController.h"

#include <algorithm>

#include "account/AccountScreenOpening.h"
#include "account/VKAddressBook.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKNavigationController.h"
#include "withdrawal/WithdrawalTexts.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;
using namespace lumo::withdrawal;

namespace {

constexpr double kPhotoSideLimit = 1000;
constexpr double kPhotoJpegQuality = 0.5;
constexpr const char* kPhotoOperation = "UserIdentityPicUpload";

// The button picture made from the stored JPEG bytes (their pixels and size); nothing is written.
ImageRef pictureOf(const Bytes& jpeg) {
  // Decoded only to prove that the bytes are a picture and to learn its size; the image itself is
  // built from the JPEG bytes.
  auto bitmap = media::decodeJpeg(jpeg);
  if (!bitmap) return nullptr;
  return std::make_shared<Image>(
      std::string(), std::make_shared<const Bytes>(jpeg),
      Size{static_cast<double>(bitmap->width), static_cast<double>(bitmap->height)}, 1);
}

}  // namespace

UploadPhotoViewController::UploadPhotoViewController() : LumoViewController("UploadPhotoViewController") {
  setTitle("实名认证");
}

UploadPhotoViewController::~UploadPhotoViewController() {
  wipePictures();
}

void UploadPhotoViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  const char* captions[] = {"本人头像", "身份证正面", "身份证反面"};
  const char* outlets[] = {"headerBtn", "pidBtn", "pidAntBtn"};
  // Two buttons to a row: i = 0 lands at (10, 10), i = 1 at (165, 10) and i = 2 at (10, 140).
  for (int i = 0; i < 3; ++i) {
    buttons_[i] =
        addButton(*root, outlets[i], captions[i], Rect(10 + (i % 2) * 155, 10 + (i / 2) * 130, 145, 120));
    // Tags run from 1 to 3, one above the index in buttons_ and pics_, so that 0 in currentType_
    // can mean that no button was tapped yet.
    buttons_[i]->setTag(i + 1);
  }
  nextBtn_ = addMainButton(*root, "nextBtn", "提交", Rect(10, 280, 300, 44));
  setView(root);
}

void UploadPhotoViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  initBackTitle(std::string("back"));
  auto example = std::make_shared<BarButtonItem>(
      "示例", BarButtonItemStyle::Bordered, screenAction(this, &UploadPhotoViewController::showExampleView));
  if (systemVersionNumber() >= 7) example->setTintColor(Color::white());
  navigationItem().setRightBarButtonItem(example);
  for (auto& b : buttons_)
    b->addTarget(TouchUpInside, screenAction(this, &UploadPhotoViewController::addPhoto), this);
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &UploadPhotoViewController::submitBtnTapped), this);
  imagePickerController_ = std::make_shared<ImagePickerController>();
  imagePickerController_->setDelegate(this);
  // The example pages also open by themselves, 0.8 seconds after loading; if the screen is on no
  // navigation stack by then, nothing is pushed.
  RunLoop::main().postDelayed(seconds(0.8), screenAction(this, &UploadPhotoViewController::showExampleView),
                              this, "showExampleView");
}

void UploadPhotoViewController::showExampleView() {
  if (auto* nav = navigationController())
    nav->pushViewController(AccountScreenOpening::create("PhotoExampleViewController"), true);
}

void UploadPhotoViewController::addPhoto(Button& sender) {
  // Must be stored before the picker opens: the camera choice and the later picture callback both
  // read it.
  currentType_ = sender.tag();
  showImagePicker(media::PickerSourceType::Camera);
}

void UploadPhotoViewController::showImagePicker(media::PickerSourceType source) {
  // No camera: the photo buttons do nothing.
  if (!ImagePickerController::isSourceTypeAvailable(source)) return;
  imagePickerController_->setSourceType(source);
  // Only the portrait (tag 1) asks for the front camera, and falls back to the rear one where
  // there is none.
  const bool front =
      currentType_ == 1 && media::ImagePickerDevice::isCameraDeviceAvailable(media::CameraDevice::Front);
  // The same picker serves all three buttons, so the device is set each time; otherwise a card
  // shot after a portrait would still use the front camera.
  imagePickerController_->setCameraDevice(front ? media::CameraDevice::Front : media::CameraDevice::Rear);
  auto* window = Window::keyWindow();
  if (auto root = window ? window->rootViewController() : nullptr)
    root->presentViewController(imagePickerController_, true);
}

void UploadPhotoViewController::imagePickerController_didFinishPickingMediaWithInfo(
    ImagePickerController& picker, const media::PickedImage& info) {
  // Guards the array index below: only tags 1 to 3 have a slot. The picker is dismissed in any
  // case.
  if (currentType_ >= 1 && currentType_ <= 3) {
    auto scaled = scaleImage(info.originalImage());
    auto jpeg = scaled ? media::encodeJpeg(*scaled, kPhotoJpegQuality) : std::nullopt;
    if (jpeg) {
      const int index = currentType_ - 1;
      // The old bytes are zeroed while the slot still holds them, since the assignment that
      // follows would release them uncleared. A failed shot never gets here, so an earlier picture
      // stays in its slot.
      if (pics_[index]) std::fill(pics_[index]->begin(), pics_[index]->end(), 0);
      pics_[index] = std::move(*jpeg);
      buttons_[index]->setBackgroundImage(pictureOf(*pics_[index]), StateNormal);
    } else {
      // A picture that cannot be reduced or encoded is not kept: said, rather than lost silently.
      showErrorMsg("照片处理失败，请重新拍摄");
    }
  }
  picker.dismissViewControllerAnimated(true);
}

void UploadPhotoViewController::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

double UploadPhotoViewController::scaleFactor(double width, double height) {
  const double w = width > kPhotoSideLimit ? kPhotoSideLimit / width : 1.0;
  const double h = height > kPhotoSideLimit ? kPhotoSideLimit / height : 1.0;
  // The larger factor wins: 3000 x 2000 gives 0.333 and 0.5, so 0.5 and a picture of 1500 x 1000.
  // With 3000 x 800 the height gives 1.0 and the picture keeps its size, although its width is
  // over the limit.
  return std::max(w, h);
}

std::optional<media::Bitmap> UploadPhotoViewController::scaleImage(const media::Bitmap& image) {
  const double scale = scaleFactor(image.width, image.height);
  if (scale >= 1.0) {
    media::Bitmap copy = image;
    copy.scale = 1.0;
    return copy;
  }
  // Adding 0.5 rounds to the nearest pixel instead of cutting off: 3264 x 2448 has the factor
  // 0.4085 and becomes 1333 x 1000, even if the product for the height comes out a hair under
  // 1000.
  return media::scaleTo(image, static_cast<int>(image.width * scale + 0.5),
                        static_cast<int>(image.height * scale + 0.5));
}

std::string UploadPhotoViewController::getImageBase(const Bytes& data) {
  return crypto::base64Encode(data);
}

std::string UploadPhotoViewController::getImageSign(const Bytes& data) {
  // The digest covers the JPEG bytes themselves, not the Base64 text sent beside it.
  return crypto::hexEncode(crypto::md5(data), true);
}

void UploadPhotoViewController::submitBtnTapped() {
  upload();
}

void UploadPhotoViewController::upload() {
  if (ModelTradeControl::skipByRequest(switchKey(kPhotoOperation))) return;
  // The slots are checked in button order and the first empty one ends the upload with its own
  // message; the request below dereferences all three and relies on this.
  if (!pics_[0]) return showInfo("请选择头像");
  if (!pics_[1]) return showInfo("请选择身份证正面图片");
  if (!pics_[2]) return showInfo("请选择身份证反面图片");
  // Has to come before the contact count is read; when it answers false, nothing is sent.
  if (!VKAddressBook::checkAuthorizationStatus()) return;
  const int32_t contacts = VKAddressBook::sharedVKAddressBook()->peopleCount();
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", kPhotoOperation},
                                                       {"mobileNo", loginRecordText("mobileNo")},
                                                       {"contacts", std::to_string(contacts)},
                                                       {"pic", getImageBase(*pics_[0])},
                                                       {"pidImg", getImageBase(*pics_[1])},
                                                       {"pidAntiImg", getImageBase(*pics_[2])},
                                                       {"picSign", getImageSign(*pics_[0])},
                                                       {"pidImgSign", getImageSign(*pics_[1])},
                                                       {"pidAntiImgSign", getImageSign(*pics_[2])},
                                                       {"obj_loading", "发送请求中,请稍候..."}}));
}

void UploadPhotoViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    showInfo(kNetworkErrorText);
    // The message stays up for two seconds before the screen goes back; the pictures are then lost
    // with the screen.
    RunLoop::main().postDelayed(
        seconds(2.0), screenAction(static_cast<LumoViewController*>(this), &LumoViewController::goBack), this,
        "goBack");
    return;
  }
  // A reply to another operation only shows its text; the screen and its pictures stay.
  if (reply->getString("application") != kPhotoOperation) return showInfo(reply->getString("respDesc"));
  handleUserIdentityPicUpload(*reply);
}

void UploadPhotoViewController::handleUserIdentityPicUpload(const Value& reply) {
  auto* nav = navigationController();
  if (reply.getString("respCode") == kOk) {
    // A toast: the message outlives this screen, which leaves at once.
    showErrorMsg("上传成功");
    if (reply.contains("authenFlag")) ModelUserInfo::setValueOfUserInfo(reply["authenFlag"], "authenFlag");
    if (nav) nav->popToRootViewControllerAnimated(false);
    return;
  }
  showErrorMsg(reply.getString("respDesc"));
  // A missing flag counts as "1", so a refusal without one keeps the screen open with the pictures
  // still in their slots.
  const std::string flag = reply.contains("authenFlag") ? reply["authenFlag"].asString() : std::string("1");
  if (flag == "1") return;  // stays: the user may send again
  // The flag is sure to be in the reply here, because a missing one was read as "1" and returned
  // above. It is recorded before the screen goes back one level.
  ModelUserInfo::setValueOfUserInfo(reply["authenFlag"], "authenFlag");
  if (nav) nav->popViewControllerAnimated(true);
}

// The pictures are the most sensitive bytes the application holds: cleared once done with.
void UploadPhotoViewController::wipePictures() {
  for (auto& p : pics_) {
    // Zeros go in first because reset() only releases the memory; empty slots are passed over.
    if (p) std::fill(p->begin(), p->end(), 0);
    p.reset();
  }
}

}  // namespace lumo
