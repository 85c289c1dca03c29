// The card-service screens against an in-process operator: the repayment form's card check and
// checks, the order it hands to the payment flow (once), the saved-card list's removals and the
// new-card form's checks and repayment day; the payee list and the transfer order of both kinds.
#include <algorithm>
#include <functional>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Device.h"
#include "platform/ui/Bars.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/NavigationController.h"
#include "services/CreditCardAddViewController.h"
#include "services/CreditCardListViewController.h"
#include "services/CreditCardTableViewController.h"
#include "services/CreditcardPaymentViewController.h"
#include "services/JXCardCell.h"
#include "services/TransferCardAddViewController.h"
#include "services/TransferCardTableViewController.h"
#include "services/TransferViewController.h"
#include "support/AppTest.h"
#include "withdrawal/CreditCardCell.h"

namespace lumo {
namespace {

using platform::Value;

// Sixteen digits, so it clears the twelve-digit minimum that the short-number cases probe. The
// repayment order is expected to carry it unchanged as its orderDesc.
constexpr const char* kSvTestCard = "6225880012345675";

// Screens are driven either through their own methods or through `driver`, and answers from the
// operator reach them during idle(). A check placed between an action and idle() therefore sees
// the state before the answer, which is how the removal and double-tap tests look at the moment in
// between.
class ServicesScreensTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
  }
  // The title of the list's right bar button.
  static std::string rightTitle(platform::ViewController& screen) {
    auto item = screen.navigationItem().rightBarButtonItem();
    // The title belongs to a Button that is the bar item's custom view, not to the item itself. A
    // bar with no item, or with another kind of view in it, gives an empty string, so "" in a test
    // means that no titled button is there.
    auto* button = item ? dynamic_cast<platform::Button*>(item->customView().get()) : nullptr;
    return button ? button->currentTitle() : std::string();
  }
  // The animations recorded since `mark`, as "duration curve".
  static std::vector<std::string> animationsSince(uint64_t mark) {
    std::vector<std::string> out;
    // Events of other kinds are dropped. The result is compared as a whole list, so an extra
    // animation fails a test just as a missing one does.
    for (const auto& e : platform::EventRecorder::since(mark))
      if (e.kind == "animation") out.push_back(e.detail);
    return out;
  }
  // `screen` pushed above a plain root, as the list pushes the forms.
  void push(platform::ViewControllerRef screen) {
    auto root = std::make_shared<LumoViewController>("root");
    showInStack(root);
    root->navigationController()->pushViewController(std::move(screen), false);
    idle();
  }
  bool alerted(const std::string& titleAndMessage) const {
    // Each entry joins title and message with a slash, as in "提示/请输入持卡人姓名!", and has to match in
    // full. An alert that was answered with a button no longer counts, so a table-driven test can
    // expect its absence in the row after one that showed it.
    auto m = alertMessages();
    return std::find(m.begin(), m.end(), titleAndMessage) != m.end();
  }
  // A repayment form whose card check answers `checkReply`.
  std::shared_ptr<CreditcardPaymentViewController> form(const std::string& checkReply,
                                                        const std::string& number = kSvTestCard,
                                                        const std::string& day = "") {
    // An empty checkReply stands for an answer that cannot be parsed. This handler ignores the
    // operation's name and gives the broken XML to whatever is asked, while the branch below sets
    // an answer for the card check alone.
    if (checkReply.empty())
      operatorFake.replyWith(
          [](const std::string&, const std::string&) { return sim::TestReply::xml("<Zoral"); });
    else
      operatorFake.reply("QueryCreditInfo", checkReply);
    auto screen = std::make_shared<CreditcardPaymentViewController>();
    ModelBankCard card;
    card.cardCardNo = number;
    card.cardUserName = "陈七";
    card.repaymentDate = day;
    // The card has to be set before the screen is shown, because showing the screen sends the
    // check and the check carries this name as realName.
    screen->setTheCreditCard(card);
    showInStack(screen);
    idle();
    return screen;
  }
};

