// Gift packets against the sandbox, as the two seeded users meet them: the demo user sends the
// mall's seller a packet with a picture and a greeting, paid from the balance or by card; the
// sender finds it masked among the sent packets; the seller opens it among the received ones and is
// credited once, whether the packet is tapped again, its opening asked for again or the opening's
// reply lost.
#include "e2e/payment/PaymentTestSupport.h"
#include "mall/gift/GiftListVC.h"
#include "mall/gift/GiftSendingVC.h"
#include "mall/gift/ReceiveDetailGiftVC.h"
#include "mall/gift/SentGiftDetailVC.h"
#include "sim/sandbox/store/GiftBagStore.h"

namespace lumo {
namespace {

using namespace lumo::platform;

constexpr const char* kGiftSeller = "13500135000";
constexpr const char* kGiftSellerMasked = "135****5000";
constexpr const char* kGiftBuyerMasked = "138****8000";

class GiftPacketE2E : public testing::SwipeReaderE2E {
 protected:
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
  static bool toastSaid(const std::string& text) {
    auto t = shortMessages();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  int64_t balanceOf(const std::string& mobile) {
    return sandbox_->store().accounts().balance(mobile).value_or(sandbox::Balance{}).available;
  }
  std::vector<sandbox::GiftBag> received() {
    return sandbox_->store().giftBags().receivedBy(kGiftSeller, "20000101", "29991231");
  }
  template <class Screen>
  Screen* top() const {
    return dynamic_cast<Screen*>(driver.topScreen());
  }

  // Home → 红包 → 免费送礼包: the seller's number twice (its registered name looked up), `yuan`,
  // picture 3 and its greeting, "送出礼包" and "确定" in the confirmation: the order screen.
  void orderPacketToSeller(const std::string& yuan, const std::string& confirmation) {
    ASSERT_NO_FATAL_FAILURE(openApp("GiftMainVC"));
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("免费送礼包")));
    idle();
    ASSERT_NE(top<GiftSendingVC>(), nullptr) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("txtFeildMobile1", kGiftSeller)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("txtFeildMobile2", kGiftSeller)));
    ASSERT_NO_FATAL_FAILURE(ok(driver.type("txtFieldMoney", yuan)));
    idle();  // the second number's field ended: the payee's name is looked up
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("createPaySv")));  // a tap on the form ends the editing
    idle();
    EXPECT_EQ(driver.findAs<Label>("labelReceiver")->text(), "*铺") << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("btnChooseGift")));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("gift3")));
    idle();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("btnSendGift")));
    idle();
    EXPECT_EQ(alertTexts(), std::vector<std::string>{"友情提示/" + confirmation});
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    EXPECT_EQ(ModelRQOrder::shareModelOrder()->merchantId, std::optional<std::string>("0002000007"));
  }
  // The gift menu's row `row` ("我送的礼包" or "收到的礼包"), then the search of the last 30 days:
  // the list screen.
  GiftListVC* listOf(const std::string& row) {
    openApp("GiftMainVC");
    EXPECT_TRUE(driver.tap(row).ok) << driver.screenText();
    idle();
    EXPECT_TRUE(driver.tap("searchGift").ok) << driver.screenText();
    idle();
    return top<GiftListVC>();
  }
  // Another user on the same phone.
  void switchTo(const std::string& mobile) {
    app_->navigationController()->popToRootViewControllerAnimated(false);
    idle();
    ModelUserInfo::ClearUserInfoDic();
    ASSERT_NO_FATAL_FAILURE(logIn(mobile, testing::kDemoPassword));
  }
  // The seller's received list: the packet `slot` tapped, up to the reply's effect.
  void tapReceived(const std::string& slot) {
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap(slot)));
    idle();
  }
  // "RQOpenGiftBag" for `bagId` sent again by the logged-in user, outside any screen; its reply.
  std::optional<Value> openAgain(const std::string& bagId) {
    auto reply = request(Value::dict({{"application", "RQOpenGiftBag"},
                                      {"giftId", bagId},
                                      {"intoAccountTime", "19990101"},
                                      {"mobileNo", kGiftSeller}}));
    idle();
    return reply;
  }
};

