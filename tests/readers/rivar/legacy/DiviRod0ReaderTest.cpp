// The old-firmware keypad reader controller end to end against the simulated reader, on the
// radio and behind the jack, with a test delegate in the place of the integrated controller:
// connection, amount, chip and swipe reads with the keypad PIN, the online result, printing, key
// operations and the reader's faults.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "readers/rivar/legacy/DiviRod0TestSupport.h"
#include "readers/rivar/legacy/ReportLog.h"
#include "readers/rivar/link/LinkTestSupport.h"
#include "sim/readers/SimRadioKinds.h"
#include "sim/readers/legacy/SimDiviRod0Reader.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using platform::Value;
using rivar::RuviVid0Uruzorirav;
using sim::SimDiviRod0Reader;
using Calls = std::vector<std::string>;

// The tests pick cards by id and the reader by name. Both cards have the PIN 123456, so 000000
// serves as the wrong one. The service codes differ: 101 on the swiped card, 201 on the chip card,
// where a leading 2 marks a card with a chip.
const char* const kDiviReaderFile = R"({"version": 1,
  "cards": [
    {"id": "good", "pan": "6222600110012345678", "expiry": "3012", "name": "ZHANG/SAN",
     "serviceCode": "101", "pin": "123456", "outcome": "approve"},
    {"id": "chip", "pan": "6222600110023456789", "expiry": "3012", "name": "WANG/WU",
     "serviceCode": "201", "pin": "123456", "outcome": "approve"}],
  "readers": [
    {"name": "divirod0", "family": "rivar-divirod0", "serial": "9876543210E00000",
     "ksn": "FFFF9876543210E00000", "bdk": "0123456789ABCDEFFEDCBA9876543210"}]})";

// Keeps the first peripheral of the latest non-empty refresh, for connectOverTheRadio to pass to
// connectBTv4. An empty refresh leaves the earlier one in place.
class Scan : public rivar::GA_BTv4ScanAndConnectionDelegate {
 public:
  void onBTv4DeviceListRefresh_foundDevices_RSSI(const PeripheralRef&, const std::vector<PeripheralRef>& found,
                                                 const std::vector<int>&) override {
    std::lock_guard g(m);
    if (!found.empty()) lastFound = found.front();
  }
  std::mutex m;
  PeripheralRef lastFound;
};

