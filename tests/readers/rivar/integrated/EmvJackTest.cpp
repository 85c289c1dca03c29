// The integrated controller on the link engine behind the virtual headset jack, on the virtual
// clock: the simulated audio IC reader (Init, then channel blocks at 11025 bit/s, answers at
// 7350), a long command in blocks, and an old-firmware reader handed to its own controller.
#include <gtest/gtest.h>

#include <algorithm>

#include "readers/rivar/integrated/EmvTestSupport.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/SimEmvReader.h"
#include "sim/readers/legacy/SimRovAdari0Reader.h"

namespace lumo::testing {
namespace {

using rivar::EmvDeviceController;

class EmvJack : public EngineEmvTest<RecordingEmvDelegate> {};

TEST_F(EmvJack, IcReaderIsIdentifiedThenAnswersInBlocks) {
  sim::SimEmvReader reader(*sim::SimEmvReader::identityOf("ic"));
  reader.plugIntoJack();
  ASSERT_TRUE(controller->startAudio());
  controller->getKsn();
  settle(4.0);
  EXPECT_EQ(delegate.take(), Calls{"onReturnKsn"});
  EXPECT_EQ(reader.receivedCommandIds(), (std::vector<std::string>{"50", "8238"}));
  EXPECT_EQ(controller->objCmdTempData().deviceProductDict.getInt(rivar::kKey_deviceProductDict_FirmwareMaxReceiveBlockSize),
            256);

  // 300 bytes of frame: 256, then 44 once the reader has acknowledged the first block.
  ASSERT_TRUE(controller->sendCommand("HostCmd_UpdateTerminalSetting_0x8272", rivar::EmvDeviceLink::Bytes(294, 0x11)));
  settle(4.0);
  EXPECT_EQ(reader.receivedBlocks(), (std::vector<std::string>{"DATA 0/0", "DATA 0/1", "DATA 1/1"}));
  EXPECT_EQ(reader.receivedCommandIds().back(), "8272");
  // Bytes that are no E0 template: the reader refuses the update (DF55 01).
  EXPECT_EQ(delegate.take(), Calls{"onReturnUpdateTerminalSettingResult 188"});
}

TEST_F(EmvJack, OldFirmwareReaderGetsThePresetAmountThenTheParkedCommand) {
  const auto file = sim::ReaderFile::parse(R"({"version": 1, "cards": [],
    "readers": [{"name": "rovadari0", "family": "rivar-rovadari0", "serial": "9876543210E00000",
                 "ksn": "FFFF9876543210E00000", "bdk": "0123456789ABCDEFFEDCBA9876543210"}]})");
  ASSERT_TRUE(file);
  sim::SimRovAdari0Reader reader(*sim::RovAdari0Identity::fromEntry(*file->reader("rovadari0")), file->cards);
  reader.plug();
  ASSERT_TRUE(controller->startAudio());
  const Value amount = Value::dict({{"amount", "1.00"}, {"currencyCode", "156"}, {"transactionType", 89}});
  controller->setAmount(amount);
  controller->getDeviceInfo();
  settle(6.0);
  EXPECT_EQ(controller->objCmdTempData().currApiCore, "RovAdari0");
  EXPECT_EQ(controller->getApiCoreFormat(), 1);
  auto& rov = rivar::DuvOride0Vuvazazedo::sharedController();
  EXPECT_EQ(rov.objCmdTempData().amountDataDict[rivar::kKey_AmountDataDict_PresetAmountDict], amount);
  std::vector<int> commands;
  for (const auto& c : reader.receivedCommands())
    if (c.cmd != 0xF1) commands.push_back(c.cmd);
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], 0x50);
  EXPECT_EQ(commands[1], 0x08);  // the parked device-information request, on the old controller
  // Its answer reaches this controller's listener as the event new firmware would raise.
  const Calls heard = delegate.take();
  EXPECT_NE(std::find(heard.begin(), heard.end(), "onReturnDeviceInfo"), heard.end()) << ::testing::PrintToString(heard);
}

}  // namespace
}  // namespace lumo::testing
