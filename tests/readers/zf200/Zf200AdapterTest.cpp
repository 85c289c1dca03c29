// The ZF200 reader adapter with the simulated ZF200 on the radio: the delayed scan, the connection
// and its initialisation (parameters downloaded once), the serial read and its limits, what it
// makes of the driver's reports, and the values it hands the driver. Time moves on the virtual
// clock only.
#include <gtest/gtest.h>

#include "foundation/protocol/Deployment.h"
#include "platform/ble/Radio.h"
#include "platform/core/Clock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/UiState.h"
#include "readers/zf200/adapter/BTZF.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/zf200/SimZf200Reader.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"

namespace lumo {
namespace {

using platform::Clock;
using Reports = std::vector<std::string>;

// Also records found readers and the Bluetooth link states.
struct Probe : testing::RecordingListener {
  void vkPOS_newDevices(int, const std::vector<BTFoundDeviceRef>& devices) override {
    found.insert(found.end(), devices.begin(), devices.end());
  }
  // A state reported with another reader type than the ZF200's (23) shows that type.
  void vkPOS_posBTState_msg(int posType, int state, const std::string& msg) override {
    reports.push_back("bt " + (posType == 23 ? std::string() : "type " + std::to_string(posType) + " ") +
                      std::to_string(state) + " " + msg);
  }
  std::vector<BTFoundDeviceRef> found;
};

class Zf200Adapter : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    probe = std::make_shared<Probe>();
    adapter = BTZF::sharedAudioPosInstance();
    adapter->setListener(probe);
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    Clock::runUntilIdle();
    LumoTest::TearDown();
    reader.reset();
  }
  // The simulated reader of the reader file, with its PSAM replaced when `psam` is given.
  void addReader(std::optional<std::string> psam = std::nullopt) {
    auto file = sim::ReaderFile::parse(sandbox::newReaderFileJson());
    ASSERT_TRUE(file);
    auto identity = sim::ArqReaderIdentity::fromEntry(*file->reader("zf200"));
    ASSERT_TRUE(identity);
    if (psam) identity->psam = *psam;
    serial = identity->psam;
    reader = std::make_shared<sim::SimZf200Reader>("ZF200M-01", *identity, file->cards);
    platform::ble::SimPeripheralOptions options;
    options.mtu = 48;
    platform::ble::Radio::shared()->add("ZF200M-01", reader, options);
  }
  // Moves the clock in small steps until `done` holds (at most `seconds`).
  template <class P>
  bool until(P done, double seconds = 30) {
    for (int i = 0; i < seconds * 20 && !done(); ++i) Clock::advance(platform::millis(50));
    return done();
  }
  bool heard(const std::string& report) {
    for (const auto& r : probe->take()) heardReports.push_back(r);
    return std::find(heardReports.begin(), heardReports.end(), report) != heardReports.end();
  }
  // Scan (after its delay), pick the reader, connect (`onScan`: picked as the scan screen does).
  void scanAndPick(bool onScan = false) {
    adapter->scanNewDevices();
    Clock::advance(platform::millis(400));
    EXPECT_TRUE(probe->found.empty()) << "the scan starts 0.5 s after the call";
    ASSERT_TRUE(until([&] { return !probe->found.empty(); }, 5));
    EXPECT_EQ(probe->found[0]->name(), "ZF200M-01");
    if (onScan)
      adapter->pickOnScan(probe->found[0]);
    else
      adapter->connectBT_Peripheral(probe->found[0]);
  }
  size_t requests() const { return reader->arq().requests().size(); }

  std::shared_ptr<Probe> probe;
  std::shared_ptr<BTZF> adapter;
  std::shared_ptr<sim::SimZf200Reader> reader;
  std::string serial;
  Reports heardReports;
};

