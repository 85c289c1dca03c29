#include "readers/rivar/modem/AE1_DecoderController.h"

#include <cstring>

#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"

namespace lumo::rivar {

AE1_DecoderController::AE1_DecoderController() {
  realtimeDecoder_.SetEndDetectingMethod(AE1_EndDetectingMethod_Length);
}

void AE1_DecoderController::SetDataRate(double rate) {
  inputDataRate_.store(rate);
  // The demodulator takes the rate truncated to an int; a disabled driver (rate <= 0) keeps its
  // previous bit time.
  if (rate >= 1.0 && rate < 2147483647.0) pendingRate_.store(static_cast<int>(rate));
}

void AE1_DecoderController::setDecodeMethod_EndDetectBySlience() {
  pendingEnd_.store(AE1_EndDetectingMethod_Silence);
}

void AE1_DecoderController::setDecodeMethod_EndDetectByLength() {
  pendingEnd_.store(AE1_EndDetectingMethod_Length);
}

void AE1_DecoderController::setBatchMode(int n) {
  pendingBatch_.store(n > 0 ? n : 0);
}

void AE1_DecoderController::applyPendingSettings() {
  if (const int rate = pendingRate_.exchange(-1); rate > 0) realtimeDecoder_.SetDataRate(rate);
  if (const int end = pendingEnd_.exchange(-1); end >= 0) realtimeDecoder_.SetEndDetectingMethod(end);
  if (const int batch = pendingBatch_.exchange(-1); batch >= 0) realtimeDecoder_.startBatchMode(batch);
}

void AE1_DecoderController::signal(AE1_SignalEvent event) {
  if (AE1_SignalEventSink* sink = sink_.load(std::memory_order_acquire)) {
    sink->onSignalEvent(event);
    return;
  }
  platform::NotificationCenter::defaultCenter().post(
      event == AE1_SignalEvent::Start ? kAE1SignalStartNotification : kAE1SignalEndNotification);
}

void AE1_DecoderController::decodeSignal(const platform::AudioBufferList* list, int frames) {
  applyPendingSettings();
  if (list == nullptr || frames <= 0) return;
  const uint32_t buffers = list->count < 2 ? list->count : 2;
  for (uint32_t b = 0; b < buffers; ++b) {
    const platform::AudioBuffer& buffer = list->buffers[b];
    if (buffer.data == nullptr) continue;
    const int available = static_cast<int>(buffer.byteSize / sizeof(int16_t));
    const int count = frames < available ? frames : available;
    const auto* samples = static_cast<const int16_t*>(buffer.data);
    for (int i = 0; i < count; ++i) {
      if (realtimeDecoder_.InputSample(samples[i])) {
        if (Packet* slot = slots_.beginPush()) {
          slot->length = realtimeDecoder_.GetPacket(slot->data, kPacketCapacity);
          slots_.commitPush();
        } else {
          uint8_t discard[kPacketCapacity];
          realtimeDecoder_.GetPacket(discard, kPacketCapacity);
        }
        signal(AE1_SignalEvent::End);
      }
      realTimeDecoderState_Curr_ = realtimeDecoder_.GetState();
      if (realTimeDecoderState_Prev_ == AE1_ManchesterState_Preamble &&
          realTimeDecoderState_Curr_ == AE1_ManchesterState_Data)
        signal(AE1_SignalEvent::Start);
      realTimeDecoderState_Prev_ = realTimeDecoderState_Curr_;
    }
  }
}

// The three slots are read as a queue, oldest first: a packet that arrives while three wait
// replaces the oldest, and the three kept come back in order with no empty read in front of them
// (counting a fourth unread packet would answer that read with nothing while three packets wait).
std::vector<uint8_t> AE1_DecoderController::getSignalResult() {
  const uint64_t overwritten = slots_.overwritten() + slots_.dropped();
  if (overwritten != reportedOverwrites_) {
    reportedOverwrites_ = overwritten;
    LOG_WARN("AE", "ERROR - AE index out of range 1");
  }
  std::vector<uint8_t> out;
  slots_.pop([&out](const Packet& p) {
    const int n = p.length < 0 ? 0 : (p.length > kPacketCapacity ? kPacketCapacity : p.length);
    out.assign(p.data, p.data + n);
  });
  return out;
}

}  // namespace lumo::rivar
