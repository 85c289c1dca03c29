/*
 * Drives the shared headset listener through plug and pull events and checks the volume it sets
 * and what it tells its delegate. Most tests use a scripted route that records category, listeners
 * and volume changes; the last two put the real adapter over the platform audio session instead. A
 * route has to be installed before the listener is asked for, since the listener sets the category
 * and registers on it. Events raised on another thread reach the delegate only once the main
 * thread's pending work is run.
 */
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "foundation/services/HeadsetListener.h"
#include "platform/core/Clock.h"
#include "platform/core/Device.h"
#include "platform/core/RunLoop.h"
#include "support/LumoTest.h"

using namespace lumo;

namespace {

// Keeps the plug states in order of arrival, true for in and false for out, so a test can compare
// the whole sequence at once.
struct Recorder : HeadsetListenerDelegate {
  std::vector<bool> calls;
  void headsetListenerPlugIn(bool in) override { calls.push_back(in); }
};
// Overrides nothing, which shows that a delegate may leave the operation out.
struct Silent : HeadsetListenerDelegate {};

class HeadsetListenerTest : public lumo::testing::LumoTest {
 protected:
  // Runs before the test body, so the listener obtained there finds this route in place.
  void SetUp() override {
    LumoTest::SetUp();
    route = std::make_shared<ScriptedHeadsetAudioRoute>();
    HeadsetAudioRoute::install(route);
  }
  void setVersion(const char* v) {
    platform::DeviceValues d;
    d.systemVersion = v;
    platform::Device::override(d);
  }
  std::shared_ptr<ScriptedHeadsetAudioRoute> route;
};

}  // namespace

TEST_F(HeadsetListenerTest, StartSetsPlaybackAndListens) {
  auto& l = HeadsetListener::sharedHeadsetListener();
  EXPECT_EQ(&l, &HeadsetListener::sharedHeadsetListener());
  EXPECT_TRUE(route->categoryIsPlayback());
  EXPECT_EQ(route->listenerCount(), 1u);
  EXPECT_FLOAT_EQ(l.defaultMaxVolume(), 1.0f);
  EXPECT_FLOAT_EQ(l.defaultMinVolume(), 0.3f);
}