// payMode "01" confirms real-time repayment, and "02" disables it and selects the ordinary kind.
// With no payMode, or no readable answer, real-time stays enabled and selected but unconfirmed, so
// nextStep() asks before it hands the order over.
TEST_F(ServicesScreensTest, TheCardCheckDecidesTheRepaymentKindAndTheConfirmation) {
  const struct {
    const char* reply;
    bool realtimeEnabled;
    bool asks;              // "本卡暂不支持实时还款，是否继续？"
    const char* productId;  // after "确定" where asked
    const char* day;        // empty for a card of the server list
    const char* typedName;  // the holder's name as edited on the form, or none
    const char* remark;
  } cases[] = {
      // No readable reply (first: later rows answer the check by name).
      {"", true, true, "0000000000", "28", nullptr, "陈七,,,,28"},
      {R"({"respCode":"0000","payMode":"01"})", true, false, "0000000000", "28", nullptr, "陈七,,,,28"},
      {R"({"respCode":"0000","payMode":"02"})", false, false, "0000000001", "28", nullptr, "陈七,,,,28"},
      {R"({"respCode":"0000"})", true, true, "0000000000", "28", nullptr, "陈七,,,,28"},
      {R"({"respCode":"0000","payMode":"01"})", true, false, "0000000000", "", "陈小七", "陈小七,,,,"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The order is one shared object. Without clearing it, the values left by the previous row
    // could satisfy the expectations of this one.
    ModelRQOrder::clearOrder();
    auto screen = form(c.reply, kSvTestCard, c.day);
    // The check always sends the card's stored name.
    EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("QueryCreditInfo").back(), "realName"), "陈七");
    // The name is edited after the check has gone out. The last row thus shows the two uses apart:
    // the check sent "陈七", while the order remark carries "陈小七".
    if (c.typedName) screen->cardNameTxt()->setText(c.typedName);
    if (!*c.reply) {
      EXPECT_TRUE(said("网络错误，请稍后重试"));
    }
    // realtime() tells what the check confirmed, not which button is lit. For the reply without
    // payMode it is false although the real-time button is enabled and selected.
    EXPECT_EQ(screen->realtime(), !c.asks && c.realtimeEnabled);
    EXPECT_EQ(screen->realtimePayment()->isEnabled(), c.realtimeEnabled);
    EXPECT_EQ(screen->notRealtimePayment()->isSelected(), !c.realtimeEnabled);
    // Exactly one of the two kinds is selected, whatever the check answered.
    EXPECT_NE(screen->realtimePayment()->isSelected(), screen->notRealtimePayment()->isSelected());
    screen->moneyTxt()->setText("12.34");
    const size_t alertsBefore = alertMessages().size();
    screen->nextStep();
    idle();
    EXPECT_EQ(alerted("提示/本卡暂不支持实时还款，是否继续？"), c.asks);
    if (c.asks) {
      // Comparing with the count from before the tap proves that one tap raises a single question
      // and no second alert beside it.
      EXPECT_EQ(alertMessages().size(), alertsBefore + 1);
      // "取消" hands nothing off and leaves the selection as it was.
      const size_t ordered = operatorFake.postedOf("RequestOrder").size();
      ASSERT_TRUE(driver.press("取消").ok);
      idle();
      EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), ordered);
      EXPECT_TRUE(screen->realtimePayment()->isSelected());
      screen->nextStep();
      idle();
      ASSERT_TRUE(driver.press("确定").ok);
      idle();
    }
    auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->merchantId, std::optional<std::string>("0002000001"));
    EXPECT_EQ(order->productId, std::optional<std::string>(c.productId));
    // The amount is held as a whole number of hundredths of a yuan, so the typed "12.34" becomes
    // 1234.
    EXPECT_EQ(order->orderAmount, 1234);
    EXPECT_EQ(order->orderDesc, std::optional<std::string>(kSvTestCard));
    // The remark is five fields joined by commas, with the holder's name first and the repayment
    // day last: "陈七,,,,28" has three empty fields between them. A comma inside the name would
    // shift the later fields, which is why the form refuses such a name.
    EXPECT_EQ(order->orderRemark, std::optional<std::string>(c.remark));
    EXPECT_EQ(order->orderType, 1u);
    EXPECT_FALSE(order->needHandsign);
    EXPECT_EQ(order->payTypeDics.getString("0000000"), "刷卡支付");
    // Repayment offers one way to pay. The size is checked as well as the entry, so a second
    // payment type slipping into the order would fail here.
    EXPECT_EQ(order->payTypeDics.asDict().size(), 1u);
  }
}

TEST_F(ServicesScreensTest, TheRepaymentFormRefusesBadInputAndSendsNothing) {
  // Twelve digits are the shortest card number the form accepts, so the rows below fail on their
  // name or amount alone. The card with eleven digits further down fails on its number.
  auto screen = form(R"({"respCode":"0000","payMode":"01"})", "622588001234");
  const struct {
    const char* name;
    const char* yuan;
    const char* alert;    // title/message, or none
    const char* message;  // short message, or none
  } cases[] = {{"", "1", "提示/请输入持卡人姓名!", nullptr},
               {"陈,七", "1", "提示/姓名中不能包含逗号“,”", nullptr},
               {"陈七", "0.001", nullptr, "请输入正确的金额!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->cardNameTxt()->setText(c.name);
    // 0.001 yuan is a tenth of the smallest unit an order can hold, so it has to be refused like a
    // missing amount instead of becoming an order for nothing.
    screen->moneyTxt()->setText(c.yuan);
    screen->nextStep();
    idle();
    if (c.alert) {
      EXPECT_TRUE(alerted(c.alert));
    }
    if (c.message) {
      EXPECT_TRUE(said(c.message));
    }
  }
  auto shortCard = form(R"({"respCode":"0000","payMode":"01"})", "62258800123");
  shortCard->moneyTxt()->setText("1");
  shortCard->nextStep();
  idle();
  EXPECT_TRUE(alerted("提示/请输入信用卡卡号!"));
  // The count covers the whole test, so this one check stands for the three bad rows and for the
  // short card number.
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
}

TEST_F(ServicesScreensTest, ASecondTapWhileTheOrderIsRequestedDoesNothing) {
  auto screen = form(R"({"respCode":"0000","payMode":"01"})");
  operatorFake.reply("RequestOrder", R"({"respCode":"0099","respDesc":"暂不支持该交易"})");
  screen->moneyTxt()->setText("5");
  // There is no idle() between the two taps, so the second arrives while the first order request
  // is still unanswered. With idle() between them the test would see two separate, permitted
  // requests.
  screen->nextStep();
  screen->nextStep();
  idle();
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u);
  // The refused order lets the form be submitted again.
  screen->nextStep();
  idle();
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 2u);
  // An order request the trade switch stops is never answered: the button works again at once.
  const std::string key = "RequestOrder.Req_0000000000_0002000001";
  // The switch entry is found by operation, product and merchant: 0000000000 is the product of
  // real-time repayment and 0002000001 the repayment merchant, the same values the order test
  // expects. Status "1" stops the request before it is posted.
  ModelTradeControl::setModelTradeControlData(
      Value::dict({{key, Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  screen->nextStep();
  idle();
  // The switch data is shared by the whole program, so it is emptied before the next tap.
  // Otherwise that tap would be stopped too and would prove nothing about the button.
  ModelTradeControl::setModelTradeControlData(Value::dict());
  screen->nextStep();
  idle();
  // Three after four completed rounds of tapping: the round stopped by the switch posted nothing,
  // and the one after it went through.
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 3u);
  // An order request answered under another operation's name never calls the form back either.
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    return sim::TestReply::xml(
        testing::rspXml(op == "RequestOrder" ? "QueryCreditInfo" : op, R"({"respCode":"0000"})"));
  });
  screen->nextStep();
  idle();
  screen->nextStep();
  idle();
  // Both taps were posted, which takes the count from three to five. Had the misnamed answer left
  // the form waiting for its order, the second tap would have been swallowed and the count would
  // be four.
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 5u);
}