// The controller and the engine are shared singletons that outlive each test, while the reader,
// the delegates and the log belong to the fixture. SetUp and TearDown therefore attach and detach
// them around each test. Time moves through Clock::advance, so a request's effects are looked for
// after an advance or a waitFor.
class DiviRod0Reader : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    const auto file = sim::ReaderFile::parse(kDiviReaderFile);
    ASSERT_TRUE(file);
    const auto identity = SimDiviRod0Reader::identityFrom(*file->reader("divirod0"));
    ASSERT_TRUE(identity);
    reader = std::make_shared<SimDiviRod0Reader>("divi", *identity, file->cards);
    controller().setDelegate(&delegate);
  }
  void TearDown() override {
    // Both singletons let go of the fixture's delegates before these are destroyed; otherwise a
    // late callback would reach a dead object.
    controller().setDelegate(nullptr);
    engine().setBTv4ScanAndConnectionDelegate(nullptr);
    platform::ble::Radio::shared()->remove("divi");
    reader.reset();
    LumoTest::TearDown();
  }
  // What the integrated controller does for a radio reader: its scan and connect forwards.
  void connectOverTheRadio() {
    platform::ble::Radio::shared()->add("divi", reader);
    controller().updateControllerDelegateSetting(rivar::DiviRod0Mode_BTv4);
    engine().setBTv4ScanAndConnectionDelegate(&scan);
    advance(0.5);
    engine().scanBTv4Devices_scanTimeout_minRSSI({}, 0, -127);
    advance(0.5);
    engine().stopScanBTv4();
    ASSERT_TRUE(scan.lastFound);
    engine().connectBTv4(scan.lastFound);
    ASSERT_TRUE(waitFor("connected peripheral"));
    // This compares the whole of seen, not just the newest reports, so the log must be empty when
    // the helper starts. A test that connects a second time has to clear it first.
    EXPECT_EQ(seen, (Calls{"connected", "connected peripheral"}));
  }
  // The reader is plugged in before startAudio, whose result must be true. Unlike the radio
  // helper, this one waits for no connection report.
  void plugIntoTheJack() {
    reader->plug();
    controller().updateControllerDelegateSetting(rivar::DiviRod0Mode_Audio);
    ASSERT_TRUE(controller().startAudio());
  }
  static RuviVid0Uruzorirav& controller() { return RuviVid0Uruzorirav::sharedController(); }
  static rivar::GA_GenericAudioController& engine() { return rivar::GA_GenericAudioController::sharedController(); }
  static void advance(double secs) { platform::Clock::advance(platform::seconds(secs)); }
  int state() const { return controller().getDiviRod0State(); }

  bool waitFor(const std::string& prefix, double seconds = 5.0) { return log.waitFor(prefix, seconds); }
  std::string dump() const {
    std::string out;
    for (const auto& c : seen) out += c + " | ";
    return out;
  }
  // Returns the reports that came after the cursor and moves the cursor to the end. With 5 reports
  // in seen and checked at 3, it returns the last two and sets checked to 5. Comparing the result
  // with an exact list also catches surplus reports, which waiting for a prefix may not.
  Calls since() {
    advance(0.05);
    for (auto& call : delegate.take()) seen.push_back(call);
    Calls out(seen.begin() + static_cast<std::ptrdiff_t>(checked), seen.end());
    checked = seen.size();
    return out;
  }
  // The amount takes effect in two steps: the reader shows it, then enter on its keypad confirms
  // it to the delegate. A failed ASSERT in a helper like this ends the helper alone; the calling
  // test carries on.
  void amountConfirmed() {
    ASSERT_TRUE(controller().setAmount("12.34", "", "156", 89, Value(Value::Array{Value(134)})));
    ASSERT_TRUE(waitFor("requestConfirmAmount")) << dump();
    EXPECT_EQ(reader->screen(), "AMOUNT 12.34 OK?");
    ASSERT_TRUE(reader->keypad({"enter"}).ok);
    ASSERT_TRUE(waitFor("amountConfirmed YES"));
  }
  // Runs one payment from amount to result. answer is the host's reply as hex TLV: 8A023030 is tag
  // 8A, length 2 and the text 00, an approval, while 8A023035 carries 05, a refusal. result is the
  // report prefix expected for that reply. Ending idle is what lets a second payment follow on the
  // same connection.
  void chipPayment(const char* answer, const char* result) {
    amountConfirmed();
    controller().checkCard();
    ASSERT_TRUE(waitFor("waitingForCard 197"));
    ASSERT_TRUE(reader->insert("chip", {}).ok);
    ASSERT_TRUE(waitFor("checkCard 36"));
    controller().startEmv(33);
    advance(0.2);
    ASSERT_TRUE(reader->waitsFor(sim::SimCardReader::Act::Pin));
    ASSERT_TRUE(reader->pin("123456").ok);
    ASSERT_TRUE(waitFor("pin 173"));
    // Tag 5A with length 0A holds the card number in 10 bytes: the chip card's 19 digits and a
    // filling F make 20 hex digits.
    ASSERT_TRUE(waitFor("onlineProcess 5A0A6222600110023456789F"));
    controller().sendOnlineProcessResult(answer);
    ASSERT_TRUE(waitFor(result));
    EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
  }

  RecordingDiviDelegate delegate;
  Scan scan;
  std::shared_ptr<SimDiviRod0Reader> reader;
  ReportLog<RecordingDiviDelegate> log{delegate};
  // These references alias the log's own list and cursor, so since() and waitFor share one
  // position. Members are initialised in declaration order, so they must stay below log, and log
  // below delegate.
  Calls& seen = log.seen;
  size_t& checked = log.checked;
};

TEST_F(DiviRod0Reader, TheTerminalMakesOneByKind) {
  SimDiviRod0Reader::registerRadioKind(*sim::ReaderFile::parse(kDiviReaderFile));
  const auto made = sim::SimRadioKinds::make(SimDiviRod0Reader::kKind);
  ASSERT_TRUE(made);
  EXPECT_NE(dynamic_cast<SimDiviRod0Reader*>(made.get()), nullptr);
}

TEST_F(DiviRod0Reader, ChipPaymentsOverTheRadio) {
  connectOverTheRadio();
  chipPayment("8A023030", "transactionResult 72");
  chipPayment("8A023035", "transactionResult 74");
}

