// The scheduler behind run loops, timers, timed waits and the virtual clock.
//
// One process-wide mutex guards every loop's queue and timers, the record of every thread that
// runs a loop or waits, and the virtual instant. That keeps "is everybody idle?" a simple question
// asked under one lock. User code (tasks, timer callbacks, predicates, task destructors) never
// runs with the mutex held.
//
// Under the virtual clock a thread never wakes for time by itself: a driver (a thread inside
// Clock::advance/runUntilIdle, or the main thread waiting in its run loop or in a condition) moves
// the instant to the next pending deadline once every other thread is quiet, wakes everyone, and
// waits for them to be quiet again.
#include "platform/core/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/BackgroundWork.h"
#include "platform/core/Condition.h"
#include "platform/core/RunLoopActivity.h"

namespace lumo::platform {

namespace rt {

enum class WaitKind {
  None,       // running (or not tracked)
  LoopIdle,   // waiting in its own loop for work, a stop or (optionally) a deadline
  UntilIdle,  // a driver waiting for the other threads; wakes for its own loop's work too
  Cond,       // blocked in a Condition wait
};

struct ThreadRec {
  std::condition_variable cv;
  RunLoop::Impl* loop = nullptr;
  int driveDepth = 0;   // inside run functions of its loop (or Clock drivers): busy unless waiting
  int driverDepth = 0;  // inside Clock::advance / runUntilIdle / advanceToNext
  WaitKind wait = WaitKind::None;
  std::optional<MonoTime> deadline;  // LoopIdle / Cond (platform clock)
  const void* cond = nullptr;
  bool woken = false;
  bool realTimeWait = false;
};

struct TimerKey {
  MonoTime at;
  uint64_t seq;
  bool operator<(const TimerKey& o) const { return at != o.at ? at < o.at : seq < o.seq; }
};

struct TimerImpl;

struct TimerEntry {
  RunLoop::Task task;
  const void* target = nullptr;
  std::string key;
  std::shared_ptr<TimerImpl> timer;  // set for scheduleTimer timers
};

struct QueueItem {
  MonoTime ready;
  uint64_t seq;
  RunLoop::Task task;
};

// Work taken from a loop, run without the lock.
struct Item {
  RunLoop::Task task;
  std::shared_ptr<TimerImpl> timer;
};

struct Garbage {
  std::vector<RunLoop::Task> tasks;
  std::vector<TimerEntry> entries;
  std::deque<QueueItem> queue;
};

struct Sched {
  std::mutex m;
  std::condition_variable idleCv;  // drivers wait here; every change of who is quiet notifies it
  std::vector<ThreadRec*> threads;
  std::vector<RunLoop::Impl*> loops;
  uint64_t seq = 0;
  int external = 0;
  int background = 0;  // of `external`, the work nobody waits for
  std::atomic<RunLoop*> mainLoop{nullptr};
  std::atomic<std::thread::id> mainId{};
};

Sched& sched() {
  static Sched* s = new Sched;  // never destroyed: threads may outlive static destruction
  return *s;
}

}  // namespace rt

struct RunLoop::Impl {
  RunLoop* self = nullptr;
  std::string name;
  std::atomic<std::thread::id> tid{};
  rt::ThreadRec* owner = nullptr;
  std::deque<rt::QueueItem> queue;
  std::map<rt::TimerKey, rt::TimerEntry> timers;
  int runDepth = 0;  // run(), runFor(), runUntil() in progress (stop() applies to them)
  bool stopRequested = false;
  bool terminated = false;
  bool dead = false;  // its thread is gone: posts are dropped
};

namespace rt {

struct TimerImpl final : Timer, std::enable_shared_from_this<TimerImpl> {
  RunLoop::Impl* loop = nullptr;  // guarded by the scheduler mutex
  std::optional<TimerKey> at;     // where it sits in loop->timers
  std::atomic<bool> valid{true};
  Duration interval{};
  bool repeats = false;
  std::function<void(Timer&)> callback;

