#pragma once
// "乘客列表" of the air order form: the passenger book fetched on every appearance, one traveller
// chosen and handed back (as a passenger or as the contact, as the form asked), deletes by "CID"
// and "新增" to the traveller form.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"

namespace lumo {

class PassengerViewController;

class PassengerDelegate {
 public:
  virtual ~PassengerDelegate() = default;
  virtual void passengerViewController(PassengerViewController& picker, const platform::Value& traveller) = 0;
};

class PassengerCell : public platform::TableViewCell {
 public:
  PassengerCell();
  std::shared_ptr<platform::Label> nameLabel, phoneLabel, idLabel;
};

class PassengerViewController : public LumoViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  explicit PassengerViewController(std::string nibName = "PassengerViewController")
      : LumoViewController(std::move(nibName)) {}

  std::weak_ptr<PassengerDelegate> delegate;  // not owned
  bool isPassnager = false;                   // the role the opener asked for, handed back

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestHistoryLinkMan();
  void deleteLinkManInfo(const std::string& cid);
  void rightItemAction();
  void requestFinished(const PyRequestRef& request) override;

  const platform::Value::Array& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 60;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView&, platform::CellEditingStyle style,
                                                      platform::IndexPath ip) override;

 private:
  platform::Value::Array listArray_;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
