#pragma once
// The common frame of the list pickers that fill a bank-card form: one table of row records, each
// showing one text; a tapped row goes to the form that opened the picker (held weakly, so a form
// that is gone gets nothing) and the picker closes.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class RowPickerViewController : public LumoViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  RowPickerViewController(std::string nibName, std::string textKey);

  // The form that opened the picker.
  void setDelegate(const std::shared_ptr<platform::ViewController>& form) { delegate_ = form; }
  platform::ViewController* delegate() const { return delegate_.lock().get(); }
  // Opened by `form` (its delegate) on the form's navigation stack.
  void openFrom(platform::ViewController& form);

  void loadView() override;
  void viewDidLoad() override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(tableData_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& tableData() const { return tableData_; }
  platform::TableView* mainTable() const { return mainTable_.get(); }

 protected:
  // Hands the row to the form (whatever protocol it answers); the picker then closes.
  virtual void handBack(platform::ViewController& form, const platform::Value& row) = 0;
  // A picture for the row's cell, when the picker shows one.
  virtual void decorate(platform::TableViewCell&, const platform::Value&) {}
  void setTableData(platform::Value rows);
  void setTextKey(std::string key) { textKey_ = std::move(key); }
  void back();
  // Shows the message and closes the picker a second later.
  void refuseAndClose(const std::string& message);

  std::shared_ptr<platform::TableView> mainTable_;

 private:
  std::string textKey_;
  platform::Value tableData_ = platform::Value::array();
  std::weak_ptr<platform::ViewController> delegate_;
};

}  // namespace lumo
