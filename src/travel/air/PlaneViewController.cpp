/*
 * Builds the flight search form and checks it before the flight list is opened. The fields are
 * never typed into: a tap opens the airport screen or the date picker, and the choice comes back
 * through a delegate call. For an airport the field shows the name while startCode_ or endCode_
 * keeps the code, so the two are written together. submitAction passes codes, names and date on
 * only if checkArgs accepts them; the history button skips that check.
 */
#include "travel/air/PlaneViewController.h"

#include "platform/core/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "travel/air/AirListViewController.h"
#include "travel/air/AirViews.h"
#include "travel/air/PlaneOrderViewController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// `y` is the top of a row 40 high; the callers' 20, 70 and 120 leave gaps of 10. Both views are
// added to `parent`, and the field is returned so that the screen can keep it.
std::shared_ptr<CustomTextField> planeField(View& parent, double y, int tag, const char* outlet,
                                            const char* caption, const char* placeholder) {
  auto label = std::make_shared<Label>(Rect(15, y, 70, 40));
  label->setText(caption);
  auto field = std::make_shared<CustomTextField>(Rect(90, y, 215, 40));
  field->setOutletName(outlet);
  // The tag is how textFieldShouldBeginEditing knows the field: 1 and 2 are the airports, anything
  // else is handled as the date.
  field->setTag(tag);
  field->setPlaceholder(placeholder);
  parent.addSubview(label);
  parent.addSubview(field);
  return field;
}

}  // namespace

void PlaneViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("机票预订");
  initBackTitle(std::string("back"));
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
  View& v = view();
  startTextField_ = planeField(v, 20, 1, "startTextField", "出发机场", kStartPlaceholder);
  endTextField_ = planeField(v, 70, 2, "endTextField", "到达机场", kEndPlaceholder);
  dateTextField_ = planeField(v, 120, 3, "dateTextField", "出发日期", kDatePlaceholder);
  for (auto* f : {startTextField_.get(), endTextField_.get(), dateTextField_.get()}) f->setDelegate(this);
  // The fields have just been made anew and show no airport, so codes left from before must not
  // remain behind them.
  startCode_.clear();
  endCode_.clear();
  submitBtn_ = std::make_shared<Button>(Rect(15, 180, 290, 44));
  submitBtn_->setOutletName("submitBtn");
  submitBtn_->setTitle(std::string("查 询"));
  submitBtn_->setCornerRadius(2.0);
  submitBtn_->setBackgroundImage(Image::withColor(Color::rgb(0, 147 / 255.0, 1.0)), StateNormal);
  submitBtn_->addTarget(TouchUpInside, screenAction(this, &PlaneViewController::submitAction), this);
  historyBtn_ = std::make_shared<Button>(Rect(15, 235, 290, 44));
  historyBtn_->setOutletName("historyBtn");
  historyBtn_->setTitle(std::string("订单查询"));
  historyBtn_->addTarget(TouchUpInside, screenAction(this, &PlaneViewController::goOrderHistory), this);
  v.addSubview(submitBtn_);
  v.addSubview(historyBtn_);
}

// Returns false on every path, so the field itself never goes into editing; the tap only opens a
// picker.
bool PlaneViewController::textFieldShouldBeginEditing(TextField& field) {
  if (field.tag() == 1 || field.tag() == 2) {
    auto picker = std::make_shared<AirportViewController>();
    // The airport screen gives this flag back with its choice, which is how the callback knows the
    // side to fill.
    picker->isStartPlace = field.tag() == 1;
    // shared_from_this() yields a base-class pointer, hence the cast. It also requires this screen
    // to be held by a shared_ptr already.
    picker->delegate = std::static_pointer_cast<PlaneViewController>(shared_from_this());
    if (auto* nav = navigationController()) nav->pushViewController(picker, true);
    return false;
  }
  showDatePicker(*this, pickerShadowView_, this);
  return false;
}

void PlaneViewController::airportViewController_selectAirportName(AirportViewController&,
                                                                  const std::string& name,
                                                                  const std::string& code,
                                                                  bool isStartPlace) {
  // Compared only with the other side: the same side may take its own airport again. A side not
  // chosen yet (empty code) is no airport: an airport listed without a code is not "the same" as it.
  const std::string& other = isStartPlace ? endCode_ : startCode_;
  // With endCode_ at "PEK", choosing "PEK" as the start raises the alert and leaves the start's
  // name and code as they were.
  if (!other.empty() && code == other) {
    MsgHelp::alertTitle("友情提示", kSameAirport);
    return;
  }
  (isStartPlace ? startTextField_ : endTextField_)->setText(name);
  (isStartPlace ? startCode_ : endCode_) = code;
}

// Taken afresh at each call, so the lower bound is the present moment and not the time the form
// was opened.
std::optional<WallTime> PlaneViewController::datePickerViewMinDate(DatePickerView&) {
  return Clock::wallNow();
}

void PlaneViewController::datePickerView(DatePickerView&, WallTime date) {
  pickerShadowView_->showContentView(false);
  dateTextField_->setText(DateToString(date));
}

void PlaneViewController::datePickerViewHide(View&) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

bool PlaneViewController::checkArgs() {
  // Lengths in characters as the fields count them, not in UTF-8 bytes.
  const TextField* failing = nullptr;
  // The first failing field wins, in the order start, end, date. A code must be exactly three
  // units long: "PEK" passes, while an empty code fails even if the field shows an airport's name.
  // The date needs at least ten, as in "2024-03-05".
  if (utf::utf16Length(startCode_) != 3)
    failing = startTextField_.get();
  else if (utf::utf16Length(endCode_) != 3)
    failing = endTextField_.get();
  else if (utf::utf16Length(dateTextField_->text()) < 10)
    failing = dateTextField_.get();
  if (!failing) return true;
  // The placeholder doubles as the error text, so a change to its wording changes this message
  // too.
  showErrorMsg(failing->placeholder());
  return false;
}

void PlaneViewController::submitAction() {
  if (!checkArgs()) return;
  auto list = std::make_shared<AirListViewController>();
  // Filled before the push, so the list has its arguments by the time its view loads.
  list->argDic = Value::dict({{"startCode", startCode_},
                              {"endCode", endCode_},
                              {"date", dateTextField_->text()},
                              {"startCity", startTextField_->text()},
                              {"endCity", endTextField_->text()}});
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

void PlaneViewController::goOrderHistory() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<PlaneOrderViewController>(), true);
}

}  // namespace lumo
