// The old-firmware keypad reader controller behind the jack against scripted reader messages:
// sends, repeats and time-outs on the virtual clock, acknowledgements, repeats of the reader,
// messages in pieces, the amount exchange, printing and short replies.
#include <gtest/gtest.h>

#include <memory>

#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "readers/rivar/legacy/DiviRod0TestSupport.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"
#include "readers/rivar/link/LinkTestSupport.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using platform::Value;
using rivar::RuviVid0Uruzorirav;
using Calls = std::vector<std::string>;

class DiviRod0Exchange : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    jack = std::make_unique<platform::VirtualHeadsetJack>();
    jack->setPlugged(true);
    controller().setDelegate(&delegate);
    controller().updateControllerDelegateSetting(rivar::DiviRod0Mode_Audio);
    ASSERT_TRUE(controller().startAudio());
    drain();
    delegate.take();
  }
  void TearDown() override {
    controller().setDelegate(nullptr);
    jack.reset();
    LumoTest::TearDown();
  }
  static RuviVid0Uruzorirav& controller() { return RuviVid0Uruzorirav::sharedController(); }
  static rivar::DiviRod0_CmdTempData& temp() { return RuviVid0Uruzorirav::objCmdTempData(); }
  static rivar::GA_GenericAudioController& engine() { return rivar::GA_GenericAudioController::sharedController(); }
  static void advance(double secs) { platform::Clock::advance(platform::seconds(secs)); }
  static void drain() { platform::Clock::runUntilIdle(); }
  int state() const { return controller().getDiviRod0State(); }

  // What the phone played since the history was last cleared: identifiers, repeats marked "r".
  static std::vector<std::string> sent() {
    std::vector<std::string> out;
    const Value h = engine().commandHistory();
    if (!h.isArray()) return out;
    for (const Value& e : h.asArray())
      if (!e.getBool("isReceived"))
        out.push_back(X({static_cast<uint8_t>(e.getInt("cCmdID"))}) + (e.getBool("isResend") ? "r" : ""));
    return out;
  }
  // The data of the last command played, upper-case hex.
  static std::string sentData() {
    const auto g = frameGroups(engine().getDebugHexString_SendByte());
    return g.size() >= 4 ? g[2] : std::string();
  }
  static void receive(const Bytes& raw) {
    engine().validateSignalResult(static_cast<int>(raw.size()), raw, false);
    drain();
  }
  static void reply(uint8_t cmd, const Bytes& data, uint8_t flag = 0x00) {
    receive(withCrc(cat(Bytes{cmd, flag, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())},
                        data)));
  }
  static void ack(uint8_t cmd, uint8_t status = 0x00) { receive(withCrc(Bytes{0xF1, cmd, status})); }
  // The request has gone out once (the jack's delay) and the reader acknowledged it.
  void acked(uint8_t cmd) {
    advance(0.12);
    ack(cmd);
  }

  RecordingDiviDelegate delegate;
  std::unique_ptr<platform::VirtualHeadsetJack> jack;
};

// ---- life cycle ----

TEST_F(DiviRod0Exchange, ModesAndEngineEvents) {
  // Re-made after the engine was given up: a reader on the radio until told otherwise.
  controller().releaseAudioResource();
  controller().setDelegate(&delegate);
  EXPECT_EQ(controller().communicationMode(), rivar::DiviRod0Mode_BTv4);
  EXPECT_FALSE(controller().startAudio());
  drain();
  EXPECT_EQ(delegate.take(), Calls{"error 65 GlobalEmvEnum_ErrorType_InvalidFunctionInBTv4Mode"});

  controller().updateControllerDelegateSetting(rivar::DiviRod0Mode_BTv4);
  EXPECT_FALSE(controller().startAudio());
  controller().stopAudio();  // not in audio mode: nothing
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
  drain();
  EXPECT_EQ(delegate.take(), Calls{"error 65 GlobalEmvEnum_ErrorType_InvalidFunctionInBTv4Mode"});
  controller().updateControllerDelegateSetting(rivar::DiviRod0Mode_Audio);
  ASSERT_TRUE(controller().startAudio());

  // A reply that fails its length check is reported; the request keeps waiting.
  controller().getDeviceInfo();
  advance(0.12);
  controller().onEvent(rivar::GA_EngineEvent_LengthError);
  drain();
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError: Command format error 1."});
  EXPECT_EQ(temp().currCmdName, "kCmdSet_GetDeviceInfo_0x08");
  // A bad CRC ends it.
  controller().onEvent(rivar::GA_EngineEvent_ChecksumError);
  drain();
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError: CRC"});
  EXPECT_TRUE(temp().currCmdName.empty());
  advance(20);
  EXPECT_EQ(delegate.take(), Calls{});

  // Without a delegate a reader's message is dropped: neither decoded nor acknowledged.
  controller().setDelegate(nullptr);
  engine().clearCommandHistory();
  controller().onDataReceived_data_cResendByte(0x0D, {}, 0x00);
  drain();
  advance(1);
  EXPECT_EQ(sent(), Calls{});
}

