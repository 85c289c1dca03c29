// The transfer menu and form, the trade records and their detail: the form's checks in order, the
// exact amount, the card rows' grouping, the confirmation and the single hand-off; the records'
// money texts, signs, placeholders and paging.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "foundation/services/VKLocation.h"
#include "payment/OrderReceiptViewController.h"
#include "payment/PayDeviceViewController.h"
#include "payment/PaymentScreens.h"
#include "payment/PaymentTexts.h"
#include "payment/RQPOSManager.h"
#include "payment/TradeRecordViewController.h"
#include "payment/TransViewController.h"
#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/ui/UI.h"
#include "readers/adapter/ReaderAdapters.h"
#include "shell/MsgHelp.h"
#include "support/AppTest.h"
#include "support/ScriptedReaderAdapter.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kUser = "13800138000";

// Fixture for the transfer form, the trade records and the terminal screens. A test opens a screen
// in a new navigation stack, works it through `driver` as a person would, and then compares what
// is shown with what the screen or the shared order holds. The helpers build on one another:
// `openForm` comes first, then `fill`, then `submitAndReadAlert`. SalesSlipTest derives from it
// and shares `window`.
class TransfersTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    registerPaymentScreens();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kUser}}));
  }
  // A scripted swipe reader (type 4) on a plugged headset, detected by the reader manager.
  std::shared_ptr<testing::ScriptedReaderAdapter> plugInScriptedReader() {
    auto route = std::make_shared<ScriptedHeadsetAudioRoute>();
    HeadsetAudioRoute::install(route);
    route->plug();
    // The scripted adapter is in place before startDetect, so detecting type 4 meets it and not
    // another adapter. Running until idle finishes the detection before the reader is returned, so
    // a caller can change its serial or its answer without touching this first detection.
    auto reader = testing::ScriptedReaderAdapter::install(4);
    RQPOSManager::sharedRQPOSManager()->startDetect(4, [](int) {});
    driver.runUntilIdle();
    return reader;
  }
  // The kind goes in as the text of `transType` before the form is shown, since it decides which
  // rows exist. The tests fill three rows for kind 1 (card, card again, amount), four for kind 2
  // (payee name first) and six for kind 0 (payer's name and identity before those four).
  std::shared_ptr<SuperTransViewController> openForm(int kind) {
    auto form = std::make_shared<SuperTransViewController>();
    form->setMenuItem(Value::dict({{"transType", std::to_string(kind)}}));
    window = showInStack(form);
    return form;
  }
  // Types each row's text and leaves the row with the return key; a row named "=NAME" gets its
  // text set from code (as pasted text arrives) and is left with the return key.
  void fill(const std::vector<std::pair<std::string, std::string>>& rows) {
    // An ASSERT that fails in here ends this helper and not the test that called it, so the test
    // goes on with a half-filled form. When a later check fails as well, look at the first
    // failure, which names the row.
    for (const auto& [row, text] : rows) {
      // rfind with position 0 matches at the start alone, so this is a prefix test, and substr(1)
      // then gives the row's real name. Text set this way skips the key-by-key refusals, which is
      // how "-5" and "1.234" get as far as the form's own check.
      if (row.rfind('=', 0) == 0) {
        auto* area = dynamic_cast<platform::TextView*>(driver.find(row.substr(1)));
        ASSERT_NE(area, nullptr) << row;
        area->setText(text);
        ASSERT_TRUE(driver.type(row.substr(1), "\n")) << row;
        continue;
      }
      // The return key ends the editing of the row, and the row's `content` is what the tests read
      // afterwards. Typing without it, as the card tests do on purpose, leaves the row still being
      // edited.
      auto typed = driver.type(row, text + "\n");
      ASSERT_TRUE(typed) << row << ": " << typed.error;
    }
  }
  std::string submitAndReadAlert() {
    // The count taken before the tap tells a new alert from one left up earlier. Without it a
    // submit that raised nothing would hand back the old message and could pass; now it gives
    // "(none)". The submit row is row 0 of section 1.
    const size_t before = driver.alerts().size();
    auto tapped = driver.selectRow(1, 0);
    EXPECT_TRUE(tapped) << tapped.error;
    if (driver.alerts().size() == before) return "(none)";
    return driver.alerts().back().message;
  }
  // Holds the window on show for as long as the test needs it. A new form or screen assigns a new
  // window here, so one test can go through many screens in turn.
  std::shared_ptr<Window> window;
};

