// The R70 reader adapter: what it makes of the library's reports (serial, card number, card data,
// end states, found readers), reports from library threads reaching the main loop, and the
// transaction type it asks for.
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/core/Dispatch.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/UiState.h"
#include "readers/r70/adapter/BTR70.h"
#include "support/LumoTest.h"
#include "support/SwipeReaderFixture.h"

namespace lumo {
namespace {

using Reports = std::vector<std::string>;

// Each test calls the adapter's report methods as the reader library would and reads what reaches
// the recording listener. The adapter is a shared instance, so TearDown must detach the listener,
// or later reports would still go to a finished test's recorder.
class R70AdapterTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    listener = std::make_shared<testing::RecordingListener>();
    adapter = BTR70::sharedAudioPosInstance();
    adapter->setListener(listener);
  }
  void TearDown() override {
    adapter->setListener(nullptr);
    LumoTest::TearDown();
  }
  std::shared_ptr<testing::RecordingListener> listener;
  std::shared_ptr<BTR70> adapter;
};

// A serial counts only with exactly 16 characters: 15, 17 and none at all give code 0 and the
// failure text, while success gives 25. Since take() also empties the recorder, each check sees
// just its own report.
TEST_F(R70AdapterTest, SerialAndCardNumberReports) {
  struct Case {
    std::string psam;
    std::string report;
  } serials[] = {{"8000000000000001", "ksn 25 8000000000000001"},
                 {"800000000000001", "ksn 0 PSAM卡号获取失败"},
                 {"80000000000000011", "ksn 0 PSAM卡号获取失败"},
                 {"", "ksn 0 PSAM卡号获取失败"}};
  for (const auto& c : serials) {
    adapter->onRQEMVReturnDeviceInfo(platform::Value::dict({{"psamNo", c.psam}}));
    EXPECT_EQ(listener->take(), Reports{c.report}) << c.psam;
  }
  // The two numbers sit on either side of the limit: 8 characters are refused, 9 are passed on.
  adapter->onRQCardNumber("62226001");
  EXPECT_EQ(listener->take(), Reports{"cardNo 0 获取卡号失败，请重试"});
  adapter->onRQCardNumber("622260011");
  EXPECT_EQ(listener->take(), Reports{"cardNo 25 622260011"});
}

TEST_F(R70AdapterTest, CardDataAndEndStates) {
  // Card data is put in upper case behind a prefix that tells its source: FA00 for chip data, FB00
  // for the magnetic track. So 00a1b2c3 becomes FA00 + 00A1B2C3.
  adapter->onRQEMVICData(platform::Value::dict({{"encIC", "00a1b2c3"}}));
  EXPECT_EQ(listener->take(), Reports{"cardData 25 FA0000A1B2C3"});
  EXPECT_EQ(listener->lastPassword, std::optional<std::string>("000000"));
  adapter->onRQEMVTrackData(platform::Value::dict({{"encTrack", "0abc"}}));
  EXPECT_EQ(listener->take(), Reports{"cardData 25 FB000ABC"});

  adapter->onRQEMVWaitingForCard();
  adapter->onRQEMVPOSCancel(true);
  EXPECT_EQ(listener->take(), (Reports{"state 25 1 请插卡或刷卡", "state 25 2 已取消"}));
  // State 2 ends the read, with a text chosen by the code: 5 and 12 have their own, while 1, 10,
  // 11 and 13 share one. For 99 and 14 the listener must hear nothing.
  struct {
    int code;
    const char* report;  // nullptr: nothing
  } errors[] = {{5, "state 25 2 超时"},         {12, "state 25 2 数据校验错误"}, {13, "state 25 2 数据获取失败"},
                {1, "state 25 2 数据获取失败"}, {10, "state 25 2 数据获取失败"}, {11, "state 25 2 数据获取失败"},
                {99, nullptr}, {14, nullptr} /* no read running: only the link's state */};
  for (const auto& e : errors) {
    adapter->onRQEMVError(e.code, "text");
    EXPECT_EQ(listener->take(), e.report ? Reports{e.report} : Reports{}) << e.code;
  }
}

