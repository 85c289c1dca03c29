/*
 * Resamples, mixes and meters 16-bit mono audio between the buffers an application enqueues and
 * one shared hardware unit. Each service pass hands the captured samples to the running input
 * queues, mixes the running output queues ahead of playback, then releases the state lock and
 * makes the callbacks it has collected. A caller allocates a buffer, enqueues it, starts the
 * queue, and enqueues the buffer again once the callback returns it. Callers and the service pass
 * share queue state under one engine mutex, which is not held while application code runs.
 * Starting, stopping and disposing of queues also decide whether the hardware unit exists.
 */
#include "platform/audio/AudioQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/audio/AudioUnit.h"
#include "platform/audio/SpscQueue.h"
#include "platform/core/Clock.h"
#include "platform/core/Singletons.h"

namespace lumo::platform {

namespace {
// True while this thread is inside serviceQueues(); updateUnit() uses it to recognise a call made
// from a callback.
thread_local bool tlInQueueThread = false;
constexpr double kHardwareRate = kAudioSampleRate;
// Room for 65536 samples, about 1.5 s at 44.1 kHz, well above kSoundLead.
constexpr size_t kQueueRing = 1 << 16;
constexpr size_t kSoundLead = 8192;  // about 0.19 s at 44.1 kHz

// Full scale is 32768, so a level of 16384 gives 20 * log10(0.5), about -6 dB. Zero is caught
// first because its logarithm is minus infinity.
float decibels(double level) {
  if (level <= 0) return -120.0f;
  return std::max(-120.0f, static_cast<float>(20.0 * std::log10(level / 32768.0)));
}

// A mix can leave the 16-bit range: 30000 + 10000 = 40000 becomes 32767. Without the clamp the
// narrowing would wrap it to a negative sample.
int16_t clipSample(double v) {
  return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0, 32767.0)));
}
}  // namespace

// State of one queue, guarded by the engine's mutex once the queue is registered. The callbacks
// and userData are set before registration and not changed later, so the service pass can read
// them without the lock.
struct AudioQueue::Impl {
  AudioQueue::OutputCallback output = nullptr;
  AudioQueue::InputCallback input = nullptr;
  void* userData = nullptr;
  std::vector<std::unique_ptr<AudioQueueBuffer>> owned;
  // Sample memory behind each buffer's audioData. An inner vector is sized once, in
  // allocateBuffer(), so the raw pointer stays valid while this list grows.
  std::vector<std::unique_ptr<std::vector<int16_t>>> storage;
  std::deque<AudioQueueBuffer*> queued;
  uint32_t position = 0;  // samples of queued.front() already used
  bool running = false;
  // Set by a non-immediate stop while buffers are queued; running stays true until they have been
  // used up.
  bool draining = false;
  float volume = 1.0f;
  bool metering = false;
  AudioQueueLevelMeterState level;
  std::vector<std::pair<AudioQueue::PropertyListener, void*>> listeners;
  uint64_t samplesDone = 0;
  uint64_t epoch = 0;  // moves on when queued buffers are dropped: their callbacks are void
  // Resampling state: position between the previous and the next sample.
  double phase = 0;
  double previous = 0;
  double next = 0;
  // Output only: false until previous and next hold real samples, and again after the queue runs
  // dry.
  bool primed = false;
};

// Drives every queue from one hardware unit: the render thread only moves samples through two
// lock-free rings; the queues' own thread (the unit's post-render handler) fills and empties the
// queues' buffers and calls back.
class AudioQueueEngine {
 public:
  static AudioQueueEngine& shared() {
    static AudioQueueEngine* engine = [] {
      // Not deleted, so the pointer captured by the reset hook stays valid for the life of the
      // process.
      auto* e = new AudioQueueEngine();
      Singletons::registerReset("AudioQueueEngine", [e] { e->resetForTest(); });
      return e;
    }();
    return *engine;
  }

  AudioQueue::Faults faults;

