/*
 * Shows one lecture record as a rounded card, with a picture on top and captioned lines of text
 * below. loadView builds the views and keeps pointers to those that change; viewDidLoad then
 * copies the record's values into them, so it relies on loadView having run. Texts and the picture
 * address come from the list row's class, while missing keys, nulls and flags get this screen's
 * own wording.
 */
#include "account/MyLectureDetailViewController.h"

#include "account/MyLectureCell.h"

namespace lumo {

using platform::Rect;

namespace {

// The text of a record value as the detail shows it, as a phone formats any value: the platform's
// null text for a missing key, "<null>" for a null, 1 or 0 for a flag, numbers in decimal.
std::string detailText(const platform::Value& lecture, const char* key) {
  // A record that is not a dictionary counts as having no keys, so its texts read "(null)".
  const platform::Value* v = lecture.isDict() ? lecture.find(key) : nullptr;
  if (!v) return "(null)";
  if (v->isNull()) return "<null>";
  if (v->isBool()) return v->asBool() ? "1" : "0";
  // Nulls and flags have to be handled before this call, since MyLectureCell::text turns both into
  // "". A real 7.0 comes back as "7".
  return MyLectureCell::text(lecture, key);
}

}  // namespace

void MyLectureDetailViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  infoView_ = std::make_shared<platform::View>(Rect(10, 10, 300, 330));
  infoView_->setOutletName("infoView");
  lessonPic_ = std::make_shared<platform::ImageView>(Rect(10, 10, 280, 120));
  lessonPic_->setOutletName("lessonPic");
  infoView_->addSubview(lessonPic_);
  struct Slot {
    std::shared_ptr<platform::Label>* label;
    const char* outlet;
    const char* caption;
  };
  // The picture ends at y = 130, so the lines start at 140 and step by 30. The sixth sits at 290
  // and ends at 314, inside the card's 330; a seventh would reach 344 and be clipped.
  double y = 140;
  for (const auto& s :
       {Slot{&lessonName_, "lessonName", "课程"}, Slot{&lessonSpeaker_, "lessonSpeaker", "讲师"},
        Slot{&lessonId_, "lessonId", "课程编号"}, Slot{&pnumber_, "pnumber", "听课证号"},
        Slot{&lessonTime_, "lessonTime", "时间"}, Slot{&lessonAddr_, "lessonAddr", "地点"}}) {
    auto caption = std::make_shared<platform::Label>(Rect(10, y, 80, 24));
    caption->setText(s.caption);
    *s.label = std::make_shared<platform::Label>(Rect(90, y, 200, 24));
    (*s.label)->setOutletName(s.outlet);
    infoView_->addSubview(caption);
    infoView_->addSubview(*s.label);
    y += 30;
  }
  root->addSubview(infoView_);
  setView(root);
}

void MyLectureDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("课程详情");
  infoView_->setCornerRadius(6);
  infoView_->setClipsToBounds(true);
  lessonName_->setText(detailText(lecture_, "lessonName"));
  lessonSpeaker_->setText(detailText(lecture_, "lessonSpeaker"));
  lessonId_->setText(detailText(lecture_, "lessonId"));
  pnumber_->setText(detailText(lecture_, "pnumber"));
  lessonTime_->setText(detailText(lecture_, "lessonTime"));
  lessonAddr_->setText(detailText(lecture_, "lessonAddr"));
  lessonPic_->setImageUrl(MyLectureCell::pictureUrl(lecture_));
}

}  // namespace lumo