TEST_F(DiviRod0Reader, ChipPaymentBehindTheJack) {
  plugIntoTheJack();
  chipPayment("8A023030", "transactionResult 72");
}

TEST_F(DiviRod0Reader, SwipeOnlyWithTheSwipedCardsPin) {
  connectOverTheRadio();
  // The mode decides which waiting report comes: 0 gives 196, 1 gives 200, and a call without a
  // mode gives 197.
  controller().checkCard(Value::dict({{"checkCardMode", 0}}));
  ASSERT_TRUE(waitFor("waitingForCard 196"));
  EXPECT_FALSE(reader->insert("chip", {}).ok) << "swipe only";
  ASSERT_TRUE(reader->swipe("good", {}).ok);
  // The card data waits for the PIN on the keypad (it goes inside the stripe block).
  advance(0.5);
  EXPECT_EQ(reader->screen(), "ENTER PIN");
  ASSERT_TRUE(reader->waitsFor(sim::SimCardReader::Act::Pin));
  ASSERT_TRUE(reader->pin("123456").ok);
  ASSERT_TRUE(waitFor("checkCard 39 card"));
  EXPECT_FALSE(delegate.record.getString("maskedPAN").empty());
  EXPECT_FALSE(delegate.record.contains("cardHolderName"));
  // This is a PIN entry of its own, after the one that was part of the swipe, and it has its own
  // report.
  controller().startPinEntry();
  advance(0.2);
  ASSERT_TRUE(reader->pin("123456").ok);
  ASSERT_TRUE(waitFor("pin 173 "));
  const std::string report = seen[checked - 1];
  // After the prefix come 16 hex digits, the length of an 8-byte PIN block, a separator and 20
  // digits, as many as the reader file's ksn has: 8 + 16 + 1 + 20 = 45 characters.
  EXPECT_EQ(report.size(), std::string("pin 173 ").size() + 16 + 1 + 20) << report;
  // Cancelled on the keypad.
  controller().startPinEntry();
  advance(0.2);
  ASSERT_TRUE(reader->cancelPin().ok);
  ASSERT_TRUE(waitFor("pin 174"));
}

TEST_F(DiviRod0Reader, ChipPinWrongCancelledOrTimedOut) {
  connectOverTheRadio();
  // Brings the reader to the chip PIN prompt without an amount step, so each PIN case can start
  // from a fresh insert.
  const auto inserted = [this] {
    controller().checkCard(Value::dict({{"checkCardMode", 1}}));
    ASSERT_TRUE(waitFor("waitingForCard 200"));
    ASSERT_TRUE(reader->insert("chip", {}).ok);
    ASSERT_TRUE(waitFor("checkCard 36"));
    controller().startEmv(33);
    advance(0.2);
  };
  inserted();
  ASSERT_TRUE(reader->pin("000000").ok);
  ASSERT_TRUE(waitFor("pin 180"));
  // A wrong PIN leaves the entry open, so it can still be cancelled without another insert.
  ASSERT_TRUE(reader->cancelPin().ok);
  ASSERT_TRUE(waitFor("pin 174"));
  inserted();
  // The fault is set once the PIN is being asked for. The PIN typed next is the right one, so the
  // 175 comes from the fault and not from the digits.
  reader->injectFault(SimDiviRod0Reader::Fault::PinTimeout);
  ASSERT_TRUE(reader->pin("123456").ok);
  ASSERT_TRUE(waitFor("pin 175"));
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
}

TEST_F(DiviRod0Reader, ReceiptInPiecesAndOutOfPaper) {
  connectOverTheRadio();
  controller().startPrinting(1, 30, 30);
  ASSERT_TRUE(waitFor("printerData 1 NO"));
  controller().sendPrinterData(Value(Bytes(600, 'A')));
  ASSERT_TRUE(waitFor("printer 181"));
  ASSERT_TRUE(waitFor("printerEnd"));
  ASSERT_EQ(reader->receipts().size(), 1u);
  // Comparing the whole text shows a lost, doubled or misplaced piece, which a check of the length
  // alone could miss.
  EXPECT_EQ(reader->receipts()[0], std::string(600, 'A'));

  reader->setPaper(false);
  // Sent without another startPrinting, so the paper fault is met by the data itself.
  controller().sendPrinterData(Value(Bytes(10, 'B')));
  ASSERT_TRUE(waitFor("printer 183"));
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
}

