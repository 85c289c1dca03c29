/*
 * Lists the flights of one route and day, a section for each flight and, under the one that is
 * open, a row for each seat class. requestData asks for a page, and the table callbacks then read
 * the flights from listArray. Tapping a header moves openSection and reloads the table, so row
 * counts follow from that one field. Tapping a row joins the search, the flight and the class into
 * a record for the detail form. While listArray is empty the callbacks take a separate path, since
 * no flight stands behind any section.
 */
#include "travel/air/AirListViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "platform/ui/NavigationController.h"
#include "shell/ScreenAction.h"
#include "travel/air/AirTexts.h"
#include "travel/air/AirViews.h"
#include "travel/air/PlaneDetailViewController.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// Each identifier serves both the cell's constructor and the dequeue call; if the two differed, no
// cell would be found for reuse.
constexpr const char* kHeaderCellId = "AirRouteHeaderCell";
constexpr const char* kRouteCellId = "AirRouteCell";

}  // namespace

AirRouteHeaderCell::AirRouteHeaderCell() : TableViewCell(TableViewCellStyle::Default, kHeaderCellId) {
  View& c = contentView();
  startTimeLabel = addOutletLabel(c, Rect(10, 5, 60, 25), "startTimeLabel");
  endTimeLabel = addOutletLabel(c, Rect(10, 30, 60, 25), "endTimeLabel");
  airNameLabel = addOutletLabel(c, Rect(75, 5, 140, 25), "airNameLabel");
  airTypeLabel = addOutletLabel(c, Rect(75, 30, 60, 25), "airTypeLabel");
  remarkLabel = addOutletLabel(c, Rect(140, 30, 60, 25), "remarkLabel");
  priceLabel = addOutletLabel(c, Rect(220, 15, 90, 30), "priceLabel");
}

AirRouteCell::AirRouteCell() : TableViewCell(TableViewCellStyle::Default, kRouteCellId) {
  View& c = contentView();
  seatLabel = addOutletLabel(c, Rect(20, 8, 100, 26), "seatLabel");
  leftCountLabel = addOutletLabel(c, Rect(120, 8, 100, 26), "leftCountLabel");
  priceLabel = addOutletLabel(c, Rect(220, 8, 90, 26), "priceLabel");
}

// An empty COUNT reads as plenty left ("充足"), whereas "0" or "5" is shown as it came.
void AirRouteCell::setItemInfo(const Value& seatClass) {
  priceLabel->setText("￥" + seatClass.getString("PRICE_STAND"));
  const std::string count = seatClass.getString("COUNT");
  leftCountLabel->setText("余票：" + (count.empty() ? std::string("充足") : count));
  seatLabel->setText("仓位：" + seatClass.getString("SEAT"));
}

void AirListViewController::viewDidLoad() {
  BaseListViewController::viewDidLoad();
  setTitle(argDic.getString("startCity") + "-" + argDic.getString("endCity"));
  initBackTitle(std::string("back"));
}

void AirListViewController::requestData(const Value& args) {
  // On false nothing is sent, so the base class decides whether a page may be requested now.
  if (!beginPageRequest(ModelTradeControl::keyFor("RQAriFlightQuery"))) return;
  // The service's pages count from one: with currentPage at 0 the request carries "1".
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQAriFlightQuery"},
                                                       {"dep", args.getString("startCode")},
                                                       {"arr", args.getString("endCode")},
                                                       {"date", args.getString("date")},
                                                       {"page", std::to_string(currentPage + 1)},
                                                       {"obj_loading", "查询中,请稍等"}}));
}

// Gives an empty array, never an error, for a section out of range or a flight whose DATA is
// absent or not an array, so callers can test the size alone. The static keeps that returned
// reference valid; otherwise it points into listArray and must not be held across a change of the
// list.
const Value& AirListViewController::seatClasses(int section) const {
  static const Value none = Value::array();
  if (section < 0 || static_cast<size_t>(section) >= listArray.size()) return none;
  const Value* classes = listArray[static_cast<size_t>(section)].find("DATA");
  return classes && classes->isArray() ? *classes : none;
}

