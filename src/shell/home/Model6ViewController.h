#pragma once
// The home screen and root of the navigation stack: one table with the advertisement banner and
// the newest-message strip, the account panel (head picture, mobile number, total assets and the
// amount that can be cashed out, the personal centre) and the grid of the user's feature apps
// followed by the add tile. It opens feature screens by class name from the app items, keeps the
// help text table up to date, reads the balance, and opens the login screen whenever it comes
// into view with nobody logged in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/media/Bitmap.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "shell/VKImagePicker.h"
#include "shell/home/AllAppViewController.h"
#include "shell/home/AppListCell.h"
#include "shell/home/ImageScrollView.h"
#include "shell/home/ImagesBackgroundView.h"

namespace lumo {

class Model6ViewController : public LumoViewController,
                             public AppTileScreen,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public ImageTouchViewDelegate,
                             public AllAppViewControllerDelegate,
                             public platform::ActionSheetDelegate,
                             public VKImagePickerDelegate {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  static constexpr const char* kComingSoon = "即将推出";
  static constexpr const char* kTotalFormat = "账户总资产：￥";
  static constexpr const char* kCashFormat = "可提现金额：￥";
  static constexpr double kSignInDelay = 0.2;
  static constexpr double kBannerHeight = 140, kPanelHeight = 120, kGridHeaderHeight = 20;

  // Opens the platform's picture picker for the head picture (source 1 camera, 0 photo library).
  using ImagePickerLauncher = std::function<void(Model6ViewController& screen, int sourceType)>;
  static void setImagePickerLauncher(ImagePickerLauncher launcher);

  Model6ViewController();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void updateApplist();
  void updateHelpInfo();
  void requestAcctEnquiry();
  void requestFinished(const PyRequestRef& request) override;
  void handleGetUserInstruction(const platform::Value& reply);
  void handleIAcctBalanceEnquiry(const platform::Value& reply);

  void itemPressed(platform::Button& tile) override;
  void showAppViewController(const platform::Value& item);
  void didSelectApps(const platform::Value& apps) override;
  void imageTouchView(ImageTouchView& view, int index) override;

  void signIn();
  void showMoreView();
  void showMessageView();
  void showPersonalCenter();

  // Head picture.
  void headBtnAction();
  void actionSheet_didDismissWithButtonIndex(platform::ActionSheet& sheet, int index) override;
  void vKImagePicker(const platform::media::Bitmap& editedImage);
  void vKImagePicker(VKImagePicker&, const platform::media::PickedImage& info) override {
    vKImagePicker(info.editedImage());
  }
  // Writes the PNG data to the head picture file of the logged-in user (on a thread of its own).
  void saveImageToDocument(platform::Bytes png);
  // Documents/<mobileNo>.png, or nothing when the number is not a plain file name.
  static std::optional<std::string> headPicturePath(const std::string& mobileNo);

  // Table.
  int numberOfSectionsInTableView(platform::TableView&) override { return 3; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath ip) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&,
                                                                   int section) override;

  // Fields.
  const platform::Value& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::View* barButtonView() const { return barButtonView_.get(); }
  platform::Button* headBtn() const { return headBtn_.get(); }
  platform::Button* personalBtn() const { return personalBtn_.get(); }
  platform::Label* nameLabel() const { return nameLabel_.get(); }
  platform::Label* totleLabel() const { return totleLabel_.get(); }
  platform::Label* cashLabel() const { return cashLabel_.get(); }
  platform::Control* noticeView() const { return noticeView_.get(); }
  platform::Label* noticeLabel() const { return noticeLabel_.get(); }
  ImagesBackgroundView* banner() const { return banner_.get(); }

  // "账户总资产：￥123.45" from an amount in fen written as text.
  static std::string amountText(const char* prefix, const std::string& fenText);

 private:
  void buildPanel();
  void buildBannerCell();
  void updateBanner();
  void updateNoticeStrip();
  void updateHeadPicture();
  void push(platform::ViewControllerRef screen, bool animated);
  void pushNamed(const std::string& className);

  platform::Value listArray_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::View> barButtonView_;
  std::shared_ptr<platform::Button> personalBtn_, headBtn_;
  platform::ImageRef pendingHead_;  // chosen head picture until its file is written
  std::shared_ptr<platform::Label> nameLabel_, totleLabel_, cashLabel_, noticeLabel_;
  std::shared_ptr<platform::Control> noticeView_;
  std::shared_ptr<ImagesBackgroundView> banner_;
  platform::TableViewCellRef bannerCell_, panelCell_;
};

// Registers the home screen and the app manager with the screen registry.
void registerHomeScreens();

}  // namespace lumo
