// The integrated controller's exchange with a reader on a recording link, on the virtual clock:
// sends, tries and time-outs, block transfers both ways, channel ACKs and NACKs, repeated and
// damaged frames, and the reply check's errors.
#include <gtest/gtest.h>

#include "readers/rivar/integrated/EmvTestSupport.h"

namespace lumo::testing {
namespace {

using rivar::EmvDeviceState_Idle;
using rivar::EmvDeviceState_WaitingForResponse;

// Tests on this fixture follow one pattern: start a command or feed in a frame or engine event,
// drain the queued work, then compare what the link sent and what the delegate heard. take()
// empties its list, so each expectation covers what happened since the take before it. The records
// outlive take(), which is why records.back() can still be read after it.
class EmvExchange : public EmvControllerTest {
 protected:
  void SetUp() override {
    EmvControllerTest::SetUp();
    identified();
  }
};

// ---- sends, tries, time-outs ----

TEST_F(EmvExchange, SilentReaderGetsTheCommandsTriesThenItsTimeOut) {
  const struct {
    const char* what;
    const char* name;
    // Sends in total, the first one included: 4 means one plain frame and three marked " R".
    int sends;
    double wait;
    // Null means that the delegate must hear nothing when the tries run out, as with the forced
    // disconnect.
    const char* report;
    double playTime;
    // Tells apart two rows that send the same 0x8000 command: the presence check waits 0.45 s a
    // try, the full device information 2.0 s.
    const char* deviceInfoType = "";
  } cases[] = {
      {"a command", "HostCmd_GetKsn_0x8238", 4, 2.0,
       "onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond", 0.0},
      {"start EMV", "HostCmd_StartEmv_0x8200", 3, 3.0,
       "onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond", 0.0},
      {"card check", "HostCmd_CheckCardMode_0x8100", 4, 2.0, "onReturnCheckCardResult 35", 0.0},
      {"forced disconnect", "HostCmd_ForceDisconnectBT_0x802A", 2, 0.3, nullptr, 0.0},
      // The wait starts as the frame starts playing: the reader cannot answer before it has heard it.
      {"a frame playing 1.5 s", "HostCmd_GetKsn_0x8238", 4, 3.5,
       "onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond", 1.5},
      // The presence check asks quickly and answers "not here" instead of an error.
      {"presence check", "HostCmd_GetDeviceInfo_0x8000", 4, 0.45, "onReturnDeviceHere no", 0.0,
       "isDeviceHere"},
      {"device information", "HostCmd_GetDeviceInfo_0x8000", 4, 2.0,
       "onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond", 0.0, "getDeviceInfo"},
  };
  for (const auto& c : cases) {
    link.playTime = c.playTime;
    // Written for each row, the empty string included, so that a type set for one row cannot
    // change the waits of the next.
    temp().allCommandDataDict[rivar::kKey_AllCommandData_getDeviceInfoType] = c.deviceInfoType;
    ASSERT_TRUE(controller->sendCommand(c.name, {})) << c.what;
    drain();
    // Read from the record before the loop, because the repeats must carry the same command ID, as
    // in "8238 R".
    const std::string id = link.records.back().getString("apiCommandID");
    EXPECT_EQ(link.take().size(), 1u) << c.what;
    EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_WaitingForResponse) << c.what;
    advance(0.01);  // each check runs just after its deadline
    for (int k = 1; k < c.sends; ++k) {
      // Half a wait must stay silent and the second half must bring one repeat. With a 2.0 s wait
      // the link is looked at 1.01 s and 2.01 s after the send, so a repeat that came early or
      // late would fail.
      advance(c.wait / 2);
      EXPECT_EQ(link.take(), Calls{}) << c.what << " " << k;
      advance(c.wait / 2);
      EXPECT_EQ(link.take(), Calls{id + " R"}) << c.what << " " << k;
    }
    EXPECT_EQ(delegate.take(), Calls{}) << c.what;
    // The last send gets a full wait of its own, and then comes the report instead of another
    // repeat. For four sends at 2.0 s the error is due at 8 s and looked for at 8.06 s.
    advance(c.wait + 0.05);
    EXPECT_EQ(link.take(), Calls{}) << c.what;
    Calls heard = delegate.take();
    // The delegate's list holds just the callback's name, so the answer is added from its record.
    // The default of true makes a missing flag read as "yes", which fails the row.
    if (!heard.empty() && heard.back() == "onReturnDeviceHere")
      heard.back() += delegate.records.back().getBool(rivar::kKey_Wrapper_BoolStatus1, true) ? " yes" : " no";
    EXPECT_EQ(heard, c.report ? Calls{c.report} : Calls{}) << c.what;
    EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle) << c.what;
    identified();  // the time-out forgets the reader
  }
}

