// The top-up screens against an in-process operator: the checks of each form, the order each
// hands to the payment flow (cleared first, once at a time, exact fen), the game lists and
// quantities, the data package confirmation and the data orders' paging.
#include <algorithm>
#include <functional>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/sys/Contacts.h"
#include "platform/ui/NavigationController.h"
#include "services/topup/GameChargeViewController.h"
#include "services/topup/GameDetailViewController.h"
#include "services/topup/JiFenChargeViewController.h"
#include "services/topup/NetflowOrderViewController.h"
#include "services/topup/NetflowRecordViewController.h"
#include "services/topup/NetflowViewController.h"
#include "services/topup/PhoneViewController.h"
#include "services/topup/QQCoinViewController.h"
#include "services/topup/TopUpTexts.h"
#include "shell/lists/AmountKeys.h"
#include "shell/lists/CustomPickerView.h"
#include "shell/lists/PickerShadowView.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

// The signed-in user's own number, which the order checks expect as the paying account. It differs
// from kTuNumber, the number being topped up, so an order that swapped payer and recipient would
// fail.
constexpr const char* kTuOwn = "13800138000";
constexpr const char* kTuNumber = "13900139000";

// Shared ground for the top-up tests: a signed-in user, an operator answering in process, and a
// current order already dirtied by other business. A test drives a form, lets pending work finish
// with idle(), then reads the shared order and the requests the operator received.
class TopUpScreensTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", kTuOwn}, {"token", "t"}, {"userType", "00"}}));
    // What an earlier card-balance enquiry leaves in the current order.
    auto stale = ModelRQOrder::shareModelOrder();
    // These values are the opposite of what a top-up needs. A form that filled in its own fields
    // without clearing the order first would carry them along, and expectFreshOrder or the cardid
    // and blesstype checks would catch it.
    stale->orderType = 2;
    stale->needHandsign = true;
    stale->cardid = "stale";
    stale->blesstype = "stale";
    // Order requests are refused, so the flow stops after the request is posted. The filled order
    // stays readable in the shared model, and the form can be submitted again within the same
    // test.
    operatorFake.reply("RequestOrder", R"({"respCode":"0099","respDesc":"暂不支持该交易"})");
  }
  // Compares whole entries in the form "title/message", so the expected text must carry both parts
  // joined by a slash.
  bool alerted(const std::string& titleAndMessage) const {
    auto m = alertMessages();
    return std::find(m.begin(), m.end(), titleAndMessage) != m.end();
  }
  // Suits screens that need nothing set beforehand. One that takes a product, a game record or a
  // list kind must be built by hand and given it before showInStack.
  template <class Screen>
  std::shared_ptr<Screen> show() {
    auto screen = std::make_shared<Screen>();
    showInStack(screen);
    idle();
    return screen;
  }
  // Counts order requests that reached the operator, whatever the answer. Zero therefore proves
  // that a form check stopped the submission before anything was sent.
  size_t ordersAsked() { return operatorFake.postedOf("RequestOrder").size(); }
  // The fields every top-up order has, whatever came before it.
  static void expectFreshOrder(const ModelRQOrder& order) {
    // SetUp left orderType at 2 and needHandsign at true, so these two lines hold only if the form
    // reset the order.
    EXPECT_EQ(order.orderType, 1u);
    EXPECT_FALSE(order.needHandsign);
    EXPECT_EQ(order.mobileNo, std::optional<std::string>(kTuOwn));
  }
};