// What each engine event and plug report does to a request waiting for its answer.
TEST_F(DiviRod0Exchange, EngineEventsAndPlugReportsByMode) {
  constexpr int kPlugged = -1, kUnplugged = -2;
  const struct {
    int event;  // an engine event code, or a plug report
    int mode;
    bool reset;
    int modeAfter;
    Calls calls;
    bool presetCleared = false;  // the preset amount goes too
  } cases[] = {
      {rivar::GA_EngineEvent_NoDevice, 1, true, 1, {}},
      {rivar::GA_EngineEvent_SessionSetupFailed, 1, true, 0, {}},
      {rivar::GA_EngineEvent_ActivationFailed, 1, true, 0, {}},
      {rivar::GA_EngineEvent_DeactivationFailed, 1, true, 1, {}},
      {rivar::GA_EngineEvent_Released, 1, true, 1, {}},
      {rivar::GA_EngineEvent_Stopped, 1, true, 1, {}},
      {rivar::GA_EngineEvent_RouteProblem, 1, false, 1, {}},
      {rivar::GA_EngineEvent_OtherAudioPlaying, 1, false, 1, {}},
      {rivar::GA_EngineEvent_Interrupted, 1, true, 1, {"interrupted"}},
      {rivar::GA_EngineEvent_FormatError,
       1,
       false,
       1,
       {"error 55 GlobalEmvEnum_ErrorType_CommError: Command format error 2."}},
      {kPlugged, 1, true, 1, {"plugged"}, true},
      {kUnplugged, 1, true, 1, {"unplugged"}, true},
      {kPlugged, 3, false, 3, {"plugged"}},
      {kUnplugged, 3, false, 3, {"unplugged"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.event) + " in mode " + std::to_string(c.mode));
    controller().updateControllerDelegateSetting(c.mode);
    temp().presetAmountCmdData = {0x01};
    controller().getDeviceInfo();
    if (c.event == kPlugged)
      controller().onDevicePlugged();
    else if (c.event == kUnplugged)
      controller().onDeviceUnplugged();
    else
      controller().onEvent(c.event);
    drain();
    EXPECT_EQ(delegate.take(), c.calls);
    EXPECT_EQ(temp().currCmdName.empty(), c.reset);
    EXPECT_EQ(temp().presetAmountCmdData.empty(), c.presetCleared);
    EXPECT_EQ(controller().communicationMode(), c.modeAfter);
    controller().ResetTimerAndResetTempData();
  }
}

// Another client (the integrated controller) may hold the engine between this controller's uses.
TEST_F(DiviRod0Exchange, EngineTakenBackFromAnotherClient) {
  struct OtherClient : rivar::GA_GenericAudioControllerDelegate {
    void onEvent(int) override {}
    void onAudioStateChange(int) override {}
  } other;
  // The firmware query skips the send pre-check but still goes out as client 7.
  engine().setDelegate(&other);
  engine().setClientCode(13);
  controller().getFirmwareCommandFormatInfo();
  EXPECT_EQ(engine().delegate(), &controller());
  EXPECT_EQ(engine().objClientCode(), 7);

  // Released, then re-created by the other client: the next request sets the controller up again,
  // so that a later release gives the engine up once more.
  controller().releaseAudioResource();
  ASSERT_TRUE(engine().isReleasedAudioResource());
  engine().setDelegate(&other);
  ASSERT_FALSE(engine().isReleasedAudioResource());
  controller().getDeviceInfo();
  controller().releaseAudioResource();
  EXPECT_TRUE(engine().isReleasedAudioResource());
}

// ---- send engine ----

