// The traveller form's checks and the passenger picker's book and selections.
#include <gtest/gtest.h>

#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTest.h"
#include "travel/air/PassengerViewController.h"
#include "travel/passengers/PassengerBook.h"
#include "travel/passengers/TrainPassengerAddViewController.h"
#include "travel/passengers/TrainPassengerViewController.h"
#include "travel/passengers/TravellerEntry.h"

namespace lumo {
namespace {

using platform::Value;

// Checks the traveller data from the smallest piece up: first the form entry's validation, request
// fields and masking, then the book that holds the travellers with their marks and confirmed
// selections, and last the two picker screens built around such lists. The entry and book tests
// call the objects directly. The screen tests first store a canned answer in the fake operator,
// then show the picker and let it go idle, so the list has arrived before a row is touched. From
// there a tap or delete goes through the table, and the result is read from the picker or from a
// small receiver standing in for the order form.
TEST(TravellerEntryTest, ChecksNameThenMobileThenIdNumber) {
  // Seventeen digits and an X, 18 characters. The length rows derive from it: substr(1) leaves 17
  // and the appended "1" makes 19, both refused.
  const std::string id18 = "11010119900307123X";
  struct Case {
    std::string name, mobile, pid;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"张三", "13800000000", id18, nullptr},
      {"欧阳小明", "13800000000", id18, nullptr},
      {"张", "13800000000", id18, "请输入正确的姓名"},
      {"欧阳小明明", "13800000000", id18, "请输入正确的姓名"},
      {"张a", "13800000000", id18, "请输入正确的姓名"},
      {"张 三", "13800000000", id18, "请输入正确的姓名"},
      {"张3", "1380000", "1", "请输入正确的姓名"},
      {"张三", "1380000000", id18, "输入的手机号码格式错误。"},
      {"张三", "138000000000", id18, "输入的手机号码格式错误。"},
      {"张三", "1380000|000", id18, "输入的手机号码格式错误。"},
      {"张三", "13800000000", id18.substr(1), "输入的证件号码格式错误。"},
      {"张三", "13800000000", id18 + "1", "输入的证件号码格式错误。"},
      {"张三", "13800000000", "ABCDEFGHIJKLMNOPQR", nullptr},
      {"张三", "13800000000", "11010119900307^23X", "输入的证件号码格式错误。"},
      {"张三", "13800000000", "1101011990030712|X", "输入的证件号码格式错误。"},
  };
  // The rows fix the limits: names of two and four characters pass, one and five fail. The row
  // with all three fields wrong must report the name, so the name is checked first. "1380000|000"
  // has the right 11 characters and is refused for its '|'; eighteen letters pass as an id number,
  // so that check does not insist on digits.
  for (const auto& c : cases) {
    // The entry takes name, id number, mobile, while the case lists mobile before id number. Both
    // are strings, so a swap here would still compile.
    const TravellerEntry entry{c.name, c.pid, c.mobile};
    const auto refusal = entry.check();
    // An accepted entry has no refusal to look into, so its row ends here; the ASSERT below guards
    // the dereferences for the others.
    if (!c.message) {
      EXPECT_FALSE(refusal) << c.name << " " << c.mobile << " " << c.pid;
      continue;
    }
    ASSERT_TRUE(refusal) << c.name << " " << c.mobile << " " << c.pid;
    EXPECT_EQ(refusal->message, c.message);
    // The name refusal is a toast, the mobile and id refusals are alerts. The std::string makes
    // this compare text and not pointers.
    EXPECT_EQ(refusal->shown, std::string(c.message) == "请输入正确的姓名" ? TravellerEntry::Shown::Toast
                                                                           : TravellerEntry::Shown::Alert);
  }
}

// The optional second argument picks the request: without a number it is a save that carries no
// linkManNum, with "42" it is an update of that record.
TEST(TravellerEntryTest, SaveAndUpdateFields) {
  TravellerEntry entry{"李四", "11010119900307123X", "13900000000", false};
  // The number passed in differs from the entry's own 13900000000, so the linkManPhone check below
  // shows that the entry's number wins when it has one.
  const Value save = entry.requestFields("13800000000", std::nullopt);
  EXPECT_EQ(save["application"].asString(), "SaveLinkManInfo");
  EXPECT_FALSE(save.contains("linkManNum"));
  EXPECT_EQ(save["linkManSex"].asString(), "女");
  EXPECT_EQ(save["cardType"].asString(), "二代身份证");
  EXPECT_EQ(save["cardNum"].asString(), "11010119900307123X");
  EXPECT_EQ(save["linkManPhone"].asString(), "13900000000");
  entry.isMale = true;
  const Value update = entry.requestFields("13800000000", std::string("42"));
  EXPECT_EQ(update["application"].asString(), "UpdateLinkManInfo");
  EXPECT_EQ(update["linkManNum"].asString(), "42");
  EXPECT_EQ(update["linkManSex"].asString(), "男");
}

// Six characters stay, the next eight become stars and the rest is shown: 18 characters leave four
// at the end, 15 leave one. With 14 or fewer nothing would follow the stars, and the cases come
// back unchanged. The full-width row shows that characters are counted and not bytes, since each
// of its first two digits takes three bytes in UTF-8.
TEST(TravellerEntryTest, MaskedIdNumbers) {
  struct Case {
    const char* pid;
    const char* shown;
  } cases[] = {
      {"11010119900307123X", "110101********123X"},
      {"110101900307123", "110101********3"},
      {"11010119900307", "11010119900307"},
      {"１１0101199003071233", "１１0101********1233"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TravellerEntry::maskedPid(c.pid), c.shown) << c.pid;
}

Value traveller(const std::string& cid, const std::string& name) {
  return Value::dict({{"CID", cid}, {"CNAME", name}});
}

// CIDs start at 1, so traveller "3" sits at index 2 and is named "乘客3".
Value::Array travellers(int count) {
  Value::Array list;
  for (int i = 1; i <= count; ++i) list.push_back(traveller(std::to_string(i), "乘客" + std::to_string(i)));
  return list;
}

TEST(PassengerBookTest, AtMostFiveMarksAndUnmarkFreesOne) {
  PassengerBook book;
  book.refresh(travellers(7));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(book.toggle(std::to_string(i)), PassengerBook::Toggle::Marked);
  // The sixth mark is refused and the five before it stay, as the size check confirms.
  EXPECT_EQ(book.toggle("6"), PassengerBook::Toggle::TooMany);
  EXPECT_EQ(book.selectPassengers().size(), 5u);
  EXPECT_EQ(book.toggle("3"), PassengerBook::Toggle::Unmarked);
  EXPECT_EQ(book.toggle("6"), PassengerBook::Toggle::Marked);
  // The book is full again here (1, 2, 4, 5, 6), so an unknown CID is reported as such ahead of
  // the limit.
  EXPECT_EQ(book.toggle("99"), PassengerBook::Toggle::Unknown);
}

TEST(PassengerBookTest, RefreshGivesSelectionsTheFreshRecords) {
  PassengerBook book;
  // The selections are set before the book has any rows, as when an order hands over its
  // travellers. Traveller 9 is in none of the rows that follow.
  book.setSelections({traveller("2", "旧名")}, {traveller("2", "旧名"), traveller("9", "别人")});
  // Records are matched by CID: traveller 2 takes the new name in both selections, while 9, absent
  // from the fresh list, keeps its old record and is not dropped.
  book.refresh(travellers(3));
  EXPECT_EQ(book.selectPassengers()[0].getString("CNAME"), "乘客2");
  EXPECT_EQ(book.confirmPassengers()[0].getString("CNAME"), "乘客2");
  EXPECT_EQ(book.confirmPassengers()[1].getString("CNAME"), "别人");
}

TEST(PassengerBookTest, DeleteReplyRemovesItsTravellerEvenAfterARefetchReordered) {
  PassengerBook book;
  book.refresh(travellers(4));
  book.toggle("2");
  book.toggle("3");
  // Confirming puts 2 and 3 in the confirmed list as well, so the removal below has to reach the
  // rows, the marks and the confirmed travellers.
  book.confirm();
  // The delete of traveller 2 is sent; meanwhile a refetch brings the book in another order,
  // so the row the delete came from now holds someone else.
  Value::Array reordered = {traveller("4", "乘客4"), traveller("3", "乘客3"), traveller("2", "乘客2"),
                            traveller("1", "乘客1")};
  book.refresh(reordered);
  // Removal goes by CID. Traveller 2 was at index 1, where the reordered book holds traveller 3;
  // removing by the old index would take out the wrong person.
  book.removeDeleted("2");
  ASSERT_EQ(book.passengerList().size(), 3u);
  for (const auto& r : book.passengerList()) EXPECT_NE(r.getString("CID"), "2");
  EXPECT_FALSE(book.isSelected("2"));
  EXPECT_TRUE(book.isSelected("3"));
  ASSERT_EQ(book.confirmPassengers().size(), 1u);
  EXPECT_EQ(book.confirmPassengers()[0].getString("CID"), "3");
}

// "乘客列表" against an in-process operator with a book of three travellers.
class TrainPassengerScreenTest : public testing::AppTest {
 protected:
  // The answer is stored before the screen is shown, because showing it brings the fetch; idle()
  // then lets the reply in, so a test starts with three sections.
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    std::string book;
    // The comma goes in front of each record but the first, which keeps the joined text a valid
    // JSON array.
    for (int i = 1; i <= 3; ++i)
      book += std::string(book.empty() ? "" : ",") + R"({"CID":")" + std::to_string(i) +
              R"(","CNAME":"乘客)" + std::to_string(i) +
              R"(","MOBILENO":"13912345678","PID":"110101199003071234","PIDTYPE":"二代身份证"})";
    operatorFake.reply("GetHistoryLinkManInfo", R"({"respCode":"0000","resultBean":[)" + book + "]}");
    screen = std::make_shared<TrainPassengerViewController>();
    showInStack(screen);
    idle();
  }
  // Looked up afresh on each call, so it finds the table of the picker now showing, which need not
  // be `screen`. findAs gives null when there is no such view, so call this only while a picker is
  // up.
  platform::TableView& table() { return *driver.findAs<platform::TableView>("passengerTableView"); }
  std::shared_ptr<TrainPassengerViewController> screen;
};