TEST_F(R70AdapterTest, BatteryAlerts) {
  // Levels 0 and 1 have fixed titles; another value such as 7 is shown as its number.
  const struct {
    int level;
    const char* title;
  } levels[] = {{0, "电量低"}, {1, "电量极低"}, {7, "batteryStatus==7"}};
  for (const auto& l : levels) {
    adapter->onRQEMVBatteryLow(l.level);
    // Lets work waiting on the main loop finish before the alert list is read.
    platform::Clock::runUntilIdle();
    const auto& alerts = platform::UiState::get().alerts;
    ASSERT_FALSE(alerts.empty()) << l.level;
    EXPECT_EQ(alerts.back()->title(), l.title);
    EXPECT_EQ(alerts.back()->message(), "为了不影响您的正常使用，请将设备充电后使用");
    EXPECT_EQ(alerts.back()->buttonTitles(), std::vector<std::string>{"确定"});
    alerts.back()->userClickButton(0);
  }
  // A low battery is shown to the user only; the listener gets no report of it.
  EXPECT_EQ(listener->take(), Reports{});
}

TEST_F(R70AdapterTest, ReportsFromLibraryThreadsReachTheMainLoop) {
  platform::Event done;
  std::thread::id seen;
  // Notes the thread the report arrives on, then records it as usual so that take() still works.
  struct Probe : testing::RecordingListener {
    std::thread::id* seen;
    void vkPOS_posState_msg(int posType, int state, const std::string& msg) override {
      *seen = std::this_thread::get_id();
      RecordingListener::vkPOS_posState_msg(posType, state, msg);
    }
  };
  auto probe = std::make_shared<Probe>();
  probe->seen = &seen;
  adapter->setListener(probe);
  // The signal comes after the report call has returned, so by the time the wait below ends, the
  // report has been handed over. The captured locals are used from the other thread, which is
  // another reason to wait.
  platform::GlobalQueue::async([&] {
    adapter->onRQEMVError(13, "x");
    done.signal();
  });
  ASSERT_TRUE(done.waitForRealTime(platform::seconds(5)));
  // Advancing the clock runs the main loop on this thread, and that is where the report gets
  // delivered.
  platform::Clock::advance(platform::millis(10));
  EXPECT_EQ(probe->take(), Reports{"state 25 2 数据获取失败"});
  // A default thread id matches no running thread, so this also shows that the override was
  // called.
  EXPECT_EQ(seen, std::this_thread::get_id());
}

TEST_F(R70AdapterTest, NamesAndTransactionTypes) {
  struct {
    const char* name;
    bool r70;
  } names[] = {{"R70-1", true}, {"r70abc", true}, {"spple 9", true}, {"XR70", false}, {"ZF200", false}};
  // Case does not matter, but R70 has to lead the name: r70abc passes and XR70 does not. Names
  // like "spple 9" are accepted too.
  for (const auto& n : names) EXPECT_EQ(BTR70::isR70Name(n.name), n.r70) << n.name;
  // Type 2 maps to 1; the other two values tried, 1 and 0, map to 0.
  EXPECT_EQ(BTR70::transactTypeFor(2), 1);
  EXPECT_EQ(BTR70::transactTypeFor(1), 0);
  EXPECT_EQ(BTR70::transactTypeFor(0), 0);
}

// Bluetooth switched off with the reader connected and nothing asked of it (its card read done: the
// signature, say) is its link lost, told as `ble drop` tells it: the road learns the reader is gone.
// Before, nothing was reported, and the payment went on with no reader there.
TEST_F(R70AdapterTest, BluetoothOffWithTheReaderConnectedAndIdleIsALostLink) {
  adapter->setIsConnected(true);
  adapter->onRQEMVBluetoothPowerOff();
  platform::Clock::advance(platform::millis(10));
  // Taken once into a local because take() empties the recorder, and the search and the failure
  // message both need the list.
  const Reports reports = listener->take();
  // A search rather than an exact match, so other reports may accompany the lost link.
  EXPECT_NE(std::find(reports.begin(), reports.end(), "ksn 0 设备已断开"), reports.end())
      << ::testing::PrintToString(reports);
  // The qualified name calls the base class's own version directly, bypassing any override.
  EXPECT_FALSE(adapter->AudioBaseManager::isConnected());
}

}  // namespace
}  // namespace lumo