// The firmware-update command keeps the tries and wait it was given; over Bluetooth LE its writes
// go without response.
TEST_F(EmvExchange, UpdateCommandKeepsItsOwnResendRule) {
  temp().communicationMode = 3;
  // A count of 2 means two sends in all, not two repeats, each with its own wait of 10 s.
  controller->OTA_Generic_Internal(Value::dict(
      {{"otaData_EmvDevice", "DF2F0102"}, {"otaData_resendCount", 2}, {"otaData_resendTimeout", 10}}));
  drain();
  EXPECT_EQ(link.take(), Calls{"8300"});
  // Read with a default of true, so a record without the field fails too. The repeat below has to
  // carry the same setting as the first write.
  EXPECT_FALSE(link.records.back().getBool("isWithResponse", true));
  // Nothing at 9.9 s, the repeat by 10.1 s, and the error by 20.2 s, once the second wait has also
  // run out.
  advance(9.9);
  EXPECT_EQ(link.take(), Calls{});
  advance(0.2);
  EXPECT_EQ(link.take(), Calls{"8300 R"});
  EXPECT_FALSE(link.records.back().getBool("isWithResponse", true));
  advance(10.1);
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{"onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond"});
}

// The two-tone presence probe sends no frame: the tones play once, and a reader that stays silent
// for 1.9 s (after the tones) is not there.
TEST_F(EmvExchange, ToneProbePlaysOnceThenAnswersNotHere) {
  temp().deviceProductDict[rivar::kKey_CmdNameAfterInitCmd] = "HostCmd_IsDeviceHere_Freq_9000and5000";
  // The silent wait counts from the end of the tones: 0.9 + 1.9 = 2.8 s. So nothing may be
  // reported at 2.7 s, and the answer must be there at 2.9 s.
  link.playTime = 0.9;
  ASSERT_TRUE(controller->sendCommand("HostCmd_IsDeviceHere_Freq_9000and5000", {}));
  drain();
  EXPECT_EQ(link.take(), Calls{"TONES"});
  advance(2.7);
  EXPECT_EQ(delegate.take(), Calls{});
  advance(0.2);
  EXPECT_EQ(link.take(), Calls{});
  ASSERT_EQ(delegate.take(), Calls{"onReturnDeviceHere"});
  EXPECT_FALSE(delegate.records.back().getBool(rivar::kKey_Wrapper_BoolStatus1, true));
  EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle);
}

// The 20 s at the end outlast the 8 s that four unanswered tries of this command would take, so a
// timer left running after the reply would show up as a repeat or an error.
TEST_F(EmvExchange, AReplyEndsTheCommandAndItsTimeOut) {
  controller->getKsn();
  drain();
  EXPECT_EQ(link.take(), Calls{"8238"});
  reply("0239", "DF0603112233");
  EXPECT_EQ(delegate.take(), Calls{"onReturnKsn"});
  advance(20.0);
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle);
}

