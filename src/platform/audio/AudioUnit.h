#pragma once
// Stand-in for the device's input/output audio unit: records the microphone (mono 16-bit, native
// byte order) and plays the application's output (stereo 16-bit big-endian, interleaved) at
// 44100 Hz, in fixed blocks, through one render callback per block.
//
// Driving: with the real clock the unit renders on a thread of its own, one block every block
// duration; under the virtual clock it renders from a repeating timer on the main run loop, so a
// test that advances time renders the blocks that fall due, deterministically. In manual drive
// (benchmarks, some tests) nothing renders until renderCycle() is called.
//
// The render callback may ask for a follow-up off the render thread (requestPostRender): the
// post-render handler then runs on a helper thread (real clock) or right after the cycle (virtual
// clock, manual drive). The render thread itself never takes a lock or allocates.
//
// The real-time render thread paces itself by deadlines: cycle k is due at start + k x block
// duration, and the thread sleeps until the next deadline (with a fine timer slack) instead of for a
// fixed time, so the time a cycle takes does not add up. A thread that fell more than a few blocks
// behind (a stalled machine) starts a new schedule from now. While it catches up on blocks it owes,
// it renders the next one only once the post-render handler has served the last cycle's request
// (at most four blocks' time): the helper thread feeds it (the audio queues' samples), and cycles
// back to back would otherwise play holes into output that was enqueued long before.
// cycleTiming() tells the thread CPU time of the cycles and how many ended after their deadline.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/core/RunLoop.h"

namespace lumo::platform {

// Where recorded samples come from and where played samples go (the headset jack, or nothing).
class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;
  // Fills `frames` mono samples heard by the microphone. Render thread.
  virtual void capture(int16_t* mono, uint32_t frames) = 0;
  // Receives `frames` interleaved stereo big-endian frames that were played. Render thread.
  virtual void playback(const uint8_t* stereoBigEndian, uint32_t frames) = 0;
};

class AudioHardware {
 public:
  enum class Drive { Automatic, Manual };
  struct Faults {
    bool createUnit = false;
    bool enableInput = false;
    bool setFormat = false;
    bool setCallback = false;
    bool initialize = false;
    bool start = false;
    bool stop = false;
    bool renderInput = false;
  };

  static AudioHardware& shared();

  // The connected endpoint (null: built-in microphone hears silence, output goes nowhere). Returns
  // once no render cycle uses the previous endpoint.
  void setEndpoint(AudioEndpoint* endpoint);
  AudioEndpoint* endpoint() const { return endpoint_.load(); }
  void setFramesPerBlock(uint32_t frames);  // 1 .. 4096; 512 by default
  uint32_t framesPerBlock() const { return framesPerBlock_.load(); }
  void setDrive(Drive drive) { drive_.store(drive); }
  Drive drive() const { return drive_.load(); }
  Faults& faults() { return faults_; }
  int unitsCreated() const { return unitsCreated_.load(); }
  void reset();

  // Render-side use of the endpoint.
  AudioEndpoint* acquireEndpoint();
  void releaseEndpoint();

 private:
  friend class RemoteIOUnit;
  AudioHardware() = default;
  std::atomic<AudioEndpoint*> endpoint_{nullptr};
  std::atomic<int> inCycle_{0};
  std::atomic<uint32_t> framesPerBlock_{512};
  std::atomic<Drive> drive_{Drive::Automatic};
  std::atomic<int> unitsCreated_{0};
  Faults faults_;
};

class RemoteIOUnit {
 public:
  using RenderCallback = AudioStatus (*)(void* ref, const AudioTimeStamp& time, uint32_t bus, uint32_t frames,
                                         AudioBufferList* ioData);
  static constexpr uint32_t kMaxFramesPerSlice = 4096;

  // Formats the unit supports.
  static AudioStreamFormat stereoBigEndianOutput();
  static AudioStreamFormat monoInput();

  // Creates a unit; null (with the status) when the device refuses.
  static std::unique_ptr<RemoteIOUnit> create(AudioStatus* status = nullptr);
  // Disposing stops a running unit first.
  ~RemoteIOUnit();
  RemoteIOUnit(const RemoteIOUnit&) = delete;
  RemoteIOUnit& operator=(const RemoteIOUnit&) = delete;

  AudioStatus enableInput(bool enable);
  // Format of the data the application gives the unit to play.
  AudioStatus setOutputFormat(const AudioStreamFormat& format);
  // Format of the microphone data the unit gives the application.
  AudioStatus setInputFormat(const AudioStreamFormat& format);
  AudioStatus setRenderCallback(RenderCallback callback, void* ref);
  AudioStatus initialize();
  AudioStatus uninitialize();
  AudioStatus start();
  AudioStatus stop();
  bool isInitialized() const { return initialized_.load(); }
  bool isRunning() const { return running_.load(); }

  // Render thread: the microphone samples of the current cycle.
  AudioStatus renderInput(const AudioTimeStamp& time, uint32_t frames, AudioBufferList* ioData);
  // Render thread: have the post-render handler run soon, off the render thread.
  void requestPostRender() { postRenderRequested_.store(true, std::memory_order_release); }
  void setPostRenderHandler(std::function<void()> handler);

  // Renders one block now (manual drive, tests, benchmarks). Returns the callback's status.
  AudioStatus renderCycle();
  uint64_t cyclesRendered() const { return cycles_.load(); }

  // Cycles of the real-time render thread since start(): count, the largest thread CPU time one
  // took, and how many ended after the deadline of the next block.
  struct CycleTiming {
    uint64_t cycles = 0;
    Duration worstCpu{0};
    uint64_t late = 0;
  };
  CycleTiming cycleTiming() const;
  // True on the real-time render thread of a unit (real clock, automatic drive): code there must
  // neither lock nor allocate.
  static bool onRealTimeThread();

 private:
  RemoteIOUnit();
  AudioStatus cycle();
  // True when a post-render was requested this cycle (on the real-time thread: handed over).
  bool afterCycle(bool realTimeThread);
  void awaitPostRender(uint32_t requested, std::chrono::steady_clock::time_point until);
  void realTimeLoop();
  void notifierLoop();
  void stopDriving();

  std::atomic<bool> inputEnabled_{false};
  bool outputFormatSet_ = false;
  bool inputFormatSet_ = false;
  RenderCallback callback_ = nullptr;
  void* ref_ = nullptr;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> running_{false};
  std::vector<int16_t> input_;
  std::vector<uint8_t> output_;
  uint32_t cycleFrames_ = 0;
  AudioTimeStamp time_;
  std::atomic<uint64_t> cycles_{0};
  std::atomic<uint64_t> timedCycles_{0};
  std::atomic<int64_t> worstCpuNs_{0};
  std::atomic<uint64_t> lateCycles_{0};

  // Driving
  TimerRef timer_;
  std::thread renderThread_;
  std::thread notifierThread_;
  std::atomic<bool> stopThreads_{false};
  std::atomic<uint32_t> postRenderSeq_{0};
  std::atomic<uint32_t> postRenderDone_{0};  // the request the helper thread last served
  std::atomic<bool> postRenderRequested_{false};
  std::function<void()> postRender_;
};

}  // namespace lumo::platform
