// The integrated protocol's vocabulary and frame: the command table, the TLV encoding of host
// fields, the reply check with its status and battery bits, the enum conversions, the glyph
// table, and the masked TLV text of the debug log.
#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/integrated/EmvTestSupport.h"

namespace lumo::testing {
namespace {

using rivar::EmvDeviceController;

// Unlike EmvExchange, this fixture does not identify the reader. Tests that need a known reader
// call identified() themselves, and BatteryLowBeforeIdentificationIsDropped relies on its absence.
class EmvFrame : public EmvControllerTest {};

TEST_F(EmvFrame, CommandTableNamesEveryIdOnce) {
  const Value table = rivar::EmvDevice_FormatProtocol::sharedInstance().GetCmdSetDict();
  // Fixes the size of the table, so adding or removing a command must change this number as well.
  EXPECT_EQ(table.size(), 145u);
  EXPECT_EQ(table.getString("HostCmd_IsDeviceHere_Freq_9000and5000"), "FF");
  EXPECT_EQ(table.getString("HostCmd_CheckServerConnectivity_0xXXXX"), "0000");
  EXPECT_EQ(table.getString("kCmdSet_BluetoothStartUp_0x55"), "55");
  EXPECT_EQ(table.getString("kCmdSet_StartUp_0x66"), "66");
  EXPECT_EQ(table.getString("HostCmd_Init_0x50"), "50");
  EXPECT_EQ(table.getString("DeviceResult_Init_0x5001"), "5001");
  // The lookup from ID to name works only while no two names share an ID. An ID that is not in the
  // table gives an empty name, not an error.
  EXPECT_EQ(EmvDeviceController::getCommandNameByCommandID("0301"), "DeviceResult_OTA_GenericCmd_0x0301");
  EXPECT_EQ(EmvDeviceController::getCommandNameByCommandID("0000"), "HostCmd_CheckServerConnectivity_0xXXXX");
  EXPECT_EQ(EmvDeviceController::getCommandNameByCommandID("7777"), "");
}

// Several names may share a tag, as reversalKsn and batchKsn do with C3, so a tag does not lead
// back to one name. The empty name has a tag of its own, DF4B, while an unknown name gives an
// empty string.
TEST_F(EmvFrame, TagNamesGiveTheirTags) {
  const struct {
    const char* name;
    const char* tag;
  } cases[] = {{"CAPK_location", "DF824A"}, {"CAPK_index", "9F22"}, {"reversalKsn", "C3"}, {"batchKsn", "C3"},
               {"Receipt Content", "DF1C"}, {"", "DF4B"},           {"noSuchField", ""}};
  for (const auto& c : cases) EXPECT_EQ(EmvDeviceController::getTagIdByTagName(c.name), c.tag) << c.name;
}

// Up to 126 the length takes one byte, from 128 to 255 it is 81 and one byte, and from 256 it is
// 82 and two bytes. 127 stands apart: it is written 82 007F, although a single 7F would be valid
// BER.
TEST_F(EmvFrame, TlvLengthForms) {
  const struct {
    size_t n;
    const char* head;
  } cases[] = {{0, "DF3700"}, {126, "DF377E"}, {127, "DF3782007F"}, {128, "DF378180"},
               {200, "DF3781C8"}, {255, "DF3781FF"}, {256, "DF37820100"}, {300, "DF3782012C"}};
  for (const auto& c : cases) {
    const auto tlv = EmvDeviceController::getTlvData("DF37", Value(Bytes(c.n, 0xAB)));
    ASSERT_TRUE(tlv) << c.n;
    const std::string head = c.head;
    EXPECT_EQ(rivar::GA_hex(Bytes(tlv->begin(), tlv->begin() + static_cast<std::ptrdiff_t>(head.size() / 2))), head) << c.n;
    // The total rules out stray bytes behind the value: for 200 the head DF3781C8 has 4 bytes, so
    // the whole must have 204.
    EXPECT_EQ(tlv->size(), head.size() / 2 + c.n) << c.n;
  }
  // Text is read as hex digits, and an odd count gets a leading zero: "ABC" becomes the two bytes
  // 0A BC. A number as value or a tag that is not hex gives no result.
  EXPECT_EQ(rivar::GA_hex(*EmvDeviceController::getTlvData("C0", Value("ABC"))), "C0020ABC");
  EXPECT_FALSE(EmvDeviceController::getTlvData("C0", Value(5)));
  EXPECT_FALSE(EmvDeviceController::getTlvData("XYZ", Value("00")));
}

TEST_F(EmvFrame, ReplyCheck) {
  identified();
  const Bytes ok = apiFrame("0001", "");
  Bytes longer = ok;
  // The extra byte goes in before the check byte, which gives 7 bytes while the length field still
  // says 0.
  longer.insert(longer.end() - 1, 0x00);
  Bytes badCrc = apiFrame("0001", "DF0E0101");
  badCrc.back() ^= 0xFF;
  Bytes lengthPast = apiFrame("0001", "DF0E0101");
  // Byte 4 belongs to the length field: 0x20 claims 32 data bytes where the frame has 4. The check
  // is not made anew, so this row also shows that the length is judged first.
  lengthPast[4] = 0x20;
  // The status byte has two parts. The top two bits are the battery: 40 low, 80 critical, C0
  // neither. The low four bits are the result, where 0 and F are accepted. So 4F is a low battery
  // with an accepted result: the reply goes through and the warning is still heard. On 002B, busy
  // and not supported are let through as well.
  const struct {
    const char* what;
    Bytes frame;
    const char* error;  // empty: accepted
    Calls events;
  } cases[] = {
      {"6 bytes, L 0", ok, "", {}},
      {"7 bytes, L 0", longer, "ApiCmdValidationError_Length", {}},
      {"5 bytes", Bytes(ok.begin(), ok.begin() + 5), "ApiCmdValidationError_Length", {}},
      {"L past the frame", lengthPast, "ApiCmdValidationError_Length", {}},
      {"bad check", badCrc, "ApiCmdValidationError_Crc", {}},
      {"battery low", apiFrame("0001", "", 0x4F), "", {"onBatteryLow 31"}},
      {"battery critical", apiFrame("0001", "", 0x80), "ApiCmdValidationError_StopAction", {"onBatteryLow 32"}},
      {"battery bits 11", apiFrame("0001", "", 0xC0), "", {}},
      {"busy on 002B", apiFrame("002B", "", 0x0B), "", {}},
      {"not supported on 002B", apiFrame("002B", "", 0x0D), "", {}},
      {"busy", apiFrame("0001", "", 0x0B), "ApiCmdValidationError_StopAction", {"onError 59 ErrorType_DeviceBusy"}},
      {"not supported", apiFrame("0001", "", 0x0D), "ApiCmdValidationError_StopAction",
       {"onError 56 ErrorType_CommandNotAvailable: Command not available."}},
      {"invalid session", apiFrame("0001", "", 0x0A), "ApiCmdValidationError_StopAction",
       {"onError 55 ErrorType_CommError: Invalid session."}},
      {"value not supported", apiFrame("0001", "", 0x0C), "ApiCmdValidationError_StopAction",
       {"onError 46 ErrorType_InvalidInput: Data value not support"}},
      {"unlisted status", apiFrame("0001", "", 0x03), "ApiCmdValidationError_StopAction",
       {"onError 46 ErrorType_InvalidInput: Unknown Status 01. Please update API."}},
      {"status F", apiFrame("0001", "", 0x0F), "", {}},
  };
  for (const auto& c : cases) {
    // Removes the stored frame, so that no row is judged against the one before it.
    temp().allCommandDataDict.erase(rivar::kKey_AllCommandData_PreviousChannelData);
    const Value result = controller->validateChannelData(c.frame);
    EXPECT_EQ(result.getString("ApiCmdValidationError"), c.error) << c.what;
    if (!*c.error) {
      EXPECT_EQ(result.getString("apiCommandID"), rivar::GA_hex(Bytes{c.frame[0], c.frame[1]})) << c.what;
    }
    drain();
    EXPECT_EQ(delegate.take(), c.events) << c.what;
  }
  // The frame stored last is the loop's "status F" row, which differs from this one, so the first
  // call says false. That call stores the frame, and the second then finds it equal.
  EXPECT_FALSE(controller->validateChannelData(ok).getBool("isEqualToPreviousChannelData"));
  EXPECT_TRUE(controller->validateChannelData(ok).getBool("isEqualToPreviousChannelData"));
}

TEST_F(EmvFrame, BusyErrorComesOneTurnLater) {
  identified();
  controller->validateChannelData(apiFrame("0001", "", 0x0B));
  // The error is queued, not raised inside the check, so validateChannelData returns before the
  // delegate hears anything.
  EXPECT_EQ(delegate.take(), Calls{});
  drain();
  EXPECT_EQ(delegate.take(), Calls{"onError 59 ErrorType_DeviceBusy"});
}

TEST_F(EmvFrame, BatteryLowBeforeIdentificationIsDropped) {
  // 0x40 is the low-battery bit that brings onBatteryLow in ReplyCheck. Without a known reader the
  // warning is dropped for good: the drain brings nothing.
  controller->validateChannelData(apiFrame("0001", "", 0x40));
  drain();
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(EmvFrame, DeviceEnumConversion) {
  // The global numbers do not follow the order of the device's own: 197 gives 3 and 202 gives 2. A
  // number without a counterpart gives 0 instead of an error.
  const struct {
    Value record;
    int device;
  } cases[] = {
      {Value::dict({{"x", 1}}), 0},  // absent key: 4, which has no device value
      {Value::dict({{rivar::kKey_Wrapper_EnumValue1, 52}}), 0},
      {Value::dict({{rivar::kKey_Wrapper_EnumValue1, 53}}), 6},
      {Value::dict({{rivar::kKey_Wrapper_EnumValue1, 197}}), 3},
      {Value::dict({{rivar::kKey_Wrapper_EnumValue1, 202}}), 2},
      {Value::dict({{rivar::kKey_Wrapper_EnumValue1, 198}}), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EmvDeviceController::convertGlobalEmvEnumToEmvDeviceEnum(c.record, rivar::kKey_Wrapper_EnumValue1), c.device)
        << c.record.toJsonString();
  EXPECT_EQ(rivar::convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(38), 172);
  // 38 still has a global value; 39 is past the end and gives 0, just as it has no glyph in
  // CurrencyGlyphs.
  EXPECT_EQ(rivar::convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(39), 0);
  EXPECT_EQ(EmvDeviceController::getDictData_StringData(
                Value::dict({{rivar::kKey_Wrapper_StringData3, "1.00"}}), rivar::kKey_Wrapper_StringData3),
            "1.00");
  EXPECT_EQ(EmvDeviceController::getDictData_IntValue(Value::dict({{rivar::kKey_Wrapper_IntValue3, 9}}),
                                                      rivar::kKey_Wrapper_IntValue3),
            0);
}

TEST_F(EmvFrame, ObjectReaderGivesTheObjectOrNothing) {
  const Value capk = Value::dict({{"rid", "A000000333"}, {"index", "04"}});
  // Without the object key the result is a null Value, even when the record holds other data. With
  // it the object comes back whole, be it text or a dictionary.
  const struct {
    Value record;
    Value object;
  } cases[] = {
      {Value(), Value()},
      {Value::dict({{rivar::kKey_Wrapper_StringData1, "M360"}}), Value()},
      {Value::dict({{rivar::kKey_Wrapper_NSObject, "M360-BT2"}}), Value("M360-BT2")},
      {Value::dict({{rivar::kKey_Wrapper_NSObject, capk}}), capk},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EmvDeviceController::getDictData_NSObject(c.record), c.object) << c.record.toJsonString();
}

TEST_F(EmvFrame, EncryptionMethodReadsAndWritesBack) {
  // Each value is read into named fields and written back, so whatever the field tables do not
  // know is lost on the way. 2A5F returns as 2850: the A becomes 8 because one field holds an
  // unlisted value, the listed fields stay, and the last digit is cleared.
  const struct {
    const char* cd;
    const char* back;  // fields outside their tables come back as zeros; the low four bits are not read
  } cases[] = {{"0000", "0000"}, {"79D0", "79D0"}, {"79DF", "79D0"}, {"FFFF", "1010"}, {"2A5F", "2850"}};
  for (const auto& c : cases) {
    const Value method = EmvDeviceController::getEncryptionMethodDict(c.cd);
    EXPECT_EQ(EmvDeviceController::getEncryptionMethodTlv(method), c.back) << c.cd;
  }
  EXPECT_EQ(EmvDeviceController::getEncryptionMethodDict("79D0").getInt("kKey_EncryptionMethod_TrackEncoding"), 29);
  // Missing fields count as zeros, so an empty dictionary still gives four digits.
  EXPECT_EQ(EmvDeviceController::getEncryptionMethodTlv(Value(Value::Dict{})), "0000");
}

// A glyph is 16 bytes, written as 32 digits. An index off either end gives the text "NotFound",
// not an empty string, so a caller has to test for it before using the result as hex.
TEST_F(EmvFrame, CurrencyGlyphs) {
  EXPECT_EQ(EmvDeviceController::getCurrencyCharacterHexString(35), "00001C056005803F803F60051C050000");
  EXPECT_EQ(EmvDeviceController::getCurrencyCharacterHexString(0), "0000E03F1002080204020402FC3F0000");
  EXPECT_EQ(EmvDeviceController::getCurrencyCharacterHexString(39), "NotFound");
  EXPECT_EQ(EmvDeviceController::getCurrencyCharacterHexString(-1), "NotFound");
}

TEST_F(EmvFrame, DebugTextMasksSecretsAndMalformedLists) {
  // DF28 and 5A hold the values to be masked, while the date in 5F24 must stay readable. The
  // malformed end must not cost the fields before it their text or their masking.
  const Bytes tlv = hex("DF28081122334455667788"
                        "5A0862220212345678905F24032612319F02060000000012345A");
  const std::string text = EmvDeviceController::maskedTlvDebugText(tlv);
  EXPECT_EQ(text.find("1122334455667788"), std::string::npos) << text;
  EXPECT_EQ(text.find("6222021234567890"), std::string::npos) << text;
  EXPECT_NE(text.find("5F24:261231"), std::string::npos) << text;
  EXPECT_NE(text.find("(malformed)"), std::string::npos) << text;  // the trailing 5A has no length

  // C48300000100 would be one byte of data with a three-byte length, and it is refused for that
  // form, while the two-byte C4820001AB passes. 00FFFF passes because what follows a 00 in the
  // tag's place is not checked.
  const struct {
    const char* hex;
    bool ok;
  } cases[] = {{"", true},         {"DF0E0101", true},  {"DF0E02", false},   {"DF", false},   {"9F", false},
               {"DF81", false},    {"C48100", true},    {"C481", false},     {"C4820001AB", true},
               {"C48300000100", false}, {"00FFFF", true}};
  for (const auto& c : cases) EXPECT_EQ(EmvDeviceController::isWellFormedTlv(hex(c.hex)), c.ok) << c.hex;
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

// The log sink captures nothing and so cannot reach the fixture; the lines sit in a static list
// that is shared by the tests and has to be emptied for each one.
std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

class EmvLogging : public EmvControllerTest {
 protected:
  void SetUp() override {
    EmvControllerTest::SetUp();
    identified();
    logLines().clear();
    // The masked TLV text is written at debug level. At a higher level it would be missing, and
    // the search for secrets would prove little.
    platform::Log::setLevel(platform::LogLevel::Debug);
    platform::Log::setSink([](platform::LogLevel, std::string_view tag, std::string_view message) {
      logLines().push_back(std::string(tag) + " " + std::string(message));
    });
  }
  void TearDown() override {
    // Takes the sink away before the base class is torn down, so that later log output does not
    // land in this list.
    platform::Log::resetForTest();
    EmvControllerTest::TearDown();
  }
};

TEST_F(EmvLogging, NoSecretReachesTheLog) {
  const std::string pan = "36323232303231323334353637383930";  // the card number in ASCII
  const std::string ksn = "FFFF9876543210E00001";
  const std::string pinBlock = "1122334455667788";
  // The same secrets come in under several tags, the card number under both C4 and 5A, so masking
  // just one of them would not be enough. Each length fits its value: 10 for the 16-byte number,
  // 0A for the 10-byte ksn and 08 for the block.
  reply("0102", "DF500101C410" + pan + "5A10" + pan + "DF070A" + ksn + "D008" + pinBlock);
  reply("0106", "DF510100CE08" + pinBlock + "DF050A" + ksn);
  controller->setVendorToken("A1B2C3D4E5");
  // This covers the way out: the block is now part of a command's data, not of a reply.
  controller->sendCommand("HostCmd_GetKsn_0x8238", *rivar::EmvDeviceController::getTlvData("DF28", Value(pinBlock)));
  drain();
  ASSERT_FALSE(logLines().empty());
  // Without this the test would also pass if the replies had not been logged at all. The ksn under
  // DF07 has 10 bytes, so its masked form must be found in at least one line.
  bool maskedLine = false;  // the replies were written out, masked
  for (const std::string& line : logLines()) maskedLine |= line.find("DF07:<10 bytes>") != std::string::npos;
  EXPECT_TRUE(maskedLine);
  for (const std::string& line : logLines())
    for (const std::string& secret : {pan, ksn, pinBlock, std::string("A1B2C3D4E5")})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace lumo::testing
