// The traffic-fine screens against an in-process operator: the form's checks in row order with
// the city's rules, the city search (plain text, any case, each city once, sorted), the query's
// outcomes, and the fine handed to the payment flow (cleared first, exact fen, once at a time).
#include <algorithm>
#include <functional>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "platform/ui/NavigationController.h"
#include "services/BillsScreenTest.h"
#include "services/bills/TrafficCityListViewController.h"
#include "services/bills/TrafficFinesViewController.h"
#include "services/bills/TrafficListViewController.h"

namespace lumo {
namespace {

using platform::Value;

// The raw literals join into one JSON text, so the \" in the third city is a JSON escape and its
// name is read as b"*?. The cities differ in carCodeLen (0, 6 and 99), and the odd third name lets
// the search test use quotes and pattern characters.
constexpr const char* kTfCities =
    R"({"respCode":"0000","resultBean":{"RESULT":"0000","ruleList":[)"
    R"({"cityID":"310100","cityName":"上海","name":"shanghai","carNumberPrefix":"沪","carCodeLen":"0","carEngineLen":"6"},)"
    R"({"cityID":"110100","cityName":"北京","name":"beijing","carNumberPrefix":"京","carCodeLen":"6","carEngineLen":"0"},)"
    R"({"cityID":"999","cityName":"b\"*?","name":"bx","carNumberPrefix":"","carCodeLen":"99","carEngineLen":""}]}})";

class TrafficFinesTest : public testing::BillsScreenTest {
 protected:
  // The city reply is installed for each test after the base set-up. A test that needs another
  // answer replaces it by calling reply again for the same operation before it builds the screen.
  void SetUp() override {
    BillsScreenTest::SetUp();
    operatorFake.reply("TrafficSeachCity", kTfCities);
  }
  // The same city as in the reply above, handed straight to the form so that a form test need not
  // go through the city list. Its rules are a plate starting with 京 and a frame number of 6
  // characters.
  static Value beijing() {
    return Value::dict({{"cityID", "110100"},
                        {"cityName", "北京"},
                        {"carNumberPrefix", "京"},
                        {"carCodeLen", "6"},
                        {"carEngineLen", "0"}});
  }
  // Runs pending work before returning, so the caller fills in a form that has settled.
  std::shared_ptr<TrafficFinesViewController> form() {
    auto screen = std::make_shared<TrafficFinesViewController>();
    showInStack(screen);
    idle();
    return screen;
  }
  // The form with Beijing chosen and every row a Beijing car needs filled in.
  std::shared_ptr<TrafficFinesViewController> filledForm() {
    auto screen = form();
    screen->didSelectTrafficCity(beijing());
    // These values satisfy Beijing's rules: the plate has the city's prefix, 184756 is exactly 6
    // characters, and an engine length of 0 lets the four characters of 2345 through.
    screen->setRowText(TrafficFinesViewController::kPlateRow, "京A12345");
    screen->setRowText(TrafficFinesViewController::kFrameRow, "184756");
    screen->setRowText(TrafficFinesViewController::kEngineRow, "2345");
    screen->setRowText(TrafficFinesViewController::kOwnerRow, "张三");
    return screen;
  }
  // Showing the list is what sends TrafficSeachCity, so the reply or the trade switch a test wants
  // must be set before this call.
  std::shared_ptr<TrafficCityListViewController> cities() {
    auto screen = std::make_shared<TrafficCityListViewController>();
    showInStack(screen);
    idle();
    return screen;
  }
  // Keeps the list's order and any repeats, so comparing the result checks sorting and duplicates
  // as well as content.
  static std::vector<std::string> names(const TrafficCityListViewController& list) {
    std::vector<std::string> out;
    for (const auto& c : list.listArray().asArray()) out.push_back(c.getString("cityName"));
    return out;
  }
};

