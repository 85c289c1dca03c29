// The audio-jack facade on the integrated controller: events named, unpacked and converted into
// its numbering (unmapped values arrive as -1), the waiting modes, the error text, the calls that
// are not made, the delegate read when a call runs, and the requests' conversions and defaults.
#include <gtest/gtest.h>

#include "readers/rivar/facade/FacadeTestSupport.h"
#include "readers/rivar/facade/ZedAveriController.h"

namespace lumo::testing {
namespace {

using rivar::ZedAveriController;
namespace k = rivar;

// Each override writes its call as one line of text, so a test compares operation, arguments and
// order in one step. std::to_string turns a bool into 1 or 0, which is why APDU results read "apdu
// 1 ..." or "apdu 0 ...".
class RecordingZedAveri : public rivar::ZedAveriControllerDelegate, public CallLog {
 public:
  void onBatteryLow(int s) override { add("batteryLow " + std::to_string(s)); }
  void onWaitingForCard() override { add("waitingForCard"); }
  // Both overloads are recorded because one waiting event calls both, the one without a mode
  // first.
  void onWaitingForCard(int mode) override { add("waitingForCard " + std::to_string(mode)); }
  // With no card in the event the masked number is empty and the line ends in a space, as in
  // "checkCard 10 ".
  void onReturnCheckCardResult(int result, const Value& card) override {
    add("checkCard " + std::to_string(result) + " " + card.getString("maskedPAN"));
  }
  void onReturnTransactionResult(int result, const Value&) override { add("transactionResult " + std::to_string(result)); }
  // Just the number of entries is kept, so an event without data must still arrive as an empty
  // dictionary, giving "ksn 0".
  void onReturnKsn(const Value& ksn) override { add("ksn " + std::to_string(ksn.asDict().size())); }
  void onRequestDisplayText(int t) override { add("display " + std::to_string(t)); }
  void onRequestClearDisplay() override { add("clearDisplay"); }
  void onRequestPinEntry() override { add("requestPinEntry"); }
  void onError(int type, const std::string& message) override { add("error " + std::to_string(type) + " " + message); }
  void onDevicePlugged() override { add("plugged"); }
  void onReturnApduResult(bool ok, const std::string& apdu, int length) override {
    add("apdu " + std::to_string(ok) + " " + apdu + " " + std::to_string(length));
  }
  void onReturnApduResultWithPkcs7Padding(bool ok, const std::string& apdu) override {
    add("apduPkcs7 " + std::to_string(ok) + " " + apdu);
  }
  void onReturnEncryptPinResult(const Value& r) override { add("encryptPin " + std::to_string(r.asDict().size())); }
  // Follows onReturnEncryptPinResult for the same event and carries the two texts. The dictionary
  // form counts 0 entries when the event holds nothing but those texts.
  void onReturnEncryptPinResult_ksn(const std::string& epb, const std::string& ksn) override {
    add("encryptPin_ksn " + epb + " " + ksn);
  }
  void onReturnUpdateTerminalSettingResult(int s) override { add("updateTerminalSetting " + std::to_string(s)); }
  // An event without a key arrives as an empty optional, recorded as "none", so it can't be
  // confused with a key whose fields are empty.
  void onReturnCAPKDetail(const std::optional<rivar::CAPK>& key) override {
    add("capkDetail " + (key ? key->rid + " " + key->index : std::string("none")));
  }
  void onOnlineProcessDataDetected() override { add("onlineProcessDataDetected"); }
};

// Puts a recorder behind the facade. The base TearDown destroys the facade while the recorder, a
// member of this class, still exists, so the facade doesn't outlive its delegate.
class ZedAveriFacade : public FacadeTest<ZedAveriController> {
 protected:
  void SetUp() override {
    // The base has to run first: it identifies the reader and creates the facade that the next
    // line uses.
    FacadeTest::SetUp();
    facade->setDelegate(&zed);
  }
  // raise() runs the queued calls before the log is taken, so the result holds everything this
  // event caused. Taking it also empties the log for the next event.
  Calls heard(const std::string& name, const Value& record = Value::dict()) {
    raise(name, record);
    return zed.take();
  }
  RecordingZedAveri zed;
};

// One row of the table: the controller's event name, its record, and the exact calls expected in
// order. An empty list means that the event must reach no operation.
struct EventCase {
  const char* event;
  platform::Value record;
  std::vector<std::string> calls;
};

TEST_F(ZedAveriFacade, EventsReachTheirOperationsInTheFacadesNumbering) {
  using V = platform::Value;
  const V card = V::dict({{"maskedPAN", "622260******5678"}});
  // The key's fields are given by position: the second is the index and the fourth the rid, which
  // is why the row below expects "A000000333 04".
  const V key = k::CAPK_toValue(k::CAPK{"01", "04", "80", "A000000333", "C0", "03", "AB"});
  // The numberings don't differ by one fixed offset. Display texts shift by 98 (98 to 0, 133 to
  // 35), but transaction result 80 becomes 13 and 88 becomes 14, and errors 54 and 69 both become
  // 10. Error texts lose their "GlobalEmvEnum_" or "EmvDevice" prefix. For APDU results the value
  // 6 selects the padded operation, while 5 or no value selects the plain one, whose length is 0
  // when none is given.
  const std::vector<EventCase> cases{
      // waiting modes: none given is 3; an unknown one is unmapped
      {"onWaitingForCard", V::dict(), {"waitingForCard", "waitingForCard 3"}},
      {"onWaitingForCard", V::dict({{k::kKey_Wrapper_EnumValue1, 196}}), {"waitingForCard", "waitingForCard 0"}},
      {"onWaitingForCard", V::dict({{k::kKey_Wrapper_EnumValue1, 200}}), {"waitingForCard", "waitingForCard 1"}},
      {"onWaitingForCard", V::dict({{k::kKey_Wrapper_EnumValue1, 202}}), {"waitingForCard", "waitingForCard 2"}},
      {"onWaitingForCard", V::dict({{k::kKey_Wrapper_EnumValue1, 197}}), {"waitingForCard", "waitingForCard 3"}},
      {"onWaitingForCard", V::dict({{k::kKey_Wrapper_EnumValue1, 198}}), {"waitingForCard", "waitingForCard -1"}},
      // error types and their text
      {"onError",
       V::dict({{k::kKey_Wrapper_EnumValue1, 48},
                {k::kKey_Wrapper_StringData1, "GlobalEmvEnum_ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount."}}),
       {"error 2 ErrorType_InvalidInput_InputValueOutOfRange: Invalid amount."}},
      {"onError", V::dict({{k::kKey_Wrapper_EnumValue1, 54}, {k::kKey_Wrapper_StringData1, "EmvDeviceErrorType_CommLinkUninitialized"}}),
       {"error 10 ErrorType_CommLinkUninitialized"}},
      {"onError", V::dict({{k::kKey_Wrapper_EnumValue1, 69}}), {"error 10 "}},
      {"onError", V::dict({{k::kKey_Wrapper_EnumValue1, 59}}), {"error 16 "}},
      {"onError", V::dict({{k::kKey_Wrapper_EnumValue1, 62}}), {"error -1 "}},
      // transaction results: 78 and 79 have no value
      {"onReturnTransactionResult", V::dict({{k::kKey_Wrapper_EnumValue1, 72}}), {"transactionResult 0"}},
      {"onReturnTransactionResult", V::dict({{k::kKey_Wrapper_EnumValue1, 78}}), {"transactionResult -1"}},
      {"onReturnTransactionResult", V::dict({{k::kKey_Wrapper_EnumValue1, 79}}), {"transactionResult -1"}},
      {"onReturnTransactionResult", V::dict({{k::kKey_Wrapper_EnumValue1, 80}}), {"transactionResult 13"}},
      {"onReturnTransactionResult", V::dict({{k::kKey_Wrapper_EnumValue1, 88}}), {"transactionResult 14"}},
      {"onReturnTransactionResult", V::dict(), {"transactionResult -1"}},  // no result at all
      {"onReturnCheckCardResult", V::dict({{k::kKey_Wrapper_EnumValue1, 39}, {k::kKey_Wrapper_DictData, card}}),
       {"checkCard 4 622260******5678"}},
      {"onReturnCheckCardResult", V::dict({{k::kKey_Wrapper_EnumValue1, 45}}), {"checkCard 10 "}},
      {"onRequestDisplayText", V::dict({{k::kKey_Wrapper_EnumValue1, 98}}), {"display 0"}},
      {"onRequestDisplayText", V::dict({{k::kKey_Wrapper_EnumValue1, 133}}), {"display 35"}},
      {"onReturnUpdateTerminalSettingResult", V::dict({{k::kKey_Wrapper_EnumValue1, 190}}), {"updateTerminalSetting -1"}},
      // record shapes
      {"onReturnKsn", V::dict(), {"ksn 0"}},
      {"onRequestClearDisplayText", V::dict(), {"clearDisplay"}},
      {"onReturnApduResult", V::dict({{k::kKey_Wrapper_BoolStatus1, true}, {k::kKey_Wrapper_StringData1, "9000"}, {k::kKey_Wrapper_EnumValue1, 6}}),
       {"apduPkcs7 1 9000"}},
      {"onReturnApduResult",
       V::dict({{k::kKey_Wrapper_BoolStatus1, true}, {k::kKey_Wrapper_StringData1, "9000"}, {k::kKey_Wrapper_EnumValue1, 5},
                {k::kKey_Wrapper_IntValue1, 2}}),
       {"apdu 1 9000 2"}},
      {"onReturnApduResult", V::dict({{k::kKey_Wrapper_StringData1, "6A82"}}), {"apdu 0 6A82 0"}},
      {"onReturnEncryptPinResult", V::dict({{k::kKey_Wrapper_StringData1, "EPB"}, {k::kKey_Wrapper_StringData2, "KSN"}}),
       {"encryptPin 0", "encryptPin_ksn EPB KSN"}},
      {"onReturnCAPKDetail", V::dict({{k::kKey_Wrapper_NSObject, key}}), {"capkDetail A000000333 04"}},
      {"onReturnCAPKDetail", V::dict(), {"capkDetail none"}},
      {"onAudioPlugged", V::dict(), {"plugged"}},
      {"onOnlineProcessDataDetected", V::dict(), {"onlineProcessDataDetected"}},
      // events of the keypad readers reach no operation
      {"onReturnAmount", V::dict({{k::kKey_Wrapper_StringData1, "1.00"}}), {}},
      {"onReturnPinEntryResult", V::dict({{k::kKey_Wrapper_EnumValue1, 173}}), {}},
      {"onReturnPrinterResult", V::dict({{k::kKey_Wrapper_EnumValue1, 181}}), {}},
  };
  for (const EventCase& c : cases) {
    // Many rows share an event name, so the record is added to the trace to show which one failed.
    SCOPED_TRACE(std::string(c.event) + " " + c.record.toJsonString());
    EXPECT_EQ(heard(c.event, c.record), c.calls);
  }
}

// Hands records straight to the facade's callback, past the controller's dispatcher, so that names
// can be absent, empty or written in another form.
TEST_F(ZedAveriFacade, RecordNamesTheFacadeRecognises) {
  using V = platform::Value;
  // The callback only queues its calls, so the queue must be drained before the log is read.
  const auto deliver = [&](const V& record) {
    facade->onEmvDeviceGenericCallback(record);
    drain();
    return zed.take();
  };
  // A record with a value but no event name is ignored, and so is one whose name is empty.
  EXPECT_EQ(deliver(V::dict({{k::kKey_Wrapper_EnumValue1, 31}})), Calls{});
  EXPECT_EQ(deliver(V::dict({{k::kKey_Wrapper_CallbackName, ""}})), Calls{});
  EXPECT_EQ(deliver(V::dict({{k::kKey_Wrapper_CallbackName, "onBatteryLow"}, {k::kKey_Wrapper_EnumValue1, 32}})),
            Calls{"batteryLow 1"});
  // The same event is recognised with "PS_" in front and a colon behind: 31 arrives as battery
  // level 0, just as 32 gave 1 under the plain name.
  EXPECT_EQ(deliver(V::dict({{k::kKey_Wrapper_CallbackName, "PS_onBatteryLow:"}, {k::kKey_Wrapper_EnumValue1, 31}})),
            Calls{"batteryLow 0"});
  // The prefixed form alone is not enough; a name that matches no operation is dropped without a
  // call.
  EXPECT_EQ(deliver(V::dict({{k::kKey_Wrapper_CallbackName, "PS_onSomethingElse:"}})), Calls{});
}

TEST_F(ZedAveriFacade, CallsRunLaterInOrderAndReadTheDelegateWhenTheyRun) {
  // dispatch() is used here instead of raise(), which would drain the queue and leave no moment to
  // change the delegate.
  controller->dispatch("onRequestPinEntry", Value::dict());
  controller->dispatch("onWaitingForCard", Value::dict());
  EXPECT_EQ(zed.take(), Calls{});  // nothing inside the call that raised them
  RecordingZedAveri other;
  facade->setDelegate(&other);
  drain();
  EXPECT_EQ(zed.take(), Calls{});
  // Both events were raised while the first recorder was set, yet the second one hears them. Order
  // is kept, and the single waiting event gives two calls, with mode 3 because none was named.
  EXPECT_EQ(other.take(), (Calls{"requestPinEntry", "waitingForCard", "waitingForCard 3"}));

  controller->dispatch("onRequestPinEntry", Value::dict());
  // Clearing the delegate while a call is queued drops that call when its turn comes. It also lets
  // go of the recorder, a local that ends with this test, and detaches the facade from the
  // controller.
  facade->setDelegate(nullptr);
  drain();
  EXPECT_EQ(other.take(), Calls{});
  EXPECT_EQ(controller->delegate(), nullptr);
}

TEST_F(ZedAveriFacade, TheLastFacadeToTakeTheControllerHearsIt) {
  RecordingZedAveri second;
  // Declared after its recorder, so it is destroyed before it.
  ZedAveriController another(*controller);
  another.setDelegate(&second);
  raise("onRequestPinEntry");
  // The first facade still has its delegate, but the controller reports to a single listener, and
  // that is now the other facade.
  EXPECT_EQ(zed.take(), Calls{});
  EXPECT_EQ(second.take(), Calls{"requestPinEntry"});
  facade->setDelegate(nullptr);  // clearing either facade lets the controller go
  EXPECT_EQ(controller->delegate(), nullptr);
}

TEST_F(ZedAveriFacade, StateQueryReadsTheServingController) {
  // Pairs of controller state and facade answer: 0, 1 and 2 pass unchanged, while 3 is reported as
  // 1. Both query names must agree.
  for (const auto& [state, answer] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 1}}) {
    controller->updateControllerState(state);
    EXPECT_EQ(facade->getZedAveriControllerState(), answer) << state;
    EXPECT_EQ(facade->getZedAveriState(), answer) << state;
  }
  // A function name the controller doesn't know yields a null value. reduceState turns null into
  // 1, as checked further down.
  EXPECT_TRUE(controller->genericEmvDeviceFunction(Value::dict({{k::kKey_Wrapper_FunctionName, "other"}})).isNull());
}

