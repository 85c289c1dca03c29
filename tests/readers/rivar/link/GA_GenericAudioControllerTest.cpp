// The link engine: audio states and events as its delegate sees them, the client profile, reply
// delivery, the command history and release.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "readers/rivar/link/GA_GenericAudioController.h"
#include "readers/rivar/link/GA_GenericBleController.h"
#include "readers/rivar/link/GA_ValidateSignalResult.h"
#include "readers/rivar/link/LinkTestSupport.h"
#include "readers/rivar/modem/AE1_AudioController.h"
#include "readers/rivar/modem/AE1_AudioPlayerAndRecorder.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "readers/rivar/modem/AE1_DecoderController.h"
#include "readers/rivar/modem/AE1_SignalEventSink.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Value;
using testing::Bytes;
using testing::H;
using testing::withCrc;
using Calls = std::vector<std::string>;

// Writes down what the engine reports, in order, as short texts. The tests compare whole lists, so
// a missing, extra or misplaced call fails as well as a wrong code.
class RecordingEngineDelegate : public GA_GenericAudioControllerDelegate {
 public:
  void onEvent(int code) override {
    calls.push_back("event " + std::to_string(code));
    // The state has to be read during the call, because the validator is back at 0 by the time the
    // engine returns. The pointer is tested first, as an event may come while there is no
    // validator.
    if (auto* v = GA_GenericAudioController::sharedController().objValidateSignalResult())
      checkStateAtEvent = v->getCmdOrAckValidationState();
  }
  void onAudioStateChange(int state) override {
    // The suffix shows which thread made the call, which is the one thing the state number alone
    // cannot tell.
    calls.push_back(
        "state " + std::to_string(state) +
        (GA_GenericAudioController::sharedController().isValidationThread() ? " (validation)" : ""));
  }
  void onDataReceived_data(uint8_t cmd, const Bytes&) override {
    // The command appears in decimal. This and the three methods below are different forms of the
    // same delivery, so one good reply to a plain client code leaves four entries.
    calls.push_back("data " + std::to_string(cmd));
  }
  void onDataReceived_data_cResendByte(uint8_t, const Bytes&, uint8_t) override { calls.push_back("resend"); }
  void onDataReceived_data_cmdDataDict(uint8_t, const Bytes& d, const Value&) override {
    calls.push_back("dict " + testing::X(d));
  }
  void onDataReceived(const Value&) override { calls.push_back("record"); }
  void onDevicePlugged() override { calls.push_back("plugged"); }
  void onDeviceUnplugged() override { calls.push_back("unplugged"); }
  // Hands over the calls so far and empties the list, so the next check sees only what came after
  // this one.
  Calls take() {
    Calls out;
    out.swap(calls);
    return out;
  }
  Calls calls;
  int checkStateAtEvent = -1;  // the validator's state as the last onEvent saw it
};

// Runs the tests against the shared engine, with a virtual jack plugged in and a recording
// delegate attached. The engine outlives the fixture, so whatever points into the fixture must be
// removed in TearDown.
class EngineTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // A plugged jack is needed before anything can be sent: without it send() returns false and
    // reports event 0.
    jack.setPlugged(true);
    engine().setDelegate(&delegate);
    // Code 0 is the common starting point. Its profile has the command history off, so tests that
    // need the history switch it on or choose another code.
    engine().setClientCode(0);
  }
  void TearDown() override {
    // Must come first: the delegate is a member of the fixture and is destroyed with it, while the
    // engine would keep the pointer. It also keeps the unplugging below out of the record.
    engine().setDelegate(nullptr);
    jack.setPlugged(false);
    LumoTest::TearDown();
  }
  static GA_GenericAudioController& engine() { return GA_GenericAudioController::sharedController(); }
  // The smallest useful command: number 2 with two zero bytes. The result tells whether the engine
  // accepted it.
  bool send() { return engine().GenerateCommand_isResend_dataOut(0x02, false, {0x00, 0x00}); }

  platform::VirtualHeadsetJack jack;
  RecordingEngineDelegate delegate;
};

TEST_F(EngineTest, AudioStatesAndStops) {
  ASSERT_TRUE(engine().startGA_GenericAudioController());
  EXPECT_TRUE(delegate.take().empty());  // started and idle is never reported
  EXPECT_TRUE(send());
  EXPECT_TRUE(send());
  // Each command reports state 2, even when the state was already 2.
  EXPECT_EQ(delegate.take(), (Calls{"state 2", "state 2"}));
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(kAE1SignalStartNotification);
  center.post(kAE1SignalStartNotification);
  // The notifications take effect when the loop runs, so without this line nothing would have been
  // reported yet. Two signal starts in a row give one state 3, unlike repeated commands.
  platform::Clock::runUntilIdle();
  EXPECT_EQ(delegate.take(), Calls{"state 3"});
  engine().stopGA_GenericAudioController();
  engine().stopGA_GenericAudioController();
  // The first stop reports state 0. Event 8 comes with both stops, so it does not show that
  // anything was running.
  EXPECT_EQ(delegate.take(), (Calls{"state 0", "event 8", "event 8"}));

  jack.setPlugged(false);
  EXPECT_FALSE(send());
  EXPECT_EQ(delegate.take(), Calls{"event 0"});
}

