/*
 * Holds one lecture record and the views that show it. The record has to be given through
 * setLecture before the view loads, because viewDidLoad reads it once to fill the labels. The
 * lecture list does this just before it pushes the screen.
 */
#pragma once
// "课程详情": one lecture the user holds, with its id and the person number.
#include <memory>

#include "platform/core/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class MyLectureDetailViewController : public LumoViewController {
 public:
  MyLectureDetailViewController() = default;
  // Replaces the record only: labels that are already filled keep their old texts.
  void setLecture(platform::Value lecture) { lecture_ = std::move(lecture); }
  const platform::Value& lecture() const { return lecture_; }
  void loadView() override;
  void viewDidLoad() override;

  // The accessors below dereference pointers that are null until loadView fills them, so the view
  // must be loaded first.
  platform::Label& lessonName() { return *lessonName_; }
  platform::Label& lessonSpeaker() { return *lessonSpeaker_; }
  platform::Label& lessonTime() { return *lessonTime_; }
  platform::ImageView& lessonPic() { return *lessonPic_; }
  platform::View& infoView() { return *infoView_; }
  platform::Label& lessonId() { return *lessonId_; }
  platform::Label& pnumber() { return *pnumber_; }
  platform::Label& lessonAddr() { return *lessonAddr_; }

 private:
  platform::Value lecture_;
  std::shared_ptr<platform::View> infoView_;
  std::shared_ptr<platform::Label> lessonName_, lessonSpeaker_, lessonId_, pnumber_, lessonTime_, lessonAddr_;
  std::shared_ptr<platform::ImageView> lessonPic_;
};

}  // namespace lumo