TEST_F(GiftPacketE2E, PaidFromTheBalanceThePayeeOpensItOnceAndIsCreditedOnce) {
  const int64_t buyerBefore = balance();
  const int64_t sellerBefore = balanceOf(kGiftSeller);
  ASSERT_NO_FATAL_FAILURE(orderPacketToSeller("8.8", "您确认向【13500135000】送礼【￥8.80】元吗？"));
  const std::string greeting = LumoViewController::getDataList("GiftWords").getString("4");
  EXPECT_EQ(ModelRQOrder::shareModelOrder()->sendWord, std::optional<std::string>(greeting));
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/支付成功", 1));
  // The balance payment carried the picture and the greeting.
  EXPECT_EQ(lastField("TorvaAcctPay", "blesstype"), "03");
  EXPECT_EQ(buyerBefore - balance(), 880);
  EXPECT_EQ(balanceOf(kGiftSeller), sellerBefore);  // nothing until it is opened

  // The sender's list: the payee masked, the amount; its detail: sent, not opened yet.
  GiftListVC* sentList = listOf("我送的礼包");
  ASSERT_NE(sentList, nullptr) << driver.screenText();
  ASSERT_EQ(sentList->tableView_numberOfRowsInSection(*sentList->tableView(), 0), 1);
  EXPECT_TRUE(driver.screenContains(kGiftSellerMasked)) << driver.screenText();
  EXPECT_FALSE(driver.screenContains(kGiftSeller)) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("8.80元")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  auto* sentDetail = top<SentGiftDetailVC>();
  ASSERT_NE(sentDetail, nullptr) << driver.screenText();
  EXPECT_EQ(sentDetail->labelState()->text(), "发送成功");
  EXPECT_EQ(sentDetail->labelOpenTime()->text(), "未打开");
  EXPECT_EQ(sentDetail->labelTele()->text(), kGiftSellerMasked);

  // The seller opens it: the detail with the chosen picture and greeting, credited once.
  ASSERT_NO_FATAL_FAILURE(switchTo(kGiftSeller));
  GiftListVC* list = listOf("收到的礼包");
  ASSERT_NE(list, nullptr) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("￥8.80")) << driver.screenText();
  EXPECT_TRUE(driver.screenContains(kGiftBuyerMasked)) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("未打开")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(tapReceived("item0"));
  EXPECT_TRUE(toastSaid("礼包打开成功")) << driver.screenText();
  auto* detail = top<ReceiveDetailGiftVC>();
  ASSERT_NE(detail, nullptr) << driver.screenText();
  EXPECT_EQ(detail->giftWorsImage()->image()->name(), "image3.png");
  EXPECT_TRUE(driver.screenContains("天秤")) << driver.screenText();
  EXPECT_EQ(detail->labelGiftWords()->text(), greeting);
  EXPECT_EQ(detail->labelMoney()->text(), "8.80元");
  EXPECT_EQ(detail->labelTele()->text(), kGiftBuyerMasked);
  EXPECT_EQ(balanceOf(kGiftSeller) - sellerBefore, 880);
  EXPECT_EQ(sent("RQOpenGiftBag"), 1u);

  // Back on the list it shows opened; a second tap shows the detail without a request.
  ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
  idle();
  ASSERT_EQ(top<GiftListVC>(), list) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("已打开")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(tapReceived("item0"));
  EXPECT_NE(top<ReceiveDetailGiftVC>(), nullptr) << driver.screenText();
  EXPECT_EQ(sent("RQOpenGiftBag"), 1u);

  // The opening asked for again gets the first reply and credits nothing.
  const auto bags = received();
  ASSERT_EQ(bags.size(), 1u);
  EXPECT_EQ(bags[0].status, "3");
  auto again = openAgain(bags[0].bagId);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->getString("respCode"), "0000");
  EXPECT_EQ(balanceOf(kGiftSeller) - sellerBefore, 880);

  // A new search shows it credited, to the payee and to the sender with its opening time.
  ASSERT_NE(listOf("收到的礼包"), nullptr) << driver.screenText();
  EXPECT_TRUE(driver.screenContains("已入账")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(switchTo(testing::kDemoMobile));
  ASSERT_NE(listOf("我送的礼包"), nullptr) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  sentDetail = top<SentGiftDetailVC>();
  ASSERT_NE(sentDetail, nullptr) << driver.screenText();
  EXPECT_EQ(sentDetail->labelState()->text(), "礼金已入账");
  const std::string& d = bags[0].openDate;
  const std::string& t = bags[0].openTime;
  EXPECT_EQ(sentDetail->labelOpenTime()->text(), d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " +
                                                     t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2));
}

