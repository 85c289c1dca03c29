/*
 * Renders audio block by block: each cycle takes microphone samples from the connected endpoint or
 * the built-in microphone, runs the application's callback over a silenced output block and gives
 * the result to the endpoint. A unit needs its output format and a callback before initialize(),
 * and initialize() before start(). Depending on drive mode and clock, cycles then come from
 * renderCycle() callers, a main-loop timer, or a render thread paired with a helper thread. Those
 * two threads coordinate through atomic request and served counters. The endpoint belongs to one
 * shared hardware object, which counts cycles in progress so that it can be swapped.
 */
#include "platform/audio/AudioUnit.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/audio/VirtualMicrophone.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Singletons.h"

namespace lumo::platform {

namespace {
// Set for the length of cycle(), so that setEndpoint() called from the render callback does not
// wait for the very cycle it runs in.
thread_local bool tlInRenderCycle = false;
thread_local bool tlRealTimeThread = false;

// A phone runs its audio I/O on a real-time thread, so that a busy application or system does not
// stretch what the line carries: a reader's reply window (2 s for an acknowledgement) counts on
// that. Here the same is asked of the system (the lowest fixed priorities, which every normal
// thread still yields to nothing but them); where it is not allowed (no CAP_SYS_NICE, RLIMIT_RTPRIO
// of 0) the thread keeps the normal policy, as before.
void askForRealTimePriority(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
    LOG_DEBUG("audio", "no real-time priority for the audio unit's thread; it keeps the normal one");
}

// CPU time of the calling thread, so time spent asleep or preempted does not count towards a
// cycle's cost.
int64_t threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

bool RemoteIOUnit::onRealTimeThread() {
  return tlRealTimeThread;
}

RemoteIOUnit::CycleTiming RemoteIOUnit::cycleTiming() const {
  return CycleTiming{timedCycles_.load(), Duration(worstCpuNs_.load()), lateCycles_.load()};
}

// ---------------------------------------------------------------------------------------------
// Hardware

AudioHardware& AudioHardware::shared() {
  // Created once and never deleted, so the pointer held by the registered reset stays valid.
  static AudioHardware* hw = [] {
    auto* h = new AudioHardware();
    Singletons::registerReset("AudioHardware", [h] { h->reset(); });
    return h;
  }();
  return *hw;
}

// Dropping the endpoint comes first and waits for running cycles. Units are not stopped, and the
// count of created units carries on.
void AudioHardware::reset() {
  setEndpoint(nullptr);
  framesPerBlock_.store(512);
  drive_.store(Drive::Automatic);
  faults_ = {};
}

// The new pointer is stored before the wait. A cycle that starts later picks it up, and one that
// may still hold the old pointer is already counted in inCycle_, so the caller may free the old
// endpoint afterwards.
void AudioHardware::setEndpoint(AudioEndpoint* endpoint) {
  endpoint_.store(endpoint);
  if (tlInRenderCycle) return;  // changed from inside a cycle: the cycle keeps its own pointer
  while (inCycle_.load() > 0) std::this_thread::yield();
}

void AudioHardware::setFramesPerBlock(uint32_t frames) {
  // Zero would give a block duration of zero, and more than the maximum would not fit the unit's
  // buffers: 5000 becomes 4096.
  framesPerBlock_.store(std::clamp<uint32_t>(frames, 1, RemoteIOUnit::kMaxFramesPerSlice));
}

AudioEndpoint* AudioHardware::acquireEndpoint() {
  // Counting before loading matters: in the other order setEndpoint() could see no cycle while
  // this one already holds the old pointer.
  inCycle_.fetch_add(1);
  return endpoint_.load();
}

void AudioHardware::releaseEndpoint() {
  inCycle_.fetch_sub(1);
}

// ---------------------------------------------------------------------------------------------
// Unit

AudioStreamFormat RemoteIOUnit::stereoBigEndianOutput() {
  AudioStreamFormat f;
  f.channels = 2;
  f.bytesPerFrame = 4;
  f.bigEndian = true;
  return f;
}

AudioStreamFormat RemoteIOUnit::monoInput() {
  return AudioStreamFormat{};
}

std::unique_ptr<RemoteIOUnit> RemoteIOUnit::create(AudioStatus* status) {
  auto& hw = AudioHardware::shared();
  if (hw.faults().createUnit) {
    if (status) *status = kAudioFailed;
    return nullptr;
  }
  hw.unitsCreated_.fetch_add(1);
  if (status) *status = kAudioOK;
  return std::unique_ptr<RemoteIOUnit>(new RemoteIOUnit());
}

// Both buffers have room for the largest block from the start, so a cycle never has to grow them.
// Output takes 4 bytes per stereo frame, 16384 bytes in all.
RemoteIOUnit::RemoteIOUnit()
    : input_(kMaxFramesPerSlice, 0), output_(static_cast<size_t>(kMaxFramesPerSlice) * 4, 0) {}

RemoteIOUnit::~RemoteIOUnit() {
  // Goes past stop(), whose simulated failure would leave the threads joinable, and destroying a
  // joinable std::thread ends the process.
  stopDriving();
  running_.store(false);
}

AudioStatus RemoteIOUnit::enableInput(bool enable) {
  if (AudioHardware::shared().faults().enableInput) return kAudioFailed;
  inputEnabled_.store(enable);
  return kAudioOK;
}

AudioStatus RemoteIOUnit::setOutputFormat(const AudioStreamFormat& format) {
  if (AudioHardware::shared().faults().setFormat) return kAudioFailed;
  if (initialized_.load() || !(format == stereoBigEndianOutput())) return kAudioParameterError;
  outputFormatSet_ = true;
  return kAudioOK;
}

AudioStatus RemoteIOUnit::setInputFormat(const AudioStreamFormat& format) {
  if (AudioHardware::shared().faults().setFormat) return kAudioFailed;
  if (initialized_.load() || !(format == monoInput())) return kAudioParameterError;
  inputFormatSet_ = true;
  return kAudioOK;
}

AudioStatus RemoteIOUnit::setRenderCallback(RenderCallback callback, void* ref) {
  if (AudioHardware::shared().faults().setCallback) return kAudioFailed;
  if (initialized_.load()) return kAudioParameterError;
  callback_ = callback;
  ref_ = ref;
  return kAudioOK;
}

AudioStatus RemoteIOUnit::initialize() {
  if (AudioHardware::shared().faults().initialize) return kAudioFailed;
  // A missing input format is not refused here; renderInput() reports it when the samples are
  // asked for.
  if (!outputFormatSet_ || callback_ == nullptr) return kAudioUninitialized;
  initialized_.store(true);
  return kAudioOK;
}

AudioStatus RemoteIOUnit::uninitialize() {
  if (running_.load()) stop();
  initialized_.store(false);
  return kAudioOK;
}

void RemoteIOUnit::setPostRenderHandler(std::function<void()> handler) {
  // Only while not running: the helper thread reads it.
  if (!running_.load()) postRender_ = std::move(handler);
}

AudioStatus RemoteIOUnit::start() {
  if (AudioHardware::shared().faults().start) return kAudioFailed;
  if (!initialized_.load()) return kAudioUninitialized;
  // A second start must not reach the thread assignments below, since assigning over a joinable
  // std::thread ends the process.
  if (running_.load()) return kAudioOK;
  running_.store(true);
  // Cleared before the threads exist, or their loops would end at once after an earlier stop.
  stopThreads_.store(false);
  timedCycles_.store(0);
  worstCpuNs_.store(0);
  lateCycles_.store(0);
  if (AudioHardware::shared().drive() == AudioHardware::Drive::Manual) return kAudioOK;
  const uint32_t frames = AudioHardware::shared().framesPerBlock();
  // 512 frames at 44100 Hz give about 11.61 ms. The timer keeps this period until the next start,
  // whereas realTimeLoop() reads the block size again for each cycle.
  const Duration period(static_cast<int64_t>(static_cast<double>(frames) * 1e9 / kAudioSampleRate));
  if (Clock::isVirtual()) {
    timer_ = RunLoop::main().scheduleTimer(period, true, [this](Timer&) { renderCycle(); });
  } else {
    notifierThread_ = std::thread([this] { notifierLoop(); });
    renderThread_ = std::thread([this] { realTimeLoop(); });
  }
  return kAudioOK;
}

AudioStatus RemoteIOUnit::stop() {
  if (AudioHardware::shared().faults().stop) return kAudioFailed;
  stopDriving();
  running_.store(false);
  return kAudioOK;
}

void RemoteIOUnit::stopDriving() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  // The flag goes up before the counter moves, so the woken helper sees it. The counter has to
  // change because an atomic wait does not return on a notification alone. A thread that stops its
  // own unit is not joined, as it would wait for itself.
  stopThreads_.store(true);
  postRenderSeq_.fetch_add(1);
  postRenderSeq_.notify_all();
  if (renderThread_.joinable() && renderThread_.get_id() != std::this_thread::get_id()) renderThread_.join();
  if (notifierThread_.joinable() && notifierThread_.get_id() != std::this_thread::get_id())
    notifierThread_.join();
}

void RemoteIOUnit::realTimeLoop() {
  using clock = std::chrono::steady_clock;
  tlRealTimeThread = true;
  askForRealTimePriority(2);
  // Wake-ups within a microsecond of the deadline rather than the default 50 us slack.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  auto next = clock::now();
  while (!stopThreads_.load()) {
    const uint32_t frames = AudioHardware::shared().framesPerBlock();
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(frames * 1e9 / kAudioSampleRate));
    const int64_t cpu0 = threadCpuNs();
    cycle();
    const bool handedOver = afterCycle(true);
    // Read after afterCycle() has raised the counter, so it covers the request this cycle handed
    // over.
    const uint32_t requested = postRenderSeq_.load(std::memory_order_relaxed);
    const int64_t cpu = threadCpuNs() - cpu0;
    if (cpu > worstCpuNs_.load(std::memory_order_relaxed)) worstCpuNs_.store(cpu, std::memory_order_relaxed);
    timedCycles_.fetch_add(1, std::memory_order_relaxed);
    next += period;
    const auto now = clock::now();
    if (now > next) lateCycles_.fetch_add(1, std::memory_order_relaxed);
    // With 512 frames the limit is about 93 ms; up to there the owed blocks are still rendered.
    if (now > next + 8 * period) next = now;  // fell far behind: do not try to catch up
    // Behind: the next cycle is due at once. Not before the helper thread has served this one.
    if (now >= next && handedOver) awaitPostRender(requested, now + 4 * period);
    // The steady clock counts on CLOCK_MONOTONIC here, so its time since epoch serves as the
    // absolute deadline, split into whole seconds and the remaining nanoseconds.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
    const timespec deadline{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // The deadline is absolute, so sleeping again after a signal adds no delay, and a deadline
    // already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
}

void RemoteIOUnit::notifierLoop() {
  // It serves the render thread's cycles (the decoders' reports): as timely as the cycles.
  askForRealTimePriority(1);
  uint32_t seen = postRenderSeq_.load();
  while (!stopThreads_.load()) {
    postRenderSeq_.wait(seen);
    // Taken before the handler runs: a request arriving meanwhile makes the counter differ from
    // seen, so the next wait returns immediately. Several such requests are served by one run.
    seen = postRenderSeq_.load();
    if (stopThreads_.load()) break;
    if (postRender_) postRender_();
    postRenderDone_.store(seen, std::memory_order_release);
  }
}

bool RemoteIOUnit::afterCycle(bool realTimeThread) {
  // Reads and clears the request in one step; several requests within a cycle lead to one handler
  // run.
  if (!postRenderRequested_.exchange(false, std::memory_order_acq_rel)) return false;
  if (realTimeThread) {
    postRenderSeq_.fetch_add(1, std::memory_order_release);
    postRenderSeq_.notify_one();
  } else if (postRender_) {
    postRender_();
  }
  return true;
}

// The signed difference survives the counter's wrap-around: with requested at 0 and done at
// 4294967295 it is -1, so the wait goes on until done reaches 0. The time limit keeps a slow
// handler from holding up rendering for good.
void RemoteIOUnit::awaitPostRender(uint32_t requested, std::chrono::steady_clock::time_point until) {
  // Short naps, no lock: the helper thread only publishes the request it served.
  while (static_cast<int32_t>(postRenderDone_.load(std::memory_order_acquire) - requested) < 0 &&
         !stopThreads_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
    const timespec nap{0, 200000};
    nanosleep(&nap, nullptr);
  }
}

AudioStatus RemoteIOUnit::renderCycle() {
  const AudioStatus status = cycle();
  afterCycle(false);
  return status;
}

AudioStatus RemoteIOUnit::cycle() {
  if (!initialized_.load() || callback_ == nullptr) return kAudioUninitialized;
  auto& hw = AudioHardware::shared();
  const uint32_t frames = std::min(hw.framesPerBlock(), kMaxFramesPerSlice);
  tlInRenderCycle = true;
  AudioEndpoint* endpoint = hw.acquireEndpoint();
  if (endpoint != nullptr)
    endpoint->capture(input_.data(), frames);
  else
    VirtualMicrophone::builtIn().capture(input_.data(), frames);
  cycleFrames_ = frames;
  // A callback that writes nothing, or fails, therefore plays silence instead of the previous
  // block.
  std::memset(output_.data(), 0, static_cast<size_t>(frames) * 4);
  AudioBufferList list;
  list.count = 1;
  list.buffers[0] = AudioBuffer{2, frames * 4, output_.data()};
  const AudioStatus status = callback_(ref_, time_, 0, frames, &list);
  if (endpoint != nullptr) endpoint->playback(output_.data(), frames);
  // Released after playback(), the last use of the endpoint, because setEndpoint() may return from
  // here on.
  hw.releaseEndpoint();
  tlInRenderCycle = false;
  // Advanced after the callback, so the first block has time 0. start() does not set it back.
  time_.sampleTime += frames;
  cycles_.fetch_add(1, std::memory_order_relaxed);
  return status;
}

AudioStatus RemoteIOUnit::renderInput(const AudioTimeStamp&, uint32_t frames, AudioBufferList* ioData) {
  if (AudioHardware::shared().faults().renderInput) return kAudioFailed;
  if (!inputEnabled_.load() || !inputFormatSet_) return kAudioUninitialized;
  // The frame count must equal that of the current cycle, as input_ holds just that block; 512
  // frames need at least 1024 bytes of room.
  if (ioData == nullptr || ioData->count == 0 || ioData->buffers[0].data == nullptr ||
      frames != cycleFrames_ || ioData->buffers[0].byteSize < frames * sizeof(int16_t))
    return kAudioParameterError;
  std::memcpy(ioData->buffers[0].data, input_.data(), frames * sizeof(int16_t));
  return kAudioOK;
}

}  // namespace lumo::platform
