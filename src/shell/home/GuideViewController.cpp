#include "shell/home/GuideViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "shell/ScreenAction.h"

namespace lumo {

using namespace lumo::platform;

GuideViewController::GuideViewController(unsigned pages, EndAction guideEnd)
    : pages_(pages), guideEnd_(std::move(guideEnd)) {}

// The pages are built when the view is first asked for (the platform's screens make their views
// lazily); scrollView_() asks for it, so the paging area exists from the screen's creation on.
void GuideViewController::loadView() {
  auto root = std::make_shared<View>(Screen::bounds());
  setView(root);
  scroll_ = std::make_shared<ScrollView>(root->bounds());
  scroll_->setOutletName("scrollView_");
  scroll_->setDelegate(this);
  scroll_->setBounces(false);
  scroll_->setPagingEnabled(true);
  scroll_->setShowsHorizontalScrollIndicator(false);
  scroll_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root->addSubview(scroll_);
  const Rect area = scroll_->frame();
  for (unsigned i = 0; i < pages_; ++i) {
    const std::string name = "guide" + std::to_string(i) + ".jpg";
    auto page = std::make_shared<ImageView>(Rect(i * area.width(), area.y(), area.width(), area.height()));
    page->setOutletName("guide" + std::to_string(i));
    page->setContentMode(ContentMode::ScaleToFill);
    page->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    page->setImage(Image::namedIfPresent(name));
    if (i + 1 == pages_) {
      page->setUserInteractionEnabled(true);
      page->addTapHandler(screenAction(this, &GuideViewController::tapAction));
      scroll_->setContentSize({pages_ * area.width(), area.height()});
    }
    scroll_->addSubview(page);
  }
}

void GuideViewController::tapAction() {
  if (!guideEnd_) return;
  // Taken out before it runs: the action replaces the window's root and so may end this screen
  // (and a stored action with it) while it runs, and a tap meanwhile finds nothing to run.
  auto end = std::move(guideEnd_);
  guideEnd_ = nullptr;
  end();
}

}  // namespace lumo