TEST_F(TopUpScreensTest, ThePhoneFormChecksTheNumberTwiceAndHandsOverTheChosenAmountOnce) {
  auto screen = show<PhoneViewController>();
  EXPECT_EQ(screen->czMoney()->text(), "￥100元");
  EXPECT_FALSE(screen->czMoney()->isEnabled());
  // Each row gets past the check before it. "1390" stands in both fields, so its alert can come
  // only from the number's format and not from a mismatch, and the last row has a valid first
  // number with nothing to confirm it.
  const struct {
    const char* first;
    const char* second;
    const char* alert;
  } cases[] = {{"", "", "提示/请输入要充值的手机号码!"},
               {"1390", "1390", "提示/请输入正确的手机号！"},
               {kTuNumber, "", "提示/两次手机号码不匹配"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    screen->czPhoneNumber()->setText(c.first);
    screen->czPhoneNumber2()->setText(c.second);
    screen->nextStep();
    idle();
    EXPECT_TRUE(alerted(c.alert));
  }
  EXPECT_EQ(ordersAsked(), 0u);
  // A full field takes no twelfth digit but lets one be deleted.
  screen->czPhoneNumber()->setText(kTuNumber);
  // The range is a position and a length. {11, 0} inserts after the eleventh digit and would make
  // twelve, while {10, 1} with empty text removes the last digit. A limit that looked only at the
  // current length would block the deletion too.
  EXPECT_FALSE(screen->textField(*screen->czPhoneNumber(), {11, 0}, "1"));
  EXPECT_TRUE(screen->textField(*screen->czPhoneNumber(), {10, 1}, ""));

  screen->czPhoneNumber2()->setText(kTuNumber);
  // The second call comes before idle(), while the first submission is still under way. It must be
  // swallowed, or the user would get two orders from a double tap.
  screen->nextStep();
  screen->nextStep();
  idle();
  EXPECT_EQ(ordersAsked(), 1u);
  auto order = ModelRQOrder::shareModelOrder();
  expectFreshOrder(*order);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0001000001"));
  // The amount is held in fen: the preset 100 yuan becomes 100 x 100 = 10000.
  EXPECT_EQ(order->orderAmount, 10000);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(kTuNumber));
  EXPECT_EQ(order->orderRemark, std::optional<std::string>("备注"));
  // The "stale" card id from SetUp must be gone altogether, not merely overwritten, since a phone
  // top-up has no card id of its own.
  EXPECT_FALSE(order->cardid.has_value());
  EXPECT_EQ(order->payTypeDics.asDict().size(), 2u);

  // Another amount from the list, after the refused order let the form go again.
  auto picker = std::make_shared<CustomPickerView>();
  // Calls the form's picker callback directly, with the key "50" and its label. The label goes to
  // the text field, and the order below shows the matching amount, 50 yuan as 5000 fen.
  screen->customPickerView(*picker, {"50"}, {Value("￥50元")});
  EXPECT_EQ(screen->czMoney()->text(), "￥50元");
  // Works only if the refusal released the guard against double submission. Were it still held,
  // the shared order would keep the earlier 10000.
  screen->nextStep();
  idle();
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->orderAmount, 5000);
}

// The amount picker lists the package amounts by value and opens on the amount chosen last;
// cancelling keeps it, and a contact fills both number fields.
TEST_F(TopUpScreensTest, ThePhoneAmountPickerOpensOnTheChosenAmountAndAContactFillsBothFields) {
  // A number kept in the server's data file fills the first field only: it still has to be confirmed.
  GlobalInfo::setGFileObjectDictionaryByValue(Value(kTuNumber), "CHARGE_PHONNUMBER", false);
  // The stored number has to be in place before the form is shown, because the form takes it up
  // while being set up.
  auto screen = show<PhoneViewController>();
  EXPECT_EQ(screen->czPhoneNumber()->text(), kTuNumber);
  EXPECT_EQ(screen->czPhoneNumber2()->text(), "");
  screen->nextStep();
  idle();
  EXPECT_TRUE(alerted("提示/两次手机号码不匹配"));
  EXPECT_EQ(ordersAsked(), 0u);
  // The mismatch alert is still up at this point and is dismissed before the form underneath is
  // used again.
  ASSERT_TRUE(driver.press("确定").ok);
  ASSERT_TRUE(driver.tap("amountBtn").ok);
  // Each opening builds its list anew.
  auto shownPicker = [&] {
    // Looks through the direct subviews for the shade and takes the picker it holds, or null if
    // none is open. The view tree owns the result, so the pointer must be fetched again after each
    // opening.
    CustomPickerView* shown = nullptr;
    for (const auto& v : screen->view().subviews())
      if (auto* shade = dynamic_cast<PickerShadowView*>(v.get()))
        shown = dynamic_cast<CustomPickerView*>(shade->contentView().get());
    return shown;
  };
  CustomPickerView* picker = shownPicker();
  ASSERT_NE(picker, nullptr);
  ASSERT_EQ(picker->keysArray().size(), 1u);
  // The order is numeric. Sorted as text, "100" would come before "20" and the row numbers used
  // below would point at other amounts.
  EXPECT_EQ(picker->keysArray()[0],
            (std::vector<std::string>{"10", "20", "30", "50", "100", "200", "300", "500"}));
  // Rows count from zero, so row 4 is "100", the form's preset amount.
  EXPECT_EQ(picker->pickerView().selectedRowInComponent(0), 4);
  // Row 3 is "50". Moving the wheel alone commits nothing; done() passes the choice to the form,
  // which updates both the label and chargeMoney.
  ASSERT_TRUE(driver.pickRow(0, 3).ok);
  picker->done();
  EXPECT_EQ(screen->czMoney()->text(), "￥50元");
  EXPECT_EQ(screen->chargeMoney(), "50");
  ASSERT_TRUE(driver.tap("amountBtn").ok);
  picker = shownPicker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->pickerView().selectedRowInComponent(0), 3);
  // Row 7 is "500". The wheel has moved when cancel() is called, so an unchanged "50" shows that
  // the selection was dropped and not that nothing was picked.
  ASSERT_TRUE(driver.pickRow(0, 7).ok);
  picker->cancel();
  EXPECT_EQ(screen->czMoney()->text(), "￥50元");
  EXPECT_EQ(screen->chargeMoney(), "50");

  // Access is granted and the address book filled before the contact picker opens. The contact's
  // number is stored with dashes, so the fields match kTuNumber only if the separators are
  // stripped on the way.
  platform::ContactsDevice::setAuthorization(platform::ContactsAuthorization::Authorized);
  platform::ContactsDevice::setPeople(
      {{"三", std::nullopt, "张", {{platform::kPhoneMobileLabel, "139-0013-9000"}}}});
  screen->pickAbClick();
  idle();
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  EXPECT_EQ(screen->czPhoneNumber()->text(), kTuNumber);
  EXPECT_EQ(screen->czPhoneNumber2()->text(), kTuNumber);
}

