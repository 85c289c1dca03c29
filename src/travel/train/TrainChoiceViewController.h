#pragma once
// A small single-choice list (train type, departure window, station-pair history): one check mark
// at most, moved by a tap; the right navigation button hands the marked row on.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class TrainChoiceViewController : public LumoViewController,
                                  public platform::TableViewDataSource,
                                  public platform::TableViewDelegate {
 public:
  // `marked`: the row marked when the list opens (-1: none). The type and window lists open with
  // row 0 marked whatever the search screen shows; a row 0 drawn again later keeps the choice (the
  // table is reloaded after every tap, so re-marking row 0 there would undo each tap).
  TrainChoiceViewController(std::string title, std::string buttonTitle, int marked);

  void viewDidLoad() override;
  void viewDidUnload() override;
  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  std::optional<double> tableView_heightForHeaderInSection(platform::TableView&, int) override;
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override;
  std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForRowAtIndexPath(platform::TableView&,
                                                          platform::IndexPath) override {
    return rowHeight();
  }

  int selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int index) { selectedIndex_ = index; }
  // The labels of the rows, in order.
  std::vector<std::string> list() const { return labels(); }

 protected:
  virtual std::vector<std::string> labels() const = 0;
  // The right button.
  virtual void save() = 0;
  // The rows' height and the size of their text: the type and window lists keep the table's own
  // row with 15-point text, the history its shorter rows with 14-point text.
  virtual double rowHeight() const { return 44; }
  virtual double fontSize() const { return 15; }
  // The history sets each entry apart as a section of its own on a clear background; the two
  // lists are one section.
  virtual bool sectionPerEntry() const { return false; }
  // The history reuses its cells; the two lists make a new cell per row.
  virtual bool reusesCells() const { return false; }
  // The name its table is found by.
  virtual const char* tableOutletName() const { return "tableView"; }
  // Where the row's label sits in a table `tableWidth` wide: at (20, 12), sized to its text.
  virtual platform::Rect labelFrame(const platform::Label& label, double tableWidth) const;
  void close();
  platform::TableView* table() const { return tableView_.get(); }

 private:
  int entryAt(platform::IndexPath ip) const;

  std::string title_;
  std::string buttonTitle_;
  int openingMark_;
  int selectedIndex_;
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