TEST_F(TrainPassengerScreenTest, EditModeGivesEachTravellerItsUpdateControl) {
  ASSERT_EQ(table().numberOfSections(), 3);
  EXPECT_EQ(driver.findAs<platform::Button>("updateBtn1"), nullptr);
  // Toggles edit mode: this call turns it on, the second one further down turns it off.
  screen->editPassenger();
  EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->title(), "完成");
  // The title is held twice, by the bar item and by the button inside it, and both have to change
  // together.
  auto* barButton =
      dynamic_cast<platform::Button*>(screen->navigationItem().rightBarButtonItem()->customView().get());
  ASSERT_NE(barButton, nullptr);
  EXPECT_EQ(barButton->currentTitle(), "完成");
  ASSERT_NE(driver.findAs<platform::Button>("updateBtn1"), nullptr);
  ASSERT_TRUE(driver.tap("updateBtn1").ok);
  idle();
  auto* form =
      dynamic_cast<TrainPassengerAddViewController*>(screen->navigationController()->topViewController());
  ASSERT_NE(form, nullptr);
  // Button names count sections from 0, so updateBtn1 belongs to the second traveller, CID "2".
  EXPECT_EQ(form->passengerInfo.getString("CID"), "2");
  screen->navigationController()->popViewControllerAnimated(false);
  idle();
  screen->editPassenger();
  EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->title(), "编辑");
  // barButton was fetched before the toggle, so the same button must be kept and retitled, not
  // replaced.
  EXPECT_EQ(barButton->currentTitle(), "编辑");
  EXPECT_EQ(driver.findAs<platform::Button>("updateBtn0"), nullptr);
}

