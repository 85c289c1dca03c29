/*
 * Fetches the data packages once when the view loads and shows them in a table. The reply passes
 * through requestFinished, which checks the outer response, and handleFPSearch, which checks the
 * inner result and replaces dataList_. The table callbacks read that list by row index, so each
 * change to it must be followed by a reload. Selecting a row passes its whole record to a new
 * order form.
 */
#include "services/topup/NetflowViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/topup/NetflowOrderViewController.h"
#include "services/topup/TopUpTexts.h"

namespace lumo {

using namespace lumo::platform;

NetflowViewController::NetflowViewController() : LumoViewController("NetflowViewController") {}

void NetflowViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(topup::kNetflowTitle);
  dataList_ = Value::array();
  tableView_ = std::make_shared<TableView>(view().frame());
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  auto footer = std::make_shared<View>(Rect());
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  view().addSubview(tableView_);
  // Asked for last, so that the table exists when the reply reloads it.
  requestAllProduct();
}

void NetflowViewController::requestAllProduct() {
  // When the switch says to skip, no request goes out and the table stays empty.
  if (ModelTradeControl::skipByRequest(services::switchKey("FPSearch"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "FPSearch"}, {"obj_loading", topup::kNetflowLoading}}));
}

void NetflowViewController::requestFinished(const PyRequestRef& request) {
  // The base screen clears its loading flag here; this platform's base screen keeps none (only the
  // paged list base has one), so there is nothing to clear.
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(topup::kNetworkError);
  // Success is reported at two levels: respCode covers the exchange, and RESULT inside resultBean
  // covers the search itself. Only a reply that names this operation and has a good respCode goes
  // on to the second check.
  if (reply->getString("application") == "FPSearch" && reply->getString("respCode") == services::kOk)
    return handleFPSearch(*reply);
  showErrorMsg(reply->getString("respDesc"));
}

void NetflowViewController::handleFPSearch(const Value& reply) {
  const Value& bean = reply["resultBean"];
  // A refused search returns before the list is touched, so the rows already shown remain.
  if (bean.getString("RESULT") != services::kOk) return showErrorMsg(bean.getString("RESULT_MSG"));
  // A missing "list" leaves no rows, as no list does.
  dataList_ = bean["list"].isArray() ? bean["list"] : Value::array();
  tableView_->reloadData();
}

int NetflowViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(dataList_.size());
}

TableViewCellRef NetflowViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(topup::kNetflowRowId);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, topup::kNetflowRowId);
  // A reused cell still carries another package's text, so both lines are written each time.
  const Value& row = dataList_[ip.row];
  cell->textLabel().setText(row.getString("name"));
  if (auto* detail = cell->detailTextLabel()) detail->setText(row.getString("money") + "元");
  return cell;
}

void NetflowViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  auto order = std::make_shared<NetflowOrderViewController>();
  // Set before the push, because the order form builds its title from the product when it loads.
  order->setProduct(dataList_[ip.row]);
  if (auto* nav = navigationController()) nav->pushViewController(order, true);
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
