#include "shell/lists/BaseListViewController.h"

#include <algorithm>

#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "shell/ScreenAction.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// The value at a dotted path of nested dictionaries ("resultBean"."DATA"); null when absent.
const Value& at(const Value& v, std::initializer_list<const char*> path) {
  static const Value null;
  const Value* cur = &v;
  for (const char* key : path) {
    cur = cur->find(key);
    if (!cur) return null;
  }
  return *cur;
}

std::string text(const Value& v, std::initializer_list<const char*> path) {
  return at(v, path).asString();
}

// The integer value of a number or a text as the platform reads it (leading white space, sign and
// digits; 0 when there are none), held to the 32-bit range rather than wrapped.
int32_t integer(const Value& v, std::initializer_list<const char*> path) {
  return int32Value(at(v, path));
}

// Rows of a page: an array as sent, a single record as one row, anything else none.
Value rowsOf(const Value& v) {
  if (v.isArray()) return v;
  // One record is still a row: merged as it stands, a page that is not a list would fail the merge.
  if (v.isDict()) return Value::array({v});
  // Neither list nor record (absent, a text): no rows, as the merge would fail on it too.
  return Value::array();
}

Value without(const Value& record, const std::string& key) {
  Value copy = record.isDict() ? record : Value::dict();
  copy.erase(key);
  return copy;
}

constexpr const char* kEndKey = "loadingDidEnd";
constexpr const char* kLastKey = "isLastPage";

}  // namespace

BaseListViewController::BaseListViewController(std::string nibName)
    : LumoViewController(std::move(nibName)) {}

std::shared_ptr<RefreshTableView> BaseListViewController::makeTableView() {
  return std::make_shared<RefreshTableView>(view().bounds());
}

void BaseListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  isRefresh = true;
  isLoading = false;
  currentPage = 0;
  pageCount = 1;
  listArray = Value::array();
  otherInfoDic = Value::dict();
  // The platform loads no layout files: a screen without a table of its own gets one filling its view.
  if (!table_) {
    table_ = makeTableView();
    if (table_) {
      table_->setOutletName("tableView_");
      table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
      view().addSubview(table_);
    }
  }
  // A subclass may make its table after this loading (the mobile-data list): none to set up yet.
  if (table_) {
    table_->setBackgroundColor(Color::clear());
    auto footer = std::make_shared<View>(Rect(0, 0, 0, 0));
    footer->setBackgroundColor(Color::clear());
    table_->setTableFooterView(footer);
    table_->setDelegate(this);
    table_->setDataSource(this);
    table_->setRefreshDelegate(this);
  }
  // The first page comes exactly as a pull-down would bring it. The indicator goes on before the
  // request: a request refused by the trade switch switches it off at once, and must not be undone.
  if (table_) table_->setRefreshing(true);  // no table yet: see above
  isRefresh = true;
  currentPage = 0;
  pageCount = 1;
  requestData(argDic);
}

TableViewCellRef BaseListViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (!listArray.empty()) {
    if (auto cell = customTableView(table, ip)) return cell;
    // A row for which the subclass gives no cell shows empty: the table fails on a row without one.
    return std::make_shared<TableViewCell>();
  }
  return getNoDataCell(table);
}

int BaseListViewController::tableView_numberOfRowsInSection(TableView&, int) {
  const int rows = static_cast<int>(listArray.size());
  if (isLoading) return rows;
  return rows == 0 ? 1 : rows;
}

TableViewCellRef BaseListViewController::getNoDataCell(TableView& table) {
  auto cell = table.dequeueReusableCellWithIdentifier(kNoDataCellId);
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kNoDataCellId);
    cell->contentView().setBackgroundColor(Color::white(250.0 / 255.0));
    cell->setSelectionStyle(CellSelectionStyle::None);
    cell->textLabel().setTextAlignment(TextAlignment::Center);
    cell->textLabel().setFont(Font::system(14));
    cell->textLabel().setTextColor(Color::white(1.0 / 3.0));
  }
  cell->textLabel().setText(kNoDataText);
  return cell;
}

TableViewCellRef BaseListViewController::customTableView(TableView&, IndexPath) {
  return nullptr;
}

