#include "travel/passengers/TrainPassengerAddViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "travel/passengers/TravellerEntry.h"

namespace lumo {

using namespace lumo::platform;

namespace {

std::shared_ptr<TextField> travellerField(View& parent, double y, const char* outlet, const char* placeholder) {
  auto caption = std::make_shared<Label>(Rect(15, y, 80, 36));
  caption->setText(placeholder);
  auto f = std::make_shared<TextField>(Rect(100, y, 205, 36));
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
  View& v = view();
  name_ = travellerField(v, 15, "name", "姓名");
  pidType_ = travellerField(v, 55, "pidType", "证件类型");
  pidType_->setEnabled(false);
  pid_ = travellerField(v, 95, "pid", "证件号码");
  mobileNo_ = travellerField(v, 135, "mobileNo", "手机号码");
  maleBtn_ = std::make_shared<Button>(Rect(100, 175, 80, 36));
  maleBtn_->setOutletName("maleBtn");
  maleBtn_->setTitle(std::string("男"));
  maleBtn_->addTarget(TouchDown, screenAction(this, &TrainPassengerAddViewController::maleBtnTouchDown), this);
  femaleBtn_ = std::make_shared<Button>(Rect(200, 175, 80, 36));
  femaleBtn_->setOutletName("femaleBtn");
  femaleBtn_->setTitle(std::string("女"));
  femaleBtn_->addTarget(TouchDown, screenAction(this, &TrainPassengerAddViewController::femaleBtnTouchDown), this);
  saveBtn_ = std::make_shared<Button>(Rect(15, 230, 290, 44));
  saveBtn_->setOutletName("saveBtn");
  saveBtn_->setTitle(std::string("保存"));
  saveBtn_->setBackgroundImage(Image::withColor(Color::rgb(0, 147 / 255.0, 1.0)), StateNormal);
  saveBtn_->setCornerRadius(2);
  saveBtn_->addTarget(TouchUpInside, screenAction(this, &TrainPassengerAddViewController::savePassengerInfo), this);
  for (auto b : {maleBtn_, femaleBtn_, saveBtn_}) v.addSubview(b);

  pidType_->setText("二代身份证");
  if (passengerInfo.isDict()) {
    name_->setText(passengerInfo.getString("CNAME"));
    pidType_->setText(passengerInfo.getString("PIDTYPE", "二代身份证"));
    pid_->setText(passengerInfo.getString("PID"));
    mobileNo_->setText(passengerInfo.getString("MOBILENO"));
    if (passengerInfo.getString("SEX") == "男") maleBtnTouchDown();
    else femaleBtnTouchDown();
  } else {
    maleBtnTouchDown();
  }
}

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

void TrainPassengerAddViewController::savePassengerInfo() {
  view().endEditing(true);
  for (const auto* field : {name_.get(), pid_.get(), mobileNo_.get()})
    if (field->text().empty()) {
      showErrorMsg(field->placeholder());
      return;
    }
  savePassenger();
}

void TrainPassengerAddViewController::savePassenger() {
  if (saving_) return;
  TravellerEntry entry{name_->text(), pid_->text(), mobileNo_->text(), isMale_};
  if (auto refused = entry.check()) {
    if (refused->shown == TravellerEntry::Shown::Toast) {
      showErrorMsg(refused->message);
    } else {
      AlertView::make("提示", refused->message, nullptr, std::string("确定"))->show();
    }
    return;
  }
  std::optional<std::string> cid;
  if (passengerInfo.isDict()) cid = passengerInfo.getString("CID");
  const char* op = cid ? "UpdateLinkManInfo" : "SaveLinkManInfo";
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor(op))) return;
  saving_ = true;
  PyConn::AsyncRequest(requestDelegate(), entry.requestFields(OrderFormViewController::loggedInMobile(), cid));
}

void TrainPassengerAddViewController::requestFailed(const PyRequestRef&) { saving_ = false; }

void TrainPassengerAddViewController::requestFinished(const PyRequestRef& request) {
  saving_ = false;
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string op = (*reply)["application"].asString();
  if (op != "SaveLinkManInfo" && op != "UpdateLinkManInfo") return;
  if ((*reply)["respCode"].asString() != "0000") {
    showErrorMsg((*reply)["respDesc"].asString());
    return;
  }
  showInfo((*reply)["respDesc"].asString());
  saving_ = true;  // closing
  std::weak_ptr<ViewController> weak = weak_from_this();
  RunLoop::main().postDelayed(std::chrono::seconds(1), [weak] {
    if (auto self = weak.lock())
      if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(true);
  });
}

}  // namespace lumo
