// The keypad facade on the integrated controller: events in its numbering (unmapped values arrive
// as -1), its waiting modes worked out from the raw value, the paired calls, the events it does
// not pass on, generic records only, an old-firmware keypad reader's callbacks heard through it,
// and the requests' defaults.
#include <gtest/gtest.h>

#include "readers/rivar/facade/DiviRodController.h"
#include "readers/rivar/facade/FacadeTestSupport.h"

namespace lumo::testing {
namespace {

using rivar::DiviRodController;
namespace k = rivar;

// Writes each callback as one text, a short operation name followed by its arguments, so a test
// can check which calls came, how often, in what order and with what arguments by comparing one
// list. An empty string argument leaves its separating space at the end, so "checkCard 7 " means
// result 7 with no card number. The trailing spaces in the expected texts therefore matter.
class RecordingDiviRod : public rivar::DiviRodControllerDelegate, public CallLog {
 public:
  void onDiviRodWaitingForCard(int mode) override { add("waitingForCard " + std::to_string(mode)); }
  void onDiviRodReturnCheckCardResult(int result, const Value& card) override {
    add("checkCard " + std::to_string(result) + " " + card.getString("maskedPAN"));
  }
  void onDiviRodReturnTransactionResult(int result, const Value&) override {
    add("transactionResult " + std::to_string(result));
  }
  void onDiviRodReturnPrinterResult(int result) override { add("printerResult " + std::to_string(result)); }
  void onDiviRodError(int type, const std::string& message) override {
    add("error " + std::to_string(type) + " " + message);
  }
  void onDiviRodRequestDisplayText(int t) override { add("display " + std::to_string(t)); }
  void onDiviRodRequestPinEntry() override { add("requestPinEntry"); }
  void onDiviRodRequestPinEntry(int source) override { add("requestPinEntry " + std::to_string(source)); }
  // Only the number of entries in the data is kept: "pin 0 0" is result 0 with empty data. The
  // block and key serial number are seen through the other half of the pair.
  void onDiviRodReturnPinEntryResult_data(int result, const Value& data) override {
    add("pin " + std::to_string(result) + " " + std::to_string(data.asDict().size()));
  }
  void onDiviRodReturnPinEntryResult_epb_ksn(int result, const std::string& epb,
                                             const std::string& ksn) override {
    add("pin_epb_ksn " + std::to_string(result) + " " + epb + " " + ksn);
  }
  void onDiviRodReturnAmount_currencyCode(const std::string& amount, const std::string& code) override {
    add("amount_currencyCode " + amount + " " + code);
  }
  void onDiviRodReturnAmount(const Value& amount) override { add("amount " + amount.toJsonString()); }
  void onDiviRodReturnEncryptDataResult(const Value& r) override {
    add("encryptData " + std::to_string(r.asDict().size()));
  }
  void onDiviRodReturnEncryptDataResult_ksn(const std::string& data, const std::string& ksn) override {
    add("encryptData_ksn " + data + " " + ksn);
  }
  void onDiviRodReturnMagStripeCardNumber(int result, const std::string& number) override {
    add("magStripeCardNumber " + std::to_string(result) + " " + number);
  }
  // The flag is printed as a number, so "printerData 1 1" is index 1 with reprint true.
  void onDiviRodRequestPrinterData(int index, bool reprint) override {
    add("printerData " + std::to_string(index) + " " + std::to_string(reprint));
  }
  void onDiviRodReturnPhoneNumber(int result, const std::string& number) override {
    add("phoneNumber " + std::to_string(result) + " " + number);
  }
  void onDiviRodRequestClearDisplay() override { add("clearDisplay"); }
  void onDiviRodNoAudioDeviceDetected() override { add("noAudioDevice"); }
  void onDiviRodBTv4Connected() override { add("connected"); }
  // Logged under the same word as the overload without an identifier. An empty identifier still
  // differs from that call, by its trailing space.
  void onDiviRodBTv4Connected(const std::string& id) override { add("connected " + id); }
  void onDiviRodBTv4DeviceListRefresh(const Value& ids) override { add("list " + ids.toJsonString()); }
  void onDiviRodReturnDeviceInfo(const Value& info) override {
    add("deviceInfo " + info.getString("firmwareVersion"));
  }
  void onDiviRodBTv2ScanTimeout() override { add("btv2ScanTimeout"); }
};

class DiviRodFacade : public FacadeTest<DiviRodController> {
 protected:
  // The facade must exist before a delegate can be set on it, so the base set-up goes first.
  void SetUp() override {
    FacadeTest::SetUp();
    facade->setDelegate(&divi);
  }
  // Raises one controller event and returns the calls it led to. Taking the log also empties it,
  // so the next event starts from nothing. The default empty record serves events that carry no
  // arguments.
  Calls heard(const std::string& name, const Value& record = Value::dict()) {
    raise(name, record);
    return divi.take();
  }
  // Handed to the facade by address. Each test gets its own fixture object and so begins with an
  // empty log.
  RecordingDiviRod divi;
};

// One row of the table: an event by its bare name, the record it carries, and the exact calls the
// delegate must get, in order. An empty list means that the event must stop at the facade.
struct DiviRodCase {
  const char* event;
  platform::Value record;
  std::vector<std::string> calls;
};

// Rows sit at the edges of the numbering's runs, where a shifted table would show. Transaction
// results 72 to 80 become 0 to 8, and 88 becomes 9 because 81 to 87 take up no numbers; display
// text 106 becomes 6 for the same reason, 105 being skipped. Waiting mode 202 must give 2 although
// the general enum table has no entry for 202, which shows that the mode does not go through that
// table.
TEST_F(DiviRodFacade, EventsReachTheirOperationsInTheFacadesNumbering) {
  using V = platform::Value;
  // Builds a record holding nothing but the global enum value. Text fields are then absent and
  // arrive as empty strings, as in "error 18 ".
  const auto e = [](int global) { return V::dict({{k::kKey_Wrapper_EnumValue1, global}}); };
  const std::vector<DiviRodCase> cases{
      // waiting modes come from the raw value: anything unknown is 3, nothing is logged
      {"onWaitingForCard", e(196), {"waitingForCard 0"}},
      {"onWaitingForCard", e(200), {"waitingForCard 1"}},
      {"onWaitingForCard", e(202), {"waitingForCard 2"}},
      {"onWaitingForCard", e(197), {"waitingForCard 3"}},
      {"onWaitingForCard", e(198), {"waitingForCard 3"}},
      {"onWaitingForCard", V::dict(), {"waitingForCard 3"}},
      // transaction results 81-87 have no value
      {"onReturnTransactionResult", e(72), {"transactionResult 0"}},
      {"onReturnTransactionResult", e(80), {"transactionResult 8"}},
      {"onReturnTransactionResult", e(81), {"transactionResult -1"}},
      {"onReturnTransactionResult", e(84), {"transactionResult -1"}},
      {"onReturnTransactionResult", e(87), {"transactionResult -1"}},
      {"onReturnTransactionResult", e(88), {"transactionResult 9"}},
      // check-card results 43-45 have no value
      {"onReturnCheckCardResult", e(42), {"checkCard 7 "}},
      {"onReturnCheckCardResult", e(43), {"checkCard -1 "}},
      {"onReturnCheckCardResult", e(45), {"checkCard -1 "}},
      // printer results 184 and 185 have no value
      {"onReturnPrinterResult", e(181), {"printerResult 0"}},
      {"onReturnPrinterResult", e(183), {"printerResult 2"}},
      {"onReturnPrinterResult", e(184), {"printerResult -1"}},
      {"onReturnPrinterResult", e(185), {"printerResult -1"}},
      // error types and text (the controller's own prefix becomes the facade's)
      {"onError",
       V::dict({{k::kKey_Wrapper_EnumValue1, 59},
                {k::kKey_Wrapper_StringData1, "GlobalEmvEnum_ErrorType_DeviceBusy"}}),
       {"error 20 ErrorType_DeviceBusy"}},
      {"onError",
       V::dict(
           {{k::kKey_Wrapper_EnumValue1, 55}, {k::kKey_Wrapper_StringData1, "EmvDeviceErrorType_CommError"}}),
       {"error 8 DiviRodErrorType_CommError"}},
      {"onError", e(63), {"error 18 "}},
      {"onError", e(60), {"error -1 "}},
      // display texts: 98 and 105 have no value
      {"onRequestDisplayText", e(99), {"display 0"}},
      {"onRequestDisplayText", e(106), {"display 6"}},
      {"onRequestDisplayText", e(98), {"display -1"}},
      {"onRequestDisplayText", e(105), {"display -1"}},
      // paired calls
      {"onRequestPinEntry", e(207), {"requestPinEntry", "requestPinEntry 1"}},
      {"onRequestPinEntry", V::dict(), {"requestPinEntry", "requestPinEntry 1"}},  // old firmware names no source
      {"onReturnPinEntryResult",
       V::dict({{k::kKey_Wrapper_EnumValue1, 173},
                {k::kKey_Wrapper_StringData1, "EPB"},
                {k::kKey_Wrapper_StringData2, "KSN"}}),
       {"pin 0 0", "pin_epb_ksn 0 EPB KSN"}},
      {"onReturnAmount",
       V::dict({{k::kKey_Wrapper_StringData1, "12.34"}, {k::kKey_Wrapper_StringData2, "156"}}),
       {"amount_currencyCode 12.34 156", R"(amount {"amount":"12.34","cashback":"","currencyCode":"156"})"}},
      {"onReturnEncryptDataResult",
       V::dict({{k::kKey_Wrapper_StringData1, "D1"}, {k::kKey_Wrapper_StringData2, "K1"}}),
       {"encryptData_ksn D1 K1", "encryptData 0"}},
      // record shapes
      {"onReturnMagStripeCardNumber",
       V::dict({{k::kKey_Wrapper_EnumValue1, 39},
                {k::kKey_Wrapper_DictData, V::dict({{"maskedPAN", "622260******5678"}})}}),
       {"magStripeCardNumber 4 622260******5678"}},
      {"onRequestPrinterData",
       V::dict({{k::kKey_Wrapper_IntValue1, 1}, {k::kKey_Wrapper_BoolStatus1, true}}),
       {"printerData 1 1"}},
      {"onReturnPhoneNumber",
       V::dict({{k::kKey_Wrapper_EnumValue1, 191}, {k::kKey_Wrapper_StringData1, "13800138000"}}),
       {"phoneNumber 0 13800138000"}},
      {"onRequestClearDisplayText", V::dict(), {"clearDisplay"}},
      {"onAudioNoDeviceDetected", V::dict(), {"noAudioDevice"}},
      {"onBTv4DeviceListRefresh",
       V::dict({{k::kKey_Wrapper_ArrayData1, V::array({"A", "B"})}}),
       {R"(list ["A","B"])"}},
      // events the facade does not pass on
      {"onReturnKsn", V::dict({{k::kKey_Wrapper_DictData, V::dict({{"ksn", "FFFF"}})}}), {}},
      {"onReturnDeviceHere", V::dict({{k::kKey_Wrapper_BoolStatus1, true}}), {}},
      {"onRequestTerminalTime", V::dict(), {}},
      {"onReturnEncryptPinResult", V::dict({{k::kKey_Wrapper_StringData1, "EPB"}}), {}},
      {"onReturnCAPKList", V::dict(), {}},
      {"onOnlineProcessDataDetected", V::dict(), {}},
  };
  for (const DiviRodCase& c : cases) {
    // Names the failing row, since all rows share the one expectation below.
    SCOPED_TRACE(std::string(c.event) + " " + c.record.toJsonString());
    // The whole list is compared, so an extra, missing or swapped call fails the row. A failure
    // does not end the loop, and the remaining rows are still checked.
    EXPECT_EQ(heard(c.event, c.record), c.calls);
  }
}

TEST_F(DiviRodFacade, TakesGenericRecordsOnly) {
  // Format 0 delivers events as records; format 1, which the next test finds after the delegate is
  // cleared, makes direct calls.
  EXPECT_EQ(controller->getApiCallbackFormat(), 0);
}

// Clearing the delegate resets the controller and lets it go; the controller is left taking
// direct calls, as its own listener setter leaves it.
TEST_F(DiviRodFacade, ClearedDelegateLetsTheControllerGo) {
  facade->setDelegate(nullptr);
  EXPECT_EQ(controller->delegate(), nullptr);
  EXPECT_EQ(controller->getApiCallbackFormat(), 1);
  // This same event gives "clearDisplay" in the table above, so silence here comes from the
  // cleared delegate and not from the event.
  raise("onRequestClearDisplayText");
  EXPECT_TRUE(divi.take().empty());
}

// Three ways to have no name: the key is missing, the name is empty, or only the prefix and colon
// are there with nothing between them. The first record carries 196, which would be waiting mode 0
// if the facade guessed an event from the value.
TEST_F(DiviRodFacade, RecordWithoutANameCallsNothing) {
  facade->onEmvDeviceGenericCallback(Value::dict({{k::kKey_Wrapper_EnumValue1, 196}}));
  facade->onEmvDeviceGenericCallback(Value::dict({{k::kKey_Wrapper_CallbackName, ""}}));
  facade->onEmvDeviceGenericCallback(Value::dict({{k::kKey_Wrapper_CallbackName, "PS_:"}}));
  // Pending work has to run before the log is read, otherwise an empty log would prove nothing.
  drain();
  EXPECT_TRUE(divi.take().empty());
}

// The classic scan's end comes to the facade as a direct call, not as a record.
TEST_F(DiviRodFacade, ClassicScanTimeOutReachesTheDelegate) {
  controller->onBTv2ScanTimeout();
  drain();
  EXPECT_EQ(divi.take(), Calls{"btv2ScanTimeout"});
}

TEST_F(DiviRodFacade, ConnectedReaderArrivesAfterTheCallWithoutIt) {
  // Records given straight to the facade need the full callback name, with its prefix and colon.
  facade->onEmvDeviceGenericCallback(Value::dict(
      {{k::kKey_Wrapper_CallbackName, "PS_onBTv4Connected:"}, {k::kKey_Wrapper_NSObject, "UUID-1"}}));
  // Without a reader object both calls are still made, the second with an empty identifier.
  facade->onEmvDeviceGenericCallback(Value::dict({{k::kKey_Wrapper_CallbackName, "PS_onBTv4Connected:"}}));
  drain();
  EXPECT_EQ(divi.take(), (Calls{"connected", "connected UUID-1", "connected", "connected "}));
}

// After the hand-off the old-firmware keypad controller reports to the integrated controller;
// the facade's delegate hears the same operations, in the same numbering, as from new firmware.
TEST_F(DiviRodFacade, OldFirmwareKeypadReaderIsHeardThroughTheFacade) {
  // The controller is itself the delegate of the old-firmware keypad controller, so calls through
  // that interface stand in for an old reader.
  rivar::RuviVid0UruzoriravDelegate& legacy = *controller;
  legacy.onDiviRod0WaitingForCard(200);
  const Value card = Value::dict({{"maskedPAN", "622260******5678"}});
  legacy.onDiviRod0ReturnCheckCardResult(39, &card);
  // A null card must arrive as an empty one: 36 becomes result 1, followed by no card number.
  legacy.onDiviRod0ReturnCheckCardResult(36, nullptr);
  // Like printer result 185 below, 82 has no value in the facade's numbering and must come out as
  // -1, not as 0.
  legacy.onDiviRod0ReturnTransactionResult(82, Value::dict());
  legacy.onDiviRod0ReturnPrinterResult(185);
  legacy.onDiviRod0ReturnPinEntryResult(173, "EPB", "KSN");
  legacy.onDiviRod0ReturnAmount(
      Value::dict({{"amount", "1.00"}, {"currencyCode", "156"}, {"cashback", "0.00"}}));
  legacy.onDiviRod0ReturnDeviceInfo(Value::dict({{"firmwareVersion", "2.1"}}));
  drain();
  // Eight legacy calls give ten delegate calls, because the PIN result and the amount each arrive
  // as a pair.
  EXPECT_EQ(divi.take(),
            (Calls{"waitingForCard 1", "checkCard 4 622260******5678", "checkCard 1 ", "transactionResult -1",
                   "printerResult -1", "pin 0 0", "pin_epb_ksn 0 EPB KSN", "amount_currencyCode 1.00 156",
                   R"(amount {"amount":"1.00","cashback":"0.00","currencyCode":"156"})", "deviceInfo 2.1"}));
}

TEST_F(DiviRodFacade, StateQueryReportsPrintingAsIdle) {
  // Pairs of controller state and facade answer. States 0 to 2 pass unchanged, while 3 has no
  // answer of its own and comes back as 1.
  for (const auto& [state, answer] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 1}}) {
    controller->updateControllerState(state);
    EXPECT_EQ(facade->getDiviRodControllerState(), answer) << state;
  }
}

