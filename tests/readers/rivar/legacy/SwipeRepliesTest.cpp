// The swipe reader's replies, as received bytes, and what the controller reports for them.
#include <functional>

#include "readers/rivar/legacy/SwipeTestSupport.h"
#include "readers/rivar/link/GA_Checksum.h"

namespace lumo::testing {
namespace {

using namespace rivar;

using platform::Value;
using rivar::DUriredIzavorudez;

// A generic-command reply: 22 FF, length, set ID, payload, special check byte, CRC-8.
Bytes genericReply(const Bytes& setId, const Bytes& payload) {
  const size_t length = payload.size() + 3;
  Bytes b =
      cat(cat(Bytes{0x22, 0xFF, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, setId),
          payload);
  b.push_back(GA_getSpecialCheckByte(payload));
  b.push_back(GA_getCRC8_CCITT(b));
  return b;
}

// The same bytes with a wrong last (check) byte.
Bytes corrupt(Bytes b) {
  b.back() ^= 0xFF;
  return b;
}

class SwipeRepliesTest : public SwipeControllerTest {
 protected:
  // Sends a command, takes its reports, hands the engine the reply; what was reported then.
  Calls exchange(const std::function<bool(DUriredIzavorudez&)>& send, const Bytes& raw) {
    controller().stopRUzoved();
    drain();
    delegate.take();
    EXPECT_TRUE(send(controller()));
    drain();
    delegate.take();
    reply(raw);
    return delegate.take();
  }
};

const auto kKsn = [](DUriredIzavorudez& c) { return c.getRUzovedKsn(); };
const auto kFirmware = [](DUriredIzavorudez& c) { return c.getFirmwareVersion(); };
const auto kBattery = [](DUriredIzavorudez& c) { return c.getBatteryVoltage(); };
const auto kSwipe = [](DUriredIzavorudez& c) { return c.startRUzoved_dataInHex("3030", "000123"); };
const auto kSetKey = [](DUriredIzavorudez& c) { return c.setKey(1); };
const auto kEncrypt = [](DUriredIzavorudez& c) { return c.encryptData("0011"); };
const auto kPinEntry = [](DUriredIzavorudez& c) { return c.startPINEntry(); };
const auto kSwipeWithKeys = [](DUriredIzavorudez& c) { return c.startRUzoved(); };
const auto kApdu = [](DUriredIzavorudez& c) { return c.exchangeAPDU("00A4"); };
const auto kBatchOfOne = [](DUriredIzavorudez& c) {
  return c.batchExchangeAPDU(Value::dict({{"a", Value(Value::Array{"01", "2401", "00A4"})}}));
};

TEST_F(SwipeRepliesTest, Replies) {
  const struct {
    const char* name;
    std::function<bool(DUriredIzavorudez&)> send;
    Bytes reply;
    Calls reports;
    int state;  // the controller's state afterwards
  } cases[] = {
      {"serial", kKsn, c04(0x02, H("0102030405060708090A")), {"ksn 0102030405060708090a"}, 0},
      {"firmware of 4 bytes", kFirmware, c04(0x00, H("01020304")), {"firmware 1.2.3"}, 0},
      {"firmware of 9 bytes", kFirmware, c04(0x00, H("0102030405 0A0B0C0D")), {"firmware 1.2.3.0A0B0C0D"}, 0},
      {"firmware of 6 bytes", kFirmware, c04(0x00, H("010203040506")), {"firmware 010203040506"}, 0},
      {"firmware of 3 bytes", kFirmware, c04(0x00, H("010203")), {"decodeError 2"}, 0},
      {"battery", kBattery, c04(0x09, H("0FA0")), {"battery 4.000"}, 0},
      {"battery of 1 byte", kBattery, c04(0x09, H("0F")), {"decodeError 2"}, 0},
      {"swipe accepted", kSwipe, c04(0xF1, H("0100")), {"waitingForCardSwipe"}, 2},
      {"swipe refused", kSwipe, c04(0xF1, H("0000")), {"error -13 ERROR_FAIL_TO_START_CARD_SWIPE"}, 0},
      {"acknowledgement without its detail byte", kSwipe, c04(0xF1, H("01")), {"decodeError 2"}, 0},
      {"PIN entry refused", kPinEntry, c04(0xF1, H("0000")), {"error -9 ERROR_FAIL_TO_START_PIN_ENTRY"}, 0},
      {"swipe with working keys refused",
       kSwipeWithKeys,
       c04(0xF1, H("0000")),
       {"error -6 ERROR_INVALID_WORKING_KEYS"},
       0},
      {"APDU refused", kApdu, c04(0xF1, H("0000")), {"error -14 ERROR_FAIL_TO_RECEIVE_APDU_RESPONSE"}, 0},
      {"PIN entry accepted", kPinEntry, c04(0xF1, H("0100")), {"waitingForPinEntry"}, 2},
      {"PIN key while no PIN entry runs", kKsn, c04(0x98, H("05")), {}, 2},
      {"key set", kSetKey, c04(0xF1, H("0100")), {"masterKey yes"}, 0},
      {"key refused", kSetKey, c04(0xF1, H("0000")), {"masterKey no"}, 0},
      {"positive acknowledgement nobody waits for", kKsn, c04(0xF1, H("0100")), {}, 1},
      {"encryption refused",
       kEncrypt,
       c04(0xF1, H("0203")),
       {"error -15 ERROR_FAIL_TO_ENCRYPT_DATA - 0203"},
       0},
      {"reader time-out while the serial is asked for", kKsn, c04(0xF0, {}), {"decodeError 2"}, 0},
      {"unknown reply command", kKsn, c04(0x45, H("00")), {"error -1 ERROR: NRC"}, 0},
      {"reply under a tone's low byte", kKsn, c04(0x88, H("00")), {"decodeError 2"}, 0},
      {"serial with a bad checksum",
       kKsn,
       corrupt(c04(0x02, H("0102"))),
       {"error -3 ERROR_FAIL_TO_GET_KSN: CRC"},
       0},
      {"encryption reply of 20 bytes", kEncrypt, c04(0x1A, Bytes(20, 0x11)), {"encrypted"}, 0},
      {"encryption reply of 21 bytes", kEncrypt, c04(0x1A, Bytes(21, 0x11)), {"decodeError 2"}, 0},
      {"extended encryption reply announcing no data", kEncrypt, withCrc(H("1A FF 01 00")), {"encrypted"}, 0},
      {"extended encryption reply cut short",
       kEncrypt,
       withCrc(H("1A FF 03 80 05 01")),
       {"decodeError 2"},
       0},
      {"generic reply with the PIN block",
       kEncrypt,
       genericReply(H("0001"), H("02 00 AABB")),
       {"pinBlock AABB"},
       0},
      {"generic reply with the key map", kEncrypt, genericReply(H("0001"), H("01 00 CC")), {"keyMap CC"}, 0},
      {"generic reply of an unknown set", kEncrypt, genericReply(H("0003"), H("07 02 1122")), {}, 1},
      {"generic reply of an unknown selector", kEncrypt, genericReply(H("0001"), H("03 00 CC")), {}, 0},
      {"batch of one APDU", kBatchOfOne, c04(0x21, H("9000")), {"batch"}, 0},
      {"TLV of 16 bytes (length 82 10 00)",
       kEncrypt,
       genericReply(H("0002"), cat(H("06 82 10 00"), Bytes(16, 0xAB))),
       {"encrypted"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.send, c.reply), c.reports);
    EXPECT_EQ(controller().getRUzovedState(), c.state);
  }
  EXPECT_EQ(delegate.record, Value::dict({{"encData", X(Bytes(16, 0xAB))}}));
}

// The reader's own error codes while it waits for a card.
TEST_F(SwipeRepliesTest, ReaderErrorCodesDuringASwipe) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0xF0, "timeout"}, {0xFD, "decodeError 2"}, {0xFE, "decodeError 1"}, {0xFF, "decodeError 0"}};
  for (const auto& [code, report] : cases) {
    SCOPED_TRACE(report);
    swipeAccepted();
    reply(c04(code, {}));
    EXPECT_EQ(delegate.take(), Calls{report});
    EXPECT_EQ(controller().getRUzovedState(), 0);
  }
  // A damaged reply during the swipe is a checksum error; noise while idle is nothing.
  swipeAccepted();
  reply(corrupt(c04(0xF1, H("0100"))));
  reply(corrupt(c04(0xF1, H("0100"))));
  EXPECT_EQ(delegate.take(), Calls{"decodeError 1"});
}

