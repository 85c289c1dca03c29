#pragma once
// "更多": sharing the application (messaging service, mail, text message, or the system share
// sheet), feedback by mail, the about, contact and feedback pages, the business hot line and the
// update check, from the package list "MoreItemList" (the fourth row is the hot line and goes when
// the edition has none). Row actions come from a fixed table.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/sys/MailComposeViewController.h"
#include "platform/sys/MessageComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"

namespace lumo {

class MoreViewController : public LumoViewController,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate,
                           public platform::ActionSheetDelegate,
                           public platform::MailComposeViewControllerDelegate,
                           public platform::MessageComposeViewControllerDelegate {
 public:
  static constexpr int kHotLineRow = 3;
  explicit MoreViewController(std::string nibName = "MoreViewController");

  void loadView() override;
  void viewDidLoad() override;

  // Row actions.
  void shareAction();
  void sendSuggestion();
  void emailShare();
  void showAboutViewController();
  void callService();
  void feedBackAction();
  void callBusinessService();
  void checkVersion();
  void smsShare(const std::string& text, const std::vector<std::string>& recipients);
  bool perform(const std::string& sel);

  // "我正在使用<name>移动支付，…下载地址：<download_url>".
  static std::string shareText();
  // A telephone number a call may be made to: digits, "-", "+" and spaces only.
  static bool isDialable(const std::string& number);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  void actionSheet_didDismissWithButtonIndex(platform::ActionSheet& sheet, int index) override;
  void mailComposeController_didFinishWithResult(platform::MailComposeViewController& composer,
                                                 platform::ComposeResult result) override;
  void messageComposeViewController(platform::MessageComposeViewController& composer,
                                                        platform::ComposeResult result) override;

  const platform::Value& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  void presentMail(std::vector<std::string> to, const std::string& subjectFormat, const std::string& body);
  platform::ViewController* presenter();
  void push(platform::ViewControllerRef screen);
  platform::Value listArray_;
  std::shared_ptr<platform::TableView> tableView_;
};

// A menu row of the layout "MoreCell": its title in grey 6f7278 over the stretched label picture
// "v2_label_bg.png" (caps of 5 points left and top). The menu itself uses plain cells.
class MoreCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "MoreCell";
  MoreCell();
  platform::Label& titleLabel() { return *titleLabel_; }
  platform::ImageView& bgView() { return *bgView_; }

 private:
  std::shared_ptr<platform::ImageView> bgView_;
  std::shared_ptr<platform::Label> titleLabel_;
};

// The sign-in pop-up: a screen with nothing on it yet (portrait only, as every plain screen),
// opened by no screen.
class SigninPopViewController : public platform::ViewController {
 public:
  SigninPopViewController() : platform::ViewController("SigninPopViewController") {}
};

}  // namespace lumo
