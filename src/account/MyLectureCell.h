#pragma once
// A lecture the user holds, as a card: name, speaker, time, place and picture. Also makes the
// texts and picture address of a lecture record for this row and the detail screen.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

class MyLectureCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "MyLectureCellID";
  MyLectureCell();
  // Rounds the card: corner radius 6, content clipped.
  void awakeFromNib();
  void fill(const platform::Value& lecture);

  // A value of the record as text: texts as they are, numbers in decimal, "" otherwise.
  static std::string text(const platform::Value& lecture, const std::string& key);
  // The picture's address on the content server; "" (nothing loads) for a name that is no
  // plain file name.
  static std::string pictureUrl(const platform::Value& lecture);

  platform::Label& lessonName() { return *lessonName_; }
  platform::Label& lessonSpeaker() { return *lessonSpeaker_; }
  platform::Label& lessonTime() { return *lessonTime_; }
  platform::Label& lessonAddr() { return *lessonAddr_; }
  platform::View& backView() { return *backView_; }
  platform::ImageView& lessonPic() { return *lessonPic_; }

 private:
  std::shared_ptr<platform::View> backView_;
  std::shared_ptr<platform::Label> lessonName_, lessonSpeaker_, lessonTime_, lessonAddr_;
  std::shared_ptr<platform::ImageView> lessonPic_;
};

}  // namespace lumo
