/*
 * Declares the search form, the cell that shows one hotel and the list screen that requests and
 * shows the results. The form is its own table's data source and delegate, and also the delegate
 * of the text editor and both pickers, so each edit returns to it as a callback. Its state is the
 * row texts and the star code, and row numbers link the table, the view tags and those texts. The
 * list works from the arguments it was given and does not refer back to the form.
 */
#pragma once
// "酒店查询": the hotel search form (city, hotel name, area, star class, check-in and leave dates)
// that opens the paged hotel list "酒店列表"; "订单" opens the user's hotel orders.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"
#include "shell/lists/BaseListViewController.h"
#include "shell/lists/CustomPickerView.h"
#include "shell/lists/DatePickerView.h"
#include "shell/lists/PickerShadowView.h"
#include "travel/TextEditViewController.h"

namespace lumo {

class HotelViewController : public LumoViewController,
                            public TextEditViewControllerDelegate,
                            public CustomPickerViewDelegate,
                            public DatePickerViewViewDelegate,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate {
 public:
  // These values are at once table rows, indexes into the row array and view tags, so their order
  // must match the array built in viewDidLoad. kRowCount, here 6, must stay last to remain the
  // count.
  enum Row { kCity = 0, kHotelName, kAreaName, kStar, kCheckIn, kLeave, kRowCount };

  explicit HotelViewController(std::string nibName = "HotelViewController")
      : LumoViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  void searchAction();
  void showOrders();
  // Takes kStar for the star picker; any other row gets the date picker, so pass a date row
  // otherwise.
  void showPickerView(int row);

  // The rows' "title" and "content".
  const platform::Value& rows() const { return rows_; }
  std::string content(int row) const;
  // The code sent with the search, not the label shown in the star row.
  const std::string& startCode() const { return startCode_; }

  // Dates "yyyy-MM-dd" in the device's time zone; a day is 86,400 seconds. A text that is not
  // such a date gives no date (and the empty text back).
  static std::string todayString();
  static platform::WallTime nextDayDate(platform::WallTime date);
  static platform::WallTime lastDayDate(platform::WallTime date);
  static std::optional<platform::WallTime> nextDayDateByString(const std::string& date);
  static std::optional<platform::WallTime> lastDayDateByString(const std::string& date);
  static std::string nextDayStringByString(const std::string& date);
  static std::string lastDayStringByString(const std::string& date);

  // The screen's view tag must hold the row to fill; a tag outside the rows changes nothing, but
  // the editor is still closed.
  void textEditViewController(TextEditViewController& screen, const std::string& text) override;
  void textEditViewControllerDidCancel(TextEditViewController& screen) override;

  std::string customPickerViewTitle(CustomPickerView&) override { return "酒店星级"; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }
  // Answers the code now in force, which is "3" until the user picks another.
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override {
    return startCode_;
  }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                                    const std::vector<platform::Value>& values) override;
  // Closes the picker without a choice; code and label stay as they were.
  void customPickerViewHide(CustomPickerView&) override;

  void datePickerView(DatePickerView&, platform::WallTime date) override;
  std::optional<platform::WallTime> datePickerViewMinDate(DatePickerView&) override;
  std::optional<platform::WallTime> datePickerViewMaxDate(DatePickerView&) override;
  void datePickerViewHide(platform::View&) override;

  // Section 0 holds the form rows, section 1 the single search button.
  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override {
    return section == 0 ? kRowCount : 1;
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  // Changes the content of one row, keeps its title and reloads the table; a row out of range is
  // ignored.
  void setContent(int row, const std::string& text);

  // Empty until viewDidLoad, then one dictionary for each Row value.
  platform::Value rows_ = platform::Value::array();
  // Must name the same class as the star row's first label, "三星级".
  std::string startCode_ = "3";
  std::shared_ptr<platform::TableView> tableView_;
  // Null until a picker is first opened, so the delegate methods test it before use; its tag names
  // the row being picked.
  std::shared_ptr<PickerShadowView> pickerShadowView_;
};

// One hotel of the list: picture, name, star class, rating and comments, lowest price, address.
class HotelTableViewCell : public platform::TableViewCell {
 public:
  HotelTableViewCell();
  // Sets the picture and all six labels on each call, so a reused cell keeps nothing of the hotel
  // it showed before.
  void setItemInfo(const platform::Value& hotel);
  // The star label of a star code: "" stays "", 3 to 5 name their class, any other "三星以下".
  static std::string starMsg(const std::string& code);
  std::shared_ptr<platform::ImageView> logoImageView;
  std::shared_ptr<platform::Label> nameLabel, starLabel, rateLabel, commontLabel, priceLabel, addressLabel;
};

// Adds the hotel request, the hotel cell and the tap to the base list, whose listArray,
// currentPage and argDic it uses.
class HotelListViewController : public BaseListViewController {
 public:
  explicit HotelListViewController(std::string nibName = "HotelListViewController")
      : BaseListViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  // Expects the keys the form puts into argDic: cityName, hotelName, areaName, starCode, startDate
  // and endDate.
  void requestData(const platform::Value& args) override;
  platform::TableViewCellRef customTableView(platform::TableView& table,
                                                                   platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    // Must hold the cell's fixed layout: the picture ends at 5 + 70 = 75 and the address label at
    // 59 + 18 = 77.
    return 80;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
};

}  // namespace lumo