TEST_F(TransfersTest, TheFormChecksItsRowsInOrder) {
  // An eighteen-character identity whose last character is the check character X. The
  // fifteen-digit case below is the same number without the century digits 19 and without the X,
  // and the form refuses that older form.
  const std::string id = "11010519491231002X";
  struct Case {
    const char* name;
    int kind;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* message;
  };
  // Each case is filled so that the check it names is the first to fail. The letter cases put the
  // same "6217a" in both card rows, so the check for differing cards cannot answer in its place.
  // An amount row that was not touched gives the row's own prompt, while one entered and left
  // empty gives kNoAmount, the same as zero.
  const Case cases[] = {
      {"no card", 1, {}, "请输入收款人卡号"},
      {"a letter in the card",
       1,
       {{"收款人卡号", "6217a"}, {"收款人卡号(确认)", "6217a"}, {"转账金额", "1"}},
       SuperTransViewController::kDigitsOnly},
      {"a letter in the first kind too",
       0,
       {{"转出卡持卡人姓名", "张三"},
        {"转出卡持卡人身份证号", id},
        {"收款人姓名", "李四"},
        {"收款人卡号", "6217a"},
        {"收款人卡号(确认)", "6217a"},
        {"转账金额", "1"}},
       SuperTransViewController::kDigitsOnly},
      {"cards differ",
       1,
       {{"收款人卡号", "62170001"}, {"收款人卡号(确认)", "62170002"}, {"转账金额", "1"}},
       SuperTransViewController::kCardsDiffer},
      {"amount never edited",
       1,
       {{"收款人卡号", "62170001"}, {"收款人卡号(确认)", "62170001"}},
       "请输入转账金额"},
      {"amount left empty",
       1,
       {{"收款人卡号", "62170001"}, {"收款人卡号(确认)", "62170001"}, {"转账金额", ""}},
       SuperTransViewController::kNoAmount},
      {"amount zero",
       1,
       {{"收款人卡号", "62170001"}, {"收款人卡号(确认)", "62170001"}, {"转账金额", "0"}},
       SuperTransViewController::kNoAmount},
      // The keys "-" and a third decimal are refused as they are typed; text that arrives whole
      // meets the form's check.
      {"amount negative",
       1,
       {{"收款人卡号", "62170001"}, {"收款人卡号(确认)", "62170001"}, {"=转账金额", "-5"}},
       SuperTransViewController::kNoAmount},
      {"three decimals",
       1,
       {{"收款人卡号", "62170001"}, {"收款人卡号(确认)", "62170001"}, {"=转账金额", "1.234"}},
       SuperTransViewController::kNoAmount},
      {"fifteen-digit identity",
       0,
       {{"转出卡持卡人姓名", "张三"},
        {"转出卡持卡人身份证号", "110105491231002"},
        {"收款人姓名", "李四"},
        {"收款人卡号", "62170001"},
        {"收款人卡号(确认)", "62170001"},
        {"转账金额", "1"}},
       SuperTransViewController::kBadIdentity},
      {"a comma in the payee name",
       2,
       {{"收款人姓名", "李,四"},
        {"收款人卡号", "62170001"},
        {"收款人卡号(确认)", "62170001"},
        {"转账金额", "1"}},
       SuperTransViewController::kCommaInName},
  };
  for (const auto& c : cases) {
    openForm(c.kind);
    fill(c.rows);
    EXPECT_EQ(submitAndReadAlert(), c.message) << c.name;
    // Closes this case's alert before the next form opens, so the next round starts with nothing
    // in front of its rows.
    driver.press("知道了");
  }
}

TEST_F(TransfersTest, TheAmountIsReadExactlyAndShownWithTwoDecimals) {
  // The row keeps two forms of one amount: `content` is whole fen as text, and the text area shows
  // yuan with two decimals. Typing 12.5 gives "1250" and ￥12.50元, and 0.07 gives "7" without a
  // leading zero. Text with no number in it counts as 0 and is shown as ￥0.00元.
  auto form = openForm(1);
  struct Case {
    const char* typed;
    const char* content;
    const char* shown;
  };
  const Case cases[] = {{"12.5", "1250", "￥12.50元"},
                        {"10.5", "1050", "￥10.50元"},
                        {"0.07", "7", "￥0.07元"},
                        {"abc", "0", "￥0.00元"},
                        // Typed at the terminal, the amount is one paste: with a third decimal it
                        // is refused whole.
                        {"1.234", "0", "￥0.00元"}};
  for (const auto& c : cases) {
    auto* area = form->textViewOfRow(2);
    // Typing adds to what the area already holds, so the amount shown by the previous case has to
    // go first. Otherwise "10.5" would land behind "￥12.50元".
    area->setText("");
    fill({{"转账金额", c.typed}});
    EXPECT_EQ(form->listArray()[2].getString("content"), c.content) << c.typed;
    EXPECT_EQ(area->text(), c.shown) << c.typed;
  }
  // Left again without a change, the shown amount keeps its value.
  form->textViewOfRow(2)->setText("");
  fill({{"转账金额", "12.5"}});
  // On this second visit the area holds "￥12.50元" and not the "12.5" that was typed. Reading that
  // text like fresh input could end at 0, as "abc" does, so the form has to get 1250 back from its
  // own shown form.
  ASSERT_TRUE(driver.type("转账金额", "\n"));
  EXPECT_EQ(form->listArray()[2].getString("content"), "1250");
}

// A mistyped card number is corrected in place: `clear` empties a row's text area key by key.
TEST_F(TransfersTest, ARowIsClearedAndTypedAgain) {
  auto form = openForm(1);
  // The two card numbers differ in their last digit, 3 against 4, so submitting now would meet the
  // check for differing cards. The confirmation at the end therefore shows that the retyped row
  // replaced the old number and was not added to it.
  fill({{"收款人卡号", "6217000100020003"}, {"收款人卡号(确认)", "6217000100020004"}, {"转账金额", "1"}});
  auto cleared = driver.clearText("收款人卡号(确认)");
  ASSERT_TRUE(cleared) << cleared.error;
  EXPECT_EQ(form->textViewOfRow(1)->text(), "");
  fill({{"收款人卡号(确认)", "6217000100020003"}});
  // The text area shows the digits in groups of four, but `content` holds them without spaces. The
  // comparison of the two card rows and the number quoted in the confirmation rest on this plain
  // form.
  EXPECT_EQ(form->listArray()[1].getString("content"), "6217000100020003");
  EXPECT_EQ(submitAndReadAlert(), "您确定向银行卡卡号为：【6217000100020003】转账【￥1.00元】吗？");
}

TEST_F(TransfersTest, CardRowsGroupDigitsAndTakeTwentyAtMost) {
  auto form = openForm(1);
  ASSERT_TRUE(driver.type("收款人卡号", "1234567890123456"));
  // The group space comes with the next digit and not with the fourth one, so sixteen typed digits
  // end without a space.
  EXPECT_EQ(form->textViewOfRow(0)->text(), "1234 5678 9012 3456");
  // The 21st digit is refused once the group space before it is in.
  ASSERT_TRUE(driver.type("收款人卡号", "78901"));
  EXPECT_EQ(form->textViewOfRow(0)->text(), "1234 5678 9012 3456 7890 ");
  // The text now ends in "7890 ". The first backspace takes the trailing space and the second
  // takes the 0, which leaves nineteen digits, and the return key stores them without the spaces.
  ASSERT_TRUE(driver.type("收款人卡号", "\b\b\n"));
  EXPECT_EQ(form->listArray()[0].getString("content"), "1234567890123456789");
  // This helper puts a space behind each full group, the last one included, so its result for
  // sixteen digits ends in a space where the typed text did not.
  EXPECT_EQ(SuperTransViewController::perForthAddWhiteSpace2("1234567890123456"), "1234 5678 9012 3456 ");
  // Other rows take 25 characters, counted as characters (a Chinese name is not cut at 8).
  auto kind2 = openForm(2);
  std::string name;
  for (int i = 0; i < 26; ++i) name += "王";
  ASSERT_TRUE(driver.type("收款人姓名", name + "\n"));
  // The character 王 takes three bytes in UTF-8, so 25 characters are 75 bytes. A limit counted in
  // bytes would have stopped after eight of them.
  EXPECT_EQ(kind2->listArray()[0].getString("content"), name.substr(0, 25 * 3));
}