// Each case spoils one input and leaves the others acceptable, so the expected message points to
// the one check that refused. A frame number of blanks and an engine number of "(null)" both count
// as empty, and an owner of one character counts as incomplete.
TEST_F(TrafficFinesTest, TheFormChecksItsRowsInOrderWithTheCitysRules) {
  auto screen = form();
  const struct {
    bool city;
    const char *plate, *frame, *engine, *owner, *message;
  } cases[] = {
      {false, "京A12345", "184756", "C1", "张三", "城市不能为空"},
      {true, "", "184756", "C1", "张三", "违章车牌号不能为空"},
      {true, "沪A12345", "184756", "C1", "张三", "车牌号与所选城市不匹配"},
      {true, "京A12345", "   ", "C1", "张三", "违章车架号不能为空"},
      {true, "京A12345", "LSVAM4187C2184756", "C1", "张三", "请输入违章车架号后6位"},
      {true, "京A12345", "184756", "(null)", "张三", "违章发动机号不能为空"},
      {true, "京A12345", "184756", "C1", "", "违章车辆所有人不能为空"},
      {true, "京A12345", "184756", "C1", "张", "请输入完整的违章车辆所有人"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new form for each case keeps the city and rows of the last case from leaking in. The outer
    // screen stays unfilled for the checks after the loop.
    auto fresh = form();
    if (c.city) fresh->didSelectTrafficCity(beijing());
    fresh->setRowText(TrafficFinesViewController::kPlateRow, c.plate);
    fresh->setRowText(TrafficFinesViewController::kFrameRow, c.frame);
    fresh->setRowText(TrafficFinesViewController::kEngineRow, c.engine);
    fresh->setRowText(TrafficFinesViewController::kOwnerRow, c.owner);
    fresh->submitAction();
    idle();
    EXPECT_TRUE(said(c.message));
  }
  // None of the eight refusals may reach the operator, because the rows are checked before the
  // query is sent.
  EXPECT_TRUE(operatorFake.postedOf("TrafficSeaFiOrder").empty());

  // Spaces typed are not kept; a city with a rule of 0 takes a frame number of any length.
  screen->didSelectTrafficCity(Value::dict({{"cityID", "310100"},
                                            {"cityName", "上海"},
                                            {"carNumberPrefix", "沪"},
                                            {"carCodeLen", "0"},
                                            {"carEngineLen", "6"}}));
  screen->setRowText(TrafficFinesViewController::kPlateRow, "沪C 88888");
  screen->setRowText(TrafficFinesViewController::kFrameRow, "LFV2A21K6D3055871");
  // Shanghai's carEngineLen is 6 and E07788 has six characters, so the engine row passes while the
  // 17-character frame number meets no length rule.
  screen->setRowText(TrafficFinesViewController::kEngineRow, "E07788");
  screen->setRowText(TrafficFinesViewController::kOwnerRow, "李四");
  // An empty optional means that every row passed; otherwise checkRows returns the message to
  // show. That lets the rules be tested without submitting.
  EXPECT_EQ(screen->checkRows(), std::nullopt);
  EXPECT_EQ(screen->queryRecord().getString("carNumber"), "沪C88888");

  // The city's frame-number length read as an integer: a rule only from 1 to 98.
  const struct {
    // Held as a Value and not as text because the length may arrive as a JSON number or a string,
    // and both must give the same rule.
    Value carCodeLen;
    const char* refusal;
  } rules[] = {
      {Value("6.0"), "请输入违章车架号后6位"},
      {Value(" 6"), "请输入违章车架号后6位"},
      {Value(int64_t{6}), "请输入违章车架号后6位"},
      {Value("098"), "请输入违章车架号后98位"},
      {Value("99"), nullptr},
      {Value("-6"), nullptr},
      {Value("600"), nullptr},
      {Value("x6"), nullptr},
  };
  // The frame number typed above, 17 characters long, stays in place for each rule. " 6" and "6.0"
  // read as 6 and "098" as 98, so 17 is refused; 99, -6, 600 and x6 set no rule, so the same
  // number passes.
  for (const auto& r : rules) {
    SCOPED_TRACE(r.carCodeLen.asString());
    Value city = beijing();
    city["carCodeLen"] = r.carCodeLen;
    screen->didSelectTrafficCity(city);
    // The Shanghai plate from above would fail Beijing's prefix check, which comes before the
    // frame check, so a plate starting with 京 is needed to reach the length rule.
    screen->setRowText(TrafficFinesViewController::kPlateRow, "京C88888");
    EXPECT_EQ(screen->checkRows(), r.refusal ? std::optional<std::string>(r.refusal) : std::nullopt);
  }
}

TEST_F(TrafficFinesTest, TheCitySearchTakesItsTextAsPlainTextInAnyCaseAndWithoutDiacritics) {
  auto list = cities();
  // The reply lists 上海 first and the odd name last. The expected order follows the code points of
  // cityName: b is U+0062, 上 is U+4E0A and 北 is U+5317.
  EXPECT_EQ(names(*list), (std::vector<std::string>{"b\"*?", "上海", "北京"}));
  // The expectations fit a match from the start of cityName or name. "b\"" finds b"*?, but "*" and
  // "?" find nothing although that name contains both, so they act neither as wildcards nor as
  // text found in the middle.
  const struct {
    const char* text;
    std::vector<std::string> shown;
  } cases[] = {
      {"B", {"b\"*?", "北京"}},  // by second name, each once
      {"北", {"北京"}},
      {"SHANG", {"上海"}},
      {"BĚI", {"北京"}},  // case and diacritics ignored
      {"bé", {"北京"}},
      {"Shàng", {"上海"}},
      {"b\"", {"b\"*?"}},
      {"*", {}},
      {"?", {}},
      {"b\"*?", {"b\"*?"}},
      {"'", {}},
      {"", {"b\"*?", "上海", "北京"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // One list serves all the cases, so each search has to start from the full set of cities.
    // After "?" has emptied the list, the next text must still find its city, and an empty text
    // brings all three back.
    list->updateList(c.text);
    EXPECT_EQ(names(*list), c.shown);
  }
  platform::SearchBar bar;
  // Returning false refuses the edit, so a typed space does not enter the search text.
  EXPECT_FALSE(list->searchBar_shouldChangeTextInRange_replacementText(bar, {0, 0}, " "));

  // The outer respCode still reports success here; the inner RESULT of 0001 alone makes this a
  // refusal, which leaves the list empty.
  operatorFake.reply("TrafficSeachCity", R"({"respCode":"0000","resultBean":{"RESULT":"0001"}})");
  auto refused = cities();
  EXPECT_TRUE(said("获取数据失败！"));
  EXPECT_TRUE(refused->listArray().empty());
}

// Submits the same form twice: an empty recordList keeps the form on top with a message, and a
// reply with one record opens the list of fines.
TEST_F(TrafficFinesTest, AQueryWithoutViolationsStaysOnTheForm) {
  auto screen = filledForm();
  operatorFake.reply("TrafficSeaFiOrder",
                     R"({"respCode":"0000","resultBean":{"RESULT":"0000","recordList":[]}})");
  screen->submitAction();
  idle();
  EXPECT_TRUE(said("暂无违章记录"));
  EXPECT_EQ(screen->navigationController()->topViewController(), screen.get());
  const std::string sent = operatorFake.postedTexts("TrafficSeaFiOrder").back();
  // The chosen city's cityID is sent as cityId, and the frame row travels under the name carCode.
  EXPECT_EQ(testing::fieldOf(sent, "cityId"), "110100");
  EXPECT_EQ(testing::fieldOf(sent, "carCode"), "184756");

  operatorFake.reply(
      "TrafficSeaFiOrder",
      R"({"respCode":"0000","resultBean":{"RESULT":"0000","recordList":[{"fineTime":"2026-10-08",)"
      R"("degree":"6","fineAmt":"200","latefine":"0.50","place":"长安街","reason":"闯红灯",)"
      R"("secondaryUnicode":"WZ1"}]}})");
  screen->submitAction();
  idle();
  auto* list = dynamic_cast<TrafficListViewController*>(screen->navigationController()->topViewController());
  // The cast gives null if the form is still on top, so this stops the test before the pointer is
  // used.
  ASSERT_TRUE(list);
  EXPECT_EQ(list->listArray().size(), 1u);
  // The query's fields travel on to the list as argDic, which holds the car's details next to the
  // fines.
  EXPECT_EQ(list->argDic().getString("carOwner"), "张三");
  TrafficListCell cell;
  cell.setItemInfo(list->listArray()[0]);
  EXPECT_EQ(cell.degreeLabel().text(), "扣6分");
  EXPECT_EQ(cell.lateFineLabel().text(), "滞纳金：0.50元");
  // Amounts the server sends as numbers show as their digits.
  cell.setItemInfo(Value::parseJson(R"({"fineAmt":200.5,"degree":3})").value_or(Value()));
  EXPECT_EQ(cell.fineAmtLabel().text(), "罚金：200.5元");
  EXPECT_EQ(cell.degreeLabel().text(), "扣3分");
}

TEST_F(TrafficFinesTest, AFineIsHandedOverForItsExactAmountOnce) {
  auto list = std::make_shared<TrafficListViewController>();
  // The list is set up by hand with the fields a query would pass on, so this test covers only the
  // step from a tapped fine to the payment order.
  list->setArgDic(Value::dict({{"cityId", "110100"},
                               {"carNumber", "京A12345"},
                               {"carCode", "184756"},
                               {"carDriveNumber", "2345"},
                               {"carOwner", "张三"}}));
  list->setListArray(Value::array({Value::dict({{"secondaryUnicode", "WZ1"}, {"fineAmt", "200"}})}));
  showInStack(list);
  idle();
  operatorFake.reply(
      "TrafficInsertOrder",
      R"({"respCode":"0000","resultBean":{"RESULT":"0000","orderInfo":{"orderAmt":"200.50","orderId":"JF1"}}})");
  // A tap sends TrafficInsertOrder for the fine in that row, and its successful reply leads to
  // RequestOrder. idle() has to run both steps before the posted requests are read.
  list->tableView_didSelectRowAtIndexPath(*list->tableView(), {0, 0});
  idle();
  EXPECT_EQ(testing::fieldOf(operatorFake.postedTexts("TrafficInsertOrder").back(), "secondaryUniqueCode"),
            "WZ1");
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 1u);
  auto order = ModelRQOrder::shareModelOrder();
  expectFreshOrder(*order);
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0010000001"));
  // The amount comes from the order reply, not from the fine's own 200: 200.50 yuan times 100 is
  // 20050 fen.
  EXPECT_EQ(order->orderAmount, 20050);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>("JF1"));
  EXPECT_EQ(order->payTypeDics.size(), 2u);

  // An amount sent as a number counts the same.
  operatorFake.reply(
      "TrafficInsertOrder",
      R"({"respCode":"0000","resultBean":{"RESULT":"0000","orderInfo":{"orderAmt":200.5,"orderId":"JF3"}}})");
  list->tableView_didSelectRowAtIndexPath(*list->tableView(), {0, 0});
  idle();
  ASSERT_EQ(operatorFake.postedOf("RequestOrder").size(), 2u);
  EXPECT_EQ(order->orderAmount, 20050);
  // Both orders come to 20050 fen, so the order id is what proves that the shared order was filled
  // anew and is not left over from JF1.
  EXPECT_EQ(order->orderDesc, std::optional<std::string>("JF3"));

  // An amount that is no yuan text hands nothing over.
  operatorFake.reply(
      "TrafficInsertOrder",
      R"({"respCode":"0000","resultBean":{"RESULT":"0000","orderInfo":{"orderAmt":"2e2","orderId":"JF2"}}})");
  list->tableView_didSelectRowAtIndexPath(*list->tableView(), {0, 0});
  idle();
  // 2e2 would be 200 if read as a floating-point number, but it is refused as yuan text, so the
  // count stays at the two earlier orders.
  EXPECT_EQ(operatorFake.postedOf("RequestOrder").size(), 2u);
  EXPECT_TRUE(said("网络错误，请稍后重试"));
}

// Each of the three operations asks the trade switch first: switched off, nothing is sent.
TEST_F(TrafficFinesTest, ASwitchedOffOperationSendsNothing) {
  const struct {
    const char* operation;
    // Kept as a function so that nothing is shown or sent until the loop has set the switch for
    // that operation.
    std::function<void()> trigger;
  } cases[] = {
      {"TrafficSeachCity", [&] { cities(); }},
      {"TrafficSeaFiOrder",
       [&] {
         filledForm()->submitAction();
       }},
      {"TrafficInsertOrder",
       [&] {
         auto list = std::make_shared<TrafficListViewController>();
         list->setListArray(Value::array({Value::dict({{"secondaryUnicode", "WZ1"}})}));
         showInStack(list);
         idle();
         list->tableView_didSelectRowAtIndexPath(*list->tableView(), {0, 0});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // The entry's key is the operation name plus a fixed suffix, and status 1 with a reason
    // switches it off. It must be set before the trigger, since the city list sends its request as
    // soon as it is shown.
    ModelTradeControl::setModelTradeControlData(
        Value::dict({{std::string(c.operation) + ".Req_1111111111_1111111111",
                      Value::dict({{"status", "1"}, {"reason", "暂停服务"}})}}));
    c.trigger();
    idle();
    EXPECT_TRUE(operatorFake.postedOf(c.operation).empty());
  }
}

}  // namespace
}  // namespace lumo
