// The integrated controller's command builders on a recording link: the exact frame each
// operation sends (command ID and TLV data), the input errors that send nothing, the cancel
// family, the preset amount, the batch APDU exchange, printing in pieces and the printer command
// texts, and the old-firmware hand-overs.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/core/Log.h"
#include "readers/rivar/integrated/EmvTestSupport.h"

namespace lumo::testing {
namespace {

using rivar::EmvDevice_PrinterImage;
using rivar::EmvDevice_PrinterUtility;
using rivar::EmvDeviceController;
using rivar::EmvDeviceState_Idle;
using Value = platform::Value;
using Bytes = std::vector<uint8_t>;

// Expected frames are written with gaps between their TLVs for reading, while the recorded frame
// has none, so the gaps are dropped before comparing. Just the space character goes: a tab or line
// break in an expected frame would make the comparison fail.
std::string noBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Each test starts with an identified, idle reader. A test calls an operation on the controller,
// then reads back what it did through sent() and event(), which both report the latest item since
// their last call. Reader answers are fed in by reply(), and temp() gives the shared state that a
// test may set by hand to stand for an earlier exchange.
class EmvCommands : public EmvControllerTest {
 protected:
  using Op = std::function<void(EmvDeviceController&)>;
  // frame and event are bare pointers, so a case owns no text. Cases that build a frame with
  // c_str() on a temporary string work because the temporary lives until the whole runAll() or
  // run() call has ended. Storing such a case in a variable first would leave its pointer
  // dangling.
  struct Case {
    const char* what;
    Op op;
    const char* frame;  // "ID DATA" (blanks ignored), "" for nothing sent
    const char* event;  // the event raised, "" for none
  };

  // The base set-up comes first because the lines after it already use the controller that it
  // prepares.
  void SetUp() override {
    EmvControllerTest::SetUp();
    identified(4096);
    // A command is refused with error 53 while an earlier one waits for its reply, so each test
    // begins in the idle state.
    controller->updateControllerState(EmvDeviceState_Idle);
  }
  void TearDown() override {
    // The hooks are set on the class, not on one controller, so they would outlast the test. The
    // old-keypad test installs one that captures its local vectors by reference, and a later call
    // through it would write to dead objects.
    EmvDeviceController::setDiviRod0Hooks({});
    EmvControllerTest::TearDown();
  }

