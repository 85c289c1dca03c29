#pragma once
// The packets of a search: sent ones one to a row, received ones two to a row. A sent packet
// shows its detail; a received one still unopened is opened on the server (one opening at a
// time, its reply updating the packet it was sent for), an open one shows its detail.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"

namespace lumo {

class GiftListVC;
class ReceiveDetailGiftVC;

// Two received packets side by side (slots 0 and 1).
class ReceivedGiftCell : public platform::TableViewCell {
 public:
  ReceivedGiftCell();
  void hideItems();
  void setItemElement(int index, int slot, const platform::Value& record);
  // `selected` is taken and not used: a slot looks the same either way.
  void setItemElement(int index, int slot, const platform::Value& record, bool selected);
  GiftListVC* obj = nullptr;
  // The cell's backdrop behind both slots; the list leaves it as it is.
  std::shared_ptr<platform::View> backView;
  // A sender's number masked, and a date "yyyyMMdd" as "yyyy-MM-dd" ("" when unreadable).
  static std::string subString(const std::string& number);
  static std::string stringToDateStringFormat1(const std::string& yyyymmdd);

  struct Slot {
    std::shared_ptr<platform::Control> item;
    std::shared_ptr<platform::Label> money, name, tele, date;
    std::shared_ptr<platform::ImageView> imageView;
  };
  const Slot& slot(int n) const { return slots_[n]; }
  // Each slot's views by name: slot 0 (left) and slot 1 (right).
  const std::shared_ptr<platform::Control>& item0() const { return slots_[0].item; }
  const std::shared_ptr<platform::Control>& item1() const { return slots_[1].item; }
  const std::shared_ptr<platform::Label>& money0() const { return slots_[0].money; }
  const std::shared_ptr<platform::Label>& money1() const { return slots_[1].money; }
  const std::shared_ptr<platform::Label>& name0() const { return slots_[0].name; }
  const std::shared_ptr<platform::Label>& name1() const { return slots_[1].name; }
  const std::shared_ptr<platform::Label>& tele0() const { return slots_[0].tele; }
  const std::shared_ptr<platform::Label>& tele1() const { return slots_[1].tele; }
  const std::shared_ptr<platform::Label>& date0() const { return slots_[0].date; }
  const std::shared_ptr<platform::Label>& date1() const { return slots_[1].date; }
  const std::shared_ptr<platform::ImageView>& imageView0() const { return slots_[0].imageView; }
  const std::shared_ptr<platform::ImageView>& imageView1() const { return slots_[1].imageView; }

 private:
  Slot slots_[2];
};

// One sent packet.
class SentGiftCell : public platform::TableViewCell {
 public:
  SentGiftCell();
  void setItem(const platform::Value& record);
  // A date "yyyyMMdd" as "yyyy-MM-dd" ("" when unreadable).
  static std::string stringToDateStringFormat1(const std::string& yyyymmdd);
  std::shared_ptr<platform::Label> tele, name, money, date;
  std::shared_ptr<platform::ImageView> giftLogoView;
};

class GiftListVC : public LumoViewController,
                   public platform::TableViewDataSource,
                   public platform::TableViewDelegate {
 public:
  static constexpr double kOpenTimeOutSeconds = 30;  // the opening request's own time-out

  GiftListVC();
  void setGiftListType(int type) { giftListType_ = type; }
  int giftListType() const { return giftListType_; }
  void setArraySentData(platform::Value rows) { arraySentData_ = std::move(rows); }
  void setArrayReceiveData(platform::Value rows) { arrayReceiveData_ = std::move(rows); }
  const platform::Value& arrayReceiveData() const { return arrayReceiveData_; }
  const platform::Value& arraySentData() const { return arraySentData_; }
  // The received-packet detail last pushed.
  ReceiveDetailGiftVC* giftDetailVC() const { return giftDetailVC_.get(); }
  // The received packet last sent for opening (an empty record before the first opening).
  const platform::Value& detailData() const { return detailData_; }
  // The index of the received packet last tapped.
  int tag() const { return tag_; }

  void viewDidLoad() override;
  void itemPressed(platform::Control& sender);
  void showAppViewController(const platform::Value& record);
  void unselectCell();
  // An empty clear footer, so that no separator lines are drawn below the last row.
  void setExtraCellLineHidden(platform::TableView& table);
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  bool isOpening() const { return opening_.has_value(); }

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return giftListType_ == 1 ? 120 : 60;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  // The packet an opening request was sent for.
  struct Opening {
    std::string bagId;
    platform::Value record;
  };

  int giftListType_ = 0;
  platform::Value arraySentData_ = platform::Value::array();
  platform::Value arrayReceiveData_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<ReceiveDetailGiftVC> giftDetailVC_;
  std::optional<Opening> opening_;
  platform::Value detailData_ = platform::Value::dict();
  int tag_ = 0;
};

// Whether a packet's status counts as open ("2" opened, "3" credited).
bool giftIsOpen(const platform::Value& record);
// The date "yyyyMMdd" shown as "yyyy-MM-dd"; "" when unreadable.
std::string giftDay(const std::string& yyyymmdd);

}  // namespace lumo
