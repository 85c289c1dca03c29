/*
 * Builds, runs and tears down the audio unit, and passes each cycle's samples between it, the
 * drivers and the command generator. The control side owns the unit in audioUnit_ and shows it to
 * the render side through the atomic renderUnit_, which is set before the start and cleared before
 * the unit is destroyed. Driver events travel the other way: render queues them in events_, and
 * deliverSignalEvents empties the queue after a cycle or once the unit is gone. The render thread
 * takes none of the mutexes here; driversHeld_ and decoding_ keep it off a driver that is being
 * swapped.
 */
#include "readers/rivar/modem/AE1_AudioPlayerAndRecorder.h"

#include <cstring>
#include <thread>
#include <utility>

#include "platform/audio/AudioSession.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "readers/rivar/modem/AE1_CAXException.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "readers/rivar/modem/AE1_Recoverwav.h"

namespace lumo::rivar {

using platform::AudioStatus;
using platform::kAudioOK;

// Both drivers exist from the start, so the setters and render use them without a null check;
// replaceDriver keeps that true. scratch_ gets its full size here, so that a cycle has no memory
// to allocate.
AE1_AudioPlayerAndRecorder::AE1_AudioPlayerAndRecorder()
    : decoderController1_(std::make_unique<AE1_DecoderController>()),
      decoderController2_(std::make_unique<AE1_DecoderController>()),
      scratch_(platform::RemoteIOUnit::kMaxFramesPerSlice, 0) {
  decoderController1_->setDecodeMethod_EndDetectByLength();
  decoderController2_->setDecodeMethod_EndDetectByLength();
  decoderController1_->setSignalEventSink(this);
  decoderController2_->setSignalEventSink(this);
}

AE1_AudioPlayerAndRecorder::~AE1_AudioPlayerAndRecorder() {
  std::lock_guard lock(stopMutex_);
  // The unit goes first, because a running cycle could still call into the drivers and, through
  // them, this sink. Events still queued at this point are not posted.
  disposeAudioUnit("AudioLog - Error 30");
  decoderController1_->setSignalEventSink(nullptr);
  decoderController2_->setSignalEventSink(nullptr);
  wavBuffer_.reset();
}

void AE1_AudioPlayerAndRecorder::startPlayerAndRecorder() {
  audioUnitSetupAndStart();
}

void AE1_AudioPlayerAndRecorder::stopPlayerAndRecorderAndReset() {
  audioUnitStopAndUninitializeAndDispose();
}

// A unit that is already present is torn down first, so calling this twice restarts the audio
// path. After a failed set-up the half-built unit is disposed of and the session is switched off
// and on; set-up is not tried again here, so audioUnit_ stays null.
void AE1_AudioPlayerAndRecorder::audioUnitSetupAndStart() {
  if (audioUnit_) stopPlayerAndRecorderAndReset();
  if (!setupAudioUnit()) {
    stopPlayerAndRecorderAndReset();
    auto& session = platform::AudioSession::shared();
    session.setActive(false);
    session.setActive(true);
  }
}

void AE1_AudioPlayerAndRecorder::audioUnitStopAndUninitializeAndDispose() {
  std::lock_guard lock(stopMutex_);
  disposeAudioUnit("AudioLog - Error 10");
  closeLogCaf();
  deliverSignalEvents();  // what the last cycles reported
}

void AE1_AudioPlayerAndRecorder::disposeAudioUnit(const char* stopError) {
  if (!audioUnit_) return;
  if (audioUnit_->stop() != kAudioOK) LOG_ERROR("AE", "{}", stopError);
  audioUnit_->uninitialize();
  // Cleared before the unit is destroyed, so that render and onSignalEvent find null instead of a
  // dangling pointer.
  renderUnit_.store(nullptr);
  audioUnit_.reset();  // joins the render thread of a real-time unit
}

void AE1_AudioPlayerAndRecorder::startAudioUnit() {
  if (!audioUnit_) return;
  // Stops first, so this also restarts a running unit. Failures are logged and not reported to the
  // caller.
  if (audioUnit_->stop() != kAudioOK) LOG_ERROR("AE", "AudioLog - Error 11");
  if (audioUnit_->start() != kAudioOK) LOG_ERROR("AE", "AudioLog - Error 12");
}

// Returns false at the first step that fails and leaves the unit in audioUnit_; the caller has to
// dispose of it, as audioUnitSetupAndStart does.
bool AE1_AudioPlayerAndRecorder::setupAudioUnit() {
  const auto fail = [](const char* message) {
    LOG_ERROR("AE", "{}", message);
    AE1_Recoverwav::TryRecover();
    return false;
  };
  AudioStatus status = kAudioOK;
  audioUnit_ = platform::RemoteIOUnit::create(&status);
  if (!audioUnit_) return fail("AudioLog - Error 8");
  status = audioUnit_->enableInput(true);
  if (status != kAudioOK) {
    // Nothing above can handle this failure: it is reported like the other set-up failures.
    const AE1_CAXException error("couldn't enable input on the remote I/O unit", status);
    LOG_ERROR("AE", "{} ({})", error.message(), error.code());
    AE1_Recoverwav::TryRecover();
    return false;
  }
  if (audioUnit_->setOutputFormat(platform::RemoteIOUnit::stereoBigEndianOutput()) != kAudioOK)
    return fail("AudioLog - Error 3");
  if (audioUnit_->setInputFormat(platform::RemoteIOUnit::monoInput()) != kAudioOK)
    return fail("AudioLog - Error 4");
  if (audioUnit_->setRenderCallback(&AE1_AudioPlayerAndRecorder::playAndRecordCallback, this) != kAudioOK)
    return fail("AudioLog - Error 6");
  audioUnit_->setPostRenderHandler([this] { deliverSignalEvents(); });
  openLogCaf(platform::RemoteIOUnit::monoInput());
  if (audioUnit_->initialize() != kAudioOK) return fail("AudioLog - Error 9");
  // Published before start, because render does nothing in a cycle that finds no unit here.
  renderUnit_.store(audioUnit_.get());
  if (audioUnit_->start() != kAudioOK) return fail("AudioLog - Error 7");
  return true;
}

void AE1_AudioPlayerAndRecorder::setAudioUnit(std::unique_ptr<platform::RemoteIOUnit> unit) {
  std::lock_guard lock(stopMutex_);
  if (audioUnit_.get() == unit.get()) {
    (void)unit.release();  // the player owns it already
    return;
  }
  // A unit left running would keep calling into this player after it was forgotten.
  disposeAudioUnit("AudioLog - Error 10");
  // The new unit is taken as it is: no callback, format or start is applied, unlike in
  // setupAudioUnit.
  audioUnit_ = std::move(unit);
  renderUnit_.store(audioUnit_.get());
}

void AE1_AudioPlayerAndRecorder::setDecoderController1(std::unique_ptr<AE1_DecoderController> driver) {
  replaceDriver(decoderController1_, std::move(driver));
}

void AE1_AudioPlayerAndRecorder::setDecoderController2(std::unique_ptr<AE1_DecoderController> driver) {
  replaceDriver(decoderController2_, std::move(driver));
}

void AE1_AudioPlayerAndRecorder::replaceDriver(std::unique_ptr<AE1_DecoderController>& slot,
                                               std::unique_ptr<AE1_DecoderController> driver) {
  // No driver is refused: every rate, method and read goes to both drivers, and a missing one
  // would crash the engine and the render thread.
  if (!driver) return;
  // The sink is set before the swap, so the driver can report from its first cycle on.
  driver->setSignalEventSink(this);
  // Hold the render side off the drivers, wait for a cycle that is decoding to end, then swap.
  driversHeld_.store(true);
  while (decoding_.load()) std::this_thread::yield();
  // The old driver leaves the slot inside the hold but is destroyed when this method returns, so
  // render skips decoding only for the length of the exchange.
  std::unique_ptr<AE1_DecoderController> old = std::exchange(slot, std::move(driver));
  driversHeld_.store(false);
  old->setSignalEventSink(nullptr);
}

void AE1_AudioPlayerAndRecorder::SetDataRate(double rate) {
  // A single rate goes to driver 1. Driver 2 gets -1.0, and render feeds driver 2 only while its
  // inputDataRate() is above 0.
  decoderController1_->SetDataRate(rate);
  decoderController2_->SetDataRate(-1.0);
}

void AE1_AudioPlayerAndRecorder::SetDataRate_dataRate2(double rate1, double rate2) {
  decoderController1_->SetDataRate(rate1);
  decoderController2_->SetDataRate(rate2);
}

void AE1_AudioPlayerAndRecorder::setDecodeMethod_EndDetectBySlience() {
  decoderController1_->setDecodeMethod_EndDetectBySlience();
  decoderController2_->setDecodeMethod_EndDetectBySlience();
}

void AE1_AudioPlayerAndRecorder::setDecodeMethod_EndDetectByLength() {
  decoderController1_->setDecodeMethod_EndDetectByLength();
  decoderController2_->setDecodeMethod_EndDetectByLength();
}

void AE1_AudioPlayerAndRecorder::setBatchMode(int n) {
  decoderController1_->setBatchMode(n);
  decoderController2_->setBatchMode(n);
}

// Driver 2 is asked only when driver 1 has no packet. The frequency is stored even if both come
// back empty, and is then driver 2's rate, so it tells the source of a packet only when one was
// returned.
std::vector<uint8_t> AE1_AudioPlayerAndRecorder::getSignalResult() {
  std::vector<uint8_t> packet = decoderController1_->getSignalResult();
  receivedFrequency_.store(decoderController1_->inputDataRate());
  if (packet.empty()) {
    packet = decoderController2_->getSignalResult();
    receivedFrequency_.store(decoderController2_->inputDataRate());
  }
  return packet;
}

AudioStatus AE1_AudioPlayerAndRecorder::playAndRecordCallback(void* ref, const platform::AudioTimeStamp& time,
                                                              uint32_t bus, uint32_t frames,
                                                              platform::AudioBufferList* ioData) {
  auto* self = static_cast<AE1_AudioPlayerAndRecorder*>(ref);
  // `ref` is the player given to setRenderCallback; a null one makes the cycle a successful no-op.
  return self ? self->render(time, frames, ioData) : kAudioOK;
}

AudioStatus AE1_AudioPlayerAndRecorder::render(const platform::AudioTimeStamp& time, uint32_t frames,
                                               platform::AudioBufferList* ioData) {
  platform::RemoteIOUnit* unit = renderUnit_.load(std::memory_order_acquire);
  if (unit == nullptr) return kAudioOK;
  // A longer cycle is cut to what scratch_ holds, and the generator is then asked for the
  // shortened count too.
  if (frames > scratch_.size()) frames = static_cast<uint32_t>(scratch_.size());
  std::memset(scratch_.data(), 0, frames * sizeof(int16_t));
  platform::AudioBufferList input;
  input.count = 1;
  // One mono channel of 16-bit samples: 512 frames make 1024 bytes.
  input.buffers[0] =
      platform::AudioBuffer{1, frames * static_cast<uint32_t>(sizeof(int16_t)), scratch_.data()};
  const AudioStatus status = unit->renderInput(time, frames, &input);
  // A failed read ends the cycle before decoding, so the drivers never see the zeroed scratch as
  // if it were sound; the generator is not called either.
  if (status != kAudioOK) {
    LOG_ERROR("AE", "AELog_Audio_AUR: {}", status);
    return status;
  }
  // decoding_ is raised before driversHeld_ is read, while replaceDriver raises driversHeld_
  // before it reads decoding_. With these sequentially consistent atomics at least one side sees
  // the other: either this cycle skips decoding or the swap waits for it. Turning either order
  // round would let a driver be replaced in the middle of decodeSignal.
  decoding_.store(true);
  if (!driversHeld_.load()) {
    decoderController1_->decodeSignal(&input, static_cast<int>(frames));
    if (decoderController2_->inputDataRate() > 0)
      decoderController2_->decodeSignal(&input, static_cast<int>(frames));
  }
  decoding_.store(false);
  // The generator is borrowed, not owned: it has to outlive the cycles that may still load this
  // pointer.
  if (AE1_CommandGenerator* generator = commander_.load(std::memory_order_acquire))
    generator->playerCallbackHandler(static_cast<int>(frames), ioData);
  return kAudioOK;
}

// Called from within decodeSignal, so it only queues the event and asks the unit for a post-render
// call. With no unit published the event waits in the queue for the next deliverSignalEvents.
void AE1_AudioPlayerAndRecorder::onSignalEvent(AE1_SignalEvent event) {
  events_.push(event);
  if (platform::RemoteIOUnit* unit = renderUnit_.load(std::memory_order_acquire)) unit->requestPostRender();
}

void AE1_AudioPlayerAndRecorder::deliverSignalEvents() {
  std::lock_guard lock(deliverMutex_);  // one consumer at a time; never taken by the render thread
  AE1_SignalEvent event;
  while (events_.pop(&event)) {
    platform::NotificationCenter::defaultCenter().post(
        event == AE1_SignalEvent::Start ? kAE1SignalStartNotification : kAE1SignalEndNotification);
  }
}

}  // namespace lumo::rivar