TEST_F(TopUpScreensTest, TheQqFormChecksTheNumberAndSetsAPaymentOrder) {
  auto screen = show<QQCoinViewController>();
  // The rows follow the order of the checks. Four digits fail as a QQ number while five pass, then
  // come the missing repeat, a repeat differing in its last digit, and finally the missing coin
  // count with both numbers in agreement.
  const struct {
    const char* qq;
    const char* qq2;
    const char* coins;
    const char* message;
  } cases[] = {{"1234", "1234", "10", "请输入QQ号"},
               {"12345", "", "10", "请再次输入QQ号"},
               {"12345", "12346", "10", "两次输入的QQ号不一致"},
               {"12345", "12345", "", "请输入充值的Q币数量"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    screen->QQTextField()->setText(c.qq);
    screen->QQ2TextField()->setText(c.qq2);
    screen->qBNumTextField()->setText(c.coins);
    screen->doAction();
    idle();
    EXPECT_TRUE(said(c.message));
  }
  EXPECT_EQ(ordersAsked(), 0u);
  // The last row of the table left matching QQ numbers in both fields, so the coin count is the
  // one thing still to supply. Ten coins give 1000 fen, or 100 fen a coin.
  screen->qBNumTextField()->setText("10");
  screen->doAction();
  idle();
  auto order = ModelRQOrder::shareModelOrder();
  expectFreshOrder(*order);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0003000001"));
  EXPECT_EQ(order->orderAmount, 1000);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>("12345"));
}

