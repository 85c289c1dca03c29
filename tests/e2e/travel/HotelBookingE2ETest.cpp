// Hotels end to end against the sandbox: the form starts at the location's city, refuses a
// one-character city, lists the city's hotels, opens one ("预订电话:…", its introduction with
// markup shown as written), books two rooms for three nights at 100 (600.00 sent and shown, one
// request however often "预订" is tapped, names holding "|" refused), lists the booking with its
// date and state, and the sandbox holds two rooms fewer on each night; a full room type's refusal
// comes in an alert.
#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/protocol/GlobalInfo.h"
#include "platform/sys/Geocoder.h"
#include "travel/hotel/DetailTextViewController.h"
#include "travel/hotel/HotelDetailViewController.h"
#include "travel/hotel/HotelOrderListViewController.h"
#include "travel/hotel/HotelViewController.h"
#include "travel/hotel/RoomDetailViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class HotelBookingE2E : public testing::SwipeReaderE2E {
 protected:
  void adjustSandbox(sandbox::SandboxOptions& o) override {
    testing::SwipeReaderE2E::adjustSandbox(o);  // nothing of its own so far
    // The phone's position turns into an address in Shanghai.
    Geocoder::setResolver([](const Location&, Geocoder::Completion done) {
      Placemark place;
      place.addressDictionary = Value::dict({{"State", "上海市"}, {"City", "上海市"}});
      done({place}, std::nullopt);
    });
  }
  template <class T>
  T* topAs() const {
    return dynamic_cast<T*>(driver.topScreen());
  }
  // A row that opens the text entry screen, given `text` (Return ends it).
  void enterText(int section, int row, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(section, row)));
    idle();
    ASSERT_EQ(top(), "TextEditViewController");
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("textView", text + "\n")));
    idle();
  }
  static std::string day(int fromToday, const char* separator) {
    return GlobalInfo::getStringWithDate(GlobalInfo::theDateRelativeTodayWithInterval(fromToday),
                                         std::string(separator));
  }
  // The search form filled for three nights from today, with `hotelAndArea` typed into the hotel
  // and area rows when given; the list of the city's three-star hotels.
  HotelListViewController* searchThreeNights(const std::string& hotelAndArea = {}) {
    openApp("HotelViewController");
    auto* form = topAs<HotelViewController>();
    EXPECT_NE(form, nullptr) << driver.screenText();
    if (!form) return nullptr;
    if (!hotelAndArea.empty()) {
      enterText(0, HotelViewController::kHotelName, hotelAndArea);
      enterText(0, HotelViewController::kAreaName, hotelAndArea);
    }
    EXPECT_EQ(form->content(HotelViewController::kCheckIn), day(0, "-"));
    ok(driver.selectRow(0, HotelViewController::kLeave));
    ok(driver.pickDate(GlobalInfo::theDateRelativeTodayWithInterval(3)));
    ok(driver.tap("完成"));
    idle();
    EXPECT_EQ(form->content(HotelViewController::kLeave), day(3, "-"));
    ok(driver.selectRow(1, 0));
    idle();
    return topAs<HotelListViewController>();
  }
};

