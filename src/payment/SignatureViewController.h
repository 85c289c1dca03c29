#pragma once
// The cardholder's signature, drawn with a finger on a pad, with an agreement checkbox. It is not
// pushed: its creator lays its view over the key window, and the screen owns itself until it
// closes (Cancel, or a confirmed signature handed to its delegate).
#include <memory>

#include "platform/media/Bitmap.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawingView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Weak.h"
#include "shell/LumoViewController.h"

namespace lumo {

class signatureViewDelegate : public platform::Weakable {
 public:
  virtual ~signatureViewDelegate() = default;
  // The pad's picture of the confirmed signature.
  virtual void signatureViewDidGetImage(const platform::media::Bitmap& image) = 0;
  // Optional: the screen closed without a signature (Cancel).
  virtual void signatureViewDidCancel() {}
};

class SignatureViewController : public LumoViewController {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  static constexpr const char* kAgreeFirst = "请点击左下角确认按钮，同意下方的签名协议";
  static constexpr const char* kSignFirst = "请签名";
  static constexpr double kLineWidth = 6.0;

  SignatureViewController();

  void loadView() override;
  void viewDidLoad() override;

  // Lays the screen over the key window, on the main screen's bounds; the screen then holds
  // itself until it closes.
  void showOverKeyWindow();

  void selectedAction();
  void clearAction();
  void confirmAcction();
  // Cancel: the screen closes and the delegate hears that no signature came, so that the payment
  // screen drops the card data and PIN it held for a payment that will not be sent.
  void leftAction();

  signatureViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(signatureViewDelegate* d) { delegate_.reset(d); }

  platform::NavigationItem& navBarItem() { return *navBarItem_; }
  platform::DrawingView* drawingView() const { return drawingView_.get(); }
  platform::Label* amountLabel() const { return amountLabel_.get(); }
  platform::Button* selectedBtn() const { return selectedBtn_.get(); }
  platform::Button* clearBtn() const { return clearBtn_.get(); }
  platform::Button* confirmBtn() const { return confirmBtn_.get(); }
  // Whether the screen is shown (between showOverKeyWindow and closing).
  bool isShown() const { return static_cast<bool>(self_); }

 private:
  platform::WeakRef<signatureViewDelegate> delegate_;
  std::shared_ptr<platform::NavigationBar> navBar_;
  std::shared_ptr<platform::NavigationItem> navBarItem_;
  std::shared_ptr<platform::DrawingView> drawingView_;
  std::shared_ptr<platform::Label> amountLabel_;
  std::shared_ptr<platform::Button> selectedBtn_, clearBtn_, confirmBtn_;
  std::shared_ptr<platform::ViewController> self_;  // the screen owns itself while shown

  void close();
};

}  // namespace lumo
