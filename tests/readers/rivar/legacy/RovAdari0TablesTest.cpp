// The old-firmware EMV reader controller's tables: command table, command data, input checks,
// amount block, delays, payload readers, CA key readers and the global reader enum.
#include <gtest/gtest.h>

#include <functional>

#include "readers/rivar/common/CAPK.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/legacy/RovAdari0TestSupport.h"
#include "readers/rivar/legacy/RovAdari0_FormatProtocol.h"

namespace lumo::testing {
namespace {

using rivar::DuvOride0Vuvazazedo;
using platform::Value;

// Builds one tag-length-value element as hex text, with the length written as a single byte. Keep
// values below 128 bytes: BER reads a length byte of 80 or more as the start of a longer length
// form, which this helper does not write. The largest value built with it here is three CA key
// entries of 22 bytes each, 66 bytes, so length 42.
std::string tlv(const std::string& tag, const std::string& valueHex) {
  char length[8];
  // Two hex digits make one byte, so the text length is halved: A000000003 has ten digits and gets
  // length 05.
  std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(valueHex.size() / 2));
  return tag + length + valueHex;
}

// The table maps names to identifiers, so names are unique but identifiers need not be. That makes
// the lookup by name exact and the lookup by identifier ambiguous for 0x87.
TEST(RovAdari0Protocol, TableNamesAndLookups) {
  const Value table = rivar::RovAdari0_FormatProtocol::sharedInstance().GetCmdSetDict();
  // A name entered twice would collapse into one dictionary key, and the dictionary would come out
  // shorter than the list it is built from.
  EXPECT_EQ(table.size(), rivar::RovAdari0_FormatProtocol::entries().size());
  EXPECT_EQ(table.size(), 82u);  // every name of the vocabulary once
  int named0x87 = 0;
  // The comparison yields a bool that is added as 0 or 1, so the sum counts the names that share
  // 0x87.
  for (const auto& [name, id] : table.asDict()) named0x87 += id.asInt() == 0x87;
  EXPECT_EQ(named0x87, 2);
  EXPECT_EQ(table.getInt("kCmdSet_ClearDisplayMessage_23"), 0x23);

}

// Adds nothing to the base fixture; it gives the tests below a suite name of their own while they
// use the shared controller and the recording delegate.
class RovAdari0Lookups : public RovControllerTest {};

TEST_F(RovAdari0Lookups, NamesAndIdentifiers) {
  // An identifier without a name gives an empty text, while a name without an identifier gives an
  // empty optional, so callers test the two lookups differently.
  EXPECT_EQ(controller().getCmdNameByCmdID(0x01), "");
  EXPECT_FALSE(controller().getCmdIdByCmdName("kCmdSet_GetNewDeviceInfo_0x50"));
  EXPECT_EQ(controller().getCmdNameByCmdID(0x51), "kCmdSet_CheckFirmwareVersion_0x51");
  // Two names carry 0x87 and which of them the lookup returns is left open, so either one passes.
  // Code that needs one particular 0x87 command has to start from its name.
  const std::string start = controller().getCmdNameByCmdID(0x87);
  EXPECT_TRUE(start == "kCmdSet_StartEMVResult_0x87" || start == "kCmdSet_StartEmvWithOtherData_0x87");
  // Each pair of decimal digits becomes one binary byte, not BCD: 15 gives 0F, 12 gives 0C, 31
  // gives 1F, 23 gives 17 and 59 gives 3B.
  EXPECT_EQ(X(DuvOride0Vuvazazedo::terminalTimeBytes("151231235959")), "0F0C1F173B3B");
  const std::pair<int, const char*> states[] = {
      {0, "AudioStopped"}, {1, "Idle"}, {2, "WaitingForResponse"}, {7, "Uncatched State"}, {-1, "Uncatched State"}};
  // Numbers outside the known states, here 7 and -1, must give the fallback text and not index
  // past a table.
  for (const auto& [state, text] : states) EXPECT_EQ(DuvOride0Vuvazazedo::getControllerStateString(state), text) << state;
}

// ---- command data ----

struct CommandCase {
  // Shown by SCOPED_TRACE when a row fails, as all rows share the same EXPECT lines.
  const char* what;
  std::function<void(DuvOride0Vuvazazedo&)> run;
  // Expected first group of the played frame: the command identifier as two hex digits.
  const char* cmd;
  // Expected third group of the played frame: the data alone, without the length before it and the
  // CRC after it.
  const char* data;
};

// Runs one public operation per row and compares the exact bytes played. The expected texts fix
// field order, field widths and defaults, so a change to a command's layout shows up here first.
TEST_F(RovAdari0Lookups, CommandDataByOperation) {
  // In the encryptPin row the 16 digits are announced as 10 in hex, and the PAN is filled with
  // zeros to 20 digits. Then come 04 for the PIN's four digits and 1234 filled to 12 digits. The
  // same widths explain why 21 PAN digits or 13 PIN digits are refused further down.
  const std::string pan16 = "6222600110012345";
  // For checkCard the data after the leading 10 is a two-byte time-out, then the order ID and the
  // random number, each behind a length byte. Empty settings give 0078, which is 120, and two zero
  // lengths. Order 0102 with random AABBCC gives 02 0102 03 AABBCC. For sendApdu the caller's
  // length goes out unchecked against the text: 300 becomes 012C before the two bytes 00A4.
  const CommandCase cases[] = {
      {"checkCard, empty settings", [](auto& c) { c.checkCard(Value(Value::Dict{})); }, "7A", "1000780000"},
      {"checkCard, time-out 65535",
       [](auto& c) { c.checkCard(Value::dict({{"checkCardTimeout", 65535}})); }, "7A", "10FFFF0000"},
      {"checkCard, order and random",
       [](auto& c) { c.checkCard(Value::dict({{"orderID", "0102"}, {"randomNumber", "AABBCC"}})); }, "7A",
       "100078020102" "03AABBCC"},
      {"sendApdu keeps the given length", [](auto& c) { c.sendApdu("00A4", 300); }, "78", "012C00A4"},
      {"sendApduWithPkcs7Padding", [](auto& c) { c.sendApduWithPkcs7Padding("00A4"); }, "78", "000000A4"},
      {"encryptPin pads PAN and PIN", [pan16](auto& c) { c.encryptPin("1234", pan16); }, "40",
       "10106222600110012345000004123400000000"},
      {"zuvozExchangeApdu", [](auto& c) { c.zuvozExchangeApdu("00A4040000"); }, "76", "101BFF0000000500A4040000"},
      {"zuvozBatchExchangeApdu entry",
       [](auto& c) {
         // The entry's three texts are joined into one block: "1" becomes the byte 01, then follow
         // seven zero bytes and the five APDU bytes. That is 1 + 7 + 5 = 13 bytes, the 0D that
         // stands before the block in the expected data.
         c.zuvozBatchExchangeApdu(Value::dict({{"k", Value::array({"1", "00000000000000", "00B0000000"})}}));
       },
       "76", "1021FF0000000D010000000000000000B0000000"},
      {"startEmv, option 34", [](auto& c) { c.startEmv(34); }, "86", "1001"},
      {"startEmv, option 33", [](auto& c) { c.startEmv(33); }, "86", "1000"},
      {"startEmv with time, no preset amount", [](auto& c) { c.startEmv_terminalTime(33, "151231235959"); }, "87",
       "10000F0C1F173B3B00"},
      {"startEmvWithData without order and random",
       [](auto& c) {
         // The five time-outs have different values so that a swapped pair is noticed. On the wire
         // the set-amount time-out comes before the check-card one: 001F (31), 001E (30), then
         // 0020, 0021 and 0022. The two zero bytes at the end are the empty order ID and random
         // number, and the missing emvOption goes out as 00.
         c.startEmvWithData(Value::dict({{"terminalTime", "151231235959"},
                                         {"checkCardTimeout", 30},
                                         {"setAmountTimeout", 31},
                                         {"selectApplicationTimeout", 32},
                                         {"onlineProcessTimeout", 33},
                                         {"finalConfirmTimeout", 34}}));
       },
       "87", "10000F0C1F173B3B0001001F001E0020002100220000"},
      {"sendPinEntryResult", [](auto& c) { c.sendPinEntryResult("1234"); }, "0A", "01020304"},
      {"bypassPinEntry", [](auto& c) { c.bypassPinEntry(); }, "0A", "FF"},
      {"cancelPinEntry", [](auto& c) { c.cancelPinEntry(); }, "0A", "FE"},
      {"server connected", [](auto& c) { c.sendServerConnectivity(true); }, "0C", "00"},
      {"server not connected", [](auto& c) { c.sendServerConnectivity(false); }, "0C", "01"},
      {"online result", [](auto& c) { c.sendOnlineProcessResult("8A023030"); }, "12", "8A023030"},
      {"referral 97", [](auto& c) { c.sendReferProcessResult(97); }, "1C", "01"},
      {"referral cancelled", [](auto& c) { c.cancelReferProcess(); }, "1C", "02"},
      {"final confirm NO", [](auto& c) { c.sendFinalConfirmResult(false); }, "24", "01"},
      {"terminal time", [](auto& c) { c.sendTerminalTime("151231235959"); }, "80", "0F0C1F173B3B"},
      {"getKsn", [](auto& c) { c.getKsn(); }, "2A", "10"},
      {"getDeviceInfo", [](auto& c) { c.getDeviceInfo(); }, "08", "10"},
      {"cancelSetAmount", [](auto& c) { c.cancelSetAmount(); }, "04", "F4"},
      {"cancelCheckCard", [](auto& c) { c.cancelCheckCard(); }, "7E", "10"},
      {"getCAPKDetail", [](auto& c) { c.getCAPKDetail({0x01, 0x02}); }, "64", "100102"},
      {"nfcDataExchange", [](auto& c) { c.nfcDataExchange("00A4", 2); }, "3E", "10000200A4"},
      {"readTerminalSetting", [](auto& c) { c.readTerminalSetting("9F1A"); }, "48", "109F1A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.run(controller());
    // The command is not played inside the call itself; the clock has to move on before the
    // engine's last frame can be read.
    advance(0.2);
    const auto groups = sentGroups();
    // Command, length, data and CRC. This has to be an ASSERT because the next lines index into
    // the groups; a failure ends the whole test, including the rows still to come.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], c.cmd);
    EXPECT_EQ(groups[2], c.data);
    // A command that was accepted must not report anything by itself. Taking the calls also
    // empties the record for the next row.
    EXPECT_EQ(delegate.take(), Calls{});
    // All rows run on the same controller, so what one command left pending is cleared before the
    // next one is sent.
    controller().ResetTimerAndResetTempData();
  }
}

TEST_F(RovAdari0Lookups, SelectApplicationSendsOneBasedIndexOnce) {
  // Set by hand in place of a list sent by the reader. With three entries the valid indexes are 0
  // to 2, so the choice below is the highest one allowed and goes out as 03.
  temp().numOfApplicationList = 3;
  controller().selectApplication(2);
  advance(0.2);
  EXPECT_EQ(sentData(), "03");
  // The count is spent: a second choice waits for a new list.
  controller().selectApplication(0);
  drain();
  // Index 0 would be valid for any list that is not empty, so the out-of-range report shows that
  // the first choice has set the count back.
  EXPECT_EQ(delegate.take(), Calls{"error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange"});
}

// Long data is cut into pieces of 480 characters, or 240 bytes. Each piece is sent with the total
// number of pieces and its own number, counted from one, in a byte each, which is why 255 pieces
// are the limit.
TEST_F(RovAdari0Lookups, PieceWiseCommandsCutAt480Characters) {
  EXPECT_EQ(DuvOride0Vuvazazedo::cutIntoPieces(std::string(481, 'A')).size(), 2u);
  EXPECT_EQ(DuvOride0Vuvazazedo::cutIntoPieces(std::string(480 * 255, 'A')).size(), 255u);
  // Empty input still gives one piece, so there is always a first piece to send.
  EXPECT_EQ(DuvOride0Vuvazazedo::cutIntoPieces("").size(), 1u);
  // 481 characters need two pieces. The first command carries 10, then 02 for the total and 01 for
  // this piece, followed by the full 480 characters.
  controller().encryptData(std::string(480, '1') + "5");
  advance(0.2);
  const std::string first = sentData();
  EXPECT_EQ(first.substr(0, 6), "100201");
  EXPECT_EQ(first.size(), 6u + 480u);
  // All pieces stay in the temporary data while the first one travels, as the later ones are sent
  // from there.
  EXPECT_EQ(temp().tempEncryptDataInputArray.back(), "5");
  // The odd last character travels as one byte of its own.
  temp().currSendEncryptDataIndex = 2;
  // The second piece is requested directly, without an answer to the first. Its data is 10, total
  // 02, number 02 and then the lone digit 5 written as 05.
  controller().sendCommand_encryptData(2);
  advance(0.2);
  EXPECT_EQ(sentData(), "10020205");
}

struct InputErrorCase {
  const char* what;
  std::function<void(DuvOride0Vuvazazedo&)> run;
  // The whole text the recording delegate makes of the report: the word error, the number, and the
  // message.
  const char* report;
};

// Each row passes input that the controller must refuse by itself: nothing is played, exactly one
// report arrives and the controller ends up idle. The limits are tested just past their edge, for
// example 13 PIN digits where 12 fit, or one character more than 255 full pieces.
TEST_F(RovAdari0Lookups, InputErrorsSendNothing) {
  const InputErrorCase cases[] = {
      {"check-card time-out 65536",
       [](auto& c) {
         // One more than fits the two-byte time-out field; 65535 is accepted in the command table
         // above and goes out as FFFF.
         c.checkCard(Value::dict({{"checkCardTimeout", 65536}}));
       },
       "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: timeout is out of range."},
      {"both hex texts odd",
       [](auto& c) {
         // The number at the end of the message tells which text was bad: 1 when order ID and
         // random number are both odd, 2 when only the order ID is.
         c.checkCard(Value::dict({{"orderID", "123"}, {"randomNumber", "123"}}));
       },
       "error 46 GlobalEmvEnum_ErrorType_InvalidInput: Invalid hex format 1"},
      {"order ID odd",
       [](auto& c) {
         c.checkCard(Value::dict({{"orderID", "123"}}));
       },
       "error 46 GlobalEmvEnum_ErrorType_InvalidInput: Invalid hex format 2"},
      {"EMV option 4",
       [](auto& c) {
         // All five time-outs are present and valid here, so that the option is the only thing
         // left to refuse.
         c.startEmvWithData(Value::dict({{"terminalTime", "151231235959"},
                                         {"checkCardTimeout", 1},
                                         {"setAmountTimeout", 1},
                                         {"selectApplicationTimeout", 1},
                                         {"onlineProcessTimeout", 1},
                                         {"finalConfirmTimeout", 1},
                                         {"emvOption", 4}}));
       },
       "error 46 GlobalEmvEnum_ErrorType_InvalidInput: Invalid emvOption"},
      {"negative application index", [](auto& c) { c.selectApplication(-1); },
       "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange"},
      {"terminal time of 10 digits", [](auto& c) { c.startEmv_terminalTime(33, "1512312359"); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid terminal time."},
      {"terminal time answer not digits", [](auto& c) { c.sendTerminalTime("15123123595x"); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid terminal time."},
      {"PAN of 21 digits", [](auto& c) { c.encryptPin("1234", std::string(21, '1')); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PAN."},
      {"PIN of 13 digits", [](auto& c) { c.encryptPin(std::string(13, '1'), "6222600110012345"); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PIN."},
      {"PIN not digits", [](auto& c) { c.sendPinEntryResult("12a4"); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PIN."},
      {"APDU of odd length", [](auto& c) { c.sendApdu("00A", 2); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid APDU length."},
      {"exchange APDU of odd length", [](auto& c) { c.zuvozExchangeApdu("00A4040"); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid APDU length."},
      {"encrypt data too long", [](auto& c) { c.encryptData(std::string(480 * 255 + 1, 'A')); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data is too long."},
      {"Felica data odd", [](auto& c) { c.readFelicaCardData("123"); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid byte length."},
      {"negative check-card time-out at the EMV start",
       [](auto& c) {
         // The other time-outs are missing too, yet only the check-card one is reported: it is
         // checked before the set-amount one, and the first failure ends the check.
         c.startEmvWithData(Value::dict({{"terminalTime", "151231235959"}, {"checkCardTimeout", -1}}));
       },
       "error 46 GlobalEmvEnum_ErrorType_InvalidInput: Invalid checkCardTimeout"},
      {"negative APDU length", [](auto& c) { c.sendApdu("00A4", -1); },
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid APDU length."},
      {"no set-amount time-out",
       [](auto& c) {
         // This row has to stay the last one that sets a check-card time-out, because the line
         // after the loop looks for its 44 in the temporary data.
         c.startEmvWithData(Value::dict({{"terminalTime", "151231235959"}, {"checkCardTimeout", 44}}));
       },
       "error 46 GlobalEmvEnum_ErrorType_InvalidInput: Invalid setAmountTimeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The history collects what was played, so it is emptied before each row; otherwise a frame
    // from an earlier row would be counted against this one.
    engine().clearCommandHistory();
    c.run(controller());
    // Gives both a wrongly sent command and the report, which comes through the clock, time to
    // show up.
    advance(0.3);
    EXPECT_EQ(sentIds(), std::vector<int>{});
    EXPECT_EQ(delegate.take(), Calls{c.report});
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  }
  // The last case's check-card time-out was taken before the field that failed.
  EXPECT_EQ(temp().tempCheckCardTimeout, 44);
}

TEST_F(RovAdari0Lookups, UnknownNameNeverReachesTheEngine) {
  // The check before sending refuses a name that is not in the command table and reports it as a
  // communication error. The report is posted, so it is read only after the queue has run.
  EXPECT_FALSE(controller().isPassedCheckingBeforeSendCommand("kCmdSet_GetNewDeviceInfo_0x50"));
  drain();
  EXPECT_EQ(delegate.take(), Calls{"error 55 GlobalEmvEnum_ErrorType_CommError: Err_URCID_1"});
}

// ---- amount ----

struct AmountCase {
  const char* what;
  Value amount;
  const char* block;   // expected block, or empty
  const char* report;  // expected report, or empty
  bool idle = false;   // the refusal also sets the controller idle
};

// The block is 15 bytes: amount and cashback as 12 digits each in minor units, the currency code
// as 4 digits and one byte for the transaction type. For 12.50 in 840 with type 89 that is
// 000000001250, 000000000000, 0840 and 04. Without a type the last byte is FF.
TEST_F(RovAdari0Lookups, AmountBlockAndChecks) {
  // A comma counts as the decimal separator, so 12,5 is 12.50 and 1,234.56 is refused. Type 90
  // takes no amount: 0x10 is read only up to the x and gives zero, which passes, while 3abc gives
  // 3 and is refused. The largest amount is 9999999999.99, twelve nines in minor units, so adding
  // a cashback of 1 no longer fits. In these rows the range errors (48) leave the state alone and
  // all other refusals set it to idle.
  const AmountCase cases[] = {
      {"12.50 in 840, type 89",
       Value::dict({{"amount", "12.50"}, {"currencyCode", "840"}, {"transactionType", 89}}),
       "000000001250000000000000084004", ""},
      {"comma as decimal separator",
       Value::dict({{"amount", "12,5"}, {"currencyCode", "840"}, {"transactionType", 89}}),
       "000000001250000000000000084004", ""},
      {"both separators",
       Value::dict({{"amount", "1,234.56"}, {"currencyCode", "840"}, {"transactionType", 89}}), "",
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid decimal places. Maximum "
       "decimal "
       "places of currency code 840 is 2.",
       true},
      {"three decimals", Value::dict({{"amount", "1.234"}, {"currencyCode", "840"}, {"transactionType", 89}}),
       "",
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid decimal places. Maximum "
       "decimal "
       "places of currency code 840 is 2.",
       true},
      {"zero amount", Value::dict({{"amount", "0"}, {"currencyCode", "840"}, {"transactionType", 89}}), "",
       "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Amount must be larger than "
       "zero."},
      {"type 90 reads a decimal number only",
       Value::dict({{"amount", "0x10"}, {"currencyCode", "840"}, {"transactionType", 90}}),
       "000000000000000000000000084008", ""},
      {"type 90 with an infinity",
       Value::dict({{"amount", "inf"}, {"currencyCode", "840"}, {"transactionType", 90}}),
       "000000000000000000000000084008", ""},
      {"type 90 refuses an amount",
       Value::dict({{"amount", "3abc"}, {"currencyCode", "840"}, {"transactionType", 90}}), "",
       "error 50 GlobalEmvEnum_ErrorType_InvalidInput_NoAcceptAmountForThisTransactionType", true},
      {"type 90 ignores the cashback",
       Value::dict(
           {{"amount", "0"}, {"cashbackAmount", "5"}, {"currencyCode", "840"}, {"transactionType", 90}}),
       "000000000000000000000000084008", ""},
      {"cashback refused by type 89",
       Value::dict(
           {{"amount", "1"}, {"cashbackAmount", "1"}, {"currencyCode", "840"}, {"transactionType", 89}}),
       "", "error 51 GlobalEmvEnum_ErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType", true},
      {"cashback with type 91",
       Value::dict(
           {{"amount", "1"}, {"cashbackAmount", "2.5"}, {"currencyCode", "840"}, {"transactionType", 91}}),
       "000000000100000000000250084002", ""},
      {"currency code 12", Value::dict({{"amount", "1"}, {"currencyCode", "12"}}), "",
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: [currencyCode length] < 3", true},
      {"currency code 12a", Value::dict({{"amount", "1"}, {"currencyCode", "12a"}}), "",
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 2", true},
      {"currency code 12345", Value::dict({{"amount", "1"}, {"currencyCode", "12345"}}), "",
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 1", true},
      {"no transaction type", Value::dict({{"amount", "1"}, {"currencyCode", "840"}}),
       "0000000001000000000000000840FF", ""},
      {"not a number", Value::dict({{"amount", "1x"}, {"currencyCode", "840"}}), "",
       "error 47 GlobalEmvEnum_ErrorType_InvalidInput_NotNumeric", true},
      {"no currency code", Value::dict({{"amount", "1"}, {"transactionType", 89}}), "",
       "error 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 2", true},
      {"amount and cashback above the range together",
       Value::dict({{"amount", "9999999999.99"},
                    {"cashbackAmount", "1"},
                    {"currencyCode", "840"},
                    {"transactionType", 91}}),
       "", "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount + cashback."},
      {"currency without a minor unit", Value::dict({{"amount", "1"}, {"currencyCode", "999"}}), "",
       "error 46 : Do not support currency code: '999'.", true},
      {"amount of more than twelve digits in minor units",
       Value::dict({{"amount", "999999999999"}, {"currencyCode", "840"}, {"transactionType", 89}}), "",
       "error 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount."},
      {"amount given as a number",
       Value::dict({{"amount", 12.5}, {"currencyCode", "840"}, {"transactionType", 89}}),
       "000000001250000000000000084004", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from the waiting state makes the difference visible: a refusal that resets the
    // controller can only be told from one that does not if it was not idle before.
    controller().updateControllerState(rivar::RovAdari0State_WaitingForResponse);
    const auto block = controller().getAmountCommandData(c.amount);
    // A refused amount gives no block at all, which is compared here as an empty text.
    EXPECT_EQ(block ? X(*block) : std::string(), c.block);
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(),
              c.idle ? rivar::RovAdari0State_Idle : rivar::RovAdari0State_WaitingForResponse);
    // The report is delayed a little, so it must be awaited before the calls are taken; otherwise
    // it would turn up in the next row.
    advance(0.05);
    // An empty expected report means that no call may arrive, not a call with an empty text.
    EXPECT_EQ(delegate.take(), std::string(c.report).empty() ? Calls{} : Calls{c.report});
  }
  // Two refusals within the report's delay are reported once, with the last one's values.
  controller().getAmountCommandData(cases[4].amount);
  // Row 4 is the zero amount and row 11 the two-digit currency code, both picked by position: a
  // row inserted before them changes what is tested here. The second refusal replaces the first
  // one's pending report.
  controller().getAmountCommandData(cases[11].amount);
  advance(0.05);
  EXPECT_EQ(delegate.take(), Calls{cases[11].report});
}

// Covers what setAmount does with the amount in three situations: a refused one is dropped, one
// the reader is waiting for is sent at once, and one given too early is kept, which the next test
// follows.
TEST_F(RovAdari0Lookups, SetAmountAnswersAWaitingReader) {
  // A refused dictionary is neither sent nor kept.
  EXPECT_FALSE(controller().setAmount(Value::dict({{"amount", "0"}, {"currencyCode", "840"}})));
  EXPECT_FALSE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
  // The reader waiting for the amount is answered at once, and no longer counts as waiting.
  temp().amountDataDict[rivar::kKey_AmountDataDict_isRequestSetAmountByDevice] = true;
  // With the request flag set, the amount goes straight out as command 04. The dictionary names no
  // transaction type, hence the FF at the end of the data.
  EXPECT_TRUE(controller().setAmount(Value::dict({{"amount", "1"}, {"currencyCode", "840"}})));
  advance(0.2);
  EXPECT_EQ(sentGroups().front(), "04");
  EXPECT_EQ(sentData(), "0000000001000000000000000840FF");
  EXPECT_FALSE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_isRequestSetAmountByDevice));
  // An amount that was already sent must not stay behind as a preset, or the next start of a
  // transaction would carry it again.
  EXPECT_FALSE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
}

// No reader is waiting for the amount here, so setAmount accepts it without playing anything, and
// the start command takes it along later.
TEST_F(RovAdari0Lookups, PresetAmountTravelsWithStartEmv) {
  EXPECT_TRUE(controller().setAmount(
      Value::dict({{"amount", "12.50"}, {"currencyCode", "840"}, {"transactionType", 89}})));
  advance(0.3);
  EXPECT_EQ(sentIds(), std::vector<int>{});
  controller().startEmv_terminalTime(33, "151231235959");
  advance(0.2);
  // After the time stands 01 and then the 15-byte amount block. Without a preset the same place
  // holds 00 and the data ends there, as in the command table.
  EXPECT_EQ(sentData(), "10000F0C1F173B3B01000000001250000000000000084004");
}

// ---- delays and payloads ----

TEST(RovAdari0Payloads, DelaysByReceivedRate) {
  const struct {
    // The received frequency in hertz. For codes 1000, 1006 and 1007 the rows at 7350 get a
    // shorter delay than the rows at 0, for example 0.15 against 0.18 seconds for 1006.
    double hz;
    int code;
    // Expected delay. Codes without a delay of their own, such as 999, give zero whatever the
    // frequency.
    double seconds;
  } cases[] = {{7350, 1000, 0.0}, {0, 1000, 0.03}, {4000, 1001, 0.12}, {7350, 1006, 0.15}, {0, 1006, 0.18},
               {7350, 1007, 0.1}, {0, 1007, 0.2},  {0, 1008, 0.0},     {7350, 1008, 0.0}, {0, 999, 0.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(DuvOride0Vuvazazedo::getDelayByReceivedFrequency(c.hz, c.code), c.seconds)
        << c.hz << " " << c.code;
}

TEST(RovAdari0Payloads, BatteryPercentage) {
  // Voltage and percentage are both texts, and the relation is not a straight line: between 3.2
  // and 4.2 volts a line would give 30 for 3.5, but the result is 2.
  const std::pair<const char*, const char*> cases[] = {
      {"3.5", "2"}, {"3.2", "0"}, {"4.2", "100"}, {"3.744", "53"}, {"3.397", "0"}};
  for (const auto& [volts, percent] : cases) EXPECT_EQ(DuvOride0Vuvazazedo::batteryVoltageToPercentage(volts), percent);
}

// Builds a device information message of n bytes, zero except for the fields under test. n must be
// at least 12, as bytes up to index 11 are written without a check.
Bytes deviceInfo(size_t n, uint8_t hardware, uint8_t major, uint8_t minor, uint8_t suffix) {
  Bytes b(n, 0x00);
  b[1] = hardware;
  b[2] = 1;
  b[3] = 2;
  b[4] = 1;
  b[5] = 5;
  b[6] = major;
  b[7] = minor;
  b[10] = 0x44;
  b[11] = 0x00;
  // Only messages longer than 12 bytes have room for the firmware suffix; for a 12-byte one the
  // argument is ignored.
  if (n > 12) b[12] = suffix;
  return b;
}

TEST(RovAdari0Payloads, DeviceInformation) {
  // Twelve bytes are the least that can be decoded; one fewer gives no result, not a partly filled
  // one.
  EXPECT_FALSE(DuvOride0Vuvazazedo::decodeDeviceInfo(Bytes(11, 0)));
  const auto twelve = DuvOride0Vuvazazedo::decodeDeviceInfo(deviceInfo(12, 0x17, 8, 2, 0));
  ASSERT_TRUE(twelve);
  EXPECT_FALSE(twelve->getBool("isSupportedTrack1"));
  EXPECT_TRUE(twelve->getBool("isSupportedTrack2"));
  EXPECT_TRUE(twelve->getBool("isSupportedTrack3"));
  // What a short message cannot tell is left out of the result. A caller has to ask for the key
  // first, since a plain read would not tell "not supported" from "not reported".
  EXPECT_FALSE(twelve->contains("isSupportedNfc"));
  EXPECT_FALSE(twelve->contains("pinKsn"));
  EXPECT_FALSE(twelve->contains("csn"));
  // Bytes 2 and 3 are joined as they are to 1.2, while the boot loader's minor number is padded to
  // two digits, so 1 and 5 give 1.05.
  EXPECT_EQ(twelve->getString("hardwareVersion"), "1.2");
  EXPECT_EQ(twelve->getString("bootLoaderVersion"), "1.05");
  EXPECT_EQ(twelve->getString("batteryLevel"), "3.744");
  // Follows from the level: 3.744 volts is also a row of the battery table, with 53 percent.
  EXPECT_EQ(twelve->getString("batteryPercentage"), "53");
  Bytes charging = deviceInfo(12, 0x0C, 8, 2, 0);
  charging[9] = 1;
  // The two battery bytes are the same as before, but with byte 9 at 1 the percentage must come
  // back empty.
  EXPECT_EQ(DuvOride0Vuvazazedo::decodeDeviceInfo(charging)->getString("batteryPercentage"), "");

  // The suffix byte 41 is the letter A. Version 8.2 takes it on directly, 8.3 and 8.4 put a dot
  // before it, and a further byte is added as two digits where the message is long enough to hold
  // it.
  const struct {
    const char* what;
    Bytes data;
    const char* firmware;
  } versions[] = {
      {"8.2 with suffix", deviceInfo(13, 0, 8, 2, 0x41), "8.2A"},
      {"8.3 with suffix", deviceInfo(13, 0, 8, 3, 0x41), "8.3.A"},
      {"8.3 with sub-version", [] {
         // 34 bytes is the shortest message that has an index 33, where the sub-version stands.
         Bytes b = deviceInfo(34, 0, 8, 3, 0x41);
         b[33] = 0x05;  // card serial at 22-31, no longer one (32 holds 0), the sub-version at 33
         return b;
       }(),
       "8.3.A.05"},
      // The message ends before the card serial area: there is no sub-version to append.
      {"8.4 ending early", deviceInfo(20, 0, 8, 4, 0x41), "8.4.A"},
  };
  for (const auto& v : versions)
    EXPECT_EQ(DuvOride0Vuvazazedo::decodeDeviceInfo(v.data)->getString("firmwareVersion"), v.firmware) << v.what;
}

TEST(RovAdari0Payloads, KeySerialNumbers) {
  // 42 bytes are needed; one fewer gives no result at all.
  EXPECT_FALSE(DuvOride0Vuvazazedo::decodeKsn(Bytes(41, 0x11)));
  Bytes b(42, 0x11);
  const auto ksns = DuvOride0Vuvazazedo::decodeKsn(b);
  ASSERT_TRUE(ksns);
  EXPECT_EQ(ksns->size(), 5u);
  // Ten bytes, written as 20 hex digits; the uid below takes twelve bytes and so 24 digits.
  EXPECT_EQ(ksns->getString("pinKsn"), std::string(20, '1'));
  EXPECT_EQ(ksns->getString("uid"), std::string(24, '1'));
  EXPECT_EQ(ksns->getString("csn"), "");
  // A placeholder PIN key serial number is rebuilt from the EMV one.
  for (int i = 0; i < 3; ++i) b[static_cast<size_t>(i)] = 0x88;
  // Marks the start of the EMV serial number at byte 20. The rebuilt PIN one takes over ABAB, has
  // 01 where the EMV one has its third byte 11, and ends in the remaining seven bytes unchanged.
  for (size_t i = 20; i < 22; ++i) b[i] = 0xAB;
  EXPECT_EQ(DuvOride0Vuvazazedo::decodeKsn(b)->getString("pinKsn"), "ABAB01" + std::string(14, '1'));
}

TEST(RovAdari0Payloads, CardDataPackets) {
  // 61, L, value, CRC-8 over 61 L value.
  const std::string body = "6100030A0B0C";
  // The check byte is computed by the engine's own function, so the test depends on which bytes
  // are covered and not on a fixed checksum. The FF in front of the packet is not part of them.
  const std::string crc = X(Bytes{rivar::GA_getCRC8_CCITT(H(body))});
  EXPECT_EQ(DuvOride0Vuvazazedo::validateFormat61("FF" + body + crc), "0A0B0C");
  // Failure comes back as a text in the same string that would otherwise hold the value, so
  // callers have to compare with this exact wording.
  EXPECT_EQ(DuvOride0Vuvazazedo::validateFormat61("FF" + body + "00"), "Invalid FID 61 checksum");
  // The length announces nine bytes but only two follow. This must end in the checksum text and
  // not in a read past the end.
  EXPECT_EQ(DuvOride0Vuvazazedo::validateFormat61("FF6100090A0B"), "Invalid FID 61 checksum");
  // Text that is not a 61 packet is returned unchanged, so plain data can go through the same
  // call.
  EXPECT_EQ(DuvOride0Vuvazazedo::validateFormat61("8A023030"), "8A023030");
  EXPECT_FALSE(DuvOride0Vuvazazedo::decodeFID61_Track(std::string(16, '0')));
  // Nine header bytes come first. Here they announce one byte of track 1 and two characters of
  // PAN, so AA is kept as hex and 3132 is read as the characters 12. The expiry date has no bytes
  // left and stays empty.
  const auto track = DuvOride0Vuvazazedo::decodeFID61_Track("610000010000000002" "AA" "3132");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->getString("encTrack1"), "AA");
  EXPECT_EQ(track->getString("PAN"), "12");
  EXPECT_EQ(track->getString("expiryDate"), "");
  // This is the header of the packet below without any data: lengths that point past the end give
  // no result.
  EXPECT_FALSE(DuvOride0Vuvazazedo::decodeFID61_EMV("610000000201020301"));
  // Card data, card random, KSN, PAN, PAN random: lengths at bytes 3-4, 5, 7, 8, 6.
  const auto emv = DuvOride0Vuvazazedo::decodeFID61_EMV(
      "610000000201020301AABBCC112233DDEEFF303132323531320102030405060708");
  // The header gives 2, 1, 3, 1 and 2 bytes, which cuts the data into AABB, CC, 112233, DD and
  // EEFF. The length of the PAN random number stands before those of KSN and PAN, although its
  // data comes after them. The rest has fixed widths: three characters 012, four characters 2512,
  // and eight bytes whose last four are the MAC random number.
  ASSERT_TRUE(emv);
  EXPECT_EQ(emv->getString("encCardData"), "AABB");
  EXPECT_EQ(emv->getString("ksn"), "112233");
  EXPECT_EQ(emv->getString("encPan"), "DD");
  EXPECT_EQ(emv->getString("encPanRandomNumber"), "EEFF");
  EXPECT_EQ(emv->getString("panSequenceNumber"), "012");
  EXPECT_EQ(emv->getString("expiryDate"), "2512");
  EXPECT_EQ(emv->getString("macRandomNumber"), "05060708");
}

// ---- CA keys and reports ----

TEST(RovAdari0CaKeys, ListDetailLocationAndReports) {
  // One key entry: location, RID and index inside an FF8242 element. The inner elements take 5 + 9
  // + 4 = 18 bytes, so the length byte is 12.
  const std::string entry1 = tlv("FF8242", tlv("DF824A", "01") + tlv("DF824B", "A000000003") + tlv("9F22", "92"));
  const std::string entry2 = tlv("FF8242", tlv("DF824A", "02") + tlv("DF824B", "A000000004") + tlv("9F22", "05"));
  const std::string entry3 = tlv("FF8242", tlv("DF824A", "03") + tlv("DF824B", "A000000005") + tlv("9F22", "06"));
  const auto keys = rivar::CAPKUtility_getCAPKListArray(tlv("FF8241", entry1 + entry2 + entry3));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].location, "02");
  EXPECT_EQ(keys[1].rid, "A000000004");
  EXPECT_EQ(keys[2].index, "06");
  // The list entries carry no modulus, and a missing field is read as an empty text, not as an
  // error.
  EXPECT_EQ(keys[0].modulus, "");
  // The list reader insists on the FF8241 element around the entries; a bare entry, which the
  // detail reader accepts, gives an empty list.
  EXPECT_TRUE(rivar::CAPKUtility_getCAPKListArray(entry1).empty());
  // Another tag among the entries is no key.
  EXPECT_EQ(rivar::CAPKUtility_getCAPKListArray(tlv("FF8241", entry1 + tlv("DF824A", "09") + entry2)).size(),
            2u);

  const std::string detail =
      tlv("FF8242", tlv("DF824A", "07") + tlv("DF824D", "03") + tlv("DF8250", "80") + tlv("DF824F", "AB"));
  // With two entries in the text the first one is returned, so location 07 is expected and not the
  // 02 of the second.
  const auto first = rivar::CAPKUtility_getCAPKListDetailObject(detail + entry2);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->location, "07");
  EXPECT_EQ(first->exponent, "03");
  // The values stay hex text as they came: 80 is not turned into the number 128.
  EXPECT_EQ(first->size, "80");
  EXPECT_EQ(first->checksum, "AB");
  EXPECT_FALSE(rivar::CAPKUtility_getCAPKListDetailObject(""));
  // A text without a key entry gives no key, not an empty one; the first key entry counts.
  EXPECT_FALSE(rivar::CAPKUtility_getCAPKListDetailObject(tlv("DF824A", "09")));
  const auto afterOther = rivar::CAPKUtility_getCAPKListDetailObject(tlv("DF824A", "09") + entry2);
  ASSERT_TRUE(afterOther);
  // The 09 stands in a location element outside a key entry, so it must not be taken for the key's
  // location.
  EXPECT_EQ(afterOther->location, "02");

  EXPECT_EQ(rivar::CAPKUtility_findCAPKLocationString(""), "");
  // Here the location element stands on its own, without a key entry around it, and that is enough
  // for this reader.
  EXPECT_EQ(rivar::CAPKUtility_findCAPKLocationString(tlv("DF824A", "09")), "09");

  // Reports are keyed by the value of DF24 and give the value of 9F06. The first two share the key
  // 01, so the later one replaces the earlier; the third has no 9F06 and is left out. One entry
  // remains.
  const std::string report1 = tlv("FF8240", tlv("DF24", "01") + tlv("9F06", "A0000000031010"));
  const std::string report2 = tlv("FF8240", tlv("DF24", "01") + tlv("9F06", "A0000000041010"));
  const std::string report3 = tlv("FF8240", tlv("DF24", "02"));
  const Value reports = rivar::EmvReportUtility_getEmvReportDict(report1 + report2 + report3);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports.getString("01"), "A0000000041010");
}

TEST(RovAdari0Enum, DeviceValues) {
  // Pairs of global number and device value. The mapping cannot be reversed without knowing the
  // kind of value, since 2, 202 and 205 all give 2. Numbers without a mapping, such as -1, give 0
  // and no error.
  const std::pair<int, int> cases[] = {{2, 2},   {31, 0},   {35, 0},  {44, 9},  {46, 0},  {51, 5},  {53, 6},
                                       {71, 24}, {72, 0},   {88, 16}, {95, 6},  {133, 35}, {186, 0}, {196, 0},
                                       {200, 1}, {202, 2},  {197, 3}, {205, 2}, {207, 1}, {4, 0},   {52, 0},
                                       {198, 0}, {208, 0},  {-1, 0}};
  for (const auto& [global, device] : cases) EXPECT_EQ(rivar::convertGlobalEmvEnumToEmvDeviceEnum(global), device) << global;
  // The way back has one function per kind of value, because device values repeat between the
  // kinds: 0 is 134 as a currency character, while 1 as an EMV option is 34.
  EXPECT_EQ(rivar::convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(0), 134);
  EXPECT_EQ(rivar::convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(39), 0);
  // Not the byte used in the amount block: there type 89 is sent as 04, so the two codings must
  // not be exchanged.
  EXPECT_EQ(rivar::convertEmvDeviceEnumToGlobalEnum_TransactionType(7), 89);
  EXPECT_EQ(rivar::convertEmvDeviceEnumToGlobalEnum_EmvOption(1), 34);
  EXPECT_EQ(rivar::errorTypeName(55), "ErrorType_CommError");
  // A number without a name gives an empty text, so a message built from it lacks the name but is
  // still made.
  EXPECT_EQ(rivar::errorTypeName(58), "");
}

}  // namespace
}  // namespace lumo::testing