  void add(AudioQueue* q) {
    std::lock_guard lock(mutex_);
    queues_.push_back(q);
  }
  void remove(AudioQueue* q) {
    {
      // Makes a disposal on another thread wait until the current pass and its callbacks are over.
      // The order, service lock before mutex_, is the one serviceQueues() uses; reversing it could
      // deadlock.
      std::lock_guard service(serviceMutex_);
      std::lock_guard lock(mutex_);
      queues_.erase(std::remove(queues_.begin(), queues_.end(), q), queues_.end());
    }
    // Runs with both locks released: it locks mutex_ itself, and stopping the unit may have to
    // wait for a pass that needs serviceMutex_.
    updateUnit();
  }
  std::mutex& mutex() { return mutex_; }

  // Starts the unit when a queue runs; stops it when none does (never from the queues' thread,
  // whose own driver it would have to join).
  void updateUnit() {
    // When a callback stops the last running queue, the unit therefore keeps rendering silence
    // until a later call from another thread.
    if (tlInQueueThread) return;
    bool anyRunning = false;
    {
      std::lock_guard lock(mutex_);
      for (auto* q : queues_) anyRunning = anyRunning || q->impl_->running;
    }
    std::lock_guard unitLock(unitMutex_);
    if (anyRunning && !unit_) {
      unit_ = RemoteIOUnit::create();
      // unit_ stays null here, so the next call tries again.
      if (!unit_) return;
      // Formats, render callback and post-render handler are all set before start(), since
      // rendering may begin at once.
      unit_->enableInput(true);
      unit_->setOutputFormat(RemoteIOUnit::stereoBigEndianOutput());
      unit_->setInputFormat(RemoteIOUnit::monoInput());
      unit_->setRenderCallback(&AudioQueueEngine::render, this);
      unit_->setPostRenderHandler([this] { serviceQueues(); });
      unit_->initialize();
      unit_->start();
    } else if (!anyRunning && unit_) {
      unit_->stop();
      unit_.reset();
      // Leftover samples would otherwise be heard or recorded at the next start.
      SpscDrain();
    }
  }

  // Registered queues stay registered; the unit comes back with the next updateUnit() that finds
  // one running.
  void resetForTest() {
    std::lock_guard unitLock(unitMutex_);
    if (unit_) unit_->stop();
    unit_.reset();
    faults = {};
    SpscDrain();
  }

 private:
  // Pops from both rings, although each allows a single consumer, so the unit must be stopped
  // first.
  void SpscDrain() {
    int16_t s;
    while (captured_.pop(&s)) {
    }
    while (toPlay_.pop(&s)) {
    }
  }

  static AudioStatus render(void* ref, const AudioTimeStamp& time, uint32_t, uint32_t frames,
                            AudioBufferList* io) {
    auto* self = static_cast<AudioQueueEngine*>(ref);
    AudioBufferList in;
    in.count = 1;
    // One channel of 16-bit samples, hence frames * 2 bytes; frames must not exceed the size of
    // inBlock_.
    in.buffers[0] = AudioBuffer{1, frames * 2, self->inBlock_};
    if (self->unit_->renderInput(time, frames, &in) == kAudioOK) {
      for (uint32_t i = 0; i < frames; ++i) self->captured_.push(self->inBlock_[i]);
    }
    auto* out = static_cast<uint8_t*>(io->buffers[0].data);
    for (uint32_t i = 0; i < frames; ++i) {
      // Starts from silence for a frame the ring cannot supply.
      int16_t s = 0;
      self->toPlay_.pop(&s);
      const auto u = static_cast<uint16_t>(s);
      // Writes the mono sample to left and right, high byte first: 0x1234 becomes 12 34 12 34. The
      // unsigned copy keeps the shift free of sign extension.
      out[4 * i] = out[4 * i + 2] = static_cast<uint8_t>(u >> 8);
      out[4 * i + 1] = out[4 * i + 3] = static_cast<uint8_t>(u & 0xFF);
    }
    // Leads to serviceQueues(), which takes locks and runs application code, work that must stay
    // out of the render callback.
    self->unit_->requestPostRender();
    return kAudioOK;
  }

  // A callback owed for a finished buffer, collected under mutex_ and made after its release. The
  // epoch is the queue's value at that moment; packets is used for input queues only.
  struct Pending {
    AudioQueue* queue;
    AudioQueueBuffer* buffer;
    uint32_t packets;
    uint64_t epoch;
  };

