/*
 * Gives screens a common base: loading the view dresses it and fills the gift card tables, and the
 * other methods show messages and progress, open further screens and rewrite date texts. The
 * progress overlay is state shared by getLoaddingView, which adds it, and removeLoadding,
 * viewDidUnload and the destructor, which take it out. initHelp keeps the key that loadHelp later
 * hands to the help screen. The help and payment screens are created by registered name, so this
 * code needs no header of theirs.
 */
#include "shell/LumoViewController.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/DateText.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "platform/core/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/Window.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/VKNavigationController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Gift cards: name, card code, help key (an empty text for none).
struct GiftCard {
  const char* name;
  const char* code;
  const char* helpId;
};
constexpr GiftCard kGiftCards[] = {
    {"中粮我买卡", "zhongliang", "womaiCard"},
    {"唯品会礼品卡", "weipinhui", "vipCard"},
    {"京东E卡", "6523", "jdCard"},
    {"苏宁电子礼品卡", "6522", "suningCard"},
    {"携程礼品卡任我行", "6520", ""},
    {"携程礼品卡任我游", "6521", ""},
    {"携程礼品卡", "", "CtripWindTook"},
    {"国美礼品卡（红券）", "6505", "gomeCard"},
    {"1号店礼品卡", "6503", "yhdCard"},
};

}  // namespace

LumoViewController::LumoViewController(std::string nibName) : MirelUIViewController(std::move(nibName)) {}

LumoViewController::~LumoViewController() {
  // Left in place, the overlay would stay on show if something else still held the view.
  if (loaddingView_) loaddingView_->removeFromSuperview();
}

std::shared_ptr<PyConnDelegate> LumoViewController::requestDelegate() {
  // The screen must already be owned by a shared pointer, so this cannot be called from a
  // constructor. The result is null for an object that is not a PyConnDelegate.
  return std::dynamic_pointer_cast<PyConnDelegate>(shared_from_this());
}

void LumoViewController::viewDidLoad() {
  MirelUIViewController::viewDidLoad();
  createTitle();
  if (auto* nav = navigationController()) {
    nav->setNavigationBarHidden(false, false);
    nav->navigationBar().setTranslucent(false);
  }
  view().setBackgroundColor(screenBackgroundColor());
  view().setOpaque(true);
  shoppingCardType_ = Value::dict();
  shoppingCardHelpID_ = Value::dict();
  for (const auto& card : kGiftCards) {
    // The card name is the key in both tables, and an empty text leaves the card out of that
    // table: "携程礼品卡任我行" gets the code 6520 but no help key, "携程礼品卡" a help key but no code.
    if (*card.code) shoppingCardType_[card.name] = card.code;
    if (*card.helpId) shoppingCardHelpID_[card.name] = card.helpId;
  }
}

void LumoViewController::viewWillDisappear(bool animated) {
  endEditing();
  MirelUIViewController::viewWillDisappear(animated);
}

void LumoViewController::viewDidUnload() {
  MirelUIViewController::viewDidUnload();
  if (loaddingView_) loaddingView_->removeFromSuperview();
  // getLoaddingView returns at once while this pointer is set, so a view loaded again would get no
  // overlay without the reset.
  loaddingView_.reset();
}

bool LumoViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
  return o == InterfaceOrientation::Portrait;
}

void LumoViewController::endEditing() {
  // A view never loaded holds no field being edited; asking for it would load it just to leave.
  if (isViewLoaded()) view().endEditing(true);
}

// While an overlay is up, a further call changes nothing, not even its text. Calls are not
// counted: one removeLoadding ends the overlay however many asked for it.
void LumoViewController::getLoaddingView(const std::string& text) {
  // The request layer holds its delegate only, never the screen's view, so the screen adds the
  // overlay to its view itself instead of handing it back to be added (loaddingView() gives it).
  if (loaddingView_) return;
  auto& host = view();
  auto hud = std::make_shared<ProgressOverlay>(host);
  hud->setMode(ProgressOverlayMode::Indeterminate);
  hud->setLabelText(text);
  host.addSubview(hud);
  hud->show(true);
  loaddingView_ = std::move(hud);
}

void LumoViewController::removeLoadding() {
  if (!loaddingView_) return;
  // Moving the pointer out empties the member first, so a new overlay can be asked for from here
  // on, while the local keeps this one alive until it has left the view.
  auto hud = std::move(loaddingView_);
  hud->hide(true);
  hud->removeFromSuperview();
}

void LumoViewController::showInfo(const std::string& text) {
  showTextOverlay(view(), text, std::string(), kScreenMessageSeconds);
}

void LumoViewController::showLongErrorMsg(const std::string& text) {
  // The text goes into the second text slot with the first left empty, the reverse of showInfo.
  showTextOverlay(view(), std::string(), text, kScreenMessageSeconds);
}

void LumoViewController::showErrorMsg(const std::string& text) {
  GlobalInfo::showErrorMsg(text);
}

void LumoViewController::showErrorMsg(const std::string& text, double secs) {
  GlobalInfo::showErrorMsg(text, secs);
}

std::optional<Value> LumoViewController::parseRequest(const PyRequest& request) {
  return PyConn::parseRequest(request);
}

