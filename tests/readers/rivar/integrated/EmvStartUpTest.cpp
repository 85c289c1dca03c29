// Identification and life cycle on a recording link: Init before the first command, the parked
// command and its replay, answers Init does not expect, the Bluetooth start-up handshake, the
// hand-off of an old-firmware Bluetooth reader, the link's loss, resets and the background stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/core/Application.h"
#include "platform/core/Log.h"
#include "readers/rivar/integrated/EmvTestSupport.h"

namespace lumo::testing {
namespace {

using rivar::EmvDeviceController;

// The recording link keeps what the controller sends as short texts: "INIT", a command number, the
// same number with " R" for a resend, "RSP" for an acknowledgement. The tests play the reader by
// passing in replies, and time-outs come from moving the clock.
class EmvStartUp : public EmvControllerTest {
 protected:
  void TearDown() override {
    // The hooks are static and outlive the controller, and the tests' lambdas capture local
    // variables by reference. Left in place, they would refer to variables that are gone.
    EmvDeviceController::setDiviRod0Hooks({});
    EmvControllerTest::TearDown();
  }
  // The radio link came up: the controller is in Bluetooth LE mode and sends the start-up command.
  void radioLinkUp() {
    controller->stopAudio();
    link.btConnected = true;
    controller->onBTv4DeviceConnected();
    drain();
  }
  static Value startUpResponse() { return Value::dict({{"SwitchAPI_isBT0x66StartUpResponse", true}}); }
  static Value oldFirmwareFrame(const std::string& hexText) {
    return Value::dict(
        {{"SwitchAPI_isReceivedOldFirmwareCommand", true}, {"SwitchAPI_OldCommandData", hex(hexText)}});
  }
};

TEST_F(EmvStartUp, FirstCommandWaitsForTheInitResult) {
  // The product is not yet known, so the command is parked and Init goes out in its place. The
  // Init result starts the replay, and the output rate changes with it, from 3000 Hz to 11025 Hz.
  controller->checkCard(Value::dict({{"checkCardTimeout", 20}}));
  drain();
  EXPECT_EQ(link.take(), Calls{"INIT"});
  EXPECT_EQ(rivar::GA_hex(link.initData), "1003E8");
  EXPECT_EQ(link.outputHz, 3000);
  reply("5001", "D30105DF250141");
  EXPECT_EQ(link.take(), Calls{"8100"});
  EXPECT_EQ(link.outputHz, 11025);
  // The time-out is written as decimal digits: 20 seconds become the two bytes 0020 in DF60, not
  // hex 0014.
  EXPECT_EQ(rivar::GA_hex(link.records.back()["apiCommandData"].asBytes()), "DF390203E8DF0E0103DF60020020");
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(EmvStartUp, OnlyTheLastParkedCommandRuns) {
  controller->getKsn();
  controller->getDeviceInfo();
  drain();
  EXPECT_EQ(link.take(), Calls{"INIT"});  // the second Init replaces the first before it goes out
  reply("5001", "D30105");
  // There is one parking place. The later getDeviceInfo (8000) took it, and the getKsn before it
  // is dropped without a report.
  EXPECT_EQ(link.take(), Calls{"8000"});
}

TEST_F(EmvStartUp, ParkedCommandWithoutInputDoesNotTakeTheEarlierInput) {
  controller->checkCard(Value::dict({{"checkCardTimeout", 20}}));
  controller->checkCard(Value(Value::Dict{}));
  drain();
  EXPECT_EQ(link.take(), Calls{"INIT"});
  reply("5001", "D30105");
  EXPECT_EQ(link.take(), Calls{"8100"});
  // DF60 shows the default 0120. A leftover input of the first call would show as 0020.
  EXPECT_EQ(rivar::GA_hex(link.records.back()["apiCommandData"].asBytes()), "DF390203E8DF0E0103DF60020120");
}

// A swipe-only reader answering the two-tone presence probe is reported as not an EMV reader.
TEST_F(EmvStartUp, SwiperAnswersThePresenceProbe) {
  // The state after Init is written by hand, as if the presence question had been asked. The
  // product ID is filled in so that its being forgotten can be seen afterwards.
  temp().deviceProductDict[rivar::kKey_CmdNameAfterInitCmd] = "HostCmd_IsDeviceHere_Freq_9000and5000";
  temp().deviceProductDict[rivar::kKey_deviceProductDict_deviceProductID] = "05";
  temp().allCommandDataDict[rivar::kKey_AllCommandData_getDeviceInfoType] = "isDeviceHere";
  receive(Value::dict({{"SwitchAPI_isSwiperCommand", true}}));
  ASSERT_EQ(delegate.take(), Calls{"onReturnDeviceHere Swiper"});
  // The fallback is true, so a missing field fails the check just as a true one would.
  EXPECT_FALSE(delegate.records.back().getBool(rivar::kKey_Wrapper_BoolStatus1, true));
  EXPECT_TRUE(controller->isUnknownProduct());
  EXPECT_EQ(temp().allCommandDataDict.getString(rivar::kKey_AllCommandData_getDeviceInfoType), "");
  EXPECT_EQ(link.take(), Calls{});
}

// A parked operation the controller does not have runs nothing and is logged at the level the
// application writes.
TEST_F(EmvStartUp, UnknownParkedOperationIsLogged) {
  // The sink is a lambda without captures and can reach this list only because it is static. Being
  // static, it also keeps its lines when the test is repeated, hence the clear().
  static std::vector<std::string> lines;
  lines.clear();
  platform::Log::setLevel(platform::LogLevel::Info);
  platform::Log::setSink(
      [](platform::LogLevel, std::string_view, std::string_view m) { lines.emplace_back(m); });
  temp().deviceProductDict[rivar::kKey_Wrapper_FunctionName] = "noSuchOperation:";
  controller->continuePreviousCommandAfterInit("test");
  drain();
  // The log is restored before the checks, so nothing logged later can reach the list.
  platform::Log::resetForTest();
  EXPECT_EQ(lines, std::vector<std::string>{"ERROR - API Selector Error 1"});
  // The parked name is used up even though it matched nothing; otherwise the next Init would try
  // it again.
  EXPECT_FALSE(temp().deviceProductDict.contains(rivar::kKey_Wrapper_FunctionName));
  EXPECT_EQ(link.take(), Calls{});
}

TEST_F(EmvStartUp, ParkedFirmwareUpdatePieceRunsAfterIdentification) {
  controller->OTA_Generic_Internal(Value::dict({{"otaData_EmvDevice", "AABB"}}));
  drain();
  EXPECT_EQ(link.take(), Calls{"INIT"});
  reply("5001", "D30105");
  EXPECT_EQ(link.take(), Calls{"8300"});
  // The piece is sent as it was handed in, without a tag or a length around it.
  EXPECT_EQ(rivar::GA_hex(link.records.back()["apiCommandData"].asBytes()), "AABB");
}

TEST_F(EmvStartUp, UnexpectedAnswersToInit) {
  controller->getKsn();
  drain();
  link.take();
  reply("0239", "");  // an API reply that is not the Init result: Init again
  EXPECT_EQ(link.take(), Calls{"INIT"});
  reply("5001", "D30105", 0x0A);  // a rejecting status, before the product is known: Init again
  // The rejecting status is reported to the application as an error, yet the identification goes
  // on with a further Init.
  EXPECT_EQ(link.take(), Calls{"INIT"});
  EXPECT_EQ(delegate.take(), Calls{"onError 55 ErrorType_CommError: Invalid session."});
  Bytes garbage = apiFrame("5001", "D30105");
  // Changing the last byte breaks the frame inside its block, so it can no longer be read as an
  // API reply.
  garbage.back() ^= 0x55;
  // Three broken frames each bring another Init. The fourth finds no try left: nothing more is
  // sent, and the single no-respond error ends the identification.
  for (int k = 2; k <= 4; ++k) {
    receive(block(garbage));
    EXPECT_EQ(link.take(), Calls{"INIT"}) << k;
  }
  receive(block(garbage));
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(),
            Calls{"onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond (Unknown command format)"});
  EXPECT_TRUE(controller->isUnknownProduct());
}

TEST_F(EmvStartUp, SilentInitEndsInNoRespond) {
  controller->getKsn();
  drain();
  advance(5.0);
  // One Init and three repeats fit into the five seconds. The parked getKsn is given up with them
  // and does not go out.
  EXPECT_EQ(link.take(), (Calls{"INIT", "INIT", "INIT", "INIT"}));
  EXPECT_EQ(delegate.take(), Calls{"onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond"});
}

TEST_F(EmvStartUp, RadioHandshakeOfNewFirmware) {
  radioLinkUp();
  EXPECT_EQ(link.take(), Calls{"55"});
  EXPECT_EQ(rivar::GA_hex(link.records.back()["apiCommandData"].asBytes()), "5507003F000003E801CE");
  receive(startUpResponse());
  EXPECT_EQ(link.take(), Calls{"INIT"});
  // On the radio too, Init carries 1003E8, the same data as on the audio link.
  EXPECT_EQ(rivar::GA_hex(link.initData), "1003E8");
  controller->getKsn();  // refused while the handshake runs
  drain();
  EXPECT_EQ(
      delegate.take(),
      Calls{"onError 54 ErrorType_CommLinkUninitialized: BTv4 connection process is not yet completed."});
  reply("5001", "D30105DF3A020200");
  // The connection is reported after the Init result, not when the link comes up, so the
  // application can send commands as soon as it hears of it.
  EXPECT_EQ(delegate.take(), Calls{"onBTv4Connected"});
  // The reader offers hex 0200, 512 bytes, but blocks on the radio are held to 100.
  EXPECT_EQ(temp().deviceProductDict.getInt(rivar::kKey_deviceProductDict_FirmwareMaxReceiveBlockSize), 100);
  EXPECT_EQ(controller->getEmvDeviceState(), rivar::EmvDeviceState_Idle);
  controller->getKsn();
  drain();
  // A single 8238 goes out. The getKsn refused during the handshake was not parked, or there would
  // be two.
  EXPECT_EQ(link.take(), Calls{"8238"});
}

TEST_F(EmvStartUp, SilentStartUpDisconnects) {
  radioLinkUp();
  advance(4.5);
  // The start-up command and its three resends stay unanswered. The controller then drops the link
  // itself and reports one error.
  EXPECT_EQ(link.take(), (Calls{"55", "55 R", "55 R", "55 R", "DISCONNECT"}));
  EXPECT_EQ(delegate.take(),
            Calls{"onError 62 EmvDeviceErrorType_BTv4FailToStart: Startup command no response"});
}

TEST_F(EmvStartUp, OldFirmwareOnTheRadioIsHandedOver) {
  int handoffMode = 0;
  // The first hook stands in for the hand-over and receives the communication mode, 3 for
  // Bluetooth LE. The second, for forwarded operations, is left empty.
  EmvDeviceController::setDiviRod0Hooks({[&](EmvDeviceController&, int mode) { handoffMode = mode; }, {}});
  radioLinkUp();
  receive(startUpResponse());
  link.take();
  receive(oldFirmwareFrame("AAF150F1CCBB"));
  EXPECT_EQ(handoffMode, 3);
  EXPECT_EQ(temp().currApiCore, "DiviRod0");
  EXPECT_EQ(controller->getApiCoreFormat(), 3);
  EXPECT_EQ(delegate.take(), Calls{"onBTv4Connected"});
  // Long enough for the Init time-out to strike several times if the hand-over had left its timer
  // running.
  advance(10.0);
  EXPECT_EQ(link.take(), Calls{});  // Init is not repeated
}

// A one-byte-protocol frame on Bluetooth LE hands the reader over to the old-firmware controller
// in every case; only an answer to Init replays the parked command there.
TEST_F(EmvStartUp, OneByteFramesOnBluetoothLE) {
  const struct {
    const char* name;
    std::function<void()> before;
    Calls forwarded;
  } cases[] = {
      {"handshake answered without the reader's connected mark", [this] { receive(startUpResponse()); }, {}},
      {"Init of a command parked after a reset",
       [this] {
         receive(startUpResponse());
         reply("5001", "D30105");
         // The reset with true forgets the product while the link stays up, so the getKsn that
         // follows is parked behind a new Init. The replay reaches the old-firmware controller as
         // getDeviceInfo, not as getKsn.
         controller->resetEmvDeviceController(true);
         controller->getKsn();
         drain();
       },
       {"getDeviceInfo"}},
      {"a frame while a command of the identified reader runs",
       [this] {
         receive(startUpResponse());
         reply("5001", "D30105");
         // Here the command was already sent and nothing is parked, so the hand-over has nothing
         // to forward.
         controller->getKsn();
         drain();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt by hand to give each row a new controller. The hooks are set
    // afterwards because TearDown clears them.
    TearDown();
    SetUp();
    int handoffMode = 0;
    Calls forwarded;
    EmvDeviceController::setDiviRod0Hooks(
        {[&](EmvDeviceController&, int mode) { handoffMode = mode; },
         [&](const std::string& op, const Value&) { forwarded.push_back(op); }});
    radioLinkUp();
    c.before();
    delegate.take();
    link.take();
    receive(oldFirmwareFrame("F1AA"));
    EXPECT_EQ(handoffMode, 3);
    EXPECT_EQ(temp().currApiCore, "DiviRod0");
    EXPECT_EQ(temp().deviceProductDict.getString(rivar::kKey_deviceProductDict_deviceProductID),
              rivar::kProductID_OldFW_DiviRod);
    // The hand-over itself raises no event in these rows, unlike the frame in the test above,
    // which ends in onBTv4Connected.
    EXPECT_EQ(delegate.take(), Calls{});
    EXPECT_EQ(forwarded, c.forwarded);
    advance(10.0);
    EXPECT_EQ(link.take(), Calls{});  // nothing more goes out on the integrated protocol
  }
}

TEST_F(EmvStartUp, OneByteFrameOnTheJackOutsideInitIsIgnored) {
  identified();
  // On the audio link with an identified reader, no Init is waiting for an answer; that is what
  // sets this case apart from a hand-over.
  controller->updateControllerState(rivar::EmvDeviceState_Idle);
  controller->checkCard(Value(Value::Dict{}));
  drain();
  EXPECT_EQ(link.take(), Calls{"8100"});
  receive(oldFirmwareFrame("F1AA"));  // a stray old-protocol frame while the card check runs
  // The core and the API format (10, against 3 after a hand-over) are untouched, and the ignored
  // frame does not end the running card check.
  EXPECT_EQ(temp().currApiCore, "EmvDevice");
  EXPECT_EQ(controller->getApiCoreFormat(), 10);
  EXPECT_EQ(delegate.take(), Calls{});
  reply("0101", "DF0E0103");  // the card check goes on
  EXPECT_EQ(delegate.take(), Calls{"onWaitingForCard 197"});
}

TEST_F(EmvStartUp, LinkLossForgetsTheReader) {
  radioLinkUp();
  receive(startUpResponse());
  reply("5001", "D30105");
  delegate.take();
  link.take();
  // The link's own flag goes down before the callback, so the controller already sees a lost link
  // while it handles the loss.
  link.btConnected = false;
  controller->onBTv4DeviceDisconnectedWithDict(nullptr);
  drain();
  EXPECT_EQ(delegate.take(), Calls{"onBTv4Disconnected"});
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
  EXPECT_TRUE(controller->isUnknownProduct());
  link.btConnected = true;
  controller->onBTv4DeviceConnected();
  drain();
  // The next link begins with the start-up command again, since the product was forgotten with the
  // old one.
  EXPECT_EQ(link.take(), Calls{"55"});  // identified again
}

TEST_F(EmvStartUp, ResetsAndState) {
  identified();
  // The argument decides about the product: false keeps the identified reader, true forgets it.
  controller->resetEmvDeviceController(false);
  EXPECT_FALSE(controller->isUnknownProduct());
  EXPECT_EQ(controller->getEmvDeviceState(), rivar::EmvDeviceState_Idle);
  controller->resetEmvDeviceController(true);
  EXPECT_TRUE(controller->isUnknownProduct());
  controller->updateControllerState(0);
  controller->ResetTimerAndResetTempData();
  // A state of 0 survives this reset; the controller does not become idle merely because its
  // timers were cleared.
  EXPECT_EQ(controller->getEmvDeviceState(), 0);
}

TEST_F(EmvStartUp, ClientSettingFollowsTheCommandAfterInit) {
  // The slower data rate of 2000 is wanted only when the two-tone presence probe follows Init. The
  // other rows have no such option, and getInt then gives 0.
  const struct {
    const char* afterInit;  // nullptr: not recorded
    int rate;               // 0: no options
  } cases[] = {{nullptr, 0}, {"HostCmd_IsDeviceHere_Freq_9000and5000", 2000}, {"HostCmd_GetKsn_0x8238", 0}};
  for (const auto& c : cases) {
    temp().deviceProductDict = Value(Value::Dict{});
    if (c.afterInit) temp().deviceProductDict[rivar::kKey_CmdNameAfterInitCmd] = c.afterInit;
    // Starting on the old core makes the switch to EmvDevice visible; starting on EmvDevice, the
    // check would pass without any work being done.
    temp().currApiCore = "DiviRod0";
    link.clientCode = 0;
    link.clientOptions = Value();
    controller->updateClientSetting();
    EXPECT_EQ(link.clientCode, 13);
    EXPECT_EQ(link.clientOptions.getInt("decoderDataRate2"), c.rate) << (c.afterInit ? c.afterInit : "none");
    EXPECT_EQ(temp().currApiCore, "EmvDevice");
  }
  controller->setDelegate(nullptr);
  link.clientCode = 0;
  temp().currApiCore = "DiviRod0";
  controller->updateClientSetting();  // nobody listens: nothing is set
  EXPECT_EQ(link.clientCode, 0);
  EXPECT_EQ(temp().currApiCore, "DiviRod0");
}

TEST_F(EmvStartUp, WhatEachResetClears) {
  using Reset = std::function<void(EmvDeviceController&)>;
  // Read down the table, the resets clear less and less. Both forms of the full reset drop the
  // preset amount, the timer reset keeps it, and the last form also keeps the invalid-command
  // counter and the calls already queued. From state 0 the last form ends in 1 while the others
  // stay at 0; from state 2 all four end in idle.
  const struct {
    const char* what;
    Reset reset;
    bool productKept, presetKept, counterKept;
    int stateFrom0;
    bool replayKept;  // the parked command's replay, not yet run, still goes out
  } cases[] = {
      {"reset switching back", [](EmvDeviceController& c) { c.resetEmvDeviceController(true); }, false, false,
       false, 0, false},
      {"reset keeping the core", [](EmvDeviceController& c) { c.resetEmvDeviceController(false); }, true,
       false, false, 0, false},
      {"timers and temp data", [](EmvDeviceController& c) { c.ResetTimerAndResetTempData(); }, true, true,
       false, 0, false},
      {"timers and temp data, delayed calls kept",
       [](EmvDeviceController& c) { c.ResetTimerAndResetTempData_WithoutCancelPerformSelector(); }, true,
       true, true, 1, true},
  };
  for (const auto& c : cases) {
    // Both starting states are needed, because the forms differ only when they start from 0.
    for (const int stateBefore : {2, 0}) {
      identified();
      temp().amountDataDict["kKey_AmountDataDict_PresetAmountDict"] = Value::dict({{"amount", "1.00"}});
      temp().receivedInvalidCommandCounter = 2;
      temp().commandHistoryArray_Sent.push(Value("HostCmd_CheckCardMode_0x8100"));
      controller->updateControllerState(stateBefore);
      temp().deviceProductDict[rivar::kKey_Wrapper_FunctionName] = "getKsn";
      // The replay is queued and not yet run, so the reset comes between the queuing and the
      // drain() that would send it.
      controller->continuePreviousCommandAfterInit("test");  // the replay waits for the next turn
      link.take();
      c.reset(*controller);
      EXPECT_EQ(!controller->isUnknownProduct(), c.productKept) << c.what;
      EXPECT_EQ(temp().amountDataDict.find("kKey_AmountDataDict_PresetAmountDict") != nullptr, c.presetKept)
          << c.what;
      EXPECT_EQ(temp().receivedInvalidCommandCounter, c.counterKept ? 2 : 0) << c.what;
      EXPECT_EQ(temp().commandHistoryArray_Sent.size(), 0u) << c.what;
      EXPECT_EQ(controller->getEmvDeviceState(), stateBefore == 0 ? c.stateFrom0 : rivar::EmvDeviceState_Idle)
          << c.what << " from " << stateBefore;
      drain();
      EXPECT_EQ(!link.take().empty(), c.replayKept) << c.what << " from " << stateBefore;
      // In the last row the replay has sent a command. Its timer and data are cleared here so that
      // they do not reach into the next round.
      controller->ResetTimerAndResetTempData();
    }
  }
}

// All tests here start with a reader waiting for a card on the audio link and the application just
// gone to the background, so a stop is already pending. Tests that need other conditions return to
// the foreground first, change them, and enter the background again.
class EmvBackground : public EmvControllerTest {
 protected:
  void SetUp() override {
    EmvControllerTest::SetUp();
    identified();
    // Sixty seconds keep the card check's own time-out out of the way of the ten-second stop.
    controller->checkCard(Value::dict({{"checkCardTimeout", 60}}));
    drain();
    reply("0101", "DF0E0103");  // the reader waits for a card
    delegate.take();
    platform::Application::enterBackground();
  }
  void TearDown() override {
    // The application state is global, so it has to go back to its start value or the next fixture
    // would begin in the background.
    platform::Application::reset();
    EmvControllerTest::TearDown();
  }
};

TEST_F(EmvBackground, CardWaitInTheBackgroundStopsTheAudioAfterTenSeconds) {
  // The two steps bracket the limit: nothing at 9.9 seconds, the stop at 10.1.
  advance(9.9);
  EXPECT_EQ(delegate.take(), Calls{});
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"onError 68 ErrorType_AudioBackgroundTimeout"});
  // The mode stays audio and the state idle: the sound is stopped, but the controller does not
  // leave the link.
  EXPECT_EQ(controller->getCurrentCommMode(), 1);
  EXPECT_EQ(controller->getEmvDeviceState(), rivar::EmvDeviceState_Idle);
  EXPECT_EQ(link.audioStops, 1);
}

TEST_F(EmvBackground, StopWaitsForTheAudioLinkOfTheNewFirmwareCore) {
  const struct {
    const char* what;
    const char* product;  // the identified reader
    int mode;
  } cases[] = {
      {"Bluetooth LE link: the stop comes and does nothing", "05", 3},
      {"old audio reader: nothing is scheduled", rivar::kProductID_OldFW_ZedAveri, 1},
      {"old Bluetooth reader: nothing is scheduled", rivar::kProductID_OldFW_DiviRod, 1},
  };
  for (const auto& c : cases) {
    // This cancels the stop scheduled in SetUp. The product and mode of the row are then in force
    // before the background is entered, which is when the decision is made.
    platform::Application::enterForeground();
    drain();
    temp().deviceProductDict[rivar::kKey_deviceProductDict_deviceProductID] = c.product;
    controller->setCommMode(c.mode);
    platform::Application::enterBackground();
    advance(10.1);
    EXPECT_EQ(delegate.take(), Calls{}) << c.what;
    EXPECT_EQ(link.audioStops, 0) << c.what;
    EXPECT_EQ(controller->getCurrentCommMode(), c.mode) << c.what;
  }
}

TEST_F(EmvBackground, ForegroundBeforeTheStopCancelsIt) {
  advance(5.0);
  platform::Application::enterForeground();
  // In all 15 seconds have passed since the background was entered, well past the ten at which the
  // stop would have come.
  advance(10.0);
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(link.audioStops, 0);
}

TEST_F(EmvBackground, FinishedCardReadStopsTheAudioWithoutAnError) {
  platform::Application::enterForeground();
  link.take();
  // With the card read, nothing is lost by stopping. The wait is therefore three seconds in place
  // of ten, and no error is reported.
  reply("0102", "DF500101");  // a card swiped: the transaction ends, its result acknowledged
  EXPECT_EQ(link.take(), Calls{"RSP 8103"});
  delegate.take();
  platform::Application::enterBackground();
  advance(2.9);
  EXPECT_EQ(link.audioStops, 0);  // three seconds in the background first
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(link.audioStops, 1);
}

// The decision is queued on the main loop: a reset in the same turn cancels delayed calls, not it.
TEST_F(EmvBackground, ResetRightAfterResigningStillStopsTheAudio) {
  platform::Application::enterForeground();
  drain();
  platform::Application::enterBackground();
  controller->resetEmvDeviceController(false);  // the history goes: a stop without an error
  // Without the command history the card wait is no longer known, so the short wait of three
  // seconds applies.
  advance(3.1);
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(link.audioStops, 1);
}

TEST_F(EmvBackground, ForegroundObserverCanBeRemovedAndAddedAgain) {
  controller->removeObserver_WillEnterForegroundNotification();
  advance(5.0);
  platform::Application::enterForeground();  // not heard: the stop still comes
  // At 10.1 seconds the uncancelled stop runs. It looks at the application's state again and
  // leaves the sound alone in the foreground.
  advance(5.1);
  EXPECT_EQ(delegate.take(), Calls{});  // ... and does nothing in the foreground
  EXPECT_EQ(link.audioStops, 0);
  controller->addObserver_WillEnterForegroundNotification();
  platform::Application::enterBackground();
  advance(5.0);
  platform::Application::enterForeground();  // heard again: the stop is cancelled
  advance(10.0);
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(link.audioStops, 0);
}

TEST_F(EmvStartUp, TearDownReleasesTheAudioResourcesOnce) {
  struct CountingLink : RecordingEmvLink {
    void releaseSharedController() override { ++releases; }
    int releases = 0;
  } counting;
  {
    EmvDeviceController own(counting);
    own.releaseAudioResource();
  }
  // The explicit release is remembered, so the destructor does not release a second time. The next
  // controller, destroyed without an explicit release, adds the second count.
  EXPECT_EQ(counting.releases, 1);
  { EmvDeviceController own(counting); }
  EXPECT_EQ(counting.releases, 2);
}

TEST_F(EmvStartUp, ListenerAfterAReleaseStartsFromAFreshLink) {
  // This link remembers that it was released, so the controller can ask it, when a new listener
  // arrives, whether its resources are gone.
  struct ReleasingLink : RecordingEmvLink {
    bool isReleasedAudioResource() const override { return released; }
    void releaseSharedController() override { released = true; }
    bool released = false;
  } releasing;
  RecordingEmvDelegate listener;
  EmvDeviceController own(releasing);
  own.setDelegate(&listener);
  ASSERT_TRUE(own.startAudio());
  own.releaseAudioResource();
  own.releaseAudioResource();  // only once
  EXPECT_EQ(releasing.audioStops, 1);
  own.setDelegate(nullptr);
  // Removing the listener changes nothing yet; the controller still stands in audio mode over a
  // released link.
  EXPECT_EQ(own.getCurrentCommMode(), 1);
  // Setting a listener is the step that notices the release. The mode goes back to 0 and the
  // release mark is cleared, so audio has to be started again.
  own.setDelegate(&listener);  // the engine reports its resources gone: set up again
  EXPECT_EQ(own.getCurrentCommMode(), 0);
  EXPECT_EQ(own.getEmvDeviceState(), rivar::EmvDeviceState_CommLinkUninitialized);
  EXPECT_FALSE(own.objCmdTempData().isReleasedAudioResource);
  own.setDelegate(nullptr);
}

TEST_F(EmvStartUp, CurrentTimeIsMinutesSecondsAndMilliseconds) {
  const std::string before = EmvDeviceController::getCurrentTimeString();
  // The text has the form "mm:ss.mmm", nine characters without an hour.
  ASSERT_EQ(before.size(), 9u);
  EXPECT_EQ(before[2], ':');
  EXPECT_EQ(before[5], '.');
  advance(61.25);
  const std::string after = EmvDeviceController::getCurrentTimeString();
  const auto millis = [](const std::string& t) {
    return (std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3, 2))) * 1000 + std::stoi(t.substr(6, 3));
  };
  // Without an hour the text starts over at 60 minutes. From 59:30.000 the clock goes to
  // 00:31.250: 31250 - 3570000 + 3600000 = 61250, the same as without the wrap.
  EXPECT_EQ((millis(after) - millis(before) + 3600000) % 3600000, 61250);
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

// The controller on its Bluetooth link alone (audio stopped), the link brought up and lost at will.
class EmvBluetoothLinkTest : public EmvControllerTest {
 protected:
  void SetUp() override {
    EmvControllerTest::SetUp();
    // Scans and connects are refused in audio mode, so the audio link is given up before a test
    // begins.
    controller->stopAudio();
  }
  void linkUp() {
    link.btConnected = true;
    controller->onBTv4DeviceConnected();
    drain();
  }
  // Plays a loss from the radio's side: the flag goes down first, then the callback comes without
  // any details, and drain() runs what the controller queued.
  void linkLost() {
    link.btConnected = false;
    controller->onBTv4DeviceDisconnectedWithDict(nullptr);
    drain();
  }
  std::shared_ptr<platform::ble::Peripheral> peripheral = std::make_shared<platform::ble::Peripheral>();
};

class EmvReconnect : public EmvBluetoothLinkTest {
 protected:
  // The connection attempts made so far ("CONNECT <time-out>").
  Calls connects() {
    Calls out;
    // take() empties the whole record, so the other entries are lost to later checks. The prefix
    // must stand at position 0, which keeps "DISCONNECT" from counting as a connection attempt.
    for (const auto& s : link.take())
      if (s.rfind("CONNECT", 0) == 0) out.push_back(s);
    return out;
  }
};

TEST_F(EmvReconnect, SecondConnectWhileConnectingIsRefused) {
  controller->connectBTv4(peripheral, 2);
  controller->connectBTv4(peripheral, 15);
  drain();
  EXPECT_EQ(connects(), Calls{"CONNECT 5"});  // a time-out under 5 s becomes 5
  EXPECT_EQ(delegate.take(),
            Calls{"onError 53 EmvDeviceErrorType_IllegalStateException: Can only connect a single "
                  "BTv4 device at once."});
  linkUp();
  // Starting audio during the handshake would take the mode away from the connection being set up,
  // so it is refused with error 65.
  controller->startAudio();  // the handshake is still running: the radio owns the link
  drain();
  EXPECT_EQ(delegate.take(), Calls{"onError 65 EmvDeviceErrorType_InvalidFunctionInBTv4Mode"});
}

TEST_F(EmvReconnect, LossDuringTheHandshakeReconnectsUpToEightTimes) {
  // The eight rounds take about 21 seconds (8 times 2.65). A window of 60 keeps them all inside
  // the connect, where a loss is answered by a reconnect.
  controller->connectBTv4(peripheral, 60);
  EXPECT_EQ(connects(), Calls{"CONNECT 60"});
  for (int k = 1; k <= 8; ++k) {
    linkUp();
    advance(0.5);
    linkLost();
    advance(2.0);
    // The reconnect waits a little over two seconds after the loss, and uses its own time-out of
    // 10, not the 60 the application gave.
    EXPECT_EQ(connects(), Calls{}) << k;
    advance(0.15);
    EXPECT_EQ(connects(), Calls{"CONNECT 10"}) << k;
  }
  // The eight losses stay hidden from the application. It hears of the ninth, when no try is left,
  // as a plain disconnect.
  EXPECT_EQ(delegate.take(), Calls{});
  linkUp();
  linkLost();  // no reconnect left
  advance(3.0);
  EXPECT_EQ(connects(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{"onBTv4Disconnected"});
}

TEST_F(EmvReconnect, RadioErrorsWhileConnecting) {
  // Codes 0 and 1 are worth another try and stay silent until the tries are used up. Codes 2 and 6
  // count as a connect time-out. Codes 4 and 8 are ignored, and the attempt goes on in mode 3. The
  // others end it at once, which shows in mode 0.
  const struct {
    int code;
    bool retriesLeft;
    Calls reports;
    Calls connectsAfter;  // within 2.2 s
    int modeAfter;
  } cases[] = {
      {0, true, {}, {"CONNECT 10"}, 3},
      {1, true, {}, {"CONNECT 10"}, 3},
      {0, false, {"onError 62 EmvDeviceErrorType_BTv4FailToStart: Fail to connect (FIL1)."}, {}, 0},
      {1, false, {"onError 62 EmvDeviceErrorType_BTv4FailToStart: Fail to connect (SYS1)."}, {}, 0},
      {2, true, {"onBTv4ConnectTimeout"}, {}, 0},
      {6, true, {"onBTv4ConnectTimeout"}, {}, 0},
      {3, true, {"onError 62 EmvDeviceErrorType_BTv4FailToStart: 01"}, {}, 0},
      {4, true, {}, {}, 3},
      {5, true, {"onError 62 EmvDeviceErrorType_BTv4FailToStart: NotTheClassOfCBPeripheral."}, {}, 0},
      {7, true, {"onError 62 EmvDeviceErrorType_BTv4FailToStart: 03"}, {}, 0},
      {8, true, {}, {}, 3},
  };
  for (const auto& c : cases) {
    controller->connectBTv4(peripheral, 15);
    connects();
    // Using up the tries by hand saves playing eight losses to reach the final report.
    if (!c.retriesLeft) temp().connectRetryCountBTv4 = 0;
    controller->onBTv4Error(c.code);
    drain();
    EXPECT_EQ(delegate.take(), c.reports) << c.code;
    advance(2.2);
    EXPECT_EQ(connects(), c.connectsAfter) << c.code;
    EXPECT_EQ(controller->getCurrentCommMode(), c.modeAfter) << c.code;
    // Some rows leave an attempt or a reconnect under way. It is ended and its traces dropped, or
    // the next connect would be refused as a second one.
    controller->disconnectBTv4AndResetState("test");
    controller->setCommMode(0);
    drain();
    link.take();
    delegate.take();
  }
}

TEST_F(EmvReconnect, ScanRefusals) {
  // One refusal is reported per scan. With Bluetooth off and also unsupported, being off comes
  // first, and the user is asked to switch it on.
  const struct {
    const char* what;
    int mode;
    bool off, unsupported, connected;
    Calls reports;
  } cases[] = {
      {"audio mode", 1, false, false, false, {"onError 63 EmvDeviceErrorType_InvalidFunctionInAudioMode"}},
      {"classic radio mode",
       2,
       false,
       false,
       false,
       {"onError 64 EmvDeviceErrorType_InvalidFunctionInBTv2Mode"}},
      {"Bluetooth off", 0, true, true, false, {"onRequestEnableBluetoothInSettings"}},
      {"no Bluetooth LE", 0, false, true, false, {"onError 66 EmvDeviceErrorType_BTv4Unsupported"}},
      {"a reader connected", 3, false, false, true, {"onError 67 EmvDeviceErrorType_BTv4AlreadyConnected"}},
  };
  for (const auto& c : cases) {
    controller->setCommMode(c.mode);
    link.btOff = c.off;
    link.btUnsupported = c.unsupported;
    link.btConnected = c.connected;
    controller->scanBTv4({"M360"});
    drain();
    EXPECT_EQ(delegate.take(), c.reports) << c.what;
    EXPECT_EQ(link.scans, 0) << c.what;
    // A refused scan must not leave the scanning mark set, or a later time-out would be taken for
    // the end of a scan.
    EXPECT_FALSE(temp().isMonitoringBTv4) << c.what;
  }
}

TEST_F(EmvReconnect, ScanListsAndTimeOut) {
  controller->scanBTv4({"M360"}, 30);
  EXPECT_EQ(link.scans, 1);
  const Value one = Value(Value::Array{Value("M360-1")});
  const Value none = Value(Value::Array{});
  const struct {
    const char* what;
    Value found, connected;
    bool readerConnected;
    // A refresh is reported if either list has an entry and no reader of ours is connected. Two
    // empty lists tell the application nothing new.
    Calls reports;
  } refreshes[] = {
      {"a reader found", one, none, false, {"onBTv4DeviceListRefresh"}},
      {"one already connected to the phone", none, one, false, {"onBTv4DeviceListRefresh"}},
      {"both lists empty", none, none, false, {}},
      {"our reader connected", one, none, true, {}},
  };
  for (const auto& c : refreshes) {
    link.btConnected = c.readerConnected;
    controller->onBTv4DeviceListRefreshWithDict(
        Value::dict({{"foundPeripherals", c.found}, {"connectedPeripherals", c.connected}}));
    drain();
    EXPECT_EQ(delegate.take(), c.reports) << c.what;
  }
  link.btConnected = false;
  controller->onBTv4ScanTimeout_RSSI({}, {});
  drain();
  EXPECT_EQ(delegate.take(), Calls{"onBTv4ScanTimeout"});
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
  EXPECT_EQ(controller->getEmvDeviceState(), rivar::EmvDeviceState_CommLinkUninitialized);
  // The first time-out ended the scan and set the mode back to 0, so a late second one is dropped.
  controller->onBTv4ScanTimeout_RSSI({}, {});  // no scan running any more
  drain();
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(EmvReconnect, ConnectRefusals) {
  // Several rows set two obstacles at once and so fix the order of the checks: the mode, Bluetooth
  // switched off, a connected reader, a classic scan, and the missing peripheral last. Only that
  // last row leaves mode 3 behind; the earlier refusals keep the mode they found.
  const struct {
    const char* what;
    int mode;
    bool off, connected, classicScan, noPeripheral;
    Calls reports;
    int modeAfter;
  } cases[] = {
      {"audio mode",
       1,
       false,
       false,
       false,
       false,
       {"onError 63 EmvDeviceErrorType_InvalidFunctionInAudioMode"},
       1},
      {"classic radio mode",
       2,
       true,
       false,
       false,
       false,
       {"onError 64 EmvDeviceErrorType_InvalidFunctionInBTv2Mode"},
       2},
      {"Bluetooth off", 0, true, true, false, false, {"onRequestEnableBluetoothInSettings"}, 0},
      {"a reader connected",
       0,
       false,
       true,
       true,
       false,
       {"onError 67 EmvDeviceErrorType_BTv4AlreadyConnected"},
       0},
      {"a classic scan running",
       0,
       false,
       false,
       true,
       false,
       {"onError 64 EmvDeviceErrorType_InvalidFunctionInBTv2Mode: Can only monitor BTv2 or BTv4 at once."},
       0},
      {"no peripheral",
       0,
       false,
       false,
       false,
       true,
       {"onError 62 EmvDeviceErrorType_BTv4FailToStart: Peripheral is null."},
       3},
  };
  for (const auto& c : cases) {
    controller->setCommMode(c.mode);
    link.btOff = c.off;
    link.btConnected = c.connected;
    temp().isMonitoringBTv2 = c.classicScan;
    controller->connectBTv4(c.noPeripheral ? nullptr : peripheral, 15);
    drain();
    EXPECT_EQ(delegate.take(), c.reports) << c.what;
    EXPECT_EQ(connects(), Calls{}) << c.what;
    EXPECT_EQ(controller->getCurrentCommMode(), c.modeAfter) << c.what;
  }
}

// The reader is told with 802A, and the link is cut only later, between 0.55 and 0.65 seconds on.
// The delay leaves room for one resend, which is why "802A R" appears before "DISCONNECT".
TEST_F(EmvReconnect, DisconnectTellsTheReaderFirstAndResetsLater) {
  controller->connectBTv4(peripheral, 15);
  connects();
  link.btConnected = true;
  identified();
  controller->updateControllerState(rivar::EmvDeviceState_Idle);
  controller->stopAudio();  // the audio link is not the radio's: nothing happens
  EXPECT_EQ(controller->getCurrentCommMode(), 3);
  controller->disconnectBTv4();
  drain();
  EXPECT_EQ(link.take(), Calls{"802A"});
  advance(0.55);
  EXPECT_EQ(link.take(), Calls{"802A R"});  // the command's own resend
  advance(0.1);
  EXPECT_EQ(link.take(), Calls{"DISCONNECT"});
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
}

TEST_F(EmvReconnect, LossAfterTheConnectWindowIsAConnectTimeOut) {
  controller->connectBTv4(peripheral, 15);
  connects();
  // Eighteen seconds lie past the window of 15. The same loss inside the window would bring a
  // reconnect; here it is reported as a connect time-out and the mode returns to 0.
  advance(18.0);
  linkUp();  // late, and the handshake has not ended when the link goes
  advance(1.5);
  linkLost();
  advance(3.0);
  EXPECT_EQ(connects(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{"onBTv4ConnectTimeout"});
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

// A start-up the reader never answers, its link lost before or after the start-up time-out: the
// connect ends with one failure, nothing of it is left pending, and the next connect is made and
// comes up.
class EmvStartUpLoss : public EmvBluetoothLinkTest {};

TEST_F(EmvStartUpLoss, EitherOrderLeavesTheControllerFreeForTheNextConnect) {
  const Calls noResponse{"onError 62 EmvDeviceErrorType_BTv4FailToStart: Startup command no response"};
  // The start-up command is sent at once and again each second; its time-out comes 4 s after it.
  const struct {
    // The reconnect comes about two seconds after a loss, the start-up time-out four seconds after
    // the link. Lost at 2.5, the reconnect would be due after the time-out and is not made. Lost
    // at 1.0, it goes out at about 3 and is cut short by the time-out.
    const char* what;
    double lostAfter;  // seconds after the link came up; past the time-out: lost after it
    Calls reports;
  } cases[] = {
      {"lost, and the time-out before the reconnect", 2.5, noResponse},
      {"lost, and the time-out while the reconnect connects", 1.0, noResponse},
      {"the time-out, its link still up, then lost",
       4.5,
       {"onError 62 EmvDeviceErrorType_BTv4FailToStart: Startup command no response", "onBTv4Disconnected"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    controller->connectBTv4(peripheral, 15);
    linkUp();
    EXPECT_EQ(link.take(), (Calls{"CONNECT 15", "55"}));
    advance(c.lostAfter);
    linkLost();
    advance(10.0);  // past the time-out and any reconnect it left
    EXPECT_EQ(delegate.take(), c.reports);
    const Calls sent = link.take();
    // Whichever comes first, the loss or the time-out, the controller asks for the disconnect
    // once.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "DISCONNECT"), 1);
    // 2.0 is the time-out of 4 seconds less the two seconds before a reconnect: an earlier loss
    // still gets its attempt in.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "CONNECT 10"), c.lostAfter < 2.0 ? 1 : 0);
    // These marks are what would block the next connect: a connecting mark left set would have it
    // refused as a second one.
    EXPECT_FALSE(temp().isConnectingBTv4Device);
    EXPECT_EQ(temp().connectRetryCountBTv4, 0);
    EXPECT_EQ(controller->getCurrentCommMode(), 0);

    controller->connectBTv4(peripheral, 15);
    drain();
    // No refusal and no late report from the failed attempt; the second connect runs the full
    // handshake to its end.
    EXPECT_EQ(delegate.take(), Calls{});
    linkUp();
    EXPECT_EQ(link.take(), (Calls{"CONNECT 15", "55"}));
    receive(Value::dict({{"SwitchAPI_isBT0x66StartUpResponse", true}}));
    reply("5001", "D30105");
    EXPECT_EQ(delegate.take(), Calls{"onBTv4Connected"});
    // Ended for the next case as a disconnect does.
    controller->disconnectBTv4();
    // disconnectBTv4() tells the reader first and cuts the link about 0.6 seconds later, so the
    // second passes before the loss is played.
    advance(1.0);
    linkLost();
    EXPECT_EQ(delegate.take(), Calls{"onBTv4Disconnected"});
    link.take();
  }
}

}  // namespace
}  // namespace lumo::testing