TEST_F(ZedAveriFacade, RequestsCarryTheirDefaultsAndConversions) {
  // Builds the direct call to compare with. The input is captured by value, so the request doesn't
  // depend on the temporary dictionary passed in.
  const auto checkCard = [&](const Value& input) { return [this, input] { controller->checkCard(input); }; };
  // Any card for 120 s.
  expectSameSends([&] { facade->checkCard(); }, checkCard(Value::dict({{"checkCardMode", 0}, {"checkCardTimeout", 120}})));
  // A mode the reader does not know is sent as 3; the caller's other settings pass.
  for (int mode : {7, -1, 4}) {
    // 4 is the first value above 3, and -1 lies below the range; both end up as 3, like 7.
    SCOPED_TRACE(mode);
    expectSameSends([&] { facade->checkCard(Value::dict({{"checkCardMode", mode}, {"checkCardTimeout", 20}})); },
                    checkCard(Value::dict({{"checkCardMode", 3}, {"checkCardTimeout", 20}})));
  }
  // A known mode must pass as it is; without this check, a facade that sent 3 every time would
  // satisfy the loop above.
  expectSameSends([&] { facade->checkCard(Value::dict({{"checkCardMode", 2}, {"checkCardTimeout", 20}})); },
                  checkCard(Value::dict({{"checkCardMode", 2}, {"checkCardTimeout", 20}})));
  // Without a mode the caller's settings go unchanged.
  expectSameSends([&] { facade->checkCard(Value::dict({{"checkCardTimeout", 20}, {"orderID", "3030"}})); },
                  checkCard(Value::dict({{"checkCardTimeout", 20}, {"orderID", "3030"}})));
  // The start: five steps of 120 s and option 1 or 0.
  for (int option : {0, 1, 2}) {
    SCOPED_TRACE(option);
    // Both sides use the same option and go through startEmvRecord, so this shows which record is
    // sent but not that its contents are right. The record is checked by value below.
    expectSameSends([&] { facade->startEmv(option); },
                    [&] { controller->startEmvWithData(rivar::EmvFacade::startEmvRecord(option, 120)); });
  }
  // The terminal time is one more entry in the ordinary start record and changes none of the
  // others.
  expectSameSends([&] { facade->startEmv_terminalTime(1, "151231235959"); }, [&] {
    Value input = rivar::EmvFacade::startEmvRecord(1, 120);
    input["terminalTime"] = "151231235959";
    controller->startEmvWithData(input);
  });
  // Option 2 becomes 0 here, and the one timeout given is written to all five steps.
  EXPECT_EQ(rivar::EmvFacade::startEmvRecord(2, 120),
            Value::dict({{"checkCardTimeout", 120}, {"setAmountTimeout", 120}, {"selectApplicationTimeout", 120},
                         {"onlineProcessTimeout", 120}, {"finalConfirmTimeout", 120}, {"emvOption", 0}}));
  EXPECT_EQ(rivar::EmvFacade::startEmvRecord(1, 30).getInt("emvOption"), 1);
  // APDUs go by name.
  expectSameSends([&] { facade->sendApdu("00A4040000", 5); },
                  [&] { controller->sendApdu(rivar::EmvFacade::apduRecord("00A4040000", 5)); });
  // An absent length, not a length of 0, is what asks for padding.
  expectSameSends([&] { facade->sendApduWithPkcs7Padding("00A4040000"); },
                  [&] { controller->sendApdu(rivar::EmvFacade::apduRecord("00A4040000", std::nullopt)); });
  expectSameSends([&] { facade->encryptData("0011223344556677"); },
                  [&] { controller->encryptDataWithSettings(Value::dict({{"data", "0011223344556677"}})); });
}