void LumoViewController::goBack() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void LumoViewController::setFor7() {
  // From system 7 on, content reaches under the bars by default; with no extended edges it starts
  // below them. Earlier systems need no change.
  if (systemVersionNumber() < 7) return;
  setEdgesForExtendedLayout(RectEdgeNone);
  setExtendedLayoutIncludesOpaqueBars(false);
}

void LumoViewController::initHelp(const std::optional<std::string>& key) {
  auto& item = targetNavigationItem();
  // Without a key there is no button, and a key stored earlier stays. An empty key is still a key
  // and gets the button.
  if (!key) return;
  helpKey_ = *key;
  auto picture = Image::named("help.png");
  // A screen not yet on a navigation stack has no bar to measure; a zero frame would put the button
  // off the bar (x = -12 - width), so the standard bar across the screen stands in until it is pushed.
  Rect bar(0, 0, Screen::bounds().width(), 44);
  if (auto* nav = navigationController()) bar = nav->navigationBar().frame();
  Size ps = picture->size();
  // The button sits 12 points from the right edge, centred in height: on a 320 x 44 bar a 20 x 20
  // picture gets x = 320 - 12 - 20 = 288 and y = (44 - 20) / 2 = 12.
  auto button = std::make_shared<Button>(
      Rect(bar.width() - 12 - ps.width, (bar.height() - ps.height) / 2, ps.width, ps.height),
      ButtonType::Custom);
  button->setOutletName("help");
  button->setBackgroundImage(picture);
  button->setBackgroundImage(Image::named("help_a.png"), StateHighlighted);
  button->titleLabel().setFont(Font::boldSystem(12));
  button->setTitleColor(Color::white());
  // TouchDown fires as the finger lands, not when it lifts.
  button->addTarget(TouchDown, screenAction(this, &LumoViewController::loadHelp));
  item.setRightBarButtonItem(std::make_shared<VKBarButtonItem>(button));
}

void LumoViewController::loadHelp() {
  auto screen = ScreenRegistry::create("InstructionViewController");
  // A build without the account screens has no help text screen: the touch opens nothing
  // instead of pushing a missing screen.
  if (!screen) {
    LOG_WARN("LumoViewController", "the help text screen is not available");
    return;
  }
  // The key is handed over before the push, so the screen has it by the time it is shown. A screen
  // that is no HelpKeyReceiver opens without one.
  if (auto* receiver = dynamic_cast<HelpKeyReceiver*>(screen.get())) receiver->setHelpKey(helpKey_);
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), true);
}

Value LumoViewController::getDataList(const std::string& key) {
  auto list = Bundle::plist("DataList");
  if (!list) return {};
  const Value* entry = list->find(key);
  // A missing list and a missing key both give a null value, so the caller cannot tell them apart.
  return entry ? *entry : Value();
}

void LumoViewController::goOrderView(std::function<void(bool ok)> requested) {
  // The callback holds the screen strongly, so it is still alive when the answer comes.
  auto self = shared_from_this();
  ModelRQOrder::requestOrder([self, requested](bool ok, const std::string& message) {
    // The caller hears either outcome first, before the payment screen is pushed or the alert
    // shown.
    if (requested) requested(ok);
    if (ok) {
      auto screen = ScreenRegistry::create("RequestOrderViewController");
      // A build without the payment screens has no payment order screen: nothing is pushed
      // instead of a missing screen.
      if (!screen) {
        LOG_WARN("LumoViewController", "the payment order screen is not available");
        return;
      }
      // The stack is looked up when the answer arrives: a screen on no stack by then pushes
      // nothing, though the caller was told of success.
      if (auto* nav = self->navigationController()) nav->pushViewController(std::move(screen), true);
      return;
    }
    AlertView::make(kAlertTitle, message, nullptr, std::string(kAlertOkButton))->show();
  });
}

std::optional<std::string> LumoViewController::stringToDateToStringFormat1(const std::string& text) {
  return StringDate::dateTimeString(text, "yyyyMMdd", "yyyy-MM-dd");
}

std::string LumoViewController::DateToString(WallTime date) {
  return DateText::format(date, "yyyy-MM-dd");
}

std::optional<std::string> LumoViewController::stringToTimeToString(const std::string& text) {
  // For example, "093005" becomes "09:30:05".
  return StringDate::dateTimeString(text, "HHmmss", "HH:mm:ss");
}

std::optional<std::string> LumoViewController::stringToDateToString(const std::string& date,
                                                                    const std::string& time) {
  // The texts are joined without a separator, so the date must be eight digits and the time six to
  // match the pattern.
  return StringDate::dateTimeString(date + time, "yyyyMMddHHmmss", "yyyy-MM-dd HH:mm:ss");
}

std::optional<std::string> LumoViewController::stringToTimeToStringFormat2(const std::string& text) {
  // Works on a date despite the name: it takes out the dashes that stringToDateToStringFormat1
  // puts in.
  return StringDate::dateTimeString(text, "yyyy-MM-dd", "yyyyMMdd");
}

void LumoViewController::textFeildIndent(TextField& field) {
  // An empty left view 10 points wide pushes the text in; its height does not matter. It takes no
  // touches of its own, and the Always mode keeps the indent both during and outside editing.
  auto indent = std::make_shared<View>(Rect(0, 0, 10, 0));
  indent->setUserInteractionEnabled(false);
  field.setLeftView(indent);
  field.setLeftViewMode(ViewMode::Always);
}

}  // namespace lumo
