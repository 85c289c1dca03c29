// The Bluetooth adapters of the integrated RIVAR readers (M360/M361 and M188) on the keypad
// facade: the amount on the reader, the card check and its retries, chip and stripe card data,
// the online result, the stop's two cancels, and a read ending exactly once.
#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/UiState.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "readers/rivar/adapter/RivarAdapterTestSupport.h"
#include "readers/rivar/facade/DiviRodController.h"

namespace lumo::testing {
namespace {

using rivar::DiviRodController;
using Sends = std::vector<std::string>;

template <class Adapter>
class BTAdapterTest : public RivarAdapterTest<DiviRodController> {
 protected:
  void SetUp() override {
    RivarAdapterTest::SetUp();
    // A reader connected on the radio.
    temp().communicationMode = 3;
    link.btConnected = true;
    BTRIVAR::useFacade(facade.get());
    adapter = Adapter::sharedAudioPosInstance();
    adapter->setListener(listener);
    idle();
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    adapter.reset();
    BTRIVAR::useFacade(nullptr);
    RivarAdapterTest::TearDown();
  }
  // A card-data read with the card check sent (after the amount for the M360).
  void readUpToCardCheck() {
    idle();
    adapter->getCardData();
    idle();
    if (Adapter::kPosType == BTRIVAR::kPosType) {
      adapter->onDiviRodReturnAmountConfirmResult(true);
      idle();
    }
  }
  // A chip card inserted: the EMV start is sent (not yet taken from the link).
  void chipUpToOnline() {
    readUpToCardCheck();
    adapter->onDiviRodReturnCheckCardResult(1, Value::dict());
  }
  std::shared_ptr<Adapter> adapter;
};

using BTRIVARTest = BTAdapterTest<BTRIVAR>;
using BTM188Test = BTAdapterTest<BTM188>;

const std::string kCheck30 = "8100 DF390203E8DF0E0103DF60020030DF210432303135CA03000123";

// The amount command as the keypad reader takes it: amount, no cashback, currency 156, two
// decimals, one glyph (the yuan sign, 35), the transaction type.
std::string amountFrame(const char* amount, const char* type) {
  return std::string("8206 9F0206") + amount + "9F0306000000000000" + "5F2A020156" + "5F360102" + "DF3210" +
         rivar::EmvDeviceController::getCurrencyCharacterHexString(BTRIVAR::kYuanGlyph) + "9C01" + type;
}

TEST_F(BTRIVARTest, AmountOnTheReaderBeforeTheCardCheck) {
  adapter->getCardData();
  const auto amount = sent();
  ASSERT_EQ(amount.size(), 1u);
  // 1234 fen: 12.34, type 0 (a purchase, 04 on the reader).
  EXPECT_EQ(amount[0], amountFrame("000000001234", "04"));
  idle();
  adapter->onDiviRodReturnAmountConfirmResult(true);
  EXPECT_EQ(sent(), Sends{kCheck30});
  // Refused on the reader.
  idle();
  adapter->getCardData();
  idle();
  adapter->onDiviRodReturnAmountConfirmResult(false);
  EXPECT_EQ(sent(), Sends{});
  EXPECT_EQ(reports(), Reports{"state 21 2 已取消"});

  // A balance enquiry (no amount) checks the card at once; asked for the amount, the reader gets
  // type 3.
  ModelRQOrder::shareModelOrder()->orderType = 2;
  ModelRQOrder::shareModelOrder()->realAmount = 0;
  idle();
  adapter->getCardData();
  EXPECT_EQ(sent(), Sends{kCheck30});
  idle();
  adapter->onDiviRodRequestSetAmount();
  const auto enquiry = sent();
  ASSERT_EQ(enquiry.size(), 1u);
  EXPECT_EQ(enquiry[0], amountFrame("000000000000", "06"));  // no amount, type 3 (06 on the reader)
}

// The amount goes unanswered: the time-out forgets the reader. The next read learns it again
// on the live link (Init), and its amount goes out once the reader has answered.
TEST_F(BTRIVARTest, TheReadAfterASilentReaderLearnsItAgain) {
  adapter->getCardData();
  advance(10.0);
  EXPECT_EQ(link.take(), (Calls{"8206", "8206 R", "8206 R", "8206 R"}));
  EXPECT_EQ(reports(), (Reports{"state 21 3 DiviRodErrorType_CommError - DeviceNoRespond",
                                std::string("state 21 2 ") + BTRIVAR::kTransferFailed}));
  ASSERT_TRUE(controller->isUnknownProduct());
  idle();
  adapter->getCardData();
  drain();
  EXPECT_EQ(link.take(), Calls{"INIT"});
  reply("5001", "D30105");
  EXPECT_EQ(sent(), Sends{amountFrame("000000001234", "04")});
  idle();
  adapter->onDiviRodReturnAmountConfirmResult(true);
  EXPECT_EQ(sent(), Sends{kCheck30});
  EXPECT_EQ(reports(), Reports{});
}

TEST_F(BTRIVARTest, CheckCardResults) {
  struct Case {
    int result;
    Value card;
    Reports reports;
  };
  const Case cases[] = {
      {0, Value::dict(), {"state 21 2 超时，请重试"}},
      {4, Value::dict({{"finalMessage", "ab01"}}), {"cardData 21 FBab01"}},
      {7, Value::dict({{"finalMessage", "ab02"}}), {"cardData 21 FBab02"}},
      {4, Value::dict(), {"state 21 2 刷卡失败,请重试！"}},
      {6, Value::dict(), {"state 21 2 设备无应答"}},
      {5, Value::dict(), {"state 21 2 刷卡失败,请重试！"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    readUpToCardCheck();
    adapter->onDiviRodReturnCheckCardResult(c.result, c.card);
    adapter->onDiviRodReturnCheckCardResult(c.result, c.card);
    EXPECT_EQ(reports(), c.reports);
  }
  EXPECT_EQ(listener->lastPassword, std::optional<std::string>("000000"));
  EXPECT_FALSE(adapter->isIC());
  // After a stripe card nothing goes to the reader.
  idle();
  adapter->posPaySucceed(true, "");
  EXPECT_EQ(sent(), Sends{});
}

TEST_F(BTRIVARTest, RetriesOfTheCardCheck) {
  // A bad swipe: the check runs again 0.8 s later, unless the read was stopped meanwhile.
  readUpToCardCheck();
  adapter->onDiviRodReturnCheckCardResult(3, Value::dict());
  advance(0.7);
  EXPECT_EQ(sent(), Sends{});
  advance(0.2);
  EXPECT_EQ(sent(), Sends{kCheck30});
  idle();
  adapter->onDiviRodReturnCheckCardResult(3, Value::dict());
  adapter->stopSwipe();
  advance(2.0);
  // Only the stop's cancels: the check is not run again.
  for (const std::string& command : sent()) EXPECT_EQ(command.substr(0, 5), "8010 ");
  // No chip: the alert's button runs the check again.
  readUpToCardCheck();
  adapter->onDiviRodReturnCheckCardResult(2, Value::dict());
  const auto& alerts = platform::UiState::get().alerts;
  ASSERT_FALSE(alerts.empty());
  auto alert = alerts.back();
  EXPECT_EQ(alert->title(), BTRIVAR::kNoChipText);
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确认重试"});
  alert->userClickButton(0);
  EXPECT_EQ(sent(), Sends{kCheck30});
  EXPECT_EQ(reports(), Reports{});
}

TEST_F(BTRIVARTest, ChipPaymentWithThePinOnTheKeypad) {
  chipUpToOnline();
  const auto start = sent();
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].substr(0, 5), "8200 ");
  EXPECT_EQ(start[0].find("DF04"), std::string::npos) << start[0];  // no terminal time
  idle();
  adapter->onDiviRodRequestPinEntry();
  adapter->onDiviRodReturnPinEntryResult_epb_ksn(0, "", "");
  EXPECT_EQ(sent(), Sends{});
  idle();
  adapter->onDiviRodRequestFinalConfirm();
  advance(0.4);
  EXPECT_EQ(sentIds(), Sends{"822A"});
  adapter->onDiviRodRequestOnlineProcess("700ADF4107AABBCCDDEEFF11CB0199");
  EXPECT_EQ(reports(), Reports{"cardData 21 FAAABBCCDDEEFF11"});
  EXPECT_EQ(listener->lastPassword, std::optional<std::string>("000000"));
  EXPECT_TRUE(adapter->isIC());
  adapter->onDiviRodReturnTransactionResult(1, Value::dict());
  adapter->onDiviRodReturnTransactionResult(9, Value::dict());
  EXPECT_EQ(reports(), Reports{});
  // A decline reaches the card with its response code.
  idle();
  adapter->posPaySucceed(false, "");
  EXPECT_EQ(sent(), Sends{"8218 DF3B048A023035"});
  // The reader ends that transaction after the next read has begun: not the next read's end.
  readUpToCardCheck();
  adapter->onDiviRodReturnTransactionResult(2, Value::dict());
  EXPECT_EQ(reports(), Reports{});
  idle();
  adapter->posPaySucceed(true, "");
  EXPECT_EQ(sent(), Sends{"8218 DF3B048A023030"});
}

TEST_F(BTRIVARTest, EndingsOfAChipTransaction) {
  const std::pair<std::function<void(BTRIVAR&)>, std::string> endings[] = {
      {[](BTRIVAR& a) { a.onDiviRodReturnPinEntryResult_epb_ksn(1, "", ""); }, "已取消"},
      {[](BTRIVAR& a) { a.onDiviRodReturnPinEntryResult_epb_ksn(2, "", ""); }, "超时，请重试"},
      {[](BTRIVAR& a) { a.onDiviRodReturnPinEntryResult_epb_ksn(6, "", ""); }, "密码格式错"},
      {[](BTRIVAR& a) { a.onDiviRodReturnPinEntryResult_epb_ksn(7, "", ""); }, "密码错"},
      {[](BTRIVAR& a) { a.onDiviRodReturnPinEntryResult_epb_ksn(3, "", ""); }, "刷卡失败,请重试！"},
      {[](BTRIVAR& a) { a.onDiviRodReturnTransactionResult(1, Value::dict()); }, "数据处理已终止"},
      {[](BTRIVAR& a) { a.onDiviRodReturnTransactionResult(3, Value::dict()); }, "超时，请重试"},
      {[](BTRIVAR& a) { a.onDiviRodReturnTransactionResult(9, Value::dict()); }, "IC卡已移除"},
      {[](BTRIVAR& a) { a.onDiviRodReturnTransactionResult(2, Value::dict()); }, "刷卡失败,请重试！"},
      {[](BTRIVAR& a) { a.onDiviRodReturnCancelCheckCardResult(true); }, "已取消"},
  };
  for (const auto& [ending, text] : endings) {
    SCOPED_TRACE(text);
    chipUpToOnline();
    ending(*adapter);
    adapter->onDiviRodRequestOnlineProcess("DF410111");  // too late: never card data
    EXPECT_EQ(reports(), Reports{"state 21 2 " + text});
  }
}

// The library's errors reach a running read in its own words (state 3); those that drop the
// read's command then end it, with the end's text.
TEST_F(BTRIVARTest, TheLibrarysErrorsAreToldInItsOwnWords) {
  struct Case {
    int error;
    const char* text;
    Reports reports;  // the online request that follows is card data only while the read goes on
  };
  const Case cases[] = {
      {rivar::DiviRodErrorType_CommandNotAvailable,
       "ErrorType_CommandNotAvailable",
       {"state 21 3 ErrorType_CommandNotAvailable", "cardData 21 FA11"}},
      {rivar::DiviRodErrorType_IllegalStateException,
       "ErrorType_IllegalStateException",
       {"state 21 3 ErrorType_IllegalStateException", "cardData 21 FA11"}},
      {rivar::DiviRodErrorType_DeviceBusy,
       "ErrorType_DeviceBusy",
       {"state 21 3 ErrorType_DeviceBusy", "cardData 21 FA11"}},
      {rivar::DiviRodErrorType_CommError,
       "DiviRodErrorType_CommError",
       {"state 21 3 DiviRodErrorType_CommError", "state 21 2 数据传输错误，请重试"}},
      {rivar::DiviRodErrorType_InvalidInput_NotNumeric,
       "ErrorType_InvalidInput_NotNumeric",
       {"state 21 3 ErrorType_InvalidInput_NotNumeric", "state 21 2 数据传输错误，请重试"}},
      {rivar::DiviRodErrorType_Unknown,
       "ErrorType_Unknown",
       {"state 21 3 ErrorType_Unknown", "state 21 2 设备无应答"}},
      {rivar::DiviRodErrorType_CommLinkUninitialized,
       "ErrorType_CommLinkUninitialized",
       {"state 21 3 ErrorType_CommLinkUninitialized", "state 21 2 设备未连接"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    chipUpToOnline();
    adapter->onDiviRodError(c.error, c.text);
    adapter->onDiviRodRequestOnlineProcess("DF410111");
    EXPECT_EQ(reports(), c.reports);
    adapter->posConnectCancel();
  }
  // A serial request is not a card read: its refusal ends it as a serial failure, untold in state 3.
  idle();
  adapter->getKsn();
  adapter->onDiviRodError(rivar::DiviRodErrorType_IllegalStateException, "ErrorType_IllegalStateException");
  EXPECT_EQ(reports(), Reports{"ksn 0 获取失败"});
}

TEST_F(BTRIVARTest, StopCancelsTheAmountThenTheCardCheck) {
  readUpToCardCheck();
  adapter->stopSwipe();
  advance(0.1);
  EXPECT_EQ(sent(), Sends{"8010 DF59028206"});
  // The second cancel waits for the first one's answer.
  advance(0.5);
  EXPECT_EQ(sent(), Sends{});
  reply("0011", "DF59028206");
  advance(0.2);
  EXPECT_EQ(sent(), Sends{"8010 DF59028100"});
  // The user starts the next read before the card check's cancel is answered: the answer does
  // not end it.
  readUpToCardCheck();
  sent();
  reply("0011", "DF59028100");
  advance(1.0);
  EXPECT_EQ(reports(), Reports{});
  EXPECT_EQ(sent(), Sends{});
}

// The reader's answers that arrive after the caller stopped the read are not that read's outcome:
// no card number, card data, busy or waiting screen, and no request carried on.
TEST_F(BTRIVARTest, AnswersAfterAStopReportNothing) {
  const Value stripe = Value::dict({{"finalMessage", "ab01"}});
  const std::pair<const char*, std::function<void(BTRIVAR&)>> late[] = {
      {"card number", [](BTRIVAR& a) { a.onDiviRodReturnMagStripeCardNumber(0, "6222600110012345"); }},
      {"stripe card", [&](BTRIVAR& a) { a.onDiviRodReturnCheckCardResult(4, stripe); }},
      {"chip inserted", [](BTRIVAR& a) { a.onDiviRodReturnCheckCardResult(1, Value::dict()); }},
      {"online request", [](BTRIVAR& a) { a.onDiviRodRequestOnlineProcess("DF410111"); }},
      {"amount confirmed", [](BTRIVAR& a) { a.onDiviRodReturnAmountConfirmResult(true); }},
      {"amount asked", [](BTRIVAR& a) { a.onDiviRodRequestSetAmount(); }},
      {"busy", [](BTRIVAR& a) { a.onDiviRodError(rivar::DiviRodErrorType_CommandNotAvailable, ""); }},
      {"illegal state",
       [](BTRIVAR& a) { a.onDiviRodError(rivar::DiviRodErrorType_IllegalStateException, ""); }},
      {"waiting", [](BTRIVAR& a) { a.onDiviRodWaitingForCard(0); }},
      {"no link", [](BTRIVAR& a) { a.onDiviRodError(rivar::DiviRodErrorType_CommLinkUninitialized, ""); }},
  };
  for (const auto& [name, answer] : late) {
    SCOPED_TRACE(name);
    readUpToCardCheck();
    adapter->stopSwipe();
    advance(2.0);
    sent();
    answer(*adapter);
    EXPECT_EQ(reports(), Reports{});
    EXPECT_EQ(sent(), Sends{});
    EXPECT_EQ(adapter->searchWin(), nullptr);
  }
}

TEST_F(BTRIVARTest, SerialAndLink) {
  adapter->getKsn();
  EXPECT_EQ(sentIds(), Sends{"8000"});
  adapter->onDiviRodReturnDeviceInfo(Value::dict({{"emvKsn", "FFFF9876543210E00001"}}));
  EXPECT_EQ(reports(), Reports{"ksn 21 9876543210E00001"});
  idle();
  adapter->getKsn();
  adapter->onDiviRodReturnDeviceInfo(Value::dict({{"emvKsn", "9876543210E00001"}}));
  EXPECT_EQ(reports(), Reports{"ksn 0 获取失败"});
  // The link drops mid-read: the read ends, then the serial failure.
  readUpToCardCheck();
  adapter->onDiviRodBTv4Disconnected();
  EXPECT_EQ(reports(), (Reports{"state 21 2 设备已断开", "ksn 0 设备已断开"}));
  EXPECT_FALSE(adapter->isConnected());
  // Card numbers.
  idle();
  adapter->getCardNo();
  EXPECT_TRUE(adapter->isGetCardNo());
  adapter->onDiviRodReturnMagStripeCardNumber(0, "6222600110012345");
  idle();
  adapter->getCardNo();
  adapter->onDiviRodReturnMagStripeCardNumber(0, "62226001");
  EXPECT_EQ(reports(), (Reports{"cardNo 21 6222600110012345", "cardNo 0 获取卡号失败，请重试"}));
}

// Every list the scan reports reaches the manager, one that holds none of the readers found as
// well: the scan screen stops searching and asks for a pick.
TEST_F(BTRIVARTest, EveryScanListReachesTheManager) {
  struct Lists : RecordingListener {
    void vkPOS_newDevices(int posType, const std::vector<BTFoundDeviceRef>& devices) override {
      reports.push_back("devices " + std::to_string(posType) + " " + std::to_string(devices.size()));
    }
  };
  auto lists = std::make_shared<Lists>();
  adapter->setListener(lists);
  adapter->onDiviRodBTv4DeviceListRefresh(Value(Value::Array{Value("5A1E0000-0000-0000-0000-00000000000F")}));
  drain();
  EXPECT_EQ(lists->take(), Reports{"devices 21 0"});
  adapter->setListener(listener);
}

TEST_F(BTRIVARTest, AReaderKnownByItsIdentifierIsLookedUpNotTakenFromTheScan) {
  link.btConnected = false;
  temp().communicationMode = 0;
  adapter->connectBT_UUID("5A1E0000-0000-0000-0000-000000000001");
  drain();
  EXPECT_EQ(link.retrieved, std::vector<std::string>{"5A1E0000-0000-0000-0000-000000000001"});
  EXPECT_EQ(temp().connectBTv4Timeout, BTRIVAR::kConnectSeconds);
}

TEST_F(BTRIVARTest, LinkStatesEndTheReadWithoutStrayScreens) {
  // Bluetooth switched off: the alert, and the read (whose command did not go out) is over.
  readUpToCardCheck();
  adapter->onDiviRodRequestEnableBluetoothInSettings();
  EXPECT_EQ(reports(), Reports{"state 21 2 设备未连接"});
  const auto& alerts = platform::UiState::get().alerts;
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back()->title(), "请开启蓝牙开关");
  // No link: a read ends and the scan window opens; with no read nothing opens.
  adapter->onDiviRodError(rivar::DiviRodErrorType_CommLinkUninitialized, "");
  EXPECT_EQ(adapter->searchWin(), nullptr);
  readUpToCardCheck();
  adapter->onDiviRodError(rivar::DiviRodErrorType_CommLinkUninitialized, "ErrorType_CommLinkUninitialized");
  EXPECT_EQ(reports(), (Reports{"state 21 3 ErrorType_CommLinkUninitialized", "state 21 2 设备未连接"}));
  EXPECT_NE(adapter->searchWin(), nullptr);
  adapter->posConnectCancel();
  EXPECT_EQ(adapter->searchWin(), nullptr);
  // A stop with the link down sends nothing (and opens nothing).
  idle();
  controller->updateControllerState(rivar::EmvDeviceState_CommLinkUninitialized);
  adapter->stopSwipe();
  advance(2.0);
  EXPECT_EQ(sent(), Sends{});
  EXPECT_EQ(adapter->searchWin(), nullptr);
}

TEST_F(BTRIVARTest, ASerialRequestWithoutAReaderWaitsForTheConnection) {
  link.btConnected = false;
  adapter->getKsn();
  EXPECT_EQ(sent(), Sends{});
  EXPECT_NE(adapter->searchWin(), nullptr);
  // The scan's refusals and the end of a link the adapter never had are not its end.
  adapter->onDiviRodError(rivar::DiviRodErrorType_InvalidFunctionInAudioMode, "");
  adapter->onDiviRodBTv4Disconnected();
  EXPECT_EQ(reports(), Reports{});
  // Connected (the controller back on the radio): the serial is asked for and answered.
  link.btConnected = true;
  temp().communicationMode = 3;
  idle();
  adapter->posDidConnect();
  EXPECT_EQ(sentIds(), Sends{"8000"});
  adapter->onDiviRodReturnDeviceInfo(Value::dict({{"emvKsn", "FFFF9876543210E00001"}}));
  EXPECT_EQ(reports(), Reports{"ksn 21 9876543210E00001"});
}

// The controller is shared with the audio-jack readers and goes back to audio when a radio link
// ends; in audio mode it refuses scans. A scan for a keypad reader takes it off audio first, so
// the scan screen fills after a jack reader was used or after the last link dropped.
TEST_F(BTRIVARTest, AScanAfterAudioModeReachesTheRadio) {
  link.btConnected = false;
  const std::function<void()> leftInAudio[] = {
      [&] { ASSERT_TRUE(controller->startAudio()); },  // a jack reader used before
      [&] {                                             // this adapter's own link ended
        temp().communicationMode = 3;
        adapter->onDiviRodBTv4Disconnected();
      },
  };
  for (const auto& leave : leftInAudio) {
    leave();
    drain();
    ASSERT_EQ(controller->getCurrentCommMode(), 1);
    const int scans = link.scans;
    adapter->scanNewDevices();
    drain();
    EXPECT_EQ(link.scans, scans + 1);
    EXPECT_EQ(controller->getCurrentCommMode(), 0);
  }
}

TEST_F(BTRIVARTest, WaitingModes) {
  readUpToCardCheck();
  for (int mode : {0, 1, 2, 3}) adapter->onDiviRodWaitingForCard(mode);
  adapter->onDiviRodWaitingForCard();  // no mode given
  EXPECT_EQ(reports(), (Reports{"state 21 1 请刷卡", "state 21 1 请刷卡", "state 21 1 请刷卡"}));
}

TEST_F(BTM188Test, CardCheckAtOnceAndItsOwnCardData) {
  adapter->getCardData();
  EXPECT_EQ(sent(), Sends{kCheck30});
  idle();
  adapter->onDiviRodRequestSetAmount();
  EXPECT_EQ(sentIds(), Sends{"8206"});
  idle();
  for (int mode : {0, 1, 2, 3}) adapter->onDiviRodWaitingForCard(mode);
  EXPECT_EQ(reports().size(), 4u);
  adapter->onDiviRodReturnCheckCardResult(4, Value::dict({{"finalMessage", "ab01"}}));
  EXPECT_EQ(reports(), Reports{"cardData 22 FFab01"});
  EXPECT_FALSE(listener->lastPassword);

  chipUpToOnline();
  const auto start = sent();
  ASSERT_EQ(start.size(), 1u);
  // The PIN time-out, card mode and terminal time go with the start.
  EXPECT_NE(start[0].find("DF0E0103"), std::string::npos) << start[0];
  EXPECT_NE(start[0].find("DF04"), std::string::npos) << start[0];
  EXPECT_NE(start[0].find("DF61"), std::string::npos) << start[0];
  idle();
  adapter->onDiviRodRequestPinEntry();
  EXPECT_EQ(sent(), Sends{"8214 DF2806000000000000"});
  // The block of the request itself: tag 70 is not opened.
  adapter->onDiviRodRequestOnlineProcess("CB02AABB7003CB0111");
  EXPECT_EQ(reports(), Reports{"cardData 22 FCAABB"});
  EXPECT_FALSE(listener->lastPassword);
  idle();
  adapter->posPaySucceed(false, "");
  EXPECT_EQ(sent(), Sends{"8218 DF3B048A023035"});
  // Error 20 ends the M188's read.
  readUpToCardCheck();
  adapter->onDiviRodError(rivar::DiviRodErrorType_DeviceBusy, "ErrorType_DeviceBusy");
  EXPECT_EQ(reports(), (Reports{"state 22 3 ErrorType_DeviceBusy", "state 22 2 设备繁忙，请稍后重试"}));
}

TEST_F(BTRIVARTest, TheControllersEventsReachTheAdapter) {
  readUpToCardCheck();
  controller->dispatch("onReturnCheckCardResult",
                       Value::dict({{rivar::kKey_Wrapper_EnumValue1, 39},
                                    {rivar::kKey_Wrapper_DictData, Value::dict({{"finalMessage", "ab01"}})}}));
  EXPECT_EQ(reports(), Reports{"cardData 21 FBab01"});
  chipUpToOnline();
  controller->dispatch("onRequestOnlineProcess", Value::dict({{rivar::kKey_Wrapper_StringData1, "7004DF410111"}}));
  EXPECT_EQ(reports(), Reports{"cardData 21 FA11"});
}

}  // namespace
}  // namespace lumo::testing
