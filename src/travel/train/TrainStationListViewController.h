#pragma once
// "选择城市": the cached stations in a hot group and A to Z groups, a search by letter code or
// name, and the refresh of the cache from the server (taken from the next opening on).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class SearchCityResutReturnDelegte {
 public:
  virtual ~SearchCityResutReturnDelegte() = default;
  virtual void searchCityResultReturn(const std::string& stationName) = 0;
};

class TrainStationListViewController : public LumoViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate,
                                       public platform::SearchBarDelegate {
 public:
  // The side index's search entry: the table index here has no search symbol of its own.
  static constexpr const char* kSearchMarker = "🔍";

  // The screen that asked for a station (a SearchCityResutReturnDelegte), held without ownership.
  std::weak_ptr<platform::ViewController> searchCityDelegate() const { return searchCityDelegate_; }
  void setSearchCityDelegate(std::weak_ptr<platform::ViewController> delegate) {
    searchCityDelegate_ = std::move(delegate);
  }

  void viewDidLoad() override;
  // Unloading the views releases them and the lists and clears the delegate.
  void viewDidUnload() override;
  void requestStationHouse();
  void requestFinished(const PyRequestRef& request) override;
  // A refreshed list ("data" of the reply) goes into the cache, shown from the next opening on.
  void handleStationHouseList(const std::string& data);
  void handleSearchForTerm(const std::string& term);
  bool isSearching() const { return isSearching_; }
  // The list and the search bar; none while the views are unloaded.
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::SearchBar* searchBar() const { return searchBar_.get(); }

  // The groups as cached when the picker opened, by their stored keys.
  const platform::Value& cityNameSearchDic() const { return cityNameSearchDic_; }
  // Section key ("热门", "A" to "Z") to its stations.
  const std::map<std::string, platform::Value::Array>& allNames() const { return allNames_; }
  const std::vector<std::string>& keys() const { return keys_; }
  // The stations found by the last search, in match order, and its term.
  const platform::Value::Array& resultnames() const { return resultnames_; }
  const std::string& searchText() const { return searchText_; }

  int numberOfSectionsInTableView(platform::TableView&) override;
  int tableView_numberOfRowsInSection(platform::TableView&, int section) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  std::optional<std::string> tableView_titleForHeaderInSection(platform::TableView&, int section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(platform::TableView&) override;
  // The magnifier scrolls to the very top and picks no section; a group's entry picks its section.
  int tableView_sectionForSectionIndexTitle_atIndex(platform::TableView& table, const std::string& title,
                                                    int index) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;

  void searchBar_textDidChange(platform::SearchBar&, const std::string& text) override;
  void searchBarSearchButtonClicked(platform::SearchBar&) override;
  void searchBarCancelButtonClicked(platform::SearchBar&) override;

 private:
  const platform::Value::Array& rowsOf(int section) const;

  std::weak_ptr<platform::ViewController> searchCityDelegate_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::SearchBar> searchBar_;
  platform::Value cityNameSearchDic_;
  std::map<std::string, platform::Value::Array> allNames_;
  std::vector<std::string> keys_;
  platform::Value::Array resultnames_;
  std::string searchText_;
  bool isSearching_ = false;
};

}  // namespace lumo
