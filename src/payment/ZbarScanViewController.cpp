#include "payment/ZbarScanViewController.h"

#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "shell/JXLabel.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

ZBarReaderView::ZBarReaderView(Rect frame) : View(frame) {}

ZBarReaderView::~ZBarReaderView() {
  stop();
}

void ZBarReaderView::start() {
  // Started again while reading (the view appearing once more): one capture, or the first would run on
  // unstopped.
  if (capture_) return;
  // The camera posts its pictures on the main loop; a picture posted before stop() is dropped.
  capture_ =
      media::ImagePickerDevice::startCapture(media::CameraDevice::Rear, [this](const media::Bitmap& picture) {
        if (read_) read_(media::QrCode::decode(picture));
      });
}

void ZBarReaderView::stop() {
  if (capture_) media::ImagePickerDevice::stopCapture(capture_);
  capture_ = 0;
}

ZbarScanViewController::ZbarScanViewController() : LumoViewController("ZbarScanViewController") {}

void ZbarScanViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  initBackTitle(std::string("back"));
  setTitle(kTitle);

  readerView_ = std::make_shared<ZBarReaderView>(Rect(10, 10, 300, 300));
  readerView_->setOutletName("readerView");
  readerView_->setBackgroundColor(Color::black());
  readerView_->setBorderColor(Color::rgb(0, 0, 0, 0.5));
  readerView_->setBorderWidth(1);
  readerView_->setCornerRadius(8);
  readerView_->setMasksToBounds(true);
  std::weak_ptr<ViewController> weak = weak_from_this();
  readerView_->setReadDelegate([weak](const std::optional<std::string>& text) {
    if (auto self = weak.lock()) static_cast<ZbarScanViewController&>(*self).readerView_didReadSymbols(text);
  });
  view().addSubview(readerView_);

  hint_ = std::make_shared<JXLabel>();
  hint_->setOutletName("hintLabel");
  // Helvetica 14: the platform's fonts have no families, so the system face at that size.
  setLabel(*hint_, Rect(10, 270, 300, 30), kHint, Color::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3), Font::system(14),
           false);
  view().addSubview(hint_);
  // Systems before 5.0 start the camera as the view loads; later ones when it has appeared.
  if (systemVersionNumber() < 5.0) readerView_->start();
}

void ZbarScanViewController::viewDidAppear(bool animated) {
  LumoViewController::viewDidAppear(animated);
  readerView_->start();
}

void ZbarScanViewController::viewWillDisappear(bool animated) {
  readerView_->stop();
  LumoViewController::viewWillDisappear(animated);
}

void ZbarScanViewController::readerView_didReadSymbols(const std::optional<std::string>& text) {
  barcode_.clear();
  if (text) barcode_ = *text;
  if (barcode_.empty()) {
    showMessage(kUnsupported, "提示", std::string("确定"), std::nullopt);
    return;  // scanning goes on
  }
  // Every read is handed on while the screen is shown; the opener closes the screen, which stops
  // the camera.
  if (auto* delegate = delegate_.get()) delegate->zbarcodeReaded(barcode_);
}

}  // namespace lumo
