// One Ovrin Bluetooth reader's record against a simulated radio module: transparent sends by the
// write characteristic's properties, connection-parameter updates and their checks, and the
// module's vendor commands with the answers that move them on.
#include <gtest/gtest.h>

#include "readers/ovrin/OvrinBtTestSupport.h"
#include "readers/ovrin/OvrinMyPeripheral.h"
#include "support/CallLog.h"

namespace lumo::ovrin {
namespace {

using namespace bttest;
using Strings = std::vector<std::string>;

// Each vendor callback becomes one line of text, so a test can compare a whole sequence with a
// list of strings. Taking the log also empties it.
class Proprietary : public MyPeripheralDelegate, public lumo::testing::CallLog {
 public:
  void MyPeripheral_didUpdateConnectionParameterAllowStatus(OvrinMyPeripheral&, bool allowed) override {
    add(std::string("allowed ") + (allowed ? "yes" : "no"));
  }
  void MyPeripheral_didUpdateConnectionParameterStatus_interval_timeout_latency(
      OvrinMyPeripheral&, bool changed, uint16_t interval, uint16_t timeout, uint16_t latency) override {
    add("updated " + std::to_string(changed) + " " + std::to_string(interval) + " " +
        std::to_string(timeout) + " " + std::to_string(latency));
  }
  void MyPeripheral_didChangePeripheralName(OvrinMyPeripheral&, const OvrinISError* e) override {
    add("renamed " +
        (e ? e->domain + " " + std::to_string(e->code) + " " + e->errorDescription : std::string("ok")));
  }
  void MyPeripheral_didReceiveMemoryAddress_length_data(OvrinMyPeripheral&, const Bytes& address,
                                                        int16_t length, const Bytes& data) override {
    add("memory " + platform::crypto::hexEncode(address) + " " + std::to_string(length) + " " +
        platform::crypto::hexEncode(data));
  }
  void MyPeripheral_didWriteMemoryAddress(OvrinMyPeripheral&, const OvrinISError* e) override {
    add("memory written " + (e ? e->errorDescription : std::string("ok")));
  }
};

class OvrinMyPeripheralTest : public OvrinModuleTest {
 protected:
  // The link has to be up before the record is built, since manager.found and the characteristics
  // come from it. Sending is switched on because a record that may not send drops the data and
  // still returns 0.
  void open(uint8_t writeProperties = static_cast<uint8_t>(ble::kPropertyWrite |
                                                           ble::kPropertyWriteWithoutResponse)) {
    connectModule(writeProperties);
    record = std::make_shared<OvrinMyPeripheral>(manager.found, "OV-B");
    record->transparentDataWriteChar = ch(kTransWrite);
    record->transparentDataReadChar = ch(kTransRead);
    record->connectionParameterChar = ch(kConnParam);
    record->airPatchChar = ch(kAirPatch);
    record->setCanSendData(true);
    record->proprietaryDelegate = &events;
  }
  void TearDown() override {
    // The record goes before the base class takes the module down, and before events, which is
    // declared after it and would otherwise be destroyed while the record still pointed at it.
    record.reset();
    OvrinModuleTest::TearDown();
  }
  std::shared_ptr<OvrinMyPeripheral> record;
  Proprietary events;
};

// The result names the route and not the delivery: 0 for a direct acknowledged write, 1 for a
// hand-over to the flow control. Without credits the flow control writes acknowledged, so on a
// characteristic that takes just unacknowledged writes it returns 1 and nothing reaches the
// module.
TEST_F(OvrinMyPeripheralTest, TransparentSendsFollowTheWriteCharacteristic) {
  const uint8_t both = ble::kPropertyWrite | ble::kPropertyWriteWithoutResponse;
  const struct {
    const char* name;
    uint8_t properties;
    int type;
    int result;
    const char* written;
  } cases[] = {
      {"acknowledged on a characteristic with both", both, 0, 0, "ack 0102"},
      {"unacknowledged goes through the flow control (acknowledged until credits come)", both, 1, 1,
       "ack 0102"},
      {"unacknowledged on an acknowledged-only characteristic is written acknowledged", ble::kPropertyWrite,
       1, 0, "ack 0102"},
      {"acknowledged on an unacknowledged-only characteristic goes through the flow control",
       ble::kPropertyWriteWithoutResponse, 0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.properties);
    EXPECT_EQ(record->sendTransparentData({0x01, 0x02}, c.type), c.result);
    settle();
    Strings w = module->take();
    EXPECT_EQ(w, c.written[0] ? Strings{c.written} : Strings{});
    record->setCanSendData(false);
    EXPECT_EQ(record->sendTransparentData({0x01}, 0), 0);  // not allowed: nothing sent
    settle();
    EXPECT_TRUE(module->take().empty());
    // Each row needs a link with its own write properties, so the fixture is renewed by hand. The
    // loop ends on SetUp because the framework runs one more TearDown after the test.
    TearDown();
    SetUp();
  }
}

// After the leading FF come four little-endian 16-bit values: least and greatest interval in units
// of 1.25 ms, latency, and time-out in units of 10 ms. For 20/500/10 these are 8, 16, 4 and 50: 10
// ms, 20 ms, latency 4 in place of the 10 asked for, and 500 ms. The row 1000/2999 fails because
// the time-out is less than three times the interval; 1000/3000 passes.
TEST_F(OvrinMyPeripheralTest, ConnectionParameterUpdates) {
  const struct {
    uint16_t interval, timeout, latency;
    int code;
    const char* written;
  } cases[] = {
      {20, 500, 10, 0, "FF08001000040032 00"},
      {2000, 6000, 4, 0, "FF3006400600005802"},
      {100, 300, 0, -3, ""},
      {19, 500, 0, -1, ""},
      {2001, 6000, 0, -2, ""},
      {2000, 6001, 0, -4, ""},
      {1000, 2999, 0, -4, ""},
      {1000, 3000, 9, 0, "FF1003200300002C01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.interval) + "/" + std::to_string(c.timeout));
    open();
    auto error = record->setMaxConnectionInterval(c.interval, c.timeout, c.latency);
    settle();
    Strings w = module->take();
    if (c.code == 0) {
      EXPECT_FALSE(error);
      std::string expected = "param ";
      for (const char* p = c.written; *p; ++p)
        if (*p != ' ') expected.push_back(*p);
      EXPECT_EQ(w, Strings{expected});
      EXPECT_EQ(record->updateConnectionParameterStep(), 1);
      // The first update is written but not confirmed, so a second is turned away. Its code -1 is
      // also that of an interval under 20; the text tells them apart.
      auto second = record->setMaxConnectionInterval(c.interval, c.timeout, c.latency);
      ASSERT_TRUE(second);
      EXPECT_EQ(second->code, -1);
      EXPECT_EQ(second->errorDescription, "Last operation does not complete yet!");
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, c.code);
      EXPECT_EQ(error->domain, error->errorDescription);
      EXPECT_TRUE(w.empty());
    }
    TearDown();
    SetUp();
  }
}

TEST_F(OvrinMyPeripheralTest, AnUpdateEndsWhenTheModuleReadsBackNoPendingStatus) {
  open();
  ASSERT_FALSE(record->setMaxConnectionInterval(20, 500, 10));
  record->didReadConnectionParameter(bytesOf("010800100004003200"));  // still pending: polls again
  // A first byte of 01 keeps the update open and reports nothing, 00 closes it. The report takes
  // its values from the record read back: 0x0010 x 1.25 = 20 ms, 0x0032 x 10 = 500 ms, latency 4.
  record->didReadConnectionParameter(bytesOf("000800100004003200"));
  EXPECT_EQ(events.take(), Strings{"updated 1 20 500 4"});
  EXPECT_FALSE(record->setMaxConnectionInterval(20, 500, 10));  // the next update is allowed
  // Past 16 bits: the interval in whole milliseconds (81918) and the time-out (655350), each cut to 16 bits.
  record->didReadConnectionParameter(bytesOf("000000FFFF0000FFFF"));
  // 81918 - 65536 = 16382, and 655350 - 9 x 65536 = 65526.
  EXPECT_EQ(events.take(), Strings{"updated 1 16382 65526 0"});
  record->didReadConnectionParameter(bytesOf("0008"));  // not a record: ignored
  // With a check pending, the record read next is reported as a permission and not as an update.
  record->checkIsAllowUpdateConnectionParameter();
  record->didReadConnectionParameter(bytesOf("000800100004003200"));
  EXPECT_EQ(events.take(), Strings{"allowed yes"});
}

// The module's answers drive a rename: 03 opens vendor mode, 0B confirms the E2PROM write at 000B,
// 09 confirms the memory write at 4E0B, and the delegate hears nothing before that last one. In an
// answer byte 0 is the status and byte 1 the command it belongs to.
TEST_F(OvrinMyPeripheralTest, RenameWaitsForVendorModeThenWritesE2promThenMemory) {
  open();
  record->changePeripheralName("OVRIN-READER-NUMBER-7");  // 21 bytes: cut to 16
  settle();
  EXPECT_EQ(module->take(), (Strings{"notify air", "air 03"}));
  record->updateAirPatchEvent({0x00, 0x03});
  settle();
  const std::string name16 = platform::crypto::hexEncode(
      Bytes{'O', 'V', 'R', 'I', 'N', '-', 'R', 'E', 'A', 'D', 'E', 'R', '-', 'N', 'U', 'M'});
  EXPECT_EQ(module->take(), Strings{"air 0B000B10" + name16});
  record->updateAirPatchEvent({0x00, 0x0B});
  settle();
  EXPECT_EQ(module->take(), Strings{"air 094E0B10" + name16});
  EXPECT_TRUE(events.take().empty());
  record->updateAirPatchEvent({0x00, 0x09});
  EXPECT_EQ(events.take(), Strings{"renamed ok"});

  record->changePeripheralName("OV");  // vendor mode already on: padded with zeros
  settle();
  EXPECT_EQ(module->take(),
            Strings{"air 0B000B10" + platform::crypto::hexEncode(Bytes{'O', 'V'}) + std::string(28, '0')});
  record->updateAirPatchEvent({0x01, 0x0B});
  EXPECT_EQ(events.take(),
            Strings{"renamed Change peripheral name fail! -2 Write device name to EEPROM fail!"});
}

// One write carries at most 16 bytes, so the 20 asked for go out with length 10 hex. Unlike a
// rename, these commands are sent without waiting for the answer to 03.
TEST_F(OvrinMyPeripheralTest, MemoryCommandsAndTheirAnswers) {
  open();
  record->writeMemoryValue(0x1234, 20, Bytes(20, 0xAA));
  record->writeMemoryValue(0x0001, 8, Bytes{0x01, 0x02});  // never past the bytes given
  record->readMemoryValue(0x4E0B, 4);
  settle();
  EXPECT_EQ(module->take(), (Strings{"notify air", "air 03", "air 09123410" + std::string(32, 'A'),
                                     "air 090001020102", "air 084E0B04"}));
  // The answer to a read is status, 08, address, length and data; a length of 9 with one byte
  // behind it is dropped. A failed read reports nothing, while a failed write reports its text.
  const struct {
    const char* name;
    Bytes event;
    const char* report;
  } cases[] = {
      {"memory read", {0x00, 0x08, 0x4E, 0x0B, 0x02, 0x41, 0x42}, "memory 4E0B 2 4142"},
      {"memory read with a length past the event", {0x00, 0x08, 0x4E, 0x0B, 0x09, 0x41}, ""},
      {"memory read failed", {0x01, 0x08, 0x4E, 0x0B, 0x00}, ""},
      {"memory written", {0x00, 0x09}, "memory written ok"},
      {"memory write failed", {0x02, 0x09}, "memory written Write to Xmemory fail!"},
      {"an E2PROM answer outside a rename", {0x00, 0x0B}, ""},
      {"the burst event", {0x00, 0x24, 0x00, 0xF7, 0x05}, ""},
      {"a one-byte event", {0x00}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record->updateAirPatchEvent(c.event);
    EXPECT_EQ(events.take(), c.report[0] ? Strings{c.report} : Strings{});
  }
}

}  // namespace
}  // namespace lumo::ovrin
