#include "shell/VKQRView.h"

#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/Image.h"

namespace lumo {
namespace {

constexpr const char* kStillFailed = "数据获取失败";
constexpr const char* kCaptureFailed = "获取失败";

}  // namespace

VKQRView::VKQRView() {
  initElements();
}

VKQRView::VKQRView(platform::Rect frame) : View(frame) {
  initElements();
}

VKQRView::~VKQRView() {
  closeCapture();
}

void VKQRView::openCapture() {
  // No rotation is set: this platform's camera hands its pictures over upright.
  capture_ = platform::media::ImagePickerDevice::startCapture(
      platform::media::CameraDevice::Rear,
      [this](const platform::media::Bitmap& picture) { cameraSaw(picture); });
}

void VKQRView::closeCapture() {
  // 0 once stopScan has closed it: there is no capture left to stop.
  if (capture_) platform::media::ImagePickerDevice::stopCapture(capture_);
  capture_ = 0;
}

void VKQRView::cameraSaw(const platform::media::Bitmap& picture) {
  lastPicture_ = picture;
  captureResult(platform::media::QrCode::decode(picture));
}

void VKQRView::initElements() {
  if (!captureMade_) {
    // The capture starts as soon as it has its delegate (this view).
    captureMade_ = true;
    capturing_ = true;
    openCapture();
    preview_ = std::make_shared<platform::View>(bounds());
    preview_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
    addSubview(preview_);
    if (rectH_ == 0) rectH_ = kDefaultRectH;
    frameView_ = std::make_shared<platform::ImageView>(platform::Image::namedIfPresent("pick_bg@2x"));
    frameView_->setFrame(platform::Rect(0, 0, rectH_, rectH_));
    frameView_->setContentMode(platform::ContentMode::ScaleToFill);
    addSubview(frameView_);
  }
  preview_->setFrame(bounds());
  frameView_->setCenter(platform::Point{bounds().midX(), bounds().midY()});
  showRedLine();
}

void VKQRView::showRedLine() {
  // One line at a time: a layout pass replaces the previous line and its animation.
  if (scanLine_) scanLine_->removeFromSuperview();
  platform::Point c{bounds().midX(), bounds().midY()};
  double h = rectH_;
  scanLine_ = std::make_shared<platform::View>(platform::Rect(c.x - h / 2 + 5, c.y - h / 2 + 5, h - 10, 1));
  scanLine_->setBackgroundColor(platform::Color::rgb(0, 1, 0, 1));
  scanLine_->setAutoresizingMask(platform::FlexibleWidth);
  // A layout pass while stopped keeps the line hidden, as stopScan left it: a moving line would
  // show a scan that is not running.
  scanLine_->setHidden(!capturing_);
  addSubview(scanLine_);
  lineFromY_ = c.y - h / 2 + 5;
  lineToY_ = c.y + h / 2 - 5;
  // The line sweeps down the frame once a second, over and over; the sweep is shown as recorded and
  // the line stays at its start.
  platform::EventRecorder::record("animation", "scanLine", "1.000000 s ease-in-out repeating", true);
}

void VKQRView::startScan() {
  if (capturing_) return;
  capturing_ = true;
  openCapture();
  if (scanLine_) scanLine_->setHidden(false);
  stopped_ = false;
}

void VKQRView::stopScan() {
  if (!capturing_) return;
  capturing_ = false;
  closeCapture();
  if (scanLine_) scanLine_->setHidden(true);
  stopped_ = true;
}

void VKQRView::captureResult(const std::optional<std::string>& result) {
  if (stopped_) return;
  stopScan();
  if (!delegate_) return;
  if (result)
    delegate_->VKQRViewDidGetContent(*result);
  else
    delegate_->VKQRViewError(kCaptureFailed);
}

std::string VKQRView::getQRResult(const platform::media::Bitmap& picture) {
  auto text = platform::media::QrCode::decode(picture);
  if (text) {
    if (delegate_) delegate_->VKQRViewDidGetContent(*text);
    return *text;
  }
  if (delegate_) delegate_->VKQRViewError(kStillFailed);
  return kStillFailed;
}

std::optional<platform::media::Bitmap> VKQRView::getQRImage(const std::optional<std::string>& text) {
  return getQRImage(text, std::nullopt);
}

std::optional<platform::media::Bitmap> VKQRView::getQRImage(
    const std::optional<std::string>& text, const std::optional<platform::media::Bitmap>& subImage) {
  std::string error;
  auto qr = platform::media::QrCode::encode(text.value_or(""), static_cast<int>(kQrSide), &error);
  if (!qr) {
    if (delegate_) delegate_->VKQRViewError(error);
    return std::nullopt;
  }
  platform::media::Bitmap result = subImage ? addSubImage(*qr, *subImage) : *qr;
  if (delegate_) delegate_->VKQRViewDidGetImage(result);
  return result;
}

platform::media::Bitmap VKQRView::addSubImage(const platform::media::Bitmap& qr,
                                              const platform::media::Bitmap& sub) {
  platform::media::Bitmap out = qr;
  int left = (qr.width - sub.width) / 2;
  int top = (qr.height - sub.height) / 2;
  for (int y = 0; y < sub.height; ++y) {
    for (int x = 0; x < sub.width; ++x) {
      int tx = left + x, ty = top + y;
      if (tx < 0 || ty < 0 || tx >= qr.width || ty >= qr.height) continue;
      platform::media::Rgba s = sub.pixel(x, y);
      platform::media::Rgba d = out.pixel(tx, ty);
      // Source over destination.
      auto blend = [&](uint8_t sc, uint8_t dc) {
        return static_cast<uint8_t>((sc * s.a + dc * (255 - s.a)) / 255);
      };
      out.setPixel(tx, ty,
                   {blend(s.r, d.r), blend(s.g, d.g), blend(s.b, d.b),
                    static_cast<uint8_t>(s.a + d.a * (255 - s.a) / 255)});
    }
  }
  return out;
}

}  // namespace lumo
