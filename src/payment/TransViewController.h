#pragma once
// "转账": the transfer menu (the package list "TransType") and the bank transfer form of the three
// kinds of transfer (0 "极速转账" with the paying card holder, 1 "ATM转账", 2 "极速转账" without
// him). The payee card is typed or read with the reader; the amount is read exactly from its
// yuan text; after the checks and a confirmation the form hands the order to the payment flow.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "shell/LumoViewController.h"
#include "shell/lists/AmountKeys.h"

namespace lumo {

class TransViewController : public LumoViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate {
 public:
  TransViewController();
  void viewDidLoad() override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& listArray() const { return listArray_; }
  // An empty footer: no separator lines below the last row.
  void setExtraCellLineHidden(platform::TableView& table);

 private:
  platform::Value listArray_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
};

class SuperTransViewController : public LumoViewController,
                                 public platform::MenuItemReceiver,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public platform::TextViewDelegate {
 public:
  static constexpr int kTextTagBase = 200;
  static constexpr int kSwipeButtonTagBase = 100;
  static constexpr const char* kConfirmTitle = "友情提醒";
  static constexpr const char* kDigitsOnly = "银行卡号只能输入数字";
  static constexpr const char* kCardsDiffer = "两次输入的银行卡号不一致";
  static constexpr const char* kNoAmount = "请输入转账金额";
  static constexpr const char* kBadIdentity = "请输入正确的身份证号";
  static constexpr const char* kCommaInName = "姓名中不能含有“,”";

  SuperTransViewController();
  void setMenuItem(const platform::Value& item) override;
  void loadView() override;
  void viewDidLoad() override;

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  // Places the row's text area in its cell, right of the label (further right on the
  // confirmation row, narrower on the card-number row for the reader button). The areas are
  // made with the form, with their tag, font and keyboard, and keep their text while it lives.
  void initTextView(platform::TableViewCell& cell, int row);
  void scrollViewDidEndDragging(platform::ScrollView&, bool willDecelerate) override;

  bool textViewShouldBeginEditing(platform::TextView& view) override;
  bool textView(platform::TextView& view, platform::TextRange range, const std::string& replacement) override;
  void textViewDidEndEditing(platform::TextView& view) override;
  // The amount row takes typing as one paste (AmountKeys).
  bool textViewTakesTypingAsPaste(platform::TextView& view) override;

  // The reader reads the payee card.
  void swipGetCardNo();
  void submitAction();
  void alertView_didDismissWithButtonIndex(platform::AlertView& alert, int index) override;

  // Small helpers. A form row: its label "title" and its value "content".
  static platform::Value mutableDictionary(const std::string& title, const std::string& content);
  static bool valueIsEmpty(const std::string& text);
  static bool decimalCheck(const std::string& text);
  static std::string perForthAddWhiteSpace(const std::string& text);
  static std::string perForthAddWhiteSpace2(const std::string& text);

  int transType() const { return transType_; }
  const platform::Value& listArray() const { return listArray_; }
  const std::string& cardNo() const { return cardNo_; }
  platform::TextView* textViewOfRow(int row) const;
  // The text area being edited, if any.
  platform::TextView* edittingTextView() const { return edittingTextView_.lock().get(); }

 private:
  int rowTitled(const std::string& title) const;
  std::string contentOf(const std::string& title) const;
  void setContent(int row, const std::string& content);
  // The text a row shows for its content.
  std::string shownText(int row) const;
  std::optional<std::string> checkForm();
  void handOff();

  int transType_ = 0;
  bool kindKnown_ = true;
  platform::Value listArray_ = platform::Value::array();
  std::string cardNo_;
  std::vector<std::shared_ptr<platform::TextView>> textViews_;
  std::vector<platform::TableViewCellRef> rowCells_;
  std::weak_ptr<platform::TextView> edittingTextView_;
  AmountKeys amountKeys_;  // the amount row's typing rule
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