  void serviceQueues() {
    // Callbacks run under the service lock, so a queue is never disposed while one of its own
    // callbacks is pending on another thread (a callback may dispose of its own queue).
    std::lock_guard service(serviceMutex_);
    tlInQueueThread = true;
    std::vector<Pending> done;
    std::vector<AudioQueue*> stopped;
    std::vector<int16_t> heard;
    {
      // Emptied even when no input queue runs, so a queue started later does not receive old
      // sound. Every running input queue gets the same samples.
      int16_t s;
      while (captured_.pop(&s)) heard.push_back(s);
    }
    {
      std::lock_guard lock(mutex_);
      for (auto* q : queues_)
        if (q->input_ && q->impl_->running) fillInput(q, heard, done);
      // Silence goes two blocks ahead of the render thread. Sound goes further on a render thread of
      // its own (real clock): this thread may be held up on a busy machine, and what was enqueued
      // must still play without a hole; a buffer is then handed back up to kSoundLead samples
      // before its last sample plays.
      auto& hw = AudioHardware::shared();
      const size_t silence = 2 * static_cast<size_t>(hw.framesPerBlock());
      const bool ownThread = !Clock::isVirtual() && hw.drive() == AudioHardware::Drive::Automatic;
      const size_t want = ownThread ? std::max(silence, kSoundLead) : silence;
      while (toPlay_.size() < want) {
        double mix = 0;
        bool sound = false;
        for (auto* q : queues_)
          if (!q->input_ && q->impl_->running) mix += nextOutput(q, done, stopped, &sound);
        // With 512-frame blocks silence is 1024. If the queues run dry with 3000 samples waiting,
        // the loop ends there instead of padding to 8192, so a buffer enqueued next is not delayed
        // by needless silence.
        if (!sound && toPlay_.size() >= silence) break;
        if (!toPlay_.push(clipSample(mix))) break;
      }
    }
    for (const auto& p : done) {
      {
        // Checked again before each callback, because an earlier one may have stopped, reset or
        // disposed of this queue. The lock ends with this block, since the callback will usually
        // call enqueueBuffer(), which takes it.
        std::lock_guard lock(mutex_);
        const bool live = std::find(queues_.begin(), queues_.end(), p.queue) != queues_.end();
        if (!live || p.queue->impl_->epoch != p.epoch) continue;  // stopped or reset meanwhile
      }
      if (p.queue->input_)
        p.queue->impl_->input(p.queue->impl_->userData, p.queue, p.buffer, p.packets);
      else
        p.queue->impl_->output(p.queue->impl_->userData, p.queue, p.buffer);
    }
    // Comes after the buffer callbacks, so a drained queue hands back its last buffer before its
    // listeners hear that it stopped.
    for (auto* q : stopped) notifyRunning(q);
    tlInQueueThread = false;
  }

  // Linear interpolation down to the queue's rate; phase is the next output's distance from
  // previous, in hardware samples. At 22050 Hz step is 2, so every second hardware sample yields
  // one output. At 8000 Hz step is 5.5125, and outputs fall at 0, 5.5125, 11.025 and so on.
  static void fillInput(AudioQueue* q, const std::vector<int16_t>& heard, std::vector<Pending>& done) {
    auto& s = *q->impl_;
    const double step = kHardwareRate / q->format_.sampleRate;  // hardware samples per queue sample
    for (int16_t x : heard) {
      while (s.phase < 1.0) {
        const double v = s.previous + s.phase * (x - s.previous);
        s.phase += step;
        // The phase has already moved on, so timing stays right across the gap; the lost sample is
        // not counted in samplesDone.
        if (s.queued.empty()) continue;  // no buffer: the sample is lost
        AudioQueueBuffer* b = s.queued.front();
        auto* samples = static_cast<int16_t*>(b->audioData);
        samples[s.position++] = clipSample(v);
        ++s.samplesDone;
        // A partly filled buffer stays at the front between passes, with position marking where to
        // go on; it is handed over only when full.
        if (s.position * 2 >= b->audioDataBytesCapacity) {
          b->audioDataByteSize = s.position * 2;
          if (s.metering) s.level = measure(samples, s.position);
          done.push_back({q, b, s.position, s.epoch});
          s.queued.pop_front();
          s.position = 0;
        }
      }
      s.phase -= 1.0;
      s.previous = x;
    }
  }

