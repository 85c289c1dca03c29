#include "services/CardHelperViewController.h"

#include "foundation/services/PlistReader.h"
#include "platform/core/Bundle.h"
#include "platform/core/RunLoop.h"
#include "platform/sys/TelephonyNetworkInfo.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "services/SendMessageViewController.h"
#include "shell/OpenURL.h"
#include "shell/ScreenAction.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kHelperClose = "关闭";

// The package property list `name` (type "plist"): any value, none when missing or unreadable.
std::optional<Value> helperPackageList(const std::string& name) {
  const std::string path = Bundle::pathForResource(name, "plist");
  if (path.empty()) return std::nullopt;
  return Value::readPlistFile(path);
}

// Only digits, "-", "+" and spaces go into a dialling address.
bool helperDialable(const std::string& number) {
  bool digits = false;
  for (char c : number) {
    if (c >= '0' && c <= '9')
      digits = true;
    else if (c != '-' && c != '+' && c != ' ')
      return false;
  }
  return digits;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The composer

void MessageSendViewController::quickAlertWithTitle(const std::string& title, const std::string& message,
                                                    const std::string& dismissTitle) {
  AlertView::make(title, message, nullptr, dismissTitle)->show();
}

void MessageSendViewController::showSMSPicker(const std::string& body, const std::string& phone) {
  // The platform always has its composer, so there is no "too old a system" alert to show.
  if (!MessageComposeViewController::canSendText())
    return quickAlertWithTitle("设备没有短信功能", {}, kHelperClose);
  displaySMSComposerSheet(body, phone);
}

void MessageSendViewController::displaySMSComposerSheet(const std::string& body, const std::string& phone) {
  auto composer = std::make_shared<MessageComposeViewController>();
  composer->setMessageComposeDelegate(this);
  composer->setBody(body);
  composer->setRecipients({phone});
  // Behind the composer, the picture made for the screen's size.
  const bool tall = Screen::currentModeSize() == Size{640, 1136};
  composer->view().setBackgroundPattern(Image::named(tall ? "iphone5_bj" : "iphone4_bj.png"));
  auto* window = Window::keyWindow();
  // Before the application has a window with a root screen there is nothing to present from.
  if (auto root = window ? window->rootViewController() : nullptr)
    root->presentViewController(composer, true);
}

void MessageSendViewController::messageComposeViewController(MessageComposeViewController& composer,
                                                             ComposeResult result) {
  if (result == ComposeResult::Failed) quickAlertWithTitle("短信发送失败", {}, kHelperClose);
  composer.dismissViewControllerAnimated(true);
}

// ---------------------------------------------------------------------------------------------
// The helper

CardHelperViewController::CardHelperViewController()
    : MessageSendViewController("CardHelperViewController") {}

void CardHelperViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  listview_ = std::make_shared<TableView>(Rect(0, 0, 320, 568));
  listview_->setOutletName("listview");
  root->addSubview(listview_);
  // Above the list: what the helper does, in its notice box.
  auto notice = std::make_shared<View>(Rect(0, 0, 320, 100));
  headerBgView_ = std::make_shared<ImageView>(Rect(10, 10, 300, 80));
  headerBgView_->setOutletName("headerBgView");
  notice->addSubview(headerBgView_);
  bg1_ = std::make_shared<ImageView>(Rect(20, 40, 280, 44));
  bg1_->setOutletName("bg1");
  notice->addSubview(bg1_);
  declare_ = withdrawal::addLabel(*notice, "declare", Rect(20, 15, 280, 20), "温馨提示");
  introduceLable_ = withdrawal::addLabel(*notice, "introduceLable", Rect(26, 42, 268, 40),
                                         "选择您的银行，即可发送银行短信或拨打银行客服电话");
  introduceLable_->setNumberOfLines(2);
  listview_->setTableHeaderView(notice);
  // The banks' own section header.
  sectionView_ = std::make_shared<View>(Rect(0, 0, 320, kSectionHeaderHeight));
  sectionView_->setOutletName("sectionView");
  bg2_ = std::make_shared<ImageView>(Rect(10, 5, 300, 30));
  bg2_->setOutletName("bg2");
  sectionView_->addSubview(bg2_);
  headerLabel_ = withdrawal::addLabel(*sectionView_, "headerLabel", Rect(20, 10, 280, 20), "请选择银行");
  setView(root);
}

void CardHelperViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("信用卡助手");
  // A missing or unreadable bank list gives an empty table.
  auto list = helperPackageList("BankList");
  data_ = list && list->isArray() ? *list : Value::array();
  bg1_->setImage(Image::named("v2_label_bg.png")->stretchable(6, 6));
  bg2_->setImage(Image::named("v2_label_bg.png")->stretchable(6, 6));
  headerBgView_->setImage(Image::named("yk_declare_bg.png")->stretchable(150, 15));
  initHelp(std::string("credit_helper"));
  // The layout's table outlets: the screen serves the list.
  listview_->setDataSource(this);
  listview_->setDelegate(this);
  // The stand-in platform's table shows no rows here until told to load them.
  listview_->reloadData();
}

void CardHelperViewController::viewDidUnload() {
  MessageSendViewController::viewDidUnload();
  // The bank list and the chosen bank stay; the views go.
  if (listview_) {
    listview_->setDataSource(nullptr);
    listview_->setDelegate(nullptr);
  }
  listview_.reset();
  sectionView_.reset();
  headerBgView_.reset();
  bg1_.reset();
  bg2_.reset();
  declare_.reset();
  introduceLable_.reset();
  headerLabel_.reset();
}

int CardHelperViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(data_.asArray().size());
}

TableViewCellRef CardHelperViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("bankCell");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "bankCell");
  const auto& banks = data_.asArray();
  // A row index past the list (a stale table) would read past the banks.
  cell->textLabel().setText(ip.row >= 0 && static_cast<size_t>(ip.row) < banks.size()
                                ? banks[static_cast<size_t>(ip.row)].getString("name")
                                : std::string());
  cell->textLabel().setTextAlignment(TextAlignment::Center);
  return cell;
}

void CardHelperViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  const auto& banks = data_.asArray();
  // A row index past the list (a stale table) would read past the banks.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= banks.size()) return;
  auto bank = helperPackageList(banks[static_cast<size_t>(ip.row)].getString("plist"));
  selectedBank_ = bank && bank->isDict() ? *bank : Value();
  if (!showOpenFlow(selectedBank_)) showBankFunctions();
}

bool CardHelperViewController::showOpenFlow(const Value& bank) {
  const Value& open = bank["open"];
  if (!open.isDict()) return false;
  auto alert = AlertView::make({}, open.getString("prompt"), this, open.getString("hasOpen"),
                               {open.getString("notOpen")});
  alert->setTag(kTagOpening);
  alert->show();
  return true;
}

void CardHelperViewController::showBankFunctions() {
  std::vector<std::string> names;
  for (const auto& f : selectedBank_["functions"].asArray()) names.push_back(f.getString("name"));
  showActionSheet(selectedBank_.getString("prompt"), names);
}

void CardHelperViewController::showActionSheet(const std::string& title,
                                               const std::vector<std::string>& buttons) {
  auto sheet = ActionSheet::make(title, this, std::string("取消"), std::nullopt, buttons);
  sheet->showInView(view());
}

void CardHelperViewController::actionSheet_clickedButtonAtIndex(ActionSheet&, int index) {
  const auto& functions = selectedBank_["functions"].asArray();
  // "取消" (index = number of functions); no sheet button lies outside 0 ... that index.
  if (index < 0 || static_cast<size_t>(index) >= functions.size()) return;
  const Value& function = functions[static_cast<size_t>(index)];
  const Value& carriers = function["carrier"];
  if (carriers.isNull()) return checkSendMessage(function);
  if (carriers.asArray().size() < 2) return;
  selectedFunctionIndex_ = index;
  std::vector<std::string> names;
  for (const auto& sms : carriers.asArray()) names.push_back(sms.getString("name"));
  auto alert = AlertView::make("请选择通信运营商", {}, this, std::nullopt, names);
  alert->setCancelButtonIndex(static_cast<int>(names.size()) - 1);
  alert->setTag(kTagCarrier);
  alert->show();
}

