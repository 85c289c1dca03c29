// The paged list base screen driven by a small list screen: the three paging rules, the reply
// handlers' success tests and failure texts, the empty row, the end-of-list message and the
// loading indicators on the virtual clock.
#include <gtest/gtest.h>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelTradeControl.h"
#include "platform/core/Clock.h"
#include "platform/ui/UI.h"
#include "shell/lists/BaseListViewController.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Records the pages it asks for instead of sending them.
class RecordsScreen : public BaseListViewController {
 public:
  // The default key must match the one the switched-off test puts into ModelTradeControl, or that
  // test no longer meets a refusal.
  explicit RecordsScreen(std::string tradeKey = "getTorvaDetailNew.Req_1111111111_1111111111")
      : tradeKey_(std::move(tradeKey)) {}
  void requestData(const Value& args) override {
    // beginPageRequest refuses a switched-off operation. Returning first keeps requested to the
    // pages that would be sent, so an empty vector means that nothing went out.
    if (!beginPageRequest(tradeKey_)) return;
    requested.push_back(currentPage);
    lastArgs = args;
  }
  TableViewCellRef customTableView(TableView&, IndexPath ip) override {
    auto cell = std::make_shared<TableViewCell>();
    cell->textLabel().setText(listArray[ip.row].getString("id"));
    return cell;
  }
  std::vector<int> requested;
  Value lastArgs;

 private:
  std::string tradeKey_;
};

// Wraps the JSON in the XML envelope of a reply: "FPDetail" becomes the application
// "FPDetail.Rsp". The JSON goes in unescaped, so an ampersand or a less-than sign in it would
// break the XML.
std::string replyXml(const std::string& application, const std::string& dataJson) {
  return "<Zoral application=\"" + application + ".Rsp\" dataType=\"json\"><data>" + dataJson +
         "</data></Zoral>";
}

// The ids go on from the first argument, so a test can tell the pages apart: rowsJson(3, 2) gives
// r3 and r4. A count of 0 gives an empty array.
std::string rowsJson(int from, int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i)
    out += (i ? "," : "") + std::string("{\"id\":\"r") + std::to_string(from + i) + "\"}";
  return out + "]";
}

class BaseList : public testing::LumoTest {
 protected:
  // argDic is set before the screen is shown, because loading it already asks for page 0 with
  // these arguments. The default argument is evaluated at each call, so open() in a loop starts
  // every case with a fresh screen.
  void open(std::shared_ptr<RecordsScreen> s = std::make_shared<RecordsScreen>()) {
    screen = std::move(s);
    screen->argDic = Value::dict({{"startDate", "20260101"}});
    window = UiDriver::showRoot(screen, true);
  }
  // Hands the reply straight to the screen without matching it to a request, so a test can answer
  // as another application than the one the trade key names.
  void reply(const std::string& application, const std::string& dataJson) {
    screen->requestFinished(PyRequest::withReply(200, replyXml(application, dataJson)));
  }
  // isLast "1" marks the last page, "0" promises another. Both respCode and code are 0000, since
  // this application's reply fails when either differs.
  void lastFlagPage(int from, int count, const std::string& isLast) {
    reply("getTorvaDetailNew", "{\"respCode\":\"0000\",\"code\":\"0000\",\"isLast\":\"" + isLast +
                                   "\",\"resultBean\":" + rowsJson(from, count) + "}");
  }
  // Reads the rows through the table, not from listArray, so the empty row counts: an empty list
  // gives the one entry 暂无数据 while listArray holds nothing. A row without a cell shows as "?".
  std::vector<std::string> shownRows() {
    std::vector<std::string> out;
    auto& table = *screen->tableView_();
    for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
      auto* cell = table.cellForRowAtIndexPath(IndexPath::of(r, 0));
      out.push_back(cell ? cell->textLabel().text() : "?");
    }
    return out;
  }
  size_t toasts(const std::string& text) {
    size_t n = 0;
    for (const auto& e : UiHooks::current().effects())
      if (e.kind == UiEffect::Kind::ErrorToast && e.text == text) ++n;
    for (const auto& t : driver.toasts())
      if (t == text) ++n;
    return n;
  }
  std::shared_ptr<RecordsScreen> screen;
  std::shared_ptr<Window> window;
  UiDriver driver;
};

