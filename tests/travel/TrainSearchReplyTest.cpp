// Reading a "GetTrainNumberInfo" reply: the trains, the insurance cost and the paging, or what
// to show instead.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "travel/train/TrainSearchReply.h"

namespace lumo {
namespace {

using platform::Value;

// Wraps a bean's JSON text in a successful reply. The parse result is dereferenced without a
// check, so `beanJson` must be well-formed JSON or the test itself breaks.
Value trainReply(const std::string& beanJson) {
  return *Value::parseJson(R"({"application":"GetTrainNumberInfo","respCode":"0000","resultBean":)" +
                           beanJson + "}");
}

// A bare member without outer braces, so that cases can join it with the paging or leave either
// out. The last check in this file skips its first 8 characters, so the text must keep starting
// with exactly "DATA":[ .
constexpr const char* kOneTrain =
    R"("DATA":[{"TRAIN_NO":"D1","SEAT":[{"NAME":"二等座","PRICE":"9.5","RESERVE":"1"}]}])";
constexpr const char* kPaging = R"("PAGE":"1","TOTAL":"12","PAGESIZE":"10")";

TEST(TrainSearchReplyTest, InsuranceCostComesFromTheFirstOfferOfTheAmountReadAsANumber) {
  struct Case {
    std::string service;
    int insure;
    const char* cost;
  } cases[] = {
      {R"([{"INSURE":"15","INSURE_COST":"a"},{"INSURE":"10.00","INSURE_COST":"b"},{"INSURE":"10","INSURE_COST":"c"}])",
       10, "b"},
      {R"([{"INSURE":"15","INSURE_COST":"a"},{"INSURE":"10","INSURE_COST":"b"}])", 15, "a"},
      {R"([{"INSURE":"10","INSURE_COST":"b"}])", 15, "5"},
      {R"([{"INSURE":"10"}])", 10, ""},
      {R"([{"INSURE":"10.001","INSURE_COST":"a"},{"INSURE":"10.000","INSURE_COST":"b"}])", 10, "b"},
      {"null", 10, "5"},
  };
  for (const auto& c : cases) {
    // The last argument, "5", is the cost used when no offer matches or SERVICE is null. For an
    // amount of 10, "10.00" matches as a number and wins over the later "10", giving "b", while
    // "10.001" does not match. An offer that matches but has no INSURE_COST gives an empty cost,
    // not the "5".
    const auto read = TrainSearchReply::read(
        trainReply(std::string("{") + kOneTrain + "," + kPaging + R"(,"SERVICE":)" + c.service + "}"),
        c.insure, "5");
    ASSERT_TRUE(std::holds_alternative<TrainSearchReply>(read)) << c.service;
    const auto& reply = std::get<TrainSearchReply>(read);
    EXPECT_EQ(reply.insureCost, c.cost) << c.service;
    EXPECT_EQ(reply.trains.size(), 1u);
    EXPECT_EQ(reply.total, "12");
  }
}

// Missing trains are reported before missing paging: a bean with only PAGE gives the empty-result
// message. Once trains are there, a missing PAGE or PAGESIZE, or a train that is plain text
// instead of a dictionary, gives the network message.
TEST(TrainSearchReplyTest, RepliesThatChangeNothing) {
  struct Case {
    Value reply;
    const char* message;  // nullptr: ignored
  } cases[] = {
      {Value(), "网络错误，请稍后重试"},
      {*Value::parseJson(R"({"application":"GetStationHouseList","respCode":"0000"})"), nullptr},
      {*Value::parseJson(R"({"application":"GetTrainNumberInfo","respCode":"9999","respDesc":"无此车站"})"),
       "无此车站"},
      {trainReply(std::string(R"({"DATA":[],)") + kPaging + "}"), "查询结果为空!"},
      {trainReply(R"({"PAGE":"1"})"), "查询结果为空!"},
      {trainReply(std::string("{") + kOneTrain + R"(,"PAGE":"1","TOTAL":"12"})"), "网络错误，请稍后重试"},
      {trainReply(std::string("{") + kOneTrain + R"(,"TOTAL":"12","PAGESIZE":"10"})"),
       "网络错误，请稍后重试"},
      {trainReply(std::string(R"({"DATA":["D1"],)") + kPaging + "}"), "网络错误，请稍后重试"},
  };
  for (const auto& c : cases) {
    const auto read = TrainSearchReply::read(c.reply, 10, "5");
    // A reply to another application is dropped without a message, so it must not come back as
    // Refused.
    if (!c.message) {
      EXPECT_TRUE(std::holds_alternative<TrainSearchReply::Ignored>(read));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TrainSearchReply::Refused>(read)) << c.message;
    EXPECT_EQ(std::get<TrainSearchReply::Refused>(read).message, c.message);
  }
  // A train without seat entries is listed (sold out), with the rest of its page.
  const auto read = TrainSearchReply::read(
      trainReply(std::string(R"({"DATA":[{"TRAIN_NO":"D1"},)") + (kOneTrain + 8) + "," + kPaging + "}"), 10,
      "5");
  // Adding 8 to kOneTrain steps over "DATA":[ and leaves its train and the closing bracket, so the
  // joined text is one array of two trains, the first without SEAT.
  ASSERT_TRUE(std::holds_alternative<TrainSearchReply>(read));
  EXPECT_EQ(std::get<TrainSearchReply>(read).trains.size(), 2u);
}

}  // namespace
}  // namespace lumo
