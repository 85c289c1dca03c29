// The message centre when the user switches kinds before the first refresh has answered: the
// answer of the kind left never replaces the chosen list.
#include "account/MessageViewController.h"
#include "foundation/records/ModelUserInfo.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

class MessageKindsTest : public testing::AppTest {};

TEST_F(MessageKindsTest, AnAnswerOfTheKindLeftDoesNotReplaceTheChosenList) {
  useOperator();
  ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", "13800138000"}, {"token", "t"}, {"userType", "00"}}));
  operatorFake.replyWith([](const std::string& op, const std::string& posted) {
    const std::string type = testing::childText(posted, "content_type").value_or("");
    const std::string title = type == "2" ? "消息" : "公告";
    return sim::TestReply::xml(testing::rspXml(
        op, R"({"respCode":"0000","result":{"resultCode":"0000"},"resultBean":[{"noticeCode":"0000000)" + type +
                R"(","noticeTitle":")" + title + R"(","noticeContent":"c","type":")" + type +
                R"(","effectTime":"20270101080000"}]})"));
  });
  auto screen = std::make_shared<MessageViewController>();
  showInStack(screen);
  screen->segmentBtn()->setSelectedSegmentIndex(1);
  screen->segmentBtn()->sendActions(platform::ValueChanged);
  ASSERT_TRUE(waitForPosts("GetPublicNotice", 2));
  ASSERT_EQ(screen->listArray().size(), 1u);
  EXPECT_EQ(screen->listArray()[0]->noticeTitle, "消息");

  // Back on notices, the stored notices show.
  screen->segmentBtn()->setSelectedSegmentIndex(0);
  screen->segmentBtn()->sendActions(platform::ValueChanged);
  ASSERT_TRUE(waitForPosts("GetPublicNotice", 3));
  ASSERT_EQ(screen->listArray().size(), 1u);
  EXPECT_EQ(screen->listArray()[0]->noticeTitle, "公告");
}

}  // namespace
}  // namespace lumo