TEST_F(HotelBookingE2E, SearchReadBookAndFollowTheBooking) {
  ASSERT_NO_FATAL_FAILURE(openApp("HotelViewController"));
  auto* form = topAs<HotelViewController>();
  ASSERT_NE(form, nullptr) << driver.screenText();
  EXPECT_EQ(form->content(HotelViewController::kCity), "上海市");
  EXPECT_EQ(form->content(HotelViewController::kStar), "三星级");
  EXPECT_EQ(form->startCode(), "3");

  // A one-character city is refused.
  ASSERT_NO_FATAL_FAILURE(enterText(0, HotelViewController::kCity, "上"));
  ASSERT_EQ(top(), "HotelViewController");
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  EXPECT_TRUE(toasted("请输入城市名称")) << driver.screenText();
  EXPECT_EQ(top(), "HotelViewController");
  driver.back();
  idle();

  // A hotel and an area name of nothing but "(null)" are sent empty.
  auto* list = searchThreeNights("(null)(null)");
  ASSERT_NE(list, nullptr) << driver.screenText();
  ASSERT_TRUE(waitFor([&] { return !list->listArray.empty(); }));
  idle();
  EXPECT_EQ(lastField("RQHotelSearchPub", "hotelname"), "");
  EXPECT_EQ(lastField("RQHotelSearchPub", "areaname"), "");
  // The location's city, "市" and all, finds the city's hotels.
  EXPECT_EQ(lastField("RQHotelSearchPub", "cityname"), "上海市");
  EXPECT_EQ(lastField("RQHotelSearchPub", "page"), "0");
  EXPECT_EQ(list->listArray[0].getString("HotelName"), "上海人民广场悦居酒店");
  EXPECT_TRUE(driver.screenContains("￥100.00")) << driver.screenText();

  // The hotel, its telephone and its introduction (markup shown as written).
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  auto* detail = topAs<HotelDetailViewController>();
  ASSERT_NE(detail, nullptr) << driver.screenText();
  ASSERT_TRUE(waitFor([&] { return !detail->detail().empty(); }));
  idle();
  EXPECT_EQ(detail->callBtn()->currentTitle(), "预订电话:" + detail->detail().getString("Phone"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("callBtn")));
  // The rating and the address open nothing.
  for (int row : {0, 1}) {
    driver.selectRow(0, row);
    idle();
    EXPECT_EQ(topAs<HotelDetailViewController>(), detail) << row;
  }
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 4)));
  idle();
  auto* text = topAs<DetailTextViewController>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->title(), "酒店介绍");
  EXPECT_NE(text->webView()->displayText().find("<b>经济之选</b>"), std::string::npos)
      << text->webView()->displayText();
  driver.back();
  idle();

  // The standard room, two rooms: 100 x 2 x 3 shown and sent.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  idle();
  auto* room = topAs<RoomDetailViewController>();
  ASSERT_NE(room, nullptr) << driver.screenText();
  // The booking is the hotel without its room list, with the chosen room and the stay's dates.
  EXPECT_FALSE(room->roomDic().contains("Rooms"));
  EXPECT_EQ(room->roomDic()["Room"], detail->detail()["Rooms"][0]);
  EXPECT_EQ(room->roomDic().getString("HotelId"), detail->detail().getString("HotelId"));
  EXPECT_EQ(room->roomDic().getString("startDate"), detail->argDics().getString("startDate"));
  EXPECT_EQ(room->roomDic().getString("endDate"), detail->argDics().getString("endDate"));
  EXPECT_EQ(room->priceLabel()->text(), "总价：300.00元 共1间");
  // From the first look the contact row shows the login's name and number, and the guest section
  // its header.
  TableViewCell* contactRow = room->tableView()->cellForRowAtIndexPath({0, 6});
  ASSERT_NE(contactRow, nullptr) << driver.screenText();
  EXPECT_NE(room->contactName(), "|");
  EXPECT_EQ(contactRow->detailTextLabel()->text(), room->contactName());
  EXPECT_EQ(room->tableView()->headerViewForSection(1), room->orderView());
  ASSERT_TRUE(room->stepper()->userIncrement());
  idle();
  EXPECT_EQ(room->guests().size(), 2u);
  EXPECT_EQ(room->priceLabel()->text(), "总价：600.00元 共2间");

  // Refusals: no guest names, a name holding "|", the contact's number.
  room->takeContact("王五", "1390000111");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tapBarItem(*room->navigationItem().rightBarButtonItem())));
  EXPECT_TRUE(toasted("请选择正确的联系人手机号")) << driver.screenText();
  room->takeContact("王五", "13900001111");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tapBarItem(*room->navigationItem().rightBarButtonItem())));
  EXPECT_TRUE(toasted("请输入房客1姓名"));
  ASSERT_NO_FATAL_FAILURE(enterText(1, 0, "张三"));
  ASSERT_NO_FATAL_FAILURE(enterText(1, 1, "李|四"));
  EXPECT_TRUE(toasted("房客姓名不能包含“|”"));
  ASSERT_EQ(top(), "TextEditViewController");
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  ASSERT_NO_FATAL_FAILURE(enterText(1, 1, "李四"));
  ASSERT_EQ(room->guests(), (std::vector<std::string>{"张三", "李四"}));
  EXPECT_EQ(room->contactName(), "王五|13900001111");

  // "预订" tapped twice: one booking.
  ASSERT_NO_FATAL_FAILURE(ok(driver.tapBarItem(*room->navigationItem().rightBarButtonItem())));
  EXPECT_TRUE(room->isSubmitting());
  room->rightAction();
  ASSERT_TRUE(waitFor([&] { return top() == "HotelDetailViewController"; })) << driver.screenText();
  EXPECT_TRUE(toasted("预订成功"));
  idle();
  EXPECT_EQ(sent("RQHotelOrderPub"), 1u);
  EXPECT_EQ(lastField("RQHotelOrderPub", "totalprice"), "600.00");
  EXPECT_EQ(lastField("RQHotelOrderPub", "roomcount"), "2");
  EXPECT_EQ(lastField("RQHotelOrderPub", "guestnames"), "张三|李四");
  EXPECT_EQ(lastField("RQHotelOrderPub", "arrivetimeearly"), lastField("RQHotelOrderPub", "arrivedate"));
  for (int night = 0; night < 4; ++night)
    EXPECT_EQ(sandbox_->store().hotels().freeRooms(20, day(night, "")), night < 3 ? 8 : 10) << night;

  // The booking in the order list and its state.
  driver.back();
  idle();
  driver.back();
  idle();
  ASSERT_EQ(top(), "HotelViewController");
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("订单")));
  idle();
  auto* orders = topAs<HotelOrderListViewController>();
  ASSERT_NE(orders, nullptr);
  ASSERT_TRUE(waitFor([&] { return !orders->listArray.empty(); }));
  idle();
  EXPECT_TRUE(driver.screenContains("订单日期：" + day(0, "-") + " ")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("总额：600.00元 共2间")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  auto* state = topAs<HotelOrderStateViewController>();
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(waitFor([&] { return !state->detail().empty(); }));
  idle();
  EXPECT_TRUE(driver.screenContains("订单状态：已确认")) << driver.screenText();
  EXPECT_EQ(state->orderValueForKey("CardNumber"), "");
  EXPECT_TRUE(driver.screenContains("李四"));
}