TEST_F(EngineTest, ClientProfileReachesTheModem) {
  auto* player = engine().objAudioPlayerAndRecorder();
  // These are the values the builder loads for client code 0: input 2000, output 4000 and callback
  // code 4.
  EXPECT_EQ(player->decoderController1()->inputDataRate(), 2000.0);
  EXPECT_EQ(engine().objAudioCommandGenerator()->audioCallbackCode(), 4);
  EXPECT_EQ(engine().objAudioCommandGenerator()->cmdOutputFrequency(), 4000.0);
  // The option changes only the second decoder. The first one takes its rate, 7350, from the
  // profile of code 13.
  engine().setClientCode_optionDict(13, Value::dict({{"decoderDataRate2", 2000}}));
  EXPECT_EQ(player->decoderController1()->inputDataRate(), 7350.0);
  EXPECT_EQ(player->decoderController2()->inputDataRate(), 2000.0);
  engine().startGA_GenericAudioController();
  // Starting sets the second decoder to 4000, so the 2000 given as an option lasts only until
  // then.
  EXPECT_EQ(player->decoderController2()->inputDataRate(), 4000.0);
}

TEST_F(EngineTest, RepliesAreDeliveredByTheirCheck) {
  // The first reply is command 2, length 2, the data 0A0B and a correct check byte. The second
  // ends in a wrong check byte. The third announces five data bytes but brings one.
  const struct {
    const char* name;
    Bytes raw;
    Calls calls;
    int checkStateAtEvent;  // a failed check is reported before the validator is set back to 0
  } cases[] = {
      {"passed", withCrc(H("02 02 0A0B")), {"data 2", "resend", "dict 0A0B", "record"}, -1},
      {"checksum", H("02 02 0A0B 00"), {"event 12"}, GA_ValidateSignalResult::kChecksumError},
      {"length", H("02 05 0A"), {"event 13"}, GA_ValidateSignalResult::kLengthError},
  };
  // With the history on, every reply leaves its entry, one whose check failed too.
  engine().setIsEnableCommandHistory(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set back so that a value left by an earlier row cannot pass for this one's. After a good
    // reply it must still be -1, since no event is reported.
    delegate.checkStateAtEvent = -1;
    engine().clearCommandHistory();
    engine().validateSignalResult(static_cast<int>(c.raw.size()), c.raw, false);
    EXPECT_EQ(delegate.take(), c.calls);
    // The raw bytes are kept whole, check byte included, even if the check failed.
    EXPECT_EQ(engine().receivedAudioData(), c.raw);
    EXPECT_EQ(delegate.checkStateAtEvent, c.checkStateAtEvent);
    // The state must be back at 0 after success and failure alike, so that the next reply is
    // judged afresh.
    EXPECT_EQ(engine().objValidateSignalResult()->getCmdOrAckValidationState(), 0);
    EXPECT_EQ(engine().commandHistory(),
              Value(Value::Array{Value::dict({{"cCmdID", 2}, {"isReceived", true}})}));
  }
  // Client code 13: a channel reply reaches onDataReceived alone.
  engine().setClientCode(13);
  // The channel reply has the same outline as a channel block that is sent: two header bytes, a
  // two-byte length of 2, the data and a check byte.
  const Bytes channel = withCrc(H("40 21 00 02 AB CD"));
  engine().validateSignalResult(static_cast<int>(channel.size()), channel, false);
  EXPECT_EQ(delegate.take(), Calls{"record"});
  EXPECT_EQ(engine().objValidateSignalResult()->getCmdOrAckValidationState(), 0);
  // Client code 2 keeps the bytes and delivers nothing.
  engine().setClientCode(2);
  engine().validateSignalResult(3, H("010203"), false);
  EXPECT_TRUE(delegate.take().empty());
}

