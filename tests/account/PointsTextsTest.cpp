// How a points record and the points total are shown: kind, sign and colour by "tradetag" (an
// empty tag included), the state of the detail, and whole points of the total.
#include "account/MyPointDetailViewController.h"
#include "account/MyPointsCell.h"
#include "account/MyPointsListViewController.h"
#include "account/MyPointsViewController.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

class PointsTextsTest : public testing::AppTest {};

Value record(const std::string& tag, const std::string& status = "2") {
  return Value::dict({{"transname", "刷卡消费积分"},
                      {"tradetag", tag},
                      {"pointamt", "12.00"},
                      {"pointbalance", "150.00"},
                      {"localdate", "20270105"},
                      {"localtime", "093015"},
                      {"status", status}});
}

TEST_F(PointsTextsTest, RowsShowKindSignAndColourByTradeTag) {
  struct Case {
    const char* tag;
    const char* kind;
    const char* amount;
    bool grey;
  };
  const Case cases[] = {
      {"11", "消费积分", "12.00", true},    {"10", "消费积分", "-12.00", false},
      {"01", "非消费积分", "12.00", true},  {"00", "非消费积分", "-12.00", false},
      {"1", "消费积分", "-12.00", false},   {"", "非消费积分", "-12.00", false},
      {"111", "消费积分", "-12.00", false},
  };
  for (const auto& c : cases) {
    MyPointsCell cell;
    cell.fill(record(c.tag));
    EXPECT_EQ(cell.tradeName().text(), c.kind) << c.tag;
    EXPECT_EQ(cell.pointsUse().text(), c.amount) << c.tag;
    EXPECT_EQ(cell.pointsUse().textColor() == platform::Color::white(1.0 / 3.0), c.grey) << c.tag;
    EXPECT_EQ(cell.name().text(), "刷卡消费积分");
    EXPECT_EQ(cell.date().text(), "2027-01-05");
    EXPECT_EQ(cell.pointsLeft().text(), "150.00");
  }
  // Values that are no texts do not stop the list.
  MyPointsCell odd;
  odd.fill(Value::dict({{"tradetag", 11}, {"pointamt", 5}, {"localdate", Value()}}));
  EXPECT_EQ(odd.tradeName().text(), "消费积分");
  EXPECT_EQ(odd.pointsUse().text(), "5");
  EXPECT_EQ(odd.name().text(), "");  // the trade name as sent, none without "transname"
  // A reused cell takes the next record's colour.
  MyPointsCell reused;
  reused.fill(record("11"));
  reused.fill(record("10"));
  EXPECT_NE(reused.pointsUse().textColor(), platform::Color::white(1.0 / 3.0));
}

TEST_F(PointsTextsTest, DetailStateAndTotalInWholePoints) {
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13911112222"}}));
  for (auto [status, state] : {std::pair{"2", "交易成功"}, std::pair{"1", "交易失败"},
                               std::pair{"3", "交易失败"}, std::pair{"", "交易失败"}}) {
    auto detail = std::make_shared<MyPointDetailViewController>();
    detail->setDetail(record("10", status));
    detail->view();
    EXPECT_EQ(detail->tradeState().text(), state) << status;
    EXPECT_EQ(detail->title(), "积分详情");
    EXPECT_EQ(detail->tradeName().text(), "消费积分");
    EXPECT_EQ(detail->pointsUse().text(), "-12.00");
    EXPECT_EQ(detail->date().text(), "2027-01-05");
    EXPECT_EQ(detail->time().text(), "09:30:15");
    EXPECT_EQ(detail->account().text(), "13911112222");
  }
  for (auto [score, shown] : {std::pair{"12399", "123"}, std::pair{"99", "0"}, std::pair{"-150", "-1"},
                              std::pair{"", "0"}, std::pair{"abc", "0"}, std::pair{"12399分", "123"},
                              std::pair{"1e4", "0"}, std::pair{"99999999999", "21474836"}})
    EXPECT_EQ(MyPointsViewController::pointsText(Value(score)), shown) << score;
}

// The total follows each accepted enquiry; a refused or unreadable one only says so, and the label
// keeps the last total shown.
TEST_F(PointsTextsTest, TheTotalKeepsItsLastTextWhenAnEnquiryFails) {
  useOperatorLoggedIn("13911112222");
  std::string answer = testing::rspXml("TorvaAcctEnquiry", R"({"respCode":"0000","mUserScore":"0"})");
  operatorFake.replyWith(
      [&answer](const std::string&, const std::string&) { return sim::TestReply::xml(answer); });
  const struct {
    const char* data;  // the reply's JSON, or none for an unreadable reply
    const char* shown;
    const char* said;
  } cases[] = {
      {R"({"respCode":"0000","mUserScore":"12399"})", "123", nullptr},
      {R"({"respCode":"0051","respDesc":"查询失败","mUserScore":"500"})", "123", "查询失败"},
      {nullptr, "123", "网络错误，请稍后重试"},
      {R"({"respCode":"0000","mUserScore":"-150"})", "-1", nullptr},
  };
  auto screen = std::make_shared<MyPointsViewController>();
  showInStack(screen);
  idle();
  EXPECT_EQ(screen->points()->text(), "0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data ? c.data : "unreadable");
    answer = c.data ? testing::rspXml("TorvaAcctEnquiry", c.data) : "<Zoral";
    UiHooks::current().clearEffects();
    screen->viewWillAppear(false);
    idle();
    EXPECT_EQ(screen->points()->text(), c.shown);
    if (c.said) {
      EXPECT_TRUE(said(c.said));
    } else {
      EXPECT_TRUE(shortMessages().empty());
    }
  }
  const std::string posted = operatorFake.postedTexts("TorvaAcctEnquiry").back();
  EXPECT_EQ(testing::fieldOf(posted, "mobileNo"), "13911112222");
  EXPECT_EQ(testing::fieldOf(posted, "acctType"), "00");
}

// The history has one row per record: an empty one shows no "暂无数据" row.
TEST_F(PointsTextsTest, HistoryShowsOneRowPerRecordAndNoneWhenEmpty) {
  auto history = std::make_shared<MyPointsListViewController>();
  platform::TableView table(platform::Rect(0, 0, 320, 480));
  EXPECT_EQ(history->tableView_numberOfRowsInSection(table, 0), 0);
  history->listArray.push(record("10"));
  EXPECT_EQ(history->tableView_numberOfRowsInSection(table, 0), 1);
}

}  // namespace
}  // namespace lumo
