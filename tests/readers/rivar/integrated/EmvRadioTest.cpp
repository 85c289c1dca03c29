// The integrated controller on the link engine against the simulated M360 on the radio, on the
// virtual clock: the handshake, commands and replies in blocks, the reader's faults, a second
// connect, the link's loss, and an old-firmware reader on the same radio.
#include <gtest/gtest.h>

#include "platform/ble/Radio.h"
#include "readers/rivar/integrated/EmvTestSupport.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"
#include "sim/readers/integrated/SimEmvReader.h"

namespace lumo::testing {
namespace {

using rivar::EmvDeviceController;
using Fault = sim::SimEmvReader::Fault;

// Each test starts with a simulated reader on the shared radio as "M360-7" and a controller on the
// engine link, neither connected nor scanned for. Reports arrive while settle() moves the clock,
// so a test acts, settles, then takes the events. delegate.take() empties the list of events but
// leaves delegate.records, which is why the tests can still read the payload of the last event
// afterwards.
class EmvRadio : public LumoTest {
 protected:
  using Calls = std::vector<std::string>;
  using Value = platform::Value;

  void SetUp() override {
    LumoTest::SetUp();
    reader = std::make_shared<sim::SimEmvReader>(*sim::SimEmvReader::identityOf("m360"));
    platform::ble::Radio::shared()->add("M360-7", reader);
    controller = std::make_unique<EmvDeviceController>(rivar::engineLink());
    controller->setDelegate(&delegate);
    controller->setCallbackType("Generic");
    settle();
  }
  // The controller is detached from its listener and destroyed while the base fixture is still set
  // up, so none of its pending work can run into the base clean-up.
  void TearDown() override {
    controller->setDelegate(nullptr);
    controller.reset();
    LumoTest::TearDown();
  }
  static void settle(double s = 1.0) { platform::Clock::advance(platform::seconds(s)); }
  // Returns the first reader found, or null when there is none, so callers check it before
  // connecting. The scan's own events are consumed here and do not show up in the caller's next
  // take().
  platform::ble::PeripheralRef scan() {
    controller->scanBTv4({"m360"}, 10);
    settle(2.0);
    const Calls listed = delegate.take();
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "onBTv4DeviceListRefresh");
    const auto found = controller->foundPeripherals();
    return found.empty() ? nullptr : found.front();
  }
  // Leaves an identified reader and an empty event list. It compares the whole list, so a stray
  // error during the handshake fails here and not in the test that follows.
  void connect() {
    auto p = scan();
    ASSERT_TRUE(p);
    controller->connectBTv4(p);
    settle(3.0);
    ASSERT_EQ(delegate.take(), Calls{"onBTv4Connected"});
  }
  // The events of one command.
  Calls run(void (EmvDeviceController::*op)()) {
    (controller.get()->*op)();
    settle(3.0);
    return delegate.take();
  }