// The payee card read with the reader while the card row is still being edited: the number read
// fills both rows, whether the reader shows its waiting screen first or answers at once.
TEST_F(TransfersTest, ACardReadFillsBothCardRowsOverWhatIsBeingTyped) {
  const std::string pan = "6222600110012345678";
  auto route = std::make_shared<ScriptedHeadsetAudioRoute>();
  HeadsetAudioRoute::install(route);
  route->plug();
  ReaderAdapters::reset();
  auto reader = testing::ScriptedReaderAdapter::install(4);
  RQPOSManager::sharedRQPOSManager()->startDetect(4, [](int) {});
  idle();
  // The two rounds differ in when the number arrives. With `waits` the reader first reports that
  // it waits for a card, and the test answers after the app has gone idle. Without it the answer
  // comes from inside the request itself, before that call has returned.
  for (bool waits : {true, false}) {
    reader->onGetCardNo = [waits, pan](testing::ScriptedReaderAdapter& a) {
      if (waits)
        a.waitForCard();
      else
        a.didGetCardNo(pan);
    };
    auto form = openForm(1);
    // No return key here: the row is still being edited when the reader is asked. When that
    // editing ends, the leftover "1234" must not overwrite the number that was read.
    ASSERT_TRUE(driver.type("收款人卡号", "1234"));
    ASSERT_TRUE(driver.tap("cardSwipe"));
    idle();
    // Sent in the waiting round alone. In the other round the adapter has already answered, and a
    // second number would hide a failure to take the first.
    if (waits) reader->didGetCardNo(pan);
    idle();
    EXPECT_EQ(form->listArray()[0].getString("content"), pan) << waits;
    EXPECT_EQ(form->listArray()[1].getString("content"), pan) << waits;
    fill({{"转账金额", "1"}});
    EXPECT_EQ(submitAndReadAlert(), "您确定向银行卡卡号为：【" + pan + "】转账【￥1.00元】吗？") << waits;
    driver.press("取消");
  }
  ReaderAdapters::reset();
}

TEST_F(TransfersTest, ConfirmingWritesTheOrderOfEachKindOnce) {
  useOperator();
  // The order request is refused: the form stays and could be submitted again.
  operatorFake.reply("RequestOrder", R"({"respCode":"0099","respDesc":"暂不支持该交易"})");
  struct Case {
    int kind;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* message;
    const char* merchant;
    const char* remark;
  };
  // The remark is a list joined with commas. Kind 1 leaves its five fields empty, kind 2 puts the
  // payee's name in the first, and kind 0 adds the payer's identity and name behind those five. A
  // comma inside a name would shift the fields after it, which is why the form refuses one. The
  // lower-case x of the identity goes out as it was typed.
  const Case cases[] = {
      {1,
       {{"收款人卡号", "6217000012345678901"},
        {"收款人卡号(确认)", "6217000012345678901"},
        {"转账金额", "12.5"}},
       "您确定向银行卡卡号为：【6217000012345678901】转账【￥12.50元】吗？",
       "0007000002",
       ",,,,"},
      {2,
       {{"收款人姓名", "王五"},
        {"收款人卡号", "6217000012345678901"},
        {"收款人卡号(确认)", "6217000012345678901"},
        {"转账金额", "12.5"}},
       "您确定向银行卡卡号为：【6217000012345678901】的【王五】转账【￥12.50元】吗？",
       "0003000008",
       "王五,,,,"},
      {0,
       {{"转出卡持卡人姓名", "张三"},
        {"转出卡持卡人身份证号", "11010519491231002x"},
        {"收款人姓名", "王五"},
        {"收款人卡号", "6217000012345678901"},
        {"收款人卡号(确认)", "6217000012345678901"},
        {"转账金额", "12.5"}},
       "您确定向银行卡卡号为：【6217000012345678901】的【王五】转账【￥12.50元】吗？",
       "0002000005",
       "王五,,,,,11010519491231002x,张三"},
  };
  // Counts the order requests over all three rounds, because the operator fake keeps what earlier
  // rounds posted. Each round raises it by one and then checks the exact total.
  size_t posts = 0;
  for (const auto& c : cases) {
    auto form = openForm(c.kind);
    fill(c.rows);
    EXPECT_EQ(submitAndReadAlert(), c.message) << c.kind;
    ASSERT_TRUE(driver.press("取消"));
    EXPECT_FALSE(ModelRQOrder::shareModelOrder()->merchantId) << "cancel writes nothing";
    submitAndReadAlert();
    // Takes shared ownership of the alert, so that it still exists after the button has dismissed
    // it. The repeated dismissal below needs a live AlertView to pass in.
    auto confirm = driver.frontAlert()->shared_from_this();
    ASSERT_TRUE(driver.press("确定"));
    // A second dismissal of the confirmation hands nothing off again.
    form->alertView_didDismissWithButtonIndex(static_cast<AlertView&>(*confirm), 1);
    auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->merchantId, std::optional<std::string>(c.merchant));
    // The amount goes into the order as whole fen: 12.5 yuan typed is 1250.
    EXPECT_EQ(order->orderAmount, 1250);
    EXPECT_EQ(order->orderDesc, std::optional<std::string>("6217000012345678901"));
    EXPECT_EQ(order->orderRemark, std::optional<std::string>(c.remark));
    EXPECT_EQ(order->payTypeDics.size(), 1u);
    ASSERT_TRUE(waitForPosts("RequestOrder", ++posts));
    // The wait above is met once the expected number of posts is there. This exact comparison is
    // what would show an extra request caused by the repeated dismissal.
    EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), posts);
    driver.press("确定");
    ModelRQOrder::clearOrder();
    // The check after the next round's cancel expects no merchant in the shared order. It is
    // emptied here by hand, so that check cannot be upset by the value this round wrote.
    ModelRQOrder::shareModelOrder()->merchantId.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Trade records