  void invalidate() override {
    auto keep = shared_from_this();
    std::optional<TimerEntry> dropped;
    {
      std::lock_guard g(sched().m);
      valid = false;
      if (loop && at) {
        auto it = loop->timers.find(*at);
        if (it != loop->timers.end()) {
          dropped = std::move(it->second);
          loop->timers.erase(it);
        }
      }
      at.reset();
    }
  }
  bool isValid() const override { return valid; }
  void fire() override {
    if (!valid) return;
    auto keep = shared_from_this();
    callback(*this);
    if (!repeats) invalidate();
  }
};

namespace {

struct ThreadData {
  ThreadRec* rec = nullptr;
  RunLoop* ownedLoop = nullptr;
  ~ThreadData();
};
thread_local ThreadData tls;

void registerRecLocked(ThreadRec* r) {
  sched().threads.push_back(r);
}

ThreadRec& thisRec() {
  if (!tls.rec) {
    auto* r = new ThreadRec;
    std::lock_guard g(sched().m);
    registerRecLocked(r);
    tls.rec = r;
  }
  return *tls.rec;
}

void moveOutLocked(RunLoop::Impl& L, Garbage& g, bool queue, bool timers) {
  if (queue) {
    for (auto& q : L.queue) g.tasks.push_back(std::move(q.task));
    L.queue.clear();
  }
  if (timers) {
    for (auto& [k, e] : L.timers) {
      if (e.timer) {
        e.timer->valid = false;
        e.timer->at.reset();
      }
      g.entries.push_back(std::move(e));
    }
    L.timers.clear();
  }
}

void wakeLocked(ThreadRec* r) {
  if (r) r->cv.notify_all();
  sched().idleCv.notify_all();
}

void wakeAllLocked() {
  for (auto* r : sched().threads) r->cv.notify_all();
  sched().idleCv.notify_all();
}

bool loopReadyLocked(const RunLoop::Impl& L, MonoTime now) {
  if (L.terminated || L.dead) return false;
  if (!L.queue.empty()) return true;
  return !L.timers.empty() && L.timers.begin()->first.at <= now;
}

// A quiet thread cannot make progress until someone else acts (or time moves).
bool busyLocked(const ThreadRec& r, MonoTime now) {
  switch (r.wait) {
    case WaitKind::None:
      return r.driveDepth > 0;
    case WaitKind::LoopIdle:
      if (r.deadline && now >= *r.deadline) return true;
      if (!r.loop) return false;
      return loopReadyLocked(*r.loop, now) || r.loop->stopRequested || r.loop->terminated;
    case WaitKind::UntilIdle:
      return r.loop && loopReadyLocked(*r.loop, now);
    case WaitKind::Cond:
      return r.woken || (!r.realTimeWait && r.deadline && now >= *r.deadline);
  }
  return false;
}

bool othersQuietLocked(const ThreadRec& me) {
  MonoTime now = Clock::now();
  for (auto* r : sched().threads)
    if (r != &me && busyLocked(*r, now)) return false;
  return true;
}

// The earliest deadline strictly after now: timers and delayed calls of every loop, timed waits.
std::optional<MonoTime> earliestAfterLocked(MonoTime now) {
  std::optional<MonoTime> best;
  auto consider = [&](MonoTime t) {
    if (t > now && (!best || t < *best)) best = t;
  };
  for (auto* L : sched().loops) {
    if (L->dead) continue;
    auto it = L->timers.upper_bound(TimerKey{now, std::numeric_limits<uint64_t>::max()});
    if (it != L->timers.end()) consider(it->first.at);
  }
  for (auto* r : sched().threads) {
    if (!r->deadline) continue;
    if ((r->wait == WaitKind::Cond && !r->woken && !r->realTimeWait) || r->wait == WaitKind::LoopIdle)
      consider(*r->deadline);
  }
  return best;
}

// Moves virtual time and wakes the threads that now have something to do.
void setVirtualNowLocked(MonoTime t) {
  if (t <= Clock::now()) return;
  detail::setVirtualNow(t);
  for (auto* r : sched().threads)
    if (busyLocked(*r, t)) r->cv.notify_all();
  sched().idleCv.notify_all();
}

// Takes the next ready item: the earliest of the queue front (by post time) and the first due
// timer (by deadline), ties broken by scheduling order.
std::optional<Item> takeReadyLocked(RunLoop::Impl& L) {
  if (L.terminated || L.dead) return std::nullopt;
  MonoTime now = Clock::now();
  bool haveQ = !L.queue.empty();
  auto it = L.timers.begin();
  bool haveT = it != L.timers.end() && it->first.at <= now;
  if (!haveQ && !haveT) return std::nullopt;
  bool pickTimer = haveT && (!haveQ || it->first < TimerKey{L.queue.front().ready, L.queue.front().seq});
  if (!pickTimer) {
    Item item{std::move(L.queue.front().task), nullptr};
    L.queue.pop_front();
    return item;
  }
  TimerKey key = it->first;
  TimerEntry entry = std::move(it->second);
  L.timers.erase(it);
  if (!entry.timer) return Item{std::move(entry.task), nullptr};
  auto t = entry.timer;
  t->at.reset();
  if (t->repeats && t->valid) {
    MonoTime next = addSaturated(key.at, t->interval);
    if (next <= now) next = addSaturated(now, t->interval);
    TimerKey nk{next, ++sched().seq};
    L.timers.emplace(nk, std::move(entry));
    t->at = nk;
  }
  return Item{{}, std::move(t)};
}

void runItem(Item& item) {
  if (item.timer) {
    auto& t = *item.timer;
    if (!t.valid) return;
    t.callback(t);
    if (!t.repeats) t.invalidate();
  } else if (item.task) {
    item.task();
  }
}

// Runs one ready item of L with the lock released. Returns false when nothing was ready.
bool runOneLocked(std::unique_lock<std::mutex>& g, RunLoop::Impl& L) {
  auto item = takeReadyLocked(L);
  if (!item) return false;
  g.unlock();
  runItem(*item);
  item.reset();  // destroys the task (and what it holds) without the lock
  g.lock();
  return true;
}

// Increments counters for a scope; restores them (taking the lock if needed) on every exit path.
struct DepthGuard {
  std::unique_lock<std::mutex>& g;
  int* a;
  int* b;
  DepthGuard(std::unique_lock<std::mutex>& lock, int* x, int* y) : g(lock), a(x), b(y) {
    if (a) ++*a;
    if (b) ++*b;
  }
  ~DepthGuard() {
    if (!g.owns_lock()) g.lock();
    if (a) --*a;
    if (b) --*b;
    sched().idleCv.notify_all();
  }
};

void waitReal(std::condition_variable& cv, std::unique_lock<std::mutex>& g, std::optional<MonoTime> until) {
  if (!until) {
    cv.wait(g);
    return;
  }
  auto limit = addSaturated(std::chrono::steady_clock::now(), std::chrono::hours(24));
  cv.wait_until(g, std::min(*until, limit));
}

// A run with a predicate re-checks it this often (real time) while it waits, so that a predicate
// on state changed outside the run loops (a peer's counter) is seen without a post.
constexpr auto kPredicatePoll = std::chrono::milliseconds(2);

// The driver's wait for the other threads (or its own loop's work).
void waitAsDriver(std::unique_lock<std::mutex>& g, ThreadRec& me, bool poll) {
  WaitKind prev = me.wait;
  me.wait = WaitKind::UntilIdle;
  sched().idleCv.notify_all();
  if (poll) {
    sched().idleCv.wait_for(g, kPredicatePoll);
  } else {
    sched().idleCv.wait(g);
  }
  me.wait = prev;
}

struct RunSpec {
  std::optional<MonoTime> end;
  const std::function<bool()>* done = nullptr;
  bool untilIdle = false;     // return once nothing is ready here and every other thread is quiet
  bool drives = false;        // may move virtual time
  bool explicitTime = false;  // moves time even while external work is pending
  bool honourStop = true;
};

bool isDriverThread(const ThreadRec& me) {
  return RunLoop::isMainThread() || me.driverDepth > 0;
}

// Runs loop L on its own thread (me) until it is asked to stop.
void runHere(RunLoop::Impl& L, ThreadRec& me, const RunSpec& spec) {
  auto& s = sched();
  std::unique_lock g(s.m);
  DepthGuard depth(g, &me.driveDepth, spec.honourStop ? &L.runDepth : nullptr);
  const bool poll = spec.done != nullptr;
  while (true) {
    if (L.terminated) break;
    if (spec.honourStop && L.stopRequested) {
      L.stopRequested = false;
      break;
    }
    if (spec.done) {
      g.unlock();
      bool d = (*spec.done)();
      g.lock();
      if (d) break;
    }
    if (runOneLocked(g, L)) continue;
    MonoTime now = Clock::now();
    bool virt = Clock::isVirtual();
    if (spec.untilIdle) {
      if (othersQuietLocked(me)) break;
      waitAsDriver(g, me, poll);
      continue;
    }
    bool timeUp = spec.end && now >= *spec.end;
    if (timeUp) {
      // A driver lets the work due at the end instant finish everywhere before returning.
      if (virt && spec.drives && !othersQuietLocked(me)) {
        waitAsDriver(g, me, poll);
        continue;
      }
      break;
    }
    if (virt && spec.drives) {
      if (!othersQuietLocked(me) || (!spec.explicitTime && s.external > 0)) {
        waitAsDriver(g, me, poll);
        continue;
      }
      auto next = earliestAfterLocked(now);
      if (spec.end && (!next || *next > *spec.end)) next = spec.end;
      if (next) {
        setVirtualNowLocked(*next);
        continue;
      }
      waitAsDriver(g, me, poll);  // nothing scheduled anywhere: wait for a post or a stop
      continue;
    }
    me.wait = WaitKind::LoopIdle;
    me.deadline = spec.end;
    s.idleCv.notify_all();
    if (virt) {
      if (poll) {
        me.cv.wait_for(g, kPredicatePoll);
      } else {
        me.cv.wait(g);
      }
    } else {
      std::optional<MonoTime> until = spec.end;
      if (!L.timers.empty()) {
        MonoTime t = L.timers.begin()->first.at;
        if (!until || t < *until) until = t;
      }
      if (poll) {
        MonoTime pollAt = addSaturated(Clock::now(), kPredicatePoll);
        if (!until || pollAt < *until) until = pollAt;
      }
      waitReal(me.cv, g, until);
    }
    me.wait = WaitKind::None;
    me.deadline.reset();
  }
}

bool onOwnThread(const RunLoop::Impl& L) {
  return L.tid.load() == std::this_thread::get_id();
}

ThreadData::~ThreadData() {
  if (!rec) return;
  Garbage garbage;
  RunLoop* toDelete = nullptr;
  {
    std::lock_guard g(sched().m);
    if (ownedLoop) {
      auto& L = ownedLoop->impl();
      L.owner = nullptr;
      L.dead = true;
      moveOutLocked(L, garbage, true, true);
      // The main loop stays allocated: other threads may still post to it while the process ends.
      if (sched().mainLoop.load() != ownedLoop) toDelete = ownedLoop;
    }
    rec->loop = nullptr;
    auto& th = sched().threads;
    th.erase(std::remove(th.begin(), th.end(), rec), th.end());
    sched().idleCv.notify_all();
  }
  garbage = {};
  delete toDelete;
  delete rec;
  rec = nullptr;
}

class OwnedRunLoop final : public RunLoop {
 public:
  explicit OwnedRunLoop(std::string name) : RunLoop(std::move(name)) {}
};

std::string threadLoopName() {
  static std::atomic<int> n{0};
  return "thread-" + std::to_string(++n);
}

}  // namespace
}  // namespace rt

// ---- RunLoop ----

RunLoop::RunLoop(std::string name) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->name = std::move(name);
  std::lock_guard g(rt::sched().m);
  rt::sched().loops.push_back(impl_.get());
}