TEST_F(HotelBookingE2E, AFullRoomTypeIsRefusedInAnAlertAndTheFormStays) {
  auto* list = searchThreeNights();
  ASSERT_NE(list, nullptr) << driver.screenText();
  ASSERT_TRUE(waitFor([&] { return !list->listArray.empty(); }));
  idle();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  auto* detail = topAs<HotelDetailViewController>();
  ASSERT_NE(detail, nullptr);
  ASSERT_TRUE(waitFor([&] { return !detail->detail().empty(); }));
  idle();
  // The family room: one room a night.
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 3)));
  idle();
  auto* room = topAs<RoomDetailViewController>();
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(room->stepper()->userIncrement());
  room->takeContact("王五", "13900001111");
  ASSERT_NO_FATAL_FAILURE(enterText(1, 0, "张三"));
  ASSERT_NO_FATAL_FAILURE(enterText(1, 1, "李四"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.tapBarItem(*room->navigationItem().rightBarButtonItem())));
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(driver.alerts().front().title, "提示");
  EXPECT_EQ(driver.alerts().front().message, "该房型在所选日期已满房，请选择其他房型或日期");
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("知道了")));
  idle();
  EXPECT_EQ(top(), "RoomDetailViewController");
  EXPECT_EQ(room->guests(), (std::vector<std::string>{"张三", "李四"}));
  EXPECT_FALSE(room->isSubmitting());
}

}  // namespace
}  // namespace lumo
