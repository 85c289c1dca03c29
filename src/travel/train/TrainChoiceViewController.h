#pragma once
// A small single-choice list (train type, departure window, station-pair history): one check mark
// at most, moved by a tap; the right navigation button hands the marked row on.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class TrainChoiceViewController : public LumoViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  // `marked`: the row marked when the list opens (-1: none).
  TrainChoiceViewController(std::string title, std::string buttonTitle, int marked);

  void viewDidLoad() override;
  int tableView_numberOfRowsInSection(platform::TableView&, int) override { return static_cast<int>(labels().size()); }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  int selectedIndex() const { return selectedIndex_; }

 protected:
  virtual std::vector<std::string> labels() const = 0;
  // The right button.
  virtual void save() = 0;
  void close();

 private:
  std::string title_;
  std::string buttonTitle_;
  int selectedIndex_;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
