// The driver facade over the Ovrin Bluetooth controller, with no adapter attached, against the
// simulated reader: open and serial, device information with key flags, key loads, and its
// bounded waits; and the driver's log switchboard.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ble/Radio.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "readers/ovrin/ADriverLogUtil.h"
#include "readers/ovrin/HFManager.h"
#include "readers/ovrin/OvrinCommunicationManagerBase.h"
#include "sim/readers/ovrin/SimOvrinBtReader.h"
#include "support/LumoTest.h"

namespace lumo::ovrin {
namespace {

namespace ble = platform::ble;

class HFManagerTest : public lumo::testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    sim::OvrinBtReaderIdentity id{"ovrinbt", Bytes(8, 0x81), Bytes{1, 2, 0x24, 4, 5, 6, 7, 8, 9, 0x10},
                                  Bytes(16, 0x5A)};
    reader = std::make_shared<sim::SimOvrinBtReader>(id, std::vector<sim::TestCard>{});
    ble::Radio::shared()->add("OV-1", reader);
    identifier = ble::Radio::shared()->peripherals().at(0).identifier;
  }
  // Runs a blocking facade call on a worker while the main loop serves.
  template <class F>
  auto blocking(F f) {
    platform::SerialQueue worker("facade");
    std::atomic<bool> done{false};
    decltype(f()) result{};
    worker.async([&] {
      result = f();
      done = true;
    });
    platform::RunLoop::main().runUntil([&] { return done.load(); }, platform::seconds(120));
    return result;
  }
  std::shared_ptr<sim::SimOvrinBtReader> reader;
  std::string identifier;
};

TEST_F(HFManagerTest, OpenSerialDeviceInformationAndKeyLoads) {
  auto& hf = HFManager::getIntanceManager();
  auto open = blocking([&] { return hf.openDevice(identifier); });
  EXPECT_TRUE(open.success);
  EXPECT_EQ(open.ksn, "8181818181818181");
  EXPECT_TRUE(hf.isConnect());

  auto info = blocking([&] { return hf.getDeviceInfo(); });
  EXPECT_TRUE(info.success);
  EXPECT_EQ(info.ksn, "01022404050607080910");
  EXPECT_TRUE(info.initMasterKey && info.initPinKey && info.initDataKey && info.initMacKey);

  // Key type 2: sixteen hex digits and no check value go to the PIN slot, the others empty; the
  // load gives no result.
  ADriverKey key;
  key.keyType = "2";
  const std::string digits = "0123456789ABCDEF";
  key.keyData.assign(digits.begin(), digits.end());
  EXPECT_FALSE(blocking([&] { return hf.loadKey(key); }));
  const Bytes sent = reader->receivedCommands().back();
  EXPECT_EQ(platform::crypto::hexEncode(sent),
            "0002100400"
            "0C"
            "00010108"
            "0123456789ABCDEF");

  // Not hexadecimal, or past the key buffer, or a kind other than "0" to "3" (an empty one
  // too): refused without sending anything.
  const size_t commands = reader->receivedCommands().size();
  for (const char* kind : {"", "4", "02", "x"}) {
    SCOPED_TRACE(kind);
    key.keyType = kind;
    EXPECT_FALSE(blocking([&] { return hf.loadKey(key); }));
  }
  key.keyType = "2";
  key.keyData.assign(202, '0');
  EXPECT_FALSE(blocking([&] { return hf.loadKey(key); }));
  key.keyData = {'x', 'y'};
  EXPECT_FALSE(blocking([&] { return hf.loadKey(key); }));
  EXPECT_EQ(reader->receivedCommands().size(), commands);

  // An unanswered request ends with its command's time-out, the record cleared.
  reader->setFault(sim::SimOvrinBtReader::Fault::Silent);
  const auto start = platform::Clock::now();
  auto silent = blocking([&] { return hf.getDeviceInfo(); });
  EXPECT_FALSE(silent.success);
  EXPECT_TRUE(silent.ksn.empty());
  EXPECT_LE(std::chrono::duration<double>(platform::Clock::now() - start).count(), 9.5);

  blocking([&] {
    hf.closeDevice();
    return 0;
  });
  EXPECT_FALSE(hf.isConnect());
  // A failed open returns a failed record, not the success of an earlier one.
  ble::Radio::shared()->remove("OV-1");
  EXPECT_FALSE(blocking([&] { return hf.openDevice(identifier); }).success);
}