TEST_F(TopUpScreensTest, TheGameListTakesDoubleZeroRepliesOnly) {
  // A reply is judged at two levels: respCode must be "00", and data, itself a JSON text inside
  // the JSON, must parse and have retcode "1". A "0000" reply is thus a failure here, although
  // other operations in these tests use it for success. A null message means the row makes no
  // claim about what the user is told.
  const struct {
    const char* reply;
    size_t rows;
    const char* message;
  } cases[] = {
      {R"({"respCode":"00","data":"{\"retcode\":\"1\",\"ret_cardinfos\":{\"list\":[{\"cardid\":\"1001\",\"cardname\":\"腾讯游戏\",\"proare\":\"QQ\"}]}}"})",
       1, nullptr},
      {R"({"respCode":"0000","respDesc":"查询失败"})", 0, "查询失败"},
      {R"({"respCode":"00","data":"{\"retcode\":\"2\"}"})", 0, nullptr},
      {R"({"respCode":"00","data":"not json"})", 0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The list sends its query on being shown, so the answer has to be set first.
    operatorFake.reply("gamerecharge", c.reply);
    auto list = show<GameChargeViewController>();
    EXPECT_EQ(list->rows().size(), c.rows);
    if (c.message) {
      EXPECT_TRUE(said(c.message));
    }
  }
  // Switched off, a list asks nothing.
  for (const char* operation : {"gamerecharge", "gamerechargesmallquery"}) {
    SCOPED_TRACE(operation);
    // The switch is looked up by operation name plus a fixed suffix, and status "1" turns that
    // operation off. Each pass replaces the switch data with an entry for the operation under
    // test.
    ModelTradeControl::setModelTradeControlData(
        Value::dict({{std::string(operation) + ".Req_1111111111_1111111111",
                      Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
    // The cases above already posted gamerecharge requests, so the check is that the count does
    // not grow, not that it is zero.
    const size_t asked = operatorFake.postedOf(operation).size();
    auto off = std::make_shared<GameChargeViewController>();
    // One class serves both lists. This flag chooses which operation is sent, so it is set before
    // the screen is shown.
    off->setIsGameList(std::string(operation) == "gamerechargesmallquery");
    showInStack(off);
    idle();
    EXPECT_EQ(operatorFake.postedOf(operation).size(), asked);
  }
  // Without clearing the switch, the games query that follows would be held back as well.
  ModelTradeControl::setModelTradeControlData(Value::dict());
  // A type row opens the games of that type; a game row opens its order form with its record.
  operatorFake.reply("gamerecharge", cases[0].reply);
  show<GameChargeViewController>();
  // The answer for the games of a type is prepared before the row is tapped, because the tap opens
  // a second list that queries at once.
  operatorFake.reply(
      "gamerechargesmallquery",
      R"({"respCode":"00","data":"{\"retcode\":\"1\",\"ret_cardinfos\":{\"list\":[{\"cardid\":\"220612\",\"cardname\":\"QQ飞车点券\",\"othername\":\"点券\",\"pervalue\":\"1\",\"accountdesc\":\"QQ号\",\"amounts\":\"1-100\"}]}}"})");
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  auto* games = dynamic_cast<GameChargeViewController*>(driver.topScreen());
  ASSERT_NE(games, nullptr);
  EXPECT_TRUE(games->isGameList());
  // The id posted is that of the tapped type row, "1001", which ties the second list to the first.
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("gamerechargesmallquery").back(), "cardid"), "1001");
  ASSERT_EQ(games->rows().size(), 1u);
  ASSERT_TRUE(driver.selectRow(0, 0).ok);
  idle();
  auto* detail = dynamic_cast<GameDetailViewController*>(driver.topScreen());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->title(), "QQ飞车点券");
  EXPECT_EQ(detail->gameDetailDic().getString("cardid"), "220612");
  // Neither list names the user: the session does.
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("gamerecharge").back(), "mobileNo"), "");
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("gamerechargesmallquery").back(), "mobileNo"), "");
}

class GameDetailTest : public TopUpScreensTest {
 protected:
  // Opens the order form for one game record. pervalue is the price of one unit in yuan as text,
  // and amounts describes the permitted quantities: "10,50,100" is a choice list and "1-100" a
  // range.
  std::shared_ptr<GameDetailViewController> game(const std::string& pervalue, const std::string& amounts) {
    auto screen = std::make_shared<GameDetailViewController>();
    screen->setGameDetailDic(Value::dict({{"cardid", "220612"},
                                          {"cardname", "QQ飞车点券"},
                                          {"pervalue", pervalue},
                                          {"accountdesc", "QQ号"},
                                          {"amounts", amounts}}));
    showInStack(screen);
    idle();
    return screen;
  }
};

TEST_F(GameDetailTest, SegmentsSetTheQuantityAndItsRange) {
  // With a choice list the first entry is preset and typing is disabled, so the quantity can
  // change only through the picker. A pick must update the quantity field and the segment field
  // together.
  auto fixed = game("1", "10,50,100");
  EXPECT_EQ(fixed->chargeNumTextField()->text(), "10");
  EXPECT_FALSE(fixed->chargeNumTextField()->isEnabled());
  auto picker = std::make_shared<CustomPickerView>();
  fixed->customPickerView(*picker, {"50"}, {Value("50")});
  EXPECT_EQ(fixed->chargeNumTextField()->text(), "50");
  EXPECT_EQ(fixed->chargeSegmentsTextField()->text(), "50");

  // The ends of a range may arrive in either order: "100-1" still gives a minimum of 1 and a
  // maximum of 100. The field is then open for typing and starts at the minimum.
  auto range = game("1", "100-1");
  EXPECT_EQ(range->minValue(), 1);
  EXPECT_EQ(range->maxValue(), 100);
  EXPECT_TRUE(range->chargeNumTextField()->isEnabled());
  EXPECT_EQ(range->chargeNumTextField()->text(), "1");
  EXPECT_EQ(range->chargeNumTextField()->maxNumber(), std::optional<std::string>("100"));
  range->chargeNumTextField()->setText("");
  // The text arrives as one change, so it is refused as a whole. Because the field was emptied
  // first, nothing remains, not even the "1" or "15" that would have been in range.
  driver.type(*range->chargeNumTextField(), "150");
  EXPECT_EQ(range->chargeNumTextField()->text(), "");  // above the range's largest: refused

  // With no amounts there is no quantity to preset. Both accounts are filled in so that submission
  // gets as far as the quantity check.
  auto none = game("1", "");
  EXPECT_EQ(none->chargeNumTextField()->text(), "");
  none->desAccountTextField()->setText("12345");
  none->desAccountTextField2()->setText("12345");
  none->submitAction();
  idle();
  EXPECT_TRUE(said("请选择充值数量"));
  EXPECT_EQ(ordersAsked(), 0u);
}