TEST_F(ServicesScreensTest, ARefusedCardCheckClosesTheFormTwoSecondsLater) {
  // A root is needed beneath the form. Closing the form pops it, and the test recognises this by
  // another screen being on top.
  auto root = std::make_shared<LumoViewController>("root");
  showInStack(root);
  operatorFake.reply("QueryCreditInfo", R"({"respCode":"0071","respDesc":"该卡不是有效的信用卡"})");
  auto screen = std::make_shared<CreditcardPaymentViewController>();
  root->navigationController()->pushViewController(screen, false);
  idle();
  EXPECT_TRUE(said("该卡不是有效的信用卡"));
  // Still on top once the refusal has arrived, which proves that the closing waits for the delay
  // and does not come with the message.
  EXPECT_EQ(driver.topScreen(), screen.get());
  platform::Clock::advance(platform::seconds(2.0));
  idle();
  EXPECT_NE(driver.topScreen(), screen.get());
}

// A removal takes the row out at once and sends the request afterwards. A plain refusal brings the
// same record back to its old index, so the table agrees with the server again without another
// fetch.
TEST_F(ServicesScreensTest, TheListShowsEveryRecordAndPutsBackARefusedRemoval) {
  operatorFake.reply(
      "GetBankCardList2",
      R"({"respCode":"0000","resultBean":[{"cardIdx":"900000001","name":"陈七","accountNo":"6225880012345675"},)"
      R"({"cardIdx":"900000002","name":"周八","accountNo":"6225880076543215"}]})");
  operatorFake.reply("BankCardUnBind", R"({"respCode":"0076","respDesc":"银行卡不存在"})");
  auto list = std::make_shared<CreditCardTableViewController>();
  showInStack(list);
  idle();
  EXPECT_EQ(rightTitle(*list), "编辑");
  ASSERT_EQ(list->tableData().size(), 2u);
  // The credit cards and the payees come from the same operation and are told apart by bindType:
  // "04" here, "02" in the payee list's test.
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("GetBankCardList2").back(), "bindType"), "04");
  list->editCardClick();
  EXPECT_TRUE(list->tblView()->isEditing());
  EXPECT_EQ(rightTitle(*list), "完成");
  ASSERT_TRUE(driver.deleteRow(0, 1).ok);
  // Looked at before idle(): the row is already gone although the server has not answered yet.
  ASSERT_EQ(list->tableData().size(), 1u);
  idle();
  ASSERT_EQ(list->tableData().size(), 2u);
  EXPECT_EQ(list->tableData()[1].cardIdx, std::optional<std::string>("900000002"));
  EXPECT_TRUE(said("银行卡不存在"));
  list->editCardClick();
  EXPECT_EQ(rightTitle(*list), "编辑");
  // An empty list empties the table.
  operatorFake.reply("GetBankCardList2", R"({"respCode":"0000"})");
  // This reply has no resultBean at all. It has to count as a list without cards, not as a reason
  // to keep the old rows.
  list->refresh();
  idle();
  EXPECT_TRUE(list->tableData().empty());
}

// A removal whose answer is lost or unreadable may have happened on the server: the list is asked
// for again instead of the row being put back (a plain refusal puts it back, above).
TEST_F(ServicesScreensTest, ARemovalWithoutAnAnswerAsksForTheListAgain) {
  const struct {
    const char* name;
    bool payees;
    sim::TestReply answer;
  } cases[] = {{"credit cards, answer lost", false, sim::TestReply::drop()},
               {"credit cards, answer unreadable", false, sim::TestReply::xml("<Zoral")},
               {"payees, answer lost", true, sim::TestReply::drop()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's cards: the removal is applied before its answer goes astray.
    auto cards =
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"900000001", "900000002"});
    // The handler stays installed after the loop pass that created it, so it shares ownership of
    // the card list. `c` refers to a row of `cases`, which lasts as long as the test body.
    operatorFake.replyWith([cards, &c](const std::string& op, const std::string& posted) {
      if (op == "BankCardUnBind") {
        const std::string idx = testing::fieldOf(posted, "cardIdx");
        cards->erase(std::remove(cards->begin(), cards->end(), idx), cards->end());
        return c.answer;
      }
      // The list answer is built from the cards still held, so a fetch after the removal shows one
      // record. The comma goes in front of every record but the first, and with no cards left the
      // array is simply empty.
      std::string rows;
      for (const auto& idx : *cards)
        rows += std::string(rows.empty() ? "" : ",") + R"({"cardIdx":")" + idx +
                R"(","accountNo":"62258800)" + idx + R"(","name":"陈七"})";
      return sim::TestReply::xml(testing::rspXml(op, R"({"respCode":"0000","resultBean":[)" + rows + "]}"));
    });
    // The payee list derives from the credit-card list, so one pointer type and one set of
    // expectations cover both.
    std::shared_ptr<CreditCardTableViewController> list;
    if (c.payees)
      list = std::make_shared<TransferCardTableViewController>();
    else
      list = std::make_shared<CreditCardTableViewController>();
    showInStack(list);
    idle();
    ASSERT_EQ(list->tableData().size(), 2u);
    const size_t asked = operatorFake.postedOf("GetBankCardList2").size();
    list->editCardClick();
    ASSERT_TRUE(driver.deleteRow(0, 0).ok);
    idle();
    EXPECT_EQ(operatorFake.postedOf("GetBankCardList2").size(), asked + 1);
    // One row, as the server now has it. Putting the removed row back, as after a refusal, would
    // leave two rows here, one of them for a card the server no longer knows.
    ASSERT_EQ(list->tableData().size(), 1u);
    EXPECT_EQ(list->tableData()[0].cardIdx, std::optional<std::string>("900000002"));
  }
}