void BaseListViewController::refreshTableViewDidTriggerRefresh(RefreshTableView&) {
  pageBeforePull_ = currentPage;
  countBeforePull_ = pageCount;
  isRefresh = true;
  currentPage = 0;
  pageCount = 1;
  requestData(argDic);
}

void BaseListViewController::refreshTableViewDidTriggerLoadMore(RefreshTableView&) {
  pageBeforePull_ = currentPage;
  countBeforePull_ = pageCount;
  isRefresh = false;
  currentPage += 1;
  if (pageCount == 0) pageCount = 1;
  requestData(argDic);
}

bool BaseListViewController::beginPageRequest(const std::string& tradeSwitchKey) {
  if (!tradeSwitchKey.empty() && ModelTradeControl::skipByRequest(tradeSwitchKey)) {
    // Nothing will be sent: the indicator must not spin for ever, and the pull leaves the counters
    // as they were (kept stepped, each refused pull up would skip a page, and once the switch is on
    // again the list would say there is no more while pages are left).
    loadingDidEnd();
    currentPage = pageBeforePull_;
    pageCount = countBeforePull_;
    return false;
  }
  if (pageCount < currentPage) {
    currentPage -= 1;
    isLastPageLater();
    return false;
  }
  isLoading = true;
  return true;
}

void BaseListViewController::loadingDidEndLater() {
  RunLoop::main().postDelayed(seconds(kLoadingEndDelay),
                              screenAction(this, &BaseListViewController::loadingDidEnd), this, kEndKey);
}

void BaseListViewController::isLastPageLater() {
  RunLoop::main().postDelayed(seconds(kLoadingEndDelay),
                              screenAction(this, &BaseListViewController::isLastPage), this, kLastKey);
}

void BaseListViewController::isLastPage() {
  showErrorMsg(kNoMoreText);
  loadingDidEnd();
}

void BaseListViewController::loadingDidEnd() {
  // A subclass that makes its table after the base's loading may not have one yet: no indicator.
  if (!table_) return;
  if (isRefresh) {
    table_->setLastRefreshDate(Clock::wallNow());
    table_->setRefreshing(false);
  } else {
    table_->setLoadingMore(false);
  }
}

void BaseListViewController::reloadTable() {
  if (table_) table_->reloadData();  // no table yet (made later by the subclass): nothing to reload
}

void BaseListViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    loadingDidEndLater();
    return;
  }
  using Handler = void (BaseListViewController::*)(const Value&);
  static const std::pair<const char*, Handler> kHandlers[] = {
      {"RQAriFlightQuery", &BaseListViewController::handleRQAriFlightQuery},
      {"RQAriOrderQuery", &BaseListViewController::handleRQAriOrderQuery},
      {"RQHotelSearchPub", &BaseListViewController::handleRQHotelSearchPub},
      {"RQHotelOrderList", &BaseListViewController::handleRQHotelOrderList},
      {"FPDetail", &BaseListViewController::handleRQNetflow},
      {"getTorvaDetailNew", &BaseListViewController::handleGetTorvaDetailNew},
      {"GetMposTransJnls", &BaseListViewController::handleGetMposTransJnls},
      {"RQMposTransJnlsQuery", &BaseListViewController::handleRQMposTransJnlsQuery},
      {"GetTorvaDetailPoints", &BaseListViewController::handleGetTorvaDetailPoints},
  };
  const std::string application = reply->getString("application");
  for (const auto& [name, handler] : kHandlers) {
    if (application == name) {
      (this->*handler)(*reply);
      return;
    }
  }
  showErrorMsg(reply->getString("respDesc"));
  // No list handler will end the indicators.
  loadingDidEndLater();
}

void BaseListViewController::requestFailed(const PyRequestRef&) {
  // The request layer shows the connection failure; the list stops waiting too, or an empty list
  // would stay a blank table without its "暂无数据" row although nothing is loading any more.
  isLoading = false;
  loadingDidEndLater();
  reloadTable();
}

