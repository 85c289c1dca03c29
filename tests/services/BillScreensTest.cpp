// The utility-bill screen against an in-process operator: a bar code read with its company's
// layout (amount in fen, billing month of three, four or six digits; anything that does not fit
// refused as a whole), the company list, the invalid-bill alert, and the order handed to the
// payment flow (cleared first, once at a time, card payment only).
#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/DateText.h"
#include "payment/PaymentTexts.h"
#include "payment/ZbarScanViewController.h"
#include "platform/ui/NavigationController.h"
#include "services/BillsScreenTest.h"
#include "services/bills/BillCode.h"
#include "services/bills/GongJiaoViewController.h"
#include "shell/lists/CustomPickerView.h"

namespace lumo {
namespace {

using platform::Value;

// Follows a utility bill from bar code to order, first through BillCode::read alone and then
// through the screen. The screen fetches its companies from the in-process operator, the chosen
// company's layout cuts the scanned code, and the resulting amount and month fill the labels and
// later the shared ModelRQOrder. The order of calls matters: the operator's reply is set before
// the request, a company is picked before a code is scanned, and idle() lets pending work finish
// before results are read.
Value company(const std::string& clength, const std::string& cmoney, const std::string& cdate) {
  return Value::dict({{"code", "0401"},
                      {"name", "北京电力公司"},
                      {"clength", clength},
                      {"cmoney", cmoney},
                      {"cdate", cdate}});
}

TEST(BillCodeTest, AmountAndMonthAreCutWhereTheCompanySaysAndChecked) {
  // Positions count from 0 and include both ends. In 12345678150700012345, characters 8-11 are
  // 1507, read as 201507, and 12-19 are 00012345, read as 12345 fen.
  const Value yyMM = company("20", "12-19", "8-11");
  const struct {
    Value company;
    // A three-digit month is the last digit of the year and the month: with today at 2015-09, 507
    // is 201507 and 407 is 201407, while 307 and 607 are refused. The row that starts with a
    // full-width letter has 22 bytes in UTF-8 but 20 characters, so it fits a length of 20.
    const char* code;
    // The current month is passed in, so the rows do not depend on the clock.
    const char* today;
    // Not compared in refused rows, where the 0 is only a filler.
    int64_t fen;
    const char* month;  // yyyyMM; "": refused
  } cases[] = {
      {yyMM, "12345678150700012345", "2015-09", 12345, "201507"},
      {yyMM, "12345678150900012345", "2015-09", 12345, "201509"},  // this month
      {yyMM, "12345678151000012345", "2015-09", 0, ""},            // next month
      {yyMM, "123456781507000123456", "2015-09", 0, ""},           // one character too many
      {yyMM, "12345678150700000000", "2015-09", 0, "201507"},      // 0 fen, taken as it is
      {yyMM, "1234567815070001234A", "2015-09", 0, ""},            // amount not digits
      {yyMM, "12345678 50700012345", "2015-09", 0, ""},            // month not digits
      {yyMM, "12345678151300012345", "2015-09", 0, ""},            // month 13
      {yyMM, "12345678150000012345", "2015-09", 0, ""},            // month 00
      {company("18", "11-17", "8-10"), "123456785070012345", "2015-09", 12345, "201507"},
      {company("18", "11-17", "8-10"), "123456784070012345", "2015-09", 12345, "201407"},
      {company("18", "11-17", "8-10"), "123456783070012345", "2015-09", 0, ""},
      {company("18", "11-17", "8-10"), "123456786070012345", "2015-09", 0, ""},
      {company("24", "16-23", "10-15"), "123456789020151100012345", "2016-01", 12345, "201511"},
      {company("20", "12-19", "8-12"), "12345678150700012345", "2015-09", 0, ""},  // five month digits
      {company("20", "12-19", "8-9"), "12345678150700012345", "2015-09", 0, ""},   // two
      {company("20", "", "8-11"), "12345678150700012345", "2015-09", 0, ""},
      {company("20", "12", "8-11"), "12345678150700012345", "2015-09", 0, ""},
      {company("20", "12-20", "8-11"), "12345678150700012345", "2015-09", 0, ""},  // beyond the code
      {company("20", "19-12", "8-11"), "12345678150700012345", "2015-09", 0, ""},
      {company("20", "12-19", "x-11"), "12345678150700012345", "2015-09", 0, ""},
      {company("2x", "12-19", "8-11"), "12345678150700012345", "2015-09", 0, ""},
      {Value::dict(), "12345678150700012345", "2015-09", 0, ""},  // no company chosen
      // Counted in characters, not bytes; bytes that are no text are refused.
      {yyMM, "Ａ2345678150700012345", "2015-09", 12345, "201507"},
      {yyMM, "\3772345678150700012345", "2015-09", 0, ""},
  };
  for (const auto& c : cases) {
    // Many rows share one code and differ only in the layout, so the trace shows both.
    SCOPED_TRACE(std::string(c.code) + " " + c.company.toJson().dump());
    auto bill = BillCode::read(c.company, c.code, c.today);
    // The empty month marks a refusal. The amount could not, since 0 fen is also a valid result.
    if (!*c.month) {
      EXPECT_FALSE(bill);
      continue;
    }
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->fen, c.fen);
    EXPECT_EQ(bill->month, c.month);
    EXPECT_EQ(bill->barCode, c.code);
  }
  // A whole number in the layout reads as its text.
  Value numeric = Value::dict({{"clength", 20}, {"cmoney", "12-19"}, {"cdate", "8-11"}});
  EXPECT_TRUE(BillCode::read(numeric, "12345678150700012345", "2015-09"));
}

class BillScreensTest : public testing::BillsScreenTest {
 protected:
  void SetUp() override {
    BillsScreenTest::SetUp();
    // Set before a screen is shown, because the screen asks for the list on its own. The two
    // usable companies have different code lengths, 20 and 24, so a code of one cannot fit the
    // other; the third record has an empty code.
    operatorFake.reply(
        "ChargeOrganizationCode",
        R"({"respCode":"0000","result":{"resultCode":"0000","message":"ok"},"resultBean":[)"
        R"({"code":"0401","name":"北京电力公司","clength":"20","cmoney":"12-19","cdate":"8-11"},)"
        R"({"code":"0402","name":"上海电力公司","clength":"24","cmoney":"16-23","cdate":"10-15"},)"
        R"({"code":"","name":"无代码"}]})");
  }
  // Takes the title and message joined by a slash, and finds the alert at any place in the list.
  bool alerted(const std::string& titleAndMessage) const {
    auto m = alertMessages();
    return std::find(m.begin(), m.end(), titleAndMessage) != m.end();
  }
  std::shared_ptr<GongJiaoViewController> show() {
    auto screen = std::make_shared<GongJiaoViewController>();
    showInStack(screen);
    // Lets the company request finish, so callers find the list already filled.
    idle();
    return screen;
  }
  void pickCompany(GongJiaoViewController& screen, const std::string& code) {
    // The picker's callback carries a code and a record but no field, so the field is opened
    // first, as a tap would do.
    screen.textFieldShouldBeginEditing(*screen.payCompanyTextField());
    auto picker = std::make_shared<CustomPickerView>();
    screen.customPickerView(*picker, {code}, {screen.payCompanyDic()[code]});
  }
  // Last month's bill of the first company: 123.45 yuan.
  static std::string lastMonthCode() {
    // Built from the clock because a month after the current one is refused; a fixed date would
    // tie the test to one time.
    const std::string today = DateText::format(platform::Clock::wallNow(), "yyyyMM");
    int year = std::stoi(today.substr(0, 4)), month = std::stoi(today.substr(4)) - 1;
    // January steps back into the previous year: 202601 gives month 0, which becomes 12 of 2025,
    // so the code carries 2512.
    if (month == 0) month = 12, --year;
    std::string yymm = std::to_string(year % 100 * 100 + month);
    // Restores the zero lost for years ending in 00 to 09: July 2009 gives 907, then 0907. The min
    // keeps the unsigned subtraction from going below zero.
    yymm.insert(0, 4 - std::min<size_t>(yymm.size(), 4), '0');
    // Eight leading characters, four for the month and eight for the amount make the 20 that the
    // layout of 0401 asks for.
    return "11008801" + yymm + "00012345";
  }
};

TEST_F(BillScreensTest, TheScreenAsksForTheElectricityCompaniesAndKeepsThoseWithACode) {
  auto screen = show();
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("ChargeOrganizationCode").back(), "bill_type"), "04");
  EXPECT_EQ(screen->payTypeTextField()->text(), "电费");
  EXPECT_EQ(screen->accuntTypeTextField()->text(), "账单号码");
  // Two of the three records stay; the one with the empty code is left out.
  EXPECT_EQ(screen->payCompanyDic().size(), 2u);

  // Another kind of bill asks again, and a refusal leaves no company to pick.
  operatorFake.reply("ChargeOrganizationCode",
                     R"({"respCode":"0000","result":{"resultCode":"0001","message":"该类型暂无收费机构"}})");
  // The reply just set succeeds at the outer level, respCode 0000, and fails at the inner one,
  // resultCode 0001. The inner message is the one shown.
  screen->textFieldShouldBeginEditing(*screen->payTypeTextField());
  auto picker = std::make_shared<CustomPickerView>();
  screen->customPickerView(*picker, {"01"}, {Value("水费")});
  idle();
  EXPECT_EQ(screen->payType(), "01");
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("ChargeOrganizationCode").back(), "bill_type"), "01");
  EXPECT_TRUE(said("该类型暂无收费机构"));
  EXPECT_TRUE(screen->payCompanyDic().empty());
  // With no company to offer, opening the field only shows a message.
  EXPECT_FALSE(screen->textFieldShouldBeginEditing(*screen->payCompanyTextField()));
  EXPECT_TRUE(said("暂无数据"));

  // A record that cannot be read ends the filling: the companies after it are not kept.
  operatorFake.reply("ChargeOrganizationCode",
                     R"({"respCode":"0000","result":{"resultCode":"0000"},"resultBean":[)"
                     R"({"code":"0101","name":"自来水公司"},"坏记录",{"code":"0102","name":"中水公司"}]})");
  // Kind 01 is already selected, yet picking it again sends a new request, which brings in the
  // reply set above.
  screen->textFieldShouldBeginEditing(*screen->payTypeTextField());
  screen->customPickerView(*picker, {"01"}, {Value("水费")});
  idle();
  EXPECT_EQ(screen->payCompanyDic().size(), 1u);
  EXPECT_TRUE(screen->payCompanyDic()["0101"].isDict());
}