TEST_F(Zf200Adapter, FirstConnectionDownloadsTheParametersAndReadsThePsamOnce) {
  ASSERT_NO_FATAL_FAILURE(addReader());
  ASSERT_NO_FATAL_FAILURE(scanAndPick());
  ASSERT_TRUE(until([&] { return heard("bt 3 连接成功"); }, 60)) << ::testing::PrintToString(heardReports);
  EXPECT_TRUE(adapter->btConnected());
  EXPECT_EQ(reader->arq().aidCount(), 10u);
  EXPECT_EQ(reader->arq().capkUpdates(), 23u);
  EXPECT_EQ(reader->arq().capkCount(), 21u);
  ASSERT_TRUE(until([&] { return heard("ksn 23 " + serial); }, 10)) << ::testing::PrintToString(heardReports);
  EXPECT_TRUE(adapter->isConnected());

  // A second initialisation of the same reader: nothing downloaded, no second "连接成功" or serial.
  heardReports.clear();
  adapter->onDeviceConnected();
  Clock::advance(platform::millis(900));
  const size_t before = requests();
  EXPECT_FALSE(heard("bt 3 连接成功"));
  ASSERT_TRUE(until([&] { return requests() > before && !reader->arq().waitingType(); }, 10));
  Clock::advance(platform::seconds(5));
  EXPECT_EQ(reader->arq().capkUpdates(), 23u);
  EXPECT_EQ(probe->take(), Reports{});

  // The payment result on the reader's screen: the adapter's own texts, never the caller's message.
  const struct {
    bool paid;
    const char* shown;
  } results[] = {{false, "交易失败"}, {true, "交易成功，请按确认键返回"}};
  for (const auto& r : results) {
    SCOPED_TRACE(r.shown);
    adapter->posPaySucceed(r.paid, "主机应答文字");
    ASSERT_TRUE(until([&] { return reader->screen().find(r.shown) != std::string::npos; }, 10)) << reader->screen();
    EXPECT_EQ(reader->screen().find("主机应答文字"), std::string::npos);
  }
}

TEST_F(Zf200Adapter, SerialNeedsSixteenCharactersAndReleasesTheReaderAfterThreeTries) {
  ASSERT_NO_FATAL_FAILURE(addReader("800000000000001"));
  ASSERT_NO_FATAL_FAILURE(scanAndPick());
  ASSERT_TRUE(until([&] { return heard("bt 3 连接成功"); }, 60)) << ::testing::PrintToString(heardReports);
  ASSERT_TRUE(until([&] { return heard("ksn 0 获取失败"); }, 10)) << ::testing::PrintToString(heardReports);
  // One device-information read (system information item 6): the other tries use the kept record.
  size_t psamReads = 0;
  for (const auto& r : reader->arq().requests())
    if (r.size() >= 5 && r[0] == 0x0B && r[1] == 0x08 && r[4] == 6) ++psamReads;
  EXPECT_EQ(psamReads, 1u);
  // The released reader is disconnected: the three failure reports.
  ASSERT_TRUE(until([&] { return heard("ksn 0 设备已断开"); }, 5)) << ::testing::PrintToString(heardReports);
  EXPECT_TRUE(heard("cardData 0 设备已断开"));
  EXPECT_TRUE(heard("cardNo 0 设备已断开"));
  EXPECT_FALSE(adapter->btConnected());
  EXPECT_FALSE(adapter->isConnected());
}

// A reader whose version text cannot be read asks for a firmware update after its serial: "确定"
// opens the update page of the deployment's reader update site, "取消" opens nothing.
TEST_F(Zf200Adapter, AReaderNeedingAnUpdateOffersTheUpdatePage) {
  DeploymentSettings settings;
  settings.readerUpdateSite = "https://update.example.test";
  Deployment::install(settings);
  ASSERT_NO_FATAL_FAILURE(addReader());
  reader->arq().setVersion("\xFF\xFE");
  ASSERT_NO_FATAL_FAILURE(scanAndPick());
  ASSERT_TRUE(until([&] { return heard("ksn 23 " + serial); }, 60)) << ::testing::PrintToString(heardReports);
  Clock::runUntilIdle();
  const auto& alerts = platform::UiState::get().alerts;
  ASSERT_FALSE(alerts.empty());
  auto offer = alerts.back();
  EXPECT_EQ(offer->title(), "固件更新");
  EXPECT_EQ(offer->message(), "您的固件需要更新，请点击“确定”下载更新程序");
  EXPECT_EQ(offer->buttonTitles(), (std::vector<std::string>{"取消", "确定"}));
  EXPECT_EQ(offer->buttonTitleAtIndex(offer->cancelButtonIndex()), "取消");

  ASSERT_TRUE(offer->userClickButton(offer->indexOfButton("取消")));
  EXPECT_EQ(platform::EventRecorder::count("openURL"), 0u);
  adapter->getKsn();
  ASSERT_TRUE(until([&] { return !alerts.empty() && alerts.back() != offer; }, 5));
  offer = alerts.back();
  ASSERT_TRUE(offer->userClickButton(offer->indexOfButton("确定")));
  const auto opened = platform::EventRecorder::ofKind("openURL");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].subject, "https://update.example.test/zf200/update.html");
  Deployment::reset();
}