  std::shared_ptr<sim::SimEmvReader> reader;
  RecordingEmvDelegate delegate;
  std::unique_ptr<EmvDeviceController> controller;
};

TEST_F(EmvRadio, HandshakeThenCommands) {
  auto p = scan();
  ASSERT_TRUE(p);
  controller->connectBTv4(p);
  controller->connectBTv4(p);  // a second connect while the first is being set up
  settle(3.0);
  // The refusal is reported at once and leaves the first attempt alone, which still ends in
  // onBTv4Connected.
  EXPECT_EQ(delegate.take(), (Calls{"onError 53 EmvDeviceErrorType_IllegalStateException: Can only connect a single "
                                    "BTv4 device at once.",
                                    "onBTv4Connected"}));
  // One start-up command and one Init: the refused connect sent nothing of its own to the reader.
  EXPECT_EQ(reader->receivedCommandIds(), (std::vector<std::string>{"55", "50"}));
  EXPECT_EQ(delegate.records.back().getString(rivar::kKey_Wrapper_NSObject), p->identifier());

  EXPECT_EQ(run(&EmvDeviceController::getKsn), Calls{"onReturnKsn"});
  EXPECT_EQ(delegate.records.back()[rivar::kKey_Wrapper_DictData].getString("pinKsn"), "FFFF9876543210E00001");
  // Device information is longer than the reader's 100-byte blocks.
  EXPECT_EQ(run(&EmvDeviceController::getDeviceInfo), Calls{"onReturnDeviceInfo"});
  EXPECT_EQ(delegate.records.back()[rivar::kKey_Wrapper_DictData].getString("applicationVersion"), "1.0.2");

  controller->checkCard(Value::dict({{"checkCardTimeout", 30}}));
  settle(1.0);
  EXPECT_EQ(delegate.take(), Calls{"onWaitingForCard 197"});
  // The card goes in only after the reader has reported that it waits. The result is then a
  // second, separate event of the same command.
  EXPECT_TRUE(reader->insert("", {}).ok);
  settle(1.0);
  EXPECT_EQ(delegate.take(), Calls{"onReturnCheckCardResult 36"});
  EXPECT_EQ(delegate.records.back()[rivar::kKey_Wrapper_DictData].getString("maskedPAN"), "622202*********0123");
}

TEST_F(EmvRadio, EachFaultEndsInItsReportAndTheNextCommandSucceeds) {
  connect();
  // Damage to a single block is repaired below the command, so the row expects the normal result.
  // Damage to the API frame inside the blocks (check or length) is reported as error 55 and the
  // command gets no result. Of the battery bits, 0x40 adds a warning before the result, while 0x80
  // gives the warning alone.
  const struct {
    const char* what;
    Fault fault;
    int value;
    Calls events;
  } cases[] = {
      {"silence", Fault::Silence, 0, {"onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond"}},
      {"NACK 1", Fault::Nack1, 0, {"onReturnDeviceInfo"}},
      {"NACK 2", Fault::Nack2, 0, {"onReturnDeviceInfo"}},
      {"NACK 6", Fault::Nack6, 0, {"onReturnDeviceInfo"}},
      {"bad channel check", Fault::BadChannelCrc, 0, {"onReturnDeviceInfo"}},
      {"bad API check", Fault::BadApiCrc, 0, {"onError 55 EmvDeviceErrorType_CommError - ApiCmdValidationError_Crc"}},
      {"bad API length", Fault::BadApiLength, 0,
       {"onError 55 EmvDeviceErrorType_CommError - ApiCmdValidationError_Length"}},
      {"status A", Fault::StatusNibble, 0xA, {"onError 55 ErrorType_CommError: Invalid session."}},
      {"status D", Fault::StatusNibble, 0xD, {"onError 56 ErrorType_CommandNotAvailable: Command not available."}},
      {"status F", Fault::StatusNibble, 0xF, {"onReturnDeviceInfo"}},
      {"battery low", Fault::BatteryBits, 0x40, {"onBatteryLow 31", "onReturnDeviceInfo"}},
      {"battery critical", Fault::BatteryBits, 0x80, {"onBatteryLow 32"}},
      {"block gap", Fault::BlockGap, 0, {"onReturnDeviceInfo"}},
      {"block repeated", Fault::RepeatBlock, 0, {"onReturnDeviceInfo"}},
      {"power-off notice", Fault::PowerOffNotice, 0, {"onReturnDeviceInfo"}},
      {"unknown ID", Fault::UnknownId, 0,
       {"onError 55 EmvDeviceErrorType_CommError: Command not available, please update API."}},
  };
  for (const auto& c : cases) {
    reader->injectFault(c.fault, c.value);
    controller->getDeviceInfo();
    // Ten seconds leave room for the resends and the final time-out of the silent row; the other
    // rows are over sooner.
    settle(10.0);
    EXPECT_EQ(delegate.take(), c.events) << c.what;
    if (controller->isUnknownProduct()) {  // a time-out forgets the reader: identify it again
      controller->getKsn();
      settle(3.0);
      delegate.take();
    }
    // A plain command after each row shows that neither the fault nor a half-received reply is
    // left over for the next one.
    EXPECT_EQ(run(&EmvDeviceController::getKsn), Calls{"onReturnKsn"}) << c.what;
  }
}

TEST_F(EmvRadio, ResentReplyIsDecodedOnce) {
  connect();
  // The reader sends its reply twice; a second onReturnKsn in the list would mean the copy had
  // been decoded as a new reply.
  reader->injectFault(Fault::ResendReply);
  EXPECT_EQ(run(&EmvDeviceController::getKsn), Calls{"onReturnKsn"});
}

TEST_F(EmvRadio, LinkLossThenTheNextConnectionIdentifiesAgain) {
  connect();
  platform::ble::Radio::shared()->dropLink("M360-7");
  settle(2.0);
  EXPECT_EQ(delegate.take(), Calls{"onBTv4Disconnected"});
  EXPECT_TRUE(controller->isUnknownProduct());
  connect();
  // The simulated reader keeps its list over both connections, so the second 55 and 50 prove that
  // the product was identified afresh and not remembered from before the loss.
  EXPECT_EQ(reader->receivedCommandIds(), (std::vector<std::string>{"55", "50", "55", "50"}));
}

TEST_F(EmvRadio, OldFirmwareReaderIsHandedOver) {
  reader->setOldFirmware(true);
  connect();
  EXPECT_EQ(controller->objCmdTempData().currApiCore, "DiviRod0");
  EXPECT_EQ(controller->getApiCoreFormat(), 3);
  auto& diviRod = rivar::RuviVid0Uruzorirav::sharedController();
  // The old-firmware controller reports to the integrated one, not to the application's delegate,
  // so the integrated controller stays in the path of its events after the hand-over.
  EXPECT_EQ(diviRod.delegate(), controller.get());
  EXPECT_EQ(diviRod.communicationMode(), 3);
}

}  // namespace
}  // namespace lumo::testing
