#pragma once
// The packets sent (gift type 0) or received (1) in a date range: both dates from a date picker,
// one request, and the list screen for a range that holds packets.
#include <memory>
#include <string>

#include "platform/ui/Bars.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"

namespace lumo {

class GiftSearchVC : public LumoViewController, public platform::TextFieldDelegate {
 public:
  // The search request's own time-out.
  static constexpr double kSearchTimeOutSeconds = 30;

  GiftSearchVC();
  void setGiftType(int type) { giftType_ = type; }
  int giftType() const { return giftType_; }

  void loadView() override;
  void viewDidLoad() override;
  void textFieldDidBeginEditing(platform::TextField& field) override;
  void doneEditing();
  void cancelEditing();
  void searchGift();
  void requestFinished(const PyRequestRef& request) override;

  // -1 when the first "yyyy-MM-dd" date is later than the second, 0 the same day, 1 earlier.
  static int compareDate(const std::string& first, const std::string& second);

  platform::TextField* txtFeildStartDate() const { return start_.get(); }
  platform::TextField* txtFeildEndDate() const { return end_.get(); }
  platform::DatePicker* datePicker() const { return picker_.get(); }
  // The fields' input view and its toolbar (the input view is the same picker as `datePicker`).
  platform::DatePicker* customInput() const { return picker_.get(); }
  platform::Toolbar* accessoryView() const { return accessoryView_.get(); }

 private:
  // The picker in date mode; both fields' margin, delegate, picker, toolbar and clear button; the
  // start field 30 days before today and the end field today.
  void initSetting();
  // Both fields' background picture.
  void initBackImage();

  int giftType_ = 0;
  std::shared_ptr<platform::TextField> start_, end_;
  std::shared_ptr<platform::DatePicker> picker_;
  std::shared_ptr<platform::Toolbar> accessoryView_;
};

}  // namespace lumo