// The list picker covers the navigation bar too, and leaves with the screen.
TEST_F(BillScreensTest, ThePickerCoversTheWholeStackAndLeavesWithTheScreen) {
  // Another screen lies at the bottom of the stack, so that the tested one can be popped.
  auto below = std::make_shared<LumoViewController>();
  showInStack(below);
  auto* nav = below->navigationController();
  ASSERT_NE(nav, nullptr);
  auto screen = std::make_shared<GongJiaoViewController>();
  nav->pushViewController(screen, false);
  idle();
  screen->textFieldShouldBeginEditing(*screen->payTypeTextField());
  auto* shade = screen->pickerShadowView();
  ASSERT_NE(shade, nullptr);
  // The shade hangs on the navigation controller's view, not on the screen's own, so it has to be
  // taken down separately when the screen goes.
  EXPECT_EQ(shade->superview(), &nav->view());
  EXPECT_EQ(shade->frame(), nav->view().bounds());
  // Holds the shade alive past the pop, so that its superview can still be read when the screen
  // has gone.
  auto keep = shade->shared_from_this();
  nav->popViewControllerAnimated(false);
  idle();
  EXPECT_EQ(keep->superview(), nullptr);
}

TEST_F(BillScreensTest, TheBillMonthFieldPicksADateAndTheOtherFieldsAList) {
  auto screen = show();
  // The answer is false so that no keyboard opens; the picker takes its place.
  EXPECT_FALSE(screen->textFieldShouldBeginEditing(*screen->billDateTextField()));
  auto* shade = screen->pickerShadowView();
  ASSERT_NE(shade, nullptr);
  auto* dates = dynamic_cast<DatePickerView*>(shade->contentView().get());
  ASSERT_NE(dates, nullptr);
  // A day in mid-month falls in the same month in every time zone.
  dates->datePickerView().setDate(*platform::wallTimeFromUnixSeconds(1436918400));  // 2015-07-15
  dates->done();
  EXPECT_EQ(screen->billDateTextField()->text(), "201507");
  screen->textFieldShouldBeginEditing(*screen->accuntTypeTextField());
  // The same shade serves both pickers; only its content view is exchanged, so the pointer taken
  // earlier is still used.
  EXPECT_TRUE(dynamic_cast<CustomPickerView*>(shade->contentView().get()));
}

