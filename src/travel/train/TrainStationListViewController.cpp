/*
 * Lets the user pick a station from the cached groups or from a search and hands its name to the
 * delegate. viewDidLoad asks for a refresh, then copies the cache into allNames_ and lays out the
 * sections in keys_; a refreshed list reaches the cache but not that copy. The table callbacks
 * take their rows from rowsOf, which switches between the groups and resultnames_ by isSearching_.
 * A change of that flag therefore has to be followed by a reload, or the table and its data
 * disagree.
 */
#include "travel/train/TrainStationListViewController.h"

#include <cctype>

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/StationHouseSeed.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "shell/ShellConstants.h"
#include "travel/train/TrainStationCache.h"
#include "travel/train/TrainTexts.h"

namespace lumo {

using namespace lumo::platform;

void TrainStationListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  setTitle("选择城市");
  initBackTitle(std::string("back"));
  requestStationHouse();
  // The list of this visit is the cache as it is now; a refresh shows from the next opening.
  cityNameSearchDic_ = UserDefaults::standard().dictionary(kTrainStationFirstCodeKey);
  allNames_.clear();
  if (cityNameSearchDic_.isDict())
    for (const auto& [key, stations] : cityNameSearchDic_.asDict()) {
      // One-letter keys are raised to capitals because keys_ holds "A" to "Z": a group stored as
      // "a" would otherwise not be found by rowsOf. Longer keys, such as that of the hot group,
      // stay as stored.
      std::string section = key;
      if (key.size() == 1)
        section = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
      allNames_[section] = stations.asArray();
    }
  // The position in keys_ is the section number: the search marker is 0, the hot group 1, "A" 2
  // and "Z" 27. The marker takes up a section of its own, without rows, so that the side index and
  // the sections stay in step.
  keys_ = {kSearchMarker, "热门"};
  for (char c = 'A'; c <= 'Z'; ++c) keys_.emplace_back(1, c);

  searchBar_ = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
  searchBar_->setOutletName("searchBar");
  searchBar_->setPlaceholder("输入城市名或拼音查询");
  searchBar_->setShowsCancelButton(true);  // its cancel button brings the groups back
  searchBar_->setDelegate(this);
  tableView_ = std::make_shared<TableView>(Rect(0, 44, 320, view().bounds().height() - 44));
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(searchBar_);
  view().addSubview(tableView_);
  tableView_->setContentOffset(tableView_->minOffset(), false);
  tableView_->reloadData();
}

void TrainStationListViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  tableView_.reset();
  searchBar_.reset();
  cityNameSearchDic_ = Value();
  allNames_.clear();
  keys_.clear();
  resultnames_.clear();
  searchCityDelegate_.reset();
}

void TrainStationListViewController::requestStationHouse() {
  // When the trade control says to skip, no request goes out and the picker works on the cached
  // list alone.
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetStationHouseList"))) return;
  const auto mobileNo = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  PyConn::AsyncRequest(requestDelegate(), TrainStationCache::requestFields(
                                              mobileNo ? std::optional(mobileNo->asString()) : std::nullopt));
}

void TrainStationListViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  // The operation is checked before the response code, so a failed reply of another operation
  // shows no message here.
  if ((*reply)["application"].asString() != "GetStationHouseList") return;
  if ((*reply)["respCode"].asString() != kTrainReplyOk) {
    showErrorMsg((*reply)["respDesc"].asString());
    return;
  }
  handleStationHouseList((*reply)["data"].asString());
}

void TrainStationListViewController::handleStationHouseList(const std::string& data) {
  TrainStationCache::handleStationHouseList(data);
}

// Stores the matches without touching isSearching_: while the groups are showing, typing fills
// resultnames_ but the table keeps the groups until the search button sets the flag. Once it is
// set, further typing changes the visible list at once.
void TrainStationListViewController::handleSearchForTerm(const std::string& term) {
  resultnames_ = TrainStationCache::search(term);
  searchText_ = term;
  // Unloaded views have no list to reload; the next load shows the groups.
  if (tableView_) tableView_->reloadData();
}

