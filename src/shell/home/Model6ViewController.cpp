#include "shell/home/Model6ViewController.h"

#include <algorithm>
#include <mutex>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelMessage.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/ModelAD.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/HelpTexts.h"
#include "shell/ImageUtils.h"
#include "shell/LumoAppDelegate.h"
#include "shell/OpenURL.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "shell/home/AppList.h"
#include "shell/web/VKWebViewController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kTag = "Model6ViewController";
constexpr const char* kShoppingCardTypeKey = "shoppingCardType";
constexpr const char* kBannerCellId = "BannerCell";
constexpr const char* kPanelCellId = "PanelCell";
constexpr const char* kGridCellId = "AppListCell";
constexpr double kHeadSide = 200;

struct PickerSlot {
  std::mutex mutex;
  Model6ViewController::ImagePickerLauncher launcher;
};

PickerSlot& pickerSlot() {
  static PickerSlot* s = [] {
    auto* p = new PickerSlot;
    Singletons::registerReset("Model6ImagePicker", [p] {
      std::lock_guard lock(p->mutex);
      p->launcher = nullptr;
    });
    return p;
  }();
  return *s;
}

bool hasWebScheme(const std::string& url) {
  auto lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// The user's head picture file, shown as it is (the picture layer reads files by path). It is
// named as a picture, not by its file (which is named after the mobile number).
ImageRef headImage(const std::string& path, Size size) {
  return std::make_shared<const Image>("userHead", "", path, size, 1.0);
}

}  // namespace

void Model6ViewController::setImagePickerLauncher(ImagePickerLauncher launcher) {
  auto& s = pickerSlot();
  std::lock_guard lock(s.mutex);
  s.launcher = std::move(launcher);
}

Model6ViewController::Model6ViewController() : LumoViewController("Model6ViewController") {}

std::string Model6ViewController::amountText(const char* prefix, const std::string& fenText) {
  // The reply's text read as the platform reads a number (white space, sign, leading digits;
  // nothing readable counts as 0). Not held to 32 bits: a balance above 2^31 - 1 fen would show
  // as 21474836.47 yuan, a wrong amount.
  return std::string(prefix) + yuanTextOfFen(integerValue(fenText));
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void Model6ViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  // Start-up time decision (the first-screen measure): the help request goes out on the next turn of
  // the loop, once the screen has been drawn, so the home screen shows at once and fills in later.
  RunLoop::main().post(screenAction(this, &Model6ViewController::updateHelpInfo));
  auto logo = std::make_shared<ImageView>(Image::named("logo.png"));
  logo->setAccessibilityLabel(platform::Bundle::displayName());  // the application's name
  navigationItem().setTitleView(logo);
  listArray_ = Value::array();
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>(Image::named("btnSetting"), BarButtonItemStyle::Plain,
                                        screenAction(this, &Model6ViewController::showMoreView)));

  buildPanel();
  tableView_ = std::make_shared<TableView>(view().bounds(), TableViewStyle::Plain);
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  tableView_->setSeparatorStyle(SeparatorStyle::None);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);

  // A failed copy leaves the grid with the add tile only.
  AppList::ensureHomeList();
  updateApplist();

  headBtn_->setCornerRadius(30);
  headBtn_->setClipsToBounds(true);
  personalBtn_->setCornerRadius(2);
  personalBtn_->setBorderWidth(1);
  personalBtn_->setBorderColor(Color::rgb255(255, 149, 1));
  noticeView_->setBackgroundColor(Color::black());
  noticeView_->setOpaque(true);
  noticeView_->addTarget(TouchUpInside, screenAction(this, &Model6ViewController::showMessageView));
}

