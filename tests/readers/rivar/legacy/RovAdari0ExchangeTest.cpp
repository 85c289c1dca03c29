// The old-firmware EMV reader controller against scripted reader messages: sends, repeats and
// time-outs on the virtual clock, acknowledgements, the gate, reply dispatch, pieces, and the
// faults a reader can produce.
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Application.h"
#include "readers/rivar/legacy/RovAdari0TestSupport.h"

namespace lumo::testing {
namespace {

using platform::Value;

class RovAdari0Exchange : public RovControllerTest {
 protected:
  // The command has gone out once; returns its wait between checks.
  double sentOnce(int id) {
    advance(0.12);
    EXPECT_EQ(sentIds(), std::vector<int>{id});
    return engine().getSignalPlayingTime();
  }
  int repeats() const {
    int n = 0;
    for (const Value& e : engine().commandHistory().asArray()) n += e.getBool("isResend");
    return n;
  }
};

// ---- send engine ----

TEST_F(RovAdari0Exchange, SilentReaderGetsSixRepeatsThenTimesOut) {
  const char* const noAnswer = "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond";
  const struct {
    const char* what;
    std::function<void()> run;
    int id;
    double extra;  // added to the frame's playing time, or the whole wait when `fixedWait`
    bool fixedWait;
    const char* report;
  } cases[] = {
      {"any other command", [] { controller().powerOffIcc(); }, 0x28, 0.9, false, noAnswer},
      {"card data", [] { controller().getEmvCardData(); }, 0x2C, 0.8, true, noAnswer},
      {"encrypt data", [] { controller().encryptData("0011223344"); }, 0x42, 1.6, false, noAnswer},
      {"start with data",
       [] {
         controller().startEmvWithData(Value::dict({{"terminalTime", "261213120000"},
                                                    {"checkCardTimeout", 30},
                                                    {"setAmountTimeout", 30},
                                                    {"selectApplicationTimeout", 30},
                                                    {"onlineProcessTimeout", 30},
                                                    {"finalConfirmTimeout", 30}}));
       },
       0x87, 0.4, false, noAnswer},
      {"card check", [] { controller().checkCard(); }, 0x7A, 0.5, false, noAnswer},
      // A cancel the reader never answers is reported as not cancelled, and the preset amount is dropped.
      {"cancel card check",
       [] {
         controller().setAmount(Value::dict({{"amount", "1"}, {"currencyCode", "840"}}));
         controller().cancelCheckCard();
       },
       0x7E, 0.9, false, "cancelCheckCard NO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int restarts = controller().audioRestartCount();
    engine().clearCommandHistory();
    c.run();
    const double playing = sentOnce(c.id);
    const double wait = c.fixedWait ? c.extra : playing + c.extra;
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_WaitingForResponse);
    // The first repeat is played one wait after the command, plus its send delay, not before.
    advance(wait + 0.115);
    EXPECT_EQ(repeats(), 0);
    advance(0.015);
    for (int k = 1; k <= 6; ++k) {
      if (k > 1) advance(wait);
      EXPECT_EQ(repeats(), k);
      // The audio path is restarted just before the fourth repeat.
      EXPECT_EQ(controller().audioRestartCount() - restarts, k >= 4 ? 1 : 0) << k;
      EXPECT_EQ(delegate.take(), Calls{});
    }
    advance(wait);
    EXPECT_EQ(controller().audioRestartCount() - restarts, 2);
    EXPECT_EQ(delegate.take(), Calls{c.report});
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
    EXPECT_FALSE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
  }
}

TEST_F(RovAdari0Exchange, KeyQueryAndPresenceQueryRepeatTwice) {
  const struct {
    const char* what;
    std::function<void(rivar::DuvOride0Vuvazazedo&)> run;
    int id;
    double extra;  // added to the frame's playing time, or the whole wait when `fixedWait`
    const char* report;
    double sendDelay = 0.12;
    bool fixedWait = false;
  } cases[] = {
      {"key query", &rivar::DuvOride0Vuvazazedo::getKsn, 0x2A, 0.4,
       "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"presence query", &rivar::DuvOride0Vuvazazedo::isDeviceHere, 0x08, 0.5, "deviceHere NO"},
      // Played at once when no acknowledgement is being played; 2 s between checks.
      {"fast NFC exchange", [](rivar::DuvOride0Vuvazazedo& d) { d.nfcDataExchange("00A4", 2); }, 0x3E, 2.0,
       "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond", 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int restarts = controller().audioRestartCount();
    engine().clearCommandHistory();
    c.run(controller());
    advance(c.sendDelay);
    EXPECT_EQ(sentIds(), std::vector<int>{c.id});
    const double wait = c.fixedWait ? c.extra : engine().getSignalPlayingTime() + c.extra;
    advance(0.13 + 2 * wait);
    EXPECT_EQ(repeats(), 2);
    EXPECT_EQ(controller().audioRestartCount(), restarts);
    advance(wait);
    EXPECT_EQ(controller().audioRestartCount(), restarts + 1);
    EXPECT_EQ(delegate.take(), Calls{c.report});
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  }
}

TEST_F(RovAdari0Exchange, NewCommandReplacesOneStillWaitingToBeSent) {
  controller().getKsn();
  controller().powerOffIcc();
  advance(0.5);
  EXPECT_EQ(sentIds(), std::vector<int>{0x28});
}

// The reader answers a key query that a card check has replaced in the meantime (a second
// detection asked the key again, the first answer ended it, the card check followed): the late
// answer is acknowledged, but it neither cancels the card check's send nor stops its repeats.
TEST_F(RovAdari0Exchange, LateAnswerOfAReplacedCommandLeavesTheNewOneRunning) {
  const Bytes keys(42, 0x11);
  const struct {
    const char* what;
    double sentBefore;  // how long the card check has been on its way when the late answer comes
    bool acknowledgement;
  } cases[] = {
      {"answer, card check still to be sent", 0.0, false},
      {"answer, card check sent", 0.12, false},
      {"acknowledgement, card check still to be sent", 0.0, true},
      {"acknowledgement, card check sent", 0.12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    controller().getKsn();
    sentOnce(0x2A);
    controller().checkCard();
    advance(c.sentBefore);
    if (c.acknowledgement)
      ack(0x2A);
    else
      reply(0x2B, keys);
    advance(1.0);
    std::vector<int> cardChecks;
    for (int id : sentIds())
      if (id == 0x7A) cardChecks.push_back(id);
    EXPECT_FALSE(cardChecks.empty());
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_WaitingForResponse);
    EXPECT_EQ(delegate.take(), Calls{});
    ack(0x7A);
    advance(0.2);
    EXPECT_EQ(delegate.take(), Calls{"waitingForCard"});
    controller().resetDuvOride0Vuvazazedo();
    drain();
    delegate.take();
  }
}

TEST_F(RovAdari0Exchange, AcknowledgedCommandThenAnswerIsAcknowledgedBack) {
  controller().powerOffIcc();
  sentOnce(0x28);
  ack(0x28);
  reply(0x29, {0x00});
  EXPECT_EQ(delegate.take(), Calls{"powerOffIcc YES"});
  advance(0.05);
  EXPECT_EQ(sentGroups(), (std::vector<std::string>{"F1", "2900", X(Bytes{rivar::GA_getCRC8_CCITT(H("F12900"))})}));
  // Playing the acknowledgement arms no timer: nothing is repeated, nothing times out.
  advance(20);
  EXPECT_EQ(repeats(), 0);
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(RovAdari0Exchange, ReaderAcknowledgementStatuses) {
  const std::function<void()> powerOff = [] { controller().powerOffIcc(); };
  const std::function<void()> cancelCard = [] { controller().cancelCheckCard(); };
  const struct {
    const char* what;
    std::function<void()> send;
    uint8_t acked;
    uint8_t status;
    Calls reports;
    bool presetCleared = false;
  } cases[] = {
      {"battery low, then accepted", powerOff, 0x28, 0xF5, {"batteryLow 31"}},
      {"battery critically low", powerOff, 0x28, 0xF6, {"batteryLow 32"}},
      {"refused", powerOff, 0x28, 0xF1, {"error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable"}},
      {"refused with identifier 0",
       powerOff,
       0x00,
       0xF1,
       {"error 55 GlobalEmvEnum_ErrorType_CommError - Err00"}},
      {"unknown status",
       powerOff,
       0x28,
       0x07,
       {"error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable - Unknown command status 1"}},
      {"busy statuses change nothing", powerOff, 0x28, 0xF2, {}},
      // Ending the card check ends the preset amount with it, whether the reader took it or not.
      {"card check cancelled", cancelCard, 0x7E, 0x00, {"cancelCheckCard YES"}, true},
      {"card check cancel refused", cancelCard, 0x7E, 0xF1, {"cancelCheckCard NO"}, true},
      // A low battery is told first; the acknowledgement then counts as accepted.
      {"card check cancelled, battery low",
       cancelCard,
       0x7E,
       0xF5,
       {"batteryLow 31", "cancelCheckCard YES"},
       true},
      {"amount refused", [] { controller().cancelSetAmount(); }, 0x04, 0xF1, {}},
      // The reader already holds the online answer: no error, the answer's wait goes on.
      {"online answer refused as held",
       [] { controller().sendOnlineProcessResult("8A023030"); },
       0x12,
       0xF1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp().amountDataDict[rivar::kKey_AmountDataDict_PresetAmountDict] = Value::dict({{"amount", "1"}});
    c.send();
    advance(0.12);
    ack(c.acked, c.status);
    EXPECT_EQ(delegate.take(), c.reports);
    EXPECT_EQ(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict), !c.presetCleared);
    controller().ResetTimerAndResetTempData();
    temp().clearPresetAmountData();
  }
}

// Messages that answer nothing in flight: the reader's power-down notice is not acknowledged and
// leaves the command's timer running; a contactless power-on answer to another command only ends
// the wait.
TEST_F(RovAdari0Exchange, MessagesThatAnswerNothingInFlight) {
  const struct {
    const char* what;
    uint8_t cmd;
    Bytes data;
    bool acknowledged;
    int state;
  } cases[] = {
      {"power down", 0x4E, {}, false, rivar::RovAdari0State_WaitingForResponse},
      {"contactless power-on answer", 0x37, {0x00, 0x02, 0x90, 0x00}, true, rivar::RovAdari0State_Idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    controller().powerOffIcc();
    sentOnce(0x28);
    ack(0x28);
    reply(c.cmd, c.data);
    advance(0.2);
    const auto sent = sentIds();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF1), c.acknowledged ? 1 : 0);
    EXPECT_EQ(delegate.take(), Calls{});
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), c.state);
    controller().ResetTimerAndResetTempData();
  }
}

// The phone acknowledges what the reader sends, except a Felica answer and the answer to a fast
// contactless exchange.
TEST_F(RovAdari0Exchange, WhichAnswersAreAcknowledged) {
  const Bytes felica = {0x01, 0x02, rivar::GA_getSpecialCheckByte(Bytes{0x01, 0x02})};
  const struct {
    const char* what;
    std::function<void()> send;
    uint8_t id;
    uint8_t answer;
    Bytes data;
    bool acknowledged;
  } cases[] = {
      {"chip power-off", [] { controller().powerOffIcc(); }, 0x28, 0x29, {0x00}, true},
      {"Felica read", [] { controller().readFelicaCardData("00"); }, 0x3C, 0x3D, felica, false},
      {"fast contactless exchange",
       [] { controller().nfcDataExchange("00", 1); },
       0x3E,
       0x3B,
       {0x00, 0x01, 0xAA},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    c.send();
    advance(0.12);
    ack(c.id);
    reply(c.answer, c.data);
    advance(0.3);
    EXPECT_EQ(delegate.take().size(), 1u);
    const auto sent = sentIds();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF1), c.acknowledged ? 1 : 0);
    controller().ResetTimerAndResetTempData();
  }
}

// An acknowledged command whose result follows later waits for it as long as the command needs,
// then times out without a repeat.
TEST_F(RovAdari0Exchange, ResultWaitAfterTheAcknowledgement) {
  const struct {
    const char* what;
    std::function<void()> send;
    uint8_t id;
    double wait;
  } cases[] = {
      {"contactless power-on", [] { controller().powerOnNfc("00"); }, 0x36, 10.0},
      {"contactless power-off", [] { controller().powerOffNfc(); }, 0x38, 10.0},
      {"Felica read", [] { controller().readFelicaCardData("00"); }, 0x3C, 6.0},
      {"terminal setting", [] { controller().readTerminalSetting("9F1A"); }, 0x48, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    c.send();
    sentOnce(c.id);
    ack(c.id);
    advance(c.wait - 0.1);
    EXPECT_EQ(delegate.take(), Calls{});
    advance(0.2);
    EXPECT_EQ(delegate.take().size(), 1u);
    EXPECT_EQ(repeats(), 0);
    controller().ResetTimerAndResetTempData();
  }
}

TEST_F(RovAdari0Exchange, RefusedStartWithDataFallsBackToPlainStart) {
  controller().startEmv_terminalTime(33, "151231235959");
  advance(0.12);
  ack(0x87, 0xF1);
  advance(0.12);
  EXPECT_EQ(sentGroups()[0], "86");
  EXPECT_TRUE(temp().isNewStartEmv_AutoSkipSetTerminalTimeAndOnlineConnectivityCheck);
  EXPECT_EQ(delegate.take(), Calls{});
}

// The reader's requests during the transaction: answered by the controller itself from what the
// start or the preset amount left, or else reported for the application to answer.
TEST_F(RovAdari0Exchange, ReaderRequestsAnsweredOrReported) {
  const std::function<void()> withTime = [] { controller().startEmv_terminalTime(33, "261213120000"); };
  const std::function<void()> plain = [] { controller().startEmv(33); };
  const Value preset = Value::dict({{"amount", "1.00"}, {"currencyCode", "156"}, {"transactionType", 89}});
  const struct {
    const char* what;
    std::function<void()> start;
    bool presetAmount;
    uint8_t request;
    Calls reports;
    int answer;  // identifier the phone played last, 0 for no answer
    const char* answerData;
  } cases[] = {
      {"terminal time, start with time", withTime, false, 0x81, {}, 0x80, "1A0C0D0C0000"},
      {"terminal time, plain start", plain, false, 0x81, {"requestTerminalTime"}, 0, ""},
      {"connectivity, start with time", withTime, false, 0x0D, {}, 0x0C, "00"},
      {"connectivity, plain start", plain, false, 0x0D, {"requestConnectivity"}, 0, ""},
      {"amount, preset", plain, true, 0x05, {}, 0x04, "000000000100000000000000015604"},
      {"amount, none preset", plain, false, 0x05, {"requestSetAmount"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    c.start();
    const int start = temp().currCmdID;
    advance(0.12);
    ack(static_cast<uint8_t>(start));
    if (c.presetAmount) temp().amountDataDict[rivar::kKey_AmountDataDict_PresetAmountDict] = preset;
    delegate.take();
    reply(c.request, {});
    advance(0.3);
    EXPECT_EQ(delegate.take(), c.reports);
    // The reply itself is acknowledged; an answer of the controller's own follows it.
    const auto sent = sentIds();
    EXPECT_EQ(sent.back(), c.answer ? c.answer : 0xF1);
    if (c.answer) {
      EXPECT_EQ(sentData(), c.answerData);
    }
    controller().ResetTimerAndResetTempData();
    temp().clearPresetAmountData();
  }
}

// The repeat test reads who sent what: the reader's answer under the identifier of the command
// it answers is a new message; its message again after the phone's acknowledgement is a repeat.
TEST_F(RovAdari0Exchange, AnswerUnderTheCommandsOwnIdentifierIsNoRepeat) {
  controller().startEmv_terminalTime(33, "151231235959");
  sentOnce(0x87);
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_WaitingForResponse);
  ack(0x87);
  reply(0x87, {0x00});
  advance(0.3);
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  EXPECT_EQ(delegate.take(), Calls{});

  // The message again once the phone has acknowledged it, and a third copy right behind that one
  // (entries n-4, n-3 and n-2: the message, F1, the message): both are repeats.
  engine().clearCommandHistory();
  startedEmv();
  reply(0x25, {});
  advance(0.3);
  EXPECT_EQ(delegate.take(), Calls{"requestFinalConfirm"});
  reply(0x25, {});
  reply(0x25, {});
  advance(0.3);
  EXPECT_EQ(delegate.take(), Calls{});
}

// ---- gate and dispatch ----

// A message of the reader's own (a PIN request, the last transaction's result) crossing a card
// check is refused, and the same card check goes out again: with its order and random number, so
// that the card read is made for that order. A device-information request goes out again the same way.
TEST_F(RovAdari0Exchange, MessageBeforeStartIsRefusedAndCheckCardSentAgain) {
  const struct {
    const char* name;
    std::function<void()> check;
    uint8_t cmd;
    Bytes data;
    uint8_t pending = 0x7A;  // the command that goes out again
  } cases[] = {
      {"plain, PIN request", [] { controller().checkCard(); }, 0x0B, {}},
      {"device information, PIN request", [] { controller().getDeviceInfo(); }, 0x0B, {}, 0x08},
      {"order, last result",
       [] {
         controller().checkCard(
             Value::dict({{"checkCardTimeout", 15}, {"orderID", "3132333435"}, {"randomNumber", "00000042"}}));
       },
       0x11,
       {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
    sentOnce(c.pending);
    const std::string first = sentData();
    reply(c.cmd, c.data);
    advance(0.2);
    EXPECT_EQ(delegate.take(), Calls{});
    const auto sent = sentIds();
    // The message was acknowledged and the pending command went out again, unchanged.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0xF1), 1);
    EXPECT_EQ(sent.back(), c.pending);
    EXPECT_EQ(sentData(), first);
    controller().resetDuvOride0Vuvazazedo();
    drain();
  }
}

TEST_F(RovAdari0Exchange, CheckCardStatuses) {
  const struct {
    Bytes data;
    uint8_t flag;
    const char* report;
  } cases[] = {
      {{0x00}, 0x00, "checkCard 35"},
      {{0x01}, 0x00, "checkCard 36"},
      {{0x05}, 0x00, "checkCard 41"},
      {{0x06}, 0x00, "checkCard 40"},
      {{0x09}, 0x00, "checkCard 44"},
      {{0x0A}, 0x00, "error 46 GlobalEmvEnum_ErrorType_InvalidInput"},
      {{0x0B}, 0x00, "error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable - Unknown command status 2-0B"},
      {{0x00}, 0x80, "error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable - Unknown command status 2-FF"},
      {{}, 0x80, "error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable - Unknown command status 2-FF"},
      {{}, 0x00, "error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 7B"},
      // A swiped card whose track data fails its check, or is of no known packet format.
      {{0x04, 0x61, 0x01, 0xAA, 0x00}, 0x00, "error 55 GlobalEmvEnum_ErrorType_CommError - CRCError"},
      {{0x07, 0xEE}, 0x00, "error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 7B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    controller().checkCard();
    advance(0.12);
    ack(0x7A);
    advance(0.2);
    reply(0x7B, c.data, c.flag);
    advance(0.2);
    EXPECT_EQ(delegate.take(), (Calls{"waitingForCard", c.report}));
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  }
}

TEST_F(RovAdari0Exchange, DisplayAndTransactionResults) {
  const auto checked = [](const Bytes& data) {
    return cat(data, Bytes{rivar::GA_getSpecialCheckByte(data)});
  };
  // A terminal-setting answer is taken only while its own query is in flight.
  const std::function<void()> readSetting = [] { controller().readTerminalSetting("9F01"); };
  const std::function<void()> updateSetting = [] { controller().updateTerminalSetting("9F0101"); };
  const struct {
    uint8_t cmd;
    Bytes data;
    Calls reports;
    std::function<void()> query = nullptr;  // sent before the answer comes
  } cases[] = {
      {0x21, {27}, {"display 125"}},
      {0x21, {31}, {"display 124"}},
      {0x21, {1}, {}},
      {0x21, {}, {"error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 21"}},
      {0x11, {9}, {"transactionResult 81"}},
      {0x11, {13}, {"transactionResult 80"}},
      {0x11, {14}, {"error 46 GlobalEmvEnum_ErrorType_InvalidInput"}},
      {0x11, {16}, {"error 57 GlobalEmvEnum_ErrorType_Unknown - Unknown transaction result (10)"}},
      {0x11, {}, {"error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 11"}},
      {0x1D, {0x1F, 0xF2, 0xFF}, {"referral 1FF2"}},
      {0x23, {}, {"clearDisplay"}},
      // Twelve bytes hold the key serial number and the ATR length, and no ATR.
      {0x27, Bytes(12, 0x01), {"powerOnIcc YES 01010101010101010101  257"}},
      {0x3D, checked({}), {"felica 203 "}},
      {0x3D, {}, {"error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 3D"}},
      {0x77, checked({0x1B, 0x00}), {"exchange "}},
      {0x3B, {0x00, 0x01, 0x02}, {"nfcData 204  0"}},
      {0x3B, {0x00, 0x01, 0x01}, {"nfcData 205  0"}},
      {0x3B, {0x00}, {"nfcData 205  0"}},
      {0x3B, {0x00, 0x02, 0xAA, 0xBB}, {"nfcData 203 AABB 2"}},
      // A batch answer with no batch in flight is counted but reports nothing.
      {0x77, checked({0x21, 0x00, 0x90, 0x00, 0x00}), {}},
      // The card holds no FeliCa data.
      {0x3D, {0x00, 0x01, 0x01, 0xC5}, {"felica 205 "}},
      {0x49, {0x00, 0x9F, 0x01}, {"readSetting 186 9F01"}, readSetting},
      {0x49, {0x07}, {"readSetting 187 "}, readSetting},
      {0x47, {0x02}, {"updateSetting 189"}, updateSetting},
      // The status is a signed byte: FF is -1, an unknown status.
      {0x47, {0xFF}, {"updateSetting 187"}, updateSetting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(X(cat(Bytes{c.cmd}, c.data)));
    startedEmv();
    if (c.query) {
      c.query();
      advance(0.12);
    }
    reply(c.cmd, c.data);
    advance(0.3);
    EXPECT_EQ(delegate.take(), c.reports);
  }
}

TEST_F(RovAdari0Exchange, MessagesInPieces) {
  startedEmv();
  // In order, with a repeat and a piece from the future dropped on the way.
  reply(0x15, {3, 1, 0xAA});
  reply(0x15, {3, 1, 0xAA});
  reply(0x15, {3, 3, 0xCC});
  reply(0x15, {3, 2, 0xBB});
  reply(0x15, {3, 3, 0xCC});
  EXPECT_EQ(delegate.take(), Calls{"batchData AABBCC"});
  // A later piece with no message in progress starts nothing.
  reply(0x17, {2, 2, 0xDD});
  reply(0x17, {1, 1, 0xEE});
  EXPECT_EQ(delegate.take(), Calls{"transactionLog EE"});
  // The next piece late: the piece timer ends it.
  reply(0x17, {2, 1, 0xEE});
  advance(4.5);
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"});
  // A CA key list whose block 2 of 3 never came: reported when block 3 comes, the command kept.
  controller().getCAPKList();
  advance(0.2);
  ack(0x60);
  reply(0x61, {3, 1, 0xAA});
  reply(0x61, {3, 3, 0xCC});
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 61"});
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  EXPECT_EQ(temp().currCmdName, "kCmdSet_CAPK_getCAPKList_0x60");
  // Blocks joined in order before the list is read: one key.
  controller().getCAPKList();
  advance(0.2);
  ack(0x60);
  reply(0x61, cat(Bytes{2, 1}, H("FF82410DFF8242")));
  reply(0x61, cat(Bytes{2, 2}, H("09DF824A01019F220105")));
  EXPECT_EQ(delegate.take(), Calls{"capkList 1"});
  // A block too short for its count and number completes at once, with the empty text.
  controller().getEmvReport({0x01});
  advance(0.2);
  ack(0x6C);
  reply(0x6D, {0x05});
  EXPECT_EQ(delegate.take(), Calls{"emvReport "});
}

TEST_F(RovAdari0Exchange, EncryptedAnswersJoinOnlyInTurn) {
  controller().encryptData(std::string(1000, 'A'));  // three pieces
  advance(0.2);
  ack(0x42);
  const std::string ksn = "00112233445566778899";
  reply(0x43, cat(cat(Bytes{3, 1}, H(ksn)), Bytes{0xAB}));
  // The last answer before the second: a piece is missing, so nothing is reported.
  reply(0x43, {3, 3, 0xEF});
  advance(0.5);
  EXPECT_EQ(delegate.take(), Calls{});
  reply(0x43, {3, 2, 0xCD});
  reply(0x43, {3, 3, 0xEF});
  advance(0.5);
  EXPECT_EQ(delegate.take(), Calls{"encryptData ABCDEF " + ksn});

  // The next answer too short for a key serial number is reported without one, not with the last.
  controller().encryptData("AA");
  advance(0.2);
  ack(0x42);
  reply(0x43, {1, 1, 0xAB});
  advance(0.5);
  EXPECT_EQ(delegate.take(), Calls{"encryptData  "});
}

TEST_F(RovAdari0Exchange, RepeatedOnlineRequestGetsTheKeptAnswerOnce) {
  startedEmv();
  reply(0x0F, {1, 1, 0x9F, 0x02, 0x01, 0x05});
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"onlineProcess 9F020105"});
  controller().sendOnlineProcessResult("8A023030");
  advance(0.2);
  ack(0x12);
  const auto before = sentIds();
  EXPECT_EQ(std::count(before.begin(), before.end(), 0x12), 1);
  reply(0x0F, {1, 1, 0x9F, 0x02, 0x01, 0x05});
  advance(0.29);
  const auto early = sentIds();
  EXPECT_EQ(std::count(early.begin(), early.end(), 0x12), 1);
  advance(0.2);
  const auto after = sentIds();
  EXPECT_EQ(std::count(after.begin(), after.end(), 0x12), 2);
  EXPECT_EQ(sentData(), "8A023030");
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(RovAdari0Exchange, ApplicationListAndChoice) {
  startedEmv();
  // A list of one piece only resets the list: piece 1 carries no name, and no report follows.
  reply(0x07, {1, 1, 0x00});
  advance(2.5);
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(temp().numOfApplicationList, 1);
  reply(0x07, {3, 1, 0x00});
  reply(0x07, cat(cat(Bytes{3, 2}, H("5649534120435245444954")), Bytes{0x00}));
  reply(0x07, cat(Bytes{3, 3}, H("4D41455354524F00")));
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"selectApplication VISA CREDIT MAESTRO"});
  controller().selectApplication(1);
  advance(0.2);
  EXPECT_EQ(sentData(), "02");
  // A name longer than 40 characters is cut to 40.
  reply(0x07, {2, 1, 0x00});
  reply(0x07, cat(cat(Bytes{2, 2}, Bytes(45, 'N')), Bytes{0x00}));
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"selectApplication " + std::string(40, 'N')});
  // A delegate that does not take the request: the list is cleared all the same.
  rivar::DuvOride0VuvazazedoDelegate deaf;
  controller().setDelegate(&deaf);
  reply(0x07, {2, 1, 0x00});
  reply(0x07, {2, 2, 'A', 0x00});
  EXPECT_EQ(temp().selectApplicationArray, std::vector<std::string>{"A"});
  advance(0.2);
  EXPECT_TRUE(temp().selectApplicationArray.empty());
  controller().setDelegate(&delegate);
}

TEST_F(RovAdari0Exchange, UnknownIdentifierResetsWithoutAcknowledgement) {
  controller().powerOffIcc();
  sentOnce(0x28);
  reply(0x01, {0x00});
  advance(0.2);
  EXPECT_EQ(delegate.take(),
            Calls{"error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable - API do not recognize this command (RovAdari0)"});
  EXPECT_EQ(sentIds(), std::vector<int>{});
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
}

TEST_F(RovAdari0Exchange, ShortRepliesEndInLengthErrorsAndTheNextCommandWorks) {
  const struct {
    void (rivar::DuvOride0Vuvazazedo::*run)();
    uint8_t cmd;
    Bytes data;
    const char* which;
  } cases[] = {
      {&rivar::DuvOride0Vuvazazedo::powerOnIcc, 0x27, Bytes(11, 0x01), "4"},
      {&rivar::DuvOride0Vuvazazedo::powerOffIcc, 0x29, {}, "29"},
      {&rivar::DuvOride0Vuvazazedo::getDeviceInfo, 0x09, Bytes(11, 0x01), "2"},
      {&rivar::DuvOride0Vuvazazedo::powerOffIcc, 0x41, Bytes(17, 0x01), "41"},
      {&rivar::DuvOride0Vuvazazedo::powerOffIcc, 0x79, {1, 1, 0x01}, "7"},
      {&rivar::DuvOride0Vuvazazedo::powerOffIcc, 0x79, {1, 1, rivar::GA_getSpecialCheckByte(Bytes{})}, "79"},
      {&rivar::DuvOride0Vuvazazedo::powerOffIcc, 0x77, {0x1B}, "77"},
      {&rivar::DuvOride0Vuvazazedo::powerOffIcc, 0x3B, {0x05}, "3B"},
      {&rivar::DuvOride0Vuvazazedo::getEmvCardData, 0x07, {2}, "1"},
      {&rivar::DuvOride0Vuvazazedo::getEmvCardData, 0x07, {2, 2, 'A'}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    (controller().*c.run)();
    advance(0.12);
    ack(controller().objCmdTempData().currCmdID);
    reply(c.cmd, c.data);
    advance(0.3);
    EXPECT_EQ(delegate.take(), Calls{std::string("error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch ") + c.which});
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
    controller().powerOffIcc();
    advance(0.12);
    ack(0x28);
    reply(0x29, {0x00});
    EXPECT_EQ(delegate.take(), Calls{"powerOffIcc YES"});
  }
}

TEST_F(RovAdari0Exchange, BatchEndedByTimeOutOrBadAnswerSendsNoFurtherEntry) {
  const auto checked = [](const Bytes& data) {
    return cat(data, Bytes{rivar::GA_getSpecialCheckByte(data)});
  };
  const struct {
    const char* name;
    bool timeOut;  // else a bad check byte, then the same answer correct
    const char* error;
  } cases[] = {
      {"time-out", true, "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"bad answer", false, "error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 77"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine().clearCommandHistory();
    controller().zuvozBatchExchangeApdu(Value::dict({{"a", Value::array({"1", "00", "00B0"})},
                                                     {"b", Value::array({"1", "00", "00B2"})}}));
    sentOnce(0x76);
    ack(0x76);
    if (c.timeOut) {
      advance(60);
    } else {
      reply(0x77, {0x21, 0x00, 0x90, 0x00, 0x00});
      advance(0.3);
    }
    EXPECT_EQ(delegate.take(), Calls{c.error});
    engine().clearCommandHistory();
    reply(0x77, checked({0x21, 0x00, 0x90, 0x00, 0x00}));
    advance(0.3);
    EXPECT_EQ(sentIds(), std::vector<int>{0xF1});  // the answer acknowledged, no next entry
    EXPECT_EQ(delegate.take(), Calls{});
  }
}

TEST_F(RovAdari0Exchange, EncryptedPinOfWrongLengthIsReportedWithoutReset) {
  controller().encryptPin("1234", "6222600110012345");
  advance(0.12);
  ack(0x40);
  reply(0x41, Bytes(17, 0x12));
  advance(0.3);
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 41"});
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  EXPECT_EQ(temp().currCmdName, "kCmdSet_encryptPin_0x40");
}

TEST_F(RovAdari0Exchange, PinDigitsLeaveTheRecordOnceAcknowledged) {
  startedEmv();
  controller().sendPinEntryResult("123456");
  advance(0.12);
  EXPECT_EQ(X(temp().currCmdData), "010203040506");
  ack(0x0A);
  EXPECT_TRUE(temp().currCmdData.empty());
}

// A presence query or a card-number request marks what its answer is reported as; the mark
// belongs to the request that goes out, never to a later one that replaced it unanswered.
TEST_F(RovAdari0Exchange, AnswerReportedAsTheRequestThatWentOut) {
  using Op = void (rivar::DuvOride0Vuvazazedo::*)();
  using D = rivar::DuvOride0Vuvazazedo;
  const Bytes card = cat(Bytes{1, 1}, H("C408622260011001234F"));
  const struct {
    const char* what;
    Op first;   // left unanswered, or nullptr
    Op second;  // answered
    uint8_t cmd, answer;
    Bytes data;
    const char* report;
  } cases[] = {
      {"presence query", nullptr, &D::isDeviceHere, 0x08, 0x09, Bytes(12, 0), "deviceHere YES"},
      {"presence query replaced", &D::isDeviceHere, &D::getDeviceInfo, 0x08, 0x09, Bytes(12, 0), "deviceInfo"},
      {"card number", nullptr, &D::getEmvCardNumber, 0x2C, 0x2D, card, "emvCardNumber 622260011001234"},
      {"card number replaced", &D::getEmvCardNumber, &D::getEmvCardData, 0x2C, 0x2D, card,
       "emvCardData C408622260011001234F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.first) {
      (controller().*c.first)();
      advance(0.12);
    }
    (controller().*c.second)();
    advance(0.12);
    ack(c.cmd);
    reply(c.answer, c.data);
    advance(0.5);
    EXPECT_EQ(delegate.take(), Calls{c.report});
    controller().ResetTimerAndResetTempData();
  }
}

// ---- engine events ----

TEST_F(RovAdari0Exchange, EngineEventsEndInTheirReport) {
  constexpr int kPlugged = -1, kUnplugged = -2;
  const struct {
    int event;  // an engine event code, or a plug report
    bool background;
    Calls reports;
    int state;
    // Plug reports only: a key query waits for its answer; the product the unified device
    // information names, whether that information is cleared; whether plug reports are on.
    bool waiting = false;
    const char* product = "";
    bool productCleared = false;
    bool detect = true;
  } cases[] = {
      {0, false, {"noDevice"}, rivar::RovAdari0State_Idle},
      {1,
       false,
       {"error 60 GlobalEmvEnum_ErrorType_AudioFailToStart: Initialization fail"},
       rivar::RovAdari0State_AudioStopped},
      {2,
       false,
       {"error 60 GlobalEmvEnum_ErrorType_AudioFailToStart: Err_FTS_1"},
       rivar::RovAdari0State_AudioStopped},
      {2, true, {}, rivar::RovAdari0State_Idle},
      {3, false, {"error 57 ERROR: Failed to stop audio session."}, rivar::RovAdari0State_Idle},
      {3, true, {}, rivar::RovAdari0State_Idle},
      {5, false, {"interrupted"}, rivar::RovAdari0State_Idle},
      {7,
       false,
       {"error 69 GlobalEmvEnum_ErrorType_AudioNotYetStarted: Err_FTS_3"},
       rivar::RovAdari0State_Idle},
      {8, false, {}, rivar::RovAdari0State_Idle},
      {9, false, {}, rivar::RovAdari0State_Idle},
      {11,
       false,
       {"error 71 GlobalEmvEnum_ErrorType_AudioFailToStart_OtherAudioIsPlaying"},
       rivar::RovAdari0State_AudioStopped},
      {12, false, {}, rivar::RovAdari0State_Idle},
      {kPlugged, false, {"plugged"}, rivar::RovAdari0State_Idle, true, "ZedAveri", true},
      {kUnplugged, false, {"unplugged"}, rivar::RovAdari0State_Idle, true, "ZedAveri", true},
      {kPlugged, false, {}, rivar::RovAdari0State_Idle, true, "DiviRod", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.event) + (c.background ? " in the background" : ""));
    controller().startAudio();
    controller().setDetectDeviceChange(c.detect);
    temp().amountDataDict =
        Value::dict({{rivar::kKey_AmountDataDict_PresetAmountDict, Value::dict({{"amount", "1"}})}});
    temp().unifiedDeviceInfoDict =
        Value::dict({{"commandFormat", 0}, {"productID", "1"}, {"productName", c.product}});
    if (c.waiting) {
      controller().getKsn();
      advance(0.12);
      ASSERT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_WaitingForResponse);
    }
    if (c.background) platform::Application::enterBackground();
    if (c.event == kPlugged)
      controller().onDevicePlugged();
    else if (c.event == kUnplugged)
      controller().onDeviceUnplugged();
    else
      controller().onEvent(c.event);
    drain();
    EXPECT_EQ(delegate.take(), c.reports);
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), c.state);
    // Only a plug report ends the preset amount, and only the ZedAveri's device information.
    const bool plug = c.event == kPlugged || c.event == kUnplugged;
    EXPECT_EQ(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict), !plug);
    EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("productName"), c.productCleared ? "" : c.product);
    if (plug) {
      EXPECT_EQ(engine().commandHistory().size(), 0u);
    }
    controller().setDetectDeviceChange(true);
    platform::Application::enterForeground();
  }
}