TEST(TradeListCellTest, RowsShowSignedTwoDecimalAmountsAndPlaceholders) {
  struct Case {
    const char* name;
    Value record;
    const char* amount;
    Color colour;
    const char* balance;
    const char* date;
  };
  const Color in = Color::rgb255(0, 201, 87), out = Color::rgb255(255, 99, 71);
  // Tag 0 means money in (plus sign, green), tag 1 money out (minus sign, red), and other numbers
  // add no sign and stay black. A missing or unreadable tag counts as 0, so an empty record shows
  // "+0.00元". Amounts are rounded to two decimals, 0.005 becoming 0.01. The balance is shown as it
  // came, 12.5 and not 12.50, with "--" when there is none.
  const Case cases[] = {
      {"money in",
       Value::dict({{"amount", "12.5"},
                    {"payTag", "0"},
                    {"balance", "12.5"},
                    {"localDate", "20261213"},
                    {"localTime", "081530"}}),
       "+12.50元", in, "余额：12.5元", "2026-12-13 08:15:30"},
      {"money out", Value::dict({{"amount", "0.005"}, {"payTag", "1"}, {"balance", "3"}}), "-0.01元", out,
       "余额：3元", ""},
      {"neither", Value::dict({{"amount", "7"}, {"payTag", "2"}}), "7.00元", Color::black(), "余额：--元",
       ""},
      {"malformed", Value::dict({{"amount", "元"}, {"payTag", "x"}, {"localDate", "2026-12-13"}}), "+0.00元",
       in, "余额：--元", ""},
      // The number the text starts with counts, an exponent included.
      {"number then text", Value::dict({{"amount", " 12.5元"}, {"payTag", "2"}}), "12.50元", Color::black(),
       "余额：--元", ""},
      {"exponent", Value::dict({{"amount", "1e9"}, {"payTag", "2"}}), "1000000000.00元", Color::black(),
       "余额：--元", ""},
      {"small exponent", Value::dict({{"amount", "-1.5e-1x"}, {"payTag", "2"}}), "-0.15元", Color::black(),
       "余额：--元", ""},
      {"empty record", Value::dict(), "+0.00元", in, "余额：--元", ""},
      // The tag's integer value: a sign and leading digits count, what follows them does not.
      {"negative tag", Value::dict({{"amount", "1"}, {"payTag", "-1"}}), "1.00元", Color::black(),
       "余额：--元", ""},
      {"digits then letters", Value::dict({{"amount", "1"}, {"payTag", "2abc"}}), "1.00元", Color::black(),
       "余额：--元", ""},
      {"one then letters", Value::dict({{"amount", "1"}, {"payTag", "1x"}}), "-1.00元", out, "余额：--元",
       ""},
      {"number", Value::dict({{"amount", "1"}, {"payTag", int64_t{1}}}), "-1.00元", out, "余额：--元", ""},
      {"past fifteen digits", Value::dict({{"amount", "1e20"}, {"payTag", "2"}}),
       "100000000000000000000.00元", Color::black(), "余额：--元", ""},
      {"list as text", Value::dict({{"amount", "1"}, {"payTag", "2"}, {"balance", Value::array({"1"})}}),
       "1.00元", Color::black(), R"(余额：["1"]元)", ""},
      // The date and the time are joined as shown: a missing date leaves the time unread.
      {"time without date", Value::dict({{"amount", "1"}, {"payTag", "2"}, {"localTime", "20261213081530"}}),
       "1.00元", Color::black(), "余额：--元", ""},
  };
  for (const auto& c : cases) {
    // A new cell for each record, so a label that setItemInfo left alone would show up as wrong
    // and not carry over the previous record's text.
    TradeListCell cell;
    cell.setItemInfo(c.record);
    EXPECT_EQ(cell.amountLabel().text(), c.amount) << c.name;
    EXPECT_EQ(cell.amountLabel().textColor(), c.colour) << c.name;
    EXPECT_EQ(cell.balanceLabel().text(), c.balance) << c.name;
    EXPECT_EQ(cell.dateLabel().text(), c.date) << c.name;
  }
}

TEST_F(TransfersTest, TheDetailShowsElevenRowsWithMoneyFromDecimalText) {
  auto detail = std::make_shared<TradeRecordDetailViewController>();
  window = showInStack(detail);
  // The record is set after the screen is already on show, so the rows have to take their values
  // from it at this point and not just while the screen loads.
  detail->setDetailDic(Value::dict({{"transName", "转账"},
                                    {"bizAmount", "12.5"},
                                    {"balance", "87.505"},
                                    {"localDate", "20261213"},
                                    {"localTime", "081530"}}));
  ASSERT_EQ(detail->rows().size(), 11u);
  auto& table = detail->tableView();
  std::vector<std::string> values;
  for (int r = 0; r < 11; ++r)
    values.push_back(table.cellForRowAtIndexPath(IndexPath::of(r, 0))->detailTextLabel()->text());
  // Missing values differ by kind of row: text rows show "--", while the money row without a value
  // shows ￥0.00元. The balance 87.505 is rounded up at the half to 87.51. The last row joins date
  // and time into one text.
  EXPECT_EQ(values, (std::vector<std::string>{"转账", "--", "--", "--", "--", "--", "--", "￥12.50元",
                                              "￥0.00元", "￥87.51元", "2026-12-13 08:15:30"}));
}

