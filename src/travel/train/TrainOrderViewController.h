#pragma once
// "订单填写": one train turned into an order: a seat class still on sale, up to five travellers
// from the passenger book (each row's delete button takes one off again, and the form grows and
// shrinks with them), the contact and the total; "提交订单" sends "SaveTrainOrderInfo" and hands
// the accepted order to the payment screens (card or balance).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/LumoViewController.h"
#include "travel/passengers/TrainPassengerViewController.h"

namespace lumo {

class TrainOrderViewController : public LumoViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public platform::TextFieldDelegate,
                                 public PassengerReceiver {
 public:
  static constexpr const char* kTrainMerchantId = "0004000004";
  static constexpr int64_t kServiceFeeFen = 2000;  // 20 yuan a ticket
  static constexpr int kPassengerDeleteTag = 10000;
  static constexpr int kSeatCheckTag = 100000;
  static constexpr int kContactFieldTag = 100000;
  static constexpr double kPassengerRowHeight = 68;

  // A train record of the results list with its travel day under "outDate" (a date) and the
  // list's insurance cost under "insureCost" (a text).
  void setTrainInfo(const platform::Value& trainInfo);
  // The same from its three parts.
  void setTrainInfo(const platform::Value& train, platform::WallTime outDate, const std::string& insureCost);
  const platform::Value& trainInfo() const { return trainInfo_; }

  void viewDidLoad() override;
  // From the passenger book, just before it closes.
  void insertPassengers(const platform::Value::Array& travellers) override;
  void removePassengers(const std::vector<std::string>& cids);
  void addPassenger();
  void saveTrainOrderInfo();
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void textFieldDidEndEditing(platform::TextField& field) override;

  int tableView_numberOfRowsInSection(platform::TableView& table, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView& table,
                                                          platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  // Travellers leave by their row's delete button; no row of the form is swiped away.
  bool tableView_canEditRowAtIndexPath(platform::TableView&, platform::IndexPath) override { return false; }

  // A traveller row's delete button (tag: the row + kPassengerDeleteTag): the traveller leaves
  // the order, the form shrinks by the row and the price follows.
  void deletePassenger(platform::Button& sender);
  // A seat row's check button (tag: the row + kSeatCheckTag): that class is chosen and priced.
  void radioButtonCheck(platform::Button& sender);
  // The submit button: saveTrainOrderInfo.
  void submit(platform::Button& sender);
  // The mark button of the bottom bar: ticked, it stays ticked (nothing is stored).
  void doCheck(platform::Button& sender);
  // Lays the passenger and contact sections out for `count` travellers.
  void refreshViewFrame(int count);

  const platform::Value::Array& passengersList() const { return passengersList_; }
  const platform::Value::Array& visibleSeats() const { return visibleSeats_; }
  int selectedSeatIndex() const { return selectedSeatIndex_; }
  const platform::Value::Array& contactList() const { return contactList_; }
  // The passenger section's and table's heights and the contact section's top edge for no
  // traveller.
  int passengerViewOriginalHeight() const { return passengerViewOriginalHeight_; }
  int passengerTableViewOriginalHeight() const { return passengerTableViewOriginalHeight_; }
  int contactViewOrignalY() const { return contactViewOrignalY_; }
  bool submitting() const { return submitting_; }
  // The form's views.
  const std::shared_ptr<platform::TableView>& seatTableView() const { return seatTableView_; }
  const std::shared_ptr<platform::TableView>& passengerTableView() const { return passengerTableView_; }
  const std::shared_ptr<platform::TableView>& contactTableView() const { return contactTableView_; }
  const std::shared_ptr<platform::View>& passengerAddView() const { return passengerAddView_; }
  const std::shared_ptr<platform::View>& contactView() const { return contactView_; }
  const std::shared_ptr<platform::KeyboardAvoidingScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<platform::View>& submitView() const { return submitView_; }
  const std::shared_ptr<platform::Label>& passengerLabel() const { return passengerLabel_; }
  const std::shared_ptr<platform::Label>& totalPriceLabel() const { return totalPriceLabel_; }
  // The total of the chosen class for the travellers, in fen (tickets and the fee of each).
  int64_t totalFen() const;

  // The address book's person picker, a VKPickContactsInfo installed by the wiring, since the travel
  // screens do not link the account layer it lives in: the person's name and mobile number, an
  // empty number when the person has none.
  using ContactCallback = std::function<void(const std::string& name, const std::string& mobile)>;
  static void setContactPicker(std::function<void(ContactCallback)> picker);
  // The address-book button of the contact name: the picked person becomes the contact.
  void selectContactInfo();

 private:
  // Loading, after the views are made: the bookable seats, the price and the contact; then the
  // layout for no traveller, the base of every reflow.
  void initData();
  void initViewsFrame();
  void calculatePrice();
  platform::TableViewCellRef formCell(platform::TableView& table, platform::IndexPath ip);
  platform::TableViewCellRef seatCell(int row);
  void handOff(const std::string& orderId, int64_t amountFen);

  platform::Value trainInfo_;
  platform::WallTime outDate_{};
  std::string insureCost_;
  platform::Value::Array visibleSeats_;
  int selectedSeatIndex_ = 0;
  platform::Value::Array passengersList_;
  platform::Value::Array contactList_;
  bool submitting_ = false;
  int passengerViewOriginalHeight_ = 0, passengerTableViewOriginalHeight_ = 0, contactViewOrignalY_ = 0;
  std::shared_ptr<platform::KeyboardAvoidingScrollView> scrollView_;
  std::shared_ptr<platform::View> passengerAddView_, contactView_, submitView_;
  std::shared_ptr<platform::TableView> seatTableView_, passengerTableView_, contactTableView_;
  std::shared_ptr<platform::Button> contactsBtn_;
  std::shared_ptr<platform::TextField> contactName_, contactMobile_;
  std::shared_ptr<platform::Label> passengerLabel_, totalPriceLabel_;
  std::shared_ptr<platform::Button> submitBtn_;
};

}  // namespace lumo