// These conversions are static functions, so they are checked by value, without a controller or a
// link.
TEST(EmvFacadeRequests, ConversionsOfTheCallersInput) {
  using rivar::EmvFacade;
  using V = platform::Value;
  // The caller's dictionary is never changed.
  const V settings = V::dict({{"checkCardMode", 9}, {"orderID", "3030"}});
  // Mode 9 becomes 3 and the order number is kept. The next check reads the original again to show
  // that the change was made in a copy.
  EXPECT_EQ(EmvFacade::convertWrapperEnumToEmvDeviceEnum(settings), V::dict({{"checkCardMode", 3}, {"orderID", "3030"}}));
  EXPECT_EQ(settings.getInt("checkCardMode"), 9);
  // A mode given as text is not parsed: "1" counts as unknown and becomes 3, not 1.
  EXPECT_EQ(EmvFacade::convertWrapperEnumToEmvDeviceEnum(V::dict({{"checkCardMode", "1"}})).getInt("checkCardMode"), 3);
  // Transaction types outside 0 to 6 become 0.
  for (const auto& [given, sent] : std::vector<std::pair<int, int>>{{7, 0}, {-1, 0}, {6, 6}, {0, 0}})
    EXPECT_EQ(EmvFacade::amountRecord("12.50", "", "156", given),
              V::dict({{"amount", "12.50"}, {"cashbackAmount", ""}, {"currencyCode", "156"}, {"transactionType", sent}}))
        << given;
  // APDUs by name: plain with a length, padded without.
  EXPECT_EQ(EmvFacade::apduRecord("00A4", 2),
            V::dict({{k::kKey_Wrapper_FunctionName, "sendApdu"}, {k::kKey_Wrapper_StringData1, "00A4"},
                     {k::kKey_Wrapper_EnumValue1, 5}, {k::kKey_Wrapper_IntValue1, 2}}));
  // Without a length the record carries 6 and has no length entry at all. These are the same
  // values, 5 for plain and 6 for padded, that choose the operation when an APDU result comes
  // back.
  EXPECT_EQ(EmvFacade::apduRecord("00A4", std::nullopt),
            V::dict({{k::kKey_Wrapper_FunctionName, "sendApdu"}, {k::kKey_Wrapper_StringData1, "00A4"},
                     {k::kKey_Wrapper_EnumValue1, 6}}));
  // State answers.
  EXPECT_EQ(EmvFacade::reduceState(V()), 1);
  // Only a number in range passes. Null, the text "2" and -1 all fall back to 1, so a caller gets
  // a usable state whatever the controller answered.
  EXPECT_EQ(EmvFacade::reduceState(V("2")), 1);
  EXPECT_EQ(EmvFacade::reduceState(V(-1)), 1);
  EXPECT_EQ(EmvFacade::reduceState(V(2)), 2);
  // The decision rests on the name held under "otaControllerName"; a dictionary with another name
  // is refused.
  EXPECT_TRUE(EmvFacade::validateDeviceController(V::dict({{"otaControllerName", "VEZazavaVEVEziduzerod2015_u1"}})));
  EXPECT_FALSE(EmvFacade::validateDeviceController(V::dict({{"otaControllerName", "other"}})));
  // The replacement contains the text being searched for, so the search must go on after the
  // inserted text. Starting again inside it would find "EmvDevice" once more and never finish.
  EXPECT_EQ(EmvFacade::replaceAll("EmvDeviceEmvDevice", "EmvDevice", "ZedAveriEmvDevice"),
            "ZedAveriEmvDeviceZedAveriEmvDevice");
}

TEST_F(ZedAveriFacade, VersionTexts) {
  EXPECT_EQ(ZedAveriController::getApiVersion(), "2.8.2");
  // The facade puts its own mark before the build text of the controller it serves, in the same
  // form as the registry's ZedAveri entry.
  EXPECT_EQ(facade->getApiBuildNumber(), "W126." + controller->getApiBuildNumber());
}

}  // namespace
}  // namespace lumo::testing