TEST_F(DiviRod0Exchange, UnansweredRequestsRepeatByTheirTableThenTimeOut) {
  const struct {
    const char* what;
    std::function<void()> run;
    const char* id;
    int repeats;
    double wait;
    const char* report;
    const char* productAfter = "";  // the reader's product name once given up, when the row sets one
  } cases[] = {
      {"check card", [] { controller().checkCard(); }, "7A", 8, 1.0,
       "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"EMV start", [] { controller().startEmv(33); }, "86", 8, 1.0,
       "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"data to encrypt", [] { controller().encryptData("0102"); }, "42", 5, 2.0,
       "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"receipt piece", [] { controller().sendPrinterData(Value(Bytes{0x41, 0x42})); }, "5E", 2, 3.5,
       "error 55 GlobalEmvEnum_ErrorType_CommError - PrinterNoRespond"},
      {"session key (shares 0x90 with key injection)",
       [] { controller().injectSessionKey(Value::dict({{"index", 1}, {"encSK", "00112233"}, {"kcv", "AABB"}})); },
       "90", 7, -1, "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"firmware update (shares 0x90 with key injection)", [] { controller().diviRod0Ota("0102"); }, "90", 7,
       -1, "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"key injection", [] { controller().keyInjection("00112233"); }, "90", 5, 2.0,
       "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"},
      {"power off (ends silently)", [] { controller().BTv4PowerOff(); }, "34", 3, -1, ""},
      {"amount keypad on",
       [] {
         controller().enableInputAmount(Value::dict({{"currencyCode", "156"}}));
       },
       "5C", 7, -1, "enableInputAmount NO"},
      // Taken for a reader that knows only the plain form, as when it answers that it does not know
      // the query.
      {"firmware query (ends silently)",
       [] {
         temp().unifiedDeviceInfoDict = Value(Value::Dict{});
         controller().getFirmwareCommandFormatInfo();
       },
       "50", 7, -1, "", "DiviRod0"},
      {"card check cancel", [] { controller().cancelCheckCard(); }, "7E", 7, -1, "cancelCheckCard NO"},
      {"phone number cancel", [] { controller().cancelGetPhoneNumber(); }, "74", 7, -1, "phone 194 "},
      {"amount keypad off", [] { controller().disableInputAmount(); }, "5C", 7, -1, "disableInputAmount NO"},
      {"PIN entry cancel", [] { controller().cancelPinEntry(); }, "0A", 7, -1,
       "error 55 GlobalEmvEnum_ErrorType_CommError - Do not receive PIN result."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    c.run();
    advance(0.11);
    EXPECT_TRUE(sent().empty()) << "the jack waits 0.12 s before a first send";
    advance(0.01);
    ASSERT_EQ(sent(), Calls{c.id});
    const double wait = c.wait > 0 ? c.wait : engine().getSignalPlayingTime() + 1.0;
    advance(0.13);  // each repeat goes out 0.12 s after its check
    for (int k = 1; k <= c.repeats; ++k) {
      advance(wait);
      EXPECT_EQ(sent().size(), static_cast<size_t>(k + 1)) << k;
      EXPECT_EQ(sent().back(), std::string(c.id) + "r");
    }
    EXPECT_EQ(delegate.take(), Calls{});
    advance(wait);
    EXPECT_EQ(delegate.take(), *c.report ? Calls{c.report} : Calls{});
    EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
    EXPECT_TRUE(temp().currCmdName.empty());
    if (*c.productAfter) {
      EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("productName"), c.productAfter);
      EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("commandFormat"), "0");
    }
  }
}

TEST_F(DiviRod0Exchange, AcknowledgedPowerOffEndsAtOnce) {
  controller().BTv4PowerOff();
  advance(0.12);
  engine().clearCommandHistory();
  ack(0x34);
  advance(30);
  EXPECT_EQ(sent(), Calls{}) << "never sent again";
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
  EXPECT_TRUE(temp().currCmdName.empty());
}

TEST_F(DiviRod0Exchange, AcknowledgementArmsTheWaitForTheResult) {
  const struct {
    const char* what;
    std::function<void()> run;
    uint8_t id;
    double resultWait;
  } cases[] = {
      {"device information", [] { controller().getDeviceInfo(); }, 0x08, 5.0},
      {"amount", [] { controller().cancelSetAmount(); }, 0x04, 190.0},
      {"PIN", [] { controller().cancelPinEntry(); }, 0x0A, 20.0},
      // The reader's card wait (120 s) and 10 s more, from 0.2 s after the acknowledgement.
      {"card check", [] { controller().checkCard(); }, 0x7A, 130.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    c.run();
    acked(c.id);
    advance(c.resultWait - 0.1);
    EXPECT_EQ(sent().size(), 1u) << "no repeat once acknowledged";
    EXPECT_EQ(delegate.take(), Calls{});
    advance(0.2);
    const Calls calls = delegate.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("error 55", 0), 0u) << calls[0];
  }
}

TEST_F(DiviRod0Exchange, NewRequestCancelsASendStillPending) {
  controller().getDeviceInfo();
  controller().startGetPhoneNumber();
  advance(0.5);
  EXPECT_EQ(sent(), Calls{"72"});
  EXPECT_EQ(sentData(), "10");
}

