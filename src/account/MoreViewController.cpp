#include "account/MoreViewController.h"

#include <fstream>
#include <iterator>
#include <map>

#include "account/VKVersionCheck.h"
#include "foundation/services/PlistReader.h"
#include "platform/core/Bundle.h"
#include "platform/sys/ActivityViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/Window.h"
#include "shell/EngineWeiXin.h"
#include "shell/ImageUtils.h"
#include "shell/OEM.h"
#include "shell/OpenURL.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using platform::Rect;
using platform::Value;

namespace {

constexpr const char* kMoreCellId = "cell_id";
constexpr const char* kIconFile = "icon@2x";
constexpr int kShareSheetTag = 11;

using MoreAction = void (MoreViewController::*)();

const std::map<std::string, MoreAction>& moreActions() {
  static const std::map<std::string, MoreAction> actions = {
      {"shareAction", &MoreViewController::shareAction},
      {"sendSuggestion", &MoreViewController::sendSuggestion},
      {"emailShare", &MoreViewController::emailShare},
      {"showAboutViewController", &MoreViewController::showAboutViewController},
      {"callService", &MoreViewController::callService},
      {"feedBackAction", &MoreViewController::feedBackAction},
      {"callBusinessService", &MoreViewController::callBusinessService},
      {"checkVersion", &MoreViewController::checkVersion},
  };
  return actions;
}

std::string oem(const char* key) {
  return OEM::valueFor(key).value_or("");
}

platform::Bytes iconPng() {
  const std::string path = platform::Bundle::pathForResource(kIconFile, "png");
  std::ifstream in(path, std::ios::binary);
  return platform::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

MoreViewController::MoreViewController(std::string nibName) : LumoViewController(std::move(nibName)) {}

void MoreViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<platform::TableView>(Rect(0, 0, 320, 568));
  tableView_->setOutletName("tableView_");
  root->addSubview(tableView_);
  setView(root);
}

void MoreViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("更多");
  listArray_ = PlistReader::getDictionary("MoreItemList", "ItemList");
  // Fault mended: a list that is no array (a malformed package) would be emptied by the hot-line
  // row's removal below and erased past its end.
  if (!listArray_.isArray()) listArray_ = Value::array();
  // A list of fewer than four rows has no hot-line row: removing past its end would corrupt it.
  if (oem("business_hotline").empty() && listArray_.size() > kHotLineRow)
    listArray_.mutableArray().erase(listArray_.mutableArray().begin() + kHotLineRow);
  EngineWeiXin::registerApp();
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->setTableFooterView(std::make_shared<platform::View>());
  tableView_->reloadData();
}

std::string MoreViewController::shareText() {
  return "我正在使用" + oem("name") + "移动支付，随时随地刷卡缴费还款支付，下载地址：" + oem("download_url");
}

bool MoreViewController::isDialable(const std::string& number) {
  if (number.empty()) return false;
  for (char c : number)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == ' ')) return false;
  return true;
}

bool MoreViewController::perform(const std::string& sel) {
  auto it = moreActions().find(sel);
  // Only the menu's own actions run: a row naming any other operation (or none) runs nothing
  // rather than failing or calling what is no menu action.
  if (it == moreActions().end()) return false;
  (this->*(it->second))();
  return true;
}

platform::ViewController* MoreViewController::presenter() {
  auto* window = platform::Window::keyWindow();
  // Without a window root (a screen shown on its own) the menu presents itself instead of nothing.
  return window && window->rootViewController() ? window->rootViewController().get() : this;
}

void MoreViewController::push(platform::ViewControllerRef screen) {
  // A screen missing from the build (none registered under the name) opens nothing.
  if (!screen) return;
  screen->setHidesBottomBarWhenPushed(true);
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), true);
}

void MoreViewController::shareAction() {
  if (oem("sns_wx").size() >= 7) {
    auto sheet = platform::ActionSheet::make("分享", this, std::string("取消"), std::nullopt,
                                             {"微信", "微信朋友圈", "邮件", "短信"});
    sheet->setTag(kShareSheetTag);
    // Outside a navigation stack (a screen shown on its own) there is no stack's view to show it in.
    sheet->showInView(navigationController() ? navigationController()->view() : view());
    return;
  }
  // The system share sheet came with system 6.
  if (systemVersionNumber() < 6) {
    showInfo("当前系统版本分享功能不可用");
    return;
  }
  auto share = std::make_shared<platform::ActivityViewController>(std::vector<std::string>{shareText()});
  presenter()->presentViewController(share, true);
}

