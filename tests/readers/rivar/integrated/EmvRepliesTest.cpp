// The reply decoder's tables: the card-check result with its PIN status, display requests, the
// battery, the Init result, amounts, application lists, transaction results, printing requests,
// the clear-display request and bad field values.
#include <gtest/gtest.h>

#include "readers/rivar/integrated/EmvTestSupport.h"

namespace lumo::testing {
namespace {

using rivar::EmvDeviceController;

// Replies are fed to a controller that already counts its reader as identified, so they go to the
// decoder and not to the Init handling. The data is a hex string of fields, each a tag, a length
// byte and a value: DF510100 is tag DF51, one byte, value 00.
class EmvReplies : public EmvControllerTest {
 protected:
  void SetUp() override {
    EmvControllerTest::SetUp();
    identified();
  }
  // The events of one reply, in order.
  Calls events(const std::string& id, const std::string& data) {
    // Events left from set-up or an earlier row are dropped first, so the returned list belongs to
    // this reply alone.
    delegate.take();
    reply(id, data);
    return delegate.take();
  }
};

TEST_F(EmvReplies, CheckCardResult) {
  // The PIN status DF51 is judged before the card status DF50. DF51 of 00 gives 173 and lets the
  // card result 36 follow, while 02 gives 175 and ends there although DF50 is 01. An unknown PIN
  // status, 09, is reported as an error and then counted as 174. A field that is present must be
  // one byte long: length 0 or 2 gives a communication error and no result, whereas empty data is
  // accepted and gives 35.
  const struct {
    const char* data;
    Calls events;
  } cases[] = {
      {"DF510100DF500101", {"onReturnPinEntryResult 173", "onReturnCheckCardResult 36"}},
      {"DF510102DF500101", {"onReturnPinEntryResult 175"}},
      {"DF5001FE", {"onReturnCheckCardResult 38"}},
      {"", {"onReturnCheckCardResult 35"}},
      {"DF500105", {"onError 52 ErrorType_UnknownCommandStatus 0102-02-05"}},
      {"DF5001F9", {"onError 46 ErrorType_InvalidInput - Key error (0102)"}},
      {"DF510109DF500101", {"onError 52 ErrorType_UnknownCommandStatus 0102-01-09", "onReturnPinEntryResult 174"}},
      {"DF5000", {"onError 55 EmvDeviceErrorType_CommError - DeviceResult_ReturnCheckCardResult_0x0102: DF50/DF51"}},
      {"DF5100DF500101",
       {"onError 55 EmvDeviceErrorType_CommError - DeviceResult_ReturnCheckCardResult_0x0102: DF50/DF51"}},
      {"DF50020101",
       {"onError 55 EmvDeviceErrorType_CommError - DeviceResult_ReturnCheckCardResult_0x0102: DF50/DF51"}},
  };
  for (const auto& c : cases) EXPECT_EQ(events("0102", c.data), c.events) << c.data;
  // The link has collected the acknowledgements of the whole table; the first one belongs to the
  // first row.
  EXPECT_EQ(link.take().front(), "RSP 8103");
}

TEST_F(EmvReplies, CheckCardDataFields) {
  // Field by field: C4 holds eight bytes, 36 32 32 32 30 32 2A 2A, which are the ASCII text
  // "622202**". 5F24 and DF07 are passed on as hex digits, and DF03 is text again, 31 32 becoming
  // "12".
  reply("0102", "DF500102C4083632323230322A2A5F2403261231DF0703AABBCC" "DF03023132" "CD0279D0");
  const Value card = delegate.records.back()[rivar::kKey_Wrapper_DictData];
  EXPECT_EQ(card.getString("maskedPAN"), "622202**");
  EXPECT_EQ(card.getString("expiryDate"), "261231");
  EXPECT_EQ(card.getString("ksn"), "AABBCC");
  EXPECT_EQ(card.getString("PAN"), "12");  // DF03 is the full number outside packet format 61
  EXPECT_EQ(card.getString("trackEncoding"), "BCD");
}

TEST_F(EmvReplies, DisplayRequests) {
  // The display codes go through a table, not a sum. 01 gives 98 and 10 gives 113, both 97 more
  // than the hex value, but 24 also gives 113 and 25 gives 130. 1C is swallowed without an event,
  // and a missing field still asks for a text, 111.
  const struct {
    const char* data;
    Calls events;
  } cases[] = {{"DF0D0110", {"onRequestDisplayText 113"}}, {"DF0D0124", {"onRequestDisplayText 113"}},
               {"DF0D011C", {}},                          {"", {"onRequestDisplayText 111"}},
               {"DF0D0101", {"onRequestDisplayText 98"}}, {"DF0D0125", {"onRequestDisplayText 130"}}};
  for (const auto& c : cases) EXPECT_EQ(events("0008", c.data), c.events) << c.data;
}

TEST_F(EmvReplies, ClearDisplayIsAcknowledgedAndReported) {
  EXPECT_EQ(events("0006", ""), Calls{"onRequestClearDisplay"});
  // The reader waits for no answer from the application here: the controller itself sends the
  // acknowledgement 8007.
  EXPECT_EQ(link.take(), Calls{"RSP 8007"});
}

TEST_F(EmvReplies, Battery) {
  EXPECT_EQ(EmvDeviceController::batteryVoltageText(0), "0.000");
  // Voltages come in and percentages go out as text. Text that is no number counts as 0 and so
  // gives "0". Near the top the steps are coarse: 4.10 and 4.11 both give 99, and 4.2 gives 100.
  const struct {
    const char* volts;
    const char* percent;
  } cases[] = {{"0", "0"}, {"abc", "0"}, {"3.45", "1"}, {"4.10", "99"}, {"4.11", "99"}, {"4.2", "100"}};
  for (const auto& c : cases) EXPECT_EQ(EmvDeviceController::batteryVoltageToPercentage(c.volts), c.percent) << c.volts;
}

TEST_F(EmvReplies, InitResultRecordsBlockSizeVendorAndProduct) {
  // DF3A is a two-byte hex block size: 0080 is 128 and is taken as it stands, and 0200 is 512, of
  // which the radio link uses 100. Without the field the size is 256. A missing vendor is stored
  // as the text "NULL", not as an empty string.
  const struct {
    const char* data;
    bool radio;
    int blockSize;
    const char* vendor;
  } cases[] = {{"D30105", false, 256, "NULL"},
               {"D30105DF3A020200DF250141", true, 100, "41"},
               {"D30105DF3A020080", false, 128, "NULL"}};
  for (const auto& c : cases) {
    // Forgetting the product makes each row a true first Init; otherwise vendor and block size of
    // the row before could pass for this row's values.
    controller->resetEmvDeviceController(true);
    link.btConnected = c.radio;
    controller->init0x50(false, "test");
    reply("5001", c.data);
    EXPECT_EQ(temp().deviceProductDict.getInt(rivar::kKey_deviceProductDict_FirmwareMaxReceiveBlockSize), c.blockSize)
        << c.data;
    EXPECT_EQ(temp().allCommandDataDict.getString(rivar::kKey_AllCommandData_vendorID), c.vendor) << c.data;
    EXPECT_EQ(temp().deviceProductDict.getString(rivar::kKey_deviceProductDict_deviceProductID), "05") << c.data;
  }
  controller->resetEmvDeviceController(true);
  link.btConnected = false;
  controller->init0x50(false, "test");
  // A zero-length block size must not end in a field error as a zero-length DF50 does, so the
  // event list stays empty.
  EXPECT_EQ(events("5001", "D30105DF3A00"), Calls{});  // empty DF3A: the default
}

// The device information of the fields present: texts in ASCII, numbers and keys in hex, the
// battery from DF8239 when the reader sends it, flags from the low byte of the decimal value.
TEST_F(EmvReplies, DeviceInformationFields) {
  // In the first row DF12 02 4831 is the text "H1", and DF40 03 01 00 01 gives tracks 1 and 3 but
  // not 2. In the second, DF8239 holds 34 2E 31 30, "4.10", and wins over the D9 value of zero.
  // Its DF40 has two bytes in place of three, and then all three tracks read as unsupported, even
  // though both bytes are 01.
  const struct {
    const char* data;
    Value info;
  } cases[] = {
      {"DF12024831" "D30105" "D9020000" "DA0101" "DB0100" "DF4003010001" "DF0502AABB",
       Value::dict({{"hardwareVersion", "H1"}, {"productID", "05"}, {"batteryLevel", "0.000"},
                    {"batteryPercentage", "0"}, {"isCharging", true}, {"isUsbConnected", false},
                    {"isSupportedTrack1", true}, {"isSupportedTrack2", false}, {"isSupportedTrack3", true},
                    {"pinKsn", "AABB"}})},
      {"D9020000" "DF823904342E3130" "DF40020101",
       Value::dict({{"batteryLevel", "4.10"}, {"batteryPercentage", "99"}, {"isSupportedTrack1", false},
                    {"isSupportedTrack2", false}, {"isSupportedTrack3", false}})},
  };
  for (const auto& c : cases) {
    // The reply 0001 serves several questions, and this entry says which one was asked. Decoding
    // clears it, so it has to be set again for each row.
    temp().allCommandDataDict[rivar::kKey_AllCommandData_getDeviceInfoType] = "getDeviceInfo";
    EXPECT_EQ(events("0001", c.data), Calls{"onReturnDeviceInfo"}) << c.data;
    // The whole dictionary is compared: a field the reader did not send must be absent, not
    // present with a default.
    EXPECT_EQ(delegate.records.back()[rivar::kKey_Wrapper_DictData], c.info) << c.data;
    EXPECT_EQ(temp().allCommandDataDict.getString(rivar::kKey_AllCommandData_getDeviceInfoType), "") << c.data;
  }
  temp().allCommandDataDict[rivar::kKey_AllCommandData_getDeviceInfoType] = "isDeviceHere";
  EXPECT_EQ(events("0001", "D30105"), Calls{"onReturnDeviceHere"});
  EXPECT_EQ(events("0001", "D30105"), Calls{});  // asked for by nobody
}

TEST_F(EmvReplies, Amounts) {
  // 5F36 is the number of decimals: 000000001234 with 02 becomes 12.34 and with 00 becomes 1234.
  // When the currency 5F2A is missing, the leading zeros stay, so exponent 04 gives 00000000.1234.
  // The long amount has length hex 24, which is 36 bytes or 72 digits, far beyond a 64-bit
  // integer, so the decimal point has to be placed in the text. Exponent hex 13 is refused with an
  // error and no amount.
  const struct {
    const char* data;
    Calls events;
  } cases[] = {
      {"9F0206000000001234" "5F2A020156" "5F360102", {"onReturnAmount 12.34"}},
      {"9F0206000000001234" "5F2A020156" "5F360100", {"onReturnAmount 1234"}},
      {"9F0206000000001234" "5F360104", {"onReturnAmount 00000000.1234"}},
      // 2^236: a long amount keeps every digit
      {"9F0224" "110427941548649020598956093796432407239217743554726184882600387580788736" "5F360100",
       {"onReturnAmount 110427941548649020598956093796432407239217743554726184882600387580788736"}},
      {"9F0206000000001234" "5F360113", {"onError 55 EmvDeviceErrorType_CommError - DeviceCmd_ReturnAmountResult_0x0204: amount exponent"}},
  };
  for (const auto& c : cases) EXPECT_EQ(events("0204", c.data), c.events) << c.data;
  events("0204", "9F0206000000001234" "5F2A020156" "5F360102");
  // The currency travels beside the amount, with the leading zero of 0156 removed.
  EXPECT_EQ(delegate.records.back().getString(rivar::kKey_Wrapper_StringData2), "156");
}

TEST_F(EmvReplies, ApplicationNames) {
  // Names are separated by a zero byte. In the first row the length 0B is 11: four letters, a
  // zero, five letters, a zero. The closing zero must not produce a third, empty name, and an
  // empty field gives an empty list, not a list of one empty name.
  const struct {
    const char* data;
    std::vector<std::string> names;
  } cases[] = {{"DF270B56495341004D4341524400", {"VISA", "MCARD"}},
               {"DF270A56495341004D43415244", {"VISA", "MCARD"}},  // the end of the list ends the name
               {"DF2700", {}}};
  for (const auto& c : cases) {
    reply("020A", c.data);
    std::vector<std::string> names;
    for (const Value& n : delegate.records.back()[rivar::kKey_Wrapper_ArrayData1].asArray()) names.push_back(n.asString());
    EXPECT_EQ(names, c.names) << c.data;
    EXPECT_EQ(temp().numOfApplicationList, static_cast<int>(c.names.size())) << c.data;
  }
}

TEST_F(EmvReplies, TransactionResults) {
  // An unknown result code is reported as an error and still followed by a result, 73, so the
  // transaction ends for the application. A missing DF2A gives 73 without an error. A DF2A of
  // length zero is a malformed reply and gives the error alone.
  const struct {
    const char* data;
    Calls events;
  } cases[] = {{"DF2A0109", {"onReturnTransactionResult 81"}},
               {"DF2A010D", {"onReturnTransactionResult 80"}},
               {"DF2A010F", {"onError 52 ErrorType_UnknownCommandStatus DF2A(0F)", "onReturnTransactionResult 73"}},
               {"", {"onReturnTransactionResult 73"}},
               {"DF2A00", {"onError 55 EmvDeviceErrorType_CommError - DeviceCmd_ReturnTransactionResult_0x0226: DF2A"}}};
  for (const auto& c : cases) EXPECT_EQ(events("0226", c.data), c.events) << c.data;
}

TEST_F(EmvReplies, PrintDataRequestBeyondTheReceipt) {
  temp().printerCommandDataDict["Printer_xByteDataStringArray"] = Value::array({"AA", "BB"});
  // The receipt holds two pieces and DF8222 asks for 02, which lies past them. The request then
  // ends in the error, without onRequestPrinterData.
  EXPECT_EQ(events("010A", "DF1B0101DF82220102"), Calls{"onError 55 GlobalEmvEnum_ErrorType_CommError: 010A index error"});
  EXPECT_EQ(events("010A", "DF1B0101"), Calls{"onRequestPrinterData"});
}

TEST_F(EmvReplies, PinAndTerminalSettingStatuses) {
  // An unknown status is reported first and then replaced by the failure result of its kind, for
  // example 174 for a PIN and 188 for a settings read. Reply 0011 names the command it answers in
  // DF59, and DE is that command's outcome: 8104 with DE 00 reports a PIN result of 174, with DE
  // 01 nothing. Texts such as DF2D 31323334 arrive as "1234".
  const struct {
    const char* id;
    const char* data;
    Calls events;
  } cases[] = {
      {"0106", "DF510101", {"onReturnPinEntryResult 174"}},
      {"0106", "DF510105", {"onReturnPinEntryResult 179"}},
      {"0106", "DF510107", {"onError 46 ErrorType_InvalidInput: Invalid input in startPinEntry."}},
      {"0106", "DF510108", {"onError 52 ErrorType_UnknownCommandStatus DF51(08)", "onReturnPinEntryResult 174"}},
      // Eight hex digits read as a negative status: no row of the table, an unknown status.
      {"0106", "DF5104FFFFFFFF",
       {"onError 52 ErrorType_UnknownCommandStatus DF51(FFFFFFFF)", "onReturnPinEntryResult 174"}},
      {"0106", "DF510480000000",
       {"onError 52 ErrorType_UnknownCommandStatus DF51(80000000)", "onReturnPinEntryResult 174"}},
      {"0237", "DF5100CE02AABB", {"onReturnEncryptPinResult AABB"}},  // no PIN status in an encrypt-PIN result
      {"0271", "DF540103E0020102", {"onReturnReadTerminalSettingResult 190 0102"}},
      {"0271", "DF540104E0020102",
       {"onError 52 ErrorType_UnknownCommandStatus DF54(04)", "onReturnReadTerminalSettingResult 188 0102"}},
      {"0273", "DF550103", {"onReturnUpdateTerminalSettingResult 187"}},
      {"0201", "DE0101", {"onError 46 ErrorType_InvalidInput: Invalid input in startEmv."}},
      {"0011", "DF5902823A", {"onReturnPhoneNumber 194"}},
      {"0011", "DF59028100DE0100", {"onReturnCancelCheckCardResult"}},
      {"0011", "DF59028202", {"onReturnDisableInputAmountResult"}},
      {"0011", "DF59028104DE0100", {"onReturnPinEntryResult 174"}},
      {"0011", "DF59028104DE0101", {}},
      {"0011", "DF5900", {}},
      {"023C", "DF560100DF2D0431323334", {"onReturnPhoneNumber 191 1234"}},
      {"023C", "DF560104", {"onReturnPhoneNumber 195"}},
      {"023C", "DF560105DF2D0133", {"onReturnPhoneNumber 194 3"}},
      {"023E", "DF0E0102", {"onWaitingForCard 200"}},
      {"023E", "", {"onWaitingForCard"}},
      {"0101", "", {"onWaitingForCard 197"}},
      {"0230", "DF4605C40362222F", {"onReturnEmvCardDataResult C40362222F"}},
      // Large EMV data: the first of online message, batch and reversal data present is reported.
      {"0248", "DF3C01AADF3B01BB", {"onBatchDataDetected DF3C", "onRequestOnlineProcess BB"}},
      {"0248", "DF3D01CCDF3C01AA", {"onReversalDataDetected DF3D", "onReturnBatchData AA"}},
      {"0248", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(events(c.id, c.data), c.events) << c.id << " " << c.data;
  // Asked for as a card number: the number of C4 without its padding "F".
  temp().allCommandDataDict[rivar::kKey_AllCommandData_IsGetEmvCardNumber] = true;
  EXPECT_EQ(events("0230", "DF4605C40362222F"), Calls{"onReturnEmvCardNumber 62222"});
}

TEST_F(EmvReplies, LastTransactionCommandResetsBeforeTheResult) {
  controller->getKsn();
  drain();
  // The frame goes straight into the controller, which leaves the state right after decoding open
  // to inspection before the clock moves.
  controller->onDataReceived(block(apiFrame("0226", "DF2A0100DF822101" "01")));
  // The running command's timer is off at once, but the result is held back for a short delay: no
  // event now, and 72 once 0.12 seconds have passed.
  EXPECT_EQ(temp().timerInfoDict.armed, false);
  EXPECT_EQ(delegate.take(), Calls{});
  advance(0.12);
  EXPECT_EQ(delegate.take(), Calls{"onReturnTransactionResult 72"});
}

TEST_F(EmvReplies, TransactionLogIsCollected) {
  reply("027A", "DF7F0111");
  reply("027A", "DF7F0122");
  reply("027A", "DF7F0133");
  // An empty 027A closes the log. Four replies lead to a single event that carries the three
  // pieces in the order they came.
  reply("027A", "");
  EXPECT_EQ(delegate.take(), Calls{"onReturnEmvTransactionLog"});
  EXPECT_EQ(delegate.records.back()[rivar::kKey_Wrapper_ArrayData1], Value::array({"11", "22", "33"}));
}

}  // namespace
}  // namespace lumo::testing