// While a command waits, the gate looks at the state before the name, so the unknown name gets the
// same error 53 as the second getKsn. Once the reply has made the controller idle, the same name
// gets as far as the lookup and fails with error 55. The refusals must not disturb the waiting
// command, whose onReturnKsn still arrives.
TEST_F(EmvExchange, GateRefusesWhileWaitingAndUnknownNames) {
  controller->getKsn();
  drain();
  controller->getKsn();
  EXPECT_FALSE(controller->sendCommand("HostCmd_NoSuchThing_0x8FFF", {}));
  reply("0239", "");
  EXPECT_EQ(delegate.take(), (Calls{"onError 53 EmvDeviceErrorType_IllegalStateException",
                                    "onError 53 EmvDeviceErrorType_IllegalStateException", "onReturnKsn"}));
  EXPECT_FALSE(controller->sendCommand("HostCmd_NoSuchThing_0x8FFF", {}));
  drain();
  EXPECT_EQ(delegate.take(), Calls{"onError 55 EmvDeviceErrorType_CommError: Err_URCID_1"});
}

// Each refusal of the send gate, in the order the gate checks: nothing goes out, the caller hears why.
TEST_F(EmvExchange, GateRefusals) {
  // Some rows break more than one condition to fix which check wins. With the microphone denied
  // and the reader unknown, the microphone error is heard; with Bluetooth off and the reader
  // unknown, the request to open the Bluetooth settings is.
  const struct {
    const char* what;
    int mode;
    bool microphone, bluetoothOff, readerKnown;
    int state;
    const char* report;
  } cases[] = {
      {"audio without the microphone", 1, false, false, true, 1,
       "onError 70 ErrorType_AudioRecordingPermissionDenied"},
      {"audio without the microphone, reader not yet identified", 1, false, false, false, 1,
       "onError 70 ErrorType_AudioRecordingPermissionDenied"},
      {"no link chosen", 0, true, false, true, 1, "onError 54 EmvDeviceErrorType_CommLinkUninitialized"},
      {"Bluetooth LE switched off", 3, true, true, false, 1, "onRequestEnableBluetoothInSettings"},
      {"link not initialised", 1, true, false, true, 0,
       "onError 54 EmvDeviceErrorType_CommLinkUninitialized"},
  };
  for (const auto& c : cases) {
    controller->setCommMode(c.mode);
    link.microphoneAllowed = c.microphone;
    link.btOff = c.bluetoothOff;
    // Set after the mode, so that the row's own state is in force when sendCommand runs, whatever
    // setCommMode did to it.
    controller->updateControllerState(c.state);
    if (c.readerKnown)
      identified();
    else
      temp().deviceProductDict = Value(Value::Dict{});
    // A refusal shows in two ways: the false result at once, and a single delegate callback, which
    // is looked for after the drain.
    EXPECT_FALSE(controller->sendCommand("HostCmd_GetKsn_0x8238", {})) << c.what;
    drain();
    EXPECT_EQ(link.take(), Calls{}) << c.what;
    EXPECT_EQ(delegate.take(), Calls{c.report}) << c.what;
  }
}

// ---- host block transfer ----

TEST_F(EmvExchange, LongCommandGoesInBlocksAfterTheReadersAck) {
  // The 294 data bytes and 6 bytes of framing make 300, which are cut into blocks of 256 and 44.
  // Blocks are numbered from 0 and shown with the last index, so "0/1" is the first of two.
  ASSERT_TRUE(controller->sendCommand("HostCmd_UpdateTerminalSetting_0x8272", Bytes(294, 0x11)));
  drain();
  EXPECT_EQ(link.take(), Calls{"8272 0/1"});
  EXPECT_EQ(link.records.back()["apiCommandData"].asBytes().size(), 256u);
  // The second block is held back until the reader has acknowledged the first.
  readerAck(0, 1);
  EXPECT_EQ(link.take(), Calls{"8272 1/1"});
  EXPECT_EQ(link.records.back()["apiCommandData"].asBytes().size(), 44u);
  // The ACK of the last block leaves the controller idle with nothing more to send, so a new
  // command may follow without waiting for a reply frame.
  readerAck(1, 1);
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle);
}

TEST_F(EmvExchange, CommandTooLongForSixteenBlocksIsRefused) {
  // With 16-byte blocks, sixteen of them hold 256 bytes, while 300 data bytes and 6 of framing
  // need 306.
  identified(16);
  // sendCommand still returns true, because the length is judged after the gate. The caller learns
  // of the refusal from the delegate, and not even the first block goes out.
  ASSERT_TRUE(controller->sendCommand("HostCmd_UpdateTerminalSetting_0x8272", Bytes(300, 0x11)));
  drain();
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{"onError 46 EmvDeviceErrorType_InvalidInput: Command data too long."});
}