  // The queue's next sample at the hardware rate (0 when it has nothing to play).
  static double nextOutput(AudioQueue* q, std::vector<Pending>& done, std::vector<AudioQueue*>& stopped,
                           bool* sound) {
    auto& s = *q->impl_;
    // At most 1, as rates above 44100 Hz are refused, so one call needs no more than one new
    // sample after priming.
    const double step = q->format_.sampleRate / kHardwareRate;  // queue samples per hardware sample
    // Takes the next sample, retiring used-up buffers on the way. A buffer is retired by the pull
    // after its last sample, and the same pull reads on into the next one, leaving no hole. A
    // buffer of 0 bytes is handed back without playing anything.
    auto pull = [&](double* out) {
      while (!s.queued.empty()) {
        AudioQueueBuffer* b = s.queued.front();
        if (s.position < b->audioDataByteSize / 2) {
          *out = static_cast<const int16_t*>(b->audioData)[s.position++];
          ++s.samplesDone;
          return true;
        }
        if (s.metering)
          s.level = measure(static_cast<const int16_t*>(b->audioData), b->audioDataByteSize / 2);
        done.push_back({q, b, 0, s.epoch});
        s.queued.pop_front();
        s.position = 0;
      }
      return false;
    };
    if (!s.primed) {
      if (!pull(&s.next)) return finishIfDrained(q, stopped);
      // Both ends start as the first sample, so it is held for one queue sample before
      // interpolation towards the second begins.
      s.previous = s.next;
      s.phase = 0;
      s.primed = true;
    }
    while (s.phase >= 1.0) {
      s.previous = s.next;
      s.phase -= 1.0;
      if (!pull(&s.next)) {
        // An underrun returns 0 and leaves the queue running; the next buffer primes it afresh
        // instead of interpolating from old sound.
        s.primed = false;
        return finishIfDrained(q, stopped);
      }
    }
    const double v = s.previous + s.phase * (s.next - s.previous);
    s.phase += step;
    *sound = true;
    return v * s.volume;
  }

  // Ends a queue whose non-immediate stop was waiting for its buffers. Listeners are left to the
  // caller through stopped, because mutex_ is held here.
  static double finishIfDrained(AudioQueue* q, std::vector<AudioQueue*>& stopped) {
    auto& s = *q->impl_;
    if (s.draining && s.queued.empty()) {
      s.running = false;
      s.draining = false;
      stopped.push_back(q);
    }
    return 0.0;
  }

 public:
  // Average is the root mean square, peak the largest magnitude. Samples alternating between 0 and
  // -32768 give about -3 dB and 0 dB. With n at 0 both stay at -120, avoiding a division by zero.
  static AudioQueueLevelMeterState measure(const int16_t* samples, uint32_t n) {
    AudioQueueLevelMeterState level;
    if (n == 0) return level;
    double sum = 0, peak = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const double v = samples[i];
      sum += v * v;
      peak = std::max(peak, std::abs(v));
    }
    level.averagePower = decibels(std::sqrt(sum / n));
    level.peakPower = decibels(peak);
    return level;
  }

  // Calls a copy of the list with mutex_ released, so a listener may add or remove listeners or
  // operate the queue. One removed meanwhile can still get this call.
  static void notifyRunning(AudioQueue* q) {
    std::vector<std::pair<AudioQueue::PropertyListener, void*>> copy;
    {
      std::lock_guard lock(shared().mutex_);
      copy = q->impl_->listeners;
    }
    for (const auto& [fn, user] : copy) fn(user, q, AudioQueueProperty::IsRunning);
  }

 private:
  // Recursive because a callback that disposes of its own queue re-enters it through remove().
  std::recursive_mutex serviceMutex_;
  std::mutex mutex_;
  std::vector<AudioQueue*> queues_;
  std::mutex unitMutex_;
  std::unique_ptr<RemoteIOUnit> unit_;
  int16_t inBlock_[RemoteIOUnit::kMaxFramesPerSlice] = {};
  // Filled by render(), emptied by serviceQueues(); toPlay_ runs the other way.
  SpscRing<int16_t, kQueueRing> captured_;
  SpscRing<int16_t, kQueueRing> toPlay_;
};

// ---------------------------------------------------------------------------------------------

AudioQueue::Faults& AudioQueue::faults() {
  return AudioQueueEngine::shared().faults;
}

