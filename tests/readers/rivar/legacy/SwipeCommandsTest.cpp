// The swipe reader's commands: the frame each one plays, and the argument checks that refuse it.
#include <functional>

#include "platform/audio/AudioSession.h"
#include "platform/core/Application.h"
#include "platform/core/NotificationCenter.h"
#include "readers/rivar/legacy/SwipeTestSupport.h"
#include "readers/rivar/link/GA_CommandFormatBuilder.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"

namespace lumo::testing {
namespace {

using namespace rivar;

using platform::Value;
using rivar::DUriredIzavorudez;

class SwipeCommandsTest : public SwipeControllerTest {};

TEST_F(SwipeCommandsTest, FramesPlayed) {
  // The length group counts payload bytes: 00003030000123 is 7 bytes, hence 07. The APDU frame has
  // FF there instead and carries its real length inside the payload, 0002 for 00A4. In the generic
  // frame, 0011 is 17 bytes: 2 of set ID, 4 of parameters, 8 of key and 3 of check value. Master
  // key lengths 24 and 40 are both ends of the accepted range; 23 and 41 are refused in
  // ArgumentErrorsSendNothing.
  const struct {
    const char* name;
    std::function<bool(DUriredIzavorudez&)> send;
    std::vector<std::string> groups;  // command, length, payload (generic: head, length, set ID, payload)
  } cases[] = {
      {"serial", [](auto& c) { return c.getRUzovedKsn(); }, {"02", "02", "0000"}},
      {"firmware", [](auto& c) { return c.getFirmwareVersion(); }, {"00", "02", "0000"}},
      {"battery", [](auto& c) { return c.getBatteryVoltage(); }, {"09", "02", "0000"}},
      {"swipe with order and serial",
       [](auto& c) { return c.startRUzoved_dataInHex("3030", "000123"); },
       {"1C", "07", "00003030000123"}},
      {"swipe without data",
       [](auto& c) { return c.startRUzoved_dataInHex("3030", ""); },
       {"1C", "04", "00003030"}},
      {"odd data gains a leading 0",
       [](auto& c) { return c.startRUzoved_dataInHex("3030", "123"); },
       {"1C", "06", "000030300123"}},
      {"plain swipe", [](auto& c) { return c.startRUzoved(); }, {"07", "03", "000000"}},
      {"four working keys, the fourth without its usage byte",
       [](auto& c) {
         // The payload has the key count 04 as its third byte. The first three keys follow as
         // usage byte, key and check value, with usages 00, 01 and 02; the fourth has only key and
         // check value. That makes 3 + 3 * 3 + 2 = 14 bytes, the 0E of the length group.
         return c.startRUzoved_encWorkingKeys_kcvOfWorkingKeys(4, {"11", "22", "33", "44"},
                                                               {"AA", "BB", "CC", "DD"});
       },
       {"07", "0E",
        "000004"
        "0011AA"
        "0122BB"
        "0233CC"
        "44DD"}},
      {"amount 0.01",
       [](auto& c) {
         // The amount goes out in hundredths, with at least three digits, filled on the left with
         // F to eight: 0.01 becomes 001 and then FFFFF001.
         return c.startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys("0.01", 0, 0, {}, {});
       },
       {"1E", "08", "0000FFFFF0010000"}},
      {"amount 12.5",
       [](auto& c) {
         // A missing second decimal is supplied: 12.5 becomes 1250 and then FFFF1250.
         return c.startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys("12.5", 0, 0, {}, {});
       },
       {"1E", "08", "0000FFFF12500000"}},
      {"PIN entry mode 2", [](auto& c) { return c.startPINEntry(2); }, {"10", "03", "000002"}},
      {"key location 12 has no key",
       [](auto& c) { return c.sendPINKeyLocation(12); },
       {"20", "03", "000000"}},
      {"key location 0", [](auto& c) { return c.sendPINKeyLocation(0); }, {"20", "03", "000001"}},
      {"master key 24",
       [](auto& c) { return c.setMasterKey_masterKeyLength("0102", 24); },
       {"1F", "04", "00000102"}},
      {"master key 40",
       [](auto& c) { return c.setMasterKey_masterKeyLength("0102", 40); },
       {"1F", "04", "00000102"}},
      {"APDU length marked FF", [](auto& c) { return c.exchangeAPDU("00A4"); }, {"1B", "FF", "0000000200A4"}},
      {"master key with working keys",
       [](auto& c) {
         // The check value is passed with four bytes, but its first three are sent, AABBCC.
         return c.setMasterKey_keyLength_encWorkingKeys_kcvOfWorkingKeys(1, 8, {"1122334455667788"},
                                                                         {"AABBCCDD"});
       },
       {"22FF0000", "0011", "0004",
        "01080100"
        "1122334455667788"
        "AABBCC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has to start from idle, since a command still waiting for its answer would make
    // the next one be refused. The reports of the stop are dropped so they do not mix with those
    // checked below.
    controller().stopRUzoved();
    drain();
    delegate.take();
    ASSERT_TRUE(c.send(controller()));
    // The frame can be read as soon as the call returns; the drain further down is for the
    // delegate's reports.
    std::vector<std::string> groups = sentGroups();
    // Just the leading groups are compared, so what follows the payload is ignored. The size is
    // checked first because the resize would otherwise fill up a short list with empty strings.
    ASSERT_GE(groups.size(), c.groups.size());
    groups.resize(c.groups.size());
    EXPECT_EQ(groups, c.groups);
    drain();
    // A key location, command 20, is sent without announcing a wait for the device; the other
    // commands in the table announce it.
    EXPECT_EQ(delegate.take(), c.groups[0] == "20" ? Calls{} : Calls{"waitingForDevice"});
  }
}

// Encryption settings travel as a generic frame whose payload is encrypted under the transport key:
// TLV 01, 02, 03, 04, 05 and 08, each only when the settings call for it.
TEST_F(SwipeCommandsTest, TextSearchFindsNothingForAnEmptyOrMissingText) {
  // The text holds "cd" at 2 and at 4, and the first place counts. An empty search text gives -1,
  // unlike std::string::find, which would return 0.
  const std::string text = "abcdcd";
  EXPECT_EQ(DUriredIzavorudez::indexOf("cd", &text), 2);
  EXPECT_EQ(DUriredIzavorudez::indexOf("", &text), -1);
  EXPECT_EQ(DUriredIzavorudez::indexOf("cd", nullptr), -1);
}

TEST_F(SwipeCommandsTest, EncryptionSettingsPayload) {
  // TLV 01 holds method, key source and padding, each sent one higher than its setting, then the
  // MAC length, or 08 when none is given. In the first case 4, 1, 0 and MAC length 4 become 05 02
  // 01 04, followed by the data as TLV 04. A working key and its check value share TLV 03: 8 + 3
  // bytes give the length 0B. Key usage 2 is sent as 03 in TLV 08.
  const struct {
    const char* name;
    Value settings;
    const char* payload;
  } cases[] = {
      {"MAC of 4 bytes",
       Value::dict({{"encryptionMethod", 4},
                    {"encryptionKeySource", 1},
                    {"encryptionPaddingMethod", 0},
                    {"macLength", 4},
                    {"data", "00"}}),
       "01 04 05 02 01 04 04 01 00"},
      {"random number and initial vector",
       Value::dict({{"encryptionMethod", 0},
                    {"encryptionKeySource", 2},
                    {"encryptionPaddingMethod", 0},
                    {"randomNumber", "01020304"},
                    {"data", "AB"},
                    {"initialVector", "0011223344556677"}}),
       "01 04 01 03 01 08 02 04 01020304 04 01 AB 05 08 0011223344556677"},
      {"working key of 8 bytes",
       Value::dict({{"encryptionMethod", 0},
                    {"encryptionKeySource", 4},
                    {"encryptionPaddingMethod", 0},
                    {"encWorkingKey", "1122334455667788"},
                    {"kcvOfWorkingKey", "AABBCC"},
                    {"data", "AB"}}),
       "01 04 01 05 01 08 03 0B 1122334455667788 AABBCC 04 01 AB"},
      {"key usage last; initial vector of another method left out",
       Value::dict({{"encryptionMethod", 5},
                    {"encryptionKeySource", 5},
                    {"encryptionPaddingMethod", 1},
                    {"keyUsage", 2},
                    {"macLength", 8},
                    {"data", "AB"},
                    {"initialVector", "00"}}),
       "01 04 06 06 02 08 04 01 AB 08 01 03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller().stopRUzoved();
    drain();
    ASSERT_TRUE(controller().encryptDataWithSettings(c.settings));
    const auto groups = sentGroups();
    // The groups are head, length, set ID and encrypted payload, with one more behind them. The
    // size must be certain before groups[2] and groups[3] are read.
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[2], "0002");
    // Undoes the encryption. The result still carries its padding, so the expected payload is
    // padded in the same way before the two are compared.
    const auto plain = GA_TrackDataPacket::getTempData1(groups[3]);
    ASSERT_TRUE(plain);
    EXPECT_EQ(X(*plain), X(rivar::GA_GenericAudioController::padEncryptedPayload(H(c.payload))));
  }
  // 5 bytes gain FF, 09, eight zeros and the CRC-8; 6 bytes FF, 08, seven zeros and the CRC-8.
  EXPECT_EQ(rivar::GA_GenericAudioController::padEncryptedPayload(H("0102030405")).size(), 16u);
  // The 30 characters are the first 15 bytes; the sixteenth is the CRC-8 and is left out. The byte
  // after FF counts the zeros and the CRC together: 7 + 1 = 08 here, 8 + 1 = 09 for the five-byte
  // payload.
  EXPECT_EQ(X(rivar::GA_GenericAudioController::padEncryptedPayload(H("010203040506"))).substr(0, 30),
            "010203040506FF0800000000000000");
}

// A setting of the largest integer goes out as its 32-bit hex text plus one, with no overflow.
TEST_F(SwipeCommandsTest, EncryptionSettingOfTheLargestIntegerWrapsInItsField) {
  // 2147483647 is 7FFFFFFF, and one more gives 80000000, which a signed int cannot hold. The
  // method then takes four bytes instead of one, so TLV 01 grows from length 04 to 07: 80000000,
  // then 02 01 08 for source, padding and the default MAC length.
  ASSERT_TRUE(controller().encryptDataWithSettings(Value::dict({{"encryptionMethod", 2147483647},
                                                                {"encryptionKeySource", 1},
                                                                {"encryptionPaddingMethod", 0},
                                                                {"data", "00"}})));
  const auto groups = sentGroups();
  ASSERT_EQ(groups.size(), 5u);
  const auto plain = GA_TrackDataPacket::getTempData1(groups[3]);
  ASSERT_TRUE(plain);
  EXPECT_EQ(X(*plain).substr(0, 18), "010780000000020108");
}

TEST_F(SwipeCommandsTest, ArgumentErrorsSendNothing) {
  // The expected text is the whole report, including the digit some messages end in, which tells
  // apart checks that share the code -12.
  const struct {
    const char* name;
    std::function<bool(DUriredIzavorudez&)> send;
    const char* error;
  } cases[] = {
      {"no random number", [](auto& c) { return c.startRUzoved_dataInHex("", "00"); },
       "error -12 ERROR_INVALID_INPUT_DATA: Random number is null."},
      {"odd random number", [](auto& c) { return c.startRUzoved_dataInHex("303", "00"); },
       "error -12 ERROR_INVALID_INPUT_DATA: Invalid hex format."},
      {"amount with a comma",
       [](auto& c) {
         return c.startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys("1,00", 0, 0, {}, {});
       },
       "error -12 ERROR_INVALID_INPUT_DATA - Invalid amount format 1."},
      {"amount too large",
       [](auto& c) {
         return c.startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys("1000000", 0, 0, {}, {});
       },
       "error -12 ERROR_INVALID_INPUT_DATA - Amount out of range 2."},
      {"amount not a number",
       [](auto& c) {
         return c.startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys("1a", 0, 0, {}, {});
       },
       "error -12 ERROR_INVALID_INPUT_DATA - Amount is not numerical."},
      {"key length 12",
       [](auto& c) {
         // The key length is checked even though the number of keys is 0 and both lists are empty.
         return c.startRUzovedWithPinEntry_keyLength_encWorkingKeys_kcvOfWorkingKeys(0, 12, {}, {});
       },
       "error -8 ERROR_WORKING_KEYS_INPUT_ERROR"},
      {"master key 23", [](auto& c) { return c.setMasterKey_masterKeyLength("01", 23); },
       "error -12 ERROR_INVALID_INPUT_DATA"},
      {"master key 41", [](auto& c) { return c.setMasterKey_masterKeyLength("01", 41); },
       "error -12 ERROR_INVALID_INPUT_DATA"},
      {"encryption source 2 without random number",
       [](auto& c) {
         // Key source 2 needs a random number; the same source is accepted in
         // EncryptionSettingsPayload, where one is given.
         return c.encryptDataWithSettings(Value::dict({{"encryptionMethod", 4},
                                                       {"encryptionKeySource", 2},
                                                       {"encryptionPaddingMethod", 0},
                                                       {"macLength", 4},
                                                       {"data", "00"}}));
       },
       "error -12 ERROR_INVALID_INPUT_DATA: Invalid randomNumber 03"},
      {"data longer than a frame holds",
       [](auto& c) { return c.startRUzoved_dataInHex("30", std::string(600, '1')); },
       "error -12 ERROR_INVALID_INPUT_DATA: Data too long."},
      {"master key with a negative number of working keys",
       [](auto& c) {
         return c.setMasterKey_keyLength_encWorkingKeys_kcvOfWorkingKeys(-1, 8, {"1122334455667788"},
                                                                         {"AABBCC"});
       },
       "error -12 ERROR_INVALID_INPUT_DATA: Number of working keys must be between 1 to 3"},
      {"master key whose working key is not of the key length",
       [](auto& c) {
         // The key has 8 bytes where 16 are announced. The message names the index of the
         // offending key.
         return c.setMasterKey_keyLength_encWorkingKeys_kcvOfWorkingKeys(1, 16, {"1122334455667788"},
                                                                         {"AABBCC"});
       },
       "error -12 ERROR_INVALID_INPUT_DATA: The length of encWorkingKeys[0] not match keyLength=16"},
      {"master key with a check value under 3 bytes",
       [](auto& c) {
         // Two bytes are too few. More than three are accepted and cut, as FramesPlayed shows with
         // AABBCCDD.
         return c.setMasterKey_keyLength_encWorkingKeys_kcvOfWorkingKeys(1, 8, {"1122334455667788"},
                                                                         {"AABB"});
       },
       "error -12 ERROR_INVALID_INPUT_DATA: Invalid kcvOfWorkingKeys[0], must be at least 3 bytes"},
      {"MAC encryption without a MAC length",
       [](auto& c) {
         // Method 4 insists on a MAC length, whereas method 0 goes without one and sends 08 in its
         // place.
         return c.encryptDataWithSettings(Value::dict({{"encryptionMethod", 4},
                                                       {"encryptionKeySource", 0},
                                                       {"encryptionPaddingMethod", 0},
                                                       {"data", "00"}}));
       },
       "error -12 ERROR_INVALID_INPUT_DATA: Invalid macLength 1."},
      {"initial vector of 4 bytes",
       [](auto& c) {
         // The vector is checked because method 0 uses it. With method 5 a vector of the wrong
         // size is left out of the payload and raises no error.
         return c.encryptDataWithSettings(Value::dict({{"encryptionMethod", 0},
                                                       {"encryptionKeySource", 0},
                                                       {"encryptionPaddingMethod", 0},
                                                       {"data", "00"},
                                                       {"initialVector", "00112233"}}));
       },
       "error -12 ERROR_INVALID_INPUT_DATA: Invalid initialVector 1"},
      {"batch entry of two items",
       [](auto& c) {
         // A batch entry has three items, as in BatchSendsOneEntryPerAnswer: a number, a time and
         // the APDU.
         return c.batchExchangeAPDU(Value::dict({{"a", Value::array({"1", "2"})}}));
       },
       "error -12 ERROR_INVALID_INPUT_DATA: Array of dataDict count is not 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine().objCommandFormatBuilder()->setDebug_SendHexString("");
    EXPECT_FALSE(c.send(controller()));
    drain();
    // The error is the one report: a refused command does not announce waitingForDevice first.
    EXPECT_EQ(delegate.take(), Calls{c.error});
    EXPECT_EQ(controller().getRUzovedState(), 0);
  }
  // An argument error also ends a running swipe, without telling of an interruption.
  swipeAccepted();
  // The empty random number is noticed before the running swipe is, so the answer is the argument
  // error and not illegalState. Working keys are checked the other way round, see GateAndStops.
  controller().startRUzoved_dataInHex("", "");
  drain();
  EXPECT_EQ(delegate.take(), Calls{"error -12 ERROR_INVALID_INPUT_DATA: Random number is null."});
  EXPECT_EQ(controller().getRUzovedState(), 0);
}

TEST_F(SwipeCommandsTest, GateAndStops) {
  // Leaves the controller in state 2, a swipe waiting for its card, which the refusals below must
  // not change.
  swipeAccepted();
  // A second start while the card is awaited: refused, the running swipe goes on.
  EXPECT_FALSE(controller().startRUzoved_dataInHex("3131", ""));
  drain();
  EXPECT_EQ(delegate.take(), Calls{"illegalState"});
  EXPECT_EQ(controller().getRUzovedState(), 2);
  // No microphone permission: refused, the running swipe goes on.
  platform::AudioSession::shared().setRecordPermission(platform::RecordPermission::Denied);
  // The permission is looked at before the running command: the report is error -16, not
  // illegalState.
  EXPECT_FALSE(controller().getRUzovedKsn());
  // The audio session is shared, so the permission has to be given back before the next step, or
  // that step and later tests would be refused for the wrong reason.
  platform::AudioSession::shared().setRecordPermission(platform::RecordPermission::Granted);
  drain();
  EXPECT_EQ(delegate.take(), Calls{"error -16 ERROR_AUDIO_RECORDING_PERMISSION_DENIED"});
  EXPECT_EQ(controller().getRUzovedState(), 2);
  // Working keys that do not fit are checked after the gate: refused, not an argument error.
  EXPECT_FALSE(controller().startRUzoved_encWorkingKeys_kcvOfWorkingKeys(2, {"11"}, {"AA"}));
  drain();
  EXPECT_EQ(delegate.take(), Calls{"illegalState"});
  EXPECT_EQ(controller().getRUzovedState(), 2);
  // Stopped by the caller: interrupted, and a late card packet is dropped.
  controller().stopRUzoved();
  // The reply comes after the stop. Since "interrupted" is the sole report, the packet has neither
  // started a decode nor raised an error.
  reply(c04(0xFF, {}));
  EXPECT_EQ(delegate.take(), Calls{"interrupted"});
  // Stopping an idle controller tells nothing.
  controller().stopRUzoved();
  drain();
  EXPECT_TRUE(delegate.take().empty());

  // Nothing in the jack: the command ends at once.
  jack->setPlugged(false);
  // With an empty jack the command returns false and reports noDevice without waitingForDevice
  // before it, and the controller is idle again.
  EXPECT_FALSE(controller().getRUzovedKsn());
  drain();
  EXPECT_EQ(delegate.take(), Calls{"noDevice"});
  EXPECT_EQ(controller().getRUzovedState(), 0);
}

// Back in the foreground the audio unit is set up afresh: the engine-stopped event that follows
// leaves the running swipe alone; a later one ends it.
TEST_F(SwipeCommandsTest, ForegroundRestartKeepsTheRunningSwipe) {
  swipeAccepted();
  platform::NotificationCenter::defaultCenter().post(platform::kWillEnterForegroundNotification);
  drain();
  // The event is handed straight to the engine's delegate, standing for the stop that the restart
  // causes. The allowance covers one event, so the same call two lines further down is taken as a
  // real stop.
  engine().delegate()->onEvent(rivar::GA_EngineEvent_Stopped);
  EXPECT_EQ(controller().getRUzovedState(), 2);
  engine().delegate()->onEvent(rivar::GA_EngineEvent_Stopped);
  EXPECT_EQ(controller().getRUzovedState(), 0);
  drain();
  // The second stop ends the swipe silently, without the "interrupted" that a stop by the caller
  // gives.
  EXPECT_TRUE(delegate.take().empty());
}

// A PIN-pad key location waits for its acknowledgement: a second key meanwhile sends nothing; a
// negative acknowledgement frees the next one.
TEST_F(SwipeCommandsTest, KeyLocationWaitsForItsAcknowledgement) {
  // The key locations belong to a running PIN-pad swipe, so one is started first and its reports
  // are dropped.
  ASSERT_TRUE(controller().startRUzovedWithPinEntry());
  drain();
  delegate.take();
  ASSERT_TRUE(controller().sendPINKeyLocation(0));
  drain();
  EXPECT_EQ(sentGroups()[2], "000001");
  // Empties the record of the last frame. The check for "" below then proves that the second key
  // sent nothing, instead of finding the frame of the first.
  engine().objCommandFormatBuilder()->setDebug_SendHexString("");
  EXPECT_FALSE(controller().sendPINKeyLocation(1));
  drain();
  EXPECT_EQ(engine().getDebugHexString_SendByte(), "");
  EXPECT_TRUE(delegate.take().empty());
  // The negative acknowledgement is reported as an error, yet it ends the wait, so the same key
  // location that was refused before is accepted next.
  reply(c04(0xF1, {0x00, 0x00}));
  EXPECT_EQ(delegate.take(), Calls{"error -1 Ack error"});
  ASSERT_TRUE(controller().sendPINKeyLocation(1));
  EXPECT_EQ(sentGroups()[2], "000004");
}

TEST_F(SwipeCommandsTest, BatchSendsOneEntryPerAnswer) {
  // The entries are sent in the order k1, k2, and their keys come back as the keys of the result.
  const Value entries = Value::dict({{"k1", Value::array({"1", "20260115103000", "00A4"})},
                                     {"k2", Value::array({"12", "20260115103001", "00B0"})}});
  ASSERT_TRUE(controller().batchExchangeAPDU(entries));
  // 000A counts the ten bytes after it: 1 for the number, 7 for the time and 2 for the APDU. The
  // number "1" gains a leading 0 to make a whole byte, while "12" in the second entry stays as it
  // is.
  EXPECT_EQ(sentGroups()[2],
            "0000"
            "000A"
            "01"
            "20260115103000"
            "00A4");
  drain();
  EXPECT_EQ(delegate.take(), Calls{"waitingForDevice"});
  // The answer to the first entry sends the second one; the caller does nothing in between and
  // gets no report until the last answer is in.
  reply(c04(0x21, {0x90, 0x00}));
  EXPECT_EQ(sentGroups()[2],
            "0000"
            "000A"
            "12"
            "20260115103001"
            "00B0");
  EXPECT_TRUE(delegate.take().empty());
  reply(c04(0x21, {0x6A, 0x82}));
  EXPECT_EQ(delegate.take(), Calls{"batch"});
  // The answers are kept as hex text under the key of the entry they belong to. An answer such as
  // 6A82 is stored like 9000 and is not treated as a failure of the batch.
  EXPECT_EQ(delegate.record, Value::dict({{"k1", "9000"}, {"k2", "6A82"}}));
}

TEST_F(SwipeCommandsTest, BlockModeReads) {
  // Nothing plugged: nothing is played, so the read does not wait.
  jack->setPlugged(false);
  // The command fails at once, so the read returns an empty text, and the reason arrives as a
  // report.
  EXPECT_EQ(controller().getRUzovedKsn_BlockMode(), "");
  drain();
  EXPECT_EQ(delegate.take(), Calls{"noDevice"});

  // The answer arrives while the read waits (a reader answering after 0.3 s).
  jack->setPlugged(true);
  // The answer must be posted before the read is called, because that call does not return until
  // it has a result. It can arrive because the main run loop keeps running during the wait.
  platform::RunLoop::main().postDelayed(platform::millis(300), [] {
    const Bytes raw = c04(0x02, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A});
    engine().validateSignalResult(static_cast<int>(raw.size()), raw, false);
  });
  // The ten data bytes come back as lower-case hex. The value is returned to the caller and not
  // reported to the delegate, which is told of the wait alone.
  EXPECT_EQ(controller().getRUzovedKsn_BlockMode(), "0102030405060708090a");
  drain();
  EXPECT_EQ(delegate.take(), Calls{"waitingForDevice"});

  // No answer: the reply timer ends the read with an empty text.
  EXPECT_EQ(controller().getBatteryVoltage_BlockMode(), "");
}

}  // namespace
}  // namespace lumo::testing
