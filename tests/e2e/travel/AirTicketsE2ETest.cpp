// Air tickets end to end against the sandbox, as a user buys them: airports by a lower-case prefix
// (never the same on both sides), tomorrow, the flight list page by page, a class, a traveller
// added through the form and listed once however often it is chosen, the contact from the book,
// one order request however often "提 交" is tapped, the balance payment of the amount the server
// set, and the order found by its booking day with its payment time and a masked ID number; an
// order that expired before its payment is refused with nothing charged.
#include <chrono>

#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/protocol/GlobalInfo.h"
#include "shell/lists/DatePickerView.h"
#include "sim/sandbox/store/AirTimetable.h"
#include "travel/air/AirListViewController.h"
#include "travel/air/PassengerViewController.h"
#include "travel/air/PlaneDetailViewController.h"
#include "travel/air/PlaneOrderViewController.h"
#include "travel/air/PlaneViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kFlyerId = "110101199003071233";
constexpr int64_t kShortLifetime = 60;

class AirTicketsE2E : public testing::PaymentE2E {
 protected:
  void adjustSandbox(sandbox::SandboxOptions& o) override { o.trainOrderLifetimeSeconds = kShortLifetime; }
  std::vector<std::string> fieldsSent(const std::string& operation, const std::string& field) const {
    std::vector<std::string> out;
    for (const auto& e : sandbox_->requestLog().entries())
      if (e.operation == operation)
        for (const auto& [k, v] : e.fields)
          if (k == field) out.push_back(v);
    return out;
  }
  int64_t balance() { return sandbox_->store().accounts().balance(testing::kDemoMobile)->available; }
  // A traveller of the demo user's book, as the sandbox lists it.
  void addToBook(const std::string& name, const std::string& pid) {
    sandbox::Traveller t;
    t.name = name;
    t.sex = "男";
    t.cardType = "二代身份证";
    t.pid = pid;
    t.ctype = "成人";
    t.phone = "13912345678";
    ASSERT_EQ(sandbox_->store().travel().addTraveller(testing::kDemoMobile, t), sandbox::TravelStore::BookChange::Done);
  }
  // Picks a traveller of the book in the picker the form opened.
  void pickFromBook(int row) {
    idle();
    ASSERT_EQ(top(), "PassengerViewController") << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, row)));
    idle();
    ASSERT_EQ(top(), "PlaneDetailViewController");
  }
  void chooseAirport(const char* field, const std::string& typed, const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap(field)));
    idle();
    ASSERT_EQ(top(), "AirportViewController");
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("searchBarView", typed)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText(name)));
    idle();
  }
  void pickDate(PlaneViewController& form, WallTime day) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("dateTextField")));
    auto* picker = dynamic_cast<DatePickerView*>(form.pickerShadowView()->contentView().get());
    ASSERT_NE(picker, nullptr);
    picker->datePickerView().userSetDate(day);
    picker->done();
    idle();
  }
};