// The opening is made but its reply lost: nothing shows it opened; the packet tapped again gets
// the first opening's answer, and the money came once.
TEST_F(GiftPacketE2E, AnOpeningWhoseReplyIsLostCreditsOnce) {
  ASSERT_NO_FATAL_FAILURE(orderPacketToSeller("20", "您确认向【13500135000】送礼【￥20.00】元吗？"));
  ASSERT_NO_FATAL_FAILURE(payFromBalance());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/支付成功", 1));
  ASSERT_NO_FATAL_FAILURE(switchTo(kGiftSeller));
  const int64_t sellerBefore = balanceOf(kGiftSeller);

  sandbox::Fault fault;
  fault.operation = "RQOpenGiftBag";
  fault.kind = sandbox::FaultKind::DropReply;
  fault.count = 1;
  sandbox_->faults().add(fault);
  GiftListVC* list = listOf("收到的礼包");
  ASSERT_NE(list, nullptr) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(tapReceived("item0"));
  EXPECT_TRUE(toastSaid("网络连接失败")) << driver.screenText();
  EXPECT_EQ(top<GiftListVC>(), list) << driver.screenText();
  EXPECT_FALSE(list->isOpening());
  EXPECT_EQ(list->arrayReceiveData()[0].getString("status"), "1");
  EXPECT_EQ(balanceOf(kGiftSeller) - sellerBefore, 2000);
  driver.advance(3);
  idle();

  ASSERT_NO_FATAL_FAILURE(tapReceived("item0"));
  EXPECT_TRUE(toastSaid("礼包打开成功")) << driver.screenText();
  EXPECT_NE(top<ReceiveDetailGiftVC>(), nullptr) << driver.screenText();
  EXPECT_EQ(sent("RQOpenGiftBag"), 2u);
  EXPECT_EQ(balanceOf(kGiftSeller) - sellerBefore, 2000);
}

// Paid by card with the swipe reader: PIN and signature, the packet sent with its picture and
// greeting, waiting for the payee.
TEST_F(GiftPacketE2E, PaidByCardThePacketWaitsForThePayee) {
  const int64_t sellerBefore = balanceOf(kGiftSeller);
  ASSERT_NO_FATAL_FAILURE(orderPacketToSeller("12.5", "您确认向【13500135000】送礼【￥12.50】元吗？"));
  ASSERT_TRUE(driver.selectRowWithText("支付方式").ok) << driver.screenText();
  ASSERT_TRUE(driver.pickRow(0, 0).ok) << driver.screenText();  // "0000000" 刷卡支付
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("完成")));
  idle();
  ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ASSERT_TRUE(driver.tap("下一步").ok) << driver.screenText(); }));
  ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
  ASSERT_TRUE(runLink([&] { return driver.find("psdTextField") != nullptr; })) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(typePin(file_->card("good")->pin));
  ASSERT_TRUE(runLink([&] { return driver.find("drawingView") != nullptr; }, 10)) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_NO_FATAL_FAILURE(closeOutcome("交易成功/交易成功", 1));
  EXPECT_EQ(lastField("TorvaCardPay", "blesstype"), "03");
  ASSERT_NO_FATAL_FAILURE(finishSlip());

  const auto bags = received();
  ASSERT_EQ(bags.size(), 1u);
  EXPECT_EQ(bags[0].sender, testing::kDemoMobile);
  EXPECT_EQ(bags[0].amount, 1250);
  EXPECT_EQ(bags[0].giftPicId, "2");  // shown as picture 3
  EXPECT_EQ(bags[0].sendWord, LumoViewController::getDataList("GiftWords").getString("4"));
  EXPECT_EQ(bags[0].status, "1");
  EXPECT_EQ(balanceOf(kGiftSeller), sellerBefore);
}

}  // namespace
}  // namespace lumo
