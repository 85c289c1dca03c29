#pragma once
// "我的积分": the points total (refreshed on every appearance from the balance enquiry's
// "mUserScore", hundredths of a point, shown as whole points), and the ways into the history,
// the lecture page and the user's own lectures.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class MyPointsViewController : public LumoViewController {
 public:
  MyPointsViewController() = default;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void showMyPointDetail();
  void lecturesList();
  void showMyLecture();

  void requestFinished(const PyRequestRef& request) override;
  // Whole points of a "mUserScore" text (hundredths; the fraction dropped), the text read as a
  // 32-bit integer the way the platform reads one (leading digits, saturating).
  static std::string pointsText(const platform::Value& score);

  platform::View* pointsSumView() const { return pointsSumView_.get(); }
  platform::View* pointsDetail() const { return pointsDetail_.get(); }
  // The layout's "lecturesList" view; the plain name is the action that opens the lecture page.
  platform::View* lecturesListView() const { return lecturesList_.get(); }
  platform::Label* points() const { return points_.get(); }
  platform::Button* myPointsButton() const { return myPointsButton_.get(); }
  platform::Button* lectureListBtn() const { return lectureListBtn_.get(); }

 private:
  void push(platform::ViewControllerRef screen, bool hideBottomBar);
  std::shared_ptr<platform::View> pointsSumView_, pointsDetail_, lecturesList_;
  std::shared_ptr<platform::Label> points_;
  std::shared_ptr<platform::Button> myPointsButton_, lectureListBtn_, myLectureBtn_;
};

}  // namespace lumo
