/*
 * Declares the airport picker and the interface through which it reports a choice. The opener sets
 * the delegate and the start-or-end flag, then shows the screen; the picker passes the flag back
 * with the chosen airport, so one delegate can serve both ends of a journey. The picker is data
 * source and delegate of its own table, and delegate of its own search bar.
 */
#pragma once
// "机场列表": the airports of the package list "detailAirports", filtered by a prefix of their
// Latin name, code or name as the user types (no blanks), in Latin-name order.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class AirportViewController;

class AirportViewControllerDelegate {
 public:
  virtual ~AirportViewControllerDelegate() = default;
  // Called before the picker is popped, with the airport's APNAME, its APCODE and the flag the
  // opener had set.
  virtual void airportViewController_selectAirportName(AirportViewController& picker, const std::string& name,
                                                       const std::string& code, bool isStartPlace) = 0;
};

class AirportViewController : public LumoViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate,
                              public platform::SearchBarDelegate {
 public:
  explicit AirportViewController(std::string nibName = "AirportViewController")
      : LumoViewController(std::move(nibName)) {}

  // Being weak, it keeps no opener alive and forms no ownership cycle; it is locked at the moment
  // of a tap.
  std::weak_ptr<AirportViewControllerDelegate> delegate;  // not owned
  // Not used by the picker itself, only handed back with the choice.
  bool isStartPlace = false;

  void viewDidLoad() override;
  void updateList(const std::string& text);
  // The whole package list, and the airports shown.
  const platform::Value::Array& allAirports() const { return allAirports_; }
  const platform::Value::Array& listArray() const { return listArray_; }
  // Null until viewDidLoad has run, as is the search bar; the picker keeps ownership of both.
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::SearchBar* searchBarView() const { return searchBarView_.get(); }

  int tableView_numberOfRowsInSection(platform::TableView&, int) override {
    return static_cast<int>(listArray_.size());
  }
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  void searchBar_textDidChange(platform::SearchBar&, const std::string& text) override { updateList(text); }
  // Refuses an edit whose replacement is exactly one blank, such as a press of the space key.
  // Other edits pass, including the empty replacement of a deletion.
  bool searchBar_shouldChangeTextInRange_replacementText(platform::SearchBar&, platform::TextRange,
                                                         const std::string& replacement) override {
    return replacement != " ";
  }
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  void searchBarCancelButtonClicked(platform::SearchBar& bar) override;

 private:
  // The second list is derived from the first and is what row numbers index, so it should change
  // only together with a table reload.
  platform::Value::Array allAirports_, listArray_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::SearchBar> searchBarView_;
};

}  // namespace lumo