TEST_F(DiviRod0Reader, KeyOperationsSettingsAndQueries) {
  connectOverTheRadio();
  controller().injectSessionKey(
      Value::dict({{"index", 1}, {"encSK", "00112233445566778899AABBCCDDEEFF"}, {"kcv", "01020304"}}));
  ASSERT_TRUE(waitFor("sessionKey YES"));
  controller().diviRod0Ota("0102");
  ASSERT_TRUE(waitFor("ota 1"));
  controller().updateTerminalSetting("9F1A020156");
  ASSERT_TRUE(waitFor("updateSetting 186"));
  // Reads back the value written just above: tag 9F1A, length 02, value 0156.
  controller().readTerminalSetting("9F1A");
  ASSERT_TRUE(waitFor("readSetting 186 9F1A020156"));
  controller().getDeviceInfo();
  ASSERT_TRUE(waitFor("deviceInfo"));
  EXPECT_EQ(delegate.record.getString("firmwareVersion"), "3.34.000102");
  EXPECT_EQ(delegate.record.getString("batteryLevel"), "3.876");
  controller().startGetPhoneNumber();
  advance(0.2);
  // The leading 0 must survive into the report, so the number has to be handled as text.
  ASSERT_TRUE(reader->keypad({"0", "9", "1", "2", "enter"}).ok);
  ASSERT_TRUE(waitFor("phone 191 0912"));
  controller().encryptData(std::string(600, 'A'));  // 300 bytes: two pieces
  ASSERT_TRUE(waitFor("encryptData ", 20)) << dump();
  const std::string encrypted = seen[checked - 1];
  // The 300 bytes split into 240 and 60, and the 60 are filled up to 64. That gives 304 bytes or
  // 608 hex digits, then a separator and 20 more digits: 12 + 608 + 1 + 20 = 641 characters.
  EXPECT_EQ(encrypted.size(), std::string("encryptData ").size() + 2 * (240 + 64) + 1 + 20) << encrypted;
}

TEST_F(DiviRod0Reader, KeypadAmountInput) {
  connectOverTheRadio();
  controller().getDeviceInfo();
  ASSERT_TRUE(waitFor("deviceInfo"));
  controller().enableInputAmount(Value::dict({{"currencyCode", "156"}, {"amountInputType", 10}}));
  ASSERT_TRUE(waitFor("enableInputAmount YES"));
  const auto enable = reader->receivedCommands();
  // The currency 156 travels as 0156, and the input type 10 becomes the final byte 01.
  EXPECT_EQ(X(enable.back().data), "100001560201") << "firmware 3.34 takes the input type (01)";
  ASSERT_TRUE(reader->keypad({"1", "2", "3", "4", "enter"}).ok);
  // The last two digits typed are the decimals, so 1234 is reported as 12.34.
  ASSERT_TRUE(waitFor("amount 12.34 0.00 156"));
  ASSERT_TRUE(controller().setAmount("12.34", "", "156", 89, Value(Value::Array{Value(134)})));
  advance(0.2);
  // The block starts with the amount in hundredths as 12 digits, 000000001234, then 12 zeros for
  // the empty second amount, then the currency as 0156.
  EXPECT_EQ(X(reader->receivedCommands().back().data), "000000001234000000000000015604") << "the block alone";
  controller().disableInputAmount();
  ASSERT_TRUE(waitFor("disableInputAmount YES"));
}

// ---- faults ----

TEST_F(DiviRod0Reader, RadioOffAndLinkLost) {
  connectOverTheRadio();
  platform::ble::Radio::shared()->setPower(false);
  advance(0.5);
  controller().getDeviceInfo();
  ASSERT_TRUE(waitFor("enableBluetooth"));
  platform::ble::Radio::shared()->setPower(true);
  advance(0.5);
  // connectOverTheRadio compares the full log, so the reports gathered so far have to go before it
  // runs again.
  log.clear();
  connectOverTheRadio();

  controller().checkCard();
  ASSERT_TRUE(waitFor("waitingForCard"));
  platform::ble::Radio::shared()->dropLink("divi");
  ASSERT_TRUE(waitFor("error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond", 140));
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
  // A request on the dropped link ends in its time-out too.
  controller().getDeviceInfo();
  ASSERT_TRUE(waitFor("error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond", 20));
}

