/*
 * Adds the points history to the paged list base: what to request, how a row looks and what a tap
 * opens. The base supplies the held records in listArray, the page in currentPage and the check
 * that lets a request start. Rows are drawn by MyPointsCell, and a tap hands the row's record to a
 * new detail screen.
 */
#include "account/MyPointsListViewController.h"

#include "account/MyPointDetailViewController.h"
#include "account/MyPointsCell.h"
#include "platform/ui/NavigationController.h"

namespace lumo {

using platform::Value;

void MyPointsListViewController::viewDidLoad() {
  // The base's setup runs first, so that a table it creates is there to be inset below.
  BaseListViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  setTitle("积分明细");
  // The table may be null, in which case the inset is skipped. A 320 by 568 table becomes 300 by
  // 558, placed at (10, 5).
  if (auto& table = tableView_()) {
    auto b = table->bounds();
    table->setFrame(platform::Rect(10, 5, b.width() - 20, b.height() - 10));
  }
}

void MyPointsListViewController::requestData(const Value& args) {
  // When the base refuses to start a page, nothing is sent.
  if (!beginPageRequest("GetTorvaDetailPoints.Req_1111111111_1111111111")) return;
  // The mobile number comes from the arguments, which the points screen puts into argDic. The page
  // number is sent as text in "offset".
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "GetTorvaDetailPoints"},
                                                       {"mobileNo", args.getString("mobileNo")},
                                                       {"offset", std::to_string(currentPage)},
                                                       {"obj_loading", "查询中,请稍等"}}));
}

platform::TableViewCellRef MyPointsListViewController::customTableView(
    platform::TableView& table, platform::IndexPath ip) {
  table.setSeparatorStyle(platform::SeparatorStyle::None);
  auto cell = std::dynamic_pointer_cast<MyPointsCell>(
      table.dequeueReusableCellWithIdentifier(MyPointsCell::kIdentifier));
  // Reached when no cell waits for reuse or the waiting one is of another type.
  if (!cell) cell = std::make_shared<MyPointsCell>();
  cell->fill(listArray[ip.row]);
  return cell;
}

std::optional<double> MyPointsListViewController::tableView_heightForRowAtIndexPath(platform::TableView&,
                                                                                    platform::IndexPath) {
  // The lowest labels of the cell end at y = 55, so 70 leaves 15 below them.
  return 70;
}

void MyPointsListViewController::tableView_didSelectRowAtIndexPath(platform::TableView& table,
                                                                   platform::IndexPath ip) {
  // A row outside the records held (a table out of step with the list) would read past the list.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= listArray.size()) return;
  auto detail = std::make_shared<MyPointDetailViewController>();
  // Set before the push, because the detail screen copies the record into its labels when its view
  // loads.
  detail->setDetail(listArray[ip.row]);
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
  table.deselectRowAtIndexPath(ip, true);
}

}  // namespace lumo