TEST_F(BaseList, FirstPageOnLoadThenEmptyRow) {
  open();
  EXPECT_EQ(screen->requested, (std::vector<int>{0}));
  EXPECT_EQ(screen->lastArgs["startDate"], Value("20260101"));
  EXPECT_TRUE(screen->isLoading);
  EXPECT_TRUE(screen->tableView_()->isRefreshing());
  EXPECT_EQ(screen->tableView_()->numberOfRowsInSection(0), 0);  // loading: no empty row yet

  lastFlagPage(0, 0, "1");
  // The reply ends isLoading at once, which lets the empty row in, while the refresh indicator
  // runs on until the clock has moved 0.8 s.
  EXPECT_FALSE(screen->isLoading);
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"暂无数据"}));
  EXPECT_TRUE(screen->tableView_()->isRefreshing());
  Clock::advance(seconds(0.8));
  EXPECT_FALSE(screen->tableView_()->isRefreshing());
  EXPECT_TRUE(screen->tableView_()->lastRefreshDate());
}

TEST_F(BaseList, LastFlagRule) {
  open();
  // Page 0 says it is the last: the first pull-up still asks page 1 once.
  lastFlagPage(0, 3, "1");
  EXPECT_EQ(screen->pageCount, 0);
  // The table takes no gesture while its indicator still shows.
  EXPECT_FALSE(screen->tableView_()->userPullUp());
  Clock::advance(seconds(0.8));
  ASSERT_TRUE(screen->tableView_()->userPullUp());
  EXPECT_EQ(screen->requested, (std::vector<int>{0, 1}));
  lastFlagPage(3, 2, "1");
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
  // A last page sets pageCount to its own index, here 1. currentPage is 1 too, so the next pull-up
  // ends the list instead of asking for page 2.
  EXPECT_EQ(screen->pageCount, 1);
  Clock::advance(seconds(0.8));
  EXPECT_FALSE(screen->tableView_()->isLoadingMore());

  // Past the last page: nothing sent, the message 0.8 s later, the page number stays.
  ASSERT_TRUE(screen->tableView_()->userPullUp());
  EXPECT_EQ(screen->requested.size(), 2u);
  EXPECT_EQ(screen->currentPage, 1);
  EXPECT_TRUE(screen->tableView_()->isLoadingMore());
  EXPECT_EQ(toasts("没有更多信息"), 0u);
  Clock::advance(seconds(0.8));
  EXPECT_EQ(toasts("没有更多信息"), 1u);
  EXPECT_FALSE(screen->tableView_()->isLoadingMore());
}

TEST_F(BaseList, LastFlagMorePagesThenEnd) {
  open();
  lastFlagPage(0, 2, "0");
  // isLast "0" puts pageCount one past the page just read: 0 + 1 = 1.
  EXPECT_EQ(screen->pageCount, 1);
  Clock::advance(seconds(0.8));
  screen->tableView_()->userPullUp();
  EXPECT_EQ(screen->requested.back(), 1);
  lastFlagPage(2, 1, "1");
  EXPECT_EQ(screen->pageCount, 1);
  Clock::advance(seconds(0.8));
  screen->tableView_()->userPullUp();
  Clock::advance(seconds(0.8));
  EXPECT_EQ(screen->currentPage, 1);
  EXPECT_EQ(toasts("没有更多信息"), 1u);

  // Pull-down starts over and replaces the list.
  screen->tableView_()->userPullDown();
  EXPECT_EQ(screen->requested.back(), 0);
  EXPECT_EQ(screen->pageCount, 1);
  lastFlagPage(10, 1, "1");
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"r10"}));
}

