#pragma once
// The introduction pictures shown once per application version: full-screen pages the user swipes
// through; a tap on the last page runs the end action once.
#include <functional>
#include <memory>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace lumo {

class GuideViewController : public platform::ViewController, public platform::ScrollViewDelegate {
 public:
  using EndAction = std::function<void()>;

  GuideViewController(unsigned pages, EndAction guideEnd);

  void loadView() override;
  // Runs the end action once.
  void tapAction();

  const EndAction& guideEnd() const { return guideEnd_; }
  void setGuideEnd(EndAction e) { guideEnd_ = std::move(e); }
  // The paging area exists once the screen is made: asking for it loads the view first.
  platform::ScrollView& scrollView_() {
    view();
    return *scroll_;
  }
  unsigned pages() const { return pages_; }

 private:
  unsigned pages_;
  EndAction guideEnd_;
  std::shared_ptr<platform::ScrollView> scroll_;
};

}  // namespace lumo
