// What the train order form sends to "SaveTrainOrderInfo" and how it reads the accepted amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "foundation/services/DateText.h"
#include "support/LumoTest.h"
#include "travel/train/TrainOrderTexts.h"

namespace lumo {
namespace {

using platform::Value;

// The members form a valid order that each test starts from, since the framework builds a new
// fixture object per test. A traveller's CID is filled in but is absent from the text expected for
// the operator.
class TrainOrderTextsTest : public testing::LumoTest {
 protected:
  Value train = Value::dict({{"TRAIN_NO", "D311"},
                             {"DEP_STATION", "北京南"},
                             {"ARR_STATION", "上海虹桥"},
                             {"GO_TIME", "08:00"},
                             {"TO_TIME", "14:30"}});
  Value seat = Value::dict({{"NAME", "二等座"}, {"PRICE", "553.5"}, {"RESERVE", "1"}});
  platform::WallTime day = *DateText::parse("2015-08-01", "yyyy-MM-dd");
  static Value traveller(const std::string& name, const std::string& pid) {
    return Value::dict({{"CTYPE", "成人"},
                        {"CNAME", name},
                        {"PIDTYPE", "二代身份证"},
                        {"PID", pid},
                        {"MOBILENO", "13900000000"},
                        {"CID", "7"}});
  }
};

// Each refused row breaks one rule. An empty mobile number gets the incomplete-contact message,
// not the wrong-format one, so emptiness is checked before length. Length is counted in
// characters, and only the count matters here: a non-digit in the eleventh place is accepted.
TEST_F(TrainOrderTextsTest, SubmissionChecksInOrder) {
  struct Case {
    size_t travellers;
    Value::Array contact;
    // A null message means the submission is accepted, so checkSubmission must return no text.
    const char* message;
  } cases[] = {
      {0, {"王五", "13800000000"}, "请添加乘客!"},
      {1, {"王五"}, "请完善联系人信息!"},
      {1, {"", "13800000000"}, "请完善联系人信息!"},
      {1, {"王五", ""}, "请完善联系人信息!"},
      {1, {"王五", "1380000000"}, "输入的手机号码格式错误。"},
      {1, {"王五", "138000000000"}, "输入的手机号码格式错误。"},
      {1, {"王五", "139123456一"}, "输入的手机号码格式错误。"},  // 10 characters
      {1, {"王五", "1391234567一"}, nullptr},                    // 11 characters, 13 bytes
      {5, {"王五", "13800000000"}, nullptr},
  };
  for (const auto& c : cases) {
    const auto refusal = TrainOrderTexts::checkSubmission(c.travellers, c.contact);
    if (c.message) {
      EXPECT_EQ(refusal, c.message);
    } else {
      EXPECT_FALSE(refusal) << *refusal;
    }
  }
}

TEST_F(TrainOrderTextsTest, TextsJoinFieldsAndTravellers) {
  EXPECT_EQ(TrainOrderTexts::trainText(train, day), "D311|2015-08-01|北京南|上海虹桥|08:00|14:30");
  const Value::Array one = {traveller("张三", "11010119900307123X")};
  // Ten fields joined by nine bars. The last argument is the final field, so an empty one leaves
  // the text ending in a bar.
  EXPECT_EQ(TrainOrderTexts::passengerText(one, seat, ""),
            "成人|张三|二代身份证|11010119900307123X|13900000000|二等座|553.5|5|5|");
  const Value::Array two = {traveller("张三", "11010119900307123X"), traveller("李四", "110101199003071234")};
  const auto text = TrainOrderTexts::passengerText(two, seat, "3");
  // The caret stands only between travellers, so two travellers need one. Each contributes nine
  // bars, which makes 18, and the last argument "3" closes the text.
  EXPECT_EQ(std::count(text.begin(), text.end(), '^'), 1);
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 18);
  EXPECT_EQ(text.back(), '3');
  EXPECT_EQ(TrainOrderTexts::contactText({"王五", "13800000000"}), "王五|13800000000");
}

TEST_F(TrainOrderTextsTest, SeparatorsInAnyFieldRefuseTheOrder) {
  const Value::Array contact = {"王五", "13800000000"};
  const Value::Array good = {traveller("张三", "11010119900307123X")};
  // The result holds either the request's fields or a refusal text. This valid order is tried
  // first, so the refusals below can only come from the field that was spoiled.
  auto fields = TrainOrderTexts::requestFields("13800000000", train, day, good, seat, "", contact);
  ASSERT_TRUE(std::holds_alternative<Value>(fields));
  EXPECT_EQ(std::get<Value>(fields)["expInfo"].asString(), "0|||||");
  EXPECT_EQ(std::get<Value>(fields)["application"].asString(), "SaveTrainOrderInfo");

  // The caret separates travellers and the bar separates fields. Either one inside a value would
  // shift what the receiver splits out, so the whole order is refused.
  const Value::Array badTraveller = {traveller("张三", "110101199003^7123X")};
  const Value::Array badContact = {"王|五", "13800000000"};
  Value badSeat = seat;
  badSeat["PRICE"] = "553|5";
  struct Case {
    const Value::Array* travellers;
    const Value* seat;
    // Each row swaps in one bad input and keeps the other two good, so traveller, seat and contact
    // are each shown to be checked.
    const Value::Array* contact;
  } cases[] = {{&badTraveller, &seat, &contact}, {&good, &badSeat, &contact}, {&good, &seat, &badContact}};
  for (const auto& c : cases) {
    auto refused =
        TrainOrderTexts::requestFields("13800000000", train, day, *c.travellers, *c.seat, "", *c.contact);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), TrainOrderTexts::kSeparatorMessage);
  }
}

// Amounts round half up to a whole fen: 1.005 is 100.5 fen and gives 101, while 1.0049 gives 100.
// The 0.29 row catches binary floating point, where 0.29 * 100 falls just below 29 and would
// truncate to 28. No value comes back for malformed text, or when the result is not positive, as
// with 0.004, which rounds to 0.
TEST_F(TrainOrderTextsTest, AmountsAreReadExactlyInFen) {
  struct Case {
    const char* amount;
    std::optional<int64_t> fen;
  } cases[] = {
      {"0.53", 53},
      {"11.47", 1147},
      {"1147.00", 114700},
      {"0.29", 29},
      {"8.2", 820},
      {"1.005", 101},
      {"1.0049", 100},
      {"0.004", std::nullopt},
      {"1.00x", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TrainOrderTexts::amountFen(c.amount), c.fen) << c.amount;
}

}  // namespace
}  // namespace lumo
