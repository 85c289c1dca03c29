#pragma once
// The full-duplex audio path of the headset jack: one input/output audio unit that records the
// microphone and plays the modulator's output in the same render callback. Each cycle the
// recorded samples go to up to two demodulator drivers (one per data rate), then the modulator
// fills the output.
//
// Signal notifications: the drivers report on the render thread into a lock-free queue; the
// notifications are posted right after the cycle, off the render thread (on the unit's helper
// thread in real time, on the main loop under the virtual clock).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioUnit.h"
#include "platform/audio/SpscQueue.h"
#include "readers/rivar/modem/AE1_DecoderController.h"
#include "readers/rivar/modem/AE1_WavBuffer.h"

namespace lumo::rivar {

class AE1_CommandGenerator;

class AE1_AudioPlayerAndRecorder : private AE1_SignalEventSink {
 public:
  AE1_AudioPlayerAndRecorder();
  ~AE1_AudioPlayerAndRecorder() override;
  AE1_AudioPlayerAndRecorder(const AE1_AudioPlayerAndRecorder&) = delete;
  AE1_AudioPlayerAndRecorder& operator=(const AE1_AudioPlayerAndRecorder&) = delete;

  void startPlayerAndRecorder();
  void stopPlayerAndRecorderAndReset();
  void audioUnitSetupAndStart();
  void audioUnitStopAndUninitializeAndDispose();
  void startAudioUnit();
  bool setupAudioUnit();
  void openLogCaf(const platform::AudioStreamFormat&) {}
  void closeLogCaf() {}

  void SetDataRate(double rate);
  void SetDataRate_dataRate2(double rate1, double rate2);
  void setDecodeMethod_EndDetectBySlience();
  void setDecodeMethod_EndDetectByLength();
  void setBatchMode(int n);
  // The next received packet (driver 1 first); sets receivedFrequency.
  std::vector<uint8_t> getSignalResult();
  double getSignalFrequency() const { return receivedFrequency(); }
  std::string getAudioDecoderVersion() const { return decoderController1_->getAudioDecoderVersion(); }
  void SetCommandGenerator(AE1_CommandGenerator* generator) { commander_.store(generator); }

  // Accessors. A unit set in place of a present one disposes of the old one; a driver set in place
  // of another takes over from the next render cycle (a cycle that runs meanwhile decodes nothing).
  platform::RemoteIOUnit* audioUnit() const { return audioUnit_.get(); }
  void setAudioUnit(std::unique_ptr<platform::RemoteIOUnit> unit);
  AE1_DecoderController* decoderController1() const { return decoderController1_.get(); }
  void setDecoderController1(std::unique_ptr<AE1_DecoderController> driver);
  AE1_DecoderController* decoderController2() const { return decoderController2_.get(); }
  void setDecoderController2(std::unique_ptr<AE1_DecoderController> driver);
  double receivedFrequency() const { return receivedFrequency_.load(); }
  void setReceivedFrequency(double f) { receivedFrequency_.store(f); }
  // No diagnostic recording file (mRecordFile, mFileName): the platform has no audio file service.
  int64_t mRecordPacket() const { return mRecordPacket_; }
  void setMRecordPacket(int64_t v) { mRecordPacket_ = v; }
  AE1_WavBuffer* wavBuffer() const { return wavBuffer_.get(); }

  // The render callback installed on the unit (audio render thread).
  static platform::AudioStatus playAndRecordCallback(void* ref, const platform::AudioTimeStamp& time,
                                                     uint32_t bus, uint32_t frames,
                                                     platform::AudioBufferList* ioData);
  // Posts the signal notifications gathered by the drivers (off the render thread).
  void deliverSignalEvents();

 private:
  platform::AudioStatus render(const platform::AudioTimeStamp& time, uint32_t frames,
                               platform::AudioBufferList* ioData);
  void onSignalEvent(AE1_SignalEvent event) override;
  // Stops, uninitializes and drops the unit, if any (stopMutex_ held); `stopError` is logged when
  // the stop fails.
  void disposeAudioUnit(const char* stopError);
  void replaceDriver(std::unique_ptr<AE1_DecoderController>& slot,
                     std::unique_ptr<AE1_DecoderController> driver);

  std::atomic<AE1_CommandGenerator*> commander_{nullptr};
  std::unique_ptr<platform::RemoteIOUnit> audioUnit_;
  std::atomic<platform::RemoteIOUnit*> renderUnit_{nullptr};
  int64_t mRecordPacket_ = 0;
  std::unique_ptr<AE1_WavBuffer> wavBuffer_;
  std::atomic<double> receivedFrequency_{0.0};
  std::unique_ptr<AE1_DecoderController> decoderController1_;
  std::unique_ptr<AE1_DecoderController> decoderController2_;
  // The render side decodes only while no driver is being replaced (see replaceDriver).
  std::atomic<bool> driversHeld_{false};
  std::atomic<bool> decoding_{false};
  std::mutex stopMutex_;
  std::vector<int16_t> scratch_;
  platform::SpscRing<AE1_SignalEvent, 256> events_;
  std::mutex deliverMutex_;
};

}  // namespace lumo::rivar
