// The old-firmware keypad reader controller's tables: the command vocabulary, what each request
// puts on the wire or refuses, receipt and encryption pieces, amount text, currency glyphs and
// battery levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/DiviRod0_CmdTempData.h"
#include "readers/rivar/legacy/DiviRod0_FormatProtocol.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav_Wire.h"
#include "readers/rivar/link/LinkTestSupport.h"

namespace lumo::testing {
namespace {

using platform::Value;
using rivar::DiviRod0Request;
using rivar::RuviVid0Uruzorirav_Wire;
using R = RuviVid0Uruzorirav_Wire;

TEST(DiviRod0Protocol, VocabularyAndLookups) {
  const Value table = rivar::DiviRod0_FormatProtocol::sharedInstance().GetCmdSetDict();
  EXPECT_EQ(table.size(), 76u);
  EXPECT_EQ(rivar::DiviRod0_FormatProtocol::entries().size(), 76u);
  int named0x90 = 0, named0x5C = 0;
  for (const auto& [name, id] : table.asDict()) {
    named0x90 += id.asInt() == 0x90;
    named0x5C += id.asInt() == 0x5C;
  }
  EXPECT_EQ(named0x90, 3);
  EXPECT_EQ(named0x5C, 2);
  EXPECT_EQ(table.getInt("kCmdSet_ClearDisplayMessage_23"), 0x23);
  EXPECT_EQ(table.getInt("kCmdSet_OutputTransactionResult_0x11"), 0x11);
  EXPECT_EQ(R::getCmdIdByCmdName("kCmdSet_StartUp_0x66"), 0x66);
  EXPECT_FALSE(R::getCmdIdByCmdName("kCmdSet_APDU_Send_0x78"));  // the jack reader's, not this one's
  EXPECT_EQ(R::getCmdNameByCmdID(0x01), "");
  EXPECT_EQ(R::getCmdNameByCmdID(0x73), "kCmdSet_GetPhoneNumber_0x73");
}

struct DiviRequestCase {
  const char* what;
  std::function<DiviRod0Request()> build;
  const char* cmd;
  std::string data;  // hex
  bool clearsHistory;
};

std::string key32() {
  return "00112233445566778899AABBCCDDEEFF";
}

TEST(DiviRod0Requests, CommandDataByOperation) {
  const std::string tlv240(240, 'A');
  const std::string lead = "10";
  const DiviRequestCase cases[] = {
      {"phone number", [] { return R::startGetPhoneNumber(); }, "72", "10", true},
      {"cancel phone number", [] { return R::cancelGetPhoneNumber(); }, "74", "02", false},
      {"device info", [] { return R::getDeviceInfo(); }, "08", "10", true},
      {"check card, no settings", [] { return R::checkCard(Value(), nullptr); }, "7A", "10", true},
      {"check card, swipe only",
       [] {
         return R::checkCard(Value::dict({{"checkCardMode", 0}}), nullptr);
       },
       "7A", "1002", true},
      {"check card, insert only",
       [] {
         return R::checkCard(Value::dict({{"checkCardMode", 1}}), nullptr);
       },
       "7A", "1001", true},
      {"check card, mode 3",
       [] {
         return R::checkCard(Value::dict({{"checkCardMode", 3}}), nullptr);
       },
       "7A", "10", true},
      {"check card, mode 2",
       [] {
         return R::checkCard(Value::dict({{"checkCardMode", 2}}), nullptr);
       },
       "7A", "10", true},
      {"check card, mode as text",
       [] {
         return R::checkCard(Value::dict({{"checkCardMode", "0"}}), nullptr);
       },
       "7A", "10", true},
      {"start swipe", [] { return R::startSwipe(); }, "FA", "10", true},
      {"cancel check card", [] { return R::cancelCheckCard(); }, "7E", "10", false},
      {"EMV option 34", [] { return R::startEmv(34); }, "86", "1001", false},
      {"EMV option 33", [] { return R::startEmv(33); }, "86", "1000", false},
      {"EMV option other", [] { return R::startEmv(7); }, "86", "1000", false},
      {"select second of two", [] { return R::selectApplication(1, 2); }, "06", "02", false},
      {"cancel selection", [] { return R::cancelSelectApplication(); }, "06", "00", false},
      {"bypass PIN", [] { return R::bypassPinEntry(); }, "0A", "FF", false},
      {"cancel PIN", [] { return R::cancelPinEntry(); }, "0A", "FE", false},
      {"swiped card PIN", [] { return R::startPinEntry(); }, "70", "10", false},
      {"EMV card data", [] { return R::getEmvCardData(); }, "2C", "10", true},
      {"ID verified", [] { return R::sendVerifyIDResult(true); }, "44", "00", false},
      {"ID refused", [] { return R::sendVerifyIDResult(false); }, "44", "01", false},
      {"online", [] { return R::sendServerConnectivity(true); }, "0C", "00", false},
      {"offline", [] { return R::sendServerConnectivity(false); }, "0C", "01", false},
      {"online result", [] { return R::sendOnlineProcessResult("8A023030"); }, "12", "8A023030", false},
      {"empty online result", [] { return R::sendOnlineProcessResult(""); }, "12", "", false},
      {"referral approved", [] { return R::sendReferProcessResult(97); }, "1C", "01", false},
      {"referral declined", [] { return R::sendReferProcessResult(96); }, "1C", "00", false},
      {"cancel referral", [] { return R::cancelReferProcess(); }, "1C", "02", false},
      {"final confirm", [] { return R::sendFinalConfirmResult(true); }, "24", "00", false},
      {"final refuse", [] { return R::sendFinalConfirmResult(false); }, "24", "01", false},
      {"terminal time", [] { return R::sendTerminalTime("140301123059"); }, "80", "0E03010C1E3B", false},
      {"cancel amount", [] { return R::cancelSetAmount(); }, "04", "F4", false},
      {"power off", [] { return R::BTv4PowerOff(); }, "34", "", false},
      {"OTA", [] { return R::diviRod0Ota("ABCD"); }, "90", "10ABCD", false},
      {"key injection", [] { return R::keyInjection("ABCD"); }, "90", "ABCD", false},
      {"session key",
       [] {
         return R::injectSessionKey(Value::dict({{"index", 1}, {"encSK", key32()}, {"kcv", "01020304"}}));
       },
       "90", "10A8000101150100112233445566778899AABBCCDDEEFF01020304", false},
      {"session key, no index",
       [] {
         return R::injectSessionKey(Value::dict({{"encSK", "AB"}, {"kcv", "CD"}}));
       },
       "90",
       "10A800010103"
       "00"
       "ABCD",
       false},
      {"read setting", [] { return R::readTerminalSetting("9F1A"); }, "48", "109F1A", true},
      {"update setting, 240 digits", [tlv240] { return R::updateTerminalSetting(tlv240); }, "46",
       lead + tlv240, true},
      {"start printing", [] { return R::startPrinting(1, 300, 0x1234); }, "52", "1001012C1234", true},
      {"keypad amount off", [] { return R::disableInputAmount(); }, "5C", "1001", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DiviRod0Request r = c.build();
    ASSERT_TRUE(r.ok()) << r.errorMessage;
    EXPECT_EQ(X({static_cast<uint8_t>(*R::getCmdIdByCmdName(r.cmdName))}), c.cmd);
    EXPECT_EQ(X(r.data), c.data);
    EXPECT_EQ(r.clearsHistory, c.clearsHistory);
  }
}

TEST(DiviRod0Requests, CheckCardSwipeOnlyFlag) {
  const struct {
    Value settings;
    std::optional<bool> flag;
  } cases[] = {
      {Value::dict({{"checkCardMode", 0}}), true},
      {Value::dict({{"checkCardMode", 1}}), false},
      {Value::dict({{"checkCardMode", 3}}), false},
      {Value::dict({{"checkCardMode", 2}}), std::nullopt},
      {Value(), std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<bool> flag = !c.flag.value_or(true);
    R::checkCard(c.settings, &flag);
    EXPECT_EQ(flag, c.flag);
  }
}

struct DiviRefusalCase {
  const char* what;
  std::function<DiviRod0Request()> build;
  int type;
  const char* message;
  bool setsIdle;
};

TEST(DiviRod0Requests, InputRefusals) {
  const char* invalidHex = "ErrorType_InvalidInput_InvalidDataFormat: Invalid hex format.";
  const DiviRefusalCase cases[] = {
      {"read setting, empty", [] { return R::readTerminalSetting(""); }, 48,
       "ErrorType_InvalidInput_InputValueOutOfRange: TLV is empty.", false},
      {"read setting, odd", [] { return R::readTerminalSetting("9F1"); }, 49, invalidHex, false},
      {"update setting, empty", [] { return R::updateTerminalSetting(""); }, 48,
       "ErrorType_InvalidInput_InputValueOutOfRange: TLV is empty.", false},
      {"update setting, 241 digits before the odd test",
       [] { return R::updateTerminalSetting(std::string(241, 'A')); }, 48,
       "ErrorType_InvalidInput_InputValueOutOfRange: Max TLV length is 120 bytes.", false},
      {"update setting, odd", [] { return R::updateTerminalSetting("ABC"); }, 49, invalidHex, false},
      {"select index equal to count", [] { return R::selectApplication(2, 2); }, 48,
       "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange 06", true},
      {"select after the count was reset", [] { return R::selectApplication(0, 0); }, 48,
       "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange 06", true},
      {"online result, odd", [] { return R::sendOnlineProcessResult("8A0"); }, 49, invalidHex, false},
      {"terminal time, short", [] { return R::sendTerminalTime("14030112305"); }, 49,
       "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat", true},
      {"terminal time, not digits", [] { return R::sendTerminalTime("1403011230AB"); }, 49,
       "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat", true},
      {"OTA, odd", [] { return R::diviRod0Ota("ABC"); }, 49, invalidHex, false},
      {"key injection, odd", [] { return R::keyInjection("ABC"); }, 49, invalidHex, false},
      {"session key, odd key",
       [] {
         return R::injectSessionKey(Value::dict({{"index", 1}, {"encSK", "ABC"}, {"kcv", "0102"}}));
       },
       49, invalidHex, false},
      {"session key, non-hex check value",
       [] {
         return R::injectSessionKey(Value::dict({{"index", 1}, {"encSK", key32()}, {"kcv", "01G2"}}));
       },
       49, invalidHex, false},
      {"session key, index 256",
       [] {
         return R::injectSessionKey(Value::dict({{"index", 256}, {"encSK", key32()}, {"kcv", "0102"}}));
       },
       49, "ErrorType_InvalidInput_InvalidDataFormat: Invalid key index.", false},
      {"session key, negative index",
       [] {
         return R::injectSessionKey(Value::dict({{"index", -1}, {"encSK", key32()}, {"kcv", "0102"}}));
       },
       49, "ErrorType_InvalidInput_InvalidDataFormat: Invalid key index.", false},
      {"receipt as text", [] { return R::checkPrinterData(Value("receipt"), nullptr); }, 49,
       "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Not array of NSData.", true},
      {"empty receipt", [] { return R::checkPrinterData(Value(Bytes{}), nullptr); }, 49,
       "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Receipt data length is zero.", true},
      {"receipt one byte too long", [] { return R::checkPrinterData(Value(Bytes(61201, 0x41)), nullptr); },
       49, "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data is too long.", true},
      {"encryption too long", [] { return R::checkEncryptData(std::string(122402, 'A'), nullptr); }, 49,
       "ErrorType_InvalidInput_InvalidDataFormat: Data is too long.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DiviRod0Request r = c.build();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errorType, c.type);
    EXPECT_EQ(r.errorMessage, c.message);
    EXPECT_EQ(r.errorSetsIdle, c.setsIdle);
    EXPECT_TRUE(r.data.empty());
    // The terminal-setting requests empty the command history before their input is tested.
    EXPECT_EQ(r.clearsHistory, r.cmdName == "kCmdSet_ReadTerminalSetting_0x48" ||
                                   r.cmdName == "kCmdSet_UpdateTerminalSetting_0x46");
  }
}

TEST(DiviRod0Pieces, ReceiptsCutIn240BytePieces) {
  const struct {
    size_t bytes;
    size_t pieces;
    size_t lastPieceBytes;
  } cases[] = {{1, 1, 1}, {240, 1, 240}, {241, 2, 1}, {61200, 255, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<std::string> pieces;
    ASSERT_TRUE(R::checkPrinterData(Value(Bytes(c.bytes, 0x5A)), &pieces).ok());
    ASSERT_EQ(pieces.size(), c.pieces);
    const auto first = R::pieceCommandData(pieces, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[1], c.pieces);
    EXPECT_EQ((*first)[2], 1);
    const auto last = R::pieceCommandData(pieces, static_cast<int>(c.pieces));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 3 + c.lastPieceBytes);
    EXPECT_EQ((*last)[0], 0x10);
    EXPECT_FALSE(R::pieceCommandData(pieces, static_cast<int>(c.pieces) + 1));
    EXPECT_FALSE(R::pieceCommandData(pieces, 0));
  }
}

TEST(DiviRod0AmountText, TwelveDigitsByMinorUnit) {
  const struct {
    double amount;
    int currency;
    const char* text;
  } cases[] = {{12.34, 156, "000000001234"},
               {1000, 392, "000000001000"},
               {1.5, 48, "000000001500"},
               {0, 156, "000000000000"},
               {12.345, 156, "000000001235"},
               // a text longer than the 64 characters once kept is not cut
               {1e70, 392, "10000000000000000725314363815292351261583744096465219555182101554790400"}};
  for (const auto& c : cases) EXPECT_EQ(R::appendLeadingZeroForSetAmount(c.amount, c.currency), c.text);
}

TEST(DiviRod0AmountText, CurrencyGlyphs) {
  EXPECT_EQ(R::getCurrencyCharacterHexString(133), "NotFound");
  EXPECT_EQ(R::getCurrencyCharacterHexString(173), "NotFound");
  EXPECT_EQ(R::getCurrencyCharacterHexString(172), R::getCurrencyCharacterHexString(169));
  EXPECT_EQ(R::getCurrencyCharacterHexString(134), "0000E03F1002080204020402FC3F0000");
  EXPECT_EQ(R::getCurrencyCharacterHexString(159), "0000043C04220421842044203C200000");
  EXPECT_EQ(R::getCurrencyCharacterHexString(160), std::string(32, '0'));
  EXPECT_EQ(R::getCurrencyCharacterHexString(171), "000000300030" + std::string(20, '0'));
  for (int code = 134; code <= 172; ++code)
    EXPECT_EQ(R::getCurrencyCharacterHexString(code).size(), 32u) << code;
}

TEST(DiviRod0Battery, VoltageToPercentage) {
  const struct {
    const char* volts;
    const char* percent;
  } cases[] = {{"3.402", "0"}, {"3.6", "5"}, {"3.7", "30"}, {"4.1", "100"}, {"2.0", "0"}};
  for (const auto& c : cases) EXPECT_EQ(R::batteryVoltageToPercentage(c.volts), c.percent) << c.volts;
}

TEST(DiviRod0Record, ClearKeepsPiecesPresetsAndMode) {
  rivar::DiviRod0_CmdTempData record;
  EXPECT_EQ(record.tempCheckCardTimeout, 120);
  record.currCmdName = "kCmdSet_PrintCommand_0x5E";
  record.currCmdPieceNum = 2;
  record.resentCmdCount = 1;
  record.tempSplittedReceiptDataArray = {"AA", "BB"};
  record.currSendPrinterSplittedDataIndex = 2;
  record.presetAmountCmdData = {0x01};
  record.communicationMode = rivar::DiviRod0Mode_BTv4;
  record.clearCmdTempData();
  EXPECT_EQ(record.currCmdName, "");
  EXPECT_EQ(record.currCmdPieceNum, 0);
  EXPECT_EQ(record.resentCmdCount, 0);
  EXPECT_EQ(record.tempSplittedReceiptDataArray.size(), 2u);
  EXPECT_EQ(record.currSendPrinterSplittedDataIndex, 2);
  EXPECT_EQ(record.presetAmountCmdData.size(), 1u);
  EXPECT_EQ(record.communicationMode, rivar::DiviRod0Mode_BTv4);
  record.isRequestSetAmountByDevice = true;
  record.clearPresetAmountData();
  EXPECT_FALSE(record.isRequestSetAmountByDevice);
  EXPECT_TRUE(record.presetAmountCmdData.empty());
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

using rivar::DiviRod0Reading;
using R = rivar::RuviVid0Uruzorirav_Wire;

TEST(DiviRod0Payloads, StatusTables) {
  const int cardResults[] = {35, 36, 37, 38, 39, 41, 40, 42};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(R::checkCardResultForStatus(s), cardResults[s]);
  EXPECT_FALSE(R::checkCardResultForStatus(8));
  const struct {
    int index;
    std::optional<int> value;
  } display[] = {{24, 121},         {27, 125},         {31, 124},         {9, 106},
                 {23, 120},         {2, 99},           {33, 126},         {28, std::nullopt},
                 {0, std::nullopt}, {1, std::nullopt}, {8, std::nullopt}, {34, std::nullopt}};
  for (const auto& c : display) EXPECT_EQ(R::displayMessageValue(c.index), c.value) << c.index;
  EXPECT_EQ(R::transactionResultValue(0x08), 73);
  EXPECT_EQ(R::transactionResultValue(0x01), 73);
  EXPECT_EQ(R::transactionResultValue(0x00), 72);
  EXPECT_EQ(R::transactionResultValue(13), 80);
  EXPECT_EQ(R::transactionResultValue(20), 88);
  EXPECT_FALSE(R::transactionResultValue(9));
  // Values at both ends of the number have no row in any of the tables.
  for (int v : {-1, -2147483647 - 1, 2147483647, 255}) {
    EXPECT_FALSE(R::checkCardResultForStatus(v)) << v;
    EXPECT_FALSE(R::displayMessageValue(v)) << v;
    EXPECT_FALSE(R::transactionResultValue(v)) << v;
  }
  EXPECT_TRUE(R::readSessionKeyAnswer({0xA8, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(R::readSessionKeyAnswer({0xA8, 0, 0, 0, 0}));
  EXPECT_FALSE(R::readSessionKeyAnswer({0xA8, 0, 0, 0, 0, 1}));
}

struct DiviReadingCase {
  const char* what;
  std::function<DiviRod0Reading()> read;
  int result;
  const char* text;
  const char* text2;
  int errorType;
  const char* errorMessage;
};

TEST(DiviRod0Payloads, RepliesWithStatusAndTexts) {
  Bytes pin19 = {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x01};
  Bytes pin18(pin19.begin(), pin19.end() - 1);
  const DiviReadingCase cases[] = {
      {"swiped PIN, 19 bytes", [pin19] { return R::readSwipedCardPin(pin19); }, 173, "0102030405060708",
       "FFFF9876543210E00001", 0, ""},
      {"swiped PIN, 18 bytes", [pin18] { return R::readSwipedCardPin(pin18); }, 173, "", "", 0, ""},
      {"swiped PIN, wrong format", [] { return R::readSwipedCardPin({0x02}); }, 179, "", "", 0, ""},
      {"swiped PIN, unknown", [] { return R::readSwipedCardPin({0x77}); }, 174, "", "", 57,
       "GlobalEmvEnum_ErrorType_Unknown - Unknown command status 71-77"},
      {"swiped PIN, empty", [] { return R::readSwipedCardPin({}); }, 0, "", "", 55,
       "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 71"},
      {"PIN entered", [] { return R::readPinEntryResult({0xF8}); }, 173, "", "", 0, ""},
      {"PIN wrong", [] { return R::readPinEntryResult({0xFC}); }, 180, "", "", 0, ""},
      {"PIN time-out", [] { return R::readPinEntryResult({0xFD}); }, 175, "", "", 0, ""},
      {"PIN cancelled", [] { return R::readPinEntryResult({0xFE}); }, 174, "", "", 0, ""},
      {"PIN unknown", [] { return R::readPinEntryResult({0x12}); }, 174, "", "", 57,
       "GlobalEmvEnum_ErrorType_Unknown - Unknown command status 33-12"},
      {"PIN empty", [] { return R::readPinEntryResult({}); }, 0, "", "", 55,
       "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 33"},
      {"phone number",
       [] {
         return R::readPhoneNumber({0x00, '1', '3', '8'});
       },
       191, "138", "", 0, ""},
      {"phone number, control byte",
       [] {
         return R::readPhoneNumber({0x00, '1', 0x09});
       },
       191, "1\t", "", 0, ""},
      {"phone number refused", [] { return R::readPhoneNumber({0xE2}); }, 193, "", "", 0, ""},
      {"phone number, other status", [] { return R::readPhoneNumber({0x42}); }, 194, "", "", 0, ""},
      {"phone number, empty", [] { return R::readPhoneNumber({}); }, 0, "", "", 55,
       "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 73-1"},
      {"phone number, non-ASCII",
       [] {
         return R::readPhoneNumber({0x00, '1', 0x80});
       },
       0, "", "", 55, "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 73-2"},
      {"display, empty", [] { return R::readDisplayMessage({}); }, 0, "", "", 55,
       "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 21"},
      {"transaction result 0x08",
       [] {
         return R::readTransactionResult({0x08, 0x00});
       },
       73, "", "", 0, ""},
      {"transaction result unknown", [] { return R::readTransactionResult({0x09}); }, 0, "", "", 57,
       "GlobalEmvEnum_ErrorType_Unknown - Unknown transaction result (09)"},
      {"transaction result, empty", [] { return R::readTransactionResult({}); }, 0, "", "", 55,
       "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 11"},
      {"read setting ok",
       [] {
         return R::readTerminalSettingResult({0x00, 0x9F, 0x1A}, false);
       },
       186, "9F1A", "", 0, ""},
      {"read setting, unknown status", [] { return R::readTerminalSettingResult({0x09}, false); }, 187, "",
       "", 0, ""},
      {"update setting, status 2", [] { return R::readTerminalSettingResult({0x02}, true); }, 189, "", "", 0,
       ""},
      {"update setting, empty", [] { return R::readTerminalSettingResult({}, true); }, 0, "", "", 55,
       "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 47"},
      {"receipt asked",
       [] {
         return R::readReceiptRequest({0x01, 0x00});
       },
       1, "0", "", 0, ""},
      {"receipt reprint",
       [] {
         return R::readReceiptRequest({0x02, 0x01});
       },
       2, "1", "", 0, ""},
      {"receipt request, unknown",
       [] {
         return R::readReceiptRequest({0x01, 0x05});
       },
       0, "", "", 57, "GlobalEmvEnum_ErrorType_Unknown - Unknown command status 59-05"},
      {"receipt request, short", [] { return R::readReceiptRequest({0x01}); }, 0, "", "", 55,
       "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 59"},
      {"keyed amount, short",
       [] {
         return R::readKeyedAmount({0x01, 0x56, 0, 0, 0, 0, 0x12});
       },
       0, "", "", 55, "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 57"},
      {"keyed amount, unknown currency",
       [] {
         return R::readKeyedAmount({0x09, 0x99, 0, 0, 0, 0, 0x12, 0x34});
       },
       0, "", "", 55, "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 57-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DiviRod0Reading r = c.read();
    EXPECT_EQ(r.errorType, c.errorType);
    EXPECT_EQ(r.errorMessage, c.errorMessage);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.text2, c.text2);
  }
}

TEST(DiviRod0Payloads, KeyedAmountByMinorUnit) {
  const struct {
    Bytes data;
    const char* amount;
    const char* cashback;
    const char* currency;
  } cases[] = {
      {{0x01, 0x56, 0, 0, 0, 0, 0x12, 0x34}, "12.34", "0.00", "156"},
      {{0x01, 0x56, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0x01, 0x00}, "12.34", "1.00", "156"},
      {{0x03, 0x92, 0, 0, 0, 0, 0x12, 0x34}, "1234", "0", "392"},  // no point left dangling
      {{0x00, 0x48, 0, 0, 0, 0, 0x12, 0x34}, "1.234", "0.000", "048"},
  };
  for (const auto& c : cases) {
    const DiviRod0Reading r = R::readKeyedAmount(c.data);
    ASSERT_TRUE(r.ok()) << r.errorMessage;
    EXPECT_EQ(r.data.getString("amount"), c.amount);
    EXPECT_EQ(r.data.getString("cashback"), c.cashback);
    EXPECT_EQ(r.data.getString("currencyCode"), c.currency);
  }
}

TEST(DiviRod0Payloads, DeviceInformation) {
  Bytes twelve = {0x00, 0x7B, 1, 2, 0, 5, 3, 34, 0, 0, 0x40, 0x00};
  DiviRod0Reading r = R::readDeviceInfo(twelve);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.data.getString("firmwareVersion"), "3.34");
  EXPECT_EQ(r.data.getString("hardwareVersion"), "1.02");
  EXPECT_EQ(r.data.getString("batteryLevel"), "3.876");
  EXPECT_EQ(r.data.getString("batteryPercentage"), "75");
  for (const char* key : {"productID", "pinKsn", "emvKsn", "trackKsn"})
    EXPECT_EQ(r.data.getString(key), "") << key;
  for (const char* key : {"isSupportedTrack1", "isSupportedTrack2", "isSupportedTrack3"})
    EXPECT_TRUE(r.data.find(key) && r.data.find(key)->asBool()) << key;

  Bytes full = twelve;
  full.insert(full.end(),
              {0xAB, 0xCD, 0x01, 0x02, 0x03, 2, 0x11, 0x22, 0, 3, 0x33, 0x44});  // track KSN cut short
  r = R::readDeviceInfo(full);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.data.getString("productID"), "ABCD");
  EXPECT_EQ(r.data.getString("firmwareVersion"), "3.34.010203");
  EXPECT_EQ(r.data.getString("pinKsn"), "1122");
  EXPECT_EQ(r.data.getString("emvKsn"), "");
  EXPECT_EQ(r.data.getString("trackKsn"), "");

  r = R::readDeviceInfo(Bytes(11, 0));
  EXPECT_EQ(r.errorType, 55);
  EXPECT_EQ(r.errorMessage, "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 09-1");
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

using R = rivar::RuviVid0Uruzorirav_Wire;

TEST(DiviRod0AmountParts, CurrencyAndGlyphParts) {
  EXPECT_EQ(X(R::getCommandPart_CurrencyCode("156")), "0156");
  EXPECT_EQ(X(R::getCommandPart_CurrencyCode("0156")), "0156");
  EXPECT_EQ(X(R::getCommandPart_NumOfDecimalPlace("0156")), "02");
  EXPECT_EQ(X(R::getCommandPart_NumOfDecimalPlace("048")), "03");
  EXPECT_EQ(X(R::getCommandPart_CurrencyCharacter(Value()).data), "");
  const auto one = R::getCommandPart_CurrencyCharacter(Value::array({134}));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(X(one.data), "01" + R::getCurrencyCharacterHexString(134));
  EXPECT_EQ(R::getCommandPart_CurrencyCharacter(Value::array({134, 135, 136})).data.size(), 49u);
}

TEST(DiviRod0AmountParts, KeypadAmountByFirmware) {
  const std::string glyph = R::getCurrencyCharacterHexString(160);
  const auto settings = Value::dict(
      {{"currencyCode", "156"}, {"currencyCharacters", Value::array({160})}, {"amountInputType", 10}});
  const struct {
    double firmware;
    std::string data;
  } cases[] = {{3.33,
                "1000015602"
                "01" +
                    glyph},
               {3.34,
                "1000015602"
                "01" +
                    glyph + "01"}};
  for (const auto& c : cases) {
    const auto r = R::enableInputAmount(settings, c.firmware);
    ASSERT_TRUE(r.ok()) << r.errorMessage;
    EXPECT_EQ(r.cmdName, "kCmdSet_EnableInputAmount_0x5C");
    EXPECT_EQ(X(r.data), c.data) << c.firmware;
  }
  const auto plain = R::enableInputAmount_currencyCharacters("156", Value());
  EXPECT_EQ(X(plain.data), "1000015602");
}

TEST(DiviRod0AmountParts, RefusalsStopTheRequest) {
  const struct {
    const char* what;
    DiviRod0Request request;
    int type;
    const char* message;
  } cases[] = {
      {"four characters", R::getCommandPart_CurrencyCharacter(Value::array({134, 135, 136, 137})), 48,
       "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid currencyCharacters."},
      {"character as text", R::getCommandPart_CurrencyCharacter(Value::array({"A"})), 46,
       "GlobalEmvEnum_ErrorType_InvalidInput: Objects inside currencyCharacters must be class of NSNumber."},
      {"character without glyph", R::getCommandPart_CurrencyCharacter(Value::array({173})), 46,
       "GlobalEmvEnum_ErrorType_InvalidInput: Invalid CurrencyCharacter."},
      {"keypad amount, rejected character",
       R::enableInputAmount_currencyCharacters("156", Value::array({133})), 46,
       "GlobalEmvEnum_ErrorType_InvalidInput: Invalid CurrencyCharacter."},
      {"keypad amount, unknown currency", R::enableInputAmount(Value::dict({{"currencyCode", "999"}}), 3.4),
       46, "GlobalEmvEnum_ErrorType_InvalidInput: Do not support currency code: '999'."},
      {"keypad amount, currency not numeric",
       R::enableInputAmount(Value::dict({{"currencyCode", "RMB"}}), 3.4), 49,
       "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 2"},
      {"keypad amount, short currency", R::enableInputAmount_currencyCharacters("56", Value()), 49,
       "GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: [currencyCode length] < 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.request.ok());
    EXPECT_EQ(c.request.errorType, c.type);
    EXPECT_EQ(c.request.errorMessage, c.message);
    EXPECT_TRUE(c.request.data.empty());
    EXPECT_TRUE(c.request.errorSetsIdle);
  }
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

using R = rivar::RuviVid0Uruzorirav_Wire;

TEST(DiviRod0Payloads, PrinterAnswersReportOnce) {
  const struct {
    const char* what;
    Bytes answer;
    int index;
    int nextIndex;
    bool sendNext;
    std::vector<int> results;
    int errorType;
  } cases[] = {
      {"piece 1 of 2 printed", {2, 1, 0x00}, 1, 2, true, {}, 0},
      {"piece 2 of 2 printed", {2, 2, 0x00}, 2, 3, true, {181}, 0},
      {"piece 3 of 3 printed", {3, 3, 0x00}, 3, 4, true, {181}, 0},
      {"stopped on the last piece", {2, 2, 0x01}, 2, 1, false, {182}, 0},
      {"stopped on the first piece", {2, 1, 0x01}, 1, 1, false, {182}, 0},
      {"stale piece number", {2, 1, 0x00}, 2, 2, true, {}, 0},
      {"out of paper", {2, 1, 0x02}, 1, 1, false, {183}, 0},
      {"unknown status", {2, 1, 0x07}, 1, 1, false, {}, 57},
      {"short answer", {2, 1}, 1, 1, false, {}, 55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto step = R::readPrinterAnswer(c.answer, c.index);
    EXPECT_EQ(step.nextIndex, c.nextIndex);
    EXPECT_EQ(step.sendNext, c.sendNext);
    EXPECT_EQ(step.results, c.results);
    EXPECT_EQ(step.error.errorType, c.errorType);
  }
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

using R = rivar::RuviVid0Uruzorirav_Wire;

Bytes appRecord(int count, int number, const std::string& name) {
  Bytes b(name.size() + 3, 0);
  b[0] = static_cast<uint8_t>(count);
  b[1] = static_cast<uint8_t>(number);
  std::copy(name.begin(), name.end(), b.begin() + 2);
  return b;
}

TEST(DiviRod0Payloads, ApplicationRecordsJoinAfterTheFirst) {
  rivar::DiviRod0_CmdTempData record;
  EXPECT_EQ(R::readApplicationRecord(appRecord(3, 1, "A"), record).result, 0);
  EXPECT_EQ(R::readApplicationRecord(appRecord(3, 1, "A"), record).result, 0);  // repeated: ignored
  EXPECT_EQ(R::readApplicationRecord(appRecord(3, 3, "C"), record).result, 0);  // out of order: ignored
  EXPECT_EQ(R::readApplicationRecord(appRecord(3, 2, "B"), record).result, 2);
  const auto done = R::readApplicationRecord(appRecord(3, 3, std::string(45, 'C')), record);
  ASSERT_EQ(done.result, 1);
  ASSERT_EQ(done.data.size(), 2u);
  EXPECT_EQ(done.data.asArray()[0].asString(), "B");
  EXPECT_EQ(done.data.asArray()[1].asString(), std::string(40, 'C'));
  EXPECT_EQ(record.numOfApplicationList, 3);
  EXPECT_EQ(record.currCmdPieceNumForSelectApplication, -7);
  const auto shortRecord = R::readApplicationRecord({3}, record);
  EXPECT_EQ(shortRecord.errorMessage, "GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 07");
}

}  // namespace
}  // namespace lumo::testing