TEST_F(AirTicketsE2E, SearchOrderPayFromTheBalanceAndFindTheOrder) {
  // The home tile "机票" is taken from the app manager in the terminal demo.
  ASSERT_NO_FATAL_FAILURE(openApp("PlaneViewController"));
  auto* search = dynamic_cast<PlaneViewController*>(driver.topScreen());
  ASSERT_NE(search, nullptr) << driver.screenText();
  EXPECT_EQ(search->title(), "机票预订");

  // Each missing field refuses the search with its own placeholder.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  EXPECT_TRUE(toasted(PlaneViewController::kStartPlaceholder));
  ASSERT_NO_FATAL_FAILURE(chooseAirport("startTextField", "bei", "北京首都"));
  EXPECT_EQ(search->startCode(), "PEK");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  EXPECT_TRUE(toasted(PlaneViewController::kEndPlaceholder));
  ASSERT_NO_FATAL_FAILURE(chooseAirport("endTextField", "pek", "北京首都"));
  ASSERT_EQ(alertTexts(), std::vector<std::string>{"友情提示/出发地与目的地不可以相同"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("知道了")));
  EXPECT_EQ(search->endCode(), "");
  ASSERT_NO_FATAL_FAILURE(chooseAirport("endTextField", "shanghaih", "上海虹桥"));
  EXPECT_EQ(search->endCode(), "SHA");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  EXPECT_TRUE(toasted(PlaneViewController::kDatePlaceholder));
  const WallTime tomorrow = GlobalInfo::theDateRelativeTodayWithInterval(1);
  const std::string day = GlobalInfo::getStringWithDate(tomorrow, std::string("-"));
  ASSERT_NO_FATAL_FAILURE(pickDate(*search, tomorrow));
  EXPECT_TRUE(driver.screenContains(day)) << driver.screenText();

  // The flights: the first one open, five a page, each page asked for once, then the end.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  idle();
  auto* list = dynamic_cast<AirListViewController*>(driver.topScreen());
  ASSERT_NE(list, nullptr) << driver.screenText();
  EXPECT_EQ(list->title(), "北京首都-上海虹桥");
  ASSERT_EQ(list->listArray.size(), 5u);
  EXPECT_EQ(list->openSection, 0);
  EXPECT_TRUE(driver.screenContains("直达") || driver.screenContains("经停")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("余票：充足")) << driver.screenText();
  // A header opens its flight's classes and closes the open one; tapped again it closes.
  auto& table = *list->tableView_();
  View second;
  second.setTag(1);
  list->tapHeader(second);
  EXPECT_EQ(list->openSection, 1);
  EXPECT_EQ(list->tableView_numberOfRowsInSection(table, 0), 0);
  EXPECT_EQ(list->tableView_numberOfRowsInSection(table, 1), static_cast<int>(list->listArray[1]["DATA"].size()));
  list->tapHeader(second);
  EXPECT_EQ(list->openSection, -1);
  EXPECT_EQ(list->tableView_numberOfRowsInSection(table, 1), 0);
  View first;
  list->tapHeader(first);
  ASSERT_EQ(list->openSection, 0);
  for (int pull = 0; pull < 3; ++pull) {
    list->refreshTableViewDidTriggerLoadMore(*list->tableView_());
    idle();
    driver.advance(BaseListViewController::kLoadingEndDelay);
  }
  EXPECT_EQ(list->listArray.size(), 7u);
  EXPECT_EQ(fieldsSent("RQAriFlightQuery", "page"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(toasted("没有更多信息"));

  // The economy class of the first flight.
  const auto flights = sandbox::AirTimetable::flights("PEK", "SHA");
  ASSERT_EQ(flights[0].classes[1].seat, "Y");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 1)));
  idle();
  auto* form = dynamic_cast<PlaneDetailViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr) << driver.screenText();
  EXPECT_EQ(form->title(), "订单详情");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("提 交")));
  EXPECT_TRUE(toasted("请添加乘机人"));

  // A traveller added through the form, then chosen; chosen again after an edit, listed once.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("添加乘机人")));
  idle();
  ASSERT_EQ(top(), "PassengerViewController");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("新增")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("name", "张三")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("pid", kFlyerId)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("mobileNo", "13912345678")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  idle();
  driver.advance(1.5);
  idle();
  ASSERT_TRUE(driver.screenContains(kFlyerId)) << "the book shows the identity number in full";
  ASSERT_NO_FATAL_FAILURE(pickFromBook(0));
  ASSERT_EQ(form->passengerArray().size(), 1u);
  EXPECT_TRUE(driver.screenContains(kFlyerId)) << "the order form shows the identity number in full";
  auto travellers = sandbox_->store().travel().travellers(testing::kDemoMobile);
  ASSERT_EQ(travellers.size(), 1u);
  travellers[0].phone = "13912345670";
  ASSERT_EQ(sandbox_->store().travel().updateTraveller(testing::kDemoMobile, travellers[0]),
            sandbox::TravelStore::BookChange::Done);
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("添加乘机人")));
  ASSERT_NO_FATAL_FAILURE(pickFromBook(0));
  EXPECT_EQ(form->passengerArray().size(), 1u);

  // The contact from the book.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  ASSERT_NO_FATAL_FAILURE(pickFromBook(0));
  EXPECT_EQ(form->contactDic().getString("name"), "张三");
  EXPECT_EQ(form->contactDic().getString("phone"), "13912345670");

  // Submitted twice while the first request runs: one order request.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("提 交")));
  EXPECT_TRUE(form->submitting());
  form->submitOrderAction();
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  EXPECT_EQ(sent("ZERAMakeAirOrder"), 1u);
  const auto& y = flights[0].classes[1];
  const int64_t amount = y.saleFen + flights[0].jjFen + flights[0].ryFen + sandbox::AirTimetable::insurance().costFen;
  const auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantId.value_or(""), "0001000005");
  EXPECT_EQ(order->orderAmount, amount);
  const int64_t funds = balance();
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  ASSERT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  EXPECT_EQ(balance(), funds - amount);
  const std::string sandboxDay = GlobalInfo::getStringWithDate(tomorrow, std::string(""));
  EXPECT_EQ(sandbox_->store().air().taken(flights[0].flightNo, sandboxDay, "Y"), 1);
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  idle();

  // Today's orders, the order, its detail.
  ASSERT_NO_FATAL_FAILURE(openApp("PlaneOrderViewController"));
  ASSERT_EQ(top(), "PlaneOrderViewController");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("查 询")));
  idle();
  ASSERT_EQ(top(), "PlaneOrderListViewController") << driver.screenText();
  EXPECT_TRUE(driver.screenContains("已出票")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  ASSERT_EQ(top(), "PlaneOrderDetailViewController") << driver.screenText();
  EXPECT_TRUE(driver.screenContains("支付时间：" + day.substr(0, 4))) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("110101********1233")) << driver.screenText();
  EXPECT_FALSE(driver.screenContains(kFlyerId));
}