  // What went out since the last look: ID and data in hex, or "" when nothing did. The controller is then
  // ready for the next command.
  std::string sent() {
    // Sends and events can be deferred by the controller, so time is moved on before looking.
    // Reading the link at once could miss a frame that is still queued.
    advance(0.2);
    // link.records keeps its entries after take(), so the list returned here decides whether
    // anything new went out. Without the empty check below, an old frame would be reported again
    // as new.
    const auto sends = link.take();
    std::string out;
    if (!sends.empty()) {
      // The last frame stands for the whole batch of sends. Where the number of sends matters, a
      // test compares link.take() itself.
      const Value& r = link.records.back();
      out = r.getString("apiCommandID") + rivar::GA_hex(r["apiCommandData"].asBytes());
    }
    // No reply follows in most cases, so the pending timers are stopped and the state is forced to
    // idle. Otherwise the next command would meet the gate. As a result, a test that checks the
    // state must do so before calling sent(), and one that feeds a reply to a waiting command may
    // have to set the waiting state again.
    controller->stopTimerInAllThread();
    controller->updateControllerState(EmvDeviceState_Idle);
    return out;
  }
  std::string event() {
    // Taking the calls empties the list, and all but the last are dropped. A test that must prove
    // there was no other event compares delegate.take() with the full list.
    const auto calls = delegate.take();
    return calls.empty() ? "" : calls.back();
  }
  void run(const Case& c) {
    c.op(*controller);
    // The frame is read before the event because sent() moves time on, which also lets a deferred
    // error event arrive. In the other order the event would be missed here and show up in the
    // next case.
    EXPECT_EQ(sent(), noBlanks(c.frame)) << c.what;
    EXPECT_EQ(event(), c.event) << c.what;
  }
  void runAll(std::initializer_list<Case> cases) {
    // The cases share one controller and run in the order written, so stored state carries over
    // from one to the next. Some lists depend on that, so check it before reordering or inserting
    // a case.
    for (const Case& c : cases) run(c);
  }
  // Changes the product of the reader that is already identified, without any exchange on the
  // link.
  void productIs(const char* id) { temp().deviceProductDict[rivar::kKey_deviceProductDict_deviceProductID] = id; }
  // The defaults describe a plain purchase: type 0, no cashback, and currency code 156, which
  // takes two decimal places.
  static Value amount(const char* text, int type = 0, const char* code = "156") {
    return Value::dict({{"amount", text}, {"currencyCode", code}, {"transactionType", type}});
  }
};

// Time-outs travel as decimal digits in two bytes, for example 120 as 0120, so 9999 is the largest
// that fits. The tests refuse 10000 and -1 with this text for the card check, the EMV start and
// printing alike.
constexpr const char* kTimeoutError = "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid timeout.";

// ---- card check and EMV transaction ----

TEST_F(EmvCommands, CardCheckAndEmvStartFrames) {
  // Each frame is the command ID followed by tag, length and value: 9F02 06 000000001250 is the
  // amount 12.50 without its separator, filled to 12 digits. An amount of 10000000000.00 gives 13
  // digits and is refused. Terminal time is coded differently, each pair of digits becoming one
  // binary byte: 15 12 31 23 59 59 goes out as 0F 0C 1F 17 3B 3B.
  runAll({
      {"empty card check", [](auto& c) { c.checkCard(Value(Value::Dict{})); }, "8100 DF39 02 03E8 DF0E 01 03 DF60 02 0120", ""},
      {"mode 2", [](auto& c) { c.checkCard(Value::dict({{"checkCardMode", 2}})); }, "8100 DF390203E8 DF0E0104 DF60020120", ""},
      {"mode 5", [](auto& c) { c.checkCard(Value::dict({{"checkCardMode", 5}})); }, "8100 DF390203E8 DF0E0103 DF60020120", ""},
      {"amount 12.50", [](auto& c) { c.checkCard(Value::dict({{"amount", "12.50"}})); },
       "8100 DF390203E8 DF0E0103 DF60020120 9F02 06 000000001250", ""},
      {"card data keys and PIN",
       [](auto& c) {
         // None of these keys replaces a default field except the time-out, where 30 takes the
         // place of 120. The others each add one TLV, so a key that is not given leaves no empty
         // field in the frame.
         c.checkCard(Value::dict({{"checkCardTimeout", 30}, {"orderID", "A1"}, {"randomNumber", "B2"},
                                  {"pinEntryTimeout", 45}, {"requirePinEntry", true}}));
       },
       "8100 DF390203E8 DF0E0103 DF60020030 DF2101A1 CA01B2 DF61020045 DF020101", ""},
      {"stripe card number", [](auto& c) { c.getMagStripeCardNumber(); }, "8100 DF390203E8 DF0E0101 DF60020120 DF020100", ""},
      {"time-out 10000", [](auto& c) { c.checkCard(Value::dict({{"checkCardTimeout", 10000}})); }, "", kTimeoutError},
      {"negative time-out", [](auto& c) { c.checkCard(Value::dict({{"pinEntryTimeout", -1}})); }, "", kTimeoutError},
      {"amount 1.2.3", [](auto& c) { c.checkCard(Value::dict({{"amount", "1.2.3"}})); }, "",
       "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat: Only accept one '.' or ','."},
      {"amount of 13 digits", [](auto& c) { c.checkCard(Value::dict({{"amount", "10000000000.00"}})); }, "",
       "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid amount."},
      {"EMV option 2", [](auto& c) { c.startEmv(Value::dict({{"emvOption", 2}})); }, "8200 DF390203E8", ""},
      {"EMV option 1 and time", [](auto& c) { c.startEmv(Value::dict({{"emvOption", 1}, {"terminalTime", "151231235959"}})); },
       "8200 DF390203E8 DF200101 DF04 06 0F0C1F173B3B", ""},
      {"11-digit time", [](auto& c) { c.startEmv(Value::dict({{"terminalTime", "15123123595"}})); }, "",
       "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat"},
      {"time with a dot", [](auto& c) { c.startEmv(Value::dict({{"terminalTime", "1512312359.9"}})); }, "",
       "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat"},
      {"type 0", [](auto& c) { c.startEmv(Value::dict({{"transactionType", 0}})); }, "8200 DF390203E8 9C0104", ""},
      {"type 9", [](auto& c) { c.startEmv(Value::dict({{"transactionType", 9}})); }, "8200 DF390203E8 9C0104", ""},
      {"type 4", [](auto& c) { c.startEmvWithData(Value::dict({{"transactionType", 4}})); }, "8200 DF390203E8 9C0110", ""},
      {"time-outs in order",
       [](auto& c) {
         // The values 1 to 6 number the places expected in the frame, while the input names them
         // in another order. The builder therefore has to follow its own fixed order of tags, not
         // the order in which the caller lists them.
         c.startEmv(Value::dict({{"onlineProcessTimeout", 6}, {"checkCardTimeout", 1}, {"pinEntryTimeout", 5},
                                 {"setAmountTimeout", 2}, {"finalConfirmTimeout", 4}, {"selectApplicationTimeout", 3},
                                 {"enableDisplayText", true}}));
       },
       "8200 DF390203E8 DF60020001 DF65020002 DF64020003 DF68020004 DF61020005 DF67020006 DF220101", ""},
      {"tags without repeats", [](auto& c) { c.startEmv(Value::dict({{"encOnlineMessageTags", Value::array({"9F02", "9F02", "5A"})}})); },
       "8200 DF390203E8 DFDF02 03 9F025A", ""},
      {"EMV time-out too long", [](auto& c) { c.startEmv(Value::dict({{"finalConfirmTimeout", 10000}})); }, "", kTimeoutError},
  });
  // The stripe-number case earlier in the list raised this flag, and a later card check has to
  // have cleared it.
  EXPECT_EQ(temp().allCommandDataDict.getBool(rivar::kKey_AllCommandData_IsGetMagStripeCardNumber), false);
}

TEST_F(EmvCommands, StoresTheCardCheckTimeOutAndTheStripeNumberFlag) {
  controller->checkCard(Value(Value::Dict{}));
  // The default is stored as well as sent, so code that needs the time-out after the start finds
  // 120 even though the caller gave none.
  EXPECT_EQ(temp().deviceProductDict.getInt(rivar::kKey_deviceProductDict_CheckCardTimeout), 120);
  // Besides dropping the frame, this puts the controller back to idle, without which the next
  // request would be refused.
  sent();
  controller->getMagStripeCardNumber();
  EXPECT_TRUE(temp().allCommandDataDict.getBool(rivar::kKey_AllCommandData_IsGetMagStripeCardNumber));
  sent();
  // The next plain card check reports card data again.
  controller->checkCard(Value(Value::Dict{}));
  EXPECT_FALSE(temp().allCommandDataDict.getBool(rivar::kKey_AllCommandData_IsGetMagStripeCardNumber));
  sent();
  // A stripe-number request the gate refuses leaves no flag behind.
  controller->checkCard(Value(Value::Dict{}));
  // Time is moved on directly here and not through sent(), which would force the idle state and
  // let the second request pass the gate that this part is about.
  advance(0.2);
  controller->getMagStripeCardNumber();  // refused: the card check waits for its reply
  advance(0.2);
  EXPECT_EQ(event(), "onError 53 EmvDeviceErrorType_IllegalStateException");
  // The plain card check is still waiting for its answer. Had the refused request left the flag
  // set, that answer would be treated as one to a stripe-number request.
  EXPECT_FALSE(temp().allCommandDataDict.getBool(rivar::kKey_AllCommandData_IsGetMagStripeCardNumber));
}

TEST_F(EmvCommands, RequestsDuringTheTransaction) {
  // The count stands for an application list the reader has offered. An index is accepted from 0
  // up to one less than the count, so 3 of 5 passes while 5, 6 and -1 do not.
  temp().numOfApplicationList = 5;
  run({"application 3 of 5", [](auto& c) { c.selectApplication(3); }, "820C DF240103", ""});
  // A selection uses the list up, so a second one without a new list has no valid index.
  EXPECT_EQ(temp().numOfApplicationList, 0);
  const char* outOfRange = "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange 06";
  for (int index : {5, 6, -1}) {
    // Set again on each pass, so that the index itself causes the refusal and not a count of 0
    // left by an earlier selection.
    temp().numOfApplicationList = 5;
    run({"application out of range", [index](auto& c) { c.selectApplication(index); }, "", outOfRange});
    EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle);
  }
  // The index is sent as decimal digits, so 10 becomes the byte 10 and not 0A. The count is 11
  // because 10 has to be below it.
  temp().numOfApplicationList = 11;
  run({"application 10", [](auto& c) { c.selectApplication(10); }, "820C DF240110", ""});
  // For a yes or no answer the byte 00 means yes and 01 means no. The KSN and device information
  // requests send a list of wanted tags as the value of DF0A: the KSN list has five two-byte tags
  // and one single-byte tag, hence the length 0B. The server connectivity call neither sends nor
  // reports anything.
  runAll({
      {"confirmed", [](auto& c) { c.sendFinalConfirmResult(true); }, "822A DE0100", ""},
      {"not confirmed", [](auto& c) { c.sendFinalConfirmResult(false); }, "822A DE0101", ""},
      {"server connectivity", [](auto& c) { c.sendServerConnectivity(true); }, "", ""},
      {"terminal time", [](auto& c) { c.sendTerminalTime("151231235959"); }, "8114 DF04060F0C1F173B3B", ""},
      {"terminal time not digits", [](auto& c) { c.sendTerminalTime("1512312359.9"); }, "",
       "onError 49 ErrorType_InvalidInput_InvalidDataFormat: Invalid terminal time."},
      {"KSN", [](auto& c) { c.getKsn(); }, "8238 DF0A0B DF05DF06DF07DF08DF31D8", ""},
      {"device information", [](auto& c) { c.getDeviceInfo(); },
       "8000 DF0A27 D3D4D6D7D8D9DADBDF05DF06DF07DF08DF12DF31DF5EDF5DDF3FDF40DF0FDF10DF11DF25DF8239", ""},
  });
}

TEST_F(EmvCommands, CancelFamily) {
  // A list of four is on offer, so that the cancel of the selection has a count to clear.
  temp().numOfApplicationList = 4;
  // DF59 carries the ID of the command being cancelled, for example 8100 for the card check. The
  // two cancelPinEntry() cases differ solely in what ran before them: after startPinEntry() it
  // names 8104, after startEmv() it names 8214. These four cases must stay in this order.
  runAll({
      {"card check", [](auto& c) { c.cancelCheckCard(); }, "8010 DF59028100", ""},
      {"application", [](auto& c) { c.cancelSelectApplication(); }, "8010 DF5902820C", ""},
      {"amount", [](auto& c) { c.cancelSetAmount(); }, "8010 DF59028206", ""},
      {"amount entry", [](auto& c) { c.disableInputAmount(); }, "8010 DF59028202", ""},
      {"phone number", [](auto& c) { c.cancelGetPhoneNumber(); }, "8010 DF5902823A", ""},
      {"host PIN entry", [](auto& c) { c.startPinEntry(); }, "8104 DF61020120", ""},
      {"after the host PIN entry", [](auto& c) { c.cancelPinEntry(); }, "8010 DF59028104", ""},
      {"EMV start", [](auto& c) { c.startEmv(Value(Value::Dict{})); }, "8200 DF390203E8", ""},
      {"during the reader's PIN request", [](auto& c) { c.cancelPinEntry(); }, "8010 DF59028214", ""},
  });
  // With the count cleared, a late selectApplication() cannot match an entry of the cancelled
  // list.
  EXPECT_EQ(temp().numOfApplicationList, 0);
}

// ---- amount, PIN, online result ----

TEST_F(EmvCommands, PresetAmountGoesOutWithTheEmvStart) {
  productIs("02");  // a reader that takes the amount with the EMV start
  // True means that the amount was accepted, not that it was sent: the frame check that follows
  // finds nothing on the link.
  EXPECT_TRUE(controller->setAmount(amount("10.00")));
  EXPECT_EQ(sent(), "");
  controller->startEmv(Value(Value::Dict{}));
  // The preset adds its fields after those of the start itself: 10.00 becomes 000000001000, the
  // missing cashback is sent as zeros, code 156 is filled to 0156, and 5F36 carries its two
  // decimal places.
  EXPECT_EQ(sent(), noBlanks("8200 DF390203E8 9F0206000000001000 9F0306000000000000 5F2A020156 5F360102 9C0104"));
  // The preset serves one start. If it stayed, the next transaction would silently repeat this
  // amount.
  EXPECT_FALSE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
  // A start whose own amount is refused has used the preset up: the retried start carries only its amount.
  EXPECT_TRUE(controller->setAmount(amount("10.00")));
  // The start takes the preset out of store before it checks its own amount, so the refusal of 0
  // does not put the preset back.
  controller->startEmv(amount("0"));
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(
      event(),
      "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Amount must be larger than zero.");
  // The frame must show 200 for the amount 2. A value of 1000 here would mean that the earlier
  // preset had survived the refused start.
  controller->startEmv(amount("2"));
  EXPECT_EQ(
      sent(),
      noBlanks("8200 DF390203E8 9C0104 9F0206000000000200 9F0306000000000000 5F2A020156 5F360102 9C0104"));
  // Kept again, then dropped by the cancel.
  EXPECT_TRUE(controller->setAmount(amount("1")));
  // The cancel does two things: it tells the reader, and it drops the amount kept on this side.
  controller->cancelSetAmount();
  EXPECT_EQ(sent(), noBlanks("8010 DF59028206"));
  EXPECT_FALSE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
  // The reader asked for it: sent at once.
  temp().amountDataDict[rivar::kKey_AmountDataDict_isRequestSetAmountByDevice] = true;
  // With the request flag set, the same product that held the amount back before now gets it in
  // its own command, 8206.
  EXPECT_TRUE(controller->setAmount(amount("0.01")));
  EXPECT_EQ(sent(), noBlanks("8206 9F0206000000000001 9F0306000000000000 5F2A020156 5F360102 9C0104"));
  // The reader's own request marks the amount to go at once, and its acknowledgement of the amount ends that.
  reply("0240");
  EXPECT_EQ(event(), "onRequestSetAmount");
  EXPECT_TRUE(controller->setAmount(amount("0.02")));
  EXPECT_EQ(sent(), noBlanks("8206 9F0206000000000002 9F0306000000000000 5F2A020156 5F360102 9C0104"));
  // After this acknowledgement the next amount is kept for the following start again, as the
  // checks below show. A flag left set would send 0.03 to a reader that had not asked for it.
  reply("0207");
  EXPECT_TRUE(controller->setAmount(amount("0.03")));
  EXPECT_EQ(sent(), "");
  EXPECT_TRUE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
}

// An amount for a reader not (or no longer) known: kept on the jack, as the reader is learnt when
// it is plugged; on a live radio link the reader is learnt now and the amount follows its answer.
TEST_F(EmvCommands, AmountForAnUnknownReader) {
  const struct {
    const char* what;
    int mode;
    // What goes out as soon as the amount is set, before any answer from the reader.
    Calls sends;
  } cases[] = {{"jack", 1, {}}, {"radio", 3, {"INIT"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp().communicationMode = c.mode;
    link.btConnected = c.mode == 3;
    // Forgets the reader identified in SetUp() or in the previous pass, so that each pass begins
    // with an unknown one.
    temp().clearDeviceProductDict();
    EXPECT_TRUE(controller->setAmount(amount("10.00")));
    advance(0.2);
    EXPECT_EQ(link.take(), c.sends);
    // In both modes the amount is held while the reader is unknown. On the radio link it has to
    // survive until the identification answer arrives.
    EXPECT_TRUE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
    if (c.mode != 3) continue;
    // The answer completes the identification, and the amount that was held follows by itself as
    // 8206, with no second call to setAmount().
    reply("5001", "D30105");
    EXPECT_EQ(sent(), noBlanks("8206 9F0206000000001000 9F0306000000000000 5F2A020156 5F360102 9C0104"));
    EXPECT_FALSE(temp().amountDataDict.contains(rivar::kKey_AmountDataDict_PresetAmountDict));
  }
  // Neither waiting for the reader nor sending late is reported to the application as an error.
  EXPECT_EQ(delegate.take(), Calls{});
}

TEST_F(EmvCommands, AmountOnAKeypadReaderGoesOutAtOnce) {
  // The product is left as SetUp() identified it, and this one gets the amount at once without
  // having asked. The input fills each optional field: cashback 1 becomes 100 in the smallest
  // unit.
  const Value withGlyphs = Value::dict({{"amount", "12.34"}, {"currencyCode", "840"}, {"transactionType", 2},
                                        {"cashbackAmount", "1"}, {"currencyCharacters", Value::array({1, 2, 3})}});
  EXPECT_TRUE(controller->setAmount(withGlyphs));
  const std::string frame = sent();
  // The expected glyphs come from the controller's own table, so this test covers their order and
  // place in the frame, not their shapes. Each glyph takes 16 bytes, so three of them give the
  // length 30 hex, which is 48.
  const std::string glyphs = EmvDeviceController::getCurrencyCharacterHexString(1) +
                             EmvDeviceController::getCurrencyCharacterHexString(2) +
                             EmvDeviceController::getCurrencyCharacterHexString(3);
  EXPECT_EQ(frame, noBlanks("8206 9F0206000000001234 9F0306000000000100 5F2A020840 5F360102 DF3230") + glyphs + "9C0102");
}

TEST_F(EmvCommands, AmountChecksSendNothing) {
  const struct {
    const char* what;
    Value amount;
    const char* event;
    // Whether the refusal itself puts the controller back to idle. Some of the amount errors do
    // and others leave the state as it was.
    bool idle;
  } cases[] = {
      {"two dots", amount("1.2.3"), "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat: Only accept one '.' or ','.", true},
      {"comma part too long", amount("1,5.2"),
       "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat: Invalid decimal places. Maximum decimal places of currency code 156 is 2.",
       true},
      {"three decimals", amount("12.345"),
       "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat: Invalid decimal places. Maximum decimal places of currency code 156 is 2.",
       true},
      {"zero", amount("0"), "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Amount must be larger than zero.", false},
      {"type 1 with an amount", amount("5", 1), "onError 50 EmvDeviceErrorType_InvalidInput_NoAcceptAmountForThisTransactionType", true},
      {"sum too large",
       Value::dict({{"amount", "9999999999"}, {"cashbackAmount", "1"}, {"currencyCode", "156"}, {"transactionType", 2}}),
       "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Invalid amount and cashback.", false},
      {"cashback on a purchase", Value::dict({{"amount", "1"}, {"cashbackAmount", "1"}, {"currencyCode", "156"}}),
       "onError 51 EmvDeviceErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType", true},
      {"four glyphs", Value::dict({{"amount", "1"}, {"currencyCode", "840"}, {"currencyCharacters", Value::array({1, 2, 3, 4})}}),
       "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: [currencyCharacters count] should between 1 and 3.", true},
      {"unknown glyph", Value::dict({{"amount", "1"}, {"currencyCode", "156"}, {"currencyCharacters", Value::array({39})}}),
       "onError 46 EmvDeviceErrorType_InvalidInput: Invalid CurrencyCharacter.", true},
      {"no code", Value::dict({{"amount", "1"}}),
       "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat: Invalid currencyCode 2", false},
      {"short code", amount("1", 0, "15"), "onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat: [currencyCode length] < 3", false},
      {"unknown code", amount("1", 0, "999"), "onError 46 EmvDeviceErrorType_InvalidInput: Do not support currency code: '999'.", false},
  };
  // The sum case passes two amounts that fit on their own: 9999999999 takes exactly 12 digits once
  // the two decimals are added. With the cashback of 1 the total becomes 1000000000000, which is
  // 13 digits. In "1,5.2" the part after the comma, "5.2", counts as three decimal places.
  for (const auto& c : cases) {
    // Starting from a state other than idle makes a change to idle visible.
    controller->updateControllerState(rivar::EmvDeviceState_Printing);
    EXPECT_FALSE(controller->setAmount(c.amount)) << c.what;
    // The state is read before sent(), which would set it to idle in any case and hide the
    // difference.
    EXPECT_EQ(controller->getEmvDeviceState() == EmvDeviceState_Idle, c.idle) << c.what;
    EXPECT_EQ(sent(), "") << c.what;  // a rejected glyph too: nothing half-built goes out
    EXPECT_EQ(event(), c.event) << c.what;
  }
  // Type 1 takes no amount, so the zero that other types refuse is the value it accepts.
  EXPECT_TRUE(controller->isAmountValid(amount("0", 1)));
}

TEST_F(EmvCommands, IdleAfterAmountErrorsThatSaySo) {
  controller->updateControllerState(rivar::EmvDeviceState_Printing);
  // The check alone changes the state, without setAmount() around it. Calling it is therefore not
  // free of side effects.
  EXPECT_FALSE(controller->isAmountValid(amount("5", 1)));
  EXPECT_EQ(controller->getEmvDeviceState(), EmvDeviceState_Idle);
  controller->updateControllerState(rivar::EmvDeviceState_Printing);
  // A zero amount is refused as well, but this error leaves the state untouched.
  EXPECT_FALSE(controller->isAmountValid(amount("0")));
  EXPECT_EQ(controller->getEmvDeviceState(), rivar::EmvDeviceState_Printing);
}

TEST_F(EmvCommands, PinAndOnlineResultFrames) {
  // Each PIN digit takes a byte of its own, so 1234 becomes 01 02 03 04 with the length 04, and a
  // bypass sends the same tag with length 0. An empty host answer is replaced by 8A 02 30 35, the
  // response code "05" in ASCII, so the reader still receives a result and declines.
  runAll({
      {"PIN 1234", [](auto& c) { c.sendPinEntryResult("1234"); }, "8214 DF28 04 01020304", ""},
      {"PIN of 3 digits", [](auto& c) { c.sendPinEntryResult("123"); }, "", "onError 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange"},
      {"PIN of 14 digits", [](auto& c) { c.sendPinEntryResult("12345678901234"); }, "",
       "onError 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange"},
      {"PIN with a dot", [](auto& c) { c.sendPinEntryResult("12.45"); }, "", "onError 47 GlobalEmvEnum_ErrorType_InvalidInput_NotNumeric"},
      {"bypass", [](auto& c) { c.bypassPinEntry(); }, "8214 DF2800", ""},
      {"host PIN entry with keys", [](auto& c) { c.startPinEntry(Value::dict({{"pinEntryTimeout", 30}, {"encPinKey", "0011"}})); },
       "8104 DF61020030 DF8254020011", ""},
      {"approved", [](auto& c) { c.sendOnlineProcessResult("8A023030"); }, "8218 DF3B04 8A023030", ""},
      {"declined with no host answer", [](auto& c) { c.sendOnlineProcessResult(""); }, "8218 DF3B04 8A023035", ""},
      {"7 hex digits", [](auto& c) { c.sendOnlineProcessResult("8A02303"); }, "",
       "onError 49 ErrorType_InvalidInput_InvalidDataFormat: Invalid hex format."},
      {"amount entry", [](auto& c) { c.enableInputAmount_currencyCharacters("156", Value::array({0})); },
       std::string("8202 5F2A020156 5F360102 DF3210").append(EmvDeviceController::getCurrencyCharacterHexString(0)).c_str(), ""},
      {"amount entry without glyphs", [](auto& c) { c.enableInputAmount(Value::dict({{"currencyCode", "156"}})); }, "",
       "onError 48 ErrorType_InvalidInput_InputValueOutOfRange: [currencyCharacters count] should between 1 and 3."},
  });
}

// ---- card services, encryption, settings, keys ----

TEST_F(EmvCommands, ServiceFrames) {
  const std::string setting240(240, 'A');
  // 242 characters are 121 bytes, one over the limit, while 240 are exactly 120, or 78 hex. Both
  // counts are even, so the refusal comes from the length and not from the hex format.
  const std::string setting242(242, 'A');
  // Two codings meet in the PIN encryption: the PIN goes as one byte per digit, but the PAN as
  // ASCII, so 6222 becomes 36 32 32 32. A CAPK location is a full byte in two hex digits, which is
  // why "1" is refused for its form and "32" for its range.
  runAll({
      {"APDU plain", [](auto& c) {
         // The value 5 for the enumeration gives DF44 00, and the separate integer 5 is sent in
         // DF43 as 0005. The 05 after DF14 is something else again, the byte count of the APDU.
         c.sendApdu(Value::dict({{rivar::kKey_Wrapper_StringData1, "00A4040000"}, {rivar::kKey_Wrapper_EnumValue1, 5},
                                 {rivar::kKey_Wrapper_IntValue1, 5}}));
       },
       "8254 DF440100 DF43020005 DF1405 00A4040000", ""},
      {"APDU padded", [](auto& c) {
         // The value 6 gives DF44 01, and as no integer is supplied the DF43 field is left out
         // entirely instead of being sent as zero.
         c.sendApdu(Value::dict({{rivar::kKey_Wrapper_StringData1, "00A4040000"}, {rivar::kKey_Wrapper_EnumValue1, 6}}));
       },
       "8254 DF440101 DF1405 00A4040000", ""},
      {"APDU of 9 digits", [](auto& c) { c.sendApdu(Value::dict({{rivar::kKey_Wrapper_StringData1, "00A404000"}})); }, "",
       "onError 49 ErrorType_InvalidInput_InvalidDataFormat: Invalid hex format."},
      {"chip power", [](auto& c) { c.powerOnIcc(); }, "8250 ", ""},
      {"NFC polling empty", [](auto& c) { c.powerOnNfc(""); }, "8260 DF3300 DF390203E8", ""},
      {"NFC exchange", [](auto& c) { c.nfcDataExchange("0102", 2); }, "8264 DF440100 DF43020002 DF17020102", ""},
      {"Felica on new firmware", [](auto& c) { c.readFelicaCardData("0102"); }, "", ""},
      {"PIN encryption", [](auto& c) { c.encryptPin_pan("1234", "6222"); }, "8236 DF280401020304 DF030436323232", ""},
      {"PIN encryption, PIN with a dot", [](auto& c) { c.encryptPin_pan("12.4", "6222"); }, "",
       "onError 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PIN format."},
      {"PIN encryption, PAN with a dot", [](auto& c) { c.encryptPin_pan("1234", "62.2"); }, "",
       "onError 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PAN format."},
      {"PIN encryption without a PIN", [](auto& c) { c.encryptPin(Value::dict({{"pan", "6222"}})); }, "",
       "onError 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PIN format."},
      {"PIN encryption without a PAN", [](auto& c) { c.encryptPin(Value::dict({{"pin", "1234"}})); }, "",
       "onError 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid PAN format."},
      {"8 data bytes", [](auto& c) { c.encryptDataWithSettings(Value::dict({{"data", "0011223344556677"}})); },
       "810E DF390203E8 DF1E080011223344556677", ""},
      {"12 data bytes", [](auto& c) { c.encryptDataWithSettings(Value::dict({{"data", "001122334455667788990011"}})); }, "",
       "onError 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Data must be multiple of 8."},
      {"encryption settings", [](auto& c) {
         // Each setting is sent one higher than its input: method 0, key source 1 and padding 2
         // become 01, 02 and 03, and the fourth byte is 00 here.
         c.encryptDataWithSettings(Value::dict({{"data", "0011223344556677"}, {"encryptionMethod", 0},
                                                {"encryptionKeySource", 1}, {"encryptionPaddingMethod", 2}}));
       },
       "810E DF390203E8 DF1E080011223344556677 DF5B0401020300", ""},
      {"encryption method 255", [](auto& c) {
         // Raised by one, 255 would be 256 and no longer fit its byte, so it is refused instead of
         // wrapping round to 00.
         c.encryptDataWithSettings(Value::dict({{"data", "0011223344556677"}, {"encryptionMethod", 255},
                                                {"encryptionKeySource", 1}, {"encryptionPaddingMethod", 2}}));
       },
       "", "onError 49 GlobalEmvEnum_ErrorType_InvalidInput_InvalidDataFormat: Invalid encryptionMethod."},
      {"240 setting characters", [setting240](auto& c) { c.updateTerminalSetting(setting240); },
       ("8272 E078" + setting240).c_str(), ""},
      {"242 setting characters", [setting242](auto& c) { c.updateTerminalSetting(setting242); }, "",
       "onError 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Max TLV length is 120 bytes."},
      {"read settings", [](auto& c) { c.readTerminalSetting("9F1A"); }, "8270 DF0A029F1A", ""},
      {"identity checked", [](auto& c) { c.sendVerifyIDResult(true); }, "822C DE0100", ""},
      {"CAPK location 31", [](auto& c) { c.getCAPKDetail(Value::dict({{"location", "31"}})); }, "8282 DF824A0131", ""},
      {"CAPK location 32", [](auto& c) { c.getCAPKDetail(Value::dict({{"location", "32"}})); }, "",
       "onError 48 GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: location should be within 0x00 to 0x31"},
      {"CAPK location 1", [](auto& c) { c.getCAPKDetail(Value::dict({{"location", "1"}})); }, "",
       "onError 46 ErrorType_InvalidInput: Invalid location input."},
      {"CAPK find", [](auto& c) { c.findCAPKLocation(Value::dict({{"rid", "A000000333"}, {"index", "01"}})); },
       "8284 DF824B05A000000333 9F220101", ""},
      {"CAPK update", [](auto& c) { c.updateCAPK({"02", "03", "01", "A000000333", "C1C2", "03", "0A0B"}); },
       "8286 DF824A0102 DF824B05A000000333 DF824D0103 DF824E02C1C2 DF824F020A0B DF82500101 9F220103", ""},
      {"EMV report", [](auto& c) { c.getEmvReport(Value("01")); }, "828A DF240101", ""},
      {"EMV report without index", [](auto& c) { c.getEmvReport(Value()); }, "",
       "onError 46 ErrorType_InvalidInput: Missing applicationIndex input."},
      {"session key index 7", [](auto& c) { c.injectSessionKey(Value::dict({{"index", 7}, {"encSK", "0011"}, {"kcv", "ABCDEF"}})); },
       "8306 DF470107 DF4A020011 DF4B03ABCDEF", ""},
      {"session key kcv of 5", [](auto& c) { c.injectSessionKey(Value::dict({{"index", 7}, {"encSK", "0011"}, {"kcv", "ABCDE"}})); },
       "", "onError 49 ErrorType_InvalidInput_InvalidDataFormat: Invalid kcv."},
      {"session key index -1", [](auto& c) { c.injectSessionKey(Value::dict({{"index", -1}, {"encSK", "0011"}, {"kcv", "ABCDEF"}})); },
       "", "onError 49 ErrorType_InvalidInput_InvalidDataFormat: Invalid index."},
      {"card data", [](auto& c) { c.getEmvCardData(Value::dict({{"autoSelectApplication", true}, {"checkCardTimeout", 60}})); },
       "822E DF230101 DF60020060", ""},
      {"balance", [](auto& c) { c.getEmvCardBalance(Value::dict({{"selectApplicationTimeout", 15}})); }, "8274 DF64020015", ""},
      {"phone number", [](auto& c) { c.startGetPhoneNumber(); }, "823A DF66020120", ""},
      {"vendor APDU", [](auto& c) { c.zuvozExchangeApdu("00B0"); }, "8234 DF2B0200B0", ""},
      {"vendor APDU empty", [](auto& c) { c.zuvozExchangeApdu(""); }, "",
       "onError 46 GlobalEmvEnum_ErrorType_InvalidInput: Data cannot be empty."},
  });
}

TEST_F(EmvCommands, KeyUpdateReadsBackAsTheKeyDetail) {
  // The long field has 256 hex digits, which is 128 bytes. That is the first size that needs more
  // than a single length byte in BER coding, so the round trip also covers the longer length form.
  const rivar::CAPK key{"02", "03", "80", "A000000333", std::string(256, 'C'), "03", std::string(40, 'A')};
  controller->updateCAPK(key);
  const std::string frame = sent();
  ASSERT_EQ(frame.substr(0, 4), "8286");
  // The update frame carries its fields bare after the command ID. They are wrapped in the tag
  // FF8242 here to get the form that the key detail parser reads.
  const auto tlv = EmvDeviceController::getTlvData("FF8242", Value(frame.substr(4)));
  // The next line dereferences the result, so the test has to stop here if the wrapping failed.
  ASSERT_TRUE(tlv);
  EXPECT_EQ(rivar::CAPKUtility_getCAPKListDetailObject(rivar::GA_hex(*tlv)), key);
}

TEST_F(EmvCommands, ParkedCommandRunsAfterIdentificationAndForgetsItsInput) {
  temp().deviceProductDict = Value(Value::Dict{});  // not yet identified
  controller->sendPinEntryResult("4321");
  // drain() lets the queue run but leaves the state alone. sent() would stop the timers and force
  // idle while the identification still waits for its answer.
  drain();
  EXPECT_EQ(link.take(), Calls{"INIT"});
  reply("5001", "D30101DF250141");
  // The PIN command was held back while INIT went out, and the answer releases it exactly once.
  EXPECT_EQ(link.take(), Calls{"8214"});
  EXPECT_EQ(rivar::GA_hex(link.records.back()["apiCommandData"].asBytes()), "DF280404030201");
  // The held input contains the PIN, so it must be gone from the shared dictionary once the
  // command has been sent. Left there, it could also be run again after a later identification.
  EXPECT_FALSE(temp().deviceProductDict.contains(rivar::kKey_CmdDataDictAfterInitCmd));
}

// The card data and card number requests share one reply, read as the request that went out
// asked: not as one refused meanwhile (a command running) nor lost while parked for the
// reader's identification.
TEST_F(EmvCommands, CardDataReplyIsReadAsTheRequestThatWentOut) {
  const Op data = [](auto& c) { c.getEmvCardData(Value::dict()); };
  const Op number = [](auto& c) { c.getEmvCardNumber(Value::dict()); };
  const struct {
    const char* what;
    Op out;
    Op refused;   // asked while the first waits for its reply
    bool parked;  // the first is asked before the reader is identified
    const char* event;
  } cases[] = {
      {"data out, number refused", data, number, false, "onReturnEmvCardDataResult C40362222F"},
      {"number out, data refused", number, data, false, "onReturnEmvCardNumber 62222"},
      {"number parked, then sent", number, nullptr, true, "onReturnEmvCardNumber 62222"},
  };
  // The reply is the same in each case, and the expected event differs by the request that was
  // sent. For card data it is passed on whole, C4 03 62222F. For the card number the tag, the
  // length and the filler F are taken off, leaving 62222.
  for (const auto& c : cases) {
    if (c.parked) {
      temp().deviceProductDict = Value(Value::Dict{});
      c.out(*controller);
      drain();
      EXPECT_EQ(link.take(), Calls{"INIT"}) << c.what;
      reply("5001", "D30101");
    } else {
      c.out(*controller);
    }
    drain();
    EXPECT_EQ(link.take(), Calls{"822E"}) << c.what;
    // Drops whatever the steps so far have raised, so that the next event seen belongs to the
    // refused request or to the card reply.
    delegate.take();
    // An empty function converts to false, so the parked case skips this part.
    if (c.refused) {
      // The refusal must leave the record of the pending request as it is, otherwise the reply
      // below would be reported in the form the refused call wanted.
      c.refused(*controller);
      drain();
      EXPECT_EQ(event(), "onError 53 EmvDeviceErrorType_IllegalStateException") << c.what;
    }
    reply("0230", "DF4605C40362222F");
    EXPECT_EQ(event(), c.event) << c.what;
    link.take();  // the reply's response ACK
  }
}

TEST_F(EmvCommands, BatchApduSendsOneEntryAfterEachReply) {
  // An entry holds three texts, sent as DF2E, DF4F and the APDU in DF2B. The first is filled to
  // whole bytes, so "5" becomes 05. An empty second text still sends its tag, with length 0.
  controller->zuvozBatchExchangeApdu(Value::dict({{"a", Value::array({"5", "", "00B0"})}, {"b", Value::array({"12", "20240101", "00B1"})}}));
  const std::string first = sent();
  EXPECT_EQ(first, noBlanks("8234 DF2E0105 DF4F00 DF2B0200B0"));
  // sent() has just forced the idle state, so the waiting state is restored before the answer
  // comes in.
  controller->updateControllerState(rivar::EmvDeviceState_WaitingForResponse);
  reply("0235", "DF2C029000");
  EXPECT_EQ(sent(), noBlanks("8234 DF2E0112 DF4F0420240101 DF2B0200B1"));
  // The first answer is stored and the second entry goes out, but the application hears nothing
  // until the batch is complete.
  EXPECT_EQ(delegate.take(), Calls{});
  controller->updateControllerState(rivar::EmvDeviceState_WaitingForResponse);
  reply("0235", "DF2C026A82");
  EXPECT_EQ(sent(), "");
  // Stops the test before the index below if no event or more than one was recorded.
  ASSERT_EQ(delegate.records.size(), 1u);
  // Answers are matched to the keys of the input, so the caller can tell them apart without
  // knowing the order of sending.
  EXPECT_EQ(delegate.records[0][rivar::kKey_Wrapper_DictData], Value::dict({{"a", "9000"}, {"b", "6A82"}}));

  // An entry of two texts: refused before anything goes out.
  controller->zuvozBatchExchangeApdu(Value::dict({{"a", Value::array({"5", "00B0"})}, {"b", Value::array({"1", "", "00"})}}));
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(event(), "onError 46 ERROR_INVALID_INPUT_DATA: Array of dataDict count is not 3.");
}

// Three entries: one send per entry, each after the answer to the one before, and one event with
// the three answers under their keys once the last has come.
TEST_F(EmvCommands, BatchOfThreeGivesThreeSendsAndOneEvent) {
  controller->zuvozBatchExchangeApdu(Value::dict({{"a", Value::array({"1", "", "00A1"})},
                                                  {"b", Value::array({"2", "", "00A2"})},
                                                  {"c", Value::array({"3", "", "00A3"})}}));
  std::vector<std::string> sends{sent()};
  for (const char* answer : {"DF2C029001", "DF2C029002", "DF2C029003"}) {
    controller->updateControllerState(rivar::EmvDeviceState_WaitingForResponse);
    reply("0235", answer);
    // Each answer triggers the next entry. After the third there is nothing left to send, which
    // puts the final empty string in the expected list.
    sends.push_back(sent());
  }
  EXPECT_EQ(sends, (std::vector<std::string>{noBlanks("8234 DF2E0101 DF4F00 DF2B0200A1"),
                                             noBlanks("8234 DF2E0102 DF4F00 DF2B0200A2"),
                                             noBlanks("8234 DF2E0103 DF4F00 DF2B0200A3"), ""}));
  ASSERT_EQ(delegate.records.size(), 1u);
  EXPECT_EQ(delegate.records[0][rivar::kKey_Wrapper_DictData], Value::dict({{"a", "9001"}, {"b", "9002"}, {"c", "9003"}}));
}

TEST_F(EmvCommands, SingleApduDuringABatchIsAnsweredOnItsOwn) {
  controller->zuvozBatchExchangeApdu(
      Value::dict({{"a", Value::array({"5", "", "00B0"})}, {"b", Value::array({"1", "", "00B1"})}}));
  // Only the first entry has gone out and its answer is still open. The idle state that sent()
  // leaves lets the single APDU through.
  sent();
  controller->zuvozExchangeApdu("00B2");
  EXPECT_EQ(sent(), noBlanks("8234 DF2B0200B2"));
  controller->updateControllerState(rivar::EmvDeviceState_WaitingForResponse);
  reply("0235", "DF2C029000");
  // The answer belongs to the single APDU. Taken as a batch answer, it would have sent the entry
  // 00B1 now.
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(delegate.take(), Calls{"onReturnZuvozExchangeApduResult 9000"});
}

TEST_F(EmvCommands, VendorTokenStaysWhenTheNewOneIsEmpty) {
  controller->setVendorToken("AB12");
  // An empty token is refused before it is stored, so the earlier one stays in use and goes out in
  // DF37 with the CAPK list request below.
  controller->setVendorToken("");
  advance(0.2);
  EXPECT_EQ(event(), "onError 46 ErrorType_InvalidInput: Invalid vendor token.");
  controller->getCAPKList();
  EXPECT_EQ(sent(), noBlanks("8280 DF3702AB12"));
}

TEST_F(EmvCommands, OldFirmwareBalanceAndLogsAreNotAvailable) {
  const Op ops[] = {[](auto& c) { c.getEmvCardBalance(Value(Value::Dict{})); },
                    [](auto& c) { c.getEmvTransactionLog(Value(Value::Dict{})); },
                    [](auto& c) { c.getEmvLoadLog(Value(Value::Dict{})); }};
  for (const char* product : {rivar::kProductID_OldFW_ZedAveri, rivar::kProductID_OldFW_DiviRod}) {
    productIs(product);
    // These functions are refused on the product alone, with empty input that newer firmware
    // accepts, and nothing reaches the link.
    for (const Op& op : ops)
      run({product, op, "", "onError 56 GlobalEmvEnum_ErrorType_CommandNotAvailable: Firmware do not support this function."});
  }
}

TEST_F(EmvCommands, OldKeypadFirmwareGetsTheCallsByName) {
  std::vector<std::string> forwarded;
  std::vector<Value> inputs;
  // The hook stands in for the keypad controller and notes each call by name with its input. It
  // writes to the two local vectors, so it must not be called after this test has ended.
  EmvDeviceController::setDiviRod0Hooks({nullptr, [&](const std::string& op, const Value& input) {
                                           forwarded.push_back(op);
                                           inputs.push_back(input);
                                         }});
  productIs(rivar::kProductID_OldFW_DiviRod);
  // There is no separate KSN call on this path: the request is forwarded as getDeviceInfo, the
  // first name in the expected list.
  controller->getKsn();
  controller->startEmv(Value(Value::Dict{}));  // no option: nothing
  controller->startEmv(Value::dict({{"emvOption", 1}}));
  controller->sendTerminalTime("151231235959");
  controller->sendPrinterData(Bytes(1300, 0x55));
  EXPECT_EQ(sent(), "");
  // Five calls give three forwards, since the start without an option is dropped and the terminal
  // time is answered with an error event instead.
  EXPECT_EQ(forwarded, (std::vector<std::string>{"getDeviceInfo", "startEmv:", "sendPrinterData:"}));
  EXPECT_EQ(inputs[1], Value(34));
  EXPECT_EQ(inputs[2].asBytes().size(), 1300u);  // the whole receipt, not its first piece
  EXPECT_EQ(event(), "onError 56 ErrorType_CommandNotAvailable: DiviRod do not support this command.");
  // Limits of the integrated protocol's own fields do not hold back what the keypad controller builds itself.
  forwarded.clear();
  // The integrated builder refuses encryption method 255, because its field cannot hold it. Here
  // the input has to reach the hook unchanged, so the product must be tested before such limits
  // are applied.
  controller->injectSessionKey(Value::dict({{"index", 150}, {"encSK", "0011"}, {"kcv", "ABCDEF"}}));
  controller->encryptDataWithSettings(Value::dict({{"data", "0011223344556677"},
                                                   {"encryptionMethod", 255},
                                                   {"encryptionKeySource", 1},
                                                   {"encryptionPaddingMethod", 2}}));
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(event(), "");
  EXPECT_EQ(forwarded, (std::vector<std::string>{"injectSessionKey:", "encryptData:"}));
  // The amount's answer is the keypad controller's own: it refuses an amount without currency characters.
  EmvDeviceController::setDiviRod0Hooks({});
  EXPECT_FALSE(controller->setAmount(amount("1")));
}

// ---- printing ----

TEST_F(EmvCommands, PrintJobAndPieces) {
  run({"start", [](auto& c) { c.startPrinting(2, 60, 30); }, "8108 DF190102 DF62020060 DF63020030", ""});
  run({"no-paper time-out too long", [](auto& c) { c.startPrinting(2, 60, 10000); }, "", kTimeoutError});
  Bytes receipt(1300);
  // Neighbouring bytes differ, so a piece cut at the wrong offset would be noticed, which a
  // receipt of equal bytes would not show.
  for (size_t i = 0; i < receipt.size(); ++i) receipt[i] = static_cast<uint8_t>(i);
  controller->sendPrinterData(receipt);
  const std::string frame = sent();
  const std::string piece0 = rivar::GA_hex(Bytes(receipt.begin(), receipt.begin() + 512));
  // The 1300 bytes are cut into pieces of 512, 512 and 276. DF8222 is the index of this piece and
  // DF8223 the index of the last one, so three pieces give 02. The length 512 is written in the
  // long form 82 0200.
  EXPECT_EQ(frame, noBlanks("8116 DF82220100 DF82230102 DF1C820200") + piece0);
  // All the pieces are kept as hex text after the first is sent, because the reader asks for the
  // others one at a time by index.
  const Value pieces = temp().printerCommandDataDict["Printer_xByteDataStringArray"];
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[2].asString().size(), 276u * 2);
  // The reader asks for piece 2: it goes out from the stored pieces.
  controller->updateControllerState(rivar::EmvDeviceState_Printing);
  reply("010A", "DF1B0100DF82220102");
  // The first 24 hex digits cover the command ID and the two index fields, which is enough to show
  // that the requested piece was chosen.
  EXPECT_EQ(sent().substr(0, 24), noBlanks("8116 DF82220102 DF82230102"));

  // 256 pieces are the most that a one-byte index can number, from 00 to FF. A single byte more
  // would need a piece 256, so that receipt is refused as a whole and no part of it is sent.
  controller->sendPrinterData(Bytes(256 * 512, 0x11));
  EXPECT_EQ(sent().substr(0, 24), noBlanks("8116 DF82220100 DF822301FF"));
  controller->sendPrinterData(Bytes(256 * 512 + 1, 0x11));
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(event(), "onError 48 EmvDeviceErrorType_InvalidInput_InputValueOutOfRange: Print data is too long.");
  productIs(rivar::kProductID_OldFW_ZedAveri);
  run({"old audio firmware", [](auto& c) { c.sendPrinterData(Bytes(10, 1)); }, "",
       "onError 56 ErrorType_CommandNotAvailable: ZedAveri do not support printer function."});
}

TEST(EmvPrinterUtility, BarCodes) {
  auto& u = EmvDevice_PrinterUtility::sharedInstance();
  const auto barcode = [&u](const char* type, const std::string& text) {
    return u.getBarCodeCommand(Value::dict({{"barcodeType", type}, {"barcodeDataString", text}}));
  };
  // The text is framed as *1*: three patterns of 12 modules with one-module gaps, rounded up to a
  // whole number of bytes, 40 bits.
  EXPECT_EQ(u.asciiStringToBitString_Code39("1").size(), 40u);
  const std::string one = barcode("39", "1");
  // The width in dots comes low byte first: 7800 is 120, as each of the 40 modules is printed
  // three dots wide. For "12" the bits round up to 56, which gives 168 dots, or A800.
  EXPECT_EQ(one.substr(0, 12), "1D6B21287800");
  // Six header bytes, 120 dots as 15 bytes of line data, and one closing byte, each as two hex
  // digits.
  EXPECT_EQ(one.size(), (6u + 15u + 1u) * 2);
  const std::string twelve = barcode("39", "12");
  EXPECT_EQ(twelve.substr(0, 12), "1D6B2128A800");
  EXPECT_EQ(twelve.size(), (6u + 21u + 1u) * 2);
  EXPECT_EQ(u.asciiStringToBitString_Code39("a1"), u.asciiStringToBitString_Code39("1"));  // no pattern, left out

  const std::string text25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  // Start, 25 characters and check character take 11 modules each and the stop takes 13: 27 x 11 +
  // 13 = 310.
  EXPECT_EQ(u.asciiStringToBitString_Code128(text25, "B").size(), 310u);
  const std::string c25 = barcode("128", text25);
  // Code 128 is printed one dot per module, so the 310 modules fill 39 bytes, or 312 dots. That is
  // 0138 hex, written low byte first as 3801.
  EXPECT_EQ(c25.substr(0, 12), "1D6B21283801");
  EXPECT_EQ(c25.size(), (6u + 39u + 1u) * 2);
  EXPECT_EQ(barcode("128", std::string(33, 'A')), "ErrorType_InvalidInput - Invalid length.");
  EXPECT_EQ(barcode("93", "1"), "ErrorType_InvalidInput - Support barcode code type 39 and 128 only.");
  // "PJJ123C": START B, the data, the check character, stop.
  const Value patterns = u.getCode128_BitMap_SetB();
  std::string expected = "11010010000";
  for (char c : std::string("PJJ123C")) expected += patterns.getString(std::string(1, c));
  // The check adds the start value 104 to each character value times its position: 48x1 + 42x2 +
  // 42x3 + 17x4 + 18x5 + 19x6 + 35x7, giving 879.
  expected += patterns.getString("W") + "1100011101011";  // check value 879 % 103 = 55, "W"
  EXPECT_EQ(u.asciiStringToBitString_Code128("PJJ123C", "B"), expected);
  EXPECT_EQ(u.asciiStringToBitString_Code128("AB", "A"), "110100100001100011101011");
}

TEST(EmvPrinterUtility, PatternTablesHaveTheirModuleCounts) {
  auto& u = EmvDevice_PrinterUtility::sharedInstance();
  const Value code39 = u.getCode39_BitMap();
  EXPECT_EQ(code39.size(), 44u);
  EXPECT_EQ(code39.getString("0"), "101001101101");
  EXPECT_EQ(code39.getString("*"), "100101101101");
  for (const auto& [key, bits] : code39.asDict()) EXPECT_EQ(bits.asString().size(), 12u) << key;
  const Value code128 = u.getCode128_BitMap_SetB();
  const Value values = u.getCode128_Value_SetB();
  // One pattern for each value from 0 to 105. The stop has 13 modules and is kept out of the
  // table, whose entries all have 11.
  EXPECT_EQ(code128.size(), 106u);
  EXPECT_EQ(code128.getString(" "), "11011001100");
  EXPECT_EQ(code128.getString("A"), "10100011000");
  EXPECT_EQ(code128.getString("START B"), "11010010000");
  EXPECT_EQ(values.getInt("~"), 94);
  EXPECT_EQ(values.getInt("START C"), 105);
  std::set<std::string> distinct;
  for (const auto& [key, bits] : code128.asDict()) {
    EXPECT_EQ(bits.asString().size(), 11u) << key;
    // A symbol starts with a bar and ends with a space, so patterns can be joined without a gap
    // and the edge between two symbols stays visible.
    EXPECT_EQ(bits.asString().front(), '1') << key;
    EXPECT_EQ(bits.asString().back(), '0') << key;
    distinct.insert(bits.asString());
  }
  // Two keys sharing a pattern would pass the checks on length and ends, yet print a code that
  // reads as another character. The set finds such a copy.
  EXPECT_EQ(distinct.size(), 106u);
}

// Builds a picture of one colour with four bytes per pixel. By default it is opaque white, and a
// width or height of 0 gives no pixel data at all.
EmvDevice_PrinterImage picture(int width, int height, uint8_t grey = 255, uint8_t alpha = 255) {
  EmvDevice_PrinterImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {grey, grey, grey, alpha});
  return image;
}

TEST(EmvPrinterUtility, Pictures) {
  auto& u = EmvDevice_PrinterUtility::sharedInstance();
  // A width of 385 is one over the limit, and both entry points refuse it. The error comes back as
  // text in place of a command, so callers have to tell the two apart.
  EXPECT_EQ(u.getImageCommand_threshold(picture(385, 1), 150), "ErrorType_InvalidInput - Maximum image width is 384 pixel.");
  EXPECT_EQ(u.getImageCommand(picture(385, 1)), "ErrorType_InvalidInput - Maximum image width is 384 pixel.");
  // 8 x 10 black: two bands, the second with its last 6 rows white.
  const std::string bands = u.getImageCommand_threshold(picture(8, 10, 0), 150);
  // A band covers 8 rows and has one byte per column, with the top row in the highest bit. In the
  // second band just rows 8 and 9 are black, so each column is 11000000, or C0. The width 8 is
  // sent low byte first as 0800.
  EXPECT_EQ(bands, "1B2A000800" + std::string(16, 'F') + "0A" + "1B2A000800" + [] {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "C0";
    return s;
  }() + "0A");
  // Transparent black counts as white.
  EXPECT_EQ(u.getImageCommand_threshold(picture(1, 1, 0, 49), 150), "1B2A0001000" "00A");
  // The row is sent as run lengths that alternate between white and black, starting with white. A
  // run byte holds at most 255, so 384 white pixels become 255 white, 0 black and 129 white: FF 00
  // 81.
  EXPECT_EQ(u.getImageCommand(picture(384, 1)), "1B2A438001FF00810A");
  // No columns: one band per 8 rows (one command per row compressed), none of them with dot bytes;
  // no rows: nothing.
  EXPECT_EQ(u.getImageCommand_threshold(picture(0, 9), 150),
            "1B2A0000000A"
            "1B2A0000000A");
  EXPECT_EQ(u.getImageCommandWithCompression(picture(0, 2), 150),
            "1B2A4300000A"
            "1B2A4300000A");
  EXPECT_EQ(u.getImageCommand_threshold(picture(8, 0), 150), "");
  EmvDevice_PrinterImage row = picture(4, 1);
  // Blackens the first three pixels and leaves their alpha at 255, as a transparent pixel would
  // count as white.
  for (size_t i = 0; i < 3; ++i) row.rgba[i * 4] = row.rgba[i * 4 + 1] = row.rgba[i * 4 + 2] = 0;
  // Runs start with white, so a row that begins black needs a leading 00: no white, three black,
  // one white.
  EXPECT_EQ(u.getImageCommandWithCompression(row, 150), "1B2A430400" "00" "03" "01" "0A");
  // An odd number of digits is filled with a zero on the left, so the last digits keep their
  // place: ABC is read as 0ABC.
  EXPECT_EQ(EmvDevice_PrinterUtility::hexStringToBytes("ABC"), (Bytes{0x0A, 0xBC}));
}

TEST_F(EmvCommands, PrinterErrorsBecomeEvents) {
  // The utility returns its error as text. The controller has to turn that into an event and
  // return an empty string, otherwise the message could be sent to the printer as if it were a
  // command.
  EXPECT_EQ(controller->getBarCodeCommand(Value::dict({{"barcodeType", "93"}})), "");
  advance(0.2);
  EXPECT_EQ(event(), "onError 46 ErrorType_InvalidInput - Support barcode code type 39 and 128 only.");
  // A valid command passes through unchanged. The single black pixel is the top bit of its column,
  // 80, and this small picture goes out as a plain band, not as run lengths.
  EXPECT_EQ(controller->getImageCommand(picture(1, 1, 0)), "1B2A0001008" "00A");
}

// ---- secrets ----

std::vector<std::string>& logLines() {
  // The log sink captures nothing, so it reaches the collected lines through this function. The
  // list lives as long as the program, which is why the test clears it first.
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(EmvCommands, NoPinPanOrKeyInTheLog) {
  logLines().clear();
  // Debug is enabled so that detailed lines, such as logged inputs or frames, are part of the
  // check.
  platform::Log::setLevel(platform::LogLevel::Debug);
  // The message is a view that may not outlive the call, so its text is copied into the list.
  platform::Log::setSink([](platform::LogLevel, std::string_view, std::string_view m) { logLines().emplace_back(m); });
  controller->sendPinEntryResult("987654");
  sent();
  controller->encryptPin_pan("987654", "6222600110012345678");
  sent();
  controller->injectSessionKey(Value::dict({{"index", 1}, {"encSK", "55AA55AA55AA55AA"}, {"kcv", "ABCDEF"}}));
  sent();
  controller->startEmv(Value::dict({{"encPinKey", "77EE77EE77EE77EE"}}));
  sent();
  // The sink and the level are put back before the assertions, so a failing ASSERT cannot leave
  // them changed for the tests that follow.
  platform::Log::setSink(nullptr);
  platform::Log::resetForTest();
  // Without a single logged line the search below would pass without having checked anything.
  ASSERT_FALSE(logLines().empty());
  // The values are searched for in the forms they could take: the PIN as typed and as one byte per
  // digit, and the PAN as typed and as the start of its ASCII bytes. For the keys a part is
  // enough, so a shortened key in a line is found too.
  for (const std::string& line : logLines())
    for (const char* secret : {"090807060504", "987654", "36323232", "6222600110012345678", "55AA55AA", "77EE77EE"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
}  // namespace lumo::testing
