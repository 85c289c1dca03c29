/*
 * Loads the package airports once, shows a filtered copy in a table and hands the chosen one to
 * the delegate before leaving the screen. Typing and the search button both go through updateList,
 * which replaces the shown list and reloads the table.
 */
#include "travel/air/AirportViewController.h"

#include "platform/ui/NavigationController.h"
#include "travel/air/AirTexts.h"

namespace lumo {

using namespace lumo::platform;

void AirportViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("机场列表");
  initBackTitle(std::string("back"));
  searchBarView_ = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
  searchBarView_->setOutletName("searchBarView");
  searchBarView_->setDelegate(this);
  tableView_ = std::make_shared<TableView>(Rect(0, 44, 320, view().bounds().height() - 44));
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(searchBarView_);
  view().addSubview(tableView_);
  // Has to be loaded before updateList, which filters this list and would otherwise show nothing.
  allAirports_ = AirTexts::packageAirports();
  listArray_.clear();
  updateList("");
}

// Filters the whole list each time, not the rows shown, so deleting a letter brings airports back.
// The table is missing until viewDidLoad has built it.
void AirportViewController::updateList(const std::string& text) {
  listArray_ = AirTexts::filterAirports(allAirports_, text);
  if (tableView_) tableView_->reloadData();
}

TableViewCellRef AirportViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("airport");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "airport");
  cell->textLabel().setText(listArray_[static_cast<size_t>(ip.row)].getString("APNAME"));
  return cell;
}

void AirportViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // A row no longer shown (the list filtered meanwhile) would read past the list.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= listArray_.size()) return;
  const Value airport = listArray_[static_cast<size_t>(ip.row)];
  // With the delegate gone, a tap does nothing and the screen stays open.
  auto d = delegate.lock();
  if (!d) return;
  // Popping may drop the last owner of this screen, so it is held until the method returns.
  auto keep = shared_from_this();
  d->airportViewController_selectAirportName(*this, airport.getString("APNAME"), airport.getString("APCODE"),
                                             isStartPlace);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void AirportViewController::searchBarSearchButtonClicked(SearchBar& bar) {
  bar.resignFirstResponder();
  updateList(bar.text());
}

// Only gives up the keyboard; the rows stay as last filtered.
void AirportViewController::searchBarCancelButtonClicked(SearchBar& bar) {
  bar.resignFirstResponder();
}

}  // namespace lumo
