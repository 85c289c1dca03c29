#pragma once
// "公共缴费": pays a paper utility bill by its bar code. The user picks the kind of bill, the
// collecting company (the server's list for that kind, with the layout of each company's bar
// codes) and the account type; the account field opens the bar-code scanner instead of a
// keyboard. The scanned code is read with the chosen company's layout (BillCode): amount and
// billing month are shown, and the order goes to the payment flow for card payment only. A code
// that does not fit the company is refused with the invalid-bill alert.
#include <memory>
#include <string>

#include "payment/ZbarScanViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "services/topup/TopUpForm.h"
#include "shell/lists/DatePickerView.h"

namespace lumo {

class GongJiaoViewController : public TopUpForm,
                               public platform::TextFieldDelegate,
                               public DatePickerViewViewDelegate,
                               public ZbarViewDelegate {
 public:
  static constexpr const char* kTitle = "公共缴费";
  static constexpr const char* kMerchantId = "0004000000";
  static constexpr const char* kOperation = "ChargeOrganizationCode";
  static constexpr const char* kLoading = "数据加载中...";
  static constexpr const char* kNoData = "暂无数据";
  static constexpr const char* kInvalidBill = "请确认您的账单是否归属于【%@】！";
  static constexpr int kPayTypeTag = 1;
  static constexpr int kCompanyTag = 2;
  static constexpr int kAccountTypeTag = 4;
  static constexpr int kBillDateTag = 8;
  static constexpr const char* kDetailOperation = "QueryPublicUtilities";

  GongJiaoViewController();

  void loadView() override;
  void viewDidLoad() override;

  // The company list of the chosen kind of bill (the company choice and the scanned bill cleared).
  void requestCompanyCode();
  void requestFinished(const PyRequestRef& request) override;
  void handelChargeOrganizationCode(const platform::Value& reply);

  // Leaving the navigation stack takes the picker's shade off the navigation controller's view.
  void viewDidDisappear(bool animated) override;
  ~GongJiaoViewController() override;

  bool textFieldShouldBeginEditing(platform::TextField& field) override;
  // The picker over the navigation controller's view (its bar included): the date picker for the
  // bill-month field, the list picker for the others.
  void showPickerView();
  PickerShadowView* pickerShadowView() const { return pickerShadowView_.get(); }
  void barCodeAction();
  void zbarcodeReaded(const std::string& text) override;
  void doneAction();
  // The bill's details ("QueryPublicUtilities"); the order needs none of them, so no control sends
  // it and its reply is not read.
  void queryPublicUtilities();

  std::string customPickerViewTitle(CustomPickerView&) override;
  // Every list by increasing numeric key.
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override;
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                        const std::vector<platform::Value>& values) override;
  // The bill-month field takes the picked date as "yyyyMM".
  void datePickerView(DatePickerView&, platform::WallTime date) override;
  void datePickerViewHide(platform::View&) override { hidePicker(); }

  const std::string& payType() const { return payType_; }
  const std::string& payCompany() const { return payCompany_; }
  const std::string& accuntType() const { return accuntType_; }
  int64_t billAmt() const { return billAmt_; }
  const std::string& billDateStr() const { return billDateStr_; }
  const platform::Value& payCompanyDic() const { return payCompanyDic_; }
  const platform::Value& selectCompanyDic() const { return selectCompanyDic_; }
  int textFieldType() const { return textFieldType_; }
  platform::TextField* payTypeTextField() const { return payTypeTextField_.get(); }
  platform::TextField* payCompanyTextField() const { return payCompanyTextField_.get(); }
  platform::TextField* accuntTypeTextField() const { return accuntTypeTextField_.get(); }
  platform::TextField* accountTextField() const { return accountTextField_.get(); }
  platform::TextField* billDateTextField() const { return billDateTextField_.get(); }
  platform::Label* amtLabel() const { return amtLabel_.get(); }
  platform::Label* dateLabel() const { return dateLabel_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }

 private:
  void clearAmtDateLabel();
  void remindBillCodeValid();

  std::string payType_ = "04";
  std::string payCompany_;
  std::string accuntType_ = "3";
  int64_t billAmt_ = 0;
  std::string billDateStr_;
  platform::Value payCompanyDic_ = platform::Value::dict();
  platform::Value selectCompanyDic_ = platform::Value::dict();
  int textFieldType_ = 0;
  std::shared_ptr<platform::TextField> payTypeTextField_, payCompanyTextField_, accuntTypeTextField_,
      accountTextField_, billDateTextField_;
  std::shared_ptr<platform::Label> amtLabel_, dateLabel_;
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