Value CardHelperViewController::checkCarrier(Value sms) const {
  // On a SIM whose carrier's mobile network code is "01" every message goes to "95555",
  // whatever the record names.
  if (TelephonyNetworkInfo::mobileNetworkCode() == std::optional<std::string>("01")) sms["phone"] = "95555";
  return sms;
}

void CardHelperViewController::checkSendMessage(const Value& record) {
  Value sms = checkCarrier(record);
  const auto& parts = sms["parts"].asArray();
  if (parts.size() == 1 && parts[0].getInt("type") == 0)
    return showSMSPicker(parts[0].getString("desc"), sms.getString("phone"));
  auto form = std::make_shared<SendMessageViewController>();
  form->setData(sms);
  // A helper shown outside a navigation stack has nowhere to push the form to.
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void CardHelperViewController::sendOpeningMessage(const Value& sms) {
  const auto& parts = sms["parts"].asArray();
  if (parts.size() == 1 && parts[0].getInt("type") == 0)
    return showSMSPicker(parts[0].getString("desc"), sms.getString("phone"));
  auto form = std::make_shared<SendMessageViewController>();
  form->setData(sms);
  // A helper shown outside a navigation stack has nowhere to push the form to.
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void CardHelperViewController::askToDial(const Value& call) {
  auto alert = AlertView::make(call.getString("phone"), {}, this, std::string("取消"), {"拨打"});
  alert->setTag(kTagDial);
  alert->show();
}

void CardHelperViewController::alertView_clickedButtonAtIndex(AlertView& alert, int index) {
  const Value& open = selectedBank_["open"];
  switch (alert.tag()) {
    case kTagOpening: {
      if (index == 0) {
        RunLoop::main().postDelayed(seconds(kFunctionsDelay),
                                    screenAction(this, &CardHelperViewController::showBankFunctions), this,
                                    "showBankFunctions");
        return;
      }
      const bool message = open["message"].isDict(), call = open["phone"].isDict();
      if (!message && !call) return;
      const int tag = message && call ? kTagMessageOrCall : message ? kTagMessage : kTagCall;
      std::optional<std::string> cancel = tag == kTagMessageOrCall ? open["message"].getString("name") : "否";
      const std::string other =
          tag == kTagMessage ? open["message"].getString("name") : open["phone"].getString("name");
      auto next = AlertView::make({}, open.getString("selectPrompt"), this, cancel, {other});
      next->setTag(tag);
      next->show();
      return;
    }
    case kTagMessageOrCall:
      return index == 0 ? sendOpeningMessage(open["message"]) : askToDial(open["phone"]);
    case kTagMessage:
      if (index == 1) checkSendMessage(open["message"]);
      return;
    case kTagCall:
      if (index == 1) askToDial(open["phone"]);
      return;
    case kTagDial:
      // Unsafe input refused: a listed number with other characters (a dialler code "*#") is not dialled.
      if (index == 1 && helperDialable(alert.title())) openURL("tel://" + alert.title());
      return;
    case kTagCarrier: {
      const auto& functions = selectedBank_["functions"].asArray();
      // The bank record and its carriers are the ones the question was built from; the checks only
      // keep a wrong index from reading past them.
      if (selectedFunctionIndex_ < 0 || static_cast<size_t>(selectedFunctionIndex_) >= functions.size())
        return;
      const auto& carriers = functions[static_cast<size_t>(selectedFunctionIndex_)]["carrier"].asArray();
      if (index >= 0 && static_cast<size_t>(index) < carriers.size())
        checkSendMessage(carriers[static_cast<size_t>(index)]);
      return;
    }
    default:
      return;
  }
}

}  // namespace lumo