TEST_F(TransfersTest, ATradeRowSignsAndColoursItsAmountByPayTag) {
  const Color green = Color::rgb255(0, 201, 87), red = Color::rgb255(255, 99, 71);
  struct Case {
    Value record;
    std::string amount;
    Color colour;
  } cases[] = {
      {Value::dict({{"amount", "12.5"}, {"payTag", "0"}}), "+12.50元", green},
      {Value::dict({{"amount", "12.5"}, {"payTag", "1"}}), "-12.50元", red},
      {Value::dict({{"amount", "12.5"}, {"payTag", "2"}}), "12.50元", Color::black()},
      {Value::dict({{"amount", "3"}}), "+3.00元", green},
      {Value::dict({{"amount", "x"}, {"payTag", "x"}}), "+0.00元", green},
  };
  for (const auto& c : cases) {
    TradeListCell cell;
    cell.setItemInfo(c.record);
    EXPECT_EQ(cell.amountLabel().text(), c.amount) << c.record.toJsonString();
    EXPECT_EQ(cell.amountLabel().textColor(), c.colour) << c.record.toJsonString();
  }
  TradeListCell cell;
  // A time of four digits does not complete the date text, so the label stays blank and shows no
  // half-read time. The balance does not depend on it and is still shown.
  cell.setItemInfo(Value::dict({{"balance", "12.5"}, {"localDate", "20261213"}, {"localTime", "0815"}}));
  EXPECT_EQ(cell.balanceLabel().text(), "余额：12.5元");
  EXPECT_EQ(cell.dateLabel().text(), "");
}

TEST_F(TransfersTest, RecordsComeTenAPageUntilTheLast) {
  useOperator();
  // Builds one reply with `count` records named r<from>, r<from+1> and so on. The names let the
  // test tell which page landed in the list, and isLast "1" marks the page after which no more may
  // be asked for.
  auto page = [](int from, int count, bool last) {
    std::string rows;
    for (int i = 0; i < count; ++i)
      rows += std::string(i ? "," : "") + R"({"transName":"r)" + std::to_string(from + i) +
              R"(","amount":"1","payTag":"1"})";
    return std::string(R"({"respCode":"0000","code":"0000","isLast":")") + (last ? "1" : "0") +
           R"(","resultBean":[)" + rows + "]}";
  };
  int served = 0;
  operatorFake.replyWith([&](const std::string& op, const std::string&) {
    // The answer depends on the order of the requests and not on the page they ask for: the first
    // and the fourth get records 0 to 9, the second gets 10 to 19, and the others get the last
    // five. The fourth is the pull down further on, which starts again from the first page.
    const int n = served++;
    return sim::TestReply::xml(testing::rspXml(op, n == 0 || n == 3 ? page(0, 10, false)
                                                   : n == 1         ? page(10, 10, false)
                                                                    : page(20, 5, true)));
  });
  auto list = std::make_shared<TradeRecordViewController>();
  window = showInStack(list);
  ASSERT_TRUE(waitForPosts("getTorvaDetailNew", 1));
  EXPECT_EQ(list->listArray.size(), 10u);
  size_t posts = 1;
  // The list grows by adding pages: 10 records, then 20, then 25 with the short last page.
  for (size_t expected : {20u, 25u}) {
    driver.advance(0.8);
    ASSERT_TRUE(list->tableView_()->userPullUp());
    ASSERT_TRUE(waitForPosts("getTorvaDetailNew", ++posts));
    EXPECT_EQ(list->listArray.size(), expected);
  }
  driver.advance(0.8);
  ASSERT_TRUE(list->tableView_()->userPullUp());
  driver.advance(0.8);
  // Still three requests: the pull after the last page was answered from what the list already
  // knew, with the notice checked below and without asking the server.
  EXPECT_EQ(operatorFake.postedOf("getTorvaDetailNew").size(), 3u);
  const auto messages = shortMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "没有更多信息"), messages.end());
  // Pull down: the first page replaces the list.
  ASSERT_TRUE(list->tableView_()->userPullDown());
  ASSERT_TRUE(waitForPosts("getTorvaDetailNew", 4));
  EXPECT_EQ(list->listArray.size(), 10u);
  EXPECT_EQ(list->listArray[0].getString("transName"), "r0");

  // Switched off, pulls up fetch nothing and leave the page where it was: switched on again, the
  // next pull up brings the second page, not the end-of-list notice.
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{TradeRecordViewController::kTradeSwitchKey, Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  for (int pull = 0; pull < 2; ++pull) {
    driver.advance(0.8);
    ASSERT_TRUE(list->tableView_()->userPullUp());
    driver.advance(0.8);
  }
  // The fourth request was the pull down, so neither pull made while switched off has added one. A
  // page number that moved without a fetch would make the list skip records later, hence the check
  // of currentPage as well.
  EXPECT_EQ(operatorFake.postedOf("getTorvaDetailNew").size(), 4u);
  EXPECT_EQ(list->currentPage, 0);
  ModelTradeControl::setModelTradeControlData(Value::dict());
  // Sets the script back so that the next request gets records 10 to 19. By now four requests have
  // been served, and without this the next one would get the short last page and the list would
  // hold 15 records, not 20.
  served = 1;
  ASSERT_TRUE(list->tableView_()->userPullUp());
  ASSERT_TRUE(waitForPosts("getTorvaDetailNew", 5));
  EXPECT_EQ(list->listArray.size(), 20u);
}

// ---------------------------------------------------------------------------------------------
// Sales slip

constexpr const char* kPrintInfo =
    "交易类型 转账,终端编号 FFFF0000000001,日期 2026-12-13,时间 08:15:30,持卡人卡号 622260*********5678,"
    "交易流水号 000601,订单号 20261213000001,金额 ￥12.50,参考号 123456789012";

// Adds a sales slip on top of a plain root screen. The root gives the slip a place to return to
// after saving, and lets a test cover the slip with another screen and come back to it.
class SalesSlipTest : public TransfersTest {
 protected:
  std::shared_ptr<OrderReceiptViewController> showSlip() {
    auto order = ModelRQOrder::shareModelOrder();
    // The shared order is filled before the slip is pushed, because the slip takes the payee's
    // card and the amount from it when it appears and the order is cleared after that. Print text,
    // signature and table rows are likewise set before the push.
    order->orderDesc = "6217000012345678901";
    order->orderAmount = 1250;
    root = std::make_shared<ViewController>();
    window = showInStack(root);
    slip = std::make_shared<OrderReceiptViewController>();
    slip->setPrintInfo(kPrintInfo);
    slip->setSignImg(media::Bitmap::filled(40, 20, {0, 0, 0, 255}));
    slip->setTableData({{"订单号", "20261213000001"}, {"参考号", "123456789012"}});
    root->navigationController()->pushViewController(slip, false);
    return slip;
  }
  std::string label(const std::string& outlet) { return slip->labelNamed(outlet)->text(); }
  std::shared_ptr<ViewController> root;
  std::shared_ptr<OrderReceiptViewController> slip;
};