TEST_F(AirTicketsE2E, AnOrderExpiredBeforeItsPaymentIsRefusedWithNothingCharged) {
  ASSERT_NO_FATAL_FAILURE(addToBook("李四", kFlyerId));
  const auto flights = sandbox::AirTimetable::flights("PEK", "SHA");
  const WallTime tomorrow = GlobalInfo::theDateRelativeTodayWithInterval(1);
  const auto& f = flights[0];
  const auto& y = f.classes[1];
  auto yuan = [](int64_t fen) { return std::to_string(fen / 100) + "." + (fen % 100 < 10 ? "0" : "") + std::to_string(fen % 100); };
  auto form = std::make_shared<PlaneDetailViewController>();
  form->infoDic = Value::dict({{"startCity", "北京首都"},
                               {"endCity", "上海虹桥"},
                               {"FLIGHT", f.flightNo},
                               {"PTYPE", f.ptype},
                               {"GO_TIME", f.goTime},
                               {"TO_TIME", f.toTime},
                               {"JJ", yuan(f.jjFen)},
                               {"RY", yuan(f.ryFen)},
                               {"SEAT", y.seat},
                               {"ZK", y.zk},
                               {"PRICE_STAND", yuan(y.standFen)},
                               {"PRICE_SALE", yuan(y.saleFen)},
                               {"PRICE_COST", yuan(y.costFen)},
                               {"DATE", GlobalInfo::getStringWithDate(tomorrow, std::string("-"))},
                               {"DEP", "PEK"},
                               {"ARR", "SHA"}});
  app_->navigationController()->pushViewController(form, false);
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("添加乘机人")));
  ASSERT_NO_FATAL_FAILURE(pickFromBook(0));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("提 交")));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  // Without an offer the order carries no insurance: sale price and fees.
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, y.saleFen + f.jjFen + f.ryFen);

  driver.advance(kShortLifetime + 1);
  const int64_t funds = balance();
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  ASSERT_EQ(driver.alerts().front().title, "交易失败") << driver.alerts().front().message;
  EXPECT_EQ(balance(), funds);
}

}  // namespace
}  // namespace lumo