TEST_F(GameDetailTest, AnIncompleteFormHandsNothingOverAndAccountsKeepTheirText) {
  // The quantity is already preset to 1 by the range, so only the account fields can hold the form
  // back. "12 345" against "12345" must count as different: the inner space is neither removed on
  // leaving the field nor ignored in the comparison.
  auto screen = game("0.95", "1-100");
  const struct {
    const char* account;
    const char* account2;
    const char* message;
  } cases[] = {
      {"", "", "请输入QQ号"}, {"12 345", "", "请再次输入QQ号"}, {"12 345", "12345", "两次输入的帐号不一致"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    screen->desAccountTextField()->setText(c.account);
    screen->desAccountTextField2()->setText(c.account2);
    EXPECT_TRUE(screen->textFieldShouldEndEditing(*screen->desAccountTextField()));
    EXPECT_EQ(screen->desAccountTextField()->text(), c.account);
    screen->submitAction();
    idle();
    EXPECT_TRUE(said(c.message));
  }
  EXPECT_EQ(ordersAsked(), 0u);
}

TEST_F(GameDetailTest, TheAmountIsTheExactPriceTimesTheQuantity) {
  // Prices are decimal text and the result is whole fen: 19.9 x 3 is 59.70 yuan, or 5970. Binary
  // fractions cannot hold 19.9 exactly, so truncating such a product could lose a fen. For 0.955 x
  // 1 the exact 95.5 fen rounds up to 96.
  const struct {
    const char* pervalue;
    const char* quantity;
    int64_t fen;
  } cases[] = {
      {"0.95", "3", 285}, {"9.9", "1", 990}, {"19.9", "3", 5970}, {"0.955", "1", 96}, {"1", "100", 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pervalue) + " x " + c.quantity);
    auto screen = game(c.pervalue, "1-100");
    screen->desAccountTextField()->setText("12345");
    screen->desAccountTextField2()->setText("12345");
    // Replaces the preset minimum of 1. The same text must later appear in cardnum, so the order
    // records the quantity as well as the total.
    screen->chargeNumTextField()->setText(c.quantity);
    screen->submitAction();
    idle();
    auto order = ModelRQOrder::shareModelOrder();
    expectFreshOrder(*order);
    EXPECT_EQ(order->orderAmount, c.fen);
    EXPECT_EQ(order->merchantId, std::optional<std::string>("0003000002"));
    EXPECT_EQ(order->orderRemark, std::optional<std::string>("QQ飞车点券"));
    EXPECT_EQ(order->cardnum, std::optional<std::string>(c.quantity));
    EXPECT_EQ(order->cardid, std::optional<std::string>("220612"));
  }
  // A price that is not a plain decimal yields no amount at all. Reading "1,000" up to the comma
  // would charge 1 yuan, and treating empty text as zero would make a free order.
  EXPECT_EQ(topup::fenOfPriceTimes("1,000", 1), std::nullopt);
  EXPECT_EQ(topup::fenOfPriceTimes("", 1), std::nullopt);
}

