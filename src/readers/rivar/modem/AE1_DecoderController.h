#pragma once
// A demodulator driver: feeds every recorded sample to one real-time demodulator, keeps the newest
// three finished packets and announces the start and the end of a received signal.
//
// decodeSignal runs on the audio render thread (no allocation, no lock); packets are handed to
// the reading thread through a lock-free single-producer single-consumer queue. Settings made from
// another thread take effect at the start of the next decodeSignal.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/SpscQueue.h"
#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"
#include "readers/rivar/modem/AE1_SignalEventSink.h"

namespace lumo::rivar {

class AE1_DecoderController {
 public:
  static constexpr int kPacketCapacity = 2000;
  struct Packet {
    int length = 0;
    uint8_t data[kPacketCapacity];
  };

  AE1_DecoderController();

  void SetDataRate(double rate);
  void setDecodeMethod_EndDetectBySlience();
  void setDecodeMethod_EndDetectByLength();
  void setBatchMode(int n);
  // Render thread: every sample of every buffer (at most `frames` per buffer).
  void decodeSignal(const platform::AudioBufferList* list, int frames);
  // The oldest unread packet; empty when there is none.
  std::vector<uint8_t> getSignalResult();
  std::string getAudioDecoderVersion() const { return AE1_ManchesterRealTimeDecoder::getVersion(); }
  double inputDataRate() const { return inputDataRate_.load(); }
  void setInputDataRate(double rate) { SetDataRate(rate); }

  // Without a sink the notifications are posted on the decoding thread itself.
  void setSignalEventSink(AE1_SignalEventSink* sink) { sink_.store(sink); }
  int unreadPackets() const { return static_cast<int>(slots_.size()); }
  uint64_t overwrittenPackets() const { return slots_.overwritten(); }
  // Render thread only (or when nothing decodes).
  const AE1_ManchesterRealTimeDecoder& decoder() const { return realtimeDecoder_; }
  void applyPendingSettings();

 private:
  void signal(AE1_SignalEvent event);

  AE1_ManchesterRealTimeDecoder realtimeDecoder_;
  int realTimeDecoderState_Prev_ = 0;
  int realTimeDecoderState_Curr_ = 0;
  platform::SpscLatestQueue<Packet, 3> slots_;
  std::atomic<double> inputDataRate_{0.0};
  // Pending settings: rate (int), end method (0/1), batch count; -1 = nothing pending.
  std::atomic<int> pendingRate_{-1};
  std::atomic<int> pendingEnd_{-1};
  std::atomic<int> pendingBatch_{-1};
  std::atomic<AE1_SignalEventSink*> sink_{nullptr};
  uint64_t reportedOverwrites_ = 0;
};

}  // namespace lumo::rivar
