/*
 * Shows fine records handed over by the opener and turns a tapped one into an order request. The
 * opener sets the query fields and the records before pushing the screen, as neither setter
 * reloads the table. A tap copies the query fields, adds the tapped fine's code and sends them;
 * the reply goes through requestFinished to the order handler.
 */
#pragma once
// "违章记录": the unpaid violations a query found, one cell each (TrafficListCell). A tap asks
// the server for the fine's order ("TrafficInsertOrder") and hands it to the payment flow: the
// order cleared first (type 1, no signature), the amount the fine's yuan read exactly, once at a
// time.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "services/topup/TopUpForm.h"

namespace lumo {

class TrafficListCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "TrafficListCell";
  TrafficListCell();
  void setItemInfo(const platform::Value& record);

  // The label accessors dereference without a test: the cell's constructor creates all six labels,
  // so none is null.
  platform::Label& fineAmtLabel() const { return *fineAmtLabel_; }
  platform::Label& lateFineLabel() const { return *lateFineLabel_; }
  platform::Label& degreeLabel() const { return *degreeLabel_; }
  platform::Label& fineTimeLabel() const { return *fineTimeLabel_; }
  platform::Label& addressLabel() const { return *addressLabel_; }
  platform::Label& reasonLabel() const { return *reasonLabel_; }

 private:
  std::shared_ptr<platform::Label> fineAmtLabel_, lateFineLabel_, degreeLabel_, fineTimeLabel_, addressLabel_,
      reasonLabel_;
};

class TrafficListViewController : public TopUpForm,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  static constexpr const char* kTitle = "违章记录";

  TrafficListViewController();
  // Serves as the base of each order request; a tap works on a copy, so one fine's code never
  // stays behind for the next.
  void setArgDic(platform::Value query) { argDic_ = std::move(query); }
  void setListArray(platform::Value records) { listArray_ = std::move(records); }

  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  void handelTrafficInsertOrder(const platform::Value& reply);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    // Fits the cell's six labels: they start at 8 and follow every 26 points, so the last begins
    // at 138 and, being 22 high, ends at 160.
    return 171.0;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& listArray() const { return listArray_; }
  const platform::Value& argDic() const { return argDic_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  platform::Value listArray_ = platform::Value::array();
  platform::Value argDic_ = platform::Value::dict();
  // Null until viewDidLoad creates the table.
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