TEST_F(SalesSlipTest, PrintItemsAreFoundByTheFirstNameHoldingTheKey) {
  OrderReceiptViewController slip;
  struct Case {
    const char* info;
    const char* key;
    const char* value;
  };
  // Entries are separated by commas, and a space parts the name from the value. The key may be
  // just a part of the name, so "时间" finds "交易时间" first and gives 09:00:00. An entry without a
  // value is passed over for the next match, a second space ends the value, and a key that is not
  // found gives empty text.
  const Case cases[] = {{kPrintInfo, "时间", "08:15:30"},
                        {"交易时间 09:00:00,时间 10:00:00", "时间", "09:00:00"},
                        {"交易类型,交易类型 消费", "交易类型", "消费"},
                        {"交易类型 消费 撤销", "交易类型", "消费"},
                        {"", "日期", ""},
                        {kPrintInfo, "没有", ""}};
  for (const auto& c : cases) {
    slip.setPrintInfo(c.info);
    EXPECT_EQ(slip.getValueFromPrintInfoByKey(c.key), c.value) << c.info << " / " << c.key;
  }
}

TEST_F(SalesSlipTest, TheSlipKeepsTheOrderItFirstSawAndMasksCards) {
  auto& place = VKLocation::sharedVKLocation();
  Location fix;
  fix.coordinate = {31.2304, 121.4737};
  // The place has to be known before the slip is shown, because the map is centred from it. The
  // assertion that follows makes sure the fix was taken, so the later comparison is not one unset
  // position against another.
  place.locationManagerDidUpdateLocations(place.locationManager(), {fix});
  ASSERT_NE(place.latitudeStr(), "0.0");
  showSlip();
  // The payee's card keeps its first six and last four characters: 19 digits become 621700, nine
  // stars and 8901. The paying card is already masked in the print text and is shown as it stands.
  // The time label joins the date and the time of two separate entries.
  const std::pair<const char*, const char*> shown[] = {{"transTypeLabel", "转账"},
                                                       {"transSiteNoLabel", "FFFF0000000001"},
                                                       {"transTimeLabel", "2026-12-13 08:15:30"},
                                                       {"paymentAccountLabel", "622260*********5678"},
                                                       {"receiveAccountLabel", "621700*********8901"},
                                                       {"transAmountLabel", "12.50"},
                                                       {"transSerialLabel", "000601"}};
  for (const auto& [outlet, text] : shown) EXPECT_EQ(label(outlet), text) << outlet;
  EXPECT_EQ(slip->receiptTbl().numberOfRowsInSection(0), 2) << "the rows show on the first appearance";
  EXPECT_FALSE(ModelRQOrder::shareModelOrder()->orderDesc) << "the order is cleared once shown";
  EXPECT_FALSE(slip->mapView().isScrollEnabled());
  // The map is centred on the place of payment.
  EXPECT_DOUBLE_EQ(slip->mapView().region().latitude, std::stod(place.latitudeStr()));
  EXPECT_DOUBLE_EQ(slip->mapView().region().longitude, std::stod(place.longitudeStr()));
  // A screen above it and back: the same account and amount.
  root->navigationController()->pushViewController(std::make_shared<ViewController>(), false);
  // Coming back makes the slip appear a second time, now with the shared order already cleared.
  // Account and amount must come from what the slip kept from its first appearance; reading the
  // order again would lose them.
  root->navigationController()->popViewControllerAnimated(false);
  EXPECT_EQ(label("receiveAccountLabel"), "621700*********8901");
  EXPECT_EQ(label("transAmountLabel"), "12.50");
  EXPECT_EQ(slip->receiptTbl().numberOfRowsInSection(0), 2);
  // Rows show description and result on alternating bands: clear, then white.
  const std::tuple<int, const char*, const char*, Color> rows[] = {
      {0, "订单号", "20261213000001", Color::clear()}, {1, "参考号", "123456789012", Color::white()}};
  for (const auto& [row, desc, result, band] : rows) {
    auto* cell =
        dynamic_cast<OrderReceiptCell*>(slip->receiptTbl().cellForRowAtIndexPath(IndexPath::of(row, 0)));
    ASSERT_TRUE(cell) << row;
    EXPECT_EQ(cell->descLabel().text(), desc);
    EXPECT_EQ(cell->resultLabel().text(), result);
    EXPECT_EQ(cell->bgview().backgroundColor(), band) << row;
  }
}