// The order form's side of the book: the travellers it is handed.
class TravellerTaker : public LumoViewController, public PassengerReceiver {
 public:
  void insertPassengers(const Value::Array& travellers) override { taken = travellers; }
  // Optional, so that being handed an empty list differs from not being called.
  std::optional<Value::Array> taken;
};

TEST_F(TrainPassengerScreenTest, TheBackButtonHandsTheOrdersTravellersBackUnchanged) {
  auto taker = std::make_shared<TravellerTaker>();
  showInStack(taker);
  auto book = std::make_shared<TrainPassengerViewController>();
  const Value first = Value::dict({{"CID", "1"}, {"CNAME", "乘客1"}});
  // Traveller 1 arrives both marked and confirmed. The tap below marks traveller 2 as well, so
  // handing back the marks would give two travellers where the confirmed list gives one.
  book->setSelections({first}, {first});
  // The picker is given no receiver; the taker is simply the screen beneath it in the stack.
  taker->navigationController()->pushViewController(book, false);
  idle();
  ASSERT_TRUE(table().userSelectRow({1, 0}));  // marked, but not confirmed
  ASSERT_TRUE(driver.tap("back").ok);
  idle();
  EXPECT_EQ(taker->navigationController()->topViewController(), taker.get());
  ASSERT_TRUE(taker->taken);
  ASSERT_EQ(taker->taken->size(), 1u);
  EXPECT_EQ((*taker->taken)[0].getString("CID"), "1");
}

TEST_F(TrainPassengerScreenTest, ADeletedTravellersSectionGoesAndTheOthersStay) {
  operatorFake.reply("DeleteLinkManInfo", R"({"respCode":"0000","respDesc":"删除成功"})");
  screen->editPassenger();
  // Section 1 is traveller 2. The swipe has to offer a delete before the confirmation can be
  // given, and the answer must already be stored by then.
  ASSERT_TRUE(table().userBeginDelete({1, 0}).has_value());
  ASSERT_TRUE(table().userConfirmDelete({1, 0}));
  idle();
  EXPECT_TRUE(said("删除成功"));
  ASSERT_EQ(table().numberOfSections(), 2);
  const auto& list = screen->book().passengerList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].getString("CID"), "1");
  EXPECT_EQ(list[1].getString("CID"), "3");
}

