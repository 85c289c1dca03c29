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
  ModelUserInfo::setUserInfoDic(
      Value::dict({{"mobileNo", "13800138000"}, {"token", "t"}, {"userType", "00"}}));
  operatorFake.replyWith([](const std::string& op, const std::string& posted) {
    const std::string type = testing::childText(posted, "content_type").value_or("");
    const std::string title = type == "2" ? "消息" : "公告";
    return sim::TestReply::xml(testing::rspXml(
        op, R"({"respCode":"0000","result":{"resultCode":"0000"},"resultBean":[{"noticeCode":"0000000)" +
                type + R"(","noticeTitle":")" + title + R"(","noticeContent":"c","type":")" + type +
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

// Deleting a row shortens the list at once but the table reloads 0.5 s later: a tap on the row
// still shown past the list in between opens nothing, and the detail screen is not pushed.
TEST_F(MessageKindsTest, TheRowsLeftShownForHalfASecondAfterADeletionOpenNothing) {
  useOperator();
  ModelUserInfo::setUserInfoDic(
      Value::dict({{"mobileNo", "13800138001"}, {"token", "t"}, {"userType", "00"}}));
  operatorFake.replyWith([](const std::string& op, const std::string&) {
    return sim::TestReply::xml(testing::rspXml(
        op,
        R"({"respCode":"0000","result":{"resultCode":"0000"},"resultBean":[)"
        R"({"noticeCode":"00000002","noticeTitle":"二","noticeContent":"c","type":"1","effectTime":"20270101080000"},)"
        R"({"noticeCode":"00000001","noticeTitle":"一","noticeContent":"c","type":"1","effectTime":"20270101070000"}]})"));
  });
  auto screen = std::make_shared<MessageViewController>();
  showInStack(screen);
  ASSERT_TRUE(waitForPosts("GetPublicNotice", 1));
  ASSERT_EQ(screen->listArray().size(), 2u);
  ASSERT_TRUE(driver.deleteRow(0, 0));
  ASSERT_EQ(screen->listArray().size(), 1u);
  driver.selectRow(0, 1);
  EXPECT_EQ(driver.navigationStack().size(), 1u);
  driver.advance(0.5);
  EXPECT_EQ(screen->listView()->numberOfRowsInSection(0), 1);
}

}  // namespace
}  // namespace lumo