// An empty list has no section during loading and one afterwards, whose rows come from the base
// class.
int AirListViewController::numberOfSectionsInTableView(TableView&) {
  if (!listArray.empty()) return static_cast<int>(listArray.size());
  return isLoading ? 0 : 1;
}

// Closed flights report zero rows, which is what folds them.
int AirListViewController::tableView_numberOfRowsInSection(TableView& table, int section) {
  if (listArray.empty()) return BaseListViewController::tableView_numberOfRowsInSection(table, section);
  return section == openSection ? static_cast<int>(seatClasses(section).size()) : 0;
}

std::optional<double> AirListViewController::tableView_heightForHeaderInSection(TableView&, int) {
  return listArray.empty() ? 20 : 60;
}

std::shared_ptr<View> AirListViewController::tableView_viewForHeaderInSection(TableView& table, int section) {
  if (listArray.empty()) return nullptr;
  auto reused =
      std::dynamic_pointer_cast<AirRouteHeaderCell>(table.dequeueReusableCellWithIdentifier(kHeaderCellId));
  auto header = reused ? reused : std::make_shared<AirRouteHeaderCell>();
  // Added only to a new header: a reused one still has its handler, and a second would toggle the
  // section twice on one tap, leaving it as it was.
  if (!reused) header->contentView().addTapHandler(screenAction(this, &AirListViewController::tapHeader));
  // Set on every use, because a reused header still carries the section it last stood for and
  // tapHeader reads the flight from this tag.
  header->contentView().setTag(section);
  const Value& flight = listArray[static_cast<size_t>(section)];
  header->startTimeLabel->setText(flight.getString("GO_TIME"));
  header->endTimeLabel->setText(flight.getString("TO_TIME"));
  header->airNameLabel->setText(airName(flight.getString("FLIGHT")));
  header->airTypeLabel->setText(flight.getString("PTYPE"));
  header->remarkLabel->setText(flight.getString("IS_JT") == "0" ? "直达" : "经停");
  // A flight without classes shows no price.
  const Value& classes = seatClasses(section);
  header->priceLabel->setText(classes.empty() ? std::string() : "￥" + classes[0].getString("PRICE_SALE"));
  return header;
}

std::string AirListViewController::airName(const std::string& flight) const {
  return AirTexts::airName(flight);
}

void AirListViewController::tapHeader(View& header) {
  const int section = header.tag();
  // One flight is open at a time: with 2 open, tapping 4 opens 4 and closes 2, and tapping 4 again
  // gives -1, none open.
  openSection = section == openSection ? -1 : section;
  auto& table = tableView_();
  // A list whose view was let go has no table to reload (reaching for it would crash).
  if (!table) return;
  table->reloadData();
  // A flight without seat classes has no first row to scroll to (asking for it would fail).
  if (openSection >= 0 && !seatClasses(openSection).empty())
    table->scrollToRowAtIndexPath(IndexPath{openSection, 0}, ScrollPosition::Top, true);
}

TableViewCellRef AirListViewController::customTableView(TableView& table, IndexPath ip) {
  auto reused =
      std::dynamic_pointer_cast<AirRouteCell>(table.dequeueReusableCellWithIdentifier(kRouteCellId));
  auto cell = reused ? reused : std::make_shared<AirRouteCell>();
  // The row is used unchecked and relies on the count tableView_numberOfRowsInSection gave for
  // this section.
  cell->setItemInfo(seatClasses(ip.section)[static_cast<size_t>(ip.row)]);
  return cell;
}

void AirListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // The row shown for an empty list belongs to the base class and has no flight to open.
  if (listArray.empty()) return;
  const Value& classes = seatClasses(ip.section);
  // A row of a flight whose classes changed with a later page would read past them.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= classes.size()) return;
  auto form = std::make_shared<PlaneDetailViewController>();
  // The record is set before the push so that the form already has it when its view loads.
  form->infoDic = AirTexts::flightRecord(argDic, listArray[static_cast<size_t>(ip.section)],
                                         classes[static_cast<size_t>(ip.row)], otherInfoDic);
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

}  // namespace lumo
