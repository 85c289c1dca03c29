// Train tickets end to end against the sandbox, as a new user buys them: stations by letter code
// and from the hot group, tomorrow, D trains in the evening, the day moves, a train, two new
// travellers from the passenger book, the total, one submission however often it is tapped, the
// card payment of the amount the server set, and the order issued in the order history with two
// seats fewer in the sandbox.
#include <chrono>

#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/protocol/GlobalInfo.h"
#include "sim/sandbox/store/TrainTimetable.h"
#include "travel/passengers/TrainPassengerViewController.h"
#include "travel/train/TrainNumberListViewController.h"
#include "travel/train/TrainOrderViewController.h"
#include "travel/train/TrainStationCache.h"
#include "travel/train/TrainViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Identity numbers with their check characters.
constexpr const char* kTravellerOne = "110101199003071233";
constexpr const char* kTravellerTwo = "310104198511204567";

class TrainTicketsE2E : public testing::SwipeReaderE2E {
 protected:
  // The traveller form: a refused name, then the entry saved; the form closes a second later.
  void addTraveller(const std::string& name, const std::string& pid) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addPassengerBtn")));
    idle();
    ASSERT_EQ(top(), "TrainPassengerAddViewController");
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("name", name)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("pid", pid)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("mobileNo", "13912345678")));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
    idle();
    driver.advance(1.5);
    idle();
    ASSERT_EQ(top(), "TrainPassengerViewController") << driver.screenText();
  }
};

TEST_F(TrainTicketsE2E, SearchOrderPayAndFindTheTicketIssued) {
  ASSERT_NO_FATAL_FAILURE(openApp("火车票"));
  ASSERT_EQ(top(), "TrainViewController") << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("须知")));
  idle();
  EXPECT_EQ(driver.topScreen()->title(), "须知");
  EXPECT_TRUE(driver.screenContains("开车前3小时内的车次不再受理预订")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("确定")));
  idle();
  ASSERT_EQ(top(), "TrainViewController") << driver.screenText();

  // Stations: "bj" by letter code, the arrival from the hot group.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("outcityValue")));
  idle();
  ASSERT_EQ(top(), "TrainStationListViewController");
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("searchBar", "bj\n")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("北京")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("arrcityValue")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("上海虹桥")));
  idle();
  auto* search = dynamic_cast<TrainViewController*>(driver.topScreen());
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->outCity(), "北京");
  EXPECT_EQ(search->arrCity(), "上海虹桥");

  // Tomorrow, D trains, the evening.
  const WallTime tomorrow = GlobalInfo::theDateRelativeTodayWithInterval(1);
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("outdateValue")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.pickDate(tomorrow, "datePicker")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("确定")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("typeValue")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("D(动车)")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("保存")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("outtimeValue")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("18:00 - 24:00 (晚上)")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("保存")));
  idle();
  EXPECT_EQ(search->trainType(), "D");

  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  auto* list = dynamic_cast<TrainNumberListViewController*>(driver.topScreen());
  ASSERT_NE(list, nullptr) << driver.screenText();
  const std::string day = GlobalInfo::getStringWithDate(tomorrow, std::string("-"));
  EXPECT_EQ(lastField("GetTrainNumberInfo", "timeQuantum"), "18:00-24:00");
  ASSERT_EQ(list->paging().rows().size(), 3u);
  EXPECT_EQ(list->paging().shownDay(), day);

  // The next day and back.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("后一天")));
  idle();
  EXPECT_EQ(list->paging().shownDay(),
            GlobalInfo::getStringWithDate(GlobalInfo::theDateRelativeTodayWithInterval(2), std::string("-")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("前一天")));
  idle();
  EXPECT_EQ(list->paging().shownDay(), day);
  ASSERT_EQ(list->paging().rows().size(), 3u);

  // The sold-out sleeper opens nothing; the first train the order form.
  ASSERT_EQ(list->paging().rows()[2].getString("TRAIN_NO"), "D709");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(2, 0)));
  idle();
  EXPECT_EQ(top(), "TrainNumberListViewController");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  auto* form = dynamic_cast<TrainOrderViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr) << driver.screenText();
  EXPECT_EQ(form->title(), "订单填写");

  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  EXPECT_TRUE(toasted("请添加乘客!"));
  idle();

  // The passenger book: empty at first; a refused name and identity number, then two travellers.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addPassenger")));
  idle();
  ASSERT_EQ(top(), "TrainPassengerViewController");
  EXPECT_TRUE(toasted("查询结果为空!"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("addPassengerBtn")));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("name", "Tom")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("pid", "11010119900307123")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("mobileNo", "13912345678")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  EXPECT_TRUE(toasted("请输入正确的姓名"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("name")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("name", "张三")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("saveBtn")));
  ASSERT_EQ(alertTexts(), std::vector<std::string>{"提示/输入的证件号码格式错误。"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  ASSERT_NO_FATAL_FAILURE(addTraveller("张三", kTravellerOne));
  ASSERT_NO_FATAL_FAILURE(addTraveller("李四", kTravellerTwo));
  auto* book = dynamic_cast<TrainPassengerViewController*>(driver.topScreen());
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->book().passengerList().size(), 2u);
  EXPECT_FALSE(driver.screenContains(kTravellerOne)) << "identity numbers are shown masked";
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("nextBtn")));
  idle();
  ASSERT_EQ(form, driver.topScreen());
  ASSERT_EQ(form->passengersList().size(), 2u);
  EXPECT_EQ(form->totalFen(), 87000);  // 2 × (415 + 20) yuan
  EXPECT_TRUE(driver.screenContains("共计870元")) << driver.screenText();

  // The contact's number is checked; the number typed last is the one sent.
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("contactName")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("contactName", "王五")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.clearText("contactMobile")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("contactMobile", "1380013800")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  EXPECT_TRUE(toasted("输入的手机号码格式错误。"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("contactMobile", "1")));
  // Submitted again while the first request runs (the busy overlay stops taps, not the return
  // key): one order request.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("submitBtn")));
  EXPECT_TRUE(form->submitting());
  form->saveTrainOrderInfo();
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  EXPECT_EQ(sent("SaveTrainOrderInfo"), 1u);
  EXPECT_EQ(lastField("SaveTrainOrderInfo", "contactInfo"), "王五|13800138001");
  EXPECT_TRUE(driver.screenContains("￥870.00")) << driver.screenText();
  const auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantId.value_or(""), "0004000004");
  EXPECT_EQ(order->orderAmount, 87000);

  // Paid by card: swipe, PIN, "交易成功".
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("支付方式")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.pickRow(0, 0)));  // "0000000" 刷卡支付
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步")));
  idle();
  if (top() == "SelectPOSViewController") {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
    ASSERT_TRUE(
        runLink([&] { return app_->window()->rootViewController()->presentedViewController() == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("下一步")));
  }
  ASSERT_TRUE(runLink([&] { return swipeReader_->isWaitingForCard(); })) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(payWithTheGoodCard());
  ASSERT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;

  // The order history shows it issued; the sandbox holds two seats fewer.
  const std::string sandboxDay = GlobalInfo::getStringWithDate(tomorrow, std::string(""));
  auto seats = sandbox_->store().travel().train("D701", sandboxDay);
  ASSERT_TRUE(seats);
  EXPECT_EQ(seats->seats[0].free, 298);
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  idle();
  ASSERT_NO_FATAL_FAILURE(openApp("TrainOrderHistoryViewController"));
  ASSERT_TRUE(waitFor([&] { return driver.screenContains("已出票"); })) << driver.screenText();

  // No identity number in clear in the sandbox's request log.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields) {
      EXPECT_EQ(v.find(kTravellerOne), std::string::npos) << e.operation << " " << k;
      EXPECT_EQ(v.find(kTravellerTwo), std::string::npos) << e.operation << " " << k;
    }
}

