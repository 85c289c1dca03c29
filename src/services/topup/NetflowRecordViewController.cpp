/*
 * Lists the user's data orders on top of a paged list base. requestData asks for the page held in
 * currentPage, and customTableView turns an entry of listArray into a two-line row. The table is
 * made here, after the base's viewDidLoad, and then handed to the base.
 */
#include "services/topup/NetflowRecordViewController.h"

#include "payment/OrderFormViewController.h"
#include "services/ServicesTexts.h"
#include "services/topup/TopUpTexts.h"

namespace lumo {

using namespace lumo::platform;

NetflowRecordViewController::NetflowRecordViewController()
    : BaseListViewController("NetflowRecordViewController") {}

void NetflowRecordViewController::viewDidLoad() {
  // Asks for the first page before the table below exists: that page shows no pull indicator.
  BaseListViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle(topup::kNetflowTitle);
  auto table = std::make_shared<RefreshTableView>(view().frame());
  table->setOutletName("tableView_");
  table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  table->setDelegate(this);
  table->setDataSource(this);
  table->setRefreshDelegate(this);
  table->setTableFooterView(std::make_shared<View>(Rect(0, 0, 0, 0)));
  view().addSubview(table);
  // The move empties the local pointer, so this has to stay the last use of table.
  setTableView_(std::move(table));
}

// The argument is ignored: the page comes from currentPage and is sent as text. When
// beginPageRequest returns false, nothing is sent.
void NetflowRecordViewController::requestData(const Value&) {
  // Switched by its own operation: the hotel orders' key would let that service's switch stop these records.
  if (!beginPageRequest(services::switchKey("FPDetail"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "FPDetail"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"page", std::to_string(currentPage)},
                                    {"obj_loading", topup::kNetflowLoading}}));
}

TableViewCellRef NetflowRecordViewController::customTableView(TableView& table,
                                                                                    IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(topup::kNetflowRowId);
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, topup::kNetflowRowId);
  // Rows are for reading only, so the cell takes no taps.
  cell->setUserInteractionEnabled(false);
  const Value& row = listArray[ip.row];
  // Name "100M", money "10" and status "成功" read "100M  10元       成功".
  cell->textLabel().setText(row.getString("product_name") + "  " + row.getString("product_money") +
                            "元       " + row.getString("status"));
  // A date or time that cannot be converted is left blank, so the rest of the row still shows.
  if (auto* detail = cell->detailTextLabel())
    detail->setText(stringToDateToStringFormat1(row.getString("order_date")).value_or("") + "  " +
                    stringToTimeToString(row.getString("order_time")).value_or(""));
  return cell;
}

}  // namespace lumo
