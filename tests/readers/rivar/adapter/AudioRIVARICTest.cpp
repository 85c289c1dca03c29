// The audio IC reader adapter on the audio-jack facade: what goes to the reader for each request
// and each reader request, and what the reader manager hears, a read ending exactly once.
#include <gtest/gtest.h>

#include "payment/PasswordInputViewController.h"
#include "readers/rivar/adapter/AudioRIVARIC.h"
#include "readers/rivar/adapter/RivarAdapterTestSupport.h"
#include "readers/rivar/facade/ZedAveriController.h"

namespace lumo::testing {
namespace {

using rivar::ZedAveriController;

class AudioRIVARICTest : public RivarAdapterTest<ZedAveriController> {
 protected:
  void SetUp() override {
    RivarAdapterTest::SetUp();
    AudioRIVARIC::useFacade(facade.get());
    adapter = AudioRIVARIC::sharedAudioPosInstance();
    adapter->setListener(listener);
    idle();
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    adapter.reset();
    AudioRIVARIC::useFacade(nullptr);
    RivarAdapterTest::TearDown();
  }
  // A chip card inserted for a card-data read, up to the reader's PIN request.
  void chipUpToPin() {
    idle();
    adapter->getCardData();
    idle();
    adapter->onReturnCheckCardResult(1, Value::dict());
    idle();
    adapter->onRequestPinEntry();
    ASSERT_TRUE(adapter->pinScreen());
  }
  void typePin(const std::string& pin) {
    auto screen = adapter->pinScreen();
    screen->view();
    screen->psdTextField()->setText(pin);
    screen->rightAction();
  }

