// The integrated controller on the link engine against simulated readers, on the virtual clock:
// the classic (2.0) radio (an accessory reader: scan, connect and handshake, a command and its
// reply, disconnect, a dropped link, the checks that keep the links apart), a firmware update
// through the update hook, and a connection to an LE reader known only by its identifier.
#include <gtest/gtest.h>

#include "platform/ble/AccessoryManager.h"
#include "platform/ble/Radio.h"
#include "readers/rivar/integrated/EmvTestSupport.h"
#include "sim/readers/integrated/SimClassicEmvReader.h"
#include "sim/readers/integrated/SimEmvReader.h"
#include "sim/readers/integrated/SimOtaController.h"

namespace lumo::testing {
namespace {

using rivar::EmvDeviceController;
using Calls = std::vector<std::string>;
using Value = platform::Value;

// Also hears the classic scan's time-out, which comes as a direct call only.
class ClassicDelegate : public RecordingEmvDelegate {
 public:
  void onEmvDeviceBTv2ScanTimeout() override { calls.push_back("BTv2ScanTimeout (direct)"); }
};

class EmvLinks : public EngineEmvTest<ClassicDelegate> {
 protected:
  std::shared_ptr<sim::SimClassicEmvReader> addClassic(const std::string& name) {
    auto reader = sim::SimClassicEmvReader::make(name, "m360");
    platform::ble::AccessoryManager::shared()->add(name, reader);
    settle(0.1);
    return reader;
  }
  // Scan, pick the first accessory listed, connect: the handshake ends in the connected event.
  void connectClassic(const std::string& name) {
    controller->scanBTv2({"M360"}, {}, 10);
    settle(1.5);
    ASSERT_EQ(delegate.take(), Calls{"onBTv2DeviceListRefresh"});
    const Value list = delegate.records.back()[rivar::kKey_Wrapper_ArrayData1];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].asString(), name);
    controller->connectBTv2(name);
    settle(3.0);
    ASSERT_EQ(delegate.take(), Calls{"onBTv2Connected"});
  }
};

TEST_F(EmvLinks, ClassicReaderConnectsAnswersAndDisconnects) {
  auto reader = addClassic("M360-BT2");
  connectClassic("M360-BT2");
  EXPECT_EQ(delegate.records.back().getString(rivar::kKey_Wrapper_NSObject), "M360-BT2");
  EXPECT_EQ(controller->getCurrentCommMode(), 2);
  EXPECT_EQ(reader->reader().receivedCommandIds(), (std::vector<std::string>{"55", "50"}));
  EXPECT_TRUE(controller->isDevicePresent());

  // A command and its reply, in blocks longer than one accessory frame allows for.
  controller->getDeviceInfo();
  settle(3.0);
  EXPECT_EQ(delegate.take(), Calls{"onReturnDeviceInfo"});
  EXPECT_EQ(delegate.records.back()[rivar::kKey_Wrapper_DictData].getString("firmwareVersion"), "2.1.0");
  controller->getKsn();
  settle(3.0);
  EXPECT_EQ(delegate.take(), Calls{"onReturnKsn"});
  EXPECT_EQ(reader->malformedWrites(), 0);

  // The scan ended with the connection: its time-out is not reported later.
  settle(10.0);
  EXPECT_TRUE(delegate.take().empty());

  controller->disconnectBTv2();
  settle(1.0);
  EXPECT_EQ(delegate.take(), Calls{"onBTv2Disconnected"});
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
  EXPECT_EQ(controller->getEmvDeviceState(), rivar::EmvDeviceState_CommLinkUninitialized);
  EXPECT_FALSE(controller->isDevicePresent());
}

TEST_F(EmvLinks, ClassicLinkDropIsReportedAndTheReaderConnectsAgain) {
  addClassic("M360-BT2");
  connectClassic("M360-BT2");
  ASSERT_TRUE(platform::ble::AccessoryManager::shared()->dropLink("M360-BT2"));
  settle(1.0);
  EXPECT_EQ(delegate.take(), Calls{"onBTv2Disconnected"});
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
  EXPECT_EQ(controller->getEmvDeviceState(), rivar::EmvDeviceState_CommLinkUninitialized);
  // Commands find no link now.
  controller->getKsn();
  settle(1.0);
  EXPECT_EQ(delegate.take(), Calls{"onError 54 EmvDeviceErrorType_CommLinkUninitialized"});

  connectClassic("M360-BT2");
  controller->getKsn();
  settle(3.0);
  EXPECT_EQ(delegate.take(), Calls{"onReturnKsn"});
}