// Reasons 1, 2 and 7 each bring a repeat at once, without waiting for the time-out. The first send
// and three repeats use up the same four sends that a silent reader gets.
TEST_F(EmvExchange, ReaderNacks) {
  controller->getKsn();
  drain();
  link.take();
  readerNack(1);
  EXPECT_EQ(link.take(), Calls{"8238 R"});
  EXPECT_EQ(temp().sendTryLeft, 3);
  readerNack(2);
  readerNack(7);
  EXPECT_EQ(link.take(), (Calls{"8238 R", "8238 R"}));
  readerNack(3);  // no try left: nothing goes out, and the controller is idle
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle);
  // This is the fifth NACK in a row, and the one that is reported, as ERROR N5. The fourth had
  // already made the controller idle without telling the delegate.
  readerNack(2);
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{"onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond (ERROR N5)"});
  // The next command goes out and is answered.
  controller->getKsn();
  // Neither the spent tries nor the run of NACKs may carry over: this command starts afresh,
  // without the " R" mark.
  drain();
  EXPECT_EQ(link.take(), Calls{"8238"});
  reply("0239", "");
  EXPECT_EQ(delegate.take(), Calls{"onReturnKsn"});
}

TEST_F(EmvExchange, NackAskingForABlockSendsItAgain) {
  ASSERT_TRUE(controller->sendCommand("HostCmd_UpdateTerminalSetting_0x8272", Bytes(294, 0x11)));
  drain();
  readerAck(0, 1);
  link.take();
  // Reason 6 names the block it wants, here index 1 with last index 1. That block goes out again
  // without the " R" mark that a repeated whole command carries.
  readerNack(6, 1, 1);
  EXPECT_EQ(link.take(), Calls{"8272 1/1"});
}

TEST_F(EmvExchange, AnAckEndsARowOfNacks) {
  // Four NACKs recovered from in a long transfer are not five in a row.
  ASSERT_TRUE(controller->sendCommand("HostCmd_UpdateTerminalSetting_0x8272", Bytes(294, 0x11)));
  drain();
  // Block 0 goes out five times in all, once at first and once for each of these four NACKs. If
  // the ACK that follows did not clear the count, the next NACK would be the fifth and end in an
  // error.
  for (int k = 0; k < 4; ++k) readerNack(6, 0, 1);
  readerAck(0, 1);
  readerNack(6, 1, 1);
  EXPECT_EQ(link.take(),
            (Calls{"8272 0/1", "8272 0/1", "8272 0/1", "8272 0/1", "8272 0/1", "8272 1/1", "8272 1/1"}));
  EXPECT_EQ(delegate.take(), Calls{});
}

// ---- reply blocks ----

class EmvReplyBlocks : public EmvExchange {
 protected:
  // A device-information reply cut in three blocks.
  std::vector<Bytes> blocks() {
    // Makes the 0x0001 reply count as full device information rather than as the answer to a
    // presence check.
    temp().allCommandDataDict[rivar::kKey_AllCommandData_getDeviceInfoType] = "getDeviceInfo";
    // The data is 4 + 53 + 3 = 60 bytes, and with 6 of framing the frame has 66, cut into 20, 20
    // and 26. The cuts ignore field borders, so the fields can be read only after joining. The
    // closing D5 field holds 31, the ASCII "1" that is later expected as applicationVersion.
    const Bytes frame = apiFrame("0001", "D3020501DF1232" + std::string(100, 'A') + "D501" + "31");
    return {Bytes(frame.begin(), frame.begin() + 20), Bytes(frame.begin() + 20, frame.begin() + 40),
            Bytes(frame.begin() + 40, frame.end())};
  }
};

