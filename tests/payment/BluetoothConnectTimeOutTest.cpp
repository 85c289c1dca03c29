// Every Bluetooth reader's connect ends: held for ever at one stage (the radio never connecting,
// service discovery never answering, the reader never answering), the reader picked on the scan
// screen is reported failed with its adapter's own text within its connect time-out, on the
// virtual clock, and nothing of that connect is reported afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/ovrin/adapter/BTDFB.h"
#include "readers/r70/adapter/BTR70.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "readers/zf200/adapter/BTZF.h"
#include "sim/readers/SimCardReader.h"
#include "sim/readers/SimRadioKinds.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"
#include "tests/payment/BluetoothReaders.h"

namespace lumo {
namespace {

using platform::Clock;
namespace ble = platform::ble;

class ScanProbe : public testing::RecordingListener {
 public:
  void vkPOS_newDevices(int, const std::vector<BTFoundDeviceRef>& devices) override {
    found.insert(found.end(), devices.begin(), devices.end());
  }
  void vkPOS_posBTState_msg(int, int state, const std::string&) override {
    connected = connected || state == 3;
  }
  std::vector<BTFoundDeviceRef> found;
  bool connected = false;  // the adapter reported the reader connected ("连接成功")
};

enum class Hold { NeverConnects, DiscoveryNeverAnswers, ReaderNeverAnswers, SilentOnceConnected, Answers };

const char* nameOf(Hold h) {
  switch (h) {
    case Hold::NeverConnects:
      return "the radio never connects";
    case Hold::DiscoveryNeverAnswers:
      return "service discovery never answers";
    case Hold::ReaderNeverAnswers:
      return "the reader never answers";
    case Hold::SilentOnceConnected:
      return "the reader goes silent once connected";
    case Hold::Answers:
      return "the reader answers";
  }
  return "?";
}

struct Reader {
  int posType;
  const char* kind;
  const char* name;
  const char* failure;  // the serial failure the adapter reports
  double seconds;       // its connect time-out at these stages
  std::vector<Hold> holds;
  std::vector<std::string> more = {};  // the serial failures that follow it
  bool serialOnly = false;             // the reader's state reports on the way are not counted
};

class BluetoothConnectTimeOutTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::registerBluetoothReaders());
  }

  // Puts the reader on the radio (a new one, or `kept`, left there by an earlier pick), holds it
  // at `hold`, scans and picks it; returns the reports of the connect and the seconds from the
  // pick to the first of them. A new reader is taken off the radio afterwards.
  std::pair<std::vector<std::string>, double> pickHeld(const Reader& r, Hold hold,
                                                       std::shared_ptr<ble::SimPeripheral> kept = nullptr) {
    auto radio = ble::Radio::shared();
    auto device = kept ? kept : sim::SimRadioKinds::make(r.kind);
    EXPECT_TRUE(device);
    if (!device) return {};
    auto reader = std::dynamic_pointer_cast<sim::SimCardReader>(device);
    if (!kept) radio->add(r.name, device);
    if (reader && reader->isSilent() && hold != Hold::ReaderNeverAnswers) {
      EXPECT_TRUE(reader->setSilent(false));
    }
    auto adapter = std::dynamic_pointer_cast<BTBaseManager>(ReaderAdapters::adapterFor(r.posType));
    EXPECT_TRUE(adapter);
    if (!adapter) return {};
    auto probe = std::make_shared<ScanProbe>();
    adapter->setListener(probe);
    adapter->scanNewDevices();
    for (int i = 0; i < 200 && probe->found.empty(); ++i) Clock::advance(platform::millis(50));
    EXPECT_FALSE(probe->found.empty());
    if (probe->found.empty()) return {};
    probe->take();
    switch (hold) {
      case Hold::NeverConnects:
        radio->setInRange(r.name, false);
        break;
      case Hold::DiscoveryNeverAnswers:
        radio->setFaults(r.name, {.stallDiscovery = true});
        break;
      case Hold::ReaderNeverAnswers:
        EXPECT_TRUE(reader && reader->setSilent(true));
        break;
      case Hold::SilentOnceConnected:
      case Hold::Answers:
        break;
    }
    const auto start = Clock::now();
    adapter->connectBT_Peripheral(probe->found.front());
    std::vector<std::string> reports;
    const auto limit = platform::seconds(r.seconds + 30);
    auto step = [&] {
      Clock::advance(platform::millis(100));
      if (hold == Hold::SilentOnceConnected && probe->connected && reader && !reader->isSilent()) {
        EXPECT_TRUE(reader->setSilent(true));
      }
      for (auto& report : probe->take())
        if (!r.serialOnly || report.rfind("ksn ", 0) == 0) reports.push_back(report);
    };
    while (reports.empty() && Clock::now() - start < limit) step();
    const double after = platform::toSeconds(Clock::now() - start);
    // Nothing more of this connect, however long the rest takes (in steps: what another thread
    // reports on the way is seen).
    for (int i = 0; i < 600; ++i) step();
    adapter->setListener(nullptr);
    if (!kept) radio->remove(r.name);
    Clock::advance(platform::seconds(1));
    return {reports, after};
  }
};

