#pragma once
// The booking form of one room type: the room, the number of rooms (one guest name per room), the
// contact from the address book, and "预订", which books with "RQHotelOrderPub" (no payment in the
// application). The total sent and shown is price x rooms x nights, in whole fen.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "travel/TextEditViewController.h"

namespace lumo {

class RoomDetailViewController : public LumoViewController,
                                 public TextEditViewControllerDelegate,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
 public:
  // The address-book picker: calls back with the chosen person's name and mobile number, or not at
  // all. The wiring root installs it over `VKPickContactsInfo`, which lives in the account layer that
  // the travel layer may not reach.
  using ContactCallback = std::function<void(const std::string& name, const std::string& mobile)>;
  using ContactPicker = std::function<void(ContactCallback)>;
  static void setContactPicker(ContactPicker picker);

  explicit RoomDetailViewController(std::string nibName = "RoomDetailViewController")
      : LumoViewController(std::move(nibName)) {}

  // Set before the view loads: the hotel's record without "Rooms", plus "Room", "startDate" and
  // "endDate".
  void setRoomDic(platform::Value record) { roomDic_ = std::move(record); }
  const platform::Value& roomDic() const { return roomDic_; }

  void viewDidLoad() override;
  void rightAction();
  void submitAction();
  void changeNumber(platform::Stepper& stepper);
  void pickAbClick();
  void takeContact(const std::string& name, const std::string& mobile);
  static int dayCount(const std::string& startDate, const std::string& endDate);

  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void handelRQHotelOrderPub(const platform::Value& reply);

  void textEditViewController(TextEditViewController& screen, const std::string& text) override;
  void textEditViewControllerDidCancel(TextEditViewController& screen) override;

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override {
    return section == 0 ? 7 : static_cast<int>(guests_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return 44;
  }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override;
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override { return 10; }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView& table, int section) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  const std::vector<std::string>& guests() const { return guests_; }
  // Name and phone joined by "|".
  std::string contactName() const { return contactName_ + "|" + contactMobile_; }
  // Takes a "name|phone" text: the name before the first "|", the phone after it.
  void setContactName(const std::string& text);
  platform::Label* priceLabel() const { return priceLabel_.get(); }
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::View* orderView() const { return orderView_.get(); }
  platform::Stepper* stepper() const { return stepper_.get(); }
  bool isSubmitting() const { return submitting_; }
  // The total of the current rooms and nights in fen; nullopt when the room's price is unreadable.
  std::optional<int64_t> totalFen() const;

 private:
  const platform::Value& room() const { return roomDic_["Room"]; }
  void showPrice();

  platform::Value roomDic_ = platform::Value::dict();
  std::vector<std::string> guests_;
  std::string contactName_, contactMobile_;
  bool submitting_ = false;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::View> orderView_;
  std::shared_ptr<platform::Label> priceLabel_;
  std::shared_ptr<platform::Stepper> stepper_;
};

}  // namespace lumo