RunLoop::~RunLoop() {
  rt::Garbage garbage;
  {
    auto& s = rt::sched();
    std::lock_guard g(s.m);
    s.loops.erase(std::remove(s.loops.begin(), s.loops.end(), impl_.get()), s.loops.end());
    if (impl_->owner) impl_->owner->loop = nullptr;
    impl_->owner = nullptr;
    impl_->dead = true;
    for (auto& [k, e] : impl_->timers)
      if (e.timer) e.timer->loop = nullptr;
    rt::moveOutLocked(*impl_, garbage, true, true);
    RunLoop* self = this;
    s.mainLoop.compare_exchange_strong(self, nullptr);
  }
}

RunLoop& RunLoop::current() {
  auto& me = rt::thisRec();
  {
    std::lock_guard g(rt::sched().m);
    if (me.loop) return *me.loop->self;
  }
  auto* loop = new rt::OwnedRunLoop(rt::threadLoopName());
  std::lock_guard g(rt::sched().m);
  loop->impl().owner = &me;
  loop->impl().tid = std::this_thread::get_id();
  me.loop = &loop->impl();
  rt::tls.ownedLoop = loop;
  return *loop;
}

RunLoop& RunLoop::main() {
  auto& s = rt::sched();
  if (auto* p = s.mainLoop.load()) return *p;
  RunLoop& c = current();
  RunLoop* expected = nullptr;
  if (s.mainLoop.compare_exchange_strong(expected, &c)) s.mainId = std::this_thread::get_id();
  return *s.mainLoop.load();
}