TEST_F(BluetoothConnectTimeOutTest, EveryReaderEndsItsConnectWithinItsTimeOut) {
  const Hold all[] = {Hold::NeverConnects, Hold::DiscoveryNeverAnswers, Hold::ReaderNeverAnswers};
  const Reader readers[] = {
      // The RIVAR readers: 120 s to connect; a link whose characteristics are not found in 5 s
      // ends as a connect time-out.
      {21, "m360", "M360-01", "超时，请重试", 120, {Hold::NeverConnects}},
      {22, "m188", "M188-01", "超时，请重试", 120, {Hold::NeverConnects}},
      {21, "m360", "M360-01", "超时，请重试", 5, {Hold::DiscoveryNeverAnswers}},
      {22, "m188", "M188-01", "超时，请重试", 5, {Hold::DiscoveryNeverAnswers}},
      // The ZF200's radio has no connect time-out of its own; the adapter gives it 15 s.
      {23, "zf200", "ZF200M-01", "设备初始化失败", 15, {Hold::NeverConnects, Hold::DiscoveryNeverAnswers}},
      // The Ovrin controller settles 1 s before its 15 s open.
      {24, "ovrin", "OV-1", "超时，请重试", 16, {all, all + 3}},
      {25, "r70", "R70-1", "连接超时", 15, {all, all + 3}},
  };
  for (const auto& r : readers) {
    for (Hold hold : r.holds) {
      SCOPED_TRACE(std::string(r.kind) + ": " + nameOf(hold));
      auto [reports, after] = pickHeld(r, hold);
      EXPECT_EQ(reports, std::vector<std::string>{"ksn 0 " + std::string(r.failure)});
      EXPECT_GE(after, r.seconds);
      EXPECT_LE(after, r.seconds + 0.5);
    }
  }
}

// A reader whose link comes up and that then answers nothing, from the start or once the adapter
// reported it connected: the serial request ends with the reader's own failure.
TEST_F(BluetoothConnectTimeOutTest, EveryReaderSilentOnItsLinkEndsTheSerialRequest) {
  const Reader readers[] = {
      // The RIVAR readers: the start-up exchange on the new link goes out four times, 1 s apart;
      // once connected, the serial request (2 s after the connection) runs out of its resends.
      {21, "m360", "M360-01", "超时，请重试", 5, {Hold::ReaderNeverAnswers}},
      {22, "m188", "M188-01", "超时，请重试", 5, {Hold::ReaderNeverAnswers}},
      {21, "m360", "M360-01", "获取失败", 12, {Hold::SilentOnceConnected}},
      {22, "m188", "M188-01", "获取失败", 12, {Hold::SilentOnceConnected}},
      // The ZF200: the initialisation 1 s after the link (echo, EMV kernel check: 3 s) fails with
      // a state report of the driver's error; once initialised, the serial's three reads of the
      // device information (clock and first item, 3 s each) fail and the reader is released.
      {23, "zf200", "ZF200M-01", "设备初始化失败", 6, {Hold::ReaderNeverAnswers}, {}, true},
      {23, "zf200", "ZF200M-01", "获取失败", 25, {Hold::SilentOnceConnected}, {"设备已断开"}, true},
      // The Ovrin Bluetooth reader: the serial request (2 s after the connection) gets no reply
      // within the controller's 10 s; the R70: its serial request waits 8 s for the answer. Either
      // reader is let go, with no second failure.
      {24, "ovrin", "OV-1", "设备未连接", 13, {Hold::SilentOnceConnected}},
      {25, "r70", "R70-1", "PSAM卡号获取失败", 11, {Hold::SilentOnceConnected}},
  };
  for (const auto& r : readers) {
    for (Hold hold : r.holds) {
      SCOPED_TRACE(std::string(r.kind) + ": " + nameOf(hold));
      auto [reports, after] = pickHeld(r, hold);
      std::vector<std::string> expected{"ksn 0 " + std::string(r.failure)};
      for (const auto& more : r.more) expected.push_back("ksn 0 " + more);
      EXPECT_EQ(reports, expected);
      EXPECT_LE(after, r.seconds);
    }
  }
}