void Model6ViewController::buildPanel() {
  const double width = view().bounds().width();
  barButtonView_ = std::make_shared<View>(Rect(0, 0, width, kPanelHeight));
  barButtonView_->setOutletName("barButtonView");
  barButtonView_->setBackgroundColor(Color::white());

  headBtn_ = std::make_shared<Button>(Rect(15, 15, 60, 60), ButtonType::Custom);
  headBtn_->setOutletName("headBtn");
  headBtn_->addTarget(TouchUpInside, screenAction(this, &Model6ViewController::headBtnAction));
  barButtonView_->addSubview(headBtn_);

  nameLabel_ = std::make_shared<Label>(Rect(90, 15, width - 100, 20));
  nameLabel_->setOutletName("nameLabel");
  nameLabel_->setFont(Font::boldSystem(16));
  barButtonView_->addSubview(nameLabel_);
  totleLabel_ = std::make_shared<Label>(Rect(90, 42, width - 100, 18));
  totleLabel_->setOutletName("totleLabel");
  totleLabel_->setFont(Font::system(13));
  barButtonView_->addSubview(totleLabel_);
  cashLabel_ = std::make_shared<Label>(Rect(90, 62, width - 100, 18));
  cashLabel_->setOutletName("cashLabel");
  cashLabel_->setFont(Font::system(13));
  barButtonView_->addSubview(cashLabel_);

  personalBtn_ = std::make_shared<Button>(Rect(width - 95, 85, 80, 26), ButtonType::Custom);
  personalBtn_->setOutletName("personalBtn");
  personalBtn_->setTitle(std::string("个人中心"));
  personalBtn_->setTitleColor(Color::rgb255(255, 149, 1));
  personalBtn_->titleLabel().setFont(Font::system(13));
  personalBtn_->addTarget(TouchUpInside, screenAction(this, &Model6ViewController::showPersonalCenter));
  barButtonView_->addSubview(personalBtn_);

  noticeView_ = std::make_shared<Control>(Rect(0, kBannerHeight - 24, width, 24));
  noticeView_->setOutletName("noticeView");
  noticeView_->setAutoresizingMask(FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
  noticeView_->setHidden(true);
  noticeLabel_ = std::make_shared<Label>(Rect(10, 0, width - 20, 24));
  noticeLabel_->setOutletName("noticeLabel");
  noticeLabel_->setFont(Font::system(12));
  noticeLabel_->setTextColor(Color::white());
  noticeView_->addSubview(noticeLabel_);
}

void Model6ViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, false);
  if (!ModelUserInfo::userDidLogin()) {
    // Coming into view again before this runs does not cancel it. The login state is read again
    // when it runs: a login finished meanwhile would otherwise get a second login screen.
    auto prompt = screenAction(this, &Model6ViewController::signIn);
    RunLoop::main().postDelayed(seconds(kSignInDelay), [prompt] {
      if (!ModelUserInfo::userDidLogin()) prompt();
    });
  }
  updateHeadPicture();
  // Start-up time decision (the first-screen measure): the strip is read on the turn after drawing.
  RunLoop::main().post(screenAction(this, &Model6ViewController::updateNoticeStrip));
}

void Model6ViewController::updateHeadPicture() {
  ImageRef picture;
  const auto mobile = ModelUserInfo::getUserInfoDic().getString("mobileNo");
  if (auto path = headPicturePath(mobile)) {
    if (auto bitmap = media::decodeImageFile(*path))
      picture = headImage(*path, {bitmap->pointWidth(), bitmap->pointHeight()});
    // A picture just chosen is shown while its file is still being written (else the appearance
    // that follows the picker would show the default picture in its place).
    if (!picture && pendingHead_ && pendingHead_->path() == *path) picture = pendingHead_;
  }
  if (picture && picture != pendingHead_) pendingHead_.reset();
  headBtn_->setBackgroundImage(picture ? picture : Image::named("defaultHead"), StateNormal);
}

void Model6ViewController::updateNoticeStrip() {
  // The first look opens the message store on a worker (on a first start it makes the file); the
  // strip is filled when it is open.
  if (!ModelMessage::openInBackground(screenAction(this, &Model6ViewController::updateNoticeStrip))) return;
  std::string text = ModelMessage::getNewMessage();
  if (text.empty()) {
    noticeLabel_->setText("");
    noticeView_->setHidden(true);
    return;
  }
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == ' '; }),
             text.end());
  noticeLabel_->setText(text);
  noticeView_->setHidden(false);
}

void Model6ViewController::viewDidAppear(bool animated) {
  LumoViewController::viewDidAppear(animated);
  if (!ModelUserInfo::userDidLogin()) return;
  requestAcctEnquiry();
  std::weak_ptr<ViewController> weak = weak_from_this();
  ModelUserInfo::newUserInfo([weak](const Value& record) {
    auto self = std::static_pointer_cast<Model6ViewController>(weak.lock());
    if (!self) return;
    self->nameLabel_->setText(record.getString("mobileNo"));
    const Rgba c = ModelUserInfo::nameColor();
    self->nameLabel_->setTextColor(Color::rgb(c.r, c.g, c.b, c.a));
  });
}

