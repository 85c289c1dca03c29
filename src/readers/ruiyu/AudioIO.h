#pragma once
// The RuiYu reader's audio link: `AudioIO` plays a ready-made sample buffer to the headset output
// (once, or again every second until stopResend) and records the microphone without pause while
// listening, handing each recorded block to its AudioReadDelegate (the command queue AtCmd).
//
//  - AQPCMDataPlayer: an output audio queue at 16000 Hz playing a caller-owned buffer once, in
//    three 512-sample buffers refilled from it.
//  - AQPCMRecorder: an input audio queue at 44100 Hz with three 0.2-s buffers (8821 samples); it
//    sets up the audio session and follows route and input changes.
//  - AudioBufferItem: the copy of one recorded block that travels from the queue's thread to the
//    listening thread.
//
// Threads: the player, its resend timer and every AudioIO operation run on one strand, the thread
// that uses AudioIO (the main loop here); recorded blocks reach the delegate on the run loop of
// the thread that first started listening. The queues' callbacks run on the queues' own thread
// and only copy and post.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/core/RunLoop.h"

namespace lumo::ruiyu {

class AudioBufferItem {
 public:
  static constexpr size_t kCapacity = 10240;
  // Copies at most kCapacity samples.
  void initWithAudioData(const int16_t* samples, unsigned long length, float averagePower, float peakPower);
  const int16_t* getAudioData() const { return audioData_; }
  unsigned long length() const { return length_; }
  float peakPower() const { return peakPower_; }
  float averagePower() const { return averagePower_; }

 private:
  int16_t audioData_[kCapacity] = {};
  unsigned long length_ = 0;
  float peakPower_ = 0;
  float averagePower_ = 0;
};

class AudioReadDelegate {
 public:
  virtual ~AudioReadDelegate() = default;
  virtual void readComplete(const int16_t* samples, uint32_t len) = 0;
};

class AudioDataReceiving {
 public:
  virtual ~AudioDataReceiving() = default;
  virtual void receiveAudioData(const std::shared_ptr<AudioBufferItem>& item) = 0;
};

class AQPlayerDelegate {
 public:
  virtual ~AQPlayerDelegate() = default;
  virtual void playbackWillStart() {}
  virtual void playbackDidStop() {}
};

class AQPCMDataPlayer {
 public:
  static constexpr uint32_t kBufferSamples = 512;
  AQPCMDataPlayer(double sampleRate, uint32_t channels, const int16_t* pcm, uint32_t count,
                  platform::RunLoop* host, AQPlayerDelegate* delegate);
  ~AQPCMDataPlayer();
  AQPCMDataPlayer(const AQPCMDataPlayer&) = delete;
  AQPCMDataPlayer& operator=(const AQPCMDataPlayer&) = delete;

  bool Initialise();
  void feedAudioData(const int16_t* pcm, uint32_t count);
  bool Start();
  bool Stop(bool immediate);
  void Shutdown();
  bool isInitialised() const { return initialised_; }
  // Its queue is playing (a command under way, or its last samples still queued).
  bool isPlaying() const;
  // Samples handed to the queue since the last feed (tests).
  uint32_t position() const;

 private:
  static void staticQueueCallback(void* self, platform::AudioQueue* queue,
                                  platform::AudioQueueBuffer* buffer);
  void queueCallback(platform::AudioQueue* queue, platform::AudioQueueBuffer* buffer);
  static void isRunningProc(void* self, platform::AudioQueue* queue, platform::AudioQueueProperty property);
  void playbackStatusCallback(bool running);

