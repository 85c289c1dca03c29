#pragma once
// "城市列表": the cities with the rules a vehicle's data must meet ("TrafficSeachCity", asked
// again at every showing), searched by the beginning of the city's name or its second name,
// whatever the case; the search text is plain text (quotes, "*" and "?" included). A tap
// reports the city to the opener, which closes the list.
#include <memory>
#include <string>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Weak.h"
#include "shell/LumoViewController.h"

namespace lumo {

class TrafficCityListDelegate : public platform::Weakable {
 public:
  virtual void didSelectTrafficCity(const platform::Value& city) = 0;
};

class TrafficCityListViewController : public LumoViewController,
                                      public platform::TableViewDataSource,
                                      public platform::TableViewDelegate,
                                      public platform::SearchBarDelegate {
 public:
  static constexpr const char* kTitle = "城市列表";

  TrafficCityListViewController();
  TrafficCityListDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(TrafficCityListDelegate* delegate) { delegate_.reset(delegate); }

  void viewDidLoad() override;
  void requestFinished(const PyRequestRef& request) override;
  void handelTrafficSeachCity(const platform::Value& reply);
  // Shows the cities whose name or second name begins with `text` (all for the empty text),
  // sorted by name.
  void updateList(const std::string& text);

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  void searchBar_textDidChange(platform::SearchBar&, const std::string& text) override { updateList(text); }
  bool searchBar_shouldChangeTextInRange_replacementText(platform::SearchBar&, platform::TextRange,
                                                         const std::string& replacement) override;
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  void searchBarCancelButtonClicked(platform::SearchBar& bar) override;

  // Every city of the last reply; listArray the ones shown.
  const platform::Value& allCities() const { return allCities_; }
  const platform::Value& listArray() const { return listArray_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  platform::Value allCities_ = platform::Value::array();
  platform::Value listArray_ = platform::Value::array();
  platform::WeakRef<TrafficCityListDelegate> delegate_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::SearchBar> searchBar_;
};

}  // namespace lumo