void RunLoop::setMainThread() {
  RunLoop& c = current();
  auto& s = rt::sched();
  s.mainLoop = &c;
  s.mainId = std::this_thread::get_id();
}

bool RunLoop::isMainThread() {
  return rt::sched().mainId.load() == std::this_thread::get_id();
}

void RunLoop::post(Task task) {
  if (!task) return;
  auto& s = rt::sched();
  std::unique_lock g(s.m);
  if (impl_->dead) {
    g.unlock();
    return;  // `task` is destroyed here, without the lock
  }
  impl_->queue.push_back({Clock::now(), ++s.seq, std::move(task)});
  rt::wakeLocked(impl_->owner);
}

void RunLoop::postDelayed(Duration delay, Task task, const void* target, std::string key) {
  if (!task) return;
  if (delay < Duration::zero()) delay = Duration::zero();
  auto& s = rt::sched();
  std::unique_lock g(s.m);
  if (impl_->dead) {
    g.unlock();
    return;
  }
  rt::TimerKey k{addSaturated(Clock::now(), delay), ++s.seq};
  impl_->timers.emplace(k, rt::TimerEntry{std::move(task), target, std::move(key), nullptr});
  rt::wakeLocked(impl_->owner);
}

void RunLoop::cancel(const void* target, const std::string& key) {
  if (!target) return;
  std::vector<rt::TimerEntry> dropped;
  {
    std::lock_guard g(rt::sched().m);
    for (auto it = impl_->timers.begin(); it != impl_->timers.end();) {
      auto& e = it->second;
      if (!e.timer && e.target == target && (key.empty() || e.key == key)) {
        dropped.push_back(std::move(e));
        it = impl_->timers.erase(it);
      } else {
        ++it;
      }
    }
    rt::sched().idleCv.notify_all();
  }
}

