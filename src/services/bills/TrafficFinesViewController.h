#pragma once
// "交罚办理": the query form of a vehicle's unpaid traffic violations. Five rows: the city (from
// the city list, whose rules fix the plate's beginning and how many trailing characters of the
// frame and engine numbers are asked for), the plate, the frame and engine numbers and the
// owner, each typed on the text editor. A query that finds violations opens their list.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "services/bills/TrafficCityListViewController.h"
#include "shell/LumoViewController.h"
#include "travel/TextEditViewController.h"

namespace lumo {

class TrafficFinesViewController : public LumoViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public TrafficCityListDelegate,
                                   public TextEditViewControllerDelegate {
 public:
  static constexpr const char* kTitle = "交罚办理";
  static constexpr int kCityRow = 0, kPlateRow = 1, kFrameRow = 2, kEngineRow = 3, kOwnerRow = 4,
                       kRowCount = 5;

  TrafficFinesViewController();
  void viewDidLoad() override;

  // Empty when its "%@" text holds nothing once every space and every "(null)" is taken out.
  static bool valueIsEmpty(const platform::Value& value);
  // The first failed check's message, or none: the query may be sent.
  std::optional<std::string> checkRows() const;
  void submitAction();
  // The five fields a query (and a fine order) names the vehicle by.
  platform::Value queryRecord() const;
  void requestFinished(const PyRequestRef& request) override;
  void handelTrafficSeaFiOrder(const platform::Value& reply);

  void didSelectTrafficCity(const platform::Value& city) override;
  void textEditViewController(TextEditViewController& editor, const std::string& text) override;
  void textEditViewControllerDidCancel(TextEditViewController& editor) override;

  int numberOfSectionsInTableView(platform::TableView&) override { return 2; }
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& listArray() const { return listArray_; }
  // Sets a row's content as the editor would (tests and the terminal use the editor).
  void setRowText(int row, const std::string& text);
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  std::string rowText(int row) const;
  // Closes the city list or the editor above the form (never the form itself).
  void popAbove();
  platform::Value listArray_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
