/*
 * Builds the traveller form, checks what was typed and sends it as one add or change request.
 * viewDidLoad lays out the controls and fills them from passengerInfo, so that record must be set
 * earlier. The save button runs savePassengerInfo, which looks for empty fields, then
 * savePassenger, which checks the content through TravellerEntry and sends. The outcome arrives in
 * requestFinished or requestFailed. These share saving_ with savePassenger: it blocks a new send
 * while a reply is awaited and again while the form waits to close.
 */
#include "travel/passengers/TrainPassengerAddViewController.h"

#include <algorithm>

#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/lists/JXTextField.h"
#include "travel/passengers/TravellerEntry.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Places a caption (x 15 to 95) and a field (x 100 to 305) at the same height. The caption also
// builds the field's hint, so "姓名" gives "请输入姓名". savePassengerInfo shows that hint as its error
// message, so a change here changes the message too.
std::shared_ptr<TextField> travellerField(View& parent, double y, const char* outlet,
                                          const char* placeholder) {
  auto caption = std::make_shared<Label>(Rect(15, y, 80, 36));
  caption->setText(placeholder);
  auto f = std::make_shared<JXTextField>(Rect(100, y, 205, 36));
  f->setOutletName(outlet);
  f->setPlaceholder(std::string("请输入") + placeholder);
  parent.addSubview(caption);
  parent.addSubview(f);
  return f;
}

}  // namespace

void TrainPassengerAddViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("新增乘客");
  initBackTitle(std::string("back"));
  pidTypes_ = {"二代身份证"};
  View& v = view();
  name_ = travellerField(v, 15, "name", "姓名");
  pidType_ = travellerField(v, 55, "pidType", "证件类型");
  // Typing is off because this text comes from the type list or the record, not from the keyboard.
  pidType_->setEnabled(false);
  // The ID type row's button lies over its field and opens the chooser.
  pidTypeBtn_ = std::make_shared<Button>(pidType_->frame());
  pidTypeBtn_->setOutletName("pidTypeBtn");
  pidTypeBtn_->addTarget(TouchUpInside, screenAction(this, &TrainPassengerAddViewController::showPickView),
                         this);
  v.addSubview(pidTypeBtn_);
  pid_ = travellerField(v, 95, "pid", "证件号码");
  mobileNo_ = travellerField(v, 135, "mobileNo", "手机号码");
  maleBtn_ = std::make_shared<Button>(Rect(100, 175, 80, 36));
  maleBtn_->setOutletName("maleBtn");
  maleBtn_->setTitle(std::string("男"));
  maleBtn_->addTarget(TouchDown, screenAction(this, &TrainPassengerAddViewController::maleBtnTouchDown),
                      this);
  femaleBtn_ = std::make_shared<Button>(Rect(200, 175, 80, 36));
  femaleBtn_->setOutletName("femaleBtn");
  femaleBtn_->setTitle(std::string("女"));
  femaleBtn_->addTarget(TouchDown, screenAction(this, &TrainPassengerAddViewController::femaleBtnTouchDown),
                        this);
  saveBtn_ = std::make_shared<Button>(Rect(15, 230, 290, 44));
  saveBtn_->setOutletName("saveBtn");
  saveBtn_->setTitle(std::string("保存"));
  // The .0 keeps the division in floating point; 147 / 255 in integers is 0 and would lose the
  // green part.
  saveBtn_->setBackgroundImage(Image::withColor(Color::rgb(0, 147 / 255.0, 1.0)), StateNormal);
  saveBtn_->setCornerRadius(2);
  saveBtn_->addTarget(TouchUpInside, screenAction(this, &TrainPassengerAddViewController::savePassengerInfo),
                      this);
  for (auto b : {maleBtn_, femaleBtn_, saveBtn_}) v.addSubview(b);

  // The defaults of a new traveller go in first and a record then overwrites them. pidTypes_ must
  // be filled by now, since front() on an empty vector is undefined.
  pickerSelectedIndex_ = 0;
  pidType_->setText(pidTypes_.front());
  if (passengerInfo.isDict()) {
    name_->setText(passengerInfo.getString("CNAME"));
    pidType_->setText(passengerInfo.getString("PIDTYPE"));
    auto shown = std::find(pidTypes_.begin(), pidTypes_.end(), pidType_->text());
    // A type that isn't in the list stays on display as the record has it, while the index falls
    // back to 0.
    pickerSelectedIndex_ = shown == pidTypes_.end() ? 0 : static_cast<int32_t>(shown - pidTypes_.begin());
    pid_->setText(passengerInfo.getString("PID"));
    mobileNo_->setText(passengerInfo.getString("MOBILENO"));
    // Any other text, an empty one too, selects female.
    if (passengerInfo.getString("SEX") == "男")
      maleBtnTouchDown();
    else
      femaleBtnTouchDown();
  } else {
    // Our layout gives the sex buttons no pictures of their own: they show the male sent by default.
    maleBtnTouchDown();
  }
}

// isMale_ is the value savePassenger sends; both pictures change with it so that just one button
// looks checked.
void TrainPassengerAddViewController::maleBtnTouchDown() {
  isMale_ = true;
  maleBtn_->setImage(Image::named("tick_check.png"));
  femaleBtn_->setImage(Image::named("tick.png"));
}

void TrainPassengerAddViewController::femaleBtnTouchDown() {
  isMale_ = false;
  maleBtn_->setImage(Image::named("tick.png"));
  femaleBtn_->setImage(Image::named("tick_check.png"));
}

