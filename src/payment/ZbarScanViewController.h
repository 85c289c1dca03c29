#pragma once
// "条码扫描": reads one- or two-dimensional bar codes from the rear camera inside a square frame
// and hands the text of a read code to the screen that opened it (its delegate), which closes
// it. Every read is handed on while the screen is shown; closing the screen stops the camera.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Weak.h"
#include "shell/LumoViewController.h"

namespace lumo {

// The opener of the scan screen.
class ZbarViewDelegate : public platform::Weakable {
 public:
  virtual void zbarcodeReaded(const std::string& text) = 0;
};

// The camera's reader view: while started it reads every picture the camera sees with the
// bar-code decoder and reports the text of the first code found (none: no code in it). Reports
// come on the main loop.
class ZBarReaderView : public platform::View {
 public:
  using Read = std::function<void(const std::optional<std::string>& text)>;
  explicit ZBarReaderView(platform::Rect frame);
  ~ZBarReaderView() override;
  ZBarReaderView(const ZBarReaderView&) = delete;
  ZBarReaderView& operator=(const ZBarReaderView&) = delete;

  void setReadDelegate(Read read) { read_ = std::move(read); }
  void start();
  void stop();
  bool running() const { return capture_ != 0; }

 private:
  Read read_;
  uint64_t capture_ = 0;
};

class ZbarScanViewController : public LumoViewController {
 public:
  static constexpr const char* kTitle = "条码扫描";
  static constexpr const char* kHint = "*请将条码置于框内。";
  static constexpr const char* kUnsupported = "不支持此条形码格式";

  ZbarScanViewController();
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void setDelegate(ZbarViewDelegate* delegate) { delegate_.reset(delegate); }
  // What the reader view reports: the text of the first code read, or none.
  void readerView_didReadSymbols(const std::optional<std::string>& text);

  const std::string& barcode() const { return barcode_; }
  const std::shared_ptr<ZBarReaderView>& readerView() const { return readerView_; }
  // Whether the camera is reading.
  bool reading() const { return readerView_ && readerView_->running(); }

 private:
  std::shared_ptr<ZBarReaderView> readerView_;
  std::shared_ptr<platform::Label> hint_;
  platform::WeakRef<ZbarViewDelegate> delegate_;
  std::string barcode_;
};

}  // namespace lumo