// The air order form's "乘客列表": the book fetched on each appearance, a traveller handed back in
// the role the form asked for, deletes taking effect with the server's answer.
class AirPassengerTaker : public PassengerDelegate {
 public:
  // The role is read from the picker during the call, as it does not come with the traveller.
  void passengerViewController(PassengerViewController& picker, const Value& t) override {
    role = picker.isPassnager;
    taken = t;
  }
  std::optional<bool> role;
  std::optional<Value> taken;
};

class AirPassengerPickerTest : public testing::AppTest {
 protected:
  // A plain home screen lies under the picker so that a choice has somewhere to return to. Role
  // and delegate are set before the push, ahead of the first appearance.
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    operatorFake.reply(
        "GetHistoryLinkManInfo",
        R"({"respCode":"0000","resultBean":[{"CID":"1","CNAME":"乘客1","MOBILENO":"13912345678",)"
        R"("PID":"110101199003071234"},{"CID":"2","CNAME":"乘客2","MOBILENO":"13912345679",)"
        R"("PID":"110101199003071235"}]})");
    auto home = std::make_shared<LumoViewController>();
    showInStack(home);
    picker = std::make_shared<PassengerViewController>();
    picker->isPassnager = true;
    picker->delegate = taker;
    home->navigationController()->pushViewController(picker, false);
    idle();
  }
  // Counts the fetches posted since the test began, so the expected totals run 1, 2, 3 and do not
  // restart.
  size_t fetches() { return operatorFake.postedOf("GetHistoryLinkManInfo").size(); }
  std::shared_ptr<AirPassengerTaker> taker = std::make_shared<AirPassengerTaker>();
  std::shared_ptr<PassengerViewController> picker;
};

TEST_F(AirPassengerPickerTest, TheBookIsFetchedOnEachAppearanceAndAChoiceGoesBackInItsRole) {
  EXPECT_EQ(fetches(), 1u);
  ASSERT_EQ(picker->listArray().size(), 2u);
  auto* table = driver.findAs<platform::TableView>("tableView");
  ASSERT_NE(table, nullptr);
  auto* row = dynamic_cast<PassengerCell*>(table->cellForRowAtIndexPath({0, 1}));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->idLabel->text(), "110101199003071235");
  // Back from the traveller form: the book is asked for again.
  picker->rightItemAction();
  idle();
  ASSERT_NE(picker->navigationController()->topViewController(), picker.get());
  picker->navigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(fetches(), 2u);
  // A delete changes the rows only through the answer and the fetch after it.
  operatorFake.reply("DeleteLinkManInfo", R"({"respCode":"0000","respDesc":"删除成功"})");
  ASSERT_TRUE(table->userBeginDelete({0, 1}).has_value());
  ASSERT_TRUE(table->userConfirmDelete({0, 1}));
  // The answer is not handled until idle(), so both rows must still be there.
  EXPECT_EQ(picker->listArray().size(), 2u);
  idle();
  EXPECT_TRUE(said("删除成功"));
  // Row 1 is sent as its CID "2", not as its index.
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("DeleteLinkManInfo").back(), "linkManNum"), "2");
  EXPECT_EQ(fetches(), 3u);
  // The stored list answer was not changed, so the third fetch brings both travellers back and row
  // 0 is still traveller 1.
  ASSERT_TRUE(table->userSelectRow({0, 0}));
  idle();
  ASSERT_TRUE(taker->taken);
  EXPECT_EQ(taker->taken->getString("CID"), "1");
  EXPECT_EQ(taker->role, std::optional<bool>(true));
  // Choosing also takes the picker off its stack.
  EXPECT_EQ(picker->navigationController(), nullptr);
}

// Unlike the train book, an empty book is shown as it is: the rows go and nothing is said.
TEST_F(AirPassengerPickerTest, AnEmptyBookEmptiesTheListSilently) {
  ASSERT_EQ(picker->listArray().size(), 2u);
  operatorFake.reply("GetHistoryLinkManInfo", R"({"respCode":"0000","resultBean":[]})");
  // Messages add up over the test, so silence is shown by an unchanged count.
  const size_t said = shortMessages().size();
  picker->requestHistoryLinkMan();
  idle();
  EXPECT_TRUE(picker->listArray().empty());
  EXPECT_EQ(shortMessages().size(), said);
  EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 0);
}

}  // namespace
}  // namespace lumo