TEST_F(BillScreensTest, AScannedBillShowsItsAmountAndMonthOrIsRefusedAsAWhole) {
  auto screen = show();
  // Scanning before a company is chosen: the alert names no company.
  EXPECT_FALSE(screen->textFieldShouldBeginEditing(*screen->accountTextField()));
  idle();
  // The account field opens the scanner instead of taking typed text.
  ASSERT_TRUE(dynamic_cast<ZbarScanViewController*>(screen->navigationController()->topViewController()));
  // Called directly with the text, in place of a camera reading.
  screen->zbarcodeReaded(lastMonthCode());
  idle();
  // The scanner is closed even though the code is then refused.
  EXPECT_EQ(screen->navigationController()->topViewController(), screen.get());
  EXPECT_TRUE(alerted("提示/请确认您的账单是否归属于【】！"));
  EXPECT_TRUE(screen->accountTextField()->text().empty());

  pickCompany(*screen, "0401");
  screen->zbarcodeReaded(lastMonthCode());
  idle();
  EXPECT_EQ(screen->accountTextField()->text(), lastMonthCode());
  // The label shows yuan with two decimals, while billAmt stays in fen.
  EXPECT_EQ(screen->amtLabel()->text(), "金额：123.45元");
  EXPECT_EQ(screen->dateLabel()->text(), "账期：20" + lastMonthCode().substr(8, 4));
  EXPECT_EQ(screen->billAmt(), 12345);

  // Another company's code (another length) clears what the last scan filled.
  screen->zbarcodeReaded("310020030120261100025600");
  idle();
  // That code has 24 characters where the chosen company's layout wants 20. The alert now names
  // the company, as one has been picked.
  EXPECT_TRUE(alerted("提示/请确认您的账单是否归属于【北京电力公司】！"));
  EXPECT_TRUE(screen->accountTextField()->text().empty());
  EXPECT_TRUE(screen->amtLabel()->text().empty());
  EXPECT_TRUE(screen->dateLabel()->text().empty());
  EXPECT_EQ(screen->billAmt(), 0);
  EXPECT_TRUE(screen->billDateStr().empty());
}

