/*
 * Exercises run loops on the test thread and on worker threads: posts, delayed calls, timers,
 * nested runs and blocking calls between threads. Apart from one test on the real clock, time is
 * virtual and moves when the test advances it or when a run on the main loop has nothing left to
 * do but wait. Tasks report into a locked journal or into locals, which are read once the clock or
 * loop call has returned. The exact order of events is therefore part of what is checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Condition.h"
#include "platform/core/RunLoop.h"
#include "support/LumoTest.h"

namespace lumo::platform {
namespace {

// Records events from any thread.
class Journal {
 public:
  void add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::vector<std::string> events() const {
    // Returns a copy made under the lock, so the caller can compare it while workers go on adding.
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

class RunLoopTest : public testing::LumoTest {
 protected:
  RunLoop& main() { return RunLoop::main(); }
  Journal journal;
};

TEST_F(RunLoopTest, MainLoopBelongsToTestThread) {
  EXPECT_TRUE(RunLoop::isMainThread());
  EXPECT_EQ(&RunLoop::current(), &main());
  EXPECT_EQ(main().threadId(), std::this_thread::get_id());
  RunLoopThread worker("w");
  bool onWorkerIsMain = true;
  // Passing true waits for the task, so the flag is settled when it is read. It starts as true, so
  // the task has to have changed it.
  worker.loop().perform([&] { onWorkerIsMain = RunLoop::isMainThread(); }, true);
  EXPECT_FALSE(onWorkerIsMain);
}

TEST_F(RunLoopTest, PostsRunInOrderOnlyWhenTheLoopRuns) {
  main().post([&] { journal.add("a"); });
  // A zero delay takes its place in line with the posts and is not put behind them.
  main().postDelayed(Duration::zero(), [&] { journal.add("b"); });
  main().post([&] {
    journal.add("c");
    // Queued while the loop is already draining, so it lands behind "d", yet still counts among
    // the five tasks of this one runReady.
    main().post([&] { journal.add("e"); });
  });
  main().post([&] { journal.add("d"); });
  EXPECT_TRUE(journal.events().empty());
  EXPECT_EQ(main().runReady(), 5);
  EXPECT_EQ(journal.events(), (Events{"a", "b", "c", "d", "e"}));
}

TEST_F(RunLoopTest, DelayedCallsFireInDeadlineOrderAcrossLoops) {
  RunLoopThread w1("w1");
  RunLoopThread w2("w2");
  struct Case {
    RunLoop* loop;
    int ms;
    std::string name;
  } cases[] = {{&w2.loop(), 300, "w2@300"}, {&main(), 100, "main@100"},  {&w1.loop(), 200, "w1@200"},
               {&w1.loop(), 50, "w1@50"},   {&w2.loop(), 150, "w2@150"}, {&main(), 250, "main@250"}};
  // The name is copied into the task, since it runs long after this loop variable has moved on.
  for (auto& c : cases) c.loop->postDelayed(millis(c.ms), [this, n = c.name] { journal.add(n); });

  // One millisecond short of the earliest deadline. The next step brings the total to exactly 300,
  // so a deadline equal to the new time must fire as well.
  Clock::advance(millis(49));
  EXPECT_TRUE(journal.events().empty());
  Clock::advance(millis(251));
  EXPECT_EQ(journal.events(), (Events{"w1@50", "main@100", "w2@150", "w1@200", "main@250", "w2@300"}));
}

TEST_F(RunLoopTest, WorkScheduledByFiredWorkRunsWithinTheSameAdvance) {
  RunLoopThread worker("w");
  MonoTime t0 = Clock::now();
  worker.loop().postDelayed(seconds(1), [&] {
    journal.add("worker@1");
    // The delay counts from the second at which the worker's task fires, not from the end of the
    // advance: 1 + 1 gives 2, well within the 5. Counted from the end, it would fall due at 6 and
    // not run.
    main().postDelayed(seconds(1), [&] {
      journal.add("main@2");
      worker.loop().post([&] { journal.add("worker-post"); });
    });
  });
  Clock::advance(seconds(5));
  EXPECT_EQ(journal.events(), (Events{"worker@1", "main@2", "worker-post"}));
  EXPECT_EQ(Clock::now() - t0, seconds(5));
}

TEST_F(RunLoopTest, CancelReachesOnlyTheSchedulingLoop) {
  RunLoopThread worker("w");
  int target = 0;
  int other = 0;
  main().postDelayed(
      seconds(1), [&] { journal.add("main-check"); }, &target, "check");
  main().postDelayed(
      seconds(1), [&] { journal.add("main-send"); }, &target, "send");
  main().postDelayed(
      seconds(1), [&] { journal.add("main-other"); }, &other, "check");
  worker.loop().postDelayed(
      seconds(1), [&] { journal.add("worker-check"); }, &target, "check");

  // Target, key and loop must all match. "main-send" has another key, "main-other" another target
  // and "worker-check" sits on another loop, so three of the four calls survive.
  main().cancel(&target, "check");
  Clock::advance(seconds(2));
  EXPECT_EQ(journal.events().size(), 3u);
  auto ev = journal.events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "main-check"), 0);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "worker-check"), 1);

  // An empty key cancels all of the target's calls on that loop, from another thread too.
  main().postDelayed(
      seconds(1), [&] { journal.add("x"); }, &target, "a");
  main().postDelayed(
      seconds(1), [&] { journal.add("y"); }, &target, "b");
  // Waits for the worker, so the cancel is complete before the clock moves. The count staying at 3
  // shows that neither "x" nor "y" ran.
  worker.loop().perform([&] { main().cancel(&target); }, true);
  Clock::advance(seconds(2));
  EXPECT_EQ(journal.events().size(), 3u);
}

TEST_F(RunLoopTest, CancelFromATaskOnTheLoopStopsAPendingCall) {
  int self = 0;
  main().postDelayed(
      seconds(2), [&] { journal.add("late"); }, &self, "t");
  // Fires at 1 second and removes the call due at 2, while the clock is in the middle of a single
  // advance.
  main().postDelayed(
      seconds(1), [&] { main().cancel(&self, "t"); }, &self, "other");
  Clock::advance(seconds(3));
  EXPECT_TRUE(journal.events().empty());
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsScheduleUntilInvalidated) {
  int fires = 0;
  auto timer = main().scheduleTimer(seconds(1), true, [&](Timer& t) {
    // Invalidating from inside the callback stops the timer after seconds 1, 2 and 3, though the
    // advance goes on to 10.
    if (++fires == 3) t.invalidate();
  });
  Clock::advance(seconds(10));
  EXPECT_EQ(fires, 3);
  EXPECT_FALSE(timer->isValid());

  int oneShot = 0;
  auto once = main().scheduleTimer(seconds(1), false, [&](Timer&) { ++oneShot; });
  EXPECT_TRUE(once->isValid());
  Clock::advance(seconds(5));
  EXPECT_EQ(oneShot, 1);
  EXPECT_FALSE(once->isValid());
}

TEST_F(RunLoopTest, TimerFireNowKeepsTheRepeatingSchedule) {
  MonoTime t0 = Clock::now();
  std::vector<Duration> at;
  auto timer = main().scheduleTimer(seconds(2), true, [&](Timer&) { at.push_back(Clock::now() - t0); });
  Clock::advance(seconds(1));
  // Fired by hand at 1 second. The schedule is not shifted by it: the next firings come at 2 and
  // 4, not at 3 and 5.
  timer->fire();
  Clock::advance(seconds(3));
  EXPECT_EQ(at, (std::vector<Duration>{seconds(1), seconds(2), seconds(4)}));
  timer->invalidate();
  // An invalid timer ignores a manual fire, and the advance to 8 seconds passes the firings that
  // would have been due at 6 and 8.
  timer->fire();
  Clock::advance(seconds(4));
  EXPECT_EQ(at.size(), 3u);
}

TEST_F(RunLoopTest, TimerInvalidatedFromAnotherThreadNeverFires) {
  RunLoopThread worker("w");
  std::atomic<int> fires{0};
  TimerRef timer;
  // The timer is created on its own loop, and waiting for that makes the reference ready for use
  // on this thread.
  worker.loop().perform(
      [&] { timer = worker.loop().scheduleTimer(seconds(1), true, [&](Timer&) { ++fires; }); }, true);
  Clock::advance(seconds(2));
  EXPECT_EQ(fires.load(), 2);
  // Called from the test thread while the timer belongs to the worker. The five seconds that
  // follow would otherwise bring five more firings.
  timer->invalidate();
  Clock::advance(seconds(5));
  EXPECT_EQ(fires.load(), 2);
}

TEST_F(RunLoopTest, ReentrantSliceDeliversPostsAndTimers) {
  RunLoopThread worker("w");
  MonoTime t0 = Clock::now();
  main().post([&] {
    journal.add("outer-start");
    main().postDelayed(millis(500), [&] { journal.add("timer"); });
    worker.loop().post([&] { main().post([&] { journal.add("from-worker"); }); });
    // The nested run drains the same queue, so "queued-after-outer" runs inside the outer task
    // although it was posted behind it. The worker's answer needs no time to pass and comes next,
    // then the timer at 500 ms, and the outer task goes on at 1 second.
    main().runFor(seconds(1));
    journal.add("outer-end");
  });
  main().post([&] { journal.add("queued-after-outer"); });
  Clock::runUntilIdle();
  EXPECT_EQ(journal.events(),
            (Events{"outer-start", "queued-after-outer", "from-worker", "timer", "outer-end"}));
  EXPECT_EQ(Clock::now() - t0, seconds(1));
}

TEST_F(RunLoopTest, RunUntilReturnsWhenDoneOrOnVirtualTimeOut) {
  RunLoopThread worker("w");
  MonoTime t0 = Clock::now();
  bool done = false;
  // The worker hands the write over to the main loop, so the plain bool is touched by one thread
  // only.
  worker.loop().postDelayed(seconds(3), [&] { main().post([&] { done = true; }); });
  // Nobody advances the clock here: runUntil on the main loop moves it by itself and stops at the
  // 3 seconds where the condition holds. The second call never succeeds and uses its whole limit,
  // so 3 + 190 gives 193.
  EXPECT_TRUE(main().runUntil([&] { return done; }, seconds(190)));
  EXPECT_EQ(Clock::now() - t0, seconds(3));

  EXPECT_FALSE(main().runUntil([] { return false; }, seconds(190)));
  EXPECT_EQ(Clock::now() - t0, seconds(193));
}

TEST_F(RunLoopTest, RunUntilOnWorkerWaitsForVirtualTime) {
  RunLoopThread worker("w");
  std::atomic<bool> result{true};
  std::atomic<bool> finished{false};
  worker.loop().post([&] {
    // On a worker the same call does not move the clock but waits for the test to do so: still
    // waiting at 9 seconds, timed out at 10. The result starts as true, so the false has to come
    // from the time-out.
    result = RunLoop::current().runUntil([] { return false; }, seconds(10));
    finished = true;
  });
  Clock::advance(seconds(9));
  EXPECT_FALSE(finished.load());
  Clock::advance(seconds(1));
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(result.load());
}

TEST_F(RunLoopTest, ExternalWorkHoldsImplicitTimeButNotAdvance) {
  MonoTime t0 = Clock::now();
  bool timedOut = false;
  main().postDelayed(seconds(60), [&] { timedOut = true; });
  std::atomic<bool> replied{false};
  // While this object lives, runUntil may not skip ahead to the next deadline. Without it the loop
  // could jump to the 60-second call before the peer, which answers in real time, has replied.
  auto work = std::make_unique<ExternalWork>();
  Event asked;
  std::thread peer([&] {  // a real peer outside the run loops, answering when asked
    if (asked.waitForRealTime(seconds(10))) replied = true;  // no post: runUntil polls
  });
  // Signalled from a task, so the peer can only reply once runUntil is really running the loop.
  main().post([&] { asked.signal(); });
  EXPECT_TRUE(main().runUntil([&] { return replied.load(); }, seconds(100)));
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(Clock::now(), t0);
  peer.join();
  // An explicit advance is not held back, even though the external work is still pending.
  Clock::advance(seconds(60));
  EXPECT_TRUE(timedOut);
  work.reset();
  EXPECT_EQ(Clock::pendingExternalWork(), 0);
}

TEST_F(RunLoopTest, PerformAndWaitRunsInlineOnTheCurrentThread) {
  std::vector<std::string> order;
  main().post([&] { order.push_back("queued"); });
  // Called on the loop's own thread, a waiting perform runs at once and overtakes what is queued.
  // Queuing it and then waiting would leave the thread waiting for itself.
  main().perform([&] { order.push_back("inline"); }, true);
  EXPECT_EQ(order, (std::vector<std::string>{"inline"}));
  main().perform([&] { order.push_back("later"); }, false);
  main().runReady();
  EXPECT_EQ(order, (std::vector<std::string>{"inline", "queued", "later"}));
}

TEST_F(RunLoopTest, PerformAndWaitAcrossThreadsBothWays) {
  RunLoopThread worker("w");
  std::thread::id ranOn;
  worker.loop().perform([&] { ranOn = std::this_thread::get_id(); }, true);
  EXPECT_EQ(ranOn, worker.loop().threadId());

  // The worker waits for the main loop while the test drives time: no deadlock.
  std::atomic<int> seen{0};
  // The worker blocks until the main loop has run the task, while the test thread is inside the
  // advance. The advance therefore has to run main-loop work too, or neither side could go on.
  worker.loop().postDelayed(seconds(1), [&] { main().perform([&] { seen = 42; }, true); });
  Clock::advance(seconds(1));
  EXPECT_EQ(seen.load(), 42);
}

TEST_F(RunLoopTest, PerformAndWaitOnAStoppedLoopReturns) {
  auto worker = std::make_unique<RunLoopThread>("w");
  RunLoop& loop = worker->loop();
  // The thread is stopped but its object kept, so the loop reference remains valid for the calls
  // below.
  worker->stop();
  bool ran = false;
  // No thread is left to run the task, so the call must give up and not wait for it. Delayed calls
  // to the stopped loop are dropped likewise.
  loop.perform([&] { ran = true; }, true);
  EXPECT_FALSE(ran);
  loop.postDelayed(seconds(1), [&] { ran = true; });
  Clock::advance(seconds(2));
  EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, StopEndsTheInnermostRun) {
  main().post([&] {
    journal.add("inner");
    main().stop();
  });
  main().run();  // virtual clock, main thread: returns after the stop
  EXPECT_EQ(journal.events(), (Events{"inner"}));
}

TEST_F(RunLoopTest, LoopThreadStoppedFromItsOwnTaskEndsCleanly) {
  auto* worker = new RunLoopThread("self-stopping");
  Event done;
  worker->loop().post([&] {
    // The destructor runs on the very thread it is meant to end, and a thread cannot join itself.
    // The task uses its captures again on the next line, so the running closure must outlive the
    // deleted object.
    delete worker;
    done.signal();
  });
  EXPECT_TRUE(done.waitForRealTime(seconds(10)));
  Clock::runUntilIdle();
}

TEST_F(RunLoopTest, RealClockRunForDeliversTimers) {
  Clock::useReal();
  bool fired = false;
  main().postDelayed(millis(5), [&] { fired = true; });
  // These are real milliseconds: the 30 leave room for the call due after 5.
  main().runFor(millis(30));
  EXPECT_TRUE(fired);
  RunLoopThread worker("w");
  Event e;
  worker.loop().postDelayed(millis(5), [&] { e.signal(); });
  // The test thread only waits here, so the worker's loop has to time its own call.
  EXPECT_TRUE(e.waitFor(seconds(10)));
}

TEST_F(RunLoopTest, ResetDropsPendingMainWorkAndTimers) {
  RunLoopThread worker("w");
  bool ran = false;
  main().post([&] { ran = true; });
  main().postDelayed(seconds(1), [&] { ran = true; });
  worker.loop().postDelayed(seconds(1), [&] { ran = true; });
  auto timer = worker.loop().scheduleTimer(seconds(1), true, [&](Timer&) { ran = true; });
  // The reset reaches past the main loop: the worker's delayed call is dropped and its timer made
  // invalid as well. The 5 seconds that follow pass every deadline set above.
  Environment::resetForTest();
  Clock::advance(seconds(5));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(timer->isValid());
}

}  // namespace
}  // namespace lumo::platform
