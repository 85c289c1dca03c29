#pragma once
// Senior certification: a user whose real-name check has passed applies with a credit card read by
// the card reader ("VipCertificat"); a user who has applied sees the card number sent
// ("SeniorRealNameAuth") on a read-only form.
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "withdrawal/CardNumberRead.h"

namespace lumo {

// A caption and its value.
class TextCell : public platform::TableViewCell {
 public:
  explicit TextCell(std::string reuseIdentifier);
  platform::Label& titleLabel() { return *titleLabel_; }
  platform::TextField& contentTextField() { return *contentTextField_; }

 private:
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::TextField> contentTextField_;
};

class SeniorCertificationViewController : public LumoViewController,
                                          public platform::TableViewDataSource,
                                          public platform::TableViewDelegate {
 public:
  SeniorCertificationViewController();
  ~SeniorCertificationViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;
  void viewWillDisappear(bool animated) override;
  void requestFinished(const PyRequestRef& request) override;

  void requestSeniorInfo();
  void saveInfo();

  int numberOfSectionsInTableView(platform::TableView&) override { return notAuthen_ ? 2 : 1; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override {
    return section == 0 ? 4 : 1;
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  // The alerts naming this screen close it.
  void alertView_didDismissWithButtonIndex(platform::AlertView&, int) override;

  bool notAuthen() const { return notAuthen_; }
  const std::string& cardNumber() const { return cardNumber_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  void handelVipCertificat(const platform::Value& reply);
  void handelSeniorRealNameAuth(const platform::Value& reply);

  bool notAuthen_ = false;
  std::string cardNumber_;
  std::shared_ptr<platform::TableView> tableView_;
  // The pending card-number read; reset when it ends or is given up.
  CardNumberRead read_;
};

}  // namespace lumo
