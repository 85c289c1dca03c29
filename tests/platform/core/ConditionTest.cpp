#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Condition.h"
#include "platform/core/RunLoop.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

class ConditionTest : public testing::LumoTest {
 protected:
  std::mutex mutex;
  Condition cond;
  bool ready = false;  // guarded by mutex
};

// A worker blocks in a timed wait the way a reader command waits for its reply.
TEST_F(ConditionTest, TimedWaitOnAWorkerEndsOnVirtualTime) {
  RunLoopThread worker("reader");
  std::atomic<int> outcome{-1};
  MonoTime t0 = Clock::now();
  std::atomic<int64_t> endedAtMs{-1};
  worker.loop().post([&] {
    std::unique_lock lock(mutex);
    outcome = cond.waitFor(lock, seconds(190), [&] { return ready; }) ? 1 : 0;
    endedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  });
  Clock::advance(seconds(189));
  EXPECT_EQ(outcome.load(), -1);
  Clock::advance(seconds(1));
  EXPECT_EQ(outcome.load(), 0);
  EXPECT_EQ(endedAtMs.load(), 190000);
}

TEST_F(ConditionTest, NotifyEndsTheWaitBeforeItsDeadline) {
  RunLoopThread worker("reader");
  std::atomic<int> outcome{-1};
  worker.loop().post([&] {
    std::unique_lock lock(mutex);
    outcome = cond.waitFor(lock, seconds(3), [&] { return ready; }) ? 1 : 0;
  });
  Clock::advance(seconds(1));
  {
    std::lock_guard lock(mutex);
    ready = true;
  }
  cond.notifyOne();
  Clock::runUntilIdle();
  EXPECT_EQ(outcome.load(), 1);
}

// The main thread is the one that moves virtual time: its own timed waits end by themselves
// once nothing else can happen, after the due work of other threads has run.
TEST_F(ConditionTest, MainThreadTimedWaitMovesVirtualTime) {
  RunLoopThread worker("w");
  MonoTime t0 = Clock::now();
  worker.loop().postDelayed(seconds(2), [&] {
    std::lock_guard lock(mutex);
    ready = true;
    cond.notifyAll();
  });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cond.waitFor(lock, seconds(5), [&] { return ready; }));
  }
  EXPECT_EQ(Clock::now() - t0, seconds(2));

  std::unique_lock lock(mutex);
  ready = false;
  EXPECT_FALSE(cond.waitFor(lock, seconds(5), [&] { return ready; }));
  EXPECT_EQ(Clock::now() - t0, seconds(7));
}

TEST_F(ConditionTest, WaitOnAPlainThreadIsWokenByAdvance) {
  std::atomic<bool> result{true};
  std::atomic<bool> finished{false};
  Event started;
  std::thread t([&] {
    std::unique_lock lock(mutex);
    started.signal();
    result = cond.waitFor(lock, seconds(30), [&] { return ready; });
    finished = true;
  });
  ASSERT_TRUE(started.waitForRealTime(seconds(10)));
  // The thread may not have reached its wait yet; once it has, advancing ends it.
  while (!finished.load()) Clock::advance(seconds(30));
  t.join();
  EXPECT_FALSE(result.load());
}

TEST_F(ConditionTest, EventSignalAndTimedWait) {
  Event e;
  EXPECT_FALSE(e.isSignalled());
  MonoTime t0 = Clock::now();
  EXPECT_FALSE(e.waitFor(seconds(3)));  // main thread: virtual time moves to the deadline
  EXPECT_EQ(Clock::now() - t0, seconds(3));
  e.signal();
  EXPECT_TRUE(e.waitFor(seconds(3)));
  e.wait();
  e.reset();
  EXPECT_FALSE(e.isSignalled());
}

TEST_F(ConditionTest, RealTimeSafetyNetLeavesVirtualTimeAlone) {
  Event e;
  MonoTime t0 = Clock::now();
  EXPECT_FALSE(e.waitForRealTime(millis(1)));
  EXPECT_EQ(Clock::now(), t0);
  RunLoopThread worker("w");
  worker.loop().post([&] { e.signal(); });
  EXPECT_TRUE(e.waitForRealTime(seconds(10)));
}

TEST_F(ConditionTest, RealClockTimedWait) {
  Clock::useReal();
  std::unique_lock lock(mutex);
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(cond.waitFor(lock, millis(10), [&] { return ready; }));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace lumo::platform