// A ZF200 connect given up at its time-out is withdrawn from the radio: when the same reader
// comes up later and is picked again, in the same environment, each pick has exactly one outcome
// and nothing of an abandoned connect (its link, its initialisation) is reported afterwards.
TEST_F(BluetoothConnectTimeOutTest, AZf200ConnectGivenUpLeavesNothingBehind) {
  const Reader zf200{23, "zf200", "ZF200M-01", "设备初始化失败", 15, {}, {}, true};
  struct Pick {
    Hold hold;
    std::string outcome;
  };
  const Pick picks[] = {
      {Hold::NeverConnects, "ksn 0 设备初始化失败"},
      {Hold::DiscoveryNeverAnswers, "ksn 0 设备初始化失败"},
      {Hold::ReaderNeverAnswers, "ksn 0 设备初始化失败"},
      {Hold::NeverConnects, "ksn 0 设备初始化失败"},
      {Hold::Answers, "ksn 23 "},
  };
  for (const auto& pick : picks) {
    SCOPED_TRACE(nameOf(pick.hold));
    auto [reports, after] = pickHeld(zf200, pick.hold);
    ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
    EXPECT_EQ(reports.front().substr(0, pick.outcome.size()), pick.outcome);
    EXPECT_LE(after, zf200.seconds + 0.5);
  }
}

// Every reader silent through its connect time-out, then answering: the same reader, left on the
// radio, is picked again in the same environment and gives its serial, the one report of that
// pick. The R70 and the Ovrin Bluetooth reader give up the link with the connect (the radio holds
// none of theirs afterwards, so the next pick connects afresh); the others keep it for the next
// pick.
TEST_F(BluetoothConnectTimeOutTest, EveryReaderSilentThroughItsTimeOutIsPickedAgainOnceItAnswers) {
  struct Case {
    Reader reader;
    bool closesLink;  // no link of the reader is left up after the failure
  };
  const Case cases[] = {
      {{25, "r70", "R70-7", "连接超时", 15, {}}, true},
      {{24, "ovrin", "OV-7", "超时，请重试", 16, {}}, true},
      {{23, "zf200", "ZF200M-07", "设备初始化失败", 6, {}, {}, true}, false},
      {{21, "m360", "M360-07", "超时，请重试", 5, {}}, false},
      {{22, "m188", "M188-07", "超时，请重试", 5, {}}, false},
  };
  auto radio = ble::Radio::shared();
  for (const auto& c : cases) {
    const Reader& r = c.reader;
    SCOPED_TRACE(r.kind);
    auto device = sim::SimRadioKinds::make(r.kind);
    ASSERT_TRUE(device);
    radio->add(r.name, device);
    auto [failed, after] = pickHeld(r, Hold::ReaderNeverAnswers, device);
    EXPECT_EQ(failed, std::vector<std::string>{"ksn 0 " + std::string(r.failure)});
    EXPECT_LE(after, r.seconds + 0.5);
    if (c.closesLink) {
      ASSERT_EQ(radio->peripherals().size(), 1u);
      EXPECT_EQ(radio->peripherals().front().connections, 0) << "the link stayed up";
    }
    auto [paid, again] = pickHeld(r, Hold::Answers, device);
    ASSERT_EQ(paid.size(), 1u) << ::testing::PrintToString(paid);
    EXPECT_EQ(paid.front().rfind("ksn " + std::to_string(r.posType) + " ", 0), 0u) << paid.front();
    radio->remove(r.name);
    Clock::advance(platform::seconds(1));
  }
}

}  // namespace
}  // namespace lumo