TEST_F(SalesSlipTest, SavingPutsThePageInTheAlbumAndEndsAtTheRoot) {
  showSlip();
  ASSERT_TRUE(driver.tap("保存"));
  // The file is written off the main thread; a second tap meanwhile saves nothing more.
  EXPECT_TRUE(slip->isSaving());
  EXPECT_TRUE(slip->savedPath().empty());
  // This tap falls while the first save is still running. The count of files in the album below
  // must be 1, which shows that it started no second save.
  ASSERT_TRUE(driver.tap("保存"));
  ASSERT_TRUE(waitFor([&] { return !slip->isSaving(); }));
  ASSERT_FALSE(slip->savedPath().empty());
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(media::ImagePickerDevice::savedPhotosAlbumFolder()),
                    std::filesystem::directory_iterator()),
      1);
  // A find that may match at position 0 alone, so this checks that the saved path lies under the
  // album folder.
  EXPECT_EQ(slip->savedPath().rfind(media::ImagePickerDevice::savedPhotosAlbumFolder(), 0), 0u);
  auto picture = media::decodeImageFile(slip->savedPath());
  ASSERT_TRUE(picture);
  // The picture has two pixels to a point, so 640 by 1008 pixels are a page of 320 by 504 points.
  // The marker's position further down is doubled for the same reason.
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 1008);
  // The title's text is drawn (dark pixels on its row), the map's marker is red.
  size_t dark = 0;
  for (int y = 16; y < 60; ++y)
    for (int x = 0; x < picture->width; ++x)
      if (auto p = picture->pixel(x, y); p.r < 100 && p.g < 100 && p.b < 100) ++dark;
  // The loop covers pixel rows 16 to 59, where the title is drawn. The limit is well above a few
  // stray pixels but does not tie the test to the exact shapes of the font.
  EXPECT_GT(dark, 200u);
  const auto& map = slip->mapView().frame();
  auto marker = picture->pixel(static_cast<int>((map.midX()) * 2), static_cast<int>((map.midY()) * 2));
  EXPECT_GT(marker.r, 180);
  EXPECT_LT(marker.g, 80);
  EXPECT_EQ(driver.topScreen(), root.get());

  // An album that cannot be written: the message, and the slip stays.
  showSlip();
  const std::string folder = media::ImagePickerDevice::savedPhotosAlbumFolder();
  std::filesystem::remove_all(folder);
  // A plain file now stands where the album folder was, so the folder cannot be created again and
  // the write has to fail. Removing the folder alone would not be enough if saving creates it.
  writeFile(Paths::join(Paths::home(), "Media"), "DCIM", "not a folder");
  ASSERT_TRUE(driver.tap("保存"));
  ASSERT_TRUE(waitFor([&] { return !slip->isSaving(); }));
  const auto messages = shortMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), OrderReceiptViewController::kSaveFailed),
            messages.end());
  // After a failed save the slip is still in front and is no longer saving, so the person can try
  // again. After a good save the root was on top.
  EXPECT_EQ(driver.topScreen(), slip.get());
}

// ---------------------------------------------------------------------------------------------
// Terminal collection and my card reader

TEST_F(TransfersTest, ATerminalIsPaidOnlyAfterAnAcceptedStatusWithABooking) {
  auto screen = std::make_shared<PayDeviceViewController>();
  window = showInStack(screen);
  // Builds an accepted status reply. `termDevType2` carries the amount booked as fen in text, so
  // "2550" is ￥25.50元, and `branchremark` is the text that ends up as the order's description.
  auto reply = [](const char* flag, const char* fen) {
    return Value::dict({{"application", "RQGetPsamStatus.Rsp"},
                        {"respCode", "0000"},
                        {"flag", flag},
                        {"branchname", "沙箱服务网点"},
                        {"termDevType2", fen},
                        {"branchremark", "FFFF000000000001"}});
  };
  struct Case {
    const char* name;
    const char* flag;
    const char* fen;
    std::optional<std::string> merchant;  // nullopt: no order
  };
  // Flags 1 and 3 both lead to a payment but under different merchant numbers. An amount of 0, or
  // one that is not a whole number of fen such as "25.5", leaves the order without a merchant even
  // though the status was accepted.
  const Case cases[] = {{"nothing accepted yet", nullptr, nullptr, std::nullopt},
                        {"flag 1", "1", "2550", "0009000001"},
                        {"flag 3", "3", "2550", "0011000001"},
                        {"nothing booked", "1", "0", std::nullopt},
                        {"an amount that is no number", "1", "25.5", std::nullopt}};
  for (const auto& c : cases) {
    // Each round starts with an order from another kind of business in the shared place. A paid
    // terminal has to replace its type and drop its c2corderid; otherwise the payment would go out
    // carrying parts of the enquiry.
    auto stale = ModelRQOrder::beginHandOff();
    stale->orderType = 2;  // a balance enquiry's order left behind
    stale->c2corderid = std::string("G1");
    auto fresh = std::make_shared<PayDeviceViewController>();
    window = showInStack(fresh);
    // The first case passes no reply at all, so submitting is tried on a screen that has not yet
    // been told anything.
    if (c.flag) fresh->handleRQGetPsamStatus(reply(c.flag, c.fen));
    fresh->submitAction();
    auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->merchantId, c.merchant) << c.name;
    if (c.merchant) {
      EXPECT_EQ(order->orderAmount, 2550) << c.name;
      EXPECT_EQ(order->orderType, 1) << c.name;
      EXPECT_FALSE(order->c2corderid) << c.name;
      EXPECT_EQ(order->orderDesc, std::optional<std::string>("FFFF000000000001")) << c.name;
      EXPECT_EQ(fresh->listArray()[2].getString("content"), "2550");
      TableView table(Rect(0, 0, 320, 480));
      EXPECT_EQ(fresh->tableView_cellForRowAtIndexPath(table, {0, 2})->detailTextLabel()->text(),
                "￥25.50元");
    }
  }
}

TEST_F(TransfersTest, TheTerminalRowsShowOnlyForASixteenCharacterSerial) {
  useOperator();
  auto reader = plugInScriptedReader();
  operatorFake.reply("RQGetPsamStatus",
                     R"({"respCode":"0000","flag":"1","termDevType2":"2550","branchname":"沙箱服务网点"})");
  struct Case {
    const char* name;
    const char* serial;
    int rows;  // of section 0; section 1 has one row whenever it has any
  };
  const Case cases[] = {{"15 characters", "880000012345678", 0},
                        {"16 characters", "8800000123456789", 3},
                        {"17 characters", "88000001234567890", 0}};
  size_t posts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader->serial = c.serial;
    auto screen = std::make_shared<PayDeviceViewController>();
    window = showInStack(screen);
    ASSERT_TRUE(waitForPosts("RQGetPsamStatus", ++posts));  // asked whatever the serial's length
    // The post being counted does not mean its answer has been handled. Waiting for the flag makes
    // sure of that, so 0 rows for 15 or 17 characters comes from the serial's length and not from
    // a reply still on its way.
    ASSERT_TRUE(waitFor([&] { return screen->flag() == 1; }));
    EXPECT_EQ(screen->listArray()[0].getString("content"), c.serial);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), c.rows);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), c.rows ? 1 : 0);
  }

  // "付款" again while the serial read is pending: only the newer read asks the server.
  reader->serialAnswer = testing::ScriptedReaderAdapter::SerialAnswer::Silent;
  auto screen = std::make_shared<PayDeviceViewController>();
  window = showInStack(screen);
  driver.runUntilIdle();
  reader->serialAnswer = testing::ScriptedReaderAdapter::SerialAnswer::Serial;
  screen->refreshAction();  // the button's action (the busy overlay keeps a finger off the bar)
  ASSERT_TRUE(waitForPosts("RQGetPsamStatus", ++posts));
  driver.runUntilIdle();
  // Running until idle gives a request from the older read the chance to turn up, and the exact
  // count then shows that there was none.
  EXPECT_EQ(operatorFake.postedOf("RQGetPsamStatus").size(), posts);
}

