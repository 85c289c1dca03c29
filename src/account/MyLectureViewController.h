#pragma once
// "我的课程": the lectures the user holds, as the content server lists them for the user's
// mobile number (one request per screen), each row opening its detail.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class MyLectureViewController : public LumoViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate {
 public:
  MyLectureViewController() = default;

  void viewDidLoad() override;
  void requestMyLecture();
  // The JSON of a text, or nothing when it is not JSON.
  static std::optional<platform::Value> dictionaryWithContentsOfJSONURLString(const std::string& text);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& listArray() const { return listArray_; }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }

 private:
  // Hides every progress overlay of the screen's view.
  void hideOverlays();
  void listArrived(const std::string& body);
  void listFailed(const platform::net::HttpError& error);
  platform::Value listArray_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