namespace {
// The lower rate limit also keeps the step in fillInput() finite, and a NaN rate fails both
// comparisons.
bool acceptable(const AudioStreamFormat& f) {
  return f.sampleRate >= AudioQueue::kMinimumRate && f.sampleRate <= AudioQueue::kMaximumRate &&
         f.channels == 1 && f.bitsPerChannel == 16 && f.bytesPerFrame == 2 && f.signedInteger && f.packed &&
         !f.bigEndian;
}
}  // namespace

AudioQueue::AudioQueue(const AudioStreamFormat& format, bool input)
    : format_(format), input_(input), impl_(std::make_unique<Impl>()) {}

// Leaves registration to newOutput() and newInput(), which store the callback first; a service
// pass must not meet a queue without one.
std::unique_ptr<AudioQueue> AudioQueue::make(const AudioStreamFormat& format, bool input, bool haveCallback,
                                             AudioStatus* status) {
  auto& engine = AudioQueueEngine::shared();
  AudioStatus st = engine.faults.create
                       ? kAudioFailed
                       : (!acceptable(format) || !haveCallback ? kAudioParameterError : kAudioOK);
  if (status) *status = st;
  if (st != kAudioOK) return nullptr;
  return std::unique_ptr<AudioQueue>(new AudioQueue(format, input));
}

std::unique_ptr<AudioQueue> AudioQueue::newOutput(const AudioStreamFormat& format, OutputCallback callback,
                                                  void* userData, AudioStatus* status) {
  auto q = make(format, false, callback != nullptr, status);
  if (!q) return q;
  q->impl_->output = callback;
  q->impl_->userData = userData;
  AudioQueueEngine::shared().add(q.get());
  return q;
}

std::unique_ptr<AudioQueue> AudioQueue::newInput(const AudioStreamFormat& format, InputCallback callback,
                                                 void* userData, AudioStatus* status) {
  auto q = make(format, true, callback != nullptr, status);
  if (!q) return q;
  q->impl_->input = callback;
  q->impl_->userData = userData;
  AudioQueueEngine::shared().add(q.get());
  return q;
}

// Clearing the state first makes later passes skip the queue; remove() then waits for a pass in
// progress. Listeners are not told.
AudioQueue::~AudioQueue() {
  {
    std::lock_guard lock(AudioQueueEngine::shared().mutex());
    impl_->running = false;
    impl_->queued.clear();
  }
  AudioQueueEngine::shared().remove(this);
}

AudioStatus AudioQueue::allocateBuffer(uint32_t bytes, AudioQueueBuffer** buffer) {
  if (AudioQueueEngine::shared().faults.allocate) return kAudioFailed;
  if (buffer == nullptr || bytes < 2) return kAudioParameterError;
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  // Rounds down to whole samples: 5 bytes give 2 samples and a capacity of 4. Fewer than 2 bytes
  // would leave no sample and are refused above.
  auto data = std::make_unique<std::vector<int16_t>>(bytes / 2, int16_t{0});
  auto b = std::make_unique<AudioQueueBuffer>();
  b->audioData = data->data();
  b->audioDataBytesCapacity = static_cast<uint32_t>(data->size() * 2);
  *buffer = b.get();
  impl_->storage.push_back(std::move(data));
  impl_->owned.push_back(std::move(b));
  return kAudioOK;
}

AudioStatus AudioQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
  if (AudioQueueEngine::shared().faults.enqueue) return kAudioFailed;
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  // Compares pointers without reading through them, so null or another queue's buffer is simply
  // refused.
  const bool mine =
      std::any_of(impl_->owned.begin(), impl_->owned.end(), [&](const auto& b) { return b.get() == buffer; });
  if (!mine || std::find(impl_->queued.begin(), impl_->queued.end(), buffer) != impl_->queued.end())
    return kAudioParameterError;
  if (!input_ && buffer->audioDataByteSize > buffer->audioDataBytesCapacity) return kAudioParameterError;
  // Clears the size left from the previous filling; fillInput() sets it again when the buffer is
  // full.
  if (input_) buffer->audioDataByteSize = 0;
  impl_->queued.push_back(buffer);
  return kAudioOK;
}