TEST_F(ServicesScreensTest, TheNewCardFormChecksItsFieldsAndKeepsTheChosenDay) {
  auto root = std::make_shared<LumoViewController>("root");
  showInStack(root);
  auto add = std::make_shared<CreditCardAddViewController>();
  root->navigationController()->pushViewController(add, false);
  idle();
  EXPECT_EQ(add->dayText()->text(), "1");
  add->cardName()->setText("陈七");
  // Spaces do not count: this is eleven digits, one too few. The second number field is still
  // empty, so the message also shows that the length is checked before the two numbers are
  // compared.
  add->cardNumber()->setText("6225 8800 123");
  add->saveBtnClick();
  EXPECT_TRUE(said("卡号输入不正确"));
  // Twelve digits pass; saved without opening the picker, the repayment day is the first.
  add->cardNumber()->setText("6225 8800 1234");
  // The same number without spaces. The two fields are compared without their spaces, and the card
  // handed on below carries none.
  add->cardNumber2()->setText("622588001234");
  add->saveBtnClick();
  idle();
  auto* twelve = dynamic_cast<CreditcardPaymentViewController*>(driver.topScreen());
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(twelve->card().cardCardNo, std::optional<std::string>("622588001234"));
  EXPECT_EQ(twelve->card().repaymentDate, "1");
  // Goes back to the same form object, so the checks that follow start from the fields and the day
  // it already holds.
  add->navigationController()->popToViewController(add.get(), false);
  idle();
  add->cardNumber()->setText("6225 8800 1234 5675");
  add->cardNumber2()->setText("6225 8800 1234 5676");
  add->saveBtnClick();
  idle();
  EXPECT_TRUE(alerted("错误提示/两次卡号不一致"));
  add->cardNumber2()->setText("6225880012345675");

  add->showDatePicker();
  // Picker rows count from zero, so row 27 is day 28.
  add->datePicker()->selectRow(27, 0, false);
  add->cancelSelectDate();
  // Cancelling leaves the chosen day as it was before the sheet opened, although the picker had
  // been moved to row 27.
  EXPECT_EQ(add->huankuanDate(), 0);
  add->showDatePicker();
  // The row has to be picked again, because the cancelled choice is not kept for the next opening.
  add->datePicker()->selectRow(27, 0, false);
  add->confirmDate();
  EXPECT_EQ(add->dayText()->text(), "28");

  // Saving opens the repayment form, and that form sends its own card check as it appears. The
  // answer therefore has to be in place before the tap.
  operatorFake.reply("QueryCreditInfo", R"({"respCode":"0000","payMode":"01"})");
  add->saveBtnClick();
  idle();
  auto* repay = dynamic_cast<CreditcardPaymentViewController*>(driver.topScreen());
  ASSERT_NE(repay, nullptr);
  EXPECT_EQ(repay->card().cardCardNo, std::optional<std::string>("6225880012345675"));
  EXPECT_EQ(repay->card().repaymentDate, "28");
  // Saving passes the card on to the repayment form without binding it at the server.
  EXPECT_TRUE(operatorFake.postedOf("BankCardBind").empty());
}

// The repayment-day sheet slides in over 0.5 s from below the screen with its bar of 取消 and 确定
// and slides out again, 88 points lower on a 4-inch screen; 取消 keeps the day, 确定 takes it.
TEST_F(ServicesScreensTest, TheRepaymentDaySheetSlidesInAndOutOnBothScreens) {
  // Both positions follow from the screen height. On 568 points the sheet is shown at 568 - 300 =
  // 268 and hidden 235 lower, at 503; on 480 points the same steps give 180 and 415.
  const struct { double screenHeight, shownY, hiddenY; } cases[] = {{568, 268, 503}, {480, 180, 415}};
  const std::vector<std::string> slid = {"0.500000 s ease-in-out"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screenHeight);
    platform::DeviceValues device = platform::Device::values();
    device.screenHeight = c.screenHeight;
    // Overridden before the form is created and pushed, so everything it lays out by the screen
    // height uses this row's value.
    platform::Device::override(device);
    auto add = std::make_shared<CreditCardAddViewController>();
    push(add);
    // Taken right before the tap, so animations from pushing the form are not counted among those
    // of the sheet.
    uint64_t mark = platform::EventRecorder::mark();
    ASSERT_TRUE(driver.tap(add->selectview1()->button()).ok);
    auto* sheet = add->dateView();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->frame(), platform::Rect(0, c.shownY, 320, 480));
    EXPECT_EQ(sheet->alpha(), 1);
    EXPECT_EQ(animationsSince(mark), slid);
    platform::Toolbar* bar = nullptr;
    for (const auto& v : sheet->subviews())
      if (auto* b = dynamic_cast<platform::Toolbar*>(v.get())) bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->frame(), platform::Rect(0, 0, 320, 40));
    std::vector<std::string> titles;
    for (const auto& item : bar->items()) titles.push_back(item->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"取消", "", "确定"}));

    // pickRow() takes the component first and the row second, the reverse of selectRow(27, 0,
    // false) on the picker itself. Both mean row 27 of the single column, which is day 28.
    ASSERT_TRUE(driver.pickRow(0, 27).ok);
    mark = platform::EventRecorder::mark();
    ASSERT_TRUE(driver.tap("取消").ok);
    EXPECT_EQ(sheet->frame(), platform::Rect(0, c.hiddenY, 320, 480));
    // The frame alone does not prove that the sheet is out of sight, since 503 is less than the
    // screen height of 568. The alpha of zero is what makes sure of it.
    EXPECT_EQ(sheet->alpha(), 0);
    EXPECT_EQ(animationsSince(mark), slid);
    EXPECT_EQ(add->dayText()->text(), "1");

    ASSERT_TRUE(driver.tap(add->selectview1()->button()).ok);
    // After a cancel the picker opens at the day still in force, row 0 for day 1, and not at row
    // 27 where it was left. The transfer's picker behaves differently and opens where it was left.
    EXPECT_EQ(add->datePicker()->selectedRowInComponent(0), 0);
    ASSERT_TRUE(driver.pickRow(0, 27).ok);
    mark = platform::EventRecorder::mark();
    ASSERT_TRUE(driver.tap("确定").ok);
    EXPECT_EQ(sheet->frame(), platform::Rect(0, c.hiddenY, 320, 480));
    EXPECT_EQ(animationsSince(mark), slid);
    EXPECT_EQ(add->dayText()->text(), "28");
  }
}