// The signal steps of client code 4, and the delivery after them, run on the validation thread;
// those of every other code on the main loop.
TEST_F(EngineTest, SignalStepsRunOnTheValidationThreadForCodeFourOnly) {
  // The expected first call after a signal end, for one code with the validation thread and one
  // without.
  const struct {
    int code;
    const char* signalEnd;
  } cases[] = {{4, "state 4 (validation)"}, {7, "state 4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    engine().setClientCode(c.code);
    ASSERT_TRUE(engine().startGA_GenericAudioController());
    // Drops whatever the start reported, so that calls[0] below belongs to the signal end.
    delegate.take();
    platform::NotificationCenter::defaultCenter().post(kAE1SignalEndNotification);
    platform::Clock::runUntilIdle();
    const Calls calls = delegate.take();
    // Guards the access to the first element. Later calls are not compared, since only the thread
    // of the signal step matters here.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], c.signalEnd);
    // Each code gets a start of its own, so the engine must not still be running when the next row
    // sets its client code.
    engine().stopGA_GenericAudioController();
  }
}

// The Bluetooth-only engine: an instance of its own with no audio side, whose replies are
// checked and delivered as the audio engine's.
TEST_F(EngineTest, BluetoothOnlyEngineHasNoAudioSide) {
  // The audio engine is started first so that there is an active session for the Bluetooth engine
  // to leave alone.
  ASSERT_TRUE(engine().startGA_GenericAudioController());
  GA_GenericBleController& ble = GA_GenericBleController::sharedController();
  EXPECT_TRUE(platform::AudioSession::shared().isActive());  // the audio engine's session stays up
  // The Bluetooth controller derives from the audio controller. The cast makes both addresses the
  // same type, so the check shows two separate objects.
  EXPECT_NE(static_cast<GA_GenericAudioController*>(&ble), &engine());
  EXPECT_EQ(ble.objAudioPlayerAndRecorder(), nullptr);
  EXPECT_EQ(ble.objAudioCommandGenerator(), nullptr);
  // A second recorder keeps the two engines apart: a reply delivered to the wrong one would show
  // up in the other list.
  RecordingEngineDelegate bleDelegate;
  ble.setDelegate(&bleDelegate);
  ble.setClientCode(0);
  const Bytes raw = withCrc(H("02 02 0A0B"));
  ble.validateSignalResult(static_cast<int>(raw.size()), raw, false);
  EXPECT_EQ(bleDelegate.take(), (Calls{"data 2", "resend", "dict 0A0B", "record"}));
  // Stopping must work without a player or generator.
  ble.stopGA_GenericAudioController();
  EXPECT_FALSE(ble.isStartedAudioPlayerAndRecorder());
  // bleDelegate is a local variable and the Bluetooth engine lives on, so the pointer has to be
  // cleared before the test ends.
  ble.setDelegate(nullptr);
  EXPECT_TRUE(delegate.take().empty());  // the audio engine heard nothing of it
}

TEST_F(EngineTest, HistoryKeepsTheNewestHundred) {
  engine().setClientCode(4);
  // Relies on the profile of code 4, which has the history on.
  ASSERT_TRUE(engine().isEnableCommandHistory());
  for (int i = 0; i < 199; ++i) send();
  EXPECT_EQ(engine().commandHistory().size(), 199u);
  // The list is not cut at the hundred-and-first entry. It grows to 199, and the 200th command
  // cuts it down to 100 in one go.
  send();
  EXPECT_EQ(engine().commandHistory().size(), 100u);
  // Sent commands carry isResend, which the entries of received replies do not have.
  EXPECT_EQ(engine().commandHistory()[0],
            Value::dict({{"cCmdID", 2}, {"isReceived", false}, {"isResend", false}}));
}

TEST_F(EngineTest, ChannelRecordAsAudioForCodeThirteenOnly) {
  const Value record = Value::dict(
      {{"apiCommandID", "A1"}, {"apiCommandData", Value(H("0102"))}, {"isResend", true}, {"isFSK", true}});
  // Client code 0 is still set here, and the record is refused without being sent.
  EXPECT_FALSE(engine().GenerateAudioCommand(record));
  engine().setClientCode(13);
  ASSERT_TRUE(engine().startGA_GenericAudioController());  // a start loads the profile's history switch
  engine().setIsEnableCommandHistory(true);
  EXPECT_TRUE(engine().GenerateAudioCommand(record));
  EXPECT_EQ(delegate.take(), Calls{"state 2"});
  // The entry holds the command as the text from the record, A1, whereas plain commands store a
  // number.
  EXPECT_EQ(engine().commandHistory()[0],
            Value::dict({{"isReceived", false}, {"cCmdID", "A1"}, {"isResend", true}}));
  // Without "isResend" the record leaves no entry.
  EXPECT_TRUE(engine().GenerateAudioCommand(Value::dict({{"apiCommandID", "A2"}})));
  EXPECT_EQ(engine().commandHistory().size(), 1u);
}

// The readable text of a tone names its frequencies whole, however many digits they have.
TEST_F(EngineTest, ToneTextsNameTheFrequencies) {
  const double huge = std::ldexp(1.0, 220);  // 67 digits, exactly representable
  const char* hugeText = "1684996666696914987166688442938726917102321526408785780068975640576";
  // A second frequency of 0 is the table's own mark for a single tone and is not passed to the
  // engine.
  const struct {
    double hz1, hz2;  // hz2 0: one tone
    std::string text;
  } cases[] = {
      {1000.4, 0, "1000"},
      {huge, 0, hugeText},
      {1000, 7000, "1000 + 7000"},
      {huge, 5000, std::string(hugeText) + " + 5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The two calls build the text differently: one frequency alone, or both joined by a plus
    // sign. The fraction of 1000.4 is not shown.
    if (c.hz2 == 0) {
      ASSERT_TRUE(engine().GenerateTone_Frequency_playTimeInSecond(c.hz1, 0.01));
    } else {
      ASSERT_TRUE(engine().GenerateTone_Frequency_playTimeInSecond1_frequency2_playTimeInSecond2(c.hz1, 0.01,
                                                                                                 c.hz2, 0.01));
    }
    EXPECT_EQ(engine().getDebugHexString_SendByte(), c.text);
  }
}

// What the delegate hears of each audio-session event while the engine is started.
TEST_F(EngineTest, ModemEventsBecomeEngineEvents) {
  // An event raised in the modem, the calls the delegate should get for it and whether the engine
  // keeps running afterwards.
  const struct {
    int modemEvent;
    Calls calls;
    bool stillStarted;
  } cases[] = {
      {AE1_AudioEvent_SessionSetupFailed, {"event 1"}, true},
      {AE1_AudioEvent_ActivationFailed, {"event 2"}, true},
      {AE1_AudioEvent_DeactivationFailed, {"event 3"}, true},
      {AE1_AudioEvent_InterruptionEnded, {"state 0"}, false},
      {AE1_AudioEvent_InterruptionBegan, {"event 5", "state 0"}, false},
      {AE1_AudioEvent_RouteProblem, {"event 9"}, true},
      {AE1_AudioEvent_ActivationFailedOtherAudio, {"event 11"}, true},
      {AE1_AudioEvent_InterruptionDeactivated, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modemEvent);
    // Needed in every row, because the two interruption rows leave the engine stopped. After the
    // other rows it is still running, and starting it again must succeed as well.
    ASSERT_TRUE(engine().startGA_GenericAudioController());
    delegate.take();
    engine().objAudioController()->TriggerKvo_AudioEventWithEventCode(c.modemEvent);
    // Lets work that the event has put on the loop finish before the record is read.
    platform::Clock::runUntilIdle();
    EXPECT_EQ(delegate.take(), c.calls);
    // Both the beginning and the end of an interruption stop the engine, so it does not resume by
    // itself and has to be started again.
    EXPECT_EQ(engine().isStartedAudioPlayerAndRecorder(), c.stillStarted);
  }
}

TEST_F(EngineTest, PlugEventsAndRelease) {
  auto* audio = engine().objAudioController();
  engine().setDetectDeviceChange(false);
  // With detection off, the plug event is swallowed and the delegate hears nothing.
  audio->TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_DevicePlugged);
  EXPECT_TRUE(delegate.take().empty());
  // Gives the generator a tone to play, so that the unplug event below has something to silence.
  engine().GenerateTone_Frequency_playTimeInSecond(1000, 1);
  delegate.take();
  audio->TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_DeviceUnplugged);
  EXPECT_TRUE(engine().objAudioCommandGenerator()->isPlayZero());  // silence even unreported
  engine().setDetectDeviceChange(true);
  audio->TriggerKvo_AudioEventWithEventCode(AE1_AudioEvent_DeviceUnplugged);
  EXPECT_EQ(delegate.take(), Calls{"unplugged"});

  engine().releaseSharedController();
  // Drops what the release itself reports, so that the failed send further down is seen alone.
  delegate.take();
  EXPECT_EQ(engine().getConnectedPeripheral(), nullptr);
  EXPECT_EQ(GA_GenericBTv4Controller::existingInstance(), nullptr);  // the question made no transport
  EXPECT_FALSE(send());
  // After the release a command fails with event 7, not with event 0 for a missing device,
  // although the jack is still plugged.
  EXPECT_EQ(delegate.take(), Calls{"event 7"});
  engine().setDelegate(nullptr);
  // Taking the delegate away leaves the engine marked as released, and setting one again clears
  // that mark.
  EXPECT_TRUE(engine().isReleasedAudioResource());
  engine().setDelegate(&delegate);
  EXPECT_FALSE(engine().isReleasedAudioResource());
  // The client code is now 2 and no longer the 0 from SetUp, so a caller must choose its code
  // again after a release.
  EXPECT_EQ(engine().objClientCode(), 2);
}

}  // namespace
}  // namespace lumo::rivar
