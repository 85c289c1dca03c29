/*
 * Exercises AE1_AudioController through the event codes it sends its observers and the state it
 * leaves in the one shared AudioSession. A test arranges the session, jack or fault flags, calls
 * the controller, then moves the virtual Clock by hand so that polls fall due at known moments.
 * Codes are mostly compared as a whole list, so an extra, missing or reordered event fails the
 * test. The session is shared and the controller's initialized flag is static, so state can
 * outlive a controller, and the loops that build several controllers must restore it between
 * cases.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/AudioSession.h"
#include "platform/audio/HeadsetJack.h"
#include "platform/core/Application.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/modem/AE1_AudioController.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::AudioSession;
using platform::Clock;
using platform::millis;

class AudioControllerTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    controller = std::make_unique<AE1_AudioController>();
    // The observer captures the fixture and appends to events, so a test sees the codes in the
    // order they were raised. The key path is checked here, once per event, which leaves the tests
    // to compare codes alone.
    controller->addObserver([this](const std::string& keyPath, int code) {
      EXPECT_EQ(keyPath, "KvoKeyPath_AudioSessionAndRouteChange_AE");
      events.push_back(code);
    });
  }
  void TearDown() override {
    // Members are destroyed in reverse order of declaration, so events would go before controller.
    // Releasing the controller here ends it while the vector its observer writes to still exists.
    controller.reset();
    LumoTest::TearDown();
  }
  AudioSession& session() { return AudioSession::shared(); }
  std::unique_ptr<AE1_AudioController> controller;
  std::vector<int> events;
};

TEST_F(AudioControllerTest, SetupPreparesThePlayAndRecordSession) {
  // The route is chosen before setup; the plugged state and route type 1 expected below belong to
  // this headset route.
  session().setRoute(platform::kRouteHeadsetInOut);
  controller->setupAudioSession();
  controller->setupAudioSession();  // a second start registers nothing more
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(AE1_AudioController::magRecorderHasAudioSessionInitialized());
  EXPECT_EQ(session().category(), platform::AudioSessionCategory::PlayAndRecord);
  // A count of exactly one per property shows both that setup registered the listener and that the
  // second call did not add another.
  for (auto p :
       {platform::AudioSessionProperty::AudioRouteChange, platform::AudioSessionProperty::AudioInputAvailable,
        platform::AudioSessionProperty::ServerDied})
    EXPECT_EQ(session().listenerCount(p), 1u);
  EXPECT_FLOAT_EQ(session().inputGain(), 1.0f);
  EXPECT_TRUE(controller->isDevicePlugged());
  EXPECT_EQ(AE1_AudioController::myAudioRouteType(), 1);
  controller->removePropertyListener();
  EXPECT_EQ(session().listenerCount(platform::AudioSessionProperty::ServerDied), 0u);
  EXPECT_EQ(AE1_AudioController::getAudioEngineVersion(), "1164");
}

TEST_F(AudioControllerTest, SetupFailuresRaiseSix) {
  using Faults = AudioSession::Faults;
  // Pointers to members let one loop switch on a different fault flag in each pass.
  const std::pair<const char*, bool Faults::*> cases[] = {
      {"initialize", &Faults::initialize},
      {"category", &Faults::setCategory},
      {"server died listener", &Faults::addServerDiedListener},
      {"route listener", &Faults::addRouteChangeListener},
      {"input query", &Faults::inputAvailableQuery},
      {"input listener", &Faults::addInputAvailableListener},
  };
  for (const auto& [name, fault] : cases) {
    SCOPED_TRACE(name);
    session().reset();
    // The initialized flag is static and survives the controller of the previous case, so it is
    // cleared to start each case uninitialized.
    AE1_AudioController::ForceResetMagRecorderHasAudioSessionInitializedAfterKillMediaserverd();
    session().faults().*fault = true;
    events.clear();
    // A fresh controller per case, with its own observer writing to the fixture's list. The
    // fixture's controller is never set up in this test, so the single 6 comes from this one.
    AE1_AudioController c;
    c.addObserver([this](const std::string&, int code) { events.push_back(code); });
    c.setupAudioSession();
    EXPECT_EQ(events, std::vector<int>{6});
  }
}

TEST_F(AudioControllerTest, ActivationAndDeactivation) {
  controller->setupAudioSession();
  EXPECT_TRUE(controller->deactivateAudioSession());  // not active: success
  EXPECT_TRUE(controller->activateAudioSession());
  session().faults().activate = true;
  EXPECT_FALSE(controller->activateAudioSession());
  // The activate fault is still on. With other audio playing the same failure is reported as 501
  // instead of 7.
  session().setOtherAudioPlaying(true);
  EXPECT_FALSE(controller->activateAudioSession());
  session().faults().deactivate = true;
  EXPECT_FALSE(controller->deactivateAudioSession());
  // One code per failed call: 7, then 501, then 8. The two successful calls at the start add
  // nothing.
  EXPECT_EQ(events, (std::vector<int>{7, 501, 8}));
}

TEST_F(AudioControllerTest, PollingReportsPlugAndUnplug) {
  platform::VirtualHeadsetJack jack;
  controller->setupAudioSession();
  controller->setDetectDeviceChange(true);
  // Stopping halfway between polls, which come 100 ms apart, keeps the checks off the boundary:
  // the next 100 ms step runs from 350 to 450 and holds just the poll at 400.
  Clock::advance(millis(350));
  EXPECT_TRUE(events.empty());
  jack.setPlugged(true);
  Clock::advance(millis(100));
  EXPECT_EQ(events, std::vector<int>{401});
  EXPECT_TRUE(controller->IsHeadSetPluggedIn());
  jack.setPlugged(false);
  Clock::advance(millis(100));
  EXPECT_EQ(events, (std::vector<int>{401, 402}));
  EXPECT_FALSE(controller->IsHeadSetPluggedIn());
}

TEST_F(AudioControllerTest, HeadphoneWithoutMicrophoneForNinePollsRaises202Once) {
  platform::VirtualHeadsetJack jack;
  controller->setupAudioSession();
  controller->setDetectDeviceChange(true);
  jack.setPlugged(true, platform::JackAccessory::HeadphoneOnly);
  // Polls at 100 to 800 ms make eight wrong readings, one short of the limit. The next step
  // reaches 950 ms and takes in the ninth, at 900.
  Clock::advance(millis(850));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(controller->PollingDetect_wrongRouteCount_Headphone(), 8);
  Clock::advance(millis(100));
  EXPECT_EQ(events, std::vector<int>{202});
  EXPECT_EQ(controller->PollingDetect_wrongRouteCount_Headphone(), 0);
  // Raising 202 also drops the initialized state, although polling goes on, as the second 202
  // below shows.
  EXPECT_FALSE(AE1_AudioController::magRecorderHasAudioSessionInitialized());
  Clock::advance(millis(800));  // the count starts over
  EXPECT_EQ(events, std::vector<int>{202});
  Clock::advance(millis(100));
  EXPECT_EQ(events, (std::vector<int>{202, 202}));
}

TEST_F(AudioControllerTest, UnreadableRouteRaises202AndKeepsPolling) {
  controller->setupAudioSession();
  controller->setDetectDeviceChange(true);
  session().faults().routeQuery = true;
  Clock::advance(millis(100));
  // A failed route query raises 202 at the first poll, without the count to nine that a headphone
  // without microphone needs.
  EXPECT_EQ(events, std::vector<int>{202});
  session().faults().routeQuery = false;
  platform::VirtualHeadsetJack jack;
  jack.setPlugged(true);
  Clock::advance(millis(200));
  // Only the latest code is checked, so the test does not fix what else may be raised while the
  // route recovers.
  EXPECT_EQ(events.back(), 401);
}

TEST_F(AudioControllerTest, NoPollingWithoutDetection) {
  platform::VirtualHeadsetJack jack;
  controller->setupAudioSession();
  controller->setDetectDeviceChange(false);
  jack.setPlugged(true);
  // Far longer than the 100 ms poll period, so a poll left running would have noticed the plug,
  // and likewise the unplug below.
  Clock::advance(millis(1000));
  jack.setPlugged(false);
  Clock::advance(millis(1000));
  EXPECT_TRUE(events.empty());
}

TEST_F(AudioControllerTest, VolumeIsEnforcedOnlyWhenTheFirstDecimalDiffers) {
  // 0.85 against 0.5 differs in the first decimal (8 and 5) and is corrected; 0.85 against 0.82
  // shares the 8 and is left alone. A required volume of 0.0 never mutes the hardware. Where no
  // correction is due, expected equals hardware.
  const struct {
    const char* name;
    double required;
    float hardware;
    bool background;
    bool adjustInBackground;
    float expected;
  } cases[] = {
      {"corrected", 0.85, 0.5f, false, false, 0.85f},
      {"same first decimal", 0.85, 0.82f, false, false, 0.82f},
      {"zero never", 0.0, 0.5f, false, false, 0.5f},
      {"background", 0.85, 0.5f, true, false, 0.5f},
      {"background allowed", 0.85, 0.5f, true, true, 0.85f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AE1_AudioController vc;
    session().setHardwareOutputVolume(c.hardware);
    if (c.background) platform::Application::enterBackground();
    vc.enableVolumeAdjustInBackground(c.adjustInBackground);
    vc.setupAudioVolume(c.required);
    vc.startPollingUpdateAudioVolume();
    // The clock has not moved since polling started, so the first correction is made by the start
    // call itself.
    EXPECT_FLOAT_EQ(session().hardwareOutputVolume(), c.expected);
    vc.stopPollingUpdateAudioVolume();
    // Returns the application to its initial state, or a background case would carry over into the
    // next one.
    platform::Application::reset();
  }
}

TEST_F(AudioControllerTest, VolumePollingRestoresEveryPointTwoSeconds) {
  controller->setupAudioVolume(0.85);
  controller->startPollingUpdateAudioVolume();
  // Changed after the start, because starting corrects the volume at once. The volume is still 0.3
  // at 150 ms and is restored by the poll at 200, inside the step to 210.
  session().setHardwareOutputVolume(0.3f);
  Clock::advance(millis(150));
  EXPECT_FLOAT_EQ(session().hardwareOutputVolume(), 0.3f);
  Clock::advance(millis(60));
  EXPECT_FLOAT_EQ(session().hardwareOutputVolume(), 0.85f);
  controller->stopPollingUpdateAudioVolume();
  session().setHardwareOutputVolume(0.3f);
  Clock::advance(millis(1000));
  EXPECT_FLOAT_EQ(session().hardwareOutputVolume(), 0.3f);
}

TEST_F(AudioControllerTest, InterruptionEvents) {
  controller->setupAudioSession();
  controller->activateAudioSession();
  session().beginInterruption();
  EXPECT_TRUE(controller->isAudioBeingInterrupted());
  EXPECT_FALSE(session().isActive());
  session().endInterruption();
  EXPECT_FALSE(controller->isAudioBeingInterrupted());
  // The test does not activate the session again; the end of the interruption brings it back.
  EXPECT_TRUE(session().isActive());
  // The beginning raises 103 and then 101, the end raises 102.
  EXPECT_EQ(events, (std::vector<int>{103, 101, 102}));
}

// A released controller is never called back; its successor receives the interruptions.
TEST_F(AudioControllerTest, InterruptionsReachTheLiveController) {
  controller->setupAudioSession();
  controller.reset();
  session().beginInterruption();  // no controller: the session just becomes inactive
  session().endInterruption();
  AE1_AudioController next;
  std::vector<int> seen;
  next.addObserver([&](const std::string&, int code) { seen.push_back(code); });
  next.setupAudioSession();
  session().beginInterruption();
  // No 102, since this interruption is not ended. The new controller was set up but never
  // activated, and still receives both codes.
  EXPECT_EQ(seen, (std::vector<int>{103, 101}));
}

TEST_F(AudioControllerTest, MicrophonePermission) {
  // Denial counts only where the permission request is supported, and an undetermined permission
  // is taken as allowed. One controller answers all the rows, so its answer must follow the
  // session's current state and not an earlier result.
  const struct {
    platform::RecordPermission permission;
    bool supported;
    bool expected;
  } cases[] = {{platform::RecordPermission::Granted, true, true},
               {platform::RecordPermission::Denied, true, false},
               {platform::RecordPermission::Undetermined, true, true},
               {platform::RecordPermission::Denied, false, true}};
  for (const auto& c : cases) {
    session().setRecordPermission(c.permission);
    session().setRecordPermissionRequestSupported(c.supported);
    EXPECT_EQ(controller->isAllowMicrophoneUsage(), c.expected);
  }
  session().answerRecordPermission(false);  // the late answer lands safely
}

TEST_F(AudioControllerTest, VolumeOverlayIsHiddenOnceOnTheMainThread) {
  controller->hideSystemVolumePopup();
  controller->hideSystemVolumePopup();
  // Nothing happens during the calls themselves; the work waits in the queue until runUntilIdle,
  // and two requests yield a single view.
  EXPECT_TRUE(session().hiddenVolumeViews().empty());
  Clock::runUntilIdle();
  const auto views = session().hiddenVolumeViews();
  // An assertion that stops the test, because the lines below index the first element.
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].x, -2000);
  EXPECT_DOUBLE_EQ(views[0].alpha, 0.1);
  EXPECT_FALSE(views[0].userInteractionEnabled);
}

}  // namespace
}  // namespace lumo::rivar