// The return key of a form's text field hands the focus on 0.1 s later; the card number fields
// answer their own return key.
TEST_F(ServicesScreensTest, TheFormsReturnKeyMovesTheFocusATenthOfASecondLater) {
  const struct {
    const char* form;
    // A factory instead of a finished screen: no form exists before its own row runs. The return
    // type lets the two lambdas, which make different classes, fit one field.
    std::function<platform::ViewControllerRef()> make;
    const char* from;
    const char* to;
  } cases[] = {
      {"新增信用卡", [] { return std::make_shared<CreditCardAddViewController>(); }, "cardName",
       "cardNumber"},
      {"添加转账账户信息", [] { return std::make_shared<TransferCardAddViewController>(); }, "cardName",
       "cardNo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    push(c.make());
    ASSERT_TRUE(driver.tap(c.from).ok);
    ASSERT_TRUE(driver.pressReturn().ok);
    // The delay is crossed in two halves. After 0.05 s the focus must not have moved yet; the
    // second half completes the 0.1 s.
    driver.advance(0.05);
    EXPECT_FALSE(driver.find(c.to)->isFirstResponder());
    driver.advance(0.05);
    EXPECT_TRUE(driver.find(c.to)->isFirstResponder());
  }
}

// A payee as the server lists it (no branch id) or as a form makes it.
ModelBankCard payee(const std::string& name = "周八") {
  ModelBankCard card;
  card.cardUserName = name;
  card.cardBankName = "招商银行";
  card.cardCardNo = "6225880076543215";
  card.cardProv = "广东";
  card.cardCity = "深圳";
  card.bankCityId = "5840";
  card.bankId = "308";
  return card;
}

// In kind 1 the picker row and the product number run opposite ways: the transfer left at its
// first row orders product 0000000001, and row 1, "普通汇款", orders 0000000000. The express kind has
// its own merchant and product and hides the type row.
TEST_F(ServicesScreensTest, TheTransferOrderCarriesThePayeeInBothKinds) {
  const struct {
    int viewType;
    bool pickOrdinary;  // row 1 confirmed, then the picker opened again and cancelled
    const char* title;
    const char* caption;  // of the amount row
    const char* typed;    // "60000" typed: over the maximum of 50,000 yuan, within 100,000
    const char* merchant;
    const char* product;
    size_t payTypes;
  } cases[] = {{1, false, "转账汇款", "汇款金额", "6000", "0002000003", "0000000001", 1},
               {1, true, "转账汇款", "汇款金额", "6000", "0002000003", "0000000000", 1},
               {2, false, "极速转账", "转账金额", "60000", "0002000005", "0000000002", 2},
               // Opened without a kind (-1: none given): the express transfer.
               {-1, false, "极速转账", "转账金额", "60000", "0002000005", "0000000002", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    while (!driver.alerts().empty()) ASSERT_TRUE(driver.press(driver.alerts().back().buttons.front()).ok);
    // A stale balance-enquiry order must not leak its type into the transfer.
    ModelRQOrder::shareModelOrder()->orderType = 2;
    ModelRQOrder::shareModelOrder()->needHandsign = true;
    auto screen = std::make_shared<TransferViewController>();
    screen->setTheBankCard(payee());
    if (c.viewType >= 0) screen->setViewType(c.viewType);
    showInStack(screen);
    idle();
    EXPECT_EQ(screen->title(), c.title);
    EXPECT_EQ(screen->typeView()->isHidden(), c.viewType != 1);
    EXPECT_EQ(screen->cardCityTxt()->text(), "广东 深圳");
    EXPECT_EQ(screen->moneyLbl()->text(), c.caption);
    // Typed key by key because the limit acts while typing. In kind 1 the field takes 6, 60, 600
    // and 6000, then ignores the last zero, since 60000 exceeds 50,000. The express kind takes all
    // five digits.
    auto typed = driver.typeKeys("moneyTxt", "60000");
    ASSERT_TRUE(typed.ok) << typed.error;
    EXPECT_EQ(screen->moneyTxt()->text(), c.typed);
    if (c.pickOrdinary) {
      // The panel waits below the screen and comes up to its bottom edge.
      const double bottom = screen->view().frame().size.height;
      EXPECT_GE(screen->pickerVuew()->frame().origin.y, bottom);
      screen->selectType();
      EXPECT_EQ(screen->pickerVuew()->frame().maxY(), bottom);
      screen->modePicker()->selectRow(1, 0, false);
      screen->confirmSelect();
      EXPECT_EQ(screen->pickerVuew()->frame().origin.y, bottom);
      EXPECT_EQ(screen->zhuanzhangTypeButton()->currentTitle(), "普通汇款");
      screen->selectType();
      screen->modePicker()->selectRow(0, 0, false);
      screen->cancelSelect();
      // The confirmed type stays at row 1, although the picker was moved to row 0 before the
      // cancel.
      EXPECT_EQ(screen->zhuanzhangType(), 1);
      // Opened again, the picker shows the row it was left at.
      screen->selectType();
      // The picker's position and the confirmed type may differ: it shows row 0 here while the
      // type in force is still 1. The cancel that follows keeps it so, and the order below is
      // expected to carry the ordinary product.
      EXPECT_EQ(screen->modePicker()->selectedRowInComponent(0), 0);
      screen->cancelSelect();
    }
    screen->moneyTxt()->setText("12.5");
    screen->nextBtnClick();
    idle();
    auto order = ModelRQOrder::shareModelOrder();
    EXPECT_EQ(order->merchantId, std::optional<std::string>(c.merchant));
    EXPECT_EQ(order->productId, std::optional<std::string>(c.product));
    EXPECT_EQ(order->orderAmount, 1250);
    EXPECT_EQ(order->orderDesc, std::optional<std::string>("6225880076543215"));
    // Absent branch id and remark travel as empty text.
    EXPECT_EQ(order->orderRemark, std::optional<std::string>("周八,5840,308,,"));
    // Both values were set differently before the screen was made, 2 and true, so a match here
    // means that the transfer wrote them itself.
    EXPECT_EQ(order->orderType, 1u);
    EXPECT_FALSE(order->needHandsign);
    EXPECT_EQ(order->payTypeDics.getString("0000000"), "刷卡支付");
    EXPECT_EQ(order->payTypeDics.asDict().size(), c.payTypes);
  }
}

TEST_F(ServicesScreensTest, TheTransferRefusesBadInputAndHandsOffOnce) {
  operatorFake.reply("RequestOrder", R"({"respCode":"0099","respDesc":"暂不支持该交易"})");
  const struct {
    const char* name;
    const char* bank;
    const char* yuan;
    const char* message;
  } cases[] = {{"", "招商银行", "1", "请输入收款人!"},
               {"周,八", "招商银行", "1", "姓名中不能包含逗号“,”"},
               {"周八", "", "1", "请输入收款银行!"},
               {"周八", "招商银行", "0", "请输入正确的金额!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each row spoils one field and leaves the others valid, so its message can come from that
    // field alone. The messages all differ, so one left from an earlier row cannot satisfy a later
    // one.
    auto card = payee(c.name);
    card.cardBankName = c.bank;
    auto screen = std::make_shared<TransferViewController>();
    screen->setTheBankCard(card);
    showInStack(screen);
    screen->moneyTxt()->setText(c.yuan);
    screen->nextBtnClick();
    idle();
    EXPECT_TRUE(said(c.message));
  }
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());
  auto screen = std::make_shared<TransferViewController>();
  screen->setTheBankCard(payee());
  showInStack(screen);
  screen->moneyTxt()->setText("5");
  // As in the repayment test, both taps happen before idle(), so the second meets a request still
  // under way.
  screen->nextBtnClick();
  screen->nextBtnClick();
  idle();
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u);
}

// An order request that is never answered as an order (the trade switch stops it before it is
// sent, or the reply names another operation) leaves the completion uncalled: the transfer's
// submit button still works afterwards.
TEST_F(ServicesScreensTest, TheTransferCanBeSubmittedAgainAfterAnUnansweredOrderRequest) {
  // Product 0000000001 and merchant 0002000003 are what an untouched transfer of kind 1 orders.
  // The screens below therefore need setViewType(1); another kind would not match this switch
  // entry.
  const std::string key = "RequestOrder.Req_0000000001_0002000003";
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    return sim::TestReply::xml(
        testing::rspXml(op == "RequestOrder" ? "QueryCreditInfo" : op, R"({"respCode":"0000"})"));
  });
  const struct {
    const char* name;
    bool switchedOff;
    size_t postedByFirstTap;
  } cases[] = {{"stopped by the trade switch", true, 0}, {"answered under another name", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = std::make_shared<TransferViewController>();
    screen->setTheBankCard(payee());
    screen->setViewType(1);
    showInStack(screen);
    screen->moneyTxt()->setText("5");
    // Posts add up over the rows of the table, so each row counts from its own starting point.
    const size_t before = operatorFake.postedOf("RequestOrder").size();
    if (c.switchedOff)
      ModelTradeControl::setModelTradeControlData(
          Value::dict({{key, Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
    screen->nextBtnClick();
    idle();
    ModelTradeControl::setModelTradeControlData(Value::dict());
    EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), before + c.postedByFirstTap);
    screen->nextBtnClick();
    idle();
    // The second tap adds exactly one post in both rows: 0 + 1 after the stopped request, and 1 +
    // 1 after the misnamed answer.
    EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), before + c.postedByFirstTap + 1);
  }
}

