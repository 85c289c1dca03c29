/*
 * Shows a searchable list of cities for traffic fines and hands the chosen city's record to the
 * delegate. The server's full list stays in allCities_, while listArray_ holds the filtered and
 * sorted rows that the table reads. updateList derives the second from the first, once with an
 * empty text when the reply arrives and again on each press of the search button, so a search
 * starts from the full list and not from the last result.
 */
#include "services/bills/TrafficCityListViewController.h"

#include <algorithm>

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "platform/core/TextFolding.h"
#include "services/ServicesTexts.h"
#include "services/bills/TrafficTexts.h"

namespace lumo {

using namespace lumo::platform;

TrafficCityListViewController::TrafficCityListViewController()
    : LumoViewController("TrafficCityListViewController") {}

void TrafficCityListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(kTitle);
  searchBar_ = std::make_shared<SearchBar>(Rect(0, 0, view().frame().width(), 44));
  searchBar_->setOutletName("searchBar");
  searchBar_->setDelegate(this);
  view().addSubview(searchBar_);
  // The table takes what the 44-point search bar leaves, 524 of a height of 568; max keeps the
  // height from going negative in a view lower than the bar.
  tableView_ = std::make_shared<TableView>(
      Rect(0, 44, view().frame().width(), std::max(0.0, view().frame().height() - 44)));
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
  if (ModelTradeControl::skipByRequest(services::switchKey(traffic::kSearchCity))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", traffic::kSearchCity},
                                                       {"obj_loading", traffic::kLoading}}));
}

void TrafficCityListViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(traffic::kNetworkError);
  if (reply->getString("application") == traffic::kSearchCity) return handelTrafficSeachCity(*reply);
  showErrorMsg(reply->getString("respDesc"));
}

// Both the reply's respCode and the RESULT inside its bean must report success. allCities_ is
// replaced only after that, so a failed reply leaves the list as it was.
void TrafficCityListViewController::handelTrafficSeachCity(const Value& reply) {
  if (reply.getString("respCode") != services::kOk) return showErrorMsg(reply.getString("respDesc"));
  const Value& bean = reply["resultBean"];
  if (bean.getString("RESULT") != traffic::kResultOk) return showErrorMsg(traffic::kCityFailed);
  allCities_ = Value::array();
  // An entry that is no record is left out: it has no name to show and no rules to check against.
  if (bean["ruleList"].isArray())
    for (const auto& city : bean["ruleList"].asArray())
      if (city.isDict()) allCities_.push(city);
  updateList("");
}

// Matches the beginning of "cityName" first and of "name" second; the find on shown keeps a city
// that matches by both from appearing twice.
void TrafficCityListViewController::updateList(const std::string& text) {
  std::vector<Value> shown;
  if (text.empty()) {
    shown = allCities_.asArray();
  } else {
    for (const char* key : {"cityName", "name"})
      for (const auto& city : allCities_.asArray())
        if (beginsWithFolded(traffic::recordText(city, key), text) &&
            std::find(shown.begin(), shown.end(), city) == shown.end())
          shown.push_back(city);
  }
  // Sorts by cityName; being stable, it leaves cities of equal cityName in the order the server
  // sent them.
  std::stable_sort(shown.begin(), shown.end(), [](const Value& a, const Value& b) {
    return traffic::recordText(a, "cityName") < traffic::recordText(b, "cityName");
  });
  listArray_ = Value::array();
  // Moving is fine here because shown holds copies, so allCities_ keeps its records for the next
  // search.
  for (auto& city : shown) listArray_.push(std::move(city));
  if (tableView_) tableView_->reloadData();
}

int TrafficCityListViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(listArray_.size());
}

TableViewCellRef TrafficCityListViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cellID");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cellID");
  cell->setSelectionStyle(CellSelectionStyle::None);
  cell->setAccessoryType(CellAccessoryType::None);
  // A reused cell still carries the text of its former row, so it is set on each call. The row
  // counts within listArray_, the source of the row count too.
  cell->textLabel().setText(traffic::recordText(listArray_[ip.row], "cityName"));
  return cell;
}

void TrafficCityListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // The whole record is passed on, not just the name, and it is taken from the filtered list,
  // where row 0 may be another city than in allCities_. Without a delegate a tap does nothing.
  if (auto* delegate = delegate_.get()) delegate->didSelectTrafficCity(listArray_[ip.row]);
}

bool TrafficCityListViewController::searchBar_shouldChangeTextInRange_replacementText(
    SearchBar&, TextRange, const std::string& replacement) {
  // Refuses an edit whose new text contains a space, so a pasted "a b" is rejected as a whole; a
  // deletion has an empty replacement and passes.
  return replacement.find(' ') == std::string::npos;
}

void TrafficCityListViewController::searchBarSearchButtonClicked(SearchBar& bar) {
  bar.resignResponder(true);
  // Typing alone does not filter: the list changes when the search button is pressed, and an empty
  // text brings back every city.
  updateList(bar.text());
}

// Leaves the search text and the filtered rows as they are and only ends the editing.
void TrafficCityListViewController::searchBarCancelButtonClicked(SearchBar& bar) {
  bar.resignResponder(true);
}

}  // namespace lumo
