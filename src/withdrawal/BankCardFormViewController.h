#pragma once
// The settlement card form shared by the add and the change screens ("提现账户设定"): holder name,
// bank, province, city and branch from the pickers, the number twice; save checks the fields and
// sends "BankCardBind" (the change names the card by its index).
#include <memory>
#include <string>

#include "payment/LongNumberField.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "withdrawal/BankBranchSelectViewController.h"
#include "withdrawal/BankSelectViewController.h"
#include "withdrawal/CitySelectViewController.h"
#include "withdrawal/ProvinceSelectViewController.h"

namespace lumo {

class BankCardFormViewController : public LumoViewController,
                                   public BankSelectDelegate,
                                   public ProvinceSelectDelegate,
                                   public CitySelectDelegate,
                                   public BankBranchSelectDelegate {
 public:
  explicit BankCardFormViewController(std::string nibName);

  void loadView() override;
  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;

  void selectBank();
  void selectProvince();
  void selectCity();
  void selectBranch();
  void saveBankInfo();

  void setTheBank(const platform::Value& row) override;
  void setTheProvince(const platform::Value& row) override;
  void setTheCity(const platform::Value& row) override;
  void setTheBankBranch(const platform::Value& row) override;

  const std::string& provinceId() const { return provinceId_; }
  const std::string& cityId() const { return cityId_; }
  const std::string& bankId() const { return bankId_; }
  const std::string& branchId() const { return branchId_; }
  platform::TextField* cardNameTextField() const { return cardNameTextField_.get(); }
  platform::TextField* phoneTextField() const { return phoneTextField_.get(); }
  platform::TextField* provinceTextField() const { return provinceTextField_.get(); }
  platform::TextField* cityTextField() const { return cityTextField_.get(); }
  platform::TextField* bankTextField() const { return bankTextField_.get(); }
  platform::TextField* bankBranchTextField() const { return bankBranchTextField_.get(); }
  LongNumberField* cardNoTextField() const { return cardNoTextField_.get(); }
  LongNumberField* cardNoConfirmTextField() const { return cardNoConfirmTextField_.get(); }

 protected:
  // The card index sent: "00" for a new card.
  virtual std::string cardIdx() const = 0;
  // A bound or changed card: the details screen.
  virtual void bound() = 0;
  void push(const platform::ViewControllerRef& screen);

  std::string provinceId_, cityId_, bankId_, branchId_;
  std::shared_ptr<platform::TextField> cardNameTextField_, phoneTextField_, provinceTextField_,
      cityTextField_, bankTextField_, bankBranchTextField_;
  std::shared_ptr<LongNumberField> cardNoTextField_, cardNoConfirmTextField_;
  std::shared_ptr<platform::Button> saveBtn_;
};

}  // namespace lumo