TEST_F(HeadsetListenerTest, PlugAndPullSetVolumeThenTellTheDelegate) {
  auto& l = HeadsetListener::sharedHeadsetListener();
  auto d = std::make_shared<Recorder>();
  l.setDelegate(d);
  route->plug();
  route->unplug();
  // None of these three may count: two carry a reason that is neither a new nor a lost device, and
  // the third has a fitting reason but the wrong property.
  route->notify(HeadsetAudioProperty::RouteChange, kRouteChangeReasonCategoryChange);
  route->notify(HeadsetAudioProperty::RouteChange, 7);
  route->notify(HeadsetAudioProperty::InputAvailable, kRouteChangeReasonNewDeviceAvailable);
  EXPECT_EQ(d->calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(route->volumeChanges(), (std::vector<float>{1.0f, 0.3f}));
}

TEST_F(HeadsetListenerTest, DelegateWithoutTheOperationOrGoneStillMovesVolume) {
  auto& l = HeadsetListener::sharedHeadsetListener();
  auto silent = std::make_shared<Silent>();
  l.setDelegate(silent);
  route->plug();
  {
    // The listener does not keep its delegate alive: this one ends with the block, so the pull
    // finds no delegate yet still lowers the volume.
    auto gone = std::make_shared<Recorder>();
    l.setDelegate(gone);
  }
  route->unplug();
  EXPECT_EQ(route->volumeChanges().size(), 2u);
  EXPECT_FALSE(l.delegate());
}

TEST_F(HeadsetListenerTest, RouteChangesFromAnotherThreadReachTheMainThreadInOrder) {
  auto& l = HeadsetListener::sharedHeadsetListener();
  auto d = std::make_shared<Recorder>();
  l.setDelegate(d);
  {
    platform::RunLoopThread audio("audio");
    audio.loop().perform(
        [this] {
          route->plug();
          route->unplug();
          route->plug();
        },
        true);
  }
  // The events have been raised by now, but the delegate has heard nothing; running the clock on
  // this thread delivers them in the order they were raised.
  EXPECT_TRUE(d->calls.empty());
  platform::Clock::runUntilIdle();
  EXPECT_EQ(d->calls, (std::vector<bool>{true, false, true}));
}

TEST_F(HeadsetListenerTest, PresentDeviceTest) {
  // From 7.0 on the ports decide and the route name is ignored, as "Whatever" with a headset
  // microphone shows. On 6.1 the name decides, so a headphone port under "SpeakerAndMicrophone"
  // gives false.
  struct Case {
    const char* version;
    const char* route;
    std::vector<std::string> ports;
    bool present;
  } cases[] = {
      {"7.0", "SpeakerAndMicrophone", {kAudioPortBuiltInSpeaker}, false},
      {"7.0", "HeadsetInOut", {kAudioPortHeadphones}, true},
      {"8.1", "Whatever", {kAudioPortBuiltInReceiver, kAudioPortHeadsetMic}, true},
      {"6.1", "HeadsetInOut", {}, true},
      {"6.1", "HeadphonesAndMicrophone", {}, true},
      {"6.1", "Headphone", {}, true},
      {"6.1", "Headset", {}, true},
      {"6.1", "SpeakerAndMicrophone", {kAudioPortHeadphones}, false},
  };
  for (const auto& c : cases) {
    setVersion(c.version);
    route->setRoute(c.route, c.ports);
    EXPECT_EQ(HeadsetListener::hasHeadphone(), c.present) << c.version << " " << c.route;
  }
}

TEST_F(HeadsetListenerTest, CategoryFailureIsIgnored) {
  route->setCategoryFails(true);
  HeadsetListener::sharedHeadsetListener();
  // The listener registers for route changes even when setting the playback category fails.
  EXPECT_EQ(route->listenerCount(), 1u);
}

namespace {

// Plugs and pulls over the platform audio session, which a reader initialises either before the
// listener is made or (as in the application, where the first reader starts after the reader
// manager made the listener) only later: each one is heard either way.
void plugsAndPullsOverTheAudioSession(bool initialisedFirst) {
  auto& session = platform::AudioSession::shared();
  // The session starts on the speaker before the listener exists, so this first route is not
  // reported as a change.
  session.setRoute(platform::kRouteSpeakerAndMicrophone);
  if (initialisedFirst) {
    ASSERT_EQ(session.initialize(nullptr, nullptr), platform::kAudioOK);
  }
  HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
  auto& l = HeadsetListener::sharedHeadsetListener();
  if (initialisedFirst) {
    EXPECT_EQ(session.category(), platform::AudioSessionCategory::MediaPlayback);
  }
  auto d = std::make_shared<Recorder>();
  l.setDelegate(d);
  EXPECT_FALSE(HeadsetListener::hasHeadphone());
  session.setRoute(platform::kRouteHeadsetInOut);
  EXPECT_TRUE(HeadsetListener::hasHeadphone());
  EXPECT_FLOAT_EQ(session.applicationMusicPlayerVolume(), 1.0f);
  session.setRoute(platform::kRouteHeadphone);  // still a headset: nothing to tell
  if (!initialisedFirst) {
    // Initialising in the middle of the sequence must neither lose the next pull nor report an
    // earlier plug again.
    ASSERT_EQ(session.initialize(nullptr, nullptr), platform::kAudioOK);  // a reader starts
  }
  session.setRoute(platform::kRouteReceiverAndMicrophone);
  EXPECT_FLOAT_EQ(session.applicationMusicPlayerVolume(), 0.3f);
  session.setRoute(platform::kRouteHeadsetInOut);
  // Four route changes give three calls, because moving from one headset route to another is
  // silent.
  EXPECT_EQ(d->calls, (std::vector<bool>{true, false, true}));
  HeadsetListener::sharedHeadsetListener();
  HeadsetAudioRoute::reset();  // the adapter leaves the session
  EXPECT_EQ(session.listenerCount(platform::AudioSessionProperty::AudioRouteChange), 0u);
  // The adapter may hold a property listener or a route observer on the session; both counts must
  // fall to zero.
  EXPECT_EQ(session.routeObserverCount(), 0u);
}

}  // namespace

TEST_F(HeadsetListenerTest, OverTheAudioSessionRouteChangesBecomePlugAndPull) {
  plugsAndPullsOverTheAudioSession(true);
}

TEST_F(HeadsetListenerTest, OverTheAudioSessionPlugsAndPullsAreHeardBeforeAReaderInitialisesIt) {
  plugsAndPullsOverTheAudioSession(false);
}