  std::shared_ptr<AudioRIVARIC> adapter;
};

TEST_F(AudioRIVARICTest, Serial) {
  const std::pair<Value, std::string> cases[] = {
      {Value::dict({{"emvKsn", "FFFF9876543210E00001"}}), "ksn 6 9876543210E00001"},
      {Value::dict({{"emvKsn", "9876543210E00001"}}), "ksn 0 获取失败"},
      {Value::dict(), "ksn 0 获取失败"},
  };
  for (const auto& [ksn, report] : cases) {
    adapter->getKsn();
    EXPECT_EQ(sentIds(), std::vector<std::string>{"8238"});
    adapter->onReturnKsn(ksn);
    adapter->onReturnKsn(ksn);  // an answer nobody waits for is not reported
    EXPECT_EQ(reports(), Reports{report});
    idle();
  }
  adapter->getKsn();
  adapter->onNoDeviceDetected();
  EXPECT_EQ(reports(), Reports{"ksn 0 未检测到设备插入"});
}

TEST_F(AudioRIVARICTest, CardChecksCarryTheOrderInTheReaderEncoding) {
  adapter->getCardData();
  // 15 s, order "2015" as 32303135, the transaction serial as the random number.
  EXPECT_EQ(sent(), std::vector<std::string>{"8100 DF390203E8DF0E0103DF60020015DF210432303135CA03000123"});
  EXPECT_FALSE(adapter->isGetCardNo());
  idle();
  adapter->getCardNo();
  EXPECT_TRUE(adapter->isGetCardNo());
  EXPECT_EQ(sent(), std::vector<std::string>{
                        "8100 DF390203E8DF0E0103DF60020015DF211030303030303030303030303030303030CA03000000"});
  EXPECT_EQ(AudioBaseManager::encodeOrderId("A"), "47");
}

TEST_F(AudioRIVARICTest, ANewReadWaitsForTheAnswerToTheLastOnlineResult) {
  adapter->posPaySucceed(true, "");
  drain();
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8218"});
  adapter->getCardData();
  advance(0.3);
  EXPECT_EQ(sentIds(), std::vector<std::string>{});
  reply("0219");  // the reader's acknowledgement
  advance(0.2);
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8100"});
  EXPECT_EQ(reports(), Reports{});
}

// After a chip card's data the reader still ends its transaction with a result of its own: the
// next card check waits for it (5 s at most), so that the two do not cross on the line.
TEST_F(AudioRIVARICTest, ANewReadWaitsForTheEndOfTheLastChipTransaction) {
  for (const bool readerEnds : {true, false}) {
    SCOPED_TRACE(readerEnds);
    chipUpToPin();
    typePin("123456");
    idle();
    adapter->onRequestOnlineProcess("CB0211AA");
    EXPECT_EQ(reports(), Reports{"cardData 6 FC11AA"});
    adapter->posPaySucceed(true, "");
    drain();
    reply("0219");  // the online result is acknowledged
    sent();
    adapter->getCardData();
    advance(1);
    EXPECT_EQ(sentIds(), std::vector<std::string>{});
    if (readerEnds) {
      adapter->onReturnTransactionResult(0, Value::dict());
      advance(0.2);
    } else {
      advance(4.1);
    }
    EXPECT_EQ(sentIds(), std::vector<std::string>{"8100"});
    EXPECT_EQ(reports(), Reports{});
    adapter->stopSwipe();
  }
  // Stopped while it waits: the reader, still finishing the last transaction, is not cancelled.
  chipUpToPin();
  typePin("123456");
  idle();
  adapter->onRequestOnlineProcess("CB0211AA");
  reports();
  adapter->getCardData();
  advance(0.5);
  adapter->stopSwipe();
  advance(5);
  EXPECT_EQ(sent(), std::vector<std::string>{});
  EXPECT_EQ(reports(), Reports{});
}

TEST_F(AudioRIVARICTest, CheckCardResults) {
  struct Case {
    int result;
    Value card;
    Reports dataRead;
    Reports numberRead;
  };
  const std::string noChip = AudioRIVARIC::kNoChipText;
  const Case cases[] = {
      {0, Value::dict(), {"state 6 2 超时，请重试"}, {"state 6 2 超时，请重试"}},
      {7, Value::dict(), {"state 6 2 超时，请重试"}, {"state 6 2 超时，请重试"}},
      {8, Value::dict(), {"state 6 2 超时，请重试"}, {"state 6 2 超时，请重试"}},
      {2, Value::dict(), {"cardData 0 " + noChip}, {"cardNo 0 " + noChip}},
      {3, Value::dict(), {"cardData 0 刷卡失败,请重试！"}, {"cardNo 0 刷卡失败,请重试！"}},
      {4, Value::dict({{"finalMessage", "ab01"}, {"maskedPAN", "622260******5678"}}),
       {"cardData 6 FFab01"}, {"cardNo 6 622260******5678"}},
      {4, Value::dict({{"maskedPAN", "62226001"}}), {"cardData 0 刷卡失败,请重试！"}, {"cardNo 0 卡号数据错误，请重试"}},
      {6, Value::dict(), {"state 6 2 设备无应答"}, {"state 6 2 设备无应答"}},
      // Results without a row of their own end the read too (it would wait for ever).
      {5, Value::dict(), {"cardData 0 刷卡失败,请重试！"}, {"cardNo 0 刷卡失败,请重试！"}},
      {-1, Value::dict(), {"cardData 0 刷卡失败,请重试！"}, {"cardNo 0 刷卡失败,请重试！"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    idle();
    adapter->getCardData();
    adapter->onReturnCheckCardResult(c.result, c.card);
    adapter->onReturnCheckCardResult(c.result, c.card);  // once only
    EXPECT_EQ(reports(), c.dataRead);
    EXPECT_FALSE(listener->lastPassword);
    idle();
    adapter->getCardNo();
    idle();
    adapter->onReturnCheckCardResult(c.result, c.card);
    EXPECT_EQ(reports(), c.numberRead);
  }
  // A chip card in a card-number read: the number comes from the chip.
  adapter->getCardNo();
  idle();
  adapter->onReturnCheckCardResult(1, Value::dict());
  EXPECT_EQ(sentIds(), std::vector<std::string>{"822E"});
  adapter->onReturnEmvCardNumber("6222600110012345678");
  EXPECT_EQ(reports(), Reports{"cardNo 6 6222600110012345678"});
  adapter->onWaitingForCard();
  EXPECT_EQ(reports(), Reports{});
  idle();
  adapter->getCardData();
  adapter->onWaitingForCard();
  EXPECT_EQ(reports(), Reports{"state 6 1 请刷卡"});
}

TEST_F(AudioRIVARICTest, ChipPaymentWithThePinTypedOnThePhone) {
  chipUpToPin();
  idle();
  typePin("123456");
  EXPECT_TRUE(adapter->holdsPin());
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8214"});
  idle();
  adapter->onRequestFinalConfirm();
  advance(0.2);
  EXPECT_EQ(sentIds(), std::vector<std::string>{});
  advance(0.2);
  EXPECT_EQ(sentIds(), std::vector<std::string>{"822A"});
  // The block comes from inside tag 70.
  adapter->onRequestOnlineProcess("7007CB05AABBCCDDEE");
  EXPECT_EQ(reports(), Reports{"cardData 6 FCAABBCCDDEE"});
  EXPECT_EQ(listener->lastPassword, std::optional<std::string>("123456"));
  EXPECT_FALSE(adapter->holdsPin());
  // The reader's own ending after the card data is the server's business.
  adapter->onReturnTransactionResult(1, Value::dict());
  adapter->onReturnTransactionResult(3, Value::dict());
  EXPECT_EQ(reports(), Reports{});
  idle();
  adapter->posPaySucceed(false, "");
  EXPECT_EQ(sent(), std::vector<std::string>{"8218 DF3B048A023035"});
  idle();
  adapter->posPaySucceed(true, "");
  EXPECT_EQ(sent(), std::vector<std::string>{"8218 DF3B048A023030"});

  // A second transaction without a PIN entry reports no PIN; the block may stand alone.
  idle();
  adapter->getCardData();
  idle();
  adapter->onReturnCheckCardResult(1, Value::dict());
  adapter->onRequestOnlineProcess("CB0211AA");
  EXPECT_EQ(reports(), Reports{"cardData 6 FC11AA"});
  EXPECT_FALSE(listener->lastPassword);
}

TEST_F(AudioRIVARICTest, ReaderRequestsDuringTheTransaction) {
  adapter->getCardData();
  idle();
  adapter->onReturnCheckCardResult(1, Value::dict());
  const auto start = sent();
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].substr(0, 5), "8200 ");
  idle();
  adapter->onRequestSetAmount();
  const auto amount = sent();
  ASSERT_EQ(amount.size(), 1u);
  EXPECT_NE(amount[0].find("000000001234"), std::string::npos) << amount[0];
  EXPECT_NE(amount[0].find("0156"), std::string::npos) << amount[0];
  idle();
  ModelRQOrder::shareModelOrder()->orderType = 2;
  adapter->onRequestSetAmount();
  const auto enquiry = sent();
  ASSERT_EQ(enquiry.size(), 1u);
  EXPECT_NE(enquiry[0].find("000000000001"), std::string::npos) << enquiry[0];
  idle();
  adapter->onRequestSelectApplication(Value(Value::Array{}));
  EXPECT_EQ(sentIds(), std::vector<std::string>{});
  idle();
  temp().numOfApplicationList = 1;  // as the reader's request leaves it
  adapter->onRequestSelectApplication(Value(Value::Array{Value("A0000003330101")}));
  EXPECT_EQ(sent(), std::vector<std::string>{"820C DF240100"});
  EXPECT_EQ(reports(), Reports{});
}

TEST_F(AudioRIVARICTest, CancelledPinEndsTheRead) {
  chipUpToPin();
  idle();
  adapter->pinScreen()->leftAction();
  // The PIN request is cancelled on the reader.
  EXPECT_EQ(sentIds(), std::vector<std::string>{"8010"});
  EXPECT_EQ(reports(), Reports{"state 6 2 已取消"});
  EXPECT_FALSE(adapter->pinScreen());
}

TEST_F(AudioRIVARICTest, EndingsBeforeTheCardData) {
  // The reader terminates while the PIN screen is open: the screen goes, the PIN is dropped.
  chipUpToPin();
  idle();
  typePin("123456");
  idle();
  adapter->onRequestPinEntry();  // asked again
  ASSERT_TRUE(adapter->pinScreen());
  adapter->onReturnTransactionResult(1, Value::dict());
  EXPECT_EQ(reports(), Reports{"state 6 2 数据处理已终止"});
  EXPECT_FALSE(adapter->pinScreen());
  EXPECT_FALSE(adapter->holdsPin());
  EXPECT_EQ(presented(), nullptr);

  const std::pair<int, std::string> results[] = {
      {3, "超时，请重试"}, {9, "IC卡已移除"}, {0, "刷卡失败,请重试！"}, {14, "刷卡失败,请重试！"}};
  for (const auto& [result, text] : results) {
    idle();
    adapter->getCardData();
    idle();
    adapter->onReturnCheckCardResult(1, Value::dict());
    adapter->onReturnTransactionResult(result, Value::dict());
    EXPECT_EQ(reports(), Reports{"state 6 2 " + text});
  }
  // Stopped: the reader is told (it is left idle), nothing of the old read is reported, and the
  // PIN screen goes unanswered. With no read running a stop tells the reader nothing.
  chipUpToPin();
  adapter->stopSwipe();
  EXPECT_EQ(sent(), std::vector<std::string>{"8010 DF59028100"});
  EXPECT_FALSE(adapter->pinScreen());
  adapter->onRequestOnlineProcess("CB0211AA");
  adapter->onReturnTransactionResult(1, Value::dict());
  EXPECT_EQ(reports(), Reports{});
  idle();
  adapter->stopSwipe();
  EXPECT_EQ(sent(), std::vector<std::string>{});
  // Unplugged mid-read.
  idle();
  adapter->getCardData();
  adapter->onDeviceUnplugged();
  EXPECT_EQ(reports(), Reports{"state 6 2 设备已断开"});
}

TEST_F(AudioRIVARICTest, ErrorsEndTheRunningReadByItsKind) {
  struct Case {
    int error;
    std::string dataRead;
  };
  const Case cases[] = {
      {rivar::ZedAveriErrorType_InvalidInput_NotNumeric, "cardData 0 数据传输错误，请重试"},
      {rivar::ZedAveriErrorType_CommError, "cardData 0 数据传输错误，请重试"},
      {rivar::ZedAveriErrorType_DeviceBusy, "state 6 2 设备繁忙，请稍后重试"},
      {rivar::ZedAveriErrorType_CommLinkUninitialized, "state 6 2 设备无应答"},
      {rivar::ZedAveriErrorType_AudioBackgroundTimeout, "state 6 2 设备无应答"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    idle();
    adapter->getCardData();
    adapter->onError(c.error, "");
    adapter->onError(c.error, "");
    EXPECT_EQ(reports(), Reports{c.dataRead});
    idle();
    adapter->getKsn();
    adapter->onError(c.error, "");
    EXPECT_EQ(reports(), Reports{"ksn 0 获取失败"});
  }
  // No read: nothing to report.
  idle();
  adapter->onError(rivar::ZedAveriErrorType_CommError, "");
  EXPECT_EQ(reports(), Reports{});
}

TEST_F(AudioRIVARICTest, TheControllersEventsReachTheAdapter) {
  adapter->getCardData();
  controller->dispatch("onReturnCheckCardResult",
                       Value::dict({{rivar::kKey_Wrapper_EnumValue1, 39},
                                    {rivar::kKey_Wrapper_DictData, Value::dict({{"finalMessage", "ab01"}})}}));
  EXPECT_EQ(reports(), Reports{"cardData 6 FFab01"});
  idle();
  adapter->getCardData();
  idle();
  adapter->onReturnCheckCardResult(1, Value::dict());
  controller->dispatch("onRequestOnlineProcess", Value::dict({{rivar::kKey_Wrapper_StringData1, "CB0211AA"}}));
  EXPECT_EQ(reports(), Reports{"cardData 6 FC11AA"});
}

}  // namespace
}  // namespace lumo::testing