// Each case answers the first request of a new screen. The paging rule, the success test and the
// place of the rows follow the application named in the reply, not the trade key of the request.
TEST_F(BaseList, TotalPageAndMobileDataRules) {
  struct Case {
    const char* name;
    std::string application;
    std::string data;
    // Mobile data pages are indexed from 0, so a totalPage of 1 gives 0 here. Hotel and flight
    // totals are taken as they come, "3页" giving 3.
    int pageCount;
    // Hotel and flight replies set it from PAGE: " 1页" gives 1. With a TOTALPAGE of 0 the PAGE of
    // 5 is ignored, and the screen stays at page 0 with a pageCount of 1.
    int currentPage;
    size_t rows;
    // What came beside the rows, without the row array itself. The flight and mobile data replies
    // fill it; the others leave it empty, even the hotel ones, whose resultBean also holds more
    // than rows.
    Value otherInfo;
  };
  const std::vector<Case> cases = {
      {"hotel: no total page", "RQHotelSearchPub",
       "{\"respCode\":\"0000\",\"resultBean\":{\"RESULT\":\"0\",\"TOTALPAGE\":\"0\",\"PAGE\":\"5\","
       "\"DATA\":{\"HotelList\":" +
           rowsJson(0, 2) + "}}}",
       1, 0, 2, Value::dict()},
      {"hotel: numbers read by their leading digits", "RQHotelSearchPub",
       "{\"respCode\":\"0000\",\"resultBean\":{\"RESULT\":\"0 \",\"TOTALPAGE\":\"3页\",\"PAGE\":\" 1页\","
       "\"DATA\":{\"HotelList\":" +
           rowsJson(0, 1) + "}}}",
       3, 1, 1, Value::dict()},
      {"hotel: RESULT missing counts as success", "RQHotelOrderList",
       "{\"respCode\":\"0000\",\"resultBean\":{\"TOTALPAGE\":3,\"PAGE\":2,\"orderList\":" + rowsJson(0, 1) +
           "}}",
       3, 2, 1, Value::dict()},
      {"flight: header kept without rows", "RQAriFlightQuery",
       "{\"respCode\":\"0000\",\"resultBean\":{\"RESULT\":\"0\",\"TOTALPAGE\":\"4\",\"PAGE\":\"1\",\"DEP\":"
       "\"PEK\","
       "\"DATA\":" +
           rowsJson(0, 3) + "}}",
       4, 1, 3, Value::dict({{"RESULT", "0"}, {"TOTALPAGE", "4"}, {"PAGE", "1"}, {"DEP", "PEK"}})},
      {"mobile data: total 1", "FPDetail",
       "{\"respCode\":\"0000\",\"resultBean\":{\"RESULT\":\"0000\",\"totalPage\":\"1\",\"sum\":\"9\","
       "\"list\":" +
           rowsJson(0, 2) + "}}",
       0, 0, 2, Value::dict({{"RESULT", "0000"}, {"totalPage", "1"}, {"sum", "9"}})},
      {"points: respCode not looked at", "GetTorvaDetailPoints",
       "{\"result\":{\"resultCode\":\"0000\"},\"isLast\":\"0\",\"resultBean\":" + rowsJson(0, 2) + "}", 1, 0,
       2, Value::dict()},
      {"terminal records", "RQMposTransJnlsQuery",
       "{\"respCode\":\"0000\",\"result\":{\"resultCode\":\"0000\"},\"isLast\":\"1\",\"resultBean\":" +
           rowsJson(0, 1) + "}",
       0, 0, 1, Value::dict()},
      {"a single record is one row", "getTorvaDetailNew",
       "{\"respCode\":\"0000\",\"code\":\"0000\",\"isLast\":\"1\",\"resultBean\":{\"id\":\"r0\"}}", 0, 0, 1,
       Value::dict()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    reply(c.application, c.data);
    EXPECT_EQ(screen->pageCount, c.pageCount);
    EXPECT_EQ(screen->currentPage, c.currentPage);
    EXPECT_EQ(screen->listArray.size(), c.rows);
    EXPECT_EQ(screen->otherInfoDic, c.otherInfo);
  }
}

TEST_F(BaseList, FlightHeaderComesWithEveryFirstPageOnly) {
  open();
  auto page = [&](const std::string& page, const std::string& dep, const std::string& id) {
    reply("RQAriFlightQuery",
          "{\"respCode\":\"0000\",\"resultBean\":{\"RESULT\":\"0\",\"TOTALPAGE\":\"4\","
          "\"PAGE\":\"" +
              page + "\",\"DEP\":\"" + dep + "\",\"DATA\":[{\"id\":\"" + id + "\"}]}}");
  };
  // Flight replies number their pages from 1, although the screen's first request is for page 0,
  // so this is the first page and brings the header.
  page("1", "PEK", "a");
  Clock::advance(seconds(0.8));
  ASSERT_TRUE(screen->tableView_()->userPullUp());
  page("2", "SHA", "b");  // a further page: rows appended, the header stays
  EXPECT_EQ(screen->otherInfoDic.getString("DEP"), "PEK");
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"a", "b"}));
  Clock::advance(seconds(0.8));
  ASSERT_TRUE(screen->tableView_()->userPullDown());
  page("1", "CAN", "c");  // pull-down: header and rows replaced
  EXPECT_EQ(screen->otherInfoDic.getString("DEP"), "CAN");
  EXPECT_FALSE(screen->otherInfoDic.find("DATA"));
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"c"}));
}

// A totalPage of 1 gives a pageCount of 0, yet the first pull-up still asks for page 1, as under
// the last-flag rule. The pull-up after that reply sends nothing, which leaves two requests and
// two rows.
TEST_F(BaseList, MobileDataPagesThenEnds) {
  open();
  auto page = [&](int from) {
    reply("FPDetail",
          "{\"respCode\":\"0000\",\"resultBean\":{\"RESULT\":\"0000\",\"totalPage\":\"1\",\"list\":" +
              rowsJson(from, 1) + "}}");
  };
  page(0);
  Clock::advance(seconds(0.8));
  screen->tableView_()->userPullUp();
  EXPECT_EQ(screen->requested, (std::vector<int>{0, 1}));
  page(1);
  Clock::advance(seconds(0.8));
  screen->tableView_()->userPullUp();
  EXPECT_EQ(screen->requested.size(), 2u);
  EXPECT_EQ(screen->listArray.size(), 2u);
}