// ---------------------------------------------------------------------------------------------
// Requests and replies

void Model6ViewController::updateApplist() {
  listArray_ = AppList::readHomeList();
  // The stand-in table checks a section reload against the counts it had; before its first load it
  // had no sections, so reloading section 2 would fail that check: it takes the whole data instead.
  if (tableView_->numberOfSections() == 3)
    tableView_->reloadSections({2}, RowAnimation::Automatic);
  else
    tableView_->reloadData();
}

void Model6ViewController::updateHelpInfo() {
  PyConn::AsyncRequest(requestDelegate(), HelpTexts::request());
}

void Model6ViewController::requestAcctEnquiry() {
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "TorvaAcctEnquiry"},
                                    {"mobileNo", ModelUserInfo::getUserInfoDic().getString("mobileNo")},
                                    {"acctType", "00"}}));
}

void Model6ViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  const std::string application = reply->getString("application");
  if (application == "GetUserInstruction")
    handleGetUserInstruction(*reply);
  else if (application == "TorvaAcctEnquiry")
    handleIAcctBalanceEnquiry(*reply);
}

void Model6ViewController::handleGetUserInstruction(const Value& reply) {
  HelpTexts::store(reply);
}

void Model6ViewController::handleIAcctBalanceEnquiry(const Value& reply) {
  if (reply.getString("respCode") != "0000") return;
  totleLabel_->setText(amountText(kTotalFormat, reply.getString("availableAmt")));
  cashLabel_->setText(amountText(kCashFormat, reply.getString("cashAvailableAmt")));
}

// ---------------------------------------------------------------------------------------------
// Opening apps and screens

void Model6ViewController::itemPressed(Button& tile) {
  const int index = tile.tag();
  const int n = static_cast<int>(listArray_.size());
  if (index < n) {
    showAppViewController(listArray_[index]);
  } else {
    auto manager = std::make_shared<AllAppViewController>();
    manager->setDelegate(this);
    push(manager, true);
  }
}

void Model6ViewController::showAppViewController(const Value& item) {
  if (const Value* type = item.find("shoppingCardType"); type && !type->isNull()) {
    UserDefaults::standard().set(kShoppingCardTypeKey, *type);
  }
  const std::string url = item.getString("url");
  if (item.getString("URLType") == "2") {
    // Safety decision: an address is opened outside only with the http or https scheme.
    if (hasWebScheme(url))
      openURL(url);
    else
      LOG_WARN(kTag, "an app item's address is not a web address; not opened");
    return;
  }
  const Value* cls = item.find("class");
  if (cls && cls->isString() && cls->asString().empty()) {
    GlobalInfo::showErrorMsg(kComingSoon, 2.0);
    return;
  }
  const std::string className = cls ? cls->asString() : std::string();
  // The home list is a writable file: only registered screens open.
  auto screen = ScreenRegistry::contains(className) ? ScreenRegistry::create(className, item, url) : nullptr;
  if (!screen) {
    LOG_WARN(kTag, "no screen called \"{}\": the app opens nothing", className);
    return;
  }
  screen->setHidesBottomBarWhenPushed(true);
  push(std::move(screen), item.getString("application") != "lottery");
}

void Model6ViewController::didSelectApps(const Value& apps) {
  if (!AppList::writeHomeList(apps)) LOG_WARN(kTag, "the home list was not written");
  updateApplist();
}

void Model6ViewController::imageTouchView(ImageTouchView&, int index) {
  std::weak_ptr<ViewController> weak = weak_from_this();
  ModelAD::oldADsArray([weak, index](const Value& ads) {
    auto self = std::static_pointer_cast<Model6ViewController>(weak.lock());
    if (!self) return;
    const Value& ad = ads[index];
    const Value* link = ad.find("linkPic");
    if (!link || !link->isString() || link->asString().empty()) return;
    // Banner links come from the content server: only web addresses open in the browser.
    if (!hasWebScheme(link->asString())) {
      LOG_WARN(kTag, "a banner link is not a web address; not opened");
      return;
    }
    auto browser = ScreenRegistry::contains("VKWebViewController")
                       ? ScreenRegistry::create("VKWebViewController", Value(), link->asString())
                       : nullptr;
    // A build without the web screens has no in-app browser: the touch opens nothing instead of
    // pushing a missing screen.
    if (!browser) {
      LOG_WARN(kTag, "the in-app browser is not available");
      return;
    }
    // The banner's page: toolbar shown, without the open-in-browser entry.
    if (auto* web = dynamic_cast<VKWebViewController*>(browser.get())) {
      web->setIsToolBarShow(true);
      web->setHideOpenToSafri(true);
    }
    browser->setHidesBottomBarWhenPushed(true);
    self->push(std::move(browser), true);
  });
}

