#pragma once
// "乘客列表": the passenger book kept on the server. Up to five travellers are marked for the
// order form; "编辑" lets a row be changed, a delete removes the traveller of that CID from the
// book and from both selections whatever a refetch did meanwhile. Train and air orders use it.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "travel/passengers/PassengerBook.h"

namespace lumo {

// What the book hands its travellers back to.
class PassengerReceiver {
 public:
  virtual ~PassengerReceiver() = default;
  virtual void insertPassengers(const platform::Value::Array& travellers) = 0;
};

class TrainPassengerViewController : public LumoViewController,
                                     public platform::TableViewDataSource,
                                     public platform::TableViewDelegate {
 public:
  static constexpr const char* kTooMany = "最多只能选择5位乘客!";
  static constexpr int kUpdateTag = 10000;

  void setSelections(platform::Value::Array selected, platform::Value::Array confirmed) {
    book_.setSelections(std::move(selected), std::move(confirmed));
  }
  const platform::Value::Array& passengerList() const { return book_.passengerList(); }
  const platform::Value::Array& selectPassengers() const { return book_.selectPassengers(); }
  void setSelectPassengers(platform::Value::Array selected) {
    book_.setSelections(std::move(selected), book_.confirmPassengers());
  }
  const platform::Value::Array& confirmPassengers() const { return book_.confirmPassengers(); }
  void setConfirmPassengers(platform::Value::Array confirmed) {
    book_.setSelections(book_.selectPassengers(), std::move(confirmed));
  }
  platform::Button* addPassengerBtn() const { return addPassengerBtn_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::TableView* passengerTableView() const { return passengerTableView_.get(); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void getHistoryLinkMan();
  void deleteLinkManInfo(const std::string& cid);
  void editPassenger();
  // An update control (edit mode): the traveller of its section in the traveller form.
  void updatePassenger(platform::Button& sender);
  void addPassenger();
  void saveSelectedPassengers();
  void gotoBackEx();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int) override { return 1; }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView&, platform::CellEditingStyle style,
                                                      platform::IndexPath ip) override;
  // Travellers stand apart: 8 points above the first, 1 above each other, 6 below each.
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override {
    return section == 0 ? 8.0 : 1.0;
  }
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override { return 6.0; }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&,
                                                                   int section) override;

  const PassengerBook& book() const { return book_; }
  bool editMode() const { return editMode_; }

 private:
  void handBack(const platform::Value::Array& travellers);

  PassengerBook book_;
  bool editMode_ = false;
  // The traveller each delete under way names.
  std::map<const PyRequest*, std::string> pendingDeletes_;
  std::shared_ptr<platform::TableView> passengerTableView_;
  std::shared_ptr<platform::Button> addPassengerBtn_, nextBtn_;
};

}  // namespace lumo