// A device-information reply leaves its fields in the unified device information; a plug event of
// the ZedAveri writes the product keys afresh and keeps those fields.
TEST_F(RovAdari0Exchange, DeviceInformationStaysInTheUnifiedRecord) {
  temp().unifiedDeviceInfoDict =
      Value::dict({{"commandFormat", 0}, {"productID", "1"}, {"productName", "ZedAveri"}});
  controller().getDeviceInfo();
  sentOnce(0x08);
  ack(0x08);
  Bytes info(12, 0x00);
  info[1] = 0x0C;
  info[6] = 8;
  info[7] = 2;
  reply(0x09, info);
  advance(1.0);
  EXPECT_EQ(delegate.take(), Calls{"deviceInfo"});
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("firmwareVersion"), "8.2");
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("productName"), "ZedAveri");
  controller().onDevicePlugged();
  drain();
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getInt("commandFormat"), -1);
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("productID"), "");
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("productName"), "");
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("firmwareVersion"), "8.2");
}

// A start while a command waits for its answer keeps the wait; letting go of the controller
// hands the engine back and leaves the controller's objects as they are.
TEST_F(RovAdari0Exchange, StartWhileWaitingAndLettingGo) {
  controller().getKsn();
  advance(0.12);
  ASSERT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_WaitingForResponse);
  EXPECT_TRUE(controller().startAudio());
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_WaitingForResponse);
  controller().setDelegate(nullptr);
  EXPECT_EQ(engine().delegate(), nullptr);
  EXPECT_FALSE(controller().isReleasedAudioResource());
  EXPECT_TRUE(controller().detectDeviceChange());
  controller().setDelegate(&delegate);
  EXPECT_EQ(engine().delegate(), &controller());
}

