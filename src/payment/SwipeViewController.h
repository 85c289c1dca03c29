#pragma once
// The screen shown while the reader waits for a card: what to do with the card (by reader type),
// an animated picture, and Cancel, which asks the reader manager to cancel the read (the screen
// that started the read takes this screen away when the manager reports the end).
#include <memory>
#include <string>

#include "shell/JXLabel.h"
#include "shell/LumoViewController.h"
#include "shell/SvGifView.h"

namespace lumo {

class SwipeViewController : public LumoViewController {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  SwipeViewController();

  void viewDidLoad() override;
  void leftBarAction();
  void setImages();

  // Title and picture name for a reader type code.
  static std::string titleFor(int posType);
  static std::string pictureFor(int posType);

  SvGifView* gifView() const { return gifView_.get(); }

 private:
  std::shared_ptr<SvGifView> gifView_;
};

}  // namespace lumo
