#include "readers/ruiyu/AudioIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/AudioSession.h"
#include "platform/core/Log.h"
#include "platform/core/Singletons.h"

namespace lumo::ruiyu {

using platform::AudioQueue;
using platform::AudioQueueBuffer;
using platform::AudioSession;
using platform::AudioSessionCategory;
using platform::AudioSessionProperty;
using platform::LogLevel;

namespace {
constexpr const char* kIoTag = "ruiyu.audio";

platform::AudioStreamFormat monoFormat(double rate) {
  platform::AudioStreamFormat f;
  f.sampleRate = rate;
  f.channels = 1;
  f.bitsPerChannel = 16;
  f.bytesPerFrame = 2;
  return f;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// AudioBufferItem

void AudioBufferItem::initWithAudioData(const int16_t* samples, unsigned long length, float averagePower,
                                        float peakPower) {
  // A block longer than the fixed array is cut at its end: copied whole it would overrun the array.
  length_ = std::min<unsigned long>(length, kCapacity);
  if (samples != nullptr && length_ > 0) std::memcpy(audioData_, samples, length_ * sizeof(int16_t));
  averagePower_ = averagePower;
  peakPower_ = peakPower;
}

// ---------------------------------------------------------------------------------------------
// Player

AQPCMDataPlayer::AQPCMDataPlayer(double sampleRate, uint32_t channels, const int16_t* pcm, uint32_t count,
                                 platform::RunLoop* host, AQPlayerDelegate* delegate)
    : format_(monoFormat(sampleRate)), pcm_(pcm), count_(count), delegate_(delegate), host_(host) {
  format_.channels = channels;
  format_.bytesPerFrame = channels * 2;
}

AQPCMDataPlayer::~AQPCMDataPlayer() {
  Shutdown();
}

bool AQPCMDataPlayer::Initialise() {
  platform::AudioStatus st = 0;
  queue_ = AudioQueue::newOutput(format_, &AQPCMDataPlayer::staticQueueCallback, this, &st);
  if (!queue_) {
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AQPCMDataPlayer::Initialise {}", st);
    return false;
  }
  if ((st = queue_->setVolume(1.0f)) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AudioQueueSetParameter {}", st);
  AudioSession::shared().setApplicationMusicPlayerVolume(0.8f);
  if ((st = queue_->addIsRunningListener(&AQPCMDataPlayer::isRunningProc, this)) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AudioQueueAddPropertyListener {}", st);
  for (auto& b : buffers_) {
    if ((st = queue_->allocateBuffer(format_.bytesPerFrame * kBufferSamples, &b)) != 0) {
      LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AQPCMDataPlayer::Initialise {}", st);
      queue_.reset();
      return false;
    }
  }
  initialised_ = true;
  return true;
}

void AQPCMDataPlayer::feedAudioData(const int16_t* pcm, uint32_t count) {
  std::lock_guard lock(mutex_);
  pcm_ = pcm;
  count_ = count;
  position_ = 0;
}

bool AQPCMDataPlayer::isPlaying() const {
  return queue_ && queue_->isRunning();
}

uint32_t AQPCMDataPlayer::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

bool AQPCMDataPlayer::Start() {
  if (!initialised_)
    return true;  // a player whose set-up failed has no queue to start (would dereference none)
  {
    std::lock_guard lock(mutex_);
    position_ = 0;
  }
  if (auto st = queue_->reset()) LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AudioQueueReset {}", st);
  {
    std::lock_guard lock(mutex_);
    for (bool& q : queued_) q = false;  // the reset dropped them
  }
  for (auto* b : buffers_) queueCallback(queue_.get(), b);
  if (auto st = queue_->start()) LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AudioQueueStart {}", st);
  return true;
}

bool AQPCMDataPlayer::Stop(bool immediate) {
  if (!queue_) return true;  // a player whose set-up failed has no queue to stop (would dereference none)
  {
    // The buffers' first two samples are silenced. A stop at the end of playback lets what is
    // queued play on, so a buffer still queued keeps its samples: silencing those would cut two
    // samples out of the command's signal (the queue reads its buffers in place).
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < 3; ++i)
      if (buffers_[i] != nullptr && (immediate || !queued_[i]))
        std::memset(buffers_[i]->audioData, 0, std::min<uint32_t>(4, buffers_[i]->audioDataBytesCapacity));
  }
  if (auto st = queue_->flush()) LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AudioQueueFlush {}", st);
  if (auto st = queue_->stop(immediate))
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR:AQPCMDataPlayer::Stop {}", st);
  if (immediate) {
    std::lock_guard lock(mutex_);
    for (bool& q : queued_) q = false;  // an immediate stop drops them
  }
  return true;
}

void AQPCMDataPlayer::Shutdown() {
  if (!queue_) return;  // a player whose set-up failed has no queue to dispose of (would dereference none)
  Stop(true);
  queue_.reset();
  initialised_ = false;
}

void AQPCMDataPlayer::staticQueueCallback(void* self, AudioQueue* queue, AudioQueueBuffer* buffer) {
  static_cast<AQPCMDataPlayer*>(self)->queueCallback(queue, buffer);
}

void AQPCMDataPlayer::queueCallback(AudioQueue* queue, AudioQueueBuffer* buffer) {
  uint32_t n = 0;
  const size_t index = static_cast<size_t>(std::find(buffers_, buffers_ + 3, buffer) - buffers_);
  {
    std::lock_guard lock(mutex_);
    if (index < 3) queued_[index] = false;  // handed back (or priming)
    // No buffer fed yet (the player is made with none) plays nothing instead of reading through none.
    if (pcm_ != nullptr && position_ < count_) {
      n = std::min<uint32_t>(count_ - position_, buffer->audioDataBytesCapacity / format_.bytesPerFrame);
      std::memcpy(buffer->audioData, pcm_ + position_, n * sizeof(int16_t));
      position_ += n;
    }
  }
  if (n == 0) {
    // Nothing left: the player's own stop, without the immediate flag (what is queued still plays).
    Stop(false);
    return;
  }
  // Only the copied samples are queued: nothing stale follows the last one.
  buffer->audioDataByteSize = n * format_.bytesPerFrame;
  if (queue->enqueueBuffer(buffer) == 0 && index < 3) {
    std::lock_guard lock(mutex_);
    queued_[index] = true;
  }
}

void AQPCMDataPlayer::isRunningProc(void* self, AudioQueue* queue, platform::AudioQueueProperty) {
  static_cast<AQPCMDataPlayer*>(self)->playbackStatusCallback(queue->isRunning());
}

void AQPCMDataPlayer::playbackStatusCallback(bool running) {
  // Without a host thread there is no thread to call the delegate on (posting to none would crash).
  if (delegate_ == nullptr || host_ == nullptr) return;
  AQPlayerDelegate* d = delegate_;
  host_->post([d, running] { running ? d->playbackWillStart() : d->playbackDidStop(); });
}

// ---------------------------------------------------------------------------------------------
// Recorder

AQPCMRecorder::AQPCMRecorder(double sampleRate, platform::RunLoop* host, AudioDataReceiving* receiver)
    : sampleRate_(sampleRate), receiver_(receiver), host_(host) {
  auto& session = AudioSession::shared();
  auto st = session.initialize(nullptr, nullptr);
  // A session some other part of the application initialised first is the one wanted here: the
  // platform answers "already initialised", which is no failure and is not reported as one.
  if (st != 0 && st != platform::kAudioSessionAlreadyInitialized)
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR INITIALIZING AUDIO SESSION! {}", st);
  if (session.setActive(true) != 0) LUMO_LOG(LogLevel::Error, kIoTag, "AudioSessionSetActive (true) failed");
  if ((st = session.addPropertyListener(AudioSessionProperty::AudioRouteChange, &propListener, nullptr)) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR ADDING AUDIO SESSION PROP LISTENER! {}", st);
  if ((st = session.addPropertyListener(AudioSessionProperty::AudioInputAvailable, &propListener, this)) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR ADDING AUDIO SESSION PROP LISTENER! {}", st);
  bool input = false;
  if ((st = session.getInputAvailable(&input)) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "ERROR GETTING INPUT AVAILABILITY! {}", st);
  if (input && session.setCategory(AudioSessionCategory::PlayAndRecord) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "couldn't set audio category!");
  // The route override (back to none) has no counterpart in the platform's session, whose route
  // follows the plugged device alone: there is nothing to set here, nor on an unplug below.
  if (session.setActive(false) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "AudioSessionSetActive (false) failed");
}

AQPCMRecorder::~AQPCMRecorder() {
  if (running_) StopRecord();
  AudioSession::shared().removePropertyListener(AudioSessionProperty::AudioInputAvailable, &propListener,
                                                this);
  queue_.reset();
}

void AQPCMRecorder::propListener(void*, AudioSessionProperty property) {
  auto& session = AudioSession::shared();
  if (session.setActive(true) != 0) LUMO_LOG(LogLevel::Error, kIoTag, "AudioSessionSetActive (true) failed");
  if (property == AudioSessionProperty::AudioInputAvailable) {
    bool input = false;
    if (auto st = session.getInputAvailable(&input); st != 0) {
      LUMO_LOG(LogLevel::Error, kIoTag, "ERROR GETTING INPUT AVAILABILITY! {}", st);
    } else if (session.setCategory(input ? AudioSessionCategory::PlayAndRecord
                                         : AudioSessionCategory::MediaPlayback) != 0) {
      LUMO_LOG(LogLevel::Error, kIoTag, "couldn't set audio category!");
    }
  }
  // A route change with reason 2 (the device went away) resets the route override, which the
  // platform's session does not keep (see the constructor); any other reason changes nothing.
  if (session.setActive(false) != 0)
    LUMO_LOG(LogLevel::Error, kIoTag, "AudioSessionSetActive (false) failed");
}

void AQPCMRecorder::SetupAudioFormat() {
  format_ = monoFormat(sampleRate_);
}

uint32_t AQPCMRecorder::ComputeRecordBufferSize(const platform::AudioStreamFormat& format, float seconds) {
  // The platform's queues carry only formats of a fixed frame size and have no packets, so the
  // sizing by maximum packet size has nothing to apply to: frames times bytes per frame.
  const auto frames = static_cast<uint32_t>(std::ceil(static_cast<double>(seconds) * format.sampleRate));
  return frames * format.bytesPerFrame;
}

void AQPCMRecorder::StartRecord() {
  const char* failed = nullptr;
  platform::AudioStatus st = 0;
  SetupAudioFormat();
  queue_ = AudioQueue::newInput(format_, &AQPCMRecorder::MyInputBufferHandler, this, &st);
  if (!queue_) failed = "AudioQueueNewInput failed";
  if (!failed && (st = queue_->setLevelMetering(true)) != 0) failed = "EnableLevelMeter error";
  if (!failed) {
    format_ = queue_->format();
    const uint32_t bytes = ComputeRecordBufferSize(format_, kBufferSeconds);
    for (int i = 0; i < 3 && !failed; ++i) {
      AudioQueueBuffer* b = nullptr;
      if ((st = queue_->allocateBuffer(bytes, &b)) != 0)
        failed = "AudioQueueAllocateBuffer failed";
      else if ((st = queue_->enqueueBuffer(b)) != 0)
        failed = "AudioQueueEnqueueBuffer failed";
    }
  }
  if (!failed) {
    running_ = true;
    if ((st = queue_->start()) != 0) {
      failed = "AudioQueueStart failed";
      // A queue that did not start records nothing: left set, the next startListen would not retry.
      running_ = false;
    }
  }
  if (failed) LUMO_LOG(LogLevel::Error, kIoTag, "Error: {} ({})", failed, st);
}

bool AQPCMRecorder::StopRecord() {
  running_ = false;
  bool ok = true;
  if (queue_) {
    if (auto st = queue_->stop(false)) {
      // Reported, and the queue goes all the same: a queue that would not stop is no use.
      LUMO_LOG(LogLevel::Error, kIoTag, "Error: AudioQueueStop failed ({})", st);
      ok = false;
    }
    queue_.reset();
  }
  AudioSession::shared().removePropertyListener(AudioSessionProperty::AudioRouteChange, &propListener,
                                                nullptr);
  return ok;
}

void AQPCMRecorder::MyInputBufferHandler(void* self, AudioQueue* queue, AudioQueueBuffer* buffer,
                                         uint32_t packets) {
  auto* r = static_cast<AQPCMRecorder*>(self);
  // Without a host thread there is no thread to hand the block to (posting to none would crash).
  if (packets > 0 && r->receiver_ != nullptr && r->host_ != nullptr) {
    platform::AudioQueueLevelMeterState level;
    queue->levelMeter(&level);
    auto item = std::make_shared<AudioBufferItem>();
    item->initWithAudioData(static_cast<const int16_t*>(buffer->audioData), buffer->audioDataByteSize / 2,
                            level.averagePower, level.peakPower);
    AudioDataReceiving* receiver = r->receiver_;
    r->host_->post([receiver, item] { receiver->receiveAudioData(item); });
  }
  if (r->running_) {
    if (auto st = queue->enqueueBuffer(buffer))
      LUMO_LOG(LogLevel::Error, kIoTag, "Error: AudioQueueEnqueueBuffer failed ({})", st);
  }
}

// ---------------------------------------------------------------------------------------------
// AudioIO

AudioIO& AudioIO::getAudioIO() {
  static AudioIO* io = [] {
    auto* made = new AudioIO();
    made->initAudioIO();
    platform::Singletons::registerReset("ruiyu.AudioIO", [made] {
      made->close();
      made->m_palyer_.reset();
      made->m_recorder_.reset();
      made->pcm_ = nullptr;
      made->pcmLen_ = 0;
      made->playCount_ = 0;
    });
    return made;
  }();
  return *io;
}

void AudioIO::initAudioIO() {
  samplePlayer_ = kPlayRate;
  sampleRecorder_ = kRecordRate;
}

AudioIO::~AudioIO() {
  // The resend timer calls back into this object: it is invalidated before the object goes.
  close();
  pcm_ = nullptr;
  pcmLen_ = 0;
}

// Sends and resend ticks stop, refeed and restart the player here on the calling strand, not from a
// background queue: a restart still pending there could sound again after stopResend had silenced
// the output, or read a buffer the next send already replaced.
void AudioIO::playOnce() {
  if (!m_palyer_) {
    m_palyer_ =
        std::make_unique<AQPCMDataPlayer>(samplePlayer_, 1, nullptr, 0, &platform::RunLoop::current(), this);
    m_palyer_->Initialise();
  }
  m_palyer_->Stop(true);
  m_palyer_->feedAudioData(pcm_, pcmLen_);
  m_palyer_->Start();
  ++playCount_;
}

void AudioIO::send(const int16_t* pcm, uint16_t len, bool repeat) {
  pcm_ = pcm;
  pcmLen_ = len;
  if (repeat)
    playbackAudio(pcm, len);
  else
    playOnce();
}

void AudioIO::playbackAudio(const int16_t*, uint16_t) {
  if (resendTimer_) {
    resendTimer_->invalidate();
    resendTimer_.reset();
  }
  playOnce();
  resendTimer_ = platform::RunLoop::current().scheduleTimer(
      platform::seconds(kResendSeconds), true, [this](platform::Timer& t) { TimerForPlayerPcm(t); });
}

void AudioIO::TimerForPlayerPcm(platform::Timer&) {
  playOnce();
}

void AudioIO::stopResend() {
  stopPlayback();
  if (resendTimer_) {
    resendTimer_->invalidate();
    resendTimer_.reset();
  }
}

void AudioIO::stopPlayback() {
  if (m_palyer_) m_palyer_->Stop(true);
}

void AudioIO::startListen() {
  if (!m_recorder_)
    m_recorder_ = std::make_unique<AQPCMRecorder>(sampleRecorder_, &platform::RunLoop::current(), this);
  // Listening twice starts no second recording: a new input queue would replace the running one
  // and leave it delivering blocks of its own (each block twice, or a gap while it is swapped).
  if (!m_recorder_->IsRunning()) m_recorder_->StartRecord();
}

void AudioIO::stopListen() {
  if (m_recorder_ && m_recorder_->IsRunning()) m_recorder_->StopRecord();
}

void AudioIO::restart() {
  stopListen();
  stopPlayback();
  startListen();
}

void AudioIO::close() {
  stopListen();
  stopResend();
}

void AudioIO::receiveAudioData(const std::shared_ptr<AudioBufferItem>& item) {
  // No receiver set yet: the block is skipped (calling through none would crash).
  if (readCompleteDelegate_ != nullptr && item)
    readCompleteDelegate_->readComplete(item->getAudioData(), static_cast<uint32_t>(item->length()));
}

}  // namespace lumo::ruiyu
