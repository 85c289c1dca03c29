/*
 * Declares the hotel page, which is data source and delegate of its own table, and the two cells
 * made for it. The page is filled from outside by requestHotelDetail; the reply then passes
 * through requestFinished to handelRQHotelPub, which stores it in detail_. The table methods
 * derive sections, rows and headers from that one record.
 */
#pragma once
// "酒店详情": one hotel with its picture header, rating, address, three long texts, booking
// telephone and room types; a long text opens its text page, a room type the booking form.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LumoViewController.h"

namespace lumo {

// The picture header with the caption on top.
class HeadTableViewCell : public platform::TableViewCell {
 public:
  HeadTableViewCell();
  // Lays the banner under hotelNameLabel, so the label must already be in the content view; the
  // constructor sees to that.
  void addImageView(const platform::Value& pictures);
  std::shared_ptr<platform::Label> hotelNameLabel;
};

// The rating row: the score on the left, the comment counts and star class beside it in one label.
class ScoreCell : public platform::TableViewCell {
 public:
  ScoreCell();
  std::shared_ptr<platform::Label> scoreLabel, commontLabel;
};

// A title-and-value row: title font 14, value font 12 on at most two lines.
platform::TableViewCellRef hotelValueCell(platform::TableView& table, const std::string& title,
                                          const std::string& value, bool disclosure);

class HotelDetailViewController : public LumoViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  explicit HotelDetailViewController(std::string nibName = "HotelDetailViewController")
      : LumoViewController(std::move(nibName)) {}

  void viewDidLoad() override;
  // args needs "HotelId", "startDate" and "endDate"; the dates are used again when a room is
  // tapped.
  void requestHotelDetail(const platform::Value& args);
  void requestFinished(const PyRequestRef& request) override;
  void handelRQHotelPub(const platform::Value& reply);
  void callBtnAction();

  const platform::Value& argDics() const { return argDics_; }
  const platform::Value& detail() const { return detail_; }
  // Null until viewDidLoad has built the view; the same holds for tableView().
  platform::Button* callBtn() const { return callBtn_.get(); }
  platform::TableView* tableView() const { return tableView_.get(); }

  // No sections without a detail, so no blank rows or headers appear while loading or after an
  // unusable reply.
  int numberOfSectionsInTableView(platform::TableView&) override { return detail_.empty() ? 0 : 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 44;
  }
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int section) override {
    // 105 matches the frame of HeadTableViewCell; 44 leaves room for the text heading of the
    // rooms.
    return section == 0 ? 105 : 44;
  }
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override { return 1; }
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView& table,
                                                                   int section) override;
  std::optional<std::string> tableView_titleForHeaderInSection(platform::TableView&, int section) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

 private:
  // Never null, but valid only as long as detail_ isn't replaced.
  const platform::Value& rooms() const;
  // Empty for rows outside 1 to 4.
  std::string rowValue(int row) const;

  // The last query that was really sent.
  platform::Value argDics_;
  platform::Value detail_ = platform::Value::dict();
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::Button> callBtn_;
};

}  // namespace lumo