// A link lost while the picked reader connects ends that connect, once: its serial failure alone
// (the chooser tells it), no alert of the adapter's over it, and the initialisation that was to
// follow never runs (it would fail the connect a second time).
TEST_F(Zf200Adapter, ALinkLostBeforeTheInitialisationEndsTheConnectOnce) {
  ASSERT_NO_FATAL_FAILURE(addReader());
  ASSERT_NO_FATAL_FAILURE(scanAndPick(true));
  EXPECT_TRUE(adapter->connectUnderway());
  // Dropped as soon as the link is up, before the initialisation 1 s later.
  auto driver = zf200::MposMain::getMposMain(adapter.get());
  for (int i = 0; i < 100 && driver->deviceStatus() == 0; ++i) Clock::advance(platform::millis(10));
  ASSERT_EQ(driver->deviceStatus(), 1);
  EXPECT_EQ(requests(), 0u);
  const size_t alertsBefore = platform::UiState::get().alerts.size();
  ASSERT_TRUE(platform::ble::Radio::shared()->dropLink("ZF200M-01"));
  ASSERT_TRUE(until([&] { return heard("ksn 0 设备已断开"); }, 5)) << ::testing::PrintToString(heardReports);
  EXPECT_FALSE(adapter->connectUnderway());
  Clock::advance(platform::seconds(30));
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(std::count(heardReports.begin(), heardReports.end(), "ksn 0 设备已断开"), 1);
  EXPECT_FALSE(heard("ksn 0 设备初始化失败"));
  EXPECT_FALSE(heard("bt 3 连接成功"));
  EXPECT_FALSE(heard("cardData 0 设备已断开"));
  EXPECT_EQ(platform::UiState::get().alerts.size(), alertsBefore);
  EXPECT_FALSE(adapter->btConnected());
  // The serial asked for now: not connected (state 2), no read.
  heardReports.clear();
  adapter->getKsn();
  EXPECT_TRUE(heard("bt 2 设备未连接"));
}

TEST_F(Zf200Adapter, DriverReportsBecomeScreenReports) {
  struct Case {
    const char* name;
    std::function<void()> report;
    Reports expected;
  } cases[] = {
      {"driver error",
       [&] { adapter->onRqenvError(-1, "设备未连接或者设备处于操作中"); },
       {"state 23 2 设备未连接或者设备处于操作中-1"}},
      {"user cancel on the reader",
       [&] { adapter->onRqenvError(-100, "用户取消刷卡"); },
       {"state 23 2 用户取消刷卡-100"}},
      {"card number of 8", [&] { adapter->onBackCardNo("62226001"); }, {"cardNo 0 获取卡号失败，请重试"}},
      {"card number of 9", [&] { adapter->onBackCardNo("622260011"); }, {"cardNo 23 622260011"}},
      {"card data",
       [&] {
         adapter->onGetTrackData("FB000004A1B2C3D4", "6222600110012345678");
         EXPECT_EQ(probe->lastPassword, std::optional<std::string>("000000"));
       },
       {"cardData 23 FB000004A1B2C3D4"}},
      {"stopped", [&] { adapter->onBackCancelFLot(); }, {"state 23 2 已取消"}},
      // Reads that cannot start (no reader): the driver's error, then the adapter's own failure.
      {"card-number read not started",
       [&] { adapter->getCardNo(); },
       {"state 23 2 设备未连接或者设备处于操作中-1", "cardNo 0 刷卡初始化失败，请重试"}},
      {"card read not started",
       [&] { adapter->getCardData(); },
       {"state 23 2 设备未连接或者设备处于操作中-1", "state 23 2 调取刷卡初始化失败-1"}},
      {"disconnected",
       [&] { adapter->onDeviceDisConnected(); },
       {"cardData 0 设备已断开", "cardNo 0 设备已断开", "ksn 0 设备已断开"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.report();
    Clock::runUntilIdle();
    EXPECT_EQ(probe->take(), c.expected);
  }
  const auto& alerts = platform::UiState::get().alerts;
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back()->title(), "设备已断开");
}

TEST_F(Zf200Adapter, ValuesHandedToTheDriver) {
  const struct {
    int64_t fen;
    const char* text;
  } amounts[] = {{1, "0.01"}, {12345, "123.45"}, {100, "1.00"}, {0, "0.00"}};
  for (const auto& a : amounts) EXPECT_EQ(BTZF::amountText(a.fen), a.text) << a.fen;
  EXPECT_EQ(BTZF::transTypeFor(2), 4);
  EXPECT_EQ(BTZF::transTypeFor(1), 2);

  const struct {
    const char* site;
    const char* page;
  } sites[] = {{"https://update.example.test", "https://update.example.test/zf200/update.html"},
               {"http://10.0.0.1:8080/", "http://10.0.0.1:8080/zf200/update.html"},
               {"", ""},
               {"http://", ""},
               {"ftp://update.example.test", ""},
               {"javascript:alert(1)", ""},
               {"https://a.test/x y", ""},
               {"file:///etc/passwd", ""}};
  for (const auto& s : sites) EXPECT_EQ(BTZF::updatePage(s.site), s.page) << s.site;
}

}  // namespace
}  // namespace lumo