// The engine's events while the reader waits for a card: what the delegate hears, and whether the
// swipe goes on (state 2) or has ended (state 0).
TEST_F(SwipeRepliesTest, EngineEventsDuringASwipe) {
  const struct {
    int event;
    Calls reports;
    int state;
  } cases[] = {
      {GA_EngineEvent_NoDevice, {"noDevice"}, 0},
      {GA_EngineEvent_SessionSetupFailed, {"error -2 ERROR_FAIL_TO_START: Initialization fail"}, 0},
      {GA_EngineEvent_ActivationFailed, {"error -2 ERROR_FAIL_TO_START: Err_FTS_1"}, 0},
      {GA_EngineEvent_DeactivationFailed, {"error -1 ERROR_FAIL_TO_START: Err_FTS_2"}, 0},
      {GA_EngineEvent_Interrupted, {"interrupted"}, 0},
      {GA_EngineEvent_Released, {"error -2 ERROR_FAIL_TO_START: Err_FTS_3"}, 0},
      {GA_EngineEvent_Stopped, {}, 0},
      {GA_EngineEvent_RouteProblem, {}, 2},
      {GA_EngineEvent_OtherAudioPlaying, {"error -17 ERROR_OTHER_AUDIO_IS_PLAYING"}, 0},
      {GA_EngineEvent_ChecksumError, {"decodeError 1"}, 0},
      {GA_EngineEvent_LengthError, {"decodeError 2"}, 0},
      {GA_EngineEvent_FormatError, {"decodeError 2"}, 0},
      {4, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    swipeAccepted();
    controller().onEvent(c.event);
    drain();
    EXPECT_EQ(delegate.take(), c.reports);
    EXPECT_EQ(controller().getRUzovedState(), c.state);
    controller().stopRUzoved();
    drain();
    delegate.take();
  }
}

// A tone entry names a reply only where no reply name does: 0x58 is a track-data packet.
TEST_F(SwipeRepliesTest, ToneEntriesYieldToReplyNames) {
  EXPECT_EQ(controller().getCmdNameByCmdID(0x58), "kFormatID_0x58");
  EXPECT_EQ(controller().getCmdNameByCmdID(0xD0), "kCmdSet_RUzoved_GetKsn_2k");
  EXPECT_EQ(controller().getCmdNameByCmdID(0x1A), "kCmdSet_RUzoved_EncryptDataWithWK_0x1A");
  swipeAccepted();
  reply(withCrc(cat(H("58 10 622260 5678 3012"), Bytes(10 + 1 + 1 + 152 + 2, 0x01))));
  EXPECT_EQ(delegate.take(), (Calls{"cardSwipeDetected", "decodingStart", "decodeCompleted"}));
  EXPECT_EQ(delegate.record.getString("formatID"), "58");
  EXPECT_EQ(delegate.record.getString("maskedPAN"), "622260XXXXXX5678");
}

// A card read decoded just before the reader is pulled out still reaches the delegate, first.
TEST_F(SwipeRepliesTest, CardDecodedJustBeforeAnUnplugIsReported) {
  swipeAccepted();
  const Bytes raw = withCrc(cat(H("58 10 622260 5678 3012"), Bytes(10 + 1 + 1 + 152 + 2, 0x01)));
  engine().validateSignalResult(static_cast<int>(raw.size()), raw, false);
  controller().onDeviceUnplugged();
  drain();
  EXPECT_EQ(delegate.take(), (Calls{"cardSwipeDetected", "decodingStart", "decodeCompleted", "unplugged"}));
}

TEST_F(SwipeRepliesTest, TrackPacketDuringASerialRequestIsStillDecoded) {
  exchange(kKsn, withCrc(cat(H("58 10 622260 5678 3012"), Bytes(166, 0x01))));
  EXPECT_EQ(delegate.record.getString("formatID"), "58");
}

TEST_F(SwipeRepliesTest, PinPadReplies) {
  // PIN key responses while the PIN entry runs (after the reader's own PIN entry, 0x10, no card record
  // follows the last key).
  const std::pair<uint8_t, Calls> keys[] = {
      {0x05, {"pinEntry 0"}}, {0x0B, {"pinEntry 1"}}, {0x0C, {"pinEntry 2"}},
      {0x0D, {"pinEntry 4"}}, {0x0F, {"pinEntry 3"}}, {0x10, {"pinEntry 5"}},
      {0x11, {"pinEntry 6"}}, {0x0E, {"timeout"}},    {0x12, {"decodeError 2"}}};
  for (const auto& [key, reports] : keys) {
    SCOPED_TRACE(static_cast<int>(key));
    EXPECT_EQ(exchange([](auto& c) { return c.startPINEntry(); }, c04(0x98, {key})), reports);
  }
  // A PIN block: its fields join the card record of the swipe.
  exchange([](auto& c) { return c.startPINEntry(); },
           c04(0x99, cat(H("0102030405060708090A"), H("1112131415161718"))));
  EXPECT_EQ(delegate.record.getString("ksnForEPB"), "0102030405060708090a");
  EXPECT_EQ(delegate.record.getString("epb"), "1112131415161718");
  // The extended layout with all four fields: serial of 2 bytes, block, working key (type 1), length.
  exchange([](auto& c) { return c.startPINEntry(); },
           withCrc(H("99 FF 11 F0 02 AAAA 0102030405060708 01 02 BBCC 06")));
  EXPECT_EQ(delegate.record.getString("ksnForEPB"), "aaaa");
  EXPECT_EQ(delegate.record.getString("encWorkingKeyForEPB"), "bbcc");
  EXPECT_EQ(delegate.record.getInt("pinLength"), 6);
  // The extended layout with a field running past the end.
  EXPECT_EQ(exchange([](auto& c) { return c.startPINEntry(); }, withCrc(H("99 FF 03 C0 09 01"))),
            Calls{"error -1 ERROR - Invalid Data 99"});
  // A key location the reader refuses ends the PIN entry.
  exchange([](auto& c) { return c.startPINEntry(); }, c04(0xF1, H("0100")));
  ASSERT_TRUE(controller().sendPINKeyLocation(1));
  reply(c04(0xF1, H("0000")));
  EXPECT_EQ(delegate.take(), Calls{"error -1 Ack error"});
  EXPECT_EQ(controller().getRUzovedState(), 0);
}

// A reader that does not answer: each command's reply timer ends it with its own report, and the
// controller is idle again. The presence probe ends without a word.
TEST_F(SwipeRepliesTest, SilentReaderTimesOut) {
  const auto advance = [](double s) {
    platform::Clock::advance(platform::seconds(s));
    drain();
  };
  const struct {
    const char* name;
    std::function<bool(DUriredIzavorudez&)> send;
    double limit;  // seconds from the command played to its time-out
    Calls reports;
  } cases[] = {
      {"swipe", kSwipe, 2.0, {"error -13 ERROR_FAIL_TO_START_CARD_SWIPE"}},
      {"serial", kKsn, 2.0, {"error -3 ERROR_FAIL_TO_GET_KSN"}},
      {"firmware", kFirmware, 2.0, {"error -4 ERROR_FAIL_TO_GET_FIRMWARE_VERSION"}},
      {"battery", kBattery, 2.0, {"error -5 ERROR_FAIL_TO_GET_BATTERY_VOLTAGE"}},
      {"encryption", kEncrypt, 2.0, {"error -15 ERROR_FAIL_TO_ENCRYPT_DATA"}},
      {"PIN entry", [](DUriredIzavorudez& c) { return c.startPINEntry(); }, 2.0, {"timeout"}},
      {"presence probe", [](DUriredIzavorudez& c) { return c.isDeviceHere(); }, 2.0, {}},
      {"swipe with working keys",
       [](DUriredIzavorudez& c) { return c.startRUzoved(); },
       2.0,
       {"error -7 ERROR_WORKING_KEYS_RECEIVE_FAILED"}},
      {"swipe with amount",
       [](DUriredIzavorudez& c) {
         return c.startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys("0.01", 0, 0, {}, {});
       },
       2.0,
       {"error -7 ERROR_WORKING_KEYS_RECEIVE_FAILED"}},
      {"master key",
       [](DUriredIzavorudez& c) { return c.setMasterKey_masterKeyLength("0102", 24); },
       2.0,
       {"error -10 ERROR_FAIL_TO_SET_MASTER_KEY"}},
      {"master key with working keys",
       [](DUriredIzavorudez& c) {
         return c.setMasterKey_keyLength_encWorkingKeys_kcvOfWorkingKeys(1, 8, {"1122334455667788"},
                                                                         {"AABBCCDD"});
       },
       2.0,
       {"masterKey no"}},
      {"encryption with settings",
       [](DUriredIzavorudez& c) {
         return c.encryptDataWithSettings(Value::dict({{"encryptionMethod", 4},
                                                       {"encryptionKeySource", 1},
                                                       {"encryptionPaddingMethod", 0},
                                                       {"macLength", 4},
                                                       {"data", "00"}}));
       },
       15.0,
       {"error -15 ERROR_FAIL_TO_ENCRYPT_DATA"}},
      {"APDU",
       [](DUriredIzavorudez& c) { return c.exchangeAPDU("00A4"); },
       2.0,
       {"error -14 ERROR_FAIL_TO_RECEIVE_APDU_RESPONSE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.send(controller()));
    drain();
    delegate.take();
    advance(c.limit - 0.1);
    EXPECT_TRUE(delegate.take().empty());
    EXPECT_EQ(controller().getRUzovedState(), 1);
    advance(0.2);
    EXPECT_EQ(delegate.take(), c.reports);
    EXPECT_EQ(controller().getRUzovedState(), 0);
  }
  // A swipe the reader accepted waits 17.5 s for the card, then times out.
  swipeAccepted();
  advance(17.4);
  EXPECT_TRUE(delegate.take().empty());
  EXPECT_EQ(controller().getRUzovedState(), 2);
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"timeout"});
  EXPECT_EQ(controller().getRUzovedState(), 0);
  // Each accepted start waits its own time for the card or the PIN.
  const struct {
    const char* name;
    std::function<bool(DUriredIzavorudez&)> send;
    double wait;
  } accepted[] = {
      {"PIN entry", kPinEntry, 40.5},
      {"swipe with amount",
       [](DUriredIzavorudez& c) {
         return c.startRUzoved_numOfKeys_keyLength_encWorkingKeys_kcvOfWorkingKeys("0.01", 0, 0, {}, {});
       },
       30.5},
      {"PIN-pad swipe with working keys",
       [](DUriredIzavorudez& c) {
         return c.startRUzovedWithPinEntry_keyLength_encWorkingKeys_kcvOfWorkingKeys(0, 0, {}, {});
       },
       17.5},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.send(controller()));
    reply(c04(0xF1, H("0100")));
    delegate.take();
    advance(c.wait - 0.1);
    EXPECT_EQ(controller().getRUzovedState(), 2);
    advance(0.2);
    EXPECT_EQ(delegate.take(), Calls{"timeout"});
  }
  // The PIN-pad swipe's start tone waits for the card the same 17.5 s from the tone.
  ASSERT_TRUE(controller().startRUzovedWithPinEntry());
  drain();
  EXPECT_EQ(delegate.take(), (Calls{"waitingForDevice", "waitingForCardSwipe"}));
  advance(17.4);
  EXPECT_TRUE(delegate.take().empty());
  advance(0.2);
  EXPECT_EQ(delegate.take(), Calls{"timeout"});
  // Nothing is left running: a later reply finds the controller idle and is dropped.
  reply(c04(0xF1, H("0100")));
  advance(30);
  EXPECT_TRUE(delegate.take().empty());
}

}  // namespace
}  // namespace lumo::testing