TimerRef RunLoop::scheduleTimer(Duration interval, bool repeats, std::function<void(Timer&)> fire) {
  auto t = std::make_shared<rt::TimerImpl>();
  if (interval < Duration::zero()) interval = Duration::zero();
  // A repeating timer needs a period, or it would fire forever within one instant.
  if (repeats && interval < std::chrono::microseconds(100)) interval = std::chrono::microseconds(100);
  t->interval = interval;
  t->repeats = repeats;
  t->callback = std::move(fire);
  auto& s = rt::sched();
  std::lock_guard g(s.m);
  if (impl_->dead || !t->callback) {
    t->valid = false;
    return t;
  }
  rt::TimerKey k{addSaturated(Clock::now(), interval), ++s.seq};
  t->loop = impl_.get();
  t->at = k;
  impl_->timers.emplace(k, rt::TimerEntry{{}, nullptr, {}, t});
  rt::wakeLocked(impl_->owner);
  return t;
}

void RunLoop::perform(Task task, bool wait) {
  if (!task) return;
  if (!wait) {
    post(std::move(task));
    return;
  }
  if (rt::onOwnThread(*impl_)) {
    task();
    return;
  }
  // The waiter is released when the task has run, or when the loop drops it (thread gone).
  struct Release {
    std::shared_ptr<Event> done;
    explicit Release(std::shared_ptr<Event> e) : done(std::move(e)) {}
    ~Release() { done->signal(); }
  };
  auto done = std::make_shared<Event>();
  post([task = std::move(task), release = std::make_shared<Release>(done)]() { task(); });
  done->wait();
}