TEST_F(TransfersTest, ATerminalStatusRefusedOrOfAnotherFlagSaysWhyAndLeaves) {
  auto reader = plugInScriptedReader();
  struct Case {
    const char* name;
    std::optional<Value> reply;  // nullopt: the reader cannot read its serial
    const char* message;
  };
  // Each reply carries different words in `respDesc` and `describe`, so the message shows which
  // one was used. A refused respCode gives `respDesc`, even with flag 1 beside it. An accepted
  // respCode with flag 0 or 2 gives `describe`.
  const Case cases[] = {
      {"serial read failed", std::nullopt, kSerialFailedText},
      {"refused",
       Value::dict({{"respCode", "0024"}, {"respDesc", "终端已停用"}, {"flag", "1"}, {"describe", "-"}}),
       "终端已停用"},
      {"flag 0",
       Value::dict(
           {{"respCode", "0000"}, {"respDesc", "查询成功"}, {"flag", "0"}, {"describe", "该终端未登记"}}),
       "该终端未登记"},
      {"flag 2",
       Value::dict(
           {{"respCode", "0000"}, {"respDesc", "查询成功"}, {"flag", "2"}, {"describe", "终端待审核"}}),
       "终端待审核"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<ViewController>();
    window = showInStack(root);
    // For the cases with a reply the reader stays silent, so the screen's own status request does
    // not get in the way and the reply handed in below is the one it acts on. The case without a
    // reply makes the serial read itself fail.
    reader->serialAnswer = c.reply ? testing::ScriptedReaderAdapter::SerialAnswer::Silent
                                   : testing::ScriptedReaderAdapter::SerialAnswer::Failure;
    const size_t before = driver.alerts().size();
    auto screen = std::make_shared<PayDeviceViewController>();
    driver.topNavigationController()->pushViewController(screen, false);
    driver.runUntilIdle();
    // A failed read leaves no reader detected: the next screens meet the reader chooser.
    if (auto* presented = window->rootViewController()->presentedViewController())
      presented->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
    if (c.reply) screen->handleRQGetPsamStatus(*c.reply);
    // Exactly one alert more than before: the failure is told, and told once.
    ASSERT_EQ(driver.alerts().size(), before + 1);
    if (!c.reply) {  // the busy indicator went with the failed read
      EXPECT_EQ(MsgHelp::defaultMsgHelp()->heldOverlay(), nullptr);
    }
    EXPECT_EQ(driver.alerts().back().title, "提示");
    EXPECT_EQ(driver.alerts().back().message, c.message);
    // The flag stays 0 in all four cases, also for the refused reply that carried 1. Pressing the
    // alert's button then takes the screen off and leaves the root on top.
    EXPECT_EQ(screen->flag(), 0);
    ASSERT_TRUE(driver.press("确定"));
    driver.runUntilIdle();
    EXPECT_EQ(driver.topScreen(), root.get()) << driver.screenText();
  }
}

TEST_F(TransfersTest, BoundReadersListTheirCardsAndARefusalSaysWhy) {
  useOperator();
  operatorFake.reply(
      "QueryBindTerminalAndCard",
      R"({"respCode":"0000","resultBean":[)"
      R"({"terminalId":"FFFF000000000001","bindCards":[{"bankId":"622260","cardNo":"622260*********5678"},)"
      R"({"bankId":"","cardNo":"dropped"},{"bankId":"../x","cardNo":"621700*********8901"},)"
      R"({"cardNo":"622588*********1234"}]},)"
      R"({"terminalId":"8123456789012345","bindCards":[]}]})");
  auto screen = std::make_shared<UserSwipeCardController>();
  window = showInStack(screen);
  ASSERT_TRUE(waitForPosts("QueryBindTerminalAndCard", 1));
  // One inner list for each reader, with the reader itself first and its cards behind it. The card
  // whose bankId is empty is dropped, while the one that has no bankId at all is kept, so the
  // first list has four entries.
  ASSERT_EQ(screen->swipeCardList().size(), 2u);
  EXPECT_EQ(screen->swipeCardList()[0].size(), 4u);  // the reader, three cards (one without a bank)
  EXPECT_EQ(screen->swipeCardList()[1].size(), 1u);  // a reader without cards
  EXPECT_TRUE(driver.screenContains("622260*********5678")) << driver.screenText();
  const std::pair<const char*, const char*> pictures[] = {{"622260", "bank_622260.jpg"},
                                                          {"../x", "bank_default.jpg"},
                                                          {"999999", "bank_default.jpg"},
                                                          {"", "bank_default.jpg"}};
  // A bank with a picture of its own gets the file named after its id. An unknown id, an empty
  // one, or one that is not a plain number gets the default picture.
  for (const auto& [bank, picture] : pictures)
    EXPECT_EQ(UserSwipeCardController::bankPictureName(bank), picture) << bank;

  // Takes the place of the earlier reply for the second screen. The refusal leaves that screen's
  // list empty, and its respDesc is shown as a short message.
  operatorFake.reply("QueryBindTerminalAndCard", R"({"respCode":"0024","respDesc":"账户不符"})");
  auto refused = std::make_shared<UserSwipeCardController>();
  window = showInStack(refused);
  ASSERT_TRUE(waitForPosts("QueryBindTerminalAndCard", 2));
  EXPECT_EQ(refused->swipeCardList().size(), 0u);
  const auto messages = shortMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "账户不符"), messages.end());
}

}  // namespace
}  // namespace lumo

