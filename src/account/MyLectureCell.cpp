#include "account/MyLectureCell.h"

#include <cmath>
#include <cstdio>

#include "foundation/services/BaseRequest.h"
#include "platform/net/HttpClient.h"

namespace lumo {

using platform::Rect;
using platform::Value;

MyLectureCell::MyLectureCell() : platform::TableViewCell(platform::TableViewCellStyle::Default, kIdentifier) {
  backView_ = std::make_shared<platform::View>(Rect(10, 5, 300, 90));
  backView_->setOutletName("backView");
  lessonPic_ = std::make_shared<platform::ImageView>(Rect(5, 5, 80, 80));
  lessonPic_->setOutletName("lessonPic");
  backView_->addSubview(lessonPic_);
  struct Slot {
    std::shared_ptr<platform::Label>* label;
    const char* outlet;
    double y;
  };
  for (const auto& s : {Slot{&lessonName_, "lessonName", 5}, Slot{&lessonSpeaker_, "lessonSpeaker", 26},
                        Slot{&lessonTime_, "lessonTime", 47}, Slot{&lessonAddr_, "lessonAddr", 68}}) {
    *s.label = std::make_shared<platform::Label>(Rect(95, s.y, 200, 20));
    (*s.label)->setOutletName(s.outlet);
    backView_->addSubview(*s.label);
  }
  contentView().addSubview(backView_);
  setBackgroundColor(platform::Color::clear());
  awakeFromNib();  // the platform loads no layout files: the cell is built here, then awakes
}

void MyLectureCell::awakeFromNib() {
  backView_->setCornerRadius(6);
  backView_->setClipsToBounds(true);
}

std::string MyLectureCell::text(const Value& lecture, const std::string& key) {
  const Value* v = lecture.isDict() ? lecture.find(key) : nullptr;
  if (!v) return {};
  if (v->isString()) return v->asString();
  if (v->isInt()) return std::to_string(v->asInt());
  if (v->isReal()) {
    // A whole number sent with a fraction part ("7.0") reads as the number it is: "7", not "7.0".
    const double d = v->asReal();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
      char whole[32];
      std::snprintf(whole, sizeof whole, "%.0f", d);
      return whole;
    }
    return v->toJsonString();
  }
  return {};
}

std::string MyLectureCell::pictureUrl(const Value& lecture) {
  const Value* pic = lecture.isDict() ? lecture.find("lessonPic") : nullptr;
  const std::string name = pic && pic->isString() ? pic->asString() : std::string();
  // A picture name from the server is one file name of its picture folder: anything that would
  // leave the folder loads nothing, and the name is escaped so that it stays a valid address.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return {};
  return BaseRequest::contentServerUrl("/newsManagePlatform/img/") + platform::net::HttpClient::urlEncode(name);
}

void MyLectureCell::fill(const Value& lecture) {
  lessonName_->setText(text(lecture, "lessonName"));
  lessonSpeaker_->setText(text(lecture, "lessonSpeaker"));
  lessonTime_->setText(text(lecture, "lessonTime"));
  lessonAddr_->setText(text(lecture, "lessonAddr"));
  lessonPic_->setImageUrl(pictureUrl(lecture));
}

}  // namespace lumo