void Model6ViewController::push(ViewControllerRef screen, bool animated) {
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), animated);
}

void Model6ViewController::pushNamed(const std::string& className) {
  auto screen = ScreenRegistry::create(className);
  // A build without the account screens lacks the more, message and personal screens: the touch
  // opens nothing instead of pushing a missing screen.
  if (!screen) {
    LOG_WARN(kTag, "no screen called \"{}\"", className);
    return;
  }
  push(std::move(screen), true);
}

void Model6ViewController::signIn() {
  if (auto app = LumoAppDelegate::defaultDelegate()) app->openLoginViewController();
}

void Model6ViewController::showMoreView() {
  pushNamed("MoreViewController");
}

void Model6ViewController::showMessageView() {
  pushNamed("MessageViewController");
}

void Model6ViewController::showPersonalCenter() {
  pushNamed("PersonalViewController");
}

// ---------------------------------------------------------------------------------------------
// Head picture

void Model6ViewController::headBtnAction() {
  auto sheet = ActionSheet::make("", this, std::string("取消"), std::nullopt, {"拍照", "相册"});
  sheet->showInView(view());
}

void Model6ViewController::actionSheet_didDismissWithButtonIndex(ActionSheet&, int index) {
  if (index != 0 && index != 1) return;
  const int source = index == 0 ? 1 : 0;
  ImagePickerLauncher launcher;
  {
    auto& s = pickerSlot();
    std::lock_guard lock(s.mutex);
    launcher = s.launcher;
  }
  EventRecorder::record("imagePicker", className(), source == 1 ? "camera" : "photoLibrary");
  if (launcher) {
    launcher(*this, source);
    return;
  }
  // The picker holds the screen weakly, as the platform's delegate.
  std::shared_ptr<VKImagePickerDelegate> self(shared_from_this(), static_cast<VKImagePickerDelegate*>(this));
  VKImagePicker::showImagePicker(self, source);
}

std::optional<std::string> Model6ViewController::headPicturePath(const std::string& mobileNo) {
  const std::string name = mobileNo + ".png";
  // No file with nobody logged in; the number comes from the server's login reply, and one with a
  // path in it would write elsewhere.
  if (mobileNo.empty() || !Paths::isSafeFileName(name)) return std::nullopt;
  return Paths::join(Paths::documents(), name);
}

void Model6ViewController::vKImagePicker(const media::Bitmap& editedImage) {
  auto thumb = UIImageSize::thumbImage(&editedImage, {kHeadSide, kHeadSide});
  // A picture that cannot be redrawn or encoded leaves nothing to show or write (it would be read empty).
  if (!thumb) return;
  auto png = media::encodePng(*thumb);
  if (!png) return;
  const auto path = headPicturePath(ModelUserInfo::getUserInfoDic().getString("mobileNo"));
  // Shown at once; with no file to write it to (nobody logged in) until the next appearance.
  auto shown = path ? headImage(*path, {kHeadSide, kHeadSide})
                    : std::make_shared<const Image>("", std::make_shared<const Bytes>(*png),
                                                    Size{kHeadSide, kHeadSide}, 1.0);
  if (path) pendingHead_ = shown;
  headBtn_->setBackgroundImage(shown, StateNormal);
  saveImageToDocument(std::move(*png));
}