// Each facade request is held against a controller call with the values spelt out, so the defaults
// are checked by what is actually sent.
TEST_F(DiviRodFacade, RequestsCarryTheirDefaults) {
  // Wraps a controller call for later running. The input is captured by value, so the returned
  // callable does not depend on the argument's lifetime.
  const auto checkCard = [&](const Value& input) { return [this, input] { controller->checkCard(input); }; };
  expectSameSends([&] { facade->checkCard(); },
                  checkCard(Value::dict({{"checkCardMode", 3}, {"checkCardTimeout", 120}})));
  // A swipe is a card check with mode 0 in place of 3 and the same timeout of 120.
  expectSameSends([&] { facade->startSwipe(); },
                  checkCard(Value::dict({{"checkCardMode", 0}, {"checkCardTimeout", 120}})));
  // The caller's mode 8 is replaced by 3, but the caller's timeout of 15 is kept.
  expectSameSends(
      [&] {
        facade->checkCard(Value::dict({{"checkCardMode", 8}, {"checkCardTimeout", 15}}));
      },
      checkCard(Value::dict({{"checkCardMode", 3}, {"checkCardTimeout", 15}})));
  // With only one argument given, the second value of the record must default to 30.
  expectSameSends([&] { facade->startEmv(1); },
                  [&] { controller->startEmvWithData(rivar::EmvFacade::startEmvRecord(1, 30)); });
  // The amount input type is always set: 0 to 2 as given, else 0.
  for (const auto& [given, sent] :
       std::vector<std::pair<Value, int>>{{Value(), 0}, {Value(2), 2}, {Value(5), 0}, {Value(-1), 0}}) {
    SCOPED_TRACE(given.toJsonString());
    const Value glyphs = Value::array({0});
    Value settings = Value::dict({{"currencyCode", "156"}, {"currencyCharacters", glyphs}});
    // A null entry leaves the key out altogether, which tests the missing setting; 5 and -1 test
    // values on either side of the range.
    if (!given.isNull()) settings["amountInputType"] = given;
    const Value expected =
        Value::dict({{"currencyCode", "156"}, {"currencyCharacters", glyphs}, {"amountInputType", sent}});
    expectSameSends([&] { facade->enableInputAmount(settings); },
                    [&] { controller->enableInputAmount(expected); });
  }
}

TEST_F(DiviRodFacade, VersionTexts) {
  EXPECT_EQ(DiviRodController::getApiVersion(), "2.7.0-Beta5");
  // The controller's own number is read at run time, so only the facade's prefix is fixed here.
  EXPECT_EQ(facade->getApiBuildNumber(), "W127." + controller->getApiBuildNumber());
}

}  // namespace
}  // namespace lumo::testing