void RunLoop::run() {
  if (!rt::onOwnThread(*impl_)) return;
  auto& me = rt::thisRec();
  rt::RunSpec spec;
  spec.drives = Clock::isVirtual() && rt::isDriverThread(me);
  rt::runHere(*impl_, me, spec);
}

void RunLoop::runFor(Duration d) {
  if (!rt::onOwnThread(*impl_)) return;
  auto& me = rt::thisRec();
  rt::RunSpec spec;
  spec.end = addSaturated(Clock::now(), d);
  spec.drives = Clock::isVirtual() && rt::isDriverThread(me);
  spec.explicitTime = true;
  rt::runHere(*impl_, me, spec);
}

bool RunLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
  if (!rt::onOwnThread(*impl_)) return done();
  auto& me = rt::thisRec();
  rt::RunSpec spec;
  spec.end = addSaturated(Clock::now(), timeout);
  spec.done = &done;
  spec.drives = Clock::isVirtual() && rt::isDriverThread(me);
  rt::runHere(*impl_, me, spec);
  return done();
}

int RunLoop::runReady() {
  if (!rt::onOwnThread(*impl_)) return 0;
  auto& me = rt::thisRec();
  auto& s = rt::sched();
  std::unique_lock g(s.m);
  rt::DepthGuard depth(g, &me.driveDepth, nullptr);
  int n = 0;
  while (rt::runOneLocked(g, *impl_)) ++n;
  return n;
}

void RunLoop::stop() {
  std::lock_guard g(rt::sched().m);
  if (impl_->runDepth > 0) {
    impl_->stopRequested = true;
    rt::wakeLocked(impl_->owner);
  }
}

std::vector<PendingStep> pendingOneShots(RunLoop& loop, MonoTime until) {
  std::vector<PendingStep> steps;
  std::lock_guard g(rt::sched().m);
  for (const auto& [k, e] : loop.impl().timers) {
    if (k.at > until) break;
    if (e.timer && e.timer->repeats) continue;
    steps.push_back({k.at, e.timer ? nullptr : e.target, e.timer ? std::string() : e.key});
  }
  return steps;
}

std::thread::id RunLoop::threadId() const {
  return impl_->tid.load();
}
const std::string& RunLoop::name() const {
  return impl_->name;
}

// ---- RunLoopThread ----

namespace rt {
namespace {
struct LoopThreadShared {
  explicit LoopThreadShared(std::string name) : loop(std::move(name)) {}
  OwnedRunLoop loop;
  std::thread thread;
  Event exited;
  std::atomic<bool> stopped{false};
};

void loopThreadBody(const std::shared_ptr<LoopThreadShared>& sh, ThreadRec* rec) {
  tls.rec = rec;
  auto& L = sh->loop.impl();
  L.tid = std::this_thread::get_id();
  RunSpec spec;
  spec.honourStop = true;
  while (true) {
    {
      std::lock_guard g(sched().m);
      if (L.terminated) break;
    }
    runHere(L, *rec, spec);  // returns on stop() too; only termination ends the thread
  }
  Garbage garbage;
  {
    std::lock_guard g(sched().m);
    --rec->driveDepth;  // the hold taken when the thread was created
    L.owner = nullptr;
    L.dead = true;
    rec->loop = nullptr;
    moveOutLocked(L, garbage, true, true);
    sched().idleCv.notify_all();
  }
  garbage = {};
  sh->exited.signal();
}
}  // namespace
}  // namespace rt