// The return key of a number field on the phone and data forms puts the keyboard away.
TEST_F(TopUpScreensTest, ReturnInANumberFieldPutsTheKeyboardAway) {
  // Each row builds its own screen, so focus left by one case cannot affect the next. The data
  // form gets its product inside the factory, before it is shown.
  const struct {
    const char* field;
    std::function<platform::ViewControllerRef()> make;
  } cases[] = {
      {"czPhoneNumber", [] { return std::make_shared<PhoneViewController>(); }},
      {"czPhoneNumber2", [] { return std::make_shared<PhoneViewController>(); }},
      {"phone",
       [] {
         auto screen = std::make_shared<NetflowOrderViewController>();
         screen->setProduct(Value::dict({{"id", "FP0030"}, {"name", "500M全国流量"}, {"money", "30"}}));
         return screen;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    showInStack(c.make());
    idle();
    ASSERT_TRUE(driver.tap(c.field).ok);
    // Confirms that the tap really gave the field focus; otherwise the final check would pass on a
    // field that never had it.
    ASSERT_TRUE(driver.find(c.field)->isFirstResponder());
    ASSERT_TRUE(driver.pressReturn().ok);
    EXPECT_FALSE(driver.find(c.field)->isFirstResponder());
  }
}

// A touch beside the fields (on the form's background) puts the keyboard away.
TEST_F(TopUpScreensTest, ATouchBesideTheFieldsPutsTheKeyboardAway) {
  const struct {
    const char* field;
    const char* background;  // the view touched: the form's root, or a named view of it
    std::function<platform::ViewControllerRef()> make;
  } cases[] = {
      {"QQTextField", "", [] { return std::make_shared<QQCoinViewController>(); }},
      {"desAccountTextField", "",
       [] {
         auto screen = std::make_shared<GameDetailViewController>();
         screen->setGameDetailDic(Value::dict({{"cardid", "1"}, {"cardname", "点券"}, {"amounts", "1-9"}}));
         return screen;
       }},
      {"phone", "scrollView",
       [] {
         auto screen = std::make_shared<NetflowOrderViewController>();
         screen->setProduct(Value::dict({{"id", "FP0030"}, {"name", "500M全国流量"}, {"money", "30"}}));
         return screen;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto screen = c.make();
    showInStack(screen);
    idle();
    ASSERT_TRUE(driver.tap(c.field).ok);
    ASSERT_TRUE(driver.find(c.field)->isFirstResponder());
    // An empty name stands for the form's root view. The data form names its scroll view instead,
    // as that is the view its touch is sent to.
    platform::View* background = *c.background ? driver.find(c.background) : &screen->view();
    ASSERT_NE(background, nullptr);
    background->tap();
    EXPECT_FALSE(driver.find(c.field)->isFirstResponder());
  }
}

// A refused product list stays empty; a listed package opens its order form with its record.
TEST_F(TopUpScreensTest, DataPackagesAreListedOnlyOnTheirResult) {
  // The outer respCode reports success while RESULT inside refuses. The reply still carries a
  // package, so an empty table shows that the inner code decides and that the list is dropped with
  // it.
  operatorFake.reply(
      "FPSearch", R"({"application":"FPSearch","respCode":"0000","resultBean":{"RESULT":"0001",)"
                  R"("RESULT_MSG":"暂无可售流量包","list":[{"id":"FP0030","name":"500M","money":"30"}]}})");
  auto screen = show<NetflowViewController>();
  EXPECT_TRUE(said("暂无可售流量包"));
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
  operatorFake.reply("FPSearch",
                     R"({"application":"FPSearch","respCode":"0000","resultBean":{"RESULT":"0000",)"
                     R"("list":[{"id":"FP0030","name":"500M全国流量","money":"30"}]}})");
  // Asks again on the same screen, which shows that a refusal does not stop a later request from
  // filling the table.
  screen->requestAllProduct();
  idle();
  ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
  auto cell = screen->tableView_cellForRowAtIndexPath(*screen->tableView(), {0, 0});
  EXPECT_EQ(cell->detailTextLabel()->text(), "30元");
  screen->tableView_didSelectRowAtIndexPath(*screen->tableView(), {0, 0});
  idle();
  auto* order =
      dynamic_cast<NetflowOrderViewController*>(screen->navigationController()->topViewController());
  ASSERT_TRUE(order);
  EXPECT_EQ(order->product().getString("id"), "FP0030");
}

TEST_F(TopUpScreensTest, ADataPackageIsConfirmedThenHandedOverWithItsId) {
  auto screen = std::make_shared<NetflowOrderViewController>();
  screen->setProduct(Value::dict({{"id", "FP0030"}, {"name", "500M全国流量"}, {"money", "30"}}));
  showInStack(screen);
  idle();
  // The title joins the product's name, its price and a fixed ending: "500M全国流量" + "30" + "元直充".
  EXPECT_EQ(screen->title(), "500M全国流量30元直充");
  screen->nextAction();
  idle();
  EXPECT_TRUE(said("请输入收款人手机号码!"));
  screen->phone()->setText("1390");
  screen->nextAction();
  idle();
  EXPECT_TRUE(said("请输入正确的手机号码!"));
  screen->phone()->setText(kTuNumber);
  screen->nextAction();
  idle();
  EXPECT_TRUE(alerted("友情提示/您确认向【13900139000】充【30】元流量吗？"));
  // Declining must send nothing and leave the form usable, since the same number is submitted
  // again straight afterwards.
  ASSERT_TRUE(driver.press("取消").ok);
  idle();
  EXPECT_EQ(ordersAsked(), 0u);
  screen->nextAction();
  idle();
  ASSERT_TRUE(driver.press("确定").ok);
  idle();
  EXPECT_EQ(ordersAsked(), 1u);
  auto order = ModelRQOrder::shareModelOrder();
  expectFreshOrder(*order);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0003000015"));
  // The product's "30" yuan becomes 3000 fen.
  EXPECT_EQ(order->orderAmount, 3000);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(kTuNumber));
  EXPECT_EQ(order->orderRemark, std::optional<std::string>(kTuNumber));
  // The package id travels in blesstype, replacing the "stale" value from SetUp. It is what tells
  // the order which package was bought.
  EXPECT_EQ(order->blesstype, std::optional<std::string>("FP0030"));
}

TEST_F(TopUpScreensTest, DataOrdersPageUntilTheLastPage) {
  // The same one-row reply answers each page, so the number of rows equals the number of pages
  // loaded. With totalPage "3" the valid pages are 0, 1 and 2.
  operatorFake.reply("FPDetail",
                     R"({"respCode":"0000","resultBean":{"RESULT":"0000","totalPage":"3","list":[)"
                     R"({"product_name":"500M全国流量","product_money":"30","status":"充值成功",)"
                     R"("order_date":"20261213","order_time":"093000"}]}})");
  auto list = std::make_shared<NetflowRecordViewController>();
  // No idle() follows yet: the checks below look at the table while the first request is still
  // unanswered.
  showInStack(list);
  // The first page is asked for before the screen makes its table: no pull indicator for it.
  ASSERT_NE(list->tableView_(), nullptr);
  EXPECT_FALSE(list->tableView_()->isRefreshing());
  EXPECT_EQ(list->tableView_()->dataSource(), list.get());
  idle();
  ASSERT_EQ(list->listArray.size(), 1u);
  auto& table = *list->tableView_();
  auto cell = list->tableView_cellForRowAtIndexPath(table, {0, 0});
  EXPECT_EQ(cell->textLabel().text(), "500M全国流量  30元       充值成功");
  EXPECT_EQ(cell->detailTextLabel()->text(), "2026-12-13  09:30:00");
  // The first load was page 0, so loading more asks for 1 and then 2. The new rows are appended,
  // giving three in all.
  for (int page = 1; page <= 2; ++page) {
    list->refreshTableViewDidTriggerLoadMore(table);
    idle();
    EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("FPDetail").back(), "page"), std::to_string(page));
  }
  EXPECT_EQ(list->listArray.size(), 3u);
  // currentPage is 2, the last of three, so this pull sends no request. The notice comes after a
  // short delay, which is why the clock is moved on before idle().
  list->refreshTableViewDidTriggerLoadMore(table);
  platform::Clock::advance(platform::seconds(0.8));
  idle();
  EXPECT_EQ(operatorFake.postedOf("FPDetail").size(), 3u);
  EXPECT_EQ(list->currentPage, 2);
  EXPECT_TRUE(said("没有更多信息"));
  // The trade switch is asked first, as on every list: switched off, nothing is sent and the
  // loading ends without the last-page notice.
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{"FPDetail.Req_1111111111_1111111111", Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
  // The notice has already been shown once, so merely looking for its text would succeed whatever
  // happened. Counting it before and after shows whether another one appeared.
  const auto noMore = [] {
    auto m = shortMessages();
    return std::count(m.begin(), m.end(), "没有更多信息");
  };
  const auto before = noMore();
  list->refreshTableViewDidTriggerLoadMore(table);
  platform::Clock::advance(platform::seconds(0.8));
  idle();
  EXPECT_EQ(operatorFake.postedOf("FPDetail").size(), 3u);
  EXPECT_EQ(noMore(), before);
  // The blocked load must still end its loading state, so that the refresh below can go ahead.
  EXPECT_FALSE(list->isLoading);

  // A refresh that finds no orders any more leaves the one "暂无数据" row.
  ModelTradeControl::setModelTradeControlData(Value::dict());
  operatorFake.reply("FPDetail",
                     R"({"respCode":"0000","resultBean":{"RESULT":"0000","totalPage":"0","list":[]}})");
  // A refresh starts again from page 0 and replaces the three rows instead of adding to them. The
  // emptied list reports one row, which carries the placeholder text.
  list->refreshTableViewDidTriggerRefresh(table);
  idle();
  EXPECT_EQ(list->currentPage, 0);
  ASSERT_EQ(list->tableView_numberOfRowsInSection(table, 0), 1);
  EXPECT_EQ(list->tableView_cellForRowAtIndexPath(table, {0, 0})->textLabel().text(), "暂无数据");
}

TEST_F(TopUpScreensTest, PointsArePaidByCardOnlyForTheUsersOwnAccount) {
  auto screen = show<JiFenChargeViewController>();
  ASSERT_NE(screen->amountField(), nullptr);
  // The amount is the one thing to enter, so the keyboard is up as soon as the screen opens.
  EXPECT_TRUE(screen->amountField()->isFirstResponder());
  EXPECT_EQ(screen->amountField()->keyboardType(), platform::KeyboardType::NumberPad);  // whole yuan only
  screen->rightItemAction();
  idle();
  EXPECT_TRUE(said("请输入充值金额"));
  EXPECT_EQ(ordersAsked(), 0u);
  // Whole yuan, as on its number pad: a point is refused and the digits after it wait, so "50.5"
  // typed charges 50 yuan, never 50.50; pasted, it goes in not at all.
  const struct {
    // Keys go in one at a time, so a refusal keeps what was accepted before it: "100001" reaches
    // 10000, then its last "1" would pass the limit and is dropped, leaving 1000000 fen. Pasted
    // text is taken or refused as a whole. Full-width digits turn into plain ones, and "。" counts
    // as a decimal point.
    const char* keys;
    bool pasted;
    const char* shown;
    int64_t fen;
    const char* refusal;  // "" when every key is taken
  } amounts[] = {
      {"50", false, "50", 5000, ""},
      {"50.5", false, "50", 5000, amountkeys::kWholeYuan},
      {"50。5", false, "50", 5000, amountkeys::kWholeYuan},
      {"１２", false, "12", 1200, ""},
      {"100001", false, "10000", 1000000, "金额不能超过10000元"},
      {"50.5", true, "", 0, amountkeys::kWholeYuan},
      {"50", true, "50", 5000, ""},
  };
  for (const auto& a : amounts) {
    SCOPED_TRACE(std::string(a.pasted ? "pasted " : "keys ") + a.keys);
    // Each case starts from an empty field, which also ends the waiting state a refused point
    // leaves behind; digits typed next are accepted again.
    ASSERT_TRUE(driver.clearText("moneyTxt"));
    // Several cases expect the same refusal text, so the message count is noted first. A message
    // belongs to this case only if the count has grown.
    const size_t before = shortMessages().size();
    ASSERT_TRUE(a.pasted ? driver.type("moneyTxt", a.keys) : driver.typeKeys("moneyTxt", a.keys));
    EXPECT_EQ(screen->amountField()->text(), a.shown);
    EXPECT_EQ(screen->amountField()->money(), a.fen);
    const auto messages = shortMessages();
    EXPECT_EQ(messages.size() > before ? messages.back() : std::string(), a.refusal);
  }
  ASSERT_TRUE(driver.clearText("moneyTxt"));
  // Follows the refused point through to the order: the field holds "50", and 5000 fen are
  // charged.
  ASSERT_TRUE(driver.typeKeys("moneyTxt", "50.5"));
  screen->rightItemAction();
  idle();
  auto order = ModelRQOrder::shareModelOrder();
  expectFreshOrder(*order);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0006000001"));
  EXPECT_EQ(order->orderAmount, 5000);
  // The form has no number field. The account topped up is the signed-in user's own, so payer and
  // recipient are the same here.
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(kTuOwn));
  // Paying by card is the sole method offered, whereas the phone form's order allows two.
  EXPECT_EQ(order->payTypeDics.asDict().size(), 1u);
  EXPECT_EQ(order->payTypeDics.getString("0000000"), "刷卡支付");

  // The account row shows the user's own number; the amount row carries the field.
  auto* table = screen->tableView();
  auto account = screen->tableView_cellForRowAtIndexPath(*table, platform::IndexPath::of(0, 0));
  ASSERT_NE(account->detailTextLabel(), nullptr);
  EXPECT_EQ(account->textLabel().text(), "账号");
  EXPECT_EQ(account->detailTextLabel()->text(), kTuOwn);
  EXPECT_EQ(account->accessoryView(), nullptr);
  auto amount = screen->tableView_cellForRowAtIndexPath(*table, platform::IndexPath::of(1, 0));
  EXPECT_EQ(amount->textLabel().text(), "充值金额");
  // The row holds the very field object the screen reads the amount from, not a copy, so what is
  // typed in the row is what gets charged.
  EXPECT_EQ(amount->accessoryView().get(), screen->amountField());
}

}  // namespace
}  // namespace lumo