void Model6ViewController::saveImageToDocument(Bytes png) {
  const auto path = headPicturePath(ModelUserInfo::getUserInfoDic().getString("mobileNo"));
  // Nobody logged in, or a number that is no plain file name (it would write elsewhere): no file.
  if (!path) return;
  std::weak_ptr<ViewController> weak = weak_from_this();
  GlobalQueue::async([weak, path = *path, data = std::move(png)] {
    Paths::ensureDir(Paths::documents());
    // A picture that cannot be written is ignored; the next appearance shows the old one.
    if (writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                            0600))
      return;
    LOG_WARN(kTag, "the head picture was not written");
    // The picture kept for the write in flight is dropped, or every later appearance would still
    // show it instead of the file's picture or the default one.
    RunLoop::main().post([weak, path] {
      auto self = std::static_pointer_cast<Model6ViewController>(weak.lock());
      if (self && self->pendingHead_ && self->pendingHead_->path() == path) self->pendingHead_.reset();
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Table

int Model6ViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  if (section < 2) return 1;
  const int columns = GridGeometry::current().columns;
  return (static_cast<int>(listArray_.size()) + 1 + columns - 1) / columns;
}

void Model6ViewController::buildBannerCell() {
  bannerCell_ = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kBannerCellId);
  bannerCell_->setSelectionStyle(CellSelectionStyle::None);
  const double width = view().bounds().width();
  bannerCell_->setFrame(Rect(0, 0, width, kBannerHeight));
  bannerCell_->contentView().setFrame(Rect(0, 0, width, kBannerHeight));
  banner_ = std::make_shared<ImagesBackgroundView>(Rect(0, 0, width, kBannerHeight));
  banner_->setOutletName("banner");
  banner_->setAutoresizingMask(FlexibleHeight);
  banner_->setCycleTime(3.0f);
  banner_->setAutoScroll(true);
  banner_->setPageControlViewType(0);
  banner_->setBackgroundColor(Color::clear());
  bannerCell_->contentView().addSubview(banner_);
  Rect strip = noticeView_->frame();
  noticeView_->setFrame(
      Rect((width - strip.width()) / 2, kBannerHeight - strip.height(), strip.width(), strip.height()));
  bannerCell_->contentView().addSubview(noticeView_);
  // Start-up time decision (the first-screen measure): the picture request goes out on the next turn.
  RunLoop::main().post(screenAction(this, &Model6ViewController::updateBanner));
}

void Model6ViewController::updateBanner() {
  std::weak_ptr<ViewController> weak = weak_from_this();
  ModelAD::newAdsArray([weak](const Value& ads) {
    auto self = std::static_pointer_cast<Model6ViewController>(weak.lock());
    if (self && self->banner_) self->banner_->setImageArray(ads, self.get());
  });
}

TableViewCellRef Model6ViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 0) {
    if (!bannerCell_) buildBannerCell();
    return bannerCell_;
  }
  if (ip.section == 1) {
    if (!panelCell_) {
      panelCell_ = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kPanelCellId);
      panelCell_->setSelectionStyle(CellSelectionStyle::None);
      panelCell_->contentView().addSubview(barButtonView_);
    }
    return panelCell_;
  }
  auto cell = std::dynamic_pointer_cast<AppListCell>(table.dequeueReusableCellWithIdentifier(kGridCellId));
  if (!cell) cell = std::make_shared<AppListCell>(TableViewCellStyle::Default, kGridCellId);
  cell->setObj(shared_from_this());
  cell->hideItems();
  const int columns = GridGeometry::current().columns;
  const int n = static_cast<int>(listArray_.size());
  const int first = ip.row * columns;
  const int last = std::min(first + columns - 1, n);
  for (int index = first; index <= last; ++index)
    cell->setItemElement(index, index - first, index < n ? &listArray_[index] : nullptr);
  return cell;
}

std::optional<double> Model6ViewController::tableView_heightForRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 0) return kBannerHeight;
  if (ip.section == 1) return kPanelHeight;
  return GridGeometry::current().side;
}

std::optional<double> Model6ViewController::tableView_heightForHeaderInSection(TableView&, int section) {
  return section == 2 ? kGridHeaderHeight : 0.0;
}

std::shared_ptr<View> Model6ViewController::tableView_viewForHeaderInSection(TableView&, int section) {
  if (section != 2) return nullptr;
  auto header = std::make_shared<View>(Rect(0, 0, view().bounds().width(), kGridHeaderHeight));
  header->setBackgroundColor(view().backgroundColor());
  return header;
}

// ---------------------------------------------------------------------------------------------

void registerHomeScreens() {
  ScreenRegistry::add<Model6ViewController>("Model6ViewController");
  ScreenRegistry::add<AllAppViewController>("AllAppViewController");
}

}  // namespace lumo