TEST_F(ServicesScreensTest, ThePayeeListOpensTheTransferAndFetchesAgainAfterARemoval) {
  operatorFake.reply(
      "GetBankCardList2",
      R"({"respCode":"0000","resultBean":[{"cardIdx":"900000011","name":"周八","accountNo":"6225880076543215",)"
      R"("bankId":"308","bankName":"招商银行","provName":"广东","cityName":"深圳"}]})");
  operatorFake.reply("BankCardUnBind", R"({"respCode":"0076","respDesc":"银行卡不存在"})");
  auto list = std::make_shared<TransferCardTableViewController>();
  list->setMenuItem(Value::dict({{"viewType", "2"}}));
  showInStack(list);
  idle();
  EXPECT_EQ(list->title(), "收款账户列表");
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("GetBankCardList2").back(), "bindType"), "02");
  ASSERT_EQ(list->tableData().size(), 1u);
  // The older list name is not the payees' list: its text shows and the rows stay.
  operatorFake.reply("GetBankCardList", R"({"respCode":"0000","respDesc":"旧列表","resultBean":[]})");
  // Sent through the list's own delegate, so the answer does reach the list, though under a name
  // it does not take for its own. The empty resultBean in that answer would clear the table if it
  // were mistaken for the payees.
  PyConn::AsyncRequest(list->requestDelegate(), Value::dict({{"application", "GetBankCardList"}}));
  idle();
  EXPECT_TRUE(said("旧列表"));
  ASSERT_EQ(list->tableData().size(), 1u);

  list->editCardClick();
  ASSERT_TRUE(driver.deleteRow(0, 0).ok);
  EXPECT_TRUE(list->tableData().empty());
  idle();
  ASSERT_EQ(list->tableData().size(), 1u);  // refused: back in place
  EXPECT_TRUE(said("银行卡不存在"));
  // The refusal restored the row locally, so the fetch made on opening is still the only one.
  EXPECT_EQ(operatorFake.postedOf("GetBankCardList2").size(), 1u);

  operatorFake.reply("BankCardUnBind", R"({"respCode":"0000"})");
  // A successful removal fetches the list again at once, so the new answer has to be set before
  // the row is deleted.
  operatorFake.reply("GetBankCardList2", R"({"respCode":"0000","resultBean":[]})");
  ASSERT_TRUE(driver.deleteRow(0, 0).ok);
  idle();
  EXPECT_EQ(operatorFake.postedOf("GetBankCardList2").size(), 2u);
  EXPECT_TRUE(list->tableData().empty());
  // Switches editing off again, because the row tapped further down is meant to open the transfer.
  list->editCardClick();

  operatorFake.reply(
      "GetBankCardList2",
      R"({"respCode":"0000","resultBean":[{"cardIdx":"900000011","name":"周八","accountNo":"6225880076543215"}]})");
  list->refresh();
  idle();
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  auto* transfer = dynamic_cast<TransferViewController*>(driver.topScreen());
  ASSERT_NE(transfer, nullptr);
  // The menu item gives the kind as the text "2". The list passes it to the transfer it opens,
  // where it is the number 2.
  EXPECT_EQ(transfer->viewType(), 2);
  EXPECT_EQ(transfer->card().cardCardNo, std::optional<std::string>("6225880076543215"));
}