// A wait ends with the reply to its own command, or with the reader refusing that command; a
// reply to another command, accepted or refused, leaves it waiting.
TEST_F(HFManagerTest, OnlyTheReplyToItsOwnCommandEndsAWait) {
  auto& hf = HFManager::getIntanceManager();
  ASSERT_TRUE(blocking([&] { return hf.openDevice(identifier); }).success);
  auto replyOf = [](uint8_t cls, uint8_t sub, int status) {
    auto r = std::make_shared<ParsedReply>();
    r->code = {cls, sub};
    r->status = status;
    r->ksn.bytes[0] = 0xAB;
    r->ksn.len = 1;
    return r;
  };
  const struct {
    const char* name;
    int otherStatus;
  } others[] = {{"another command answered", 0}, {"another command refused", 0x81}};
  // Once the facade's next command reached the reader (its wait armed), `replies` are handed to
  // the facade at the given seconds after.
  platform::TimerRef watch;
  auto afterTheCommand = [&](std::vector<std::pair<double, std::shared_ptr<ParsedReply>>> replies) {
    const size_t before = reader->receivedCommands().size();
    watch = platform::RunLoop::main().scheduleTimer(
        platform::millis(50), true, [&, before, replies](platform::Timer& t) {
          if (reader->receivedCommands().size() <= before) return;
          t.invalidate();
          for (const auto& timed : replies) {
            auto reply = timed.second;
            platform::RunLoop::main().postDelayed(platform::seconds(timed.first),
                                                  [&hf, reply] { hf.dataArrive(reply.get(), 0); });
          }
        });
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    reader->setFault(sim::SimOvrinBtReader::Fault::Silent);
    afterTheCommand({{1, replyOf(0x02, 0x80, c.otherStatus)}, {2, replyOf(0x09, 0x1B, 0)}});
    const auto start = platform::Clock::now();
    auto info = hf.getDeviceInfo();  // on the main loop, which serves while it waits
    EXPECT_GE(platform::Clock::now() - start, platform::seconds(2));
    EXPECT_TRUE(info.success);
    EXPECT_EQ(info.ksn, "ab");
    EXPECT_EQ(hf.adDevInfoResult().ksn, "ab");
    platform::RunLoop::main().runFor(platform::seconds(10));
  }
  // The reader refusing the command waited for ends the wait when its refusal comes.
  reader->setFault(sim::SimOvrinBtReader::Fault::Silent);
  afterTheCommand({{1, replyOf(0x09, 0x1B, 0x81)}});
  const auto start = platform::Clock::now();
  EXPECT_FALSE(hf.getDeviceInfo().success);
  EXPECT_LT(platform::Clock::now() - start, platform::seconds(3));
  platform::RunLoop::main().runFor(platform::seconds(10));
  blocking([&] {
    hf.closeDevice();
    return 0;
  });
}

// Through the driver interface: the operations this facade does not carry give nothing and send
// nothing to the reader, whatever they are handed; the listener slots keep what they are given.
TEST_F(HFManagerTest, EmptyOperationsOfTheInterfaceSendNothing) {
  auto& hf = HFManager::getIntanceManager();
  ASSERT_TRUE(blocking([&] { return hf.openDevice(identifier); }).success);
  ADriverManagerController& driver = hf;
  struct NoListener : ADriverListener, ADriverLoadPackageListener, ADriverSetCommonListener {
  } listener;
  ADriverSwipeRequest swipe;
  swipe.amt = 1234;
  swipe.traceNo = "000001";
  const size_t commands = reader->receivedCommands().size();
  const struct {
    const char* name;
    std::function<bool()> gaveNothing;
  } cases[] = {
      {"startUserOperate",
       [&] {
         driver.startUserOperate(swipe, &listener);
         return true;
       }},
      {"stopUserOperate",
       [&] {
         driver.stopUserOperate(&listener);
         return true;
       }},
      {"txnICAuth",
       [&] {
         driver.txnICAuth(ADriverICCardDataInfo{}, "00", &listener);
         return true;
       }},
      {"loadAppPackage",
       [&] {
         driver.loadAppPackage("/nowhere", "1.0", &listener);
         return true;
       }},
      {"loadIcPublicKey", [&] { return !driver.loadIcPublicKey({"k"}, "1"); }},
      {"loadIcParam", [&] { return !driver.loadIcParam({"p"}, "1"); }},
      {"setDeviceParams", [&] { return !driver.setDeviceParams(ADriverDeviceParams{}); }},
      {"startRecord", [&] { return !driver.startRecord("r"); }},
      {"stopRecord", [&] { return !driver.stopRecord(); }},
      {"showLCD", [&] { return !driver.showLCD("text", "5"); }},
      {"clearScreen", [&] { return !driver.clearScreen(); }},
      {"calculateMac", [&] { return !driver.calculateMac("data", 1.5, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.gaveNothing());
    platform::RunLoop::main().runFor(platform::seconds(0.5));
    EXPECT_EQ(reader->receivedCommands().size(), commands);
  }
  EXPECT_TRUE(driver.isConnect());
  hf.setAdListener(&listener);
  hf.setAdPkListener(&listener);
  hf.setAdSCListener(&listener);
  EXPECT_EQ(hf.adListener(), &listener);
  EXPECT_EQ(hf.adPkListener(), &listener);
  EXPECT_EQ(hf.adSCListener(), &listener);
  blocking([&] {
    driver.closeDevice();
    return 0;
  });
}

class Lines : public ADriverLog {
 public:
  void logDebug(const std::string&, const std::string& m, const std::optional<std::string>&) override {
    lines.push_back("debug " + m);
  }
  void logInfo(const std::string&, const std::string& m, const std::optional<std::string>&) override {
    lines.push_back("info " + m);
  }
  void logError(const std::string&, const std::string& m, const std::optional<std::string>&) override {
    lines.push_back("error " + m);
  }
  std::vector<std::string> lines;
};

TEST_F(HFManagerTest, LogLinesPassTheirSwitches) {
  ADriverLogUtil::logError("t", "nobody listens");
  auto lines = std::make_shared<Lines>();
  ADriverLogUtil::setAdriverLog(lines);
  ADriverLogUtil::logDebug("t", "a");
  ADriverLogUtil::logInfo("t", "b");
  ADriverLogUtil::logError("t", "c");
  ADriverLogUtil::setDebugFlag(true);
  ADriverLogUtil::setInfoFlag(true);
  ADriverLogUtil::logDebug("t", "d");
  ADriverLogUtil::logInfo("t", "e");
  EXPECT_EQ(lines->lines, (std::vector<std::string>{"error c", "debug d", "info e"}));
  const ADriverDeviceInfoResult fresh;
  EXPECT_FALSE(fresh.success);
  EXPECT_FALSE(fresh.initMasterKey || fresh.initPinKey || fresh.initDataKey || fresh.initMacKey);
  EXPECT_EQ(fresh.battery, 0);
}

}  // namespace
}  // namespace lumo::ovrin
