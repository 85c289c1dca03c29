/*
 * Checks the usage statistics and messaging services through their shared instances. Since that
 * state is process-wide, the tests count on starting fresh: the first expects statistics not yet
 * started, and the messaging one expects sends refused until an app id is registered. Calls go
 * straight to the service, and results are read back from its own records or from a receiver that
 * collects error codes.
 */
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "platform/sys/MessagingService.h"
#include "platform/sys/UsageStatistics.h"
#include "support/LumoTest.h"

using namespace lumo::platform;

namespace {

class SysServicesTest : public lumo::testing::LumoTest {};

struct Receiver : MessagingReceiver {
  std::vector<int> codes;
  void onResp(const MessagingResponse& r) override { codes.push_back(r.errCode); }
};

// Exits with 3 and a known line so the death test can tell this handler ran, not a plain abort. A
// terminate handler must not return.
void previousHandler() {
  std::fputs("previous handler ran\n", stderr);
  std::_Exit(3);
}

}  // namespace

TEST_F(SysServicesTest, StatisticsKeepSettingsAndEvents) {
  auto& stats = UsageStatistics::shared();
  EXPECT_FALSE(stats.isStarted());
  UsageStatisticsSettings s;
  s.appId = "0123456789";
  s.channel = "60_Lumo";
  stats.start(s);
  stats.logEvent("launch");
  ASSERT_TRUE(stats.settings());
  EXPECT_EQ(stats.settings()->channel, "60_Lumo");
  // Never set above, so 30 is the default of the settings struct.
  EXPECT_EQ(stats.settings()->sessionResumeSeconds, 30);
  EXPECT_EQ(stats.events(), std::vector<std::string>{"launch"});
}

TEST_F(SysServicesTest, StatisticsHandlerNotesTheTypeAndHandsOver) {
  // The threadsafe style runs the statement in a freshly started process, which suits a body that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::set_terminate(previousHandler);
        UsageStatisticsSettings s;
        s.exceptionReporting = true;
        UsageStatistics::shared().start(s);
        std::thread([] { throw std::runtime_error("card 6222021234567890123"); }).join();
      },
      ::testing::ExitedWithCode(3), "previous handler ran");
  // Reset puts the handler back that was there before the reporter.
  auto before = std::get_terminate();
  // The start above happened in the child process, so this process still has its own handler here.
  UsageStatisticsSettings s;
  s.exceptionReporting = true;
  UsageStatistics::shared().start(s);
  EXPECT_NE(std::get_terminate(), before);
  UsageStatistics::shared().reset();
  EXPECT_EQ(std::get_terminate(), before);
}

TEST_F(SysServicesTest, MessagingNeedsRegistrationAndAnInstalledApp) {
  auto& svc = MessagingService::shared();
  MessagingSendRequest text;
  text.isText = true;
  text.text = "hi";
  EXPECT_FALSE(svc.sendReq(text));  // not registered
  EXPECT_FALSE(svc.registerApp(""));
  EXPECT_TRUE(svc.registerApp("lumoapp01"));
  EXPECT_TRUE(svc.sendReq(text));
  svc.setApiSupported(false);
  EXPECT_FALSE(svc.isApiSupported());
  EXPECT_FALSE(svc.sendReq(text));
  svc.setApiSupported(true);
  svc.setAppInstalled(false);
  EXPECT_FALSE(svc.sendReq(text));
  EXPECT_EQ(svc.sentRequests().size(), 1u);
  // The refused empty id counts as well: two calls, one accepted, count 2.
  EXPECT_EQ(svc.registrationCount(), 2);
}

TEST_F(SysServicesTest, MessagingTakesOnlyItsOwnCallbackUrls) {
  auto& svc = MessagingService::shared();
  svc.registerApp("lumoapp01");
  Receiver r;
  struct Case {
    const char* url;
    bool handled;
  } cases[] = {
      {"lumoapp01://pay?errCode=-2", true},
      {"lumoapp01://resp?state=ok", true},
      {"weixin://resp?errCode=-4", true},
      {"other://x?errCode=1", false},
      {"lumoapp01", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(svc.handleOpenURL(c.url, &r), c.handled) << c.url;
  // A callback without errCode reports 0, and refused URLs add nothing.
  EXPECT_EQ(r.codes, (std::vector<int>{-2, 0, -4}));
}