  platform::AudioStreamFormat format_;
  std::unique_ptr<platform::AudioQueue> queue_;
  mutable std::mutex mutex_;  // the sample pointer and the position, read on the queue's thread
  const int16_t* pcm_ = nullptr;
  uint32_t count_ = 0;
  uint32_t position_ = 0;
  platform::AudioQueueBuffer* buffers_[3] = {};
  bool queued_[3] = {};  // enqueued and not yet handed back (under mutex_)
  bool initialised_ = false;
  AQPlayerDelegate* delegate_ = nullptr;
  platform::RunLoop* host_ = nullptr;
};

class AQPCMRecorder {
 public:
  static constexpr float kBufferSeconds = 0.2f;
  AQPCMRecorder(double sampleRate, platform::RunLoop* host, AudioDataReceiving* receiver);
  ~AQPCMRecorder();
  AQPCMRecorder(const AQPCMRecorder&) = delete;
  AQPCMRecorder& operator=(const AQPCMRecorder&) = delete;

  void StartRecord();
  // False when the platform refused to stop the queue (reported, and the queue disposed anyway).
  bool StopRecord();
  bool IsRunning() const { return running_; }
  platform::AudioQueue* Queue() const { return queue_.get(); }
  AudioDataReceiving* GetAudioDataReceiver() const { return receiver_; }
  platform::RunLoop* GetHostThread() const { return host_; }
  // Bytes of `seconds` of the format: ceil(seconds x rate) frames of 2 bytes (17642 at 44100 Hz).
  static uint32_t ComputeRecordBufferSize(const platform::AudioStreamFormat& format, float seconds);

 private:
  void SetupAudioFormat();
  static void MyInputBufferHandler(void* self, platform::AudioQueue* queue,
                                   platform::AudioQueueBuffer* buffer, uint32_t packets);
  static void propListener(void* self, platform::AudioSessionProperty property);

  double sampleRate_;
  platform::AudioStreamFormat format_;
  std::unique_ptr<platform::AudioQueue> queue_;
  bool running_ = false;
  AudioDataReceiving* receiver_;
  platform::RunLoop* host_;
};

class AudioIO : public AudioDataReceiving, public AQPlayerDelegate {
 public:
  static constexpr double kPlayRate = 16000;
  static constexpr double kRecordRate = 44100;
  static constexpr double kResendSeconds = 1.0;

  static AudioIO& getAudioIO();
  // Sets the two sample rates (run once, when the one AudioIO is made).
  void initAudioIO();
  double samplePlayer() const { return samplePlayer_; }
  double sampleRecorder() const { return sampleRecorder_; }

  // `pcm` is read in place: it must stay unchanged until the next send or stopResend.
  void send(const int16_t* pcm, uint16_t len, bool repeat);
  void playbackAudio(const int16_t* pcm, uint16_t len);
  // A resend tick: the stored buffer again.
  void TimerForPlayerPcm(platform::Timer& timer);
  void stopResend();
  void stopPlayback();
  void startListen();
  void stopListen();
  void restart();
  void close();

  void setReadCompleteDelegate(AudioReadDelegate* delegate) { readCompleteDelegate_ = delegate; }
  AudioReadDelegate* readCompleteDelegate() const { return readCompleteDelegate_; }
  bool isResending() const { return resendTimer_ != nullptr; }
  // A command's samples are being played.
  bool isPlaying() const { return m_palyer_ && m_palyer_->isPlaying(); }
  bool isListening() const { return m_recorder_ && m_recorder_->IsRunning(); }
  // Sends (plays started) since set-up, resend ticks included (tests).
  uint32_t playCount() const { return playCount_; }

  // AudioDataReceiving
  void receiveAudioData(const std::shared_ptr<AudioBufferItem>& item) override;

  ~AudioIO() override;

 private:
  AudioIO() = default;
  void playOnce();

  const int16_t* pcm_ = nullptr;
  uint16_t pcmLen_ = 0;
  std::unique_ptr<AQPCMRecorder> m_recorder_;
  std::unique_ptr<AQPCMDataPlayer> m_palyer_;
  double samplePlayer_ = 0;
  double sampleRecorder_ = 0;
  platform::TimerRef resendTimer_;
  AudioReadDelegate* readCompleteDelegate_ = nullptr;
  uint32_t playCount_ = 0;
};

}  // namespace lumo::ruiyu