// ---- background ----

TEST_F(RovAdari0Exchange, BackgroundStop) {
  // Nothing sent yet: the reader is given up 0.1 s after leaving, unless the user comes back.
  platform::Application::enterBackground();
  platform::Application::enterForeground();
  advance(0.2);
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  platform::Application::enterBackground();
  advance(0.11);
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_AudioStopped);
  EXPECT_EQ(delegate.take(), Calls{});
  platform::Application::enterForeground();

  // A card read in progress: stopped 10 s later with an error.
  controller().startAudio();
  controller().startEmv(33);
  advance(0.12);
  ack(0x86);
  platform::Application::enterBackground();
  advance(9.9);
  EXPECT_EQ(delegate.take(), Calls{});
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"error 68 GlobalEmvEnum_ErrorType_AudioBackgroundTimeout"});
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_AudioStopped);
  platform::Application::enterForeground();

  // A message of the reader half way puts the stop off by 10 s from its arrival; the reader's
  // power-down notice does not.
  const struct {
    const char* what;
    uint8_t cmd;
    double stoppedBy;  // seconds after leaving
  } notices[] = {{"PIN request", 0x0B, 15.2}, {"power down", 0x4E, 10.2}};
  for (const auto& n : notices) {
    SCOPED_TRACE(n.what);
    controller().startAudio();
    controller().startEmv(33);
    advance(0.12);
    ack(0x86);
    platform::Application::enterBackground();
    advance(5.0);
    reply(n.cmd, {});
    advance(n.stoppedBy - 5.4);
    EXPECT_NE(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_AudioStopped);
    advance(0.4);
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_AudioStopped);
    delegate.take();
    platform::Application::enterForeground();
  }

  // Only a key query in the history (0x2A, its acknowledgement, 0x2B): stopped 10 s later, no error.
  controller().startAudio();
  engine().clearCommandHistory();
  controller().getKsn();
  advance(0.12);
  ack(0x2A);
  reply(0x2B, Bytes(10, 0x11));
  advance(1.5);  // the quiet stop after the report passes in the foreground
  EXPECT_EQ(delegate.take(), Calls{"ksn"});
  platform::Application::enterBackground();
  advance(9.9);
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  advance(0.2);
  EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_AudioStopped);
  EXPECT_EQ(delegate.take(), Calls{});
  platform::Application::enterForeground();

  // A check-card result in the background: no card stops the reader 1.0 s after the report, any
  // other result 10 s after it; a second final report within that second does not put the first
  // stop off.
  const struct {
    uint8_t status;
    bool ksnAfter;
    const char* report;
    double idleUntil, stoppedBy;  // seconds after the reader's answer
  } results[] = {
      {0x00, false, "checkCard 35", 1.1, 1.3},
      {0x00, true, "checkCard 35", 1.1, 1.3},
      {0x01, false, "checkCard 36", 10.0, 10.4},
  };
  for (const auto& r : results) {
    SCOPED_TRACE(r.report + std::string(r.ksnAfter ? " then ksn" : ""));
    controller().startAudio();
    controller().checkCard();
    advance(0.12);
    ack(0x7A);
    platform::Application::enterBackground();
    advance(0.2);
    delegate.take();
    reply(0x7B, {r.status});
    double t = 0;
    auto until = [&t](double at) {
      advance(at - t);
      t = at;
    };
    until(0.3);
    EXPECT_EQ(delegate.take(), Calls{r.report});
    if (r.ksnAfter) {
      reply(0x2B, Bytes(10, 0x11));
      until(0.7);
      EXPECT_EQ(delegate.take(), Calls{"ksn"});
    }
    until(r.idleUntil);
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
    until(r.stoppedBy);
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_AudioStopped);
    EXPECT_EQ(delegate.take(), Calls{});
    platform::Application::enterForeground();
    advance(1.0);  // a later stop still pending passes in the foreground
  }
}

}  // namespace
}  // namespace lumo::testing