// The two saved-credit-card lists: the table copy shows card rows 50 high (holder and masked number
// in one title, blue when chosen) and "编辑" in the bar; the catalogue's list shows bank-card rows
// 70 high, help in the bar and no edit button, and asks again once the server removed a card.
TEST_F(ServicesScreensTest, TheCreditCardListsDifferInRowsButtonsAndRemovals) {
  const char* twoCards =
      R"({"respCode":"0000","resultBean":[{"cardIdx":"900000001","name":"陈七","accountNo":"6225880012345675"},)"
      R"({"cardIdx":"900000002","name":"周八","accountNo":"12345678","bankId":"../x"}]})";
  operatorFake.reply("GetBankCardList2", twoCards);
  auto table = std::make_shared<CreditCardTableViewController>();
  showInStack(table);
  idle();
  ASSERT_EQ(table->tableData().size(), 2u);
  EXPECT_EQ(table->tblView()->rectForRowAtIndexPath({0, 0}).height(), 50);
  auto* cell = dynamic_cast<JXCardCell*>(table->tblView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(cell, nullptr);
  // Of the sixteen digits the first four and the last four stay, and four stars stand for the
  // eight between them.
  EXPECT_EQ(cell->titleLabel()->text(), "陈七 6225****5675");
  // This record names no bank, so the row falls back to the default picture.
  EXPECT_EQ(cell->iconView()->image()->name(), "bank_default.jpg");
  EXPECT_EQ(cell->imageBg()->image()->name(), "v2_label_bg.png");
  cell->setSelected(true);
  EXPECT_EQ(cell->bgView()->backgroundColor(), *platform::Color::fromHex("2147d4"));
  EXPECT_EQ(cell->titleLabel()->textColor(), platform::Color::white());
  EXPECT_EQ(cell->checkImageView()->image()->name(), "v2_right_arrow_selected.png");
  cell->setSelected(false);
  EXPECT_EQ(cell->titleLabel()->textColor(), *platform::Color::fromHex("6f7278"));
  EXPECT_EQ(cell->checkImageView()->image()->name(), "v2_right_arrow_narmal.png");
  auto* shortNumber = dynamic_cast<JXCardCell*>(table->tblView()->cellForRowAtIndexPath({0, 1}));
  ASSERT_NE(shortNumber, nullptr);
  EXPECT_EQ(shortNumber->titleLabel()->text(), "周八 12345678");  // 8 digits or fewer: shown whole
  EXPECT_EQ(table->tblView()->userBeginDelete({0, 1}), std::optional<std::string>("删除"));
  // Back from the repayment form, this copy shows no row marked.
  ASSERT_TRUE(driver.selectRow(0, 1).ok);
  idle();
  ASSERT_NE(dynamic_cast<CreditcardPaymentViewController*>(driver.topScreen()), nullptr);
  table->navigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(table->tblView()->indexPathForSelectedRow(), std::nullopt);

  operatorFake.reply("BankCardUnBind", R"({"respCode":"0000"})");
  auto list = std::make_shared<CreditCardListViewController>();
  showInStack(list);
  idle();
  EXPECT_EQ(list->title(), "信用卡列表");
  EXPECT_EQ(list->helpKey(), "credit_refund");
  EXPECT_EQ(rightTitle(*list), "");
  ASSERT_EQ(list->creditCardArray().size(), 2u);
  EXPECT_EQ(list->tblView()->rectForRowAtIndexPath({0, 0}).height(), 70);
  auto* row = dynamic_cast<CreditCardCell*>(list->tblView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->cardNoLbl()->text(), "6225****5675");
  const size_t asked = operatorFake.postedOf("GetBankCardList2").size();
  ASSERT_TRUE(driver.deleteRow(0, 0).ok);
  idle();
  // The rows can be deleted here without an edit mode. The accepted removal leads to one further
  // fetch.
  EXPECT_EQ(operatorFake.postedOf("GetBankCardList2").size(), asked + 1);
  // The operator still answers with both cards, so the fetch after the removal has filled two rows
  // again and row 1 exists to be chosen.
  ASSERT_TRUE(driver.selectRow(0, 1).ok);
  idle();
  auto* repay = dynamic_cast<CreditcardPaymentViewController*>(driver.topScreen());
  ASSERT_NE(repay, nullptr);
  // Back from the repayment form, the row that opened it is still marked.
  list->navigationController()->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(list->tblView()->indexPathForSelectedRow(), std::optional<platform::IndexPath>({0, 1}));
}

// The payees' "编辑" lies beside the add button (the help button holds the bar); while editing the
// bar offers "完成", and after it "编辑".
TEST_F(ServicesScreensTest, ThePayeeListsEditButtonTogglesEditing) {
  operatorFake.reply("GetBankCardList2", R"({"respCode":"0000","resultBean":[]})");
  auto list = std::make_shared<TransferCardTableViewController>();
  list->setMenuItem(Value::dict({{"viewType", "1"}}));
  showInStack(list);
  idle();
  EXPECT_EQ(list->helpKey(), "transfer");
  // Found by its outlet name, since this button lies in the screen and not in the bar. The one
  // that ends editing is found by its title.
  ASSERT_TRUE(driver.tap("editBtn").ok);
  EXPECT_TRUE(list->tblView()->isEditing());
  EXPECT_EQ(rightTitle(*list), "完成");
  ASSERT_TRUE(driver.tap("完成").ok);
  EXPECT_FALSE(list->tblView()->isEditing());
  EXPECT_EQ(rightTitle(*list), "编辑");
}

TEST_F(ServicesScreensTest, ThePayeeFormChecksItsFieldsAndOpensTheTransferWithTheNewCard) {
  auto root = std::make_shared<LumoViewController>("root");
  showInStack(root);
  auto form = std::make_shared<TransferCardAddViewController>();
  root->navigationController()->pushViewController(form, false);
  idle();
  form->setTheBank(Value::dict({{"bankName", "招商银行"}, {"bankId", "308"}}));
  form->setTheProvince(Value::dict({{"provinceName", "广东"}, {"provinceCode", "44"}}));
  form->setTheCity(Value::dict({{"cityName", "深圳"}, {"cityCode", "5840"}}));
  form->setTheBankBranch(Value::dict({{"bankName", "深圳分行"}, {"bankId", "308584000013"}}));
  // Another province drops the city and branch chosen under the former one.
  form->setTheProvince(Value::dict({{"provinceName", "湖南"}, {"provinceCode", "43"}}));
  EXPECT_EQ(form->bankCityTxt()->text(), "");
  EXPECT_EQ(form->bankNameTxt()->text(), "");
  // The ids matter more than the cleared texts: they go into the transfer order, where a city left
  // from the former province would be sent unseen.
  EXPECT_EQ(form->cityId(), "");
  EXPECT_EQ(form->branchId(), "");
  const struct {
    const char* name;
    const char* number;
    const char* again;
    const char* message;
  } cases[] = {{"", "6225 8800 7654 3215", "6225880076543215", "收款人姓名不得为空"},
               {"周,八", "6225 8800 7654 3215", "6225880076543215", "姓名中不能包含逗号“,”"},
               {"周八", "6225 8800 765", "6225 8800 765", "请输入正确卡号"},
               {"周八", "6225 8800 7654", "6225 8800 7655", "两次卡号不一致"},
               {"周八", "6225 8800 7654", "622588007654", "收款银行城市不得为空"}};
  // The rows follow the order of the checks: name, number length, equality, city. The third has
  // the same eleven digits twice, so only the length can fail. The last is valid in name and
  // number, and fails because changing the province dropped the city.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    form->cardName()->setText(c.name);
    form->cardNo()->setText(c.number);
    form->cardNo2()->setText(c.again);
    form->addbtnClick();
    EXPECT_TRUE(said(c.message));
  }
  form->setTheCity(Value::dict({{"cityName", "长沙"}, {"cityCode", "5510"}}));
  form->setTheBankBranch(Value::dict({{"bankName", "长沙分行"}, {"bankId", "308551000015"}}));
  // Name and numbers are still those of the last row, so the new city and branch were all the form
  // lacked.
  form->addbtnClick();
  idle();
  // The question shows the number as it was typed, spaces included, while the order checked below
  // carries it without them.
  EXPECT_TRUE(alerted("友情提醒/您确定添加的收款银行卡卡号为：6225 8800 7654吗？"));
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  auto* transfer = dynamic_cast<TransferViewController*>(driver.topScreen());
  ASSERT_NE(transfer, nullptr);
  transfer->moneyTxt()->setText("1");
  transfer->nextBtnClick();
  idle();
  // The fields are payee, city id, bank id, branch id and remark. The city and branch are those
  // chosen after the province changed, and the trailing comma stands for the empty remark.
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderRemark,
            std::optional<std::string>("周八,5510,308,308551000015,"));
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderDesc, std::optional<std::string>("622588007654"));
  EXPECT_EQ(transfer->cardCityTxt()->text(), "湖南 长沙");
}

}  // namespace
}  // namespace lumo