TEST_F(DiviRod0Reader, UnheardPowerOffDropsTheLinkWithoutAReport) {
  connectOverTheRadio();
  log.clear();
  // The send and its 3 repeats go unheard.
  for (int k = 0; k < 4; ++k) reader->injectFault(SimDiviRod0Reader::Fault::Silence);
  controller().BTv4PowerOff();
  advance(10);
  EXPECT_EQ(since(), Calls{});
  EXPECT_FALSE(engine().isConnectedBTv4Device());
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
}

// The cases share one connection, so a fault that left the controller busy would also spoil the
// phone request after it and the cases that follow.
TEST_F(DiviRod0Reader, EachFaultEndsIdleAndTheNextRequestWorks) {
  using Fault = SimDiviRod0Reader::Fault;
  connectOverTheRadio();
  const struct {
    Fault fault;
    // The full list of reports in order; one too many fails the case just as a missing one does.
    Calls reports;
  } cases[] = {
      {Fault::Refuse, {"deviceInfo"}},  // refused once: the repeat is answered
      {Fault::BatteryLow, {"batteryLow 31", "deviceInfo"}},
      {Fault::BatteryCritical, {"batteryLow 32"}},
      {Fault::ShortPayload, {"error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 09-1"}},
      {Fault::UnknownId, {"error 55 GlobalEmvEnum_ErrorType_CommError: Command not available, please update API."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    reader->injectFault(c.fault);
    controller().getDeviceInfo();
    // Long enough for the refused request to be repeated and answered before the reports are
    // compared.
    advance(3);
    EXPECT_EQ(since(), c.reports);
    EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
    controller().startGetPhoneNumber();
    advance(0.2);
    ASSERT_TRUE(reader->keypad({"1", "enter"}).ok);
    ASSERT_TRUE(waitFor("phone 191 1"));
  }
}

TEST_F(DiviRod0Reader, SilentReaderThenTheNextRequestWorks) {
  connectOverTheRadio();
  reader->injectFault(SimDiviRod0Reader::Fault::Silence);
  controller().getDeviceInfo();
  advance(0.03);
  // Counts the device info requests the reader has received, including those it leaves unanswered.
  const auto sends = [this] {
    int n = 0;
    for (const auto& c : reader->receivedCommands()) n += c.cmd == 0x08;
    return n;
  };
  EXPECT_EQ(sends(), 1) << "the first send goes out at once on the radio";
  // The checks bracket the repeat: at 1.03 s after the request there is still one send, at 1.08 s
  // there are two. Changing either advance moves the bracket off the repeat.
  advance(1.0);
  EXPECT_EQ(sends(), 1);
  advance(0.05);
  EXPECT_EQ(sends(), 2) << "the repeat goes out 0.05 s after the check";
  // The reader hears the repeat and answers it.
  ASSERT_TRUE(waitFor("deviceInfo", 3));
  EXPECT_EQ(state(), rivar::DiviRod0State_Idle);
}

TEST_F(DiviRod0Reader, RepeatedMessageIsDecodedOnce) {
  connectOverTheRadio();
  controller().checkCard();
  ASSERT_TRUE(waitFor("waitingForCard"));
  ASSERT_TRUE(reader->insert("chip", {}).ok);
  ASSERT_TRUE(waitFor("checkCard 36"));
  controller().startEmv(33);
  advance(0.2);
  reader->injectFault(SimDiviRod0Reader::Fault::Repeated);
  ASSERT_TRUE(reader->pin("000000").ok);  // wrong: one PIN result, sent twice
  advance(1);
  // The second copy has had a second to arrive, so decoding it again would show here as another
  // pin 180.
  EXPECT_EQ(since(), Calls{"pin 180"});
  int acks = 0;
  // Counts the 0xF1 acknowledgements whose first data byte is 0x33, which leaves out those for
  // other messages. The empty check comes first because data[0] needs at least one byte.
  for (const auto& c : reader->receivedCommands()) acks += c.cmd == 0xF1 && !c.data.empty() && c.data[0] == 0x33;
  EXPECT_EQ(acks, 2) << "both copies acknowledged";
}

}  // namespace
}  // namespace lumo::testing