TEST_F(EmvReplyBlocks, ArrivalOrders) {
  const struct {
    const char* what;
    // The indices of the blocks in order of arrival. A number left out is a lost block, a doubled
    // one a block sent twice.
    std::vector<int> order;
    Calls sends;
    // How often the joined reply reaches the delegate. A repeated block is acknowledged again but
    // must not be added twice, so that row still decodes once.
    int decodes;
    Calls later;  // sent when the reader stays silent after the last block
  } cases[] = {
      {"in order", {0, 1, 2}, {"ACK 0/2", "ACK 1/2", "ACK 2/2"}, 1, {}},
      {"a gap", {0, 2}, {"ACK 0/2", "NACK 6 1/2"}, 0, {"NACK 6 1/2"}},
      {"a repeat", {0, 1, 1, 2}, {"ACK 0/2", "ACK 1/2", "ACK 1/2", "ACK 2/2"}, 1, {}},
      {"a repeat, then silence", {0, 0}, {"ACK 0/2", "ACK 0/2"}, 0, {"NACK 6 1/2"}},
  };
  for (const auto& c : cases) {
    // Drops the pieces that an unfinished row leaves behind. blocks() comes afterwards because it
    // also sets the information type, which must hold whatever the reset clears.
    controller->resetEmvDeviceController(false);
    const auto parts = blocks();
    for (int i : c.order) receive(block(parts[static_cast<size_t>(i)], i, 2));
    EXPECT_EQ(link.take(), c.sends) << c.what;
    // One wait of reader silence. An unfinished reply has its missing block asked for here, even
    // where no gap was seen on arrival, as after {0, 0}; a finished reply must send nothing.
    advance(2.0);
    EXPECT_EQ(link.take(), c.later) << c.what;
    const Calls events = delegate.take();
    EXPECT_EQ(static_cast<int>(std::count(events.begin(), events.end(), "onReturnDeviceInfo")), c.decodes)
        << c.what;
    if (c.decodes) {
      EXPECT_EQ(delegate.records.back()[rivar::kKey_Wrapper_DictData].getString("applicationVersion"), "1")
          << c.what;
    }
  }
}

TEST_F(EmvReplyBlocks, AReplyCutByAResetIsNotReported) {
  const auto parts = blocks();
  receive(block(parts[0], 0, 2));
  controller->resetEmvDeviceController(false);
  // After the reset nothing is held, so blocks 1 and 2 both bring a request for block 0. They must
  // not be joined to the piece received before the reset.
  receive(block(parts[1], 1, 2));
  receive(block(parts[2], 2, 2));
  EXPECT_EQ(link.take(), (Calls{"ACK 0/2", "NACK 6 0/2", "NACK 6 0/2"}));
  advance(20.0);  // nor does a wait for the stray pieces' missing block report anything later
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{});
}

// Once the first block has come, silence brings requests for block 1 in place of repeats of the
// command. There are three, 2 s apart, and a fourth silent wait ends in the usual no-response
// error.
TEST_F(EmvReplyBlocks, MissingBlockIsAskedForThenTheWaitEnds) {
  controller->getDeviceInfo();
  drain();
  link.take();
  const auto parts = blocks();
  receive(block(parts[0], 0, 2));
  EXPECT_EQ(link.take(), Calls{"ACK 0/2"});
  advance(0.01);
  for (int k = 0; k < 3; ++k) {
    advance(2.0);
    EXPECT_EQ(link.take(), Calls{"NACK 6 1/2"}) << k;
  }
  advance(2.0);
  EXPECT_EQ(delegate.take(), Calls{"onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond"});
  // The error also ends the wait for the block, so no further request may follow.
  advance(10.0);
  EXPECT_EQ(link.take(), Calls{});
}

