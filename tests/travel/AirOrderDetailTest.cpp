// "订单详情" of an air order against an in-process operator: which lines a reply fills, that a
// reply missing a part leaves that part's lines empty, and what a refusal or another operation's
// reply shows.
#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "support/AppTest.h"
#include "travel/air/PlaneOrderViewController.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Opens the flight object and ends in a comma; it is valid JSON only with kPassengers appended.
constexpr const char* kFlight =
    R"({"FLIGHT":"ZZ1234","DEP":"首都","ARR":"虹桥","GO_TIME":"08:00","TO_TIME":"10:05","GO_DATE":"2027-01-05",)";
// Closes the passenger array and then the flight object begun in kFlight, so the passengers belong
// to the flight's element.
constexpr const char* kPassengers =
    R"("PASSENGER_DATA":[{"TRUENAME":"张三","CARD_NO":"110101199001011234","PRICE_SALE":"800","SEAT":"经济舱","JJ":"50","RY":"20"},)"
    R"({"TRUENAME":"李四","CARD_NO":"110101199202021234","PRICE_SALE":"900","SEAT":"头等舱","JJ":"60","RY":"30"}]})";

class AirOrderDetailTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperatorLoggedIn();
    // The handler reads the members when a request arrives, so a case sets them before open(). An
    // empty `replyOperation` echoes the operation asked for. The description is "D" plus the code,
    // so code 0099 is told as "D0099".
    operatorFake.replyWith([this](const std::string& op, const std::string&) {
      return sim::TestReply::xml(testing::rspXml(
          replyOperation.empty() ? op : replyOperation,
          R"({"respCode":")" + respCode + R"(","respDesc":"D)" + respCode + R"(","resultBean":)" + bean + "}"));
    });
  }
  void open() {
    // The screen posts once per opening and the operator keeps the earlier posts, so the wait
    // below needs the count from before.
    const size_t before = operatorFake.postedTexts("RQAriOrderDetailQuery").size();
    screen = std::make_shared<PlaneOrderDetailViewController>();
    screen->orderId = "A100";
    showInStack(screen);
    EXPECT_TRUE(waitForPosts("RQAriOrderDetailQuery", before + 1));
    // The post alone does not mean the reply was handled; idle() gives it its turn before the
    // labels are read.
    idle();
  }
  std::string bean, respCode, replyOperation;
  std::string line(const char* outlet) { return driver.findAs<Label>(outlet)->text(); }
  std::shared_ptr<PlaneOrderDetailViewController> screen;
};

TEST_F(AirOrderDetailTest, LinesOfTheReplyItsMissingPartsAndRefusals) {
  struct Case {
    const char* name;
    std::string bean;
    const char* payDate;
    const char* price;  // the first passenger's ticket price
    size_t passengers;
    std::string respCode;
    std::string replyOperation;  // empty: the detail query's own
    const char* said;            // the short message shown, if any
  };
  const std::string whole = R"({"ORDER_COMMON":[{"PAY_TIME":"2027-01-02 10:01:05"}],"ORDER_BUSINESS":[)" +
                            std::string(kFlight) + kPassengers + "]}";
  // `whole.substr(1)` drops the opening brace so that a "RESULT" can be put in front. Without the
  // flight part the passenger count is 0 too, as passengers sit inside the flight. The reply of
  // another operation carries code 0000 and is still refused, with its description shown.
  const std::vector<Case> cases = {
      {"whole order", whole, "支付时间：2027-01-02 10:01:05", "票价：800元", 2, "0000", "", nullptr},
      // Only the reply code decides: a "RESULT" of the detail is not read.
      {"result not 0", R"({"RESULT":"1",)" + whole.substr(1), "支付时间：2027-01-02 10:01:05", "票价：800元", 2,
       "0000", "", nullptr},
      {"refused", whole, "", "", 0, "0099", "", "D0099"},
      {"another operation's reply", whole, "", "", 0, "0000", "RQAriOrderQuery", "D0000"},
      {"no payment part",
       R"({"ORDER_COMMON":[],"ORDER_BUSINESS":[)" + std::string(kFlight) + kPassengers + "]}", "",
       "票价：800元", 2, "0000", "", nullptr},
      {"no flight part", R"({"ORDER_COMMON":[{"PAY_TIME":"2027-01-02 10:01:05"}],"ORDER_BUSINESS":[]})",
       "支付时间：2027-01-02 10:01:05", "", 0, "0000", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bean = c.bean;
    respCode = c.respCode;
    replyOperation = c.replyOperation;
    // Messages pile up over the cases, so each case compares with the count before its own
    // opening.
    const size_t said = shortMessages().size();
    open();
    if (c.said) {
      ASSERT_EQ(shortMessages().size(), said + 1);
      EXPECT_EQ(shortMessages().back(), c.said);
    } else {
      EXPECT_EQ(shortMessages().size(), said);
    }
    EXPECT_EQ(line("payDateLabel"), c.payDate);
    EXPECT_EQ(line("priceLabel"), c.price);
    // No case fills this line, not even the whole order.
    EXPECT_EQ(line("baoxianLabel"), "");
    EXPECT_EQ(screen->listArray().size(), c.passengers);
  }
}

}  // namespace
}  // namespace lumo