TEST_F(EmvLinks, ClassicScanTimeOutAndFailedSession) {
  controller->scanBTv2({"M360"}, {}, 3);
  settle(4.0);
  EXPECT_EQ(delegate.take(), Calls{"BTv2ScanTimeout (direct)"});
  EXPECT_FALSE(controller->objCmdTempData().isMonitoringBTv2);
  // An accessory that is not there: the session cannot be opened.
  controller->connectBTv2("nobody");
  settle(1.0);
  EXPECT_EQ(delegate.take(), Calls{"onError 61 EmvDeviceErrorType_BTv2FailToStart: Failed to open session."});
  // A reader that never answers the start-up command is let go, then the error follows.
  auto reader = addClassic("M360-BT2");
  reader->reader().injectFault(sim::SimEmvReader::Fault::Silence);
  controller->connectBTv2("M360-BT2");
  settle(8.0);
  EXPECT_EQ(delegate.take(),
            (Calls{"onBTv2Disconnected",
                   "onError 61 EmvDeviceErrorType_BTv2FailToStart: Startup command no response"}));
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
}

TEST_F(EmvLinks, LinksStayApart) {
  const struct {
    const char* what;
    std::function<void(EmvDeviceController&)> setUp;
    std::function<void(EmvDeviceController&)> act;
    Calls events;
  } cases[] = {
      {"classic scan in audio mode",
       [](EmvDeviceController& c) { c.setCommMode(1); },
       [](EmvDeviceController& c) { c.scanBTv2({"M360"}, {}, 5); },
       {"onError 63 EmvDeviceErrorType_InvalidFunctionInAudioMode"}},
      {"classic scan in LE mode",
       [](EmvDeviceController& c) { c.setCommMode(3); },
       [](EmvDeviceController& c) { c.scanBTv2({"M360"}, {}, 5); },
       {"onError 65 EmvDeviceErrorType_InvalidFunctionInBTv4Mode"}},
      {"classic scan while an LE scan runs",
       [](EmvDeviceController& c) { c.scanBTv4({"M360"}, 30); },
       [](EmvDeviceController& c) { c.scanBTv2({"M360"}, {}, 5); },
       {"onError 65 EmvDeviceErrorType_InvalidFunctionInBTv4Mode"}},
      {"classic connect while an LE scan runs",
       [](EmvDeviceController& c) { c.scanBTv4({"M360"}, 30); },
       [](EmvDeviceController& c) { c.connectBTv2("M360-BT2"); },
       {"onError 65 EmvDeviceErrorType_InvalidFunctionInBTv4Mode: Can only monitor BTv2 or BTv4 at once."}},
      {"LE scan while a classic scan runs",
       [](EmvDeviceController& c) { c.scanBTv2({"M360"}, {}, 30); },
       [](EmvDeviceController& c) { c.scanBTv4({"M360"}, 5); },
       {"onError 64 EmvDeviceErrorType_InvalidFunctionInBTv2Mode"}},
      {"audio while a classic scan runs",
       [](EmvDeviceController& c) { c.scanBTv2({"M360"}, {}, 30); },
       [](EmvDeviceController& c) { EXPECT_FALSE(c.startAudio()); },
       {"onError 64 EmvDeviceErrorType_InvalidFunctionInBTv2Mode"}},
      {"classic disconnect in audio mode",
       [](EmvDeviceController& c) { c.setCommMode(1); },
       [](EmvDeviceController& c) { c.disconnectBTv2(); },
       {"onError 63 EmvDeviceErrorType_InvalidFunctionInAudioMode"}},
  };
  for (const auto& c : cases) {
    c.setUp(*controller);
    settle(0.1);
    delegate.take();
    c.act(*controller);
    settle(0.1);
    EXPECT_EQ(delegate.take(), c.events) << c.what;
    controller->stopScanBTv2();
    controller->stopScanBTv4();
    controller->setCommMode(0);
    settle(0.1);
    delegate.take();
  }
}

TEST_F(EmvLinks, FirmwareUpdateRunsThroughTheHook) {
  auto reader = addClassic("M360-BT2");
  connectClassic("M360-BT2");
  sim::SimEmvReader::Bytes image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  auto ota = std::make_shared<sim::SimOtaController>(
      [this](const Value& command) { controller->sendOTACommand(command); }, "2.2.0", image, 120);
  controller->setOTAController(ota);
  EXPECT_EQ(controller->getOTAController(), ota);
  ota->start();
  settle(20.0);
  EXPECT_EQ(sim::SimOtaController::stateName(ota->state()), std::string("done"));
  EXPECT_EQ(ota->log(), (std::vector<std::string>{"version 2.1.0", "begin", "piece 120", "piece 120",
                                                  "piece 60", "end", "confirmed 2.2.0"}));
  EXPECT_EQ(reader->reader().firmwareVersion(), "2.2.0");
  // The update's answers are the update object's: the listener heard none of them.
  EXPECT_TRUE(delegate.take().empty());
  // The same version again ends after the version read.
  ota->start();
  settle(3.0);
  EXPECT_EQ(sim::SimOtaController::stateName(ota->state()), std::string("done"));

  // A reader that stops answering ends the update.
  auto second = std::make_shared<sim::SimOtaController>(
      [this](const Value& command) { controller->sendOTACommand(command); }, "2.3.0", image, 120);
  controller->setOTAController(second);
  second->start();
  settle(3.0);
  reader->reader().injectFault(sim::SimEmvReader::Fault::Silence);
  second->start();
  settle(40.0);
  EXPECT_EQ(sim::SimOtaController::stateName(second->state()), std::string("stopped"));
  EXPECT_EQ(delegate.take(), Calls{"onError 55 EmvDeviceErrorType_CommError - DeviceNoRespond"});
}