// Success is judged per application. A missing RESULT fails a flight reply though it passes for a
// hotel order list, points fail on resultCode 1 despite respCode 0000, and an application outside
// the table fails even with respCode 0000 and shows its respDesc.
TEST_F(BaseList, FailuresShowTheirTextAndKeepTheList) {
  struct Case {
    const char* name;
    std::string application;
    std::string data;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"refused", "getTorvaDetailNew", "{\"respCode\":\"0099\",\"respDesc\":\"会话超时\",\"code\":\"0000\"}",
       "会话超时"},
      {"second code", "getTorvaDetailNew", "{\"respCode\":\"0000\",\"code\":\"0001\",\"value\":\"查询失败\"}",
       "查询失败"},
      {"flight RESULT missing", "RQAriFlightQuery",
       "{\"respCode\":\"0000\",\"resultBean\":{\"MSG\":\"无航班\"}}", "无航班"},
      {"mobile data", "FPDetail",
       "{\"respCode\":\"0000\",\"resultBean\":{\"RESULT\":\"9\",\"RESULT_MSG\":\"无记录\"}}", "无记录"},
      {"points", "GetTorvaDetailPoints",
       "{\"respCode\":\"0000\",\"result\":{\"resultCode\":\"1\",\"message\":\"积分\"}}", "积分"},
      {"outside the table", "Other", "{\"respCode\":\"0000\",\"respDesc\":\"别的\"}", "别的"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Effects recorded by the previous case would otherwise add to the counts below, which expect
    // exactly 1.
    UiHooks::current().clearEffects();
    open();
    // Two rows and a pageCount of 1: the pull-up asks for page 1, and the failing reply meets a
    // list that it could wrongly clear.
    lastFlagPage(0, 2, "0");
    Clock::advance(seconds(0.8));
    screen->tableView_()->userPullUp();
    reply(c.application, c.data);
    EXPECT_EQ(toasts(c.text), 1u);
    EXPECT_EQ(screen->listArray.size(), 2u);
    EXPECT_EQ(screen->currentPage, 1);  // the failed page
    Clock::advance(seconds(0.8));
    EXPECT_FALSE(screen->tableView_()->isLoadingMore());
    // The page count did not move: the next pull-up ends the list without a request.
    screen->tableView_()->userPullUp();
    EXPECT_EQ(screen->requested.size(), 2u);
    Clock::advance(seconds(0.8));
    EXPECT_EQ(toasts("没有更多信息"), 1u);
  }
}

// The indicator stops 0.8 s after an unreadable reply, but isLoading stays true. The two are
// separate states, so neither can be inferred from the other.
TEST_F(BaseList, UnreadableReplyKeepsLoadingState) {
  open();
  screen->requestFinished(PyRequest::withReply(500, "oops"));
  EXPECT_EQ(toasts("网络错误，请稍后重试"), 1u);
  EXPECT_TRUE(screen->isLoading);
  Clock::advance(seconds(0.8));
  EXPECT_FALSE(screen->tableView_()->isRefreshing());
}

TEST_F(BaseList, SwitchedOffOperationSendsNothingAndStopsTheIndicator) {
  // Set before open(), because the screen asks for its first page while loading. Status "1" under
  // the full trade key switches the operation off.
  ModelTradeControl::setModelTradeControlData(
      Value::dict({{"getTorvaDetailNew.Req_1111111111_1111111111",
                    Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  open();
  EXPECT_TRUE(screen->requested.empty());
  // The clock has not moved before this check: a refused request ends the indicator at once,
  // without the 0.8 s that follow a reply.
  EXPECT_FALSE(screen->tableView_()->isRefreshing()) << screen->isRefresh << screen->currentPage;
  // Refused pulls up leave the page index and count as they were: no page is skipped once the
  // operation is on again.
  for (int pull = 0; pull < 2; ++pull) screen->refreshTableViewDidTriggerLoadMore(*screen->tableView_());
  EXPECT_TRUE(screen->requested.empty());
  EXPECT_EQ(screen->currentPage, 0);
  EXPECT_EQ(screen->pageCount, 1);
}

// Unlike an unreadable reply, a failed connection goes through requestFailed. No page ever
// arrived, so the list is empty and shows the same row as an empty reply.
TEST_F(BaseList, FailedConnectionEndsLoadingWithTheEmptyRow) {
  open();
  screen->requestFailed(PyRequest::withReply(0, ""));
  Clock::advance(seconds(0.8));
  EXPECT_FALSE(screen->tableView_()->isRefreshing());
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"暂无数据"}));
}

}  // namespace
}  // namespace lumo
