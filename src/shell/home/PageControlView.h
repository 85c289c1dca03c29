#pragma once
// The page indicator of the banners: its marks are buttons (circular dots or a segmented bar).
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace lumo {

class PageControlView : public platform::View {
 public:
  // Called with the touched mark (its tag is its page).
  using MarkAction = std::function<void(platform::Button& mark)>;

  PageControlView();
  explicit PageControlView(platform::Rect frame);

  int numberOfPages() const { return numberOfPages_; }
  platform::Color selectColor() const { return selectColor_; }
  void setSelectColor(platform::Color c) { selectColor_ = c; }
  platform::Color unSelectColor() const { return unSelectColor_; }
  void setUnSelectColor(platform::Color c) { unSelectColor_ = c; }

  // Builds `count` marks: type 0 dots, any other type bar segments; page 0 is marked.
  void initAllElements(int count, int type, MarkAction action);
  // Marks page `index` (an index outside the pages leaves every mark unselected).
  void upDateDispalyWithCurrentPageIndex(int index);
  std::vector<platform::Button*> marks() const;

 private:
  int numberOfPages_ = 0;
  platform::Color selectColor_ = platform::Color::white();
  platform::Color unSelectColor_ = platform::Color::gray();
};

}  // namespace lumo