void BaseListViewController::applyPage(const Value& reply, PageRule rule, const Value& rows,
                                       const std::string& otherInfoWithout, bool reloadOnFailure,
                                       const ListReply& outcome) {
  isLoading = false;
  if (!outcome.ok) {
    showErrorMsg(outcome.failure);
    loadingDidEndLater();
    if (reloadOnFailure) reloadTable();
    return;
  }
  switch (rule) {
    case PageRule::LastFlag:
      pageCount = reply["isLast"].asString() == "0" ? currentPage + 1 : currentPage;
      break;
    case PageRule::TotalPage: {
      const int32_t total = integer(reply, {"resultBean", "TOTALPAGE"});
      if (total < 1) {
        pageCount = 1;
        currentPage = 0;
      } else {
        pageCount = total;
        currentPage = integer(reply, {"resultBean", "PAGE"});
      }
      break;
    }
    case PageRule::MobileData: {
      const int32_t total = integer(reply, {"resultBean", "totalPage"});
      if (total < 1) {
        pageCount = 1;
        currentPage = 0;
      } else {
        pageCount = total - 1;
      }
      break;
    }
  }
  if (isRefresh) {
    listArray = rowsOf(rows);
    if (!otherInfoWithout.empty()) otherInfoDic = without(reply["resultBean"], otherInfoWithout);
  } else {
    for (const auto& row : rowsOf(rows).asArray()) listArray.push(row);
  }
  loadingDidEndLater();
  reloadTable();
}

namespace {

// The two tests of a list reply and the text shown when one fails.
struct Outcome {
  static std::pair<bool, std::string> of(const Value& reply, bool second, const std::string& secondFailure) {
    if (reply.getString("respCode") != "0000") return {false, reply.getString("respDesc")};
    if (!second) return {false, secondFailure};
    return {true, {}};
  }
};

}  // namespace

void BaseListViewController::handleRQAriFlightQuery(const Value& reply) {
  auto [ok, failure] =
      Outcome::of(reply, text(reply, {"resultBean", "RESULT"}) == "0", text(reply, {"resultBean", "MSG"}));
  applyPage(reply, PageRule::TotalPage, at(reply, {"resultBean", "DATA"}), "DATA", true, {ok, failure});
}

void BaseListViewController::handleRQAriOrderQuery(const Value& reply) {
  handleRQAriFlightQuery(reply);
}

void BaseListViewController::handleRQHotelSearchPub(const Value& reply) {
  auto [ok, failure] = Outcome::of(reply, std::to_string(integer(reply, {"resultBean", "RESULT"})) == "0",
                                   text(reply, {"resultBean", "MSG"}));
  applyPage(reply, PageRule::TotalPage, at(reply, {"resultBean", "DATA", "HotelList"}), "", true,
            {ok, failure});
}

void BaseListViewController::handleRQHotelOrderList(const Value& reply) {
  auto [ok, failure] = Outcome::of(reply, std::to_string(integer(reply, {"resultBean", "RESULT"})) == "0",
                                   text(reply, {"resultBean", "MSG"}));
  applyPage(reply, PageRule::TotalPage, at(reply, {"resultBean", "orderList"}), "", true, {ok, failure});
}

void BaseListViewController::handleRQNetflow(const Value& reply) {
  auto [ok, failure] = Outcome::of(reply, text(reply, {"resultBean", "RESULT"}) == "0000",
                                   text(reply, {"resultBean", "RESULT_MSG"}));
  applyPage(reply, PageRule::MobileData, at(reply, {"resultBean", "list"}), "list", false, {ok, failure});
}

void BaseListViewController::handleGetTorvaDetailNew(const Value& reply) {
  auto [ok, failure] = Outcome::of(reply, reply.getString("code") == "0000", reply.getString("value"));
  applyPage(reply, PageRule::LastFlag, reply["resultBean"], "", true, {ok, failure});
}

void BaseListViewController::handleGetMposTransJnls(const Value& reply) {
  handleGetTorvaDetailNew(reply);
}

void BaseListViewController::handleRQMposTransJnlsQuery(const Value& reply) {
  auto [ok, failure] =
      Outcome::of(reply, text(reply, {"result", "resultCode"}) == "0000", text(reply, {"result", "message"}));
  applyPage(reply, PageRule::LastFlag, reply["resultBean"], "", true, {ok, failure});
}

void BaseListViewController::handleGetTorvaDetailPoints(const Value& reply) {
  // Only the result record counts here.
  const bool ok = text(reply, {"result", "resultCode"}) == "0000";
  applyPage(reply, PageRule::LastFlag, reply["resultBean"], "", true,
            {ok, ok ? "" : text(reply, {"result", "message"})});
}

}  // namespace lumo
