// The old-firmware controllers' callbacks re-raised as the integrated controller's events: each
// callback's record (keys, values, constants it adds) and the callbacks that decide (card number
// only, device information for a firmware update, a check-card result without card data). The
// hand-off itself, with a simulated reader's answer reaching the listener, is in EmvJackTest.
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Log.h"
#include "readers/rivar/integrated/EmvTestSupport.h"

namespace lumo::testing {
namespace {

using rivar::CAPK;
using rivar::EmvDeviceController;
namespace k = rivar;

// Fixture for calling the old-firmware callbacks straight on the controller, with no reader
// involved. The recording delegate is the listener, so a test calls a callback, then reads back
// through heard() the single record it led to.
class EmvLegacyForward : public EmvControllerTest {
 protected:
  // The one record the listener heard, without its name; the name goes to *name.
  Value heard(std::string* name) {
    // Events are queued rather than delivered inside the callback, so the queue has to run before
    // the delegate's lists mean anything.
    drain();
    // EXPECT, not ASSERT, because a gtest ASSERT needs a function returning void. The empty check
    // below then keeps back() from being called on an empty vector; in that case *name is left as
    // the caller had it.
    EXPECT_EQ(delegate.records.size(), 1u);
    if (delegate.records.empty()) return {};
    Value record = delegate.records.back();
    *name = record.getString(k::kKey_Wrapper_CallbackName);
    // With the name taken out, a row can compare the whole remaining record for equality, so a key
    // too many fails as surely as a wrong value.
    record.erase(k::kKey_Wrapper_CallbackName);
    // Both lists are emptied so that the next call again expects exactly one record, not one more
    // than the last time.
    delegate.records.clear();
    delegate.calls.clear();
    return record;
  }
};

// One table row: the callback to play, the event name it must come out under, and the complete
// payload of the record apart from that name.
struct Forward {
  const char* what;
  std::function<void(EmvDeviceController&)> call;
  const char* event;
  platform::Value record;
};

// Covers the callbacks that turn into exactly one record. The table shows which arguments are
// passed on, under which wrapper key, and which values the forwarding adds because the old
// callback has no argument for them.
TEST_F(EmvLegacyForward, EachCallbackBecomesTheEventsRecord) {
  identified();  // battery events of a reader not yet identified are dropped
  const Value card = Value::dict({{"maskedPAN", "622260******5678"}});
  const Value info = Value::dict({{"batteryLevel", "3.9"}});
  const CAPK key{"01", "02", "80", "A000000333", "C0FFEE", "03", "ABCD"};
  // Some expected values are not arguments of the callback. The audio reader's wait has none, yet
  // its record says 197, while the keypad reader's own 200 is passed on. The APDU rows gain 5 for
  // the plain answer and 6 for the padded one, and the Felica status 205 arrives as the boolean
  // true. Lambdas that capture by reference use card, info, key and the fixture's link, all of
  // which outlive the loop below.
  const std::vector<Forward> rows{
      {"battery", [](EmvDeviceController& c) { c.onRovAdari0BatteryLow(31); },
       "PS_onBatteryLow:", Value::dict({{k::kKey_Wrapper_EnumValue1, 31}})},
      {"error", [](EmvDeviceController& c) { c.onDiviRod0Error(55, "GlobalEmvEnum_ErrorType_CommError"); },
       "PS_onError:",
       Value::dict({{k::kKey_Wrapper_EnumValue1, 55},
                    {k::kKey_Wrapper_StringData1, "GlobalEmvEnum_ErrorType_CommError"}})},
      {"audio reader waits", [](EmvDeviceController& c) { c.onRovAdari0WaitingForCard(); },
       "PS_onWaitingForCard:", Value::dict({{k::kKey_Wrapper_EnumValue1, 197}})},
      {"keypad reader waits", [](EmvDeviceController& c) { c.onDiviRod0WaitingForCard(200); },
       "PS_onWaitingForCard:", Value::dict({{k::kKey_Wrapper_EnumValue1, 200}})},
      {"swiped card", [&](EmvDeviceController& c) { c.onDiviRod0ReturnCheckCardResult(39, &card); },
       "PS_onReturnCheckCardResult:",
       Value::dict({{k::kKey_Wrapper_EnumValue1, 39}, {k::kKey_Wrapper_DictData, card}})},
      {"inserted card, no card data",
       [](EmvDeviceController& c) { c.onDiviRod0ReturnCheckCardResult(36, nullptr); },
       "PS_onReturnCheckCardResult:", Value::dict({{k::kKey_Wrapper_EnumValue1, 36}})},
      {"clear display", [](EmvDeviceController& c) { c.onDiviRod0RequestClearDisplay(); },
       "PS_onRequestClearDisplay:", Value::dict()},
      {"applications",
       [](EmvDeviceController& c) {
         // The list of names stays one array under a single key, in the order given.
         c.onRovAdari0RequestSelectApplication({"DEBIT", "CREDIT"});
       },
       "PS_onRequestSelectApplication:",
       Value::dict({{k::kKey_Wrapper_ArrayData1, Value::array({"DEBIT", "CREDIT"})}})},
      {"amount",
       [](EmvDeviceController& c) {
         // The amount dictionary is not forwarded whole: amount, currencyCode and cashback become
         // StringData1, 2 and 3. The empty cashback must still appear as an empty string, since
         // the record is compared key for key.
         c.onDiviRod0ReturnAmount(Value::dict({{"amount", "12.50"}, {"currencyCode", "156"}, {"cashback", ""}}));
       },
       "PS_onReturnAmount:",
       Value::dict({{k::kKey_Wrapper_StringData1, "12.50"},
                    {k::kKey_Wrapper_StringData2, "156"},
                    {k::kKey_Wrapper_StringData3, ""}})},
      {"keypad PIN", [](EmvDeviceController& c) { c.onDiviRod0ReturnPinEntryResult(173, "EPB", "KSN"); },
       "PS_onReturnPinEntryResult:",
       Value::dict({{k::kKey_Wrapper_EnumValue1, 173},
                    {k::kKey_Wrapper_StringData1, "EPB"},
                    {k::kKey_Wrapper_StringData2, "KSN"}})},
      {"transaction", [&](EmvDeviceController& c) { c.onDiviRod0ReturnTransactionResult(72, info); },
       "PS_onReturnTransactionResult:",
       Value::dict({{k::kKey_Wrapper_EnumValue1, 72}, {k::kKey_Wrapper_DictData, info}})},
      {"power on",
       [](EmvDeviceController& c) { c.onRovAdari0ReturnPowerOnIccResult(true, "KSN", "3B68", 2); },
       "PS_onReturnPowerOnIccResult:",
       Value::dict({{k::kKey_Wrapper_BoolStatus1, true},
                    {k::kKey_Wrapper_StringData1, "KSN"},
                    {k::kKey_Wrapper_StringData2, "3B68"},
                    {k::kKey_Wrapper_IntValue1, 2}})},
      {"APDU", [](EmvDeviceController& c) { c.onRovAdari0ReturnApduResult(true, "9000", 2); },
       "PS_onReturnApduResult:",
       Value::dict({{k::kKey_Wrapper_BoolStatus1, true},
                    {k::kKey_Wrapper_StringData1, "9000"},
                    {k::kKey_Wrapper_IntValue1, 2},
                    {k::kKey_Wrapper_EnumValue1, 5}})},
      {"padded APDU",
       [](EmvDeviceController& c) { c.onRovAdari0ReturnApduResultWithPkcs7Padding(false, "6A82"); },
       "PS_onReturnApduResult:",
       Value::dict({{k::kKey_Wrapper_BoolStatus1, false},
                    {k::kKey_Wrapper_StringData1, "6A82"},
                    {k::kKey_Wrapper_EnumValue1, 6}})},
      {"NFC data", [](EmvDeviceController& c) { c.onRovAdari0ReturnNfcDataResult(203, "AB", 1); },
       "PS_onReturnNfcDataResult:",
       Value::dict({{k::kKey_Wrapper_EnumValue1, 5},
                    {k::kKey_Wrapper_EnumValue2, 203},
                    {k::kKey_Wrapper_StringData1, "AB"},
                    {k::kKey_Wrapper_IntValue1, 1}})},
      {"Felica data", [](EmvDeviceController& c) { c.onRovAdari0ReturnFelicaCardDataResult(205, "CD"); },
       "PS_onReturnNfcFelicaDataResult:",
       Value::dict({{k::kKey_Wrapper_EnumValue1, true}, {k::kKey_Wrapper_StringData1, "CD"}})},
      {"printer data", [](EmvDeviceController& c) { c.onDiviRod0RequestPrinterData(2, true); },
       "PS_onRequestPrinterData:",
       Value::dict({{k::kKey_Wrapper_IntValue1, 2}, {k::kKey_Wrapper_BoolStatus1, true}})},
      {"printer result", [](EmvDeviceController& c) { c.onDiviRod0ReturnPrinterResult(184); },
       "PS_onReturnPrinterResult:", Value::dict({{k::kKey_Wrapper_EnumValue1, 184}})},
      {"CAPK detail", [&](EmvDeviceController& c) { c.onRovAdari0ReturnCAPKDetail(key); },
       "PS_onReturnCAPKDetail:", Value::dict({{k::kKey_Wrapper_NSObject, k::CAPK_toValue(key)}})},
      {"no CAPK detail", [](EmvDeviceController& c) { c.onRovAdari0ReturnCAPKDetail(std::nullopt); },
       "PS_onReturnCAPKDetail:", Value::dict()},
      {"CAPK list", [&](EmvDeviceController& c) { c.onRovAdari0ReturnCAPKList({key}); },
       "PS_onReturnCAPKList:",
       Value::dict({{k::kKey_Wrapper_ArrayData1, Value::array({k::CAPK_toValue(key)})}})},
      {"encrypted data", [](EmvDeviceController& c) { c.onDiviRod0ReturnEncryptDataResult("D1", "K1"); },
       "PS_onReturnEncryptDataResult:",
       Value::dict({{k::kKey_Wrapper_StringData1, "D1"}, {k::kKey_Wrapper_StringData2, "K1"}})},
      {"plugged", [](EmvDeviceController& c) { c.onDiviRod0DevicePlugged(); },
       "PS_onAudioPlugged:", Value::dict()},
      // The callback's own peripheral is not what the record carries: the link's connected one is.
      {"BTv4 connected, none on the link",
       [&](EmvDeviceController& c) {
         // Cleared while a real peripheral is passed to the callback, so a record built from the
         // argument would carry an object entry and fail against the expected empty dictionary.
         link.connectedPeripheral = nullptr;
         c.onDiviRod0BTv4Connected(std::make_shared<platform::ble::Peripheral>());
       },
       "PS_onBTv4Connected:", Value::dict()},
      {"BTv4 connected, the link's peripheral",
       [&](EmvDeviceController& c) {
         // The reverse of the row above: the link has a peripheral and the argument is null. The
         // object entry must now exist, and for this default-constructed peripheral it is an empty
         // string.
         link.connectedPeripheral = std::make_shared<platform::ble::Peripheral>();
         c.onDiviRod0BTv4Connected(nullptr);
       },
       "PS_onBTv4Connected:", Value::dict({{k::kKey_Wrapper_NSObject, ""}})},
  };
  // Rows run in order on one controller, so what a row sets on the link remains for the rows after
  // it. The trace puts the row's label into any failure, including those raised inside heard().
  for (const Forward& row : rows) {
    SCOPED_TRACE(row.what);
    row.call(*controller);
    std::string name;
    const Value record = heard(&name);
    EXPECT_EQ(name, row.event);
    EXPECT_EQ(record, row.record);
  }
}

// Records keep the global numbers, whereas direct methods get the device's own. Here 197 arrives
// as 3 and 196 as 0; the difference of one does not survive, so the device value cannot be had by
// subtracting a base.
TEST_F(EmvLegacyForward, ForwardedEnumsKeepTheirGlobalValues) {
  // A direct listener hears the device value of the forwarded global value, as for new firmware.
  controller->setCallbackType("EmvDevice");
  // Overrides the overload that takes a mode, which is where the translated value can be seen.
  struct Waits : rivar::EmvDeviceControllerDelegate {
    std::vector<int> modes;
    void onEmvDeviceWaitingForCard(int mode) override { modes.push_back(mode); }
  } direct;
  controller->setDelegate(&direct);
  controller->onRovAdari0WaitingForCard();
  controller->onDiviRod0WaitingForCard(196);
  // Must come before the listener is switched back, because a queued operation looks up the
  // listener when it runs, not when it was posted.
  drain();
  EXPECT_EQ(direct.modes, (std::vector<int>{3, 0}));
  // The local listener ends with this body while the fixture's controller lives on, so the
  // controller must not be left pointing at it.
  controller->setDelegate(&delegate);
}

// A key's detail reaches a direct listener as the key, or as none when the reader has no key there.
TEST_F(EmvLegacyForward, KeyDetailReachesADirectListener) {
  controller->setCallbackType("EmvDevice");
  // Stores the optional itself, so a missing key is kept as an entry of its own and can be told
  // apart from a call that never came.
  struct Keys : rivar::EmvDeviceControllerDelegate {
    std::vector<std::optional<CAPK>> keys;
    void onEmvDeviceReturnCAPKDetail(const std::optional<CAPK>& key) override { keys.push_back(key); }
  } direct;
  controller->setDelegate(&direct);
  const CAPK key{"01", "02", "80", "A000000333", "C0FFEE", "03", "ABCD"};
  controller->onRovAdari0ReturnCAPKDetail(key);
  controller->onRovAdari0ReturnCAPKDetail(std::nullopt);
  drain();
  controller->setDelegate(&delegate);
  // Two entries in call order: the key with all its fields equal, then none. An absent key
  // therefore still produces a direct call.
  EXPECT_EQ(direct.keys, (std::vector<std::optional<CAPK>>{key, std::nullopt}));
}

// An old-firmware reader's PIN request names no source: a direct listener hears it as a request
// without one from new firmware (global 207, device value 1), and no mapping error is logged.
TEST_F(EmvLegacyForward, ALegacyPinRequestReachesADirectListenerWithoutAMappingError) {
  // Static so that the log sink, a lambda without captures, can reach it. A static also keeps its
  // contents if the test is run again in the same process, hence the clear that follows.
  static std::vector<std::string> errors;
  errors.clear();
  platform::Log::setLevel(platform::LogLevel::Error);
  platform::Log::setSink(
      [](platform::LogLevel, std::string_view, std::string_view line) { errors.emplace_back(line); });
  controller->setCallbackType("EmvDevice");
  struct Pins : rivar::EmvDeviceControllerDelegate {
    std::vector<int> sources;
    void onEmvDeviceRequestPinEntry(int source) override { sources.push_back(source); }
  } direct;
  controller->setDelegate(&direct);
  // Neither callback takes an argument, so the source the listener hears has to be supplied by the
  // forwarding. Both firmware families are played because each has its own callback.
  controller->onRovAdari0RequestPinEntry();
  controller->onDiviRod0RequestPinEntry();
  drain();
  controller->setDelegate(&delegate);
  // The log settings are global to the process, so they are put back before the checks and later
  // tests do not write into this list.
  platform::Log::resetForTest();
  EXPECT_EQ(direct.sources, (std::vector<int>{1, 1}));
  EXPECT_EQ(errors, std::vector<std::string>{});
}

// The chip's power-on answer from either firmware: the record carries the KSN in StringData1 and
// the ATR in StringData2, and a direct listener hears them as "ksn" and "atr".
TEST_F(EmvLegacyForward, PowerOnIccResultFromEitherFirmwareKeepsKsnAndAtrApart) {
  identified();
  // Listens at both levels at once, to the generic record and to the direct call made from it, so
  // a mix-up can be placed in the record or in the step after it.
  struct PowerOn : rivar::EmvDeviceControllerDelegate {
    std::vector<Value> records;
    std::vector<Value> results;
    void onEmvDeviceGenericCallback(const Value& r) override { records.push_back(r); }
    void onEmvDeviceReturnPowerOnIccResult(const Value& r) override { results.push_back(r); }
  } direct;
  controller->setDelegate(&direct);  // direct calls too
  // The two roads supply the values in different orders: the reply has the ATR bytes ahead of the
  // KSN, the callback passes the KSN first. Both must end in the same dictionary and the same
  // record keys.
  const struct {
    const char* road;
    std::function<void()> play;
  } rows[] = {
      {"new firmware reply", [&] { reply("0251", "DE0100DF420102DF13023B68DF0605FFFF000001"); }},
      {"old firmware forwarded",
       [&] { controller->onRovAdari0ReturnPowerOnIccResult(true, "FFFF000001", "3B68", 2); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.road);
    // One listener serves both rows, so its lists are emptied to let each row expect exactly one
    // entry.
    direct.records.clear();
    direct.results.clear();
    row.play();
    drain();
    // ASSERT here, since the next check indexes the first element.
    ASSERT_EQ(direct.results.size(), 1u);
    EXPECT_EQ(direct.results[0],
              Value::dict({{"isSuccess", true}, {"ksn", "FFFF000001"}, {"atr", "3B68"}, {"atrLength", 2}}));
    ASSERT_EQ(direct.records.size(), 1u);
    EXPECT_EQ(direct.records[0].getString(k::kKey_Wrapper_StringData1), "FFFF000001");
    EXPECT_EQ(direct.records[0].getString(k::kKey_Wrapper_StringData2), "3B68");
  }
  controller->setDelegate(&delegate);
}

// Direct operations: a row with two operations posts two, each reading the listener when it runs;
// the battery notice is held back by the command current when the event is dispatched; the card
// data of a check-card result is handed on as the record holds it.
TEST_F(EmvLegacyForward, DirectOperationsOfTheEventRows) {
  identified();
  // A listener that can replace itself in the middle of an event. Its first operation installs
  // next, so the second operation shows whether the listener was read when that operation ran or
  // fixed when the event was raised.
  struct Direct : rivar::EmvDeviceControllerDelegate {
    EmvDeviceController* controller = nullptr;
    Direct* next = nullptr;  // the listener the first operation hands over to
    std::vector<std::string> calls;
    std::vector<Value> cards;
    // With no next set the current listener simply stays, which is how second behaves when it
    // receives a call.
    void handOver() {
      if (next) controller->setDelegate(next);
    }
    // Waiting for a card raises two overloads, this one without a mode first. Handing over here
    // sends the overload with the mode to the other listener.
    void onEmvDeviceWaitingForCard() override {
      calls.push_back("waiting");
      handOver();
    }
    void onEmvDeviceWaitingForCard(int mode) override { calls.push_back("waiting " + std::to_string(mode)); }
    void onEmvDeviceReturnAmount(const std::string& amount, const std::string&) override {
      calls.push_back("amount " + amount);
      handOver();
    }
    // Second operation of the amount event: it gets the amount as a dictionary, after the overload
    // with separate strings has already run.
    void onEmvDeviceReturnAmount(const Value& amount) override {
      calls.push_back("amount dict " + amount.getString("amount"));
    }
    void onEmvDeviceBatteryLow(int status) override { calls.push_back("battery " + std::to_string(status)); }
    void onEmvDeviceReturnCheckCardResult(int, const Value& card) override { cards.push_back(card); }
  } first, second;
  first.controller = second.controller = controller.get();
  first.next = &second;
  // The row's own first and second are the calls expected from the listeners of the same names.
  // For mode 202, first hears the plain call and second hears the translated mode 2.
  const struct {
    const char* what;
    std::function<void()> play;
    std::vector<std::string> first;
    std::vector<std::string> second;
  } rows[] = {
      {"waiting for card", [&] { controller->onDiviRod0WaitingForCard(202); }, {"waiting"}, {"waiting 2"}},
      {"amount",
       [&] {
         controller->onDiviRod0ReturnAmount(Value::dict({{"amount", "12.50"}, {"currencyCode", "156"}}));
       },
       {"amount 12.50"},
       {"amount dict 12.50"}},
      {"battery during a firmware update, which ends before delivery",
       [&] {
         // The update command is current when the callback is called and gone by the time the
         // queue runs. No listener hears the battery, so the decision falls at the call and not at
         // delivery.
         temp().allCommandDataDict["apiCommandName"] = "HostCmd_OTA_GenericCmd_0x8300";
         controller->onRovAdari0BatteryLow(31);
         temp().allCommandDataDict["apiCommandName"] = "HostCmd_CheckCardMode_0x8100";
       },
       {},
       {}},
      {"battery before a firmware update starts",
       [&] {
         // The opposite order: the notice is raised first and the update becomes current before
         // the queue runs. It is still delivered, with global 32 heard as device value 1.
         controller->onRovAdari0BatteryLow(32);
         temp().allCommandDataDict["apiCommandName"] = "HostCmd_OTA_GenericCmd_0x8300";
       },
       {"battery 1"},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    first.calls.clear();
    second.calls.clear();
    // Set again for each row, because a row with a hand-over leaves second installed.
    controller->setDelegate(&first);
    row.play();
    drain();
    EXPECT_EQ(first.calls, row.first);
    EXPECT_EQ(second.calls, row.second);
  }
  // The last row leaves the firmware update command in place; it is cleared so the following calls
  // do not run under it.
  temp().allCommandDataDict["apiCommandName"] = "";
  first.next = nullptr;
  controller->setDelegate(&first);
  const Value card = Value::dict({{"maskedPAN", "622260******5678"}});
  controller->onDiviRod0ReturnCheckCardResult(39, &card);
  // Without card data the record has no dictionary entry, and the direct listener gets an empty
  // Value in its place rather than no call at all.
  controller->onDiviRod0ReturnCheckCardResult(36, nullptr);
  drain();
  EXPECT_EQ(first.cards, (std::vector<Value>{card, Value()}));
  controller->setDelegate(&delegate);
}

TEST_F(EmvLegacyForward, CardNumberOnlyAnswerCarriesTheMaskedNumber) {
  struct Case {
    const char* tlv;
    const char* number;
  };
  const Case cases[] = {
      {"C408622260000005678F", "622260000005678"},   // the padding of an odd number of digits goes
      {"C4086222600000056789", "6222600000056789"},  // an even number stays
      {"5A02622F", ""},                              // no C4
  };
  // Turns the card data answer into a card number event. It is set once and holds for all three
  // cases, so the callback does not reset it. The case without a C4 still raises the event, with
  // an empty number.
  temp().allCommandDataDict[k::kKey_AllCommandData_IsGetEmvCardNumber] = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tlv);
    controller->onDiviRod0ReturnEmvCardDataResult(c.tlv);
    std::string name;
    const Value record = heard(&name);
    EXPECT_EQ(name, "PS_onReturnEmvCardNumber:");
    EXPECT_EQ(record.getString(k::kKey_Wrapper_StringData1), c.number);
  }
  // With the flag off, the same data as in the last case comes through unchanged and under the
  // other event name, so the flag alone makes the difference.
  temp().allCommandDataDict[k::kKey_AllCommandData_IsGetEmvCardNumber] = false;
  controller->onDiviRod0ReturnEmvCardDataResult("5A02622F");
  std::string name;
  EXPECT_EQ(heard(&name).getString(k::kKey_Wrapper_StringData1), "5A02622F");
  EXPECT_EQ(name, "PS_onReturnEmvCardDataResult:");
}

TEST_F(EmvLegacyForward, DeviceInformationForAFirmwareUpdateIsNotAnEvent) {
  // Marks the next device information as meant for a firmware update. The mark works once: the
  // callback keeps the answer from the listener and resets the mark to empty, so an identical
  // second callback becomes an ordinary event.
  temp().allCommandDataDict[k::kKey_AllCommandData_getDeviceInfoType] = "getDeviceInfo_OTA";
  controller->onDiviRod0ReturnDeviceInfo(Value::dict({{"firmwareVersion", "1.0"}}));
  // Without running the queue, the check for no records would pass even if an event had been
  // posted.
  drain();
  EXPECT_TRUE(delegate.records.empty());
  EXPECT_EQ(temp().allCommandDataDict.getString(k::kKey_AllCommandData_getDeviceInfoType), "");
  controller->onDiviRod0ReturnDeviceInfo(Value::dict({{"firmwareVersion", "1.0"}}));
  std::string name;
  EXPECT_EQ(heard(&name), Value::dict({{k::kKey_Wrapper_DictData, Value::dict({{"firmwareVersion", "1.0"}})}}));
  EXPECT_EQ(name, "PS_onReturnDeviceInfo:");
}

// Plays six callbacks in a row and checks once at the end, so a failure says that some event got
// through but not which callback raised it.
TEST_F(EmvLegacyForward, CallbacksWithoutAnEventReachNoListener) {
  controller->onRovAdari0PowerDown();
  controller->onRovAdari0ReturnTransactionLog("9F02");
  controller->onRovAdari0RequestAdviceProcess("9F02");
  controller->onRovAdari0RequestReferProcess("call");
  controller->onRovAdari0ReturnDebugMessage("debug");
  // Calls the method through the delegate interface instead of the controller's own type. The cast
  // yields a reference, so it is the same controller that receives the call.
  static_cast<rivar::RuviVid0UruzoriravDelegate&>(*controller)
      .onDiviRod0ReturnAmount_currencyCode("1.00", "156");
  drain();
  EXPECT_TRUE(delegate.records.empty());
}

}  // namespace
}  // namespace lumo::testing