struct RunLoopThread::State {
  std::shared_ptr<rt::LoopThreadShared> sh;
};

RunLoopThread::RunLoopThread(std::string name) : state_(std::make_unique<State>()) {
  auto sh = std::make_shared<rt::LoopThreadShared>(std::move(name));
  state_->sh = sh;
  // The thread's record exists (and counts as busy) before the thread starts, so that no driver
  // moves virtual time while it is starting up.
  auto* rec = new rt::ThreadRec;
  {
    std::lock_guard g(rt::sched().m);
    rec->driveDepth = 1;
    rec->loop = &sh->loop.impl();
    sh->loop.impl().owner = rec;
    rt::registerRecLocked(rec);
  }
  sh->thread = std::thread([sh, rec] { rt::loopThreadBody(sh, rec); });
  sh->loop.impl().tid = sh->thread.get_id();
}

RunLoopThread::~RunLoopThread() {
  stop();
}

RunLoop& RunLoopThread::loop() {
  return state_->sh->loop;
}

bool RunLoopThread::isCurrent() const {
  return rt::onOwnThread(state_->sh->loop.impl());
}

namespace rt {
namespace {
// Ends the thread: at once, or after the tasks already posted. Joins unless called from the
// thread itself, which then ends after its current task and cleans up alone.
void finishLoopThread(const std::shared_ptr<LoopThreadShared>& sh, bool afterPending) {
  if (sh->stopped.exchange(true)) return;
  auto* impl = &sh->loop.impl();
  bool self = onOwnThread(*impl);
  if (afterPending && !self) {
    sh->loop.post([impl] {
      std::lock_guard g(sched().m);
      impl->terminated = true;
    });
  } else {
    std::lock_guard g(sched().m);
    impl->terminated = true;
    wakeLocked(impl->owner);
  }
  if (self) {
    sh->thread.detach();
    return;
  }
  sh->exited.wait();
  sh->thread.join();
}
}  // namespace
}  // namespace rt

void RunLoopThread::stop() {
  rt::finishLoopThread(state_->sh, false);
}

void RunLoopThread::stopAfterPending() {
  rt::finishLoopThread(state_->sh, true);
}

// ---- scheduler entry points for the clock, conditions, queues and test reset ----