// The picker's first opening takes the sandbox's newer station list once; the next opening sends
// its version and gets nothing.
TEST_F(TrainTicketsE2E, StationPickerTakesTheNewerListOnce) {
  const std::string shipped = TrainStationCache::houseFlag().value_or("");
  ASSERT_FALSE(shipped.empty());
  ASSERT_NO_FATAL_FAILURE(openApp("火车票"));
  for (int opening = 0; opening < 2; ++opening) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("outcityValue")));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
    idle();
  }
  EXPECT_EQ(TrainStationCache::houseFlag(), sandbox::TrainTimetable::kStationVersion);
  std::vector<std::string> flags;
  for (const auto& e : sandbox_->requestLog().entries())
    if (e.operation == "GetStationHouseList")
      for (const auto& [k, v] : e.fields)
        if (k == "houseFlag") flags.push_back(v);
  EXPECT_EQ(flags, (std::vector<std::string>{shipped, sandbox::TrainTimetable::kStationVersion}));
  // The newer list's own stations are found.
  EXPECT_EQ(TrainStationCache::search("sjz").size(), 1u);
}

// A delete goes by the CID it named: a refetch of the book meanwhile leaves the right travellers
// in the book and marked.
TEST_F(TrainTicketsE2E, DeleteDuringARefetchRemovesTheTravellerItNamed) {
  auto& travel = sandbox_->store().travel();
  for (const auto& [name, pid] : std::vector<std::pair<std::string, std::string>>{
           {"张三", kTravellerOne}, {"李四", kTravellerTwo}, {"王五", "440301199501011230"}}) {
    sandbox::Traveller t;
    t.name = name;
    t.sex = "男";
    t.cardType = "二代身份证";
    t.pid = pid;
    t.ctype = "成人";
    t.phone = "13912345678";
    ASSERT_EQ(travel.addTraveller(testing::kDemoMobile, t), sandbox::TravelStore::BookChange::Done);
  }
  ASSERT_NO_FATAL_FAILURE(openApp("TrainPassengerViewController"));
  auto* book = dynamic_cast<TrainPassengerViewController*>(driver.topScreen());
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->book().passengerList().size(), 3u) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  ASSERT_NO_FATAL_FAILURE(ok(driver.deleteRow(0, 0)));
  book->getHistoryLinkMan();
  idle();
  std::vector<std::string> names, marked;
  for (const auto& t : book->book().passengerList()) names.push_back(t.getString("CNAME"));
  for (const auto& t : book->book().selectPassengers()) marked.push_back(t.getString("CNAME"));
  EXPECT_EQ(names, (std::vector<std::string>{"李四", "王五"}));
  EXPECT_EQ(marked, std::vector<std::string>{"李四"});
  EXPECT_EQ(travel.travellers(testing::kDemoMobile).size(), 2u);
}

}  // namespace
}  // namespace lumo