TEST_F(EmvLinks, UpdateCommandsWithoutAnUpdateObjectOrData) {
  auto reader = addClassic("M360-BT2");
  connectClassic("M360-BT2");
  // No update object: the device information asked for it reaches nobody.
  controller->sendOTACommand(Value::dict({{"function", 1}, {"otaData_EmvDevice", "DF2F0102"}}));
  settle(3.0);
  EXPECT_TRUE(delegate.take().empty());
  EXPECT_EQ(reader->reader().receivedCommandIds().back(), "8000");  // "function" decides
  // The update command with its own resend rule: two tries, 10 s apart.
  controller->sendOTACommand(Value::dict(
      {{"otaData_EmvDevice", "DF2F0102"}, {"otaData_resendCount", 2}, {"otaData_resendTimeout", 10}}));
  settle(3.0);
  EXPECT_EQ(reader->reader().receivedCommandIds().back(), "8300");
  EXPECT_TRUE(delegate.take().empty());
  // A dictionary with none of the keys does nothing.
  const auto before = reader->reader().receivedCommandIds().size();
  controller->sendOTACommand(Value::dict({{"otaData", "00"}}));
  controller->OTA_Generic_Internal(Value::dict({{"otaData_resendCount", 2}}));
  settle(3.0);
  EXPECT_EQ(reader->reader().receivedCommandIds().size(), before);
}

TEST_F(EmvLinks, ReaderKnownByIdentifierConnectsWithoutAScan) {
  auto reader = std::make_shared<sim::SimEmvReader>(*sim::SimEmvReader::identityOf("m360"));
  platform::ble::Radio::shared()->add("M360-7", reader);
  settle(0.5);
  std::string uuid;
  for (const auto& p : platform::ble::Radio::shared()->peripherals())
    if (p.name == "M360-7") uuid = p.identifier;
  ASSERT_FALSE(uuid.empty());

  const struct {
    const char* what;
    Value uuid;
    int timeout;
    Calls events;
  } refused[] = {
      {"null", Value(), 10, {"onError 46 EmvDeviceErrorType_InvalidInput: UUID is null."}},
      {"a number",
       Value(7),
       10,
       {"onError 49 EmvDeviceErrorType_InvalidInput_InvalidDataFormat: UUID is not NSString data type."}},
      {"empty", Value(""), 10, {"onError 46 EmvDeviceErrorType_InvalidInput: UUID is empty."}},
      {"unknown",
       Value("00000000-0000-0000-0000-000000000000"),
       10,
       {"onError 62 EmvDeviceErrorType_BTv4FailToStart: Do not found peripheral with UUID: "
        "'00000000-0000-0000-0000-000000000000'."}},
  };
  for (const auto& c : refused) {
    controller->connectBTv4withUUID(c.uuid, c.timeout);
    settle(0.1);
    EXPECT_EQ(delegate.take(), c.events) << c.what;
  }

  controller->connectBTv4withUUID(Value(uuid), 2);
  EXPECT_EQ(controller->objCmdTempData().connectBTv4Timeout, 5);  // at least 5 s
  settle(3.0);
  EXPECT_EQ(delegate.take(), Calls{"onBTv4Connected"});
  EXPECT_EQ(delegate.records.back().getString(rivar::kKey_Wrapper_NSObject), uuid);
  controller->getKsn();
  settle(3.0);
  EXPECT_EQ(delegate.take(), Calls{"onReturnKsn"});
}

TEST_F(EmvLinks, RetrievedAndRestoredReaders) {
  // A late answer of the lookup: an empty one is an error, a reader is connected.
  controller->onBTv4PeripheralRetrievedByUUID({});
  settle(0.1);
  EXPECT_EQ(delegate.take(),
            Calls{"onError 62 EmvDeviceErrorType_BTv4FailToStart: Do not found peripheral. Error 01."});
  // A restored connection with no reader connected changes nothing.
  controller->onBTv4WillRestoreState(Value(Value::Dict{}));
  settle(0.1);
  EXPECT_EQ(controller->getCurrentCommMode(), 0);
}

}  // namespace
}  // namespace lumo::testing