TEST_F(BillScreensTest, TheBillIsHandedOverOnceForCardPaymentOnly) {
  auto screen = show();
  // The checks run in order: the missing company is reported first, and the missing bar code only
  // after a company is picked.
  screen->doneAction();
  idle();
  EXPECT_TRUE(said("请选择收费机构"));
  pickCompany(*screen, "0401");
  screen->doneAction();
  idle();
  EXPECT_TRUE(said("请扫描账单条形码"));
  EXPECT_TRUE(operatorFake.postedOf("RequestOrder").empty());

  screen->zbarcodeReaded(lastMonthCode());
  screen->doneAction();
  // The second press comes before idle(), while the first order is still under way, and must not
  // post another.
  screen->doneAction();
  idle();
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u);
  auto order = ModelRQOrder::shareModelOrder();
  expectFreshOrder(*order);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0004000000"));
  EXPECT_EQ(order->merchantName, std::optional<std::string>("公共缴费"));
  EXPECT_EQ(order->orderAmount, 12345);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(lastMonthCode()));
  // The remark joins bill kind, a constant 3, company code, bar code and six-digit month with
  // bars, and ends with a bar. A bill month of 2512 is written as 202512.
  EXPECT_EQ(order->orderRemark, std::optional<std::string>("04|3|0401|" + lastMonthCode() + "|20" +
                                                           lastMonthCode().substr(8, 4) + "|"));
  EXPECT_EQ(order->payTypeDics, Value::dict({{kPayTypeCard, kPayTypeCardLabel}}));

  // The amount is not tested: a bill whose amount digits are zeros is an order of 0 fen.
  std::string zero = lastMonthCode();
  // Positions 12-19 are the amount in the layout of 0401; length and month stay valid, so the code
  // is still accepted.
  zero.replace(12, 8, "00000000");
  screen->zbarcodeReaded(zero);
  EXPECT_EQ(screen->amtLabel()->text(), "金额：0.00元");
  screen->doneAction();
  idle();
  // The block on repeated presses lasts only for the order under way: once that has finished, a
  // new scan can be ordered without picking the company again.
  ASSERT_EQ(operatorFake.postedTexts("RequestOrder").size(), 2u);
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("RequestOrder").back(), "orderAmt"), "0");
}

}  // namespace
}  // namespace lumo
