#pragma once
// The reader chooser: the reader models of the package list "DeviceType" ("POSLIST", sections of
// rows with "deviceName", "deviceImage" and "deviceTag"), Bluetooth readers in section 0 and
// headset-jack readers after it. Picking a row starts a detection of that reader type; a success
// marks the row and closes the chooser, a failure says so and keeps it open.
#include <memory>
#include <optional>

#include "payment/PaymentTexts.h"
#include "platform/core/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace lumo {

class SelectPOSViewController : public platform::ViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  static constexpr const char* kDetectFailed = kDetectFailedText;

  SelectPOSViewController();
  ~SelectPOSViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void leftAction();

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  std::optional<std::string> tableView_titleForHeaderInSection(platform::TableView&, int section) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return 60;
  }
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  int devieType() const { return devieType_; }
  const platform::Value& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  void detectionEnded(platform::IndexPath ip, int detected);
  // The pending detection of `posType` is driven by nothing any more: its row is not busy.
  void detectionParked(int posType);
  static int tagOf(const platform::Value& row);

  int devieType_ = 0;
  std::optional<platform::IndexPath> detectingRow_;  // the row whose detection runs (its spinner)
  std::optional<platform::IndexPath> detectedRow_;   // the row tapped for the detection that succeeded
  platform::Value listArray_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