TEST_F(EmvReplyBlocks, BlockIndexBeyondTheLastIsRefused) {
  // The arguments are the data, the index and the last index, so 3 of 2 and 1 of 0 both lie past
  // the end. The answer is reason 2 with 0/0, not the reason 6 that asks for a missing block.
  receive(block(hex("0102030405"), 3, 2));
  receive(block(hex("0102030405"), 1, 0));
  EXPECT_EQ(link.take(), (Calls{"NACK 2 0/0", "NACK 2 0/0"}));
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(EmvExchange, DamagedFramesAreNacked) {
  const struct {
    const char* error;
    const char* sent;
  } cases[] = {{"ChannelValidationError_Crc", "NACK 1 0/0"},
               {"ChannelValidationError_Length", "NACK 2 0/0"},
               {"ChannelValidationError_Format", "NACK 2 0/0"}};
  for (const auto& c : cases) {
    // The frame comes in already marked as damaged by the channel layer, with an error name and no
    // data. A failed CRC is answered with reason 1, a wrong length or format with reason 2, and
    // the delegate is not told.
    receive(Value::dict({{"ChannelValidationError", c.error}}));
    EXPECT_EQ(link.take(), Calls{c.sent}) << c.error;
  }
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(EmvExchange, EngineFrameErrorsAndTheCommandsTimeOut) {
  const struct {
    int event;
    const char* report;
    // Whether the command's time-out is still armed after the event: the CRC error ends it, while
    // the two format errors are reported and leave it running.
    bool timerKept;
  } cases[] = {{12, "onError 55 EmvDeviceErrorType_CommError: CRC", false},
               {13, "onError 55 EmvDeviceErrorType_CommError: Command format error 1.", true},
               {14, "onError 55 EmvDeviceErrorType_CommError: Command format error 2.", true}};
  for (const auto& c : cases) {
    controller->getKsn();
    drain();
    link.take();
    controller->onEvent(c.event);
    drain();
    EXPECT_EQ(delegate.take(), Calls{c.report}) << c.event;
    EXPECT_EQ(temp().timerInfoDict.armed, c.timerKept) << c.event;
    // Clears what events 13 and 14 leave armed; the gate refuses the next row's getKsn while a
    // command is still waiting.
    controller->ResetTimerAndResetTempData();
  }
}

TEST_F(EmvExchange, EngineAudioEventsAndWhatTheyLeave) {
  const struct {
    int event;
    Calls reports;
    // Mode 0 means that no link is chosen any more. The failed starts, events 1, 2 and 11, fall
    // back to it, and the other events keep audio, mode 1.
    int modeAfter;
    bool timerKept;
    int audioStops;
  } cases[] = {
      {0, {"onAudioNoDeviceDetected"}, 1, false, 0},
      {1, {"onError 60 EmvDeviceErrorType_AudioFailToStart: Initialization fail"}, 0, false, 0},
      {2, {"onError 60 EmvDeviceErrorType_AudioFailToStart: Err_FTS_1"}, 0, false, 0},
      {3, {}, 1, false, 0},
      {4, {}, 1, true, 0},
      {5, {"onAudioInterrupted"}, 1, true, 0},
      {6, {"onError 54 EmvDeviceErrorType_AudioNotYetStarted: Err_FTS_2"}, 1, false, 0},
      {7, {"onError 54 EmvDeviceErrorType_AudioNotYetStarted: Err_FTS_3"}, 1, false, 0},
      {8, {}, 1, false, 0},
      {9, {}, 1, true, 0},
      {10, {"onError 57 EmvDeviceErrorType_Unknown: Err_UKN_4"}, 1, false, 0},
      {11, {"onError 71 ErrorType_AudioFailToStart_OtherAudioIsPlaying"}, 0, false, 1},
      {15, {}, 1, true, 0},
  };
  for (const auto& c : cases) {
    controller->getKsn();
    drain();
    link.take();
    // The link keeps a running total of stops, so the row is judged by the difference.
    const int stopsBefore = link.audioStops;
    controller->onEvent(c.event);
    drain();
    EXPECT_EQ(delegate.take(), c.reports) << c.event;
    EXPECT_EQ(controller->getCurrentCommMode(), c.modeAfter) << c.event;
    EXPECT_EQ(temp().timerInfoDict.armed, c.timerKept) << c.event;
    EXPECT_EQ(link.audioStops - stopsBefore, c.audioStops) << c.event;
    controller->ResetTimerAndResetTempData();
    controller->startAudio();  // the link is back for the next row
    identified();
  }
}

TEST_F(EmvExchange, BadApiFramesEndInErrorsNamingTheFault) {
  Bytes badCrc = apiFrame("0239", "DF0603112233");
  // One flipped bit in the last byte spoils the check and leaves the length right.
  badCrc.back() ^= 0x01;
  Bytes shortFrame = apiFrame("0239", "DF0603112233");
  // With the last byte gone the check cannot match either, yet the error expected is the length:
  // it is judged before the check.
  shortFrame.pop_back();
  // The two TLV rows are built by apiFrame, so their outer length and check are right and the
  // fault lies in the data. DF0609 announces 9 bytes where 3 follow, and the other row ends in
  // half a tag.
  const struct {
    const char* what;
    Bytes frame;
    const char* report;
  } cases[] = {
      {"check", badCrc, "onError 55 EmvDeviceErrorType_CommError - ApiCmdValidationError_Crc"},
      {"length", shortFrame, "onError 55 EmvDeviceErrorType_CommError - ApiCmdValidationError_Length"},
      {"under 6 bytes", hex("0239"),
       "onError 55 EmvDeviceErrorType_CommError - ApiCmdValidationError_Length"},
      {"TLV past the data", apiFrame("0239", "DF0609112233"),
       "onError 55 EmvDeviceErrorType_CommError - DeviceResult_GetKsn_0x0239: TLV data"},
      {"tag off the end", apiFrame("0239", "DF0603112233DF"),
       "onError 55 EmvDeviceErrorType_CommError - DeviceResult_GetKsn_0x0239: TLV data"},
      {"unknown ID", apiFrame("0777", ""),
       "onError 55 EmvDeviceErrorType_CommError: Command not available, please update API."},
  };
  for (const auto& c : cases) {
    controller->getKsn();
    drain();
    link.take();
    receive(block(c.frame));
    EXPECT_EQ(delegate.take(), c.report ? Calls{c.report} : Calls{}) << c.what;
    EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle) << c.what;
    // Longer than the 8 s of the command's four tries, so a time-out still armed after the error
    // would be heard here.
    advance(10.0);
    EXPECT_EQ(delegate.take(), Calls{}) << c.what;  // no time-out on top
  }
}

TEST_F(EmvExchange, RepeatedFrameIsAcknowledgedAndHandledOnce) {
  // Both copies are answered with 8111, so a reader that lost the first answer still gets one, but
  // the delegate is asked for the time once.
  reply("0110", "");
  reply("0110", "", 0x00, true);
  EXPECT_EQ(link.take(), (Calls{"RSP 8111", "RSP 8111"}));
  EXPECT_EQ(delegate.take(), Calls{"onRequestTerminalTime"});
}

TEST_F(EmvExchange, PowerOffNoticeIsOnlyLogged) {
  controller->getKsn();
  drain();
  link.take();
  // This frame comes in while GetKsn is waiting and does not count as its reply: the state stays
  // at waiting, so the real answer can still be taken.
  reply("0010", "");
  EXPECT_EQ(link.take(), Calls{});
  EXPECT_EQ(delegate.take(), Calls{});
  EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_WaitingForResponse);
}

TEST_F(EmvExchange, LargeDataIsAnnouncedOncePerTransaction) {
  // The value has 0x20 = 32 bytes, written as 64 digits, which makes a 41-byte frame in blocks of
  // 20 and 21.
  const Bytes frame = apiFrame("0248", "DF3B20" + std::string(64, '1'));
  const std::vector<Bytes> parts{Bytes(frame.begin(), frame.begin() + 20),
                                 Bytes(frame.begin() + 20, frame.end())};
  for (int round = 0; round < 2; ++round) {
    receive(block(parts[0], 0, 1));
    receive(block(parts[1], 1, 1));
  }
  const Calls events = delegate.take();
  // Both rounds belong to one transaction, so the announcement comes once while the request itself
  // is passed on each time. The events are counted, not compared as a list, because others may
  // come in between.
  EXPECT_EQ(std::count(events.begin(), events.end(), "onOnlineProcessDataDetected DF3B"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "onRequestOnlineProcess " + std::string(64, '1')), 2);
}

}  // namespace
}  // namespace lumo::testing