// Makes a new sheet on each call but keeps the one picker built on the first call and moves it
// from sheet to sheet.
void TrainPassengerAddViewController::showPickView() {
  auto sheet = ActionSheet::make("请选择证件类型", this, std::string("确认"), std::nullopt);
  sheet->setTag(kPidTypeSheetTag);
  sheet->setFrame(Rect(0, 0, 320, 500));
  if (!pidTypePickView_) {
    pidTypePickView_ = std::make_shared<PickerView>(Rect(0, 0, 320, 216));
    pidTypePickView_->setOutletName("pidTypePickView");
    pidTypePickView_->setShowsSelectionIndicator(true);
    pidTypePickView_->setDataSource(this);
    pidTypePickView_->setDelegate(this);
  }
  // The picker may still belong to the sheet of an earlier call, so it is detached before the new
  // sheet takes it.
  pidTypePickView_->removeFromSuperview();
  Rect frame = pidTypePickView_->frame();
  frame.origin.y = 100;
  pidTypePickView_->setFrame(frame);
  pidTypePickView_->reloadAllComponents();
  sheet->addSubview(pidTypePickView_);
  sheet->showInView(view());
}

std::optional<std::string> TrainPassengerAddViewController::pickerView_titleForRow_forComponent(PickerView&,
                                                                                                int row,
                                                                                                int) {
  // A row past the list (asked while the list changes) would read past it.
  if (row < 0 || static_cast<size_t>(row) >= pidTypes_.size()) return std::nullopt;
  return pidTypes_[row];
}

// Only remembers the row; the field's text follows when the sheet's button is tapped.
void TrainPassengerAddViewController::pickerView_didSelectRow_inComponent(PickerView&, int row, int) {
  pickerSelectedIndex_ = row;
}

// The button index is ignored, so any button of the tagged sheet applies the remembered row. If
// the wheel was not turned, that is the row set before, 0 for a new traveller.
void TrainPassengerAddViewController::actionSheet_clickedButtonAtIndex(ActionSheet& sheet, int) {
  if (sheet.tag() != kPidTypeSheetTag) return;
  // An index past the list (no row chosen of a list since changed) would read past it.
  if (pickerSelectedIndex_ >= 0 && static_cast<size_t>(pickerSelectedIndex_) < pidTypes_.size())
    pidType_->setText(pidTypes_[pickerSelectedIndex_]);
}

void TrainPassengerAddViewController::savePassengerInfo() {
  // The order decides which message comes first: with name and mobile number both empty, the name
  // is asked for.
  for (const auto* field : {name_.get(), pid_.get(), mobileNo_.get()})
    if (field->text().empty()) {
      showErrorMsg(field->placeholder());
      return;
    }
  savePassenger();
}

bool TrainPassengerAddViewController::checkUserRealName(const TextField& field) const {
  return TravellerEntry::nameRefused(field.text());
}

// Every refusal returns before saving_ is set, so the user can correct the form and tap save
// again.
void TrainPassengerAddViewController::savePassenger() {
  // A second tap before the reply would add the same traveller to the book twice.
  if (saving_) return;
  TravellerEntry entry{name_->text(), pid_->text(), mobileNo_->text(), isMale_};
  if (checkUserRealName(*name_)) {
    showErrorMsg("请输入正确的姓名");
    return;
  }
  if (auto refused = entry.check()) {
    if (refused->shown == TravellerEntry::Shown::Toast) {
      showErrorMsg(refused->message);
    } else {
      AlertView::make("提示", refused->message, nullptr, std::string("确定"))->show();
    }
    return;
  }
  // The presence of a CID, not its content, picks the operation: a record being changed gives an
  // update, no record leaves cid unset and gives an add.
  std::optional<std::string> cid;
  if (passengerInfo.isDict()) cid = passengerInfo.getString("CID");
  const char* op = cid ? "UpdateLinkManInfo" : "SaveLinkManInfo";
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor(op))) return;
  // Set before the request goes out: if the outcome were handled during the call, setting it
  // afterwards would leave the form locked.
  saving_ = true;
  PyConn::AsyncRequest(requestDelegate(),
                       entry.requestFields(OrderFormViewController::loggedInMobile(), cid));
}

// Unlocks the form so that the same entries can be sent again.
void TrainPassengerAddViewController::requestFailed(const PyRequestRef&) {
  saving_ = false;
}

void TrainPassengerAddViewController::requestFinished(const PyRequestRef& request) {
  // This form sends one request at a time, so any reply ends it, one under another operation's
  // name too: otherwise that reply would leave the form unable to save again.
  saving_ = false;
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string op = (*reply)["application"].asString();
  if (op != "SaveLinkManInfo" && op != "UpdateLinkManInfo") return;
  // A refusal by the server leaves the form open and unlocked with its text intact.
  if ((*reply)["respCode"].asString() != "0000") {
    showErrorMsg((*reply)["respDesc"].asString());
    return;
  }
  showInfo((*reply)["respDesc"].asString());
  // Closing: a tap in the second before the pop would add the same traveller to the book twice.
  saving_ = true;
  // The delayed task holds the form weakly, so it does not keep a form alive that went away within
  // the second; then nothing is popped.
  std::weak_ptr<ViewController> weak = weak_from_this();
  RunLoop::main().postDelayed(std::chrono::seconds(1), [weak] {
    if (auto self = weak.lock())
      if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(true);
  });
}

}  // namespace lumo