namespace detail {

void clockChanged() {
  std::lock_guard g(rt::sched().m);
  rt::wakeAllLocked();
}

void externalWorkChanged(int delta) {
  std::lock_guard g(rt::sched().m);
  rt::sched().external = std::max(0, rt::sched().external + delta);
  rt::sched().idleCv.notify_all();
}

int externalWork() {
  std::lock_guard g(rt::sched().m);
  return rt::sched().external;
}

namespace {
struct DriverScope {
  rt::ThreadRec& me;
  explicit DriverScope(rt::ThreadRec& r) : me(r) {
    std::lock_guard g(rt::sched().m);
    ++me.driverDepth;
  }
  ~DriverScope() {
    std::lock_guard g(rt::sched().m);
    --me.driverDepth;
  }
};
}  // namespace

void runUntilIdle() {
  RunLoop& L = RunLoop::current();
  auto& me = rt::thisRec();
  DriverScope ds(me);
  rt::RunSpec spec;
  spec.untilIdle = true;
  spec.honourStop = false;
  rt::runHere(L.impl(), me, spec);
}

void advanceVirtual(Duration d) {
  RunLoop& L = RunLoop::current();
  auto& me = rt::thisRec();
  DriverScope ds(me);
  rt::RunSpec spec;
  spec.end = addSaturated(Clock::now(), d);
  spec.drives = true;
  spec.explicitTime = true;
  spec.honourStop = false;
  rt::runHere(L.impl(), me, spec);
}

bool advanceToNext() {
  runUntilIdle();
  std::optional<MonoTime> next;
  {
    std::lock_guard g(rt::sched().m);
    next = rt::earliestAfterLocked(Clock::now());
  }
  if (!next) return false;
  advanceVirtual(*next - Clock::now());
  return true;
}

void waitOnCondition(const void* cond, std::unique_lock<std::mutex>& lock, std::optional<MonoTime> deadline,
                     bool realTime) {
  auto& s = rt::sched();
  auto& me = rt::thisRec();
  {
    std::unique_lock g(s.m);
    auto expired = [&] {
      if (!deadline) return false;
      return realTime ? std::chrono::steady_clock::now() >= *deadline : Clock::now() >= *deadline;
    };
    if (expired()) return;
    me.wait = rt::WaitKind::Cond;
    me.cond = cond;
    me.woken = false;
    me.deadline = deadline;
    me.realTimeWait = realTime;
    lock.unlock();
    s.idleCv.notify_all();
    while (!me.woken && !expired()) {
      if (realTime || !Clock::isVirtual()) {
        rt::waitReal(me.cv, g, deadline);
        continue;
      }
      if (rt::isDriverThread(me)) {
        // The main thread waiting: move virtual time when nobody else can make progress.
        if (rt::othersQuietLocked(me) && s.external == 0) {
          auto next = rt::earliestAfterLocked(Clock::now());
          if (deadline && (!next || *next > *deadline)) next = deadline;
          if (next) {
            rt::setVirtualNowLocked(*next);
            continue;
          }
        }
        s.idleCv.wait(g);
      } else {
        me.cv.wait(g);
      }
    }
    me.wait = rt::WaitKind::None;
    me.cond = nullptr;
    me.woken = false;
    me.deadline.reset();
    me.realTimeWait = false;
    s.idleCv.notify_all();  // a thread outside any loop is no longer counted once it has woken
  }
  lock.lock();
}

void notifyCondition(const void* cond) {
  auto& s = rt::sched();
  std::lock_guard g(s.m);
  for (auto* r : s.threads) {
    if (r->wait == rt::WaitKind::Cond && r->cond == cond) {
      r->woken = true;
      r->cv.notify_all();
    }
  }
  s.idleCv.notify_all();
}

bool loopIsIdle(RunLoop& loop) {
  std::lock_guard g(rt::sched().m);
  auto& L = loop.impl();
  if (!L.owner || L.dead) return false;
  return L.owner->wait == rt::WaitKind::LoopIdle && L.queue.empty() && !rt::loopReadyLocked(L, Clock::now());
}

void dropPendingWorkForTest() {
  std::vector<rt::Garbage> garbage;
  {
    auto& s = rt::sched();
    std::lock_guard g(s.m);
    RunLoop* mainLoop = s.mainLoop.load();
    for (auto* L : s.loops) {
      garbage.emplace_back();
      rt::moveOutLocked(*L, garbage.back(), L->self == mainLoop, true);
      if (L->self == mainLoop) L->stopRequested = false;
    }
    s.idleCv.notify_all();
  }
}

}  // namespace detail
// ---- background work: external work nobody waits for ----

void BackgroundWork::begin() {
  std::lock_guard g(rt::sched().m);
  ++rt::sched().external;
  ++rt::sched().background;
  rt::sched().idleCv.notify_all();
}

void BackgroundWork::end() {
  std::lock_guard g(rt::sched().m);
  rt::sched().external = std::max(0, rt::sched().external - 1);
  rt::sched().background = std::max(0, rt::sched().background - 1);
  rt::sched().idleCv.notify_all();
}

int BackgroundWork::pendingForeground() {
  std::lock_guard g(rt::sched().m);
  return std::max(0, rt::sched().external - rt::sched().background);
}

}  // namespace lumo::platform
