#pragma once
// "积分充值": buys points for the user's own account, paid by card only. The amount (whole yuan,
// at most 10000) is typed into the field of the table's second row.
#include <memory>

#include "platform/ui/TableView.h"
#include "services/topup/TopUpForm.h"
#include "shell/lists/MoneyTextField.h"

namespace lumo {

class JiFenChargeViewController : public TopUpForm,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  static constexpr const char* kMerchantId = "0006000001";

  JiFenChargeViewController();

  void loadView() override;
  void viewDidLoad() override;
  void rightItemAction();

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;

  MoneyTextField* amountField() const { return amount_.get(); }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  platform::Value rows_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
  // One amount field for the screen: configuring the row again keeps what was typed.
  std::shared_ptr<MoneyTextField> amount_;
};

}  // namespace lumo
