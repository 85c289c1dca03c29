#pragma once
// "订单详情": the air order form. The chosen flight and class, the contact (the login record's name
// and number until one is taken from the book) and up to four passengers from the book; "提 交"
// sends "ZERAMakeAirOrder" (once at a time) and hands the accepted order to the payment screens.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "travel/air/PassengerViewController.h"

namespace lumo {

class PlaneDetailViewController : public LumoViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate,
                                  public PassengerDelegate {
 public:
  static constexpr const char* kAirMerchantId = "0001000005";

  explicit PlaneDetailViewController(std::string nibName = "PlaneDetailViewController")
      : LumoViewController(std::move(nibName)) {}

  platform::Value infoDic = platform::Value::dict();  // the flight-and-seat record, set before the push

  void viewDidLoad() override;
  void addPassengerInfo();
  void submitOrderAction();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void passengerViewController_didSelectContact(PassengerViewController& picker,
                                                const platform::Value& traveller) override;

  int numberOfSectionsInTableView(platform::TableView&) override { return 3; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<std::string> tableView_titleForHeaderInSection(platform::TableView&, int section) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override;
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView& table,
                                                                   int section) override;
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override {
    return ip.section == 1;
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView& table,
                                                      platform::CellEditingStyle style,
                                                      platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  const platform::Value::Array& passengerArray() const { return passengerArray_; }
  const platform::Value& contactDic() const { return contactDic_; }
  bool submitting() const { return submitting_; }

 private:
  // The summary labels from the flight-and-seat record.
  void initInfo();
  void openPicker(bool passengers);
  void handOff(const std::string& orderId, int64_t amountFen);

  platform::Value::Array passengerArray_;
  platform::Value contactDic_ = platform::Value::dict();
  bool submitting_ = false;
  std::shared_ptr<platform::Label> startCity_, endCity_, dateLabel_, startTime_, endTime_, airNameLabel_,
      ticketPriceLabel_, seatLabel_, jijianLabel_, ranyouLabel_, baoxianLabel_;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