TEST_F(DiviRod0Exchange, AcknowledgementStatuses) {
  controller().cancelCheckCard();
  advance(0.12);
  ack(0x7E, 0xF5);
  EXPECT_EQ(delegate.take(), (Calls{"batteryLow 31", "cancelCheckCard YES"}));

  controller().getDeviceInfo();
  advance(0.12);
  ack(0x00, 0xF1);
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError - Err00"});

  controller().getDeviceInfo();
  advance(0.12);
  ack(0x08, 0x99);
  EXPECT_EQ(delegate.take(), Calls{"error 57 GlobalEmvEnum_ErrorType_Unknown - Unknown command status 1"});

  // "Not available" for a request ended by a reset while it still had repeats left: nothing.
  controller().getDeviceInfo();
  advance(0.12);
  controller().onEvent(rivar::GA_EngineEvent_NoDevice);
  ack(0x08, 0xF1);
  EXPECT_EQ(delegate.take(), Calls{});

  // "Not available" while resends remain only ends the wait; once they are used up it is reported.
  controller().encryptData("0102");
  advance(0.12);
  ack(0x42, 0xF1);
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
  temp().resentCmdCount = temp().timerInfoDict.TimerDict_maxResendCount;
  ack(0x42, 0xF1);
  EXPECT_EQ(delegate.take(), Calls{"error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable 42"});
}

// ---- the reader's messages ----

TEST_F(DiviRod0Exchange, RepeatedMessageIsAcknowledgedAgainButNotDecodedAgain) {
  controller().startGetPhoneNumber();
  acked(0x72);
  engine().clearCommandHistory();
  reply(0x21, {0x18});  // display messages are never repeats
  reply(0x0D, {});
  advance(0.01);
  reply(0x0D, {}, 0x01);
  advance(0.01);
  EXPECT_EQ(delegate.take(), (Calls{"display 121", "requestConnectivity"}));
  EXPECT_EQ(sent(), (Calls{"F1", "F1", "F1"}));
  // The same message with resend byte 0 is a new one.
  reply(0x0D, {});
  EXPECT_EQ(delegate.take(), Calls{"requestConnectivity"});
  // The phone's own acknowledgements wait for nothing: no repeat, no time-out.
  advance(30);
  EXPECT_EQ(sent(), (Calls{"F1", "F1", "F1", "F1"}));
  EXPECT_EQ(delegate.take(), Calls{});
}