// The one source of rows for counts, cells, headers and selection, which keeps their indexes in
// agreement. It returns a reference, so the empty case needs the static kNone rather than a local
// array. A letter without cached stations and the marker section 0 both give no rows; during a
// search the section number is not looked at.
const Value::Array& TrainStationListViewController::rowsOf(int section) const {
  static const Value::Array kNone;
  if (isSearching_) return resultnames_;
  auto it = allNames_.find(keys_[static_cast<size_t>(section)]);
  return it == allNames_.end() || section == 0 ? kNone : it->second;
}

int TrainStationListViewController::numberOfSectionsInTableView(TableView&) {
  return isSearching_ ? 1 : static_cast<int>(keys_.size());
}

int TrainStationListViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  return static_cast<int>(rowsOf(section).size());
}

TableViewCellRef TrainStationListViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                 IndexPath ip) {
  // Each index path has a cell of its own; its text is set again on every reuse, so a search's
  // row never keeps the station of an earlier search.
  const std::string identifier =
      (isSearching_ ? "issearch" : "isnormal") + std::to_string(ip.section) + "-" + std::to_string(ip.row);
  auto cell = table.dequeueReusableCellWithIdentifier(identifier);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
  cell->textLabel().setText(rowsOf(ip.section)[static_cast<size_t>(ip.row)].getString("STATIONNAME"));
  cell->textLabel().setFont(Font::boldSystem(14));
  return cell;
}

std::optional<std::string> TrainStationListViewController::tableView_titleForHeaderInSection(TableView&,
                                                                                             int section) {
  // An empty group shows no header but remains a section, since removing it would shift the
  // sections behind it against the side index.
  if (isSearching_ || section == 0 || rowsOf(section).empty()) return std::nullopt;
  return keys_[static_cast<size_t>(section)];
}

std::vector<std::string> TrainStationListViewController::sectionIndexTitlesForTableView(TableView&) {
  return isSearching_ ? std::vector<std::string>{} : keys_;
}

int TrainStationListViewController::tableView_sectionForSectionIndexTitle_atIndex(TableView& table,
                                                                                  const std::string& title,
                                                                                  int index) {
  // The side index shows keys_ itself, so an entry's index is already its section: "A" is entry 2
  // and section 2.
  if (title != kSearchMarker) return index;
  table.setContentOffset({table.contentOffset().x, table.minOffset().y});
  return -1;
}

void TrainStationListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // The name must be read before isSearching_ is cleared. A search has the single section 0, and
  // with the flag off rowsOf(0) is the empty marker section, so the row index would point past its
  // end.
  const std::string name = rowsOf(ip.section)[static_cast<size_t>(ip.row)].getString("STATIONNAME");
  isSearching_ = false;
  // A delegate that is gone or does not implement the callback gives null and is passed over; the
  // picker closes all the same.
  if (auto* d = dynamic_cast<SearchCityResutReturnDelegte*>(searchCityDelegate_.lock().get()))
    d->searchCityResultReturn(name);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void TrainStationListViewController::searchBar_textDidChange(SearchBar&, const std::string& text) {
  // Clearing the text ends the search and brings the groups back; passed on as a term, the empty
  // text would match each station of the letter groups.
  if (text.empty()) {
    isSearching_ = false;
    tableView_->reloadData();
    return;
  }
  handleSearchForTerm(text);
}

void TrainStationListViewController::searchBarSearchButtonClicked(SearchBar& bar) {
  // Set before the search runs, because the reload inside handleSearchForTerm already asks rowsOf
  // which list to show.
  isSearching_ = true;
  handleSearchForTerm(bar.text());
  bar.resignFirstResponder();
}

void TrainStationListViewController::searchBarCancelButtonClicked(SearchBar& bar) {
  isSearching_ = false;
  bar.setText("");
  tableView_->reloadData();
  bar.resignFirstResponder();
}

}  // namespace lumo
