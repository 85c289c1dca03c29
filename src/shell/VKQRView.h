#pragma once
// The QR view: scans codes from the camera inside a square frame with a moving scan line, reads
// a code from a still picture, and makes a QR picture from a text (optionally with a small
// picture in its centre). Results and errors go to the delegate (not owned).
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace lumo {

class VKQRDelegate {
 public:
  virtual ~VKQRDelegate() = default;
  virtual void VKQRViewDidGetContent(const std::string& text) {}
  virtual void VKQRViewDidGetImage(const platform::media::Bitmap& image) {}
  virtual void VKQRViewError(const std::string& text) {}
};

class VKQRView : public platform::View {
 public:
  static constexpr double kDefaultRectH = 200;
  static constexpr double kQrSide = 800;

  VKQRView();
  explicit VKQRView(platform::Rect frame);
  ~VKQRView() override;
  VKQRView(const VKQRView&) = delete;
  VKQRView& operator=(const VKQRView&) = delete;

  void setDelegate(VKQRDelegate* delegate) { delegate_ = delegate; }
  VKQRDelegate* delegate() const { return delegate_; }
  void setRectH(double h) { rectH_ = h; }
  double rectH() const { return rectH_; }

  // The camera capture (the rear camera's live preview) runs from creation; stopScan stops it,
  // startScan runs it again. Each picture it sees is read for a code (captureResult).
  void startScan();
  void stopScan();
  bool isScaning() const { return capturing_; }
  // What the camera capture reports (a code's text, or nothing read): once per scan.
  void captureResult(const std::optional<std::string>& result);
  // The capture's picture size and readiness: nothing to do.
  void captureSize(double width, double height) {}
  void captureCameraIsReady() {}
  // The open camera capture (0: none).
  uint64_t capture() const { return capture_; }

  // Reads a code from a still picture; "数据获取失败" when there is none.
  std::string getQRResult(const platform::media::Bitmap& picture);
  // The QR picture of a text (800 x 800, level H, UTF-8); none for no text or an empty one.
  std::optional<platform::media::Bitmap> getQRImage(const std::optional<std::string>& text);
  std::optional<platform::media::Bitmap> getQRImage(const std::optional<std::string>& text,
                                                    const std::optional<platform::media::Bitmap>& subImage);
  // `sub` drawn at its own size in the centre of `qr` (offsets cut toward zero).
  static platform::media::Bitmap addSubImage(const platform::media::Bitmap& qr,
                                             const platform::media::Bitmap& sub);

  // The layout pass: frame picture centred, one scan line (a new one replaces the last). Run by
  // both constructors and again each time the view is drawn (on entering a window, on
  // setNeedsDisplay), not on every layout.
  void initElements();
  void drawRect(platform::Rect) override { initElements(); }
  const std::shared_ptr<platform::ImageView>& frameView() const { return frameView_; }
  const std::shared_ptr<platform::View>& scanLine() const { return scanLine_; }
  // The camera's preview, filling the view; the last picture the camera saw.
  const std::shared_ptr<platform::View>& preview() const { return preview_; }
  const std::optional<platform::media::Bitmap>& lastCameraPicture() const { return lastPicture_; }
  // The scan line's animation: from this y to that y, once a second, repeating.
  double scanLineFromY() const { return lineFromY_; }
  double scanLineToY() const { return lineToY_; }

 private:
  void showRedLine();
  void openCapture();
  void closeCapture();
  void cameraSaw(const platform::media::Bitmap& picture);
  VKQRDelegate* delegate_ = nullptr;
  double rectH_ = 0;
  bool capturing_ = false;
  bool stopped_ = false;
  bool captureMade_ = false;
  std::shared_ptr<platform::ImageView> frameView_;
  std::shared_ptr<platform::View> scanLine_;
  std::shared_ptr<platform::View> preview_;
  std::optional<platform::media::Bitmap> lastPicture_;
  uint64_t capture_ = 0;  // the open camera capture (0: none)
  double lineFromY_ = 0, lineToY_ = 0;
};

}  // namespace lumo