// Key injection, OTA and session keys share reply 0x91: the request in flight tells what it answers.
TEST_F(DiviRod0Exchange, SharedKeyReplyIsReadByTheRequestInFlight) {
  const struct {
    const char* what;
    std::function<void()> run;
    uint8_t id;
    Calls calls;
    int stateAfter;
  } cases[] = {
      {"key injection", [] { controller().keyInjection("00112233"); }, 0x90, {}, rivar::DiviRod0State_Idle},
      {"session key, answer cut short",
       [] {
         controller().injectSessionKey(Value::dict({{"index", 1}, {"encSK", "00112233"}, {"kcv", "AABB"}}));
       },
       0x90, {"sessionKey NO"}, rivar::DiviRod0State_Idle},
      {"unrelated request", [] { controller().getDeviceInfo(); }, 0x08, {},
       rivar::DiviRod0State_WaitingForResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    acked(c.id);
    ASSERT_EQ(state(), rivar::DiviRod0State_WaitingForResponse);
    reply(0x91, {0xA8, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(delegate.take(), c.calls);
    EXPECT_EQ(state(), c.stateAfter);
    controller().ResetTimerAndResetTempData();
    drain();
  }
}

TEST_F(DiviRod0Exchange, UnknownIdentifierIsReportedOnTheMainLoopAndNotAcknowledged) {
  engine().clearCommandHistory();
  reply(0x01, {0x00});
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError: Command not available, please update API."});
  EXPECT_EQ(sent(), Calls{});
  // Told at once: ahead of the report of the message decoded just before it, still queued.
  for (const Bytes& frame :
       {withCrc(Bytes{0x0D, 0x00, 0x00, 0x00}), withCrc(Bytes{0x01, 0x00, 0x00, 0x01, 0x00})})
    engine().validateSignalResult(static_cast<int>(frame.size()), frame, false);
  drain();
  EXPECT_EQ(delegate.take(),
            (Calls{"error 55 GlobalEmvEnum_ErrorType_CommError: Command not available, please update API.",
                   "requestConnectivity"}));
}

TEST_F(DiviRod0Exchange, MessagesInPiecesAreJoinedFromTheirFirstPiece) {
  temp().currCmdPieceNum = rivar::kDiviRod0_NoPieceYet;
  reply(0x19, {0x02, 0x01, 0xAA});
  reply(0x19, {0x02, 0x01, 0xAA});  // the same piece again
  reply(0x19, {0x02, 0x02, 0xBB});
  EXPECT_EQ(delegate.take(), Calls{"reversalData AABB"});
  reply(0x19, {0x02, 0x02, 0xBB});
  EXPECT_EQ(delegate.take(), Calls{}) << "already complete";

  // A message whose first piece never came is dropped.
  temp().currCmdPieceNum = rivar::kDiviRod0_NoPieceYet;
  reply(0x15, {0x02, 0x02, 0xCC});
  EXPECT_EQ(delegate.take(), Calls{});
  // 1/3 then 3/3: the 3/3 is out of order; the wait for piece 2 ends in the time-out.
  controller().checkCard();
  acked(0x7A);
  advance(0.3);  // the wait for a card has begun
  reply(0x7B, {0x03, 0x01, 0x01});
  reply(0x7B, {0x03, 0x03, 0x02});
  EXPECT_EQ(delegate.take(), Calls{});
  advance(4.1);
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"});
}

// The card-check result (one piece here) by its status byte.
TEST_F(DiviRod0Exchange, CardCheckStatuses) {
  // A swiped card's packet (format 0x60) with the holder's name and the service code 0201.
  Bytes plain = cat(cat(H("A0 10 10 622202 0123 2512"), Bytes(26, 'A')), H("0201 00"));
  while ((plain.size() + 1) % 8) plain.push_back(0);
  const auto sealed = rivar::GA_TrackDataPacket::getTempData3(withCrc(plain));
  ASSERT_TRUE(sealed);
  const Bytes swiped = withCrc(cat(H("60 00 00"), cat(Bytes{static_cast<uint8_t>(sealed->size() >> 8),
                                                            static_cast<uint8_t>(sealed->size()), 0x78, 0x00},
                                                      *sealed)));
  const struct {
    const char* what;
    Bytes payload;
    const char* report;
    const char* serviceCode;
  } cases[] = {
      {"status 5", {0x05}, "checkCard 41", ""},
      {"status 6", {0x06}, "checkCard 40", ""},
      {"cancelled", {0x0A}, "cancelCheckCard YES", ""},
      {"status 8", {0x08}, "error 57 GlobalEmvEnum_ErrorType_Unknown - Unknown command status 2", ""},
      {"swiped, unlisted packet format",
       {0x04, 0x99, 0x00},
       "error 55 GlobalEmvEnum_ErrorType_CommError - Track",
       ""},
      {"swiped, card data", cat(Bytes{0x04}, swiped), "checkCard 39 card", "201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controller().checkCard();
    acked(0x7A);
    advance(0.3);  // the wait for a card has begun
    reply(0x7B, cat(Bytes{0x01, 0x01}, c.payload));
    EXPECT_EQ(delegate.take(), Calls{c.report});
    EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
    EXPECT_EQ(delegate.record.getString("serviceCode"), c.serviceCode);
    for (const char* gone : {"cardHolderName", "track1length", "track2length", "track3length"})
      EXPECT_FALSE(delegate.record.contains(gone)) << gone;
  }
  advance(131);
  EXPECT_EQ(delegate.take(), Calls{}) << "the card wait was ended";
}

// Each application record is a one-piece message of its own; the first only starts the list, and
// the reader has 2 s for each next record.
TEST_F(DiviRod0Exchange, ApplicationRecordsAreJoinedAcrossMessages) {
  const auto record = [](uint8_t number, char name) {
    reply(0x07, Bytes{0x01, 0x01, 0x03, number, static_cast<uint8_t>(name), 0x00});
  };
  controller().startEmv(0);
  acked(0x86);
  record(1, 'A');
  record(2, 'B');
  advance(1.9);
  record(3, 'C');
  EXPECT_EQ(delegate.take(), Calls{"selectApplication B C"});
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);

  controller().startEmv(0);
  acked(0x86);
  record(1, 'A');
  record(2, 'B');
  advance(1.9);
  EXPECT_EQ(delegate.take(), Calls{});
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond"});
}

TEST_F(DiviRod0Exchange, EncryptedPiecesAreJoinedAndReportedHalfASecondAfterTheLast) {
  controller().encryptData(std::string(600, 'A'));  // two pieces
  acked(0x42);
  temp().currSendEncryptDataIndex = 1;
  const std::string ksn = "00112233445566778899";
  // Each encrypted piece ends in the special check byte over the rest.
  const auto piece = [](const Bytes& data) { return cat(data, Bytes{rivar::GA_getSpecialCheckByte(data)}); };
  reply(0x43, piece(cat(cat(Bytes{0x02, 0x01}, H(ksn)), Bytes{0xAB, 0xCD})));
  reply(0x43, piece(Bytes{0x02, 0x02, 0xEF}));
  advance(0.45);
  EXPECT_EQ(delegate.take(), Calls{});
  advance(0.1);
  EXPECT_EQ(delegate.take(), Calls{"encryptData ABCDEF " + ksn});
}

TEST_F(DiviRod0Exchange, StartUpAndFirmwareVersionWithoutALink) {
  engine().clearCommandHistory();
  reply(0x66, {});
  EXPECT_EQ(delegate.take(), Calls{"error 57 GlobalEmvEnum_ErrorType_Unknown - Unknown command status 1000"});
  reply(0x51, {1, 2, 3, 4, 5, 6, 7});  // too short to carry the version
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("firmwareVersion"), "0");
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("productName"), "DiviRod0");
  reply(0x51, {1, 2, 3, 4, 5, 6, 3, 4});
  EXPECT_EQ(temp().unifiedDeviceInfoDict.getString("firmwareVersion"), "03.04");
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(DiviRod0Exchange, ShortRepliesEndInALengthError) {
  const struct {
    uint8_t id;
    Bytes data;
    const char* message;
  } cases[] = {
      {0x21, {}, "DataLengthNotMatch 21"},
      {0x11, {}, "DataLengthNotMatch 11"},
      {0x33, {}, "DataLengthNotMatch 33"},
      {0x71, {}, "DataLengthNotMatch 71"},
      {0x30, {}, "DataLengthNotMatch 30"},
      {0x49, {}, "DataLengthNotMatch 49"},
      {0x5F, {0x01, 0x01}, "DataLengthNotMatch 5F"},
      {0x43, {0x01}, "DataLengthNotMatch 43"},
      {0x19, {0x01}, "DataLengthNotMatch 19"},
      {0x7B, {0x01, 0x01}, "DataLengthNotMatch 7B"},
      {0x57, {0x01, 0x56, 0x00}, "DataLengthNotMatch 57"},
      {0x73, {0x00, 0x31, 0xC8}, "DataLengthNotMatch 73-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(X({c.id}));
    controller().getDeviceInfo();
    advance(0.12);
    temp().currCmdPieceNum = rivar::kDiviRod0_NoPieceYet;
    reply(c.id, c.data);
    EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError - " + std::string(c.message)});
    EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
    advance(20);
    EXPECT_EQ(delegate.take(), Calls{}) << "the request was ended";
  }
  // The next request works.
  controller().getDeviceInfo();
  acked(0x08);
  reply(0x09, H("000C0102010303040000800001020300"));
  advance(0.5);
  EXPECT_EQ(delegate.take(), Calls{"deviceInfo"});
  EXPECT_EQ(delegate.record.getString("firmwareVersion"), "3.04");
}

// Some reports follow their reply after a pause, never at once.
// A result decoded just before a reset from outside the decoding (the reader pulled out, the
// engine stopped, the caller's reset) is still delivered after its pause.
TEST_F(DiviRod0Exchange, DeferredReportsWaitTheirPause) {
  enum Meanwhile { kNothing, kUnplugged, kEngineStopped, kCallerReset };
  const struct {
    uint8_t id;
    Bytes data;
    double pause;
    const char* report;
    Meanwhile meanwhile = kNothing;
    Calls meanwhileReports = {};
  } cases[] = {
      {0x09, H("000C0102010303040000800001020300"), 0.5, "deviceInfo"},
      {0x11, {0x00}, 0.2, "transactionResult 72"},
      {0x45, {0x9F, 0x02}, 0.0, "verifyID 9F02"},
      {0x11, {0x00}, 0.2, "transactionResult 72", kUnplugged, {"unplugged"}},
      {0x09, H("000C0102010303040000800001020300"), 0.5, "deviceInfo", kEngineStopped},
      {0x11, {0x00}, 0.2, "transactionResult 72", kCallerReset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.report) + " " + std::to_string(c.meanwhile));
    reply(c.id, c.data);
    if (c.meanwhile == kUnplugged) controller().onDeviceUnplugged();
    if (c.meanwhile == kEngineStopped) controller().onEvent(rivar::GA_EngineEvent_Stopped);
    if (c.meanwhile == kCallerReset) controller().resetRuviVid0Uruzorirav();
    if (c.meanwhile != kNothing) {
      drain();
      EXPECT_EQ(delegate.take(), c.meanwhileReports);
    }
    if (c.pause > 0) {
      advance(c.pause - 0.05);
      EXPECT_EQ(delegate.take(), Calls{});
    }
    advance(0.1);
    EXPECT_EQ(delegate.take(), Calls{c.report});
  }
}

// An unlisted PIN status reports the unknown status first, then the PIN result 174.
TEST_F(DiviRod0Exchange, UnlistedPinStatusReportsTheErrorThenCancelled) {
  const struct {
    uint8_t id;
    uint8_t status;
    const char* message;
  } cases[] = {{0x33, 0x12, "33-12"}, {0x71, 0x77, "71-77"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(X({c.id}));
    reply(c.id, {c.status});
    EXPECT_EQ(delegate.take(), (Calls{"error 57 GlobalEmvEnum_ErrorType_Unknown - Unknown command status " +
                                          std::string(c.message),
                                      "pin 174"}));
    EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
  }
}

// ---- amount ----

TEST_F(DiviRod0Exchange, AmountOfferedThenAskedForGoesOutWithItsPreset) {
  const Value oneCharacter(Value::Array{Value(134)});
  ASSERT_TRUE(controller().setAmount("12.34", "", "0156", 89, oneCharacter));
  advance(0.12);
  EXPECT_EQ(sent().back(), "7C");
  EXPECT_EQ(sentData(), "10");
  EXPECT_EQ(X(temp().presetAmountCmdData), "000000001234000000000000015604");
  EXPECT_EQ(temp().presetAmountCmdDataWithCurrencyCharacters.size(), 33u);
  ack(0x7C);
  reply(0x05, {0x01});
  advance(0.12);
  EXPECT_EQ(sent().back(), "04");
  EXPECT_EQ(sentData(), "0000000012340000000000000156040201" +
                            rivar::RuviVid0Uruzorirav_Wire::getCurrencyCharacterHexString(134));
  EXPECT_TRUE(temp().presetAmountCmdData.empty());
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"requestConfirmAmount"});
  reply(0x30, {0x00});
  EXPECT_EQ(delegate.take(), Calls{"amountConfirmed YES"});
}

TEST_F(DiviRod0Exchange, AmountAskedForWithoutPresetIsRequestedOnce) {
  reply(0x05, {0x01});
  reply(0x05, {0x01});
  EXPECT_EQ(delegate.take(), Calls{"requestSetAmount"}) << "the reader's second ask is not passed on";
  EXPECT_TRUE(temp().isRequestSetAmountByDevice);
  ASSERT_TRUE(controller().setAmount("12.34", "", "156", 89, Value(Value::Array{Value(134)})));
  advance(0.12);
  EXPECT_EQ(sent().back(), "04");
  EXPECT_EQ(sentData(), "0000000012340000000000000156040201" +
                            rivar::RuviVid0Uruzorirav_Wire::getCurrencyCharacterHexString(134));
  EXPECT_FALSE(temp().isRequestSetAmountByDevice);
  advance(0.5);
  EXPECT_EQ(delegate.take(), Calls{}) << "no confirmation asked: the reader asked for the amount itself";
}

TEST_F(DiviRod0Exchange, AmountKeyedOnTheReaderIsAnsweredWithTheBlockAlone) {
  reply(0x57, H("0156000000001234"));
  EXPECT_EQ(delegate.take(), Calls{"amount 12.34 0.00 156"});
  ASSERT_TRUE(controller().setAmount("12.34", "", "156", 89, Value(Value::Array{Value(134)})));
  advance(0.12);
  EXPECT_EQ(sent().back(), "04");
  EXPECT_EQ(sentData(), "000000001234000000000000015604");
}

TEST_F(DiviRod0Exchange, RefusedAmountSendsNothing) {
  const struct {
    const char* what;
    std::string currency;
    Value characters;
    const char* report;
  } cases[] = {
      {"four characters", "156", Value(Value::Array{Value(134), Value(135), Value(136), Value(137)}),
       "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: [currencyCharacters count] should between "
       "1 and 3."},
      {"character without a glyph", "156", Value(Value::Array{Value(133)}),
       "error 46 GlobalEmvEnum_ErrorType_InvalidInput: Invalid CurrencyCharacter."},
      {"currency without a minor unit", "999", Value(Value::Array{Value(134)}),
       "error 46 GlobalEmvEnum_ErrorType_InvalidInput: Do not support currency code: '999'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().clearCommandHistory();
    EXPECT_FALSE(controller().setAmount("1.00", "", c.currency, 89, c.characters));
    advance(0.5);
    EXPECT_EQ(sent(), Calls{});
    EXPECT_EQ(delegate.take(), Calls{c.report});
  }
  engine().clearCommandHistory();
  controller().enableInputAmount(Value::dict({{"currencyCode", "999"}}));
  advance(0.5);
  EXPECT_EQ(sent(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{"error 46 GlobalEmvEnum_ErrorType_InvalidInput: Do not support currency code: '999'."});
}

// The number check of an amount reports its refusal as the deferred amount error, in this reader's
// wording, and leaves the state as it is.
TEST_F(DiviRod0Exchange, AmountNumberCheckReportsTheDeferredAmountError) {
  const struct {
    const char* text;
    bool passes;
    const char* report;
  } cases[] = {{"999999999999", true, nullptr},
               {"1000000000000", false,
                "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount."},
               {"1.234", false,
                "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid decimal places. Maximum "
                "decimal places of currency code 156 is 2."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    controller().updateControllerState(rivar::DiviRod0State_WaitingForResponse);
    EXPECT_EQ(controller().validateNumberForSetAmount(c.text, 156), c.passes);
    EXPECT_EQ(delegate.take(), Calls{});
    advance(0.04);
    EXPECT_EQ(delegate.take(), c.report ? Calls{c.report} : Calls{});
    EXPECT_EQ(state(), rivar::DiviRod0State_WaitingForResponse);
  }
}

// A keypad amount request with a refused currency character reports it as the amount errors do:
// 0.03 s later, controller idle, and merged with an amount error raised within that time.
TEST_F(DiviRod0Exchange, KeypadAmountErrorIsTheDeferredAmountError) {
  const Value tooMany = Value::array({134, 135, 136, 137});
  engine().clearCommandHistory();
  controller().updateControllerState(rivar::DiviRod0State_WaitingForResponse);
  controller().enableInputAmount(
      Value::dict({{"currencyCode", "156"}, {"currencyCharacters", Value::array({133})}}));
  advance(0.02);
  EXPECT_EQ(delegate.take(), Calls{});
  advance(0.02);
  EXPECT_EQ(delegate.take(),
            Calls{"error 46 GlobalEmvEnum_ErrorType_InvalidInput: Invalid CurrencyCharacter."});
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);

  EXPECT_FALSE(controller().setAmount("1.00", "", "156", 89, tooMany));
  controller().enableInputAmount("156", tooMany);
  advance(0.5);
  EXPECT_EQ(
      delegate.take(),
      Calls{
          "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid currencyCharacters."});
  EXPECT_EQ(sent(), Calls{});
}

// ---- printing ----

TEST_F(DiviRod0Exchange, ReceiptInThreePiecesThenPrinterResults) {
  const Bytes receipt(600, 0x41);
  controller().startPrinting(1, 30, 30);
  acked(0x52);
  EXPECT_EQ(state(), rivar::DiviRod0State_Printing);
  controller().sendPrinterData(Value(receipt));
  for (int piece = 1; piece <= 3; ++piece) {
    advance(0.12);
    ASSERT_EQ(sentData().substr(0, 6), "1003" + X({static_cast<uint8_t>(piece)})) << piece;
    ack(0x5E);
    reply(0x5F, {0x03, static_cast<uint8_t>(piece), 0x00});
  }
  EXPECT_EQ(delegate.take(), Calls{"printer 181"});
  reply(0x5B, {});
  EXPECT_EQ(delegate.take(), Calls{"printerEnd"});

  // Stopped on the last piece: reported once.
  controller().sendPrinterData(Value(Bytes{0x41}));
  acked(0x5E);
  reply(0x5F, {0x01, 0x01, 0x01});
  EXPECT_EQ(delegate.take(), Calls{"printer 182"});
  // Out of paper.
  controller().sendPrinterData(Value(Bytes{0x41}));
  acked(0x5E);
  reply(0x5F, {0x01, 0x01, 0x02});
  EXPECT_EQ(delegate.take(), Calls{"printer 183"});
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
}

// A piece request numbers its frame with its argument but takes the bytes of the piece the
// working record is at; past the last piece it sends nothing.
TEST_F(DiviRod0Exchange, PieceRequestsSendThePieceTheRecordIsAt) {
  const std::string second = "CD";
  const struct {
    const char* what;
    bool encrypt;
    int index;
    int piece;
    std::string data;  // empty: nothing sent
  } cases[] = {
      {"encryption, record at piece 2", true, 2, 1, "100201" + second},
      {"encryption, record past the last piece", true, 3, 1, ""},
      {"receipt, record at piece 2", false, 2, 1, "100201" + second},
      {"receipt, record past the last piece", false, 3, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controller().ResetTimerAndResetTempData();
    drain();
    const std::vector<std::string> pieces{std::string(480, 'A'), second};
    engine().clearCommandHistory();
    if (c.encrypt) {
      temp().tempEncryptDataInputArray = pieces;
      temp().currSendEncryptDataIndex = c.index;
      controller().sendCommand_encryptData(c.piece);
    } else {
      temp().tempSplittedReceiptDataArray = pieces;
      temp().currSendPrinterSplittedDataIndex = c.index;
      controller().sendCommand_sendPrinterData(c.piece);
    }
    advance(0.12);
    if (c.data.empty()) {
      EXPECT_EQ(sent(), Calls{});
    } else {
      EXPECT_EQ(sent(), Calls{c.encrypt ? "42" : "5E"});
      EXPECT_EQ(sentData(), c.data);
    }
  }
  controller().ResetTimerAndResetTempData();
  drain();
  delegate.take();
}

}  // namespace
}  // namespace lumo::testing
