#pragma once
// The credit-card helper ("信用卡助手"): the banks of the package list "BankList"; for the chosen
// bank its services (an action sheet), the carrier where a service has one message per carrier,
// and then a fixed text message, a form that builds one, or a call. A bank with an opening record
// first asks whether its service is open. Everything comes from the package; nothing goes to the
// server. `MessageSendViewController` is the base that opens the text-message composer.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/sys/MessageComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class MessageSendViewController : public LumoViewController,
                                  public platform::MessageComposeViewControllerDelegate {
 public:
  using LumoViewController::LumoViewController;
  // Checks that the device can send text messages, then presents the composer.
  void showSMSPicker(const std::string& body, const std::string& phone);
  void displaySMSComposerSheet(const std::string& body, const std::string& phone);
  void messageComposeViewController(platform::MessageComposeViewController& composer,
                                                        platform::ComposeResult result) override;
  // An alert titled by the text, with no message and one button.
  static void quickAlertWithTitle(const std::string& title, const std::string& message,
                                  const std::string& dismissTitle);
};

class CardHelperViewController : public MessageSendViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public platform::ActionSheetDelegate {
 public:
  // Tags of the dialog chain's alerts.
  enum AlertTag {
    kTagCall = 1,
    kTagMessage = 2,
    kTagMessageOrCall = 3,
    kTagOpening = 4,
    kTagDial = 5,
    kTagCarrier = 6
  };
  static constexpr double kFunctionsDelay = 0.1;
  static constexpr double kSectionHeaderHeight = 40;

  CardHelperViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 40.0;
  }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int) override {
    return kSectionHeaderHeight;
  }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&, int) override {
    return sectionView_;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  void actionSheet_clickedButtonAtIndex(platform::ActionSheet&, int index) override;
  void alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) override;

  // YES when the bank has an opening record and the question was shown.
  bool showOpenFlow(const platform::Value& bank);
  void showBankFunctions();
  void showActionSheet(const std::string& title, const std::vector<std::string>& buttons);
  void checkSendMessage(const platform::Value& sms);
  // The SMS record for the SIM's carrier: on carrier code "01" its recipient becomes "95555".
  platform::Value checkCarrier(platform::Value sms) const;

  const platform::Value& data() const { return data_; }
  const platform::Value& selectedBank() const { return selectedBank_; }
  // The function whose carriers are being offered (valid while the carrier question is open).
  int selectedFunctionIndex() const { return selectedFunctionIndex_; }
  platform::TableView* listview() const { return listview_.get(); }
  platform::View* sectionView() const { return sectionView_.get(); }
  platform::ImageView* headerBgView() const { return headerBgView_.get(); }
  platform::ImageView* bg1() const { return bg1_.get(); }
  platform::ImageView* bg2() const { return bg2_.get(); }
  platform::Label* declare() const { return declare_.get(); }
  platform::Label* introduceLable() const { return introduceLable_.get(); }
  platform::Label* headerLabel() const { return headerLabel_.get(); }

 private:
  void sendOpeningMessage(const platform::Value& sms);
  void askToDial(const platform::Value& call);

  platform::Value data_ = platform::Value::array();
  platform::Value selectedBank_;
  int selectedFunctionIndex_ = 0;
  std::shared_ptr<platform::TableView> listview_;
  std::shared_ptr<platform::View> sectionView_;
  std::shared_ptr<platform::ImageView> headerBgView_, bg1_, bg2_;
  std::shared_ptr<platform::Label> declare_, introduceLable_, headerLabel_;
};

}  // namespace lumo