AudioStatus AudioQueue::start() {
  if (AudioQueueEngine::shared().faults.start) return kAudioFailed;
  bool changed;
  {
    std::lock_guard lock(AudioQueueEngine::shared().mutex());
    changed = !impl_->running;
    impl_->running = true;
    // Starting a draining queue cancels the pending stop; as it was still running, listeners are
    // not called.
    impl_->draining = false;
  }
  AudioQueueEngine::shared().updateUnit();
  if (changed) AudioQueueEngine::notifyRunning(this);
  return kAudioOK;
}

// A queue left draining returns at once and still counts as running; the service pass ends it
// later and tells the listeners. With nothing queued, a non-immediate stop acts like an immediate
// one.
AudioStatus AudioQueue::stop(bool immediate) {
  if (AudioQueueEngine::shared().faults.stop) return kAudioFailed;
  bool changed = false;
  {
    std::lock_guard lock(AudioQueueEngine::shared().mutex());
    if (!impl_->running) return kAudioOK;
    if (!immediate && !input_ && !impl_->queued.empty()) {
      impl_->draining = true;
    } else {
      impl_->running = false;
      impl_->draining = false;
      impl_->queued.clear();
      // Voids callbacks already collected by a pass but not yet made.
      ++impl_->epoch;
      impl_->position = 0;
      impl_->primed = false;
      impl_->phase = 0;
      changed = true;
    }
  }
  if (changed) {
    AudioQueueEngine::shared().updateUnit();
    AudioQueueEngine::notifyRunning(this);
  }
  return kAudioOK;
}

// Does what an immediate stop does to the buffers but leaves running and draining alone, so a
// draining queue ends at the next pass.
AudioStatus AudioQueue::reset() {
  if (AudioQueueEngine::shared().faults.reset) return kAudioFailed;
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  impl_->queued.clear();
  ++impl_->epoch;
  impl_->position = 0;
  impl_->primed = false;
  impl_->phase = 0;
  return kAudioOK;
}

AudioStatus AudioQueue::flush() {
  return AudioQueueEngine::shared().faults.flush ? kAudioFailed : kAudioOK;
}

AudioStatus AudioQueue::setVolume(float volume) {
  if (AudioQueueEngine::shared().faults.setParameter) return kAudioFailed;
  // Written as a negated range so that NaN is refused too.
  if (!(volume >= 0.0f && volume <= 1.0f)) return kAudioParameterError;
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  // Applies to samples mixed from now on; those already waiting in the ring keep the old gain.
  // Input queues store the value without using it.
  impl_->volume = volume;
  return kAudioOK;
}

float AudioQueue::volume() const {
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  return impl_->volume;
}

AudioStatus AudioQueue::setLevelMetering(bool enabled) {
  if (AudioQueueEngine::shared().faults.setParameter) return kAudioFailed;
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  impl_->metering = enabled;
  return kAudioOK;
}

AudioStatus AudioQueue::levelMeter(AudioQueueLevelMeterState* state) const {
  if (state == nullptr) return kAudioParameterError;
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  // The level is that of the last buffer completed while metering was on; stop() and reset() do
  // not clear it.
  if (!impl_->metering) return kAudioParameterError;
  *state = impl_->level;
  return kAudioOK;
}

AudioStatus AudioQueue::addIsRunningListener(PropertyListener listener, void* userData) {
  if (AudioQueueEngine::shared().faults.addListener) return kAudioFailed;
  if (listener == nullptr) return kAudioParameterError;
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  impl_->listeners.emplace_back(listener, userData);
  return kAudioOK;
}

AudioStatus AudioQueue::removeIsRunningListener(PropertyListener listener, void* userData) {
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  auto& l = impl_->listeners;
  // Removes every matching pair, and succeeds even if there was none.
  l.erase(std::remove(l.begin(), l.end(), std::make_pair(listener, userData)), l.end());
  return kAudioOK;
}

bool AudioQueue::isRunning() const {
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  return impl_->running;
}

// Counted when samples are mixed, so for output it runs ahead of what has been heard. Stopping or
// resetting does not zero it.
uint64_t AudioQueue::samplesDone() const {
  std::lock_guard lock(AudioQueueEngine::shared().mutex());
  return impl_->samplesDone;
}

}  // namespace lumo::platform