void MoreViewController::actionSheet_didDismissWithButtonIndex(platform::ActionSheet& sheet, int index) {
  // A sheet closed without a button (index -1) has no title to read: nothing is chosen.
  const std::string chosen = index >= 0 ? sheet.buttonTitleAtIndex(index) : std::string();
  if (chosen == "微信" || chosen == "微信朋友圈") {
    EngineWeiXin::sendLinkTitle(
        oem("name"), shareText(),
        UIImageSize::imageWithPath(platform::Bundle::pathForResource(kIconFile, "png")), oem("download_url"),
        chosen == "微信" ? 0 : 1);
  } else if (chosen == "邮件") {
    emailShare();
  } else if (chosen == "短信") {
    smsShare(shareText(), {});
  }
}

void MoreViewController::presentMail(std::vector<std::string> to, const std::string& subject,
                                     const std::string& body) {
  if (!platform::MailComposeViewController::canSendMail()) {
    showErrorMsg("请设置邮箱!");
    return;
  }
  auto mail = std::make_shared<platform::MailComposeViewController>();
  mail->setMailComposeDelegate(this);
  mail->setToRecipients(std::move(to));
  mail->setSubject(subject);
  mail->addAttachmentData(iconPng(), "image/png", "icon.png");
  if (!body.empty()) mail->setMessageBody(body, false);
  presenter()->presentViewController(mail, true);
}

void MoreViewController::sendSuggestion() {
  std::vector<std::string> to;
  // An edition without a feedback address gets a composer with no recipient, not one addressed to
  // the empty text (which the user could not send, nor correct without noticing it).
  if (const std::string address = oem("email"); !address.empty()) to.push_back(address);
  presentMail(std::move(to), oem("name") + "反馈", "");
}

void MoreViewController::emailShare() {
  presentMail({}, oem("name") + "分享", shareText());
}

void MoreViewController::mailComposeController_didFinishWithResult(
    platform::MailComposeViewController& composer, platform::ComposeResult) {
  composer.dismissViewControllerAnimated(true);
}

void MoreViewController::smsShare(const std::string& text, const std::vector<std::string>& recipients) {
  auto sms = std::make_shared<platform::MessageComposeViewController>();
  if (!platform::MessageComposeViewController::canSendText()) return;
  sms->setBody(text);
  sms->setRecipients(recipients);
  sms->setMessageComposeDelegate(this);
  presentViewController(sms, true);
}

void MoreViewController::messageComposeViewController(
    platform::MessageComposeViewController& composer, platform::ComposeResult) {
  composer.dismissViewControllerAnimated(true);
}

void MoreViewController::showAboutViewController() {
  push(platform::ScreenRegistry::create("AboutViewController"));
}
void MoreViewController::callService() {
  push(platform::ScreenRegistry::create("ContactUsViewController"));
}
void MoreViewController::feedBackAction() {
  push(platform::ScreenRegistry::create("FeedBackViewController"));
}

void MoreViewController::callBusinessService() {
  // Only a telephone number goes into the dialling address (an earlier issue's decision): any other
  // text in the edition's setting could make "telprompt:" name another address.
  const std::string number = oem("business_hotline");
  if (!isDialable(number)) return;
  openURL("telprompt:" + number);
}

void MoreViewController::checkVersion() {
  auto check = VKVersionCheck::create();
  check->startCheck(true, [](const std::optional<std::string>&) {});
}

int MoreViewController::tableView_numberOfRowsInSection(platform::TableView&, int) {
  return static_cast<int>(listArray_.size());
}

platform::TableViewCellRef MoreViewController::tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                                               platform::IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kMoreCellId);
  if (!cell) {
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kMoreCellId);
    cell->setAccessoryType(platform::CellAccessoryType::DisclosureIndicator);
  }
  const Value& row = listArray_[ip.row];
  cell->imageView().setImage(UIImageSize::imageName(row.getString("logo")));
  cell->textLabel().setText(row.getString("title"));
  return cell;
}

void MoreViewController::tableView_didSelectRowAtIndexPath(platform::TableView& table,
                                                           platform::IndexPath ip) {
  perform(listArray_[ip.row].getString("sel"));
  table.deselectRowAtIndexPath(ip, true);
}

MoreCell::MoreCell() : platform::TableViewCell(platform::TableViewCellStyle::Default, kIdentifier) {
  bgView_ = std::make_shared<platform::ImageView>(Rect(0, 0, 320, 44));
  bgView_->setOutletName("bgView");
  bgView_->setImage(platform::Image::named("v2_label_bg.png")->stretchable(5, 5));
  titleLabel_ = std::make_shared<platform::Label>(Rect(15, 0, 290, 44));
  titleLabel_->setOutletName("titleLabel");
  titleLabel_->setTextColor(UtilsUI::colorWithHexString("6f7278").value_or(platform::Color::gray()));
  contentView().addSubview(bgView_);
  contentView().addSubview(titleLabel_);
}

}  // namespace lumo
