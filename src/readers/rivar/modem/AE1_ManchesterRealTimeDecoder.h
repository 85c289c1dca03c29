#pragma once
// Real-time demodulator of the reader's answer: one recorded sample at a time, on the audio render
// thread, with fixed-size state only (no allocation, no lock).
//
// Line code: a bit equal to the previous bit is two half-length intervals between level changes,
// a different bit is one full-length interval. A transmission is a preamble of half-length
// intervals, a start marker (half then full interval), then the data bits, most significant first.
#include <cstdint>

#include "readers/rivar/modem/AE1_ManchesterState.h"

namespace lumo::rivar {

class AE1_ManchesterRealTimeDecoder {
 public:
  enum EdgeType { EdgeNone = 0, EdgeRising = 1, EdgeFalling = 2 };

  AE1_ManchesterRealTimeDecoder();

  // Processes one sample; 1 when a finished packet waits to be taken.
  int InputSample(int16_t sample);
  // Copies at most `capacity` bytes of the finished packet; returns the count.
  int GetPacket(uint8_t* buffer, int capacity);
  int GetState() const { return receiveState.currentState; }
  // Bytes of the finished packet that did not fit the packet limit (kBufferSize - 1): 0 when the
  // packet is whole. Valid until the next packet finishes.
  int droppedBytesOfPacket() const { return receiveState.packetDroppedBytes; }
  // Rates of 0 or below are ignored (the bit time would be undefined).
  void SetDataRate(int rate);
  void SetEndDetectingMethod(int method);
  void startBatchMode(int n);
  static const char* getVersion() { return "133"; }

  // Inspection.
  int thresholdHighValue() const { return thresholdHigh; }
  int thresholdLowValue() const { return thresholdLow; }
  int dataRate() const { return static_cast<int>(receiveState.dataRate); }
  int endDetectingMethod() const { return receiveState.endDetectingMethod; }
  uint32_t preambleEdges() const { return preambleEdgeCount; }
  // The sliced value at the edge position (ten samples behind the newest sample).
  int slicedAtEdgePosition() const { return static_cast<int>(slicedRing[edgeIndex]); }
  const AE1_ManchesterState& state() const { return receiveState; }

 private:
  static constexpr int kRing = 64;
  static constexpr int kPeaks = 24;
  static constexpr int kPreamble = 48;
  static constexpr int kIntervals = 20;

  void resetAll();
  void abortReset();
  void processEdge(int type);
  void startPreamble();
  // Preamble counters, thresholds and peak rings back to their starting values.
  void resetLevelTracking();
  void startData();
  void symbolDecision();
  void keepStep();
  void toggleStep();
  void addFallingOrRaisingBuffer(int type);
  void reCalculateTh();
  void addPreamblePeriod(uint32_t interval);
  double T() const { return receiveState.bitPeriod; }

  AE1_ManchesterState receiveState;
  int writeIndex = 0;
  int edgeIndex = 54;
  int previousEdgeIndex = 53;
  double rawRing[kRing] = {};
  double filteredRing[kRing] = {};
  double slicedRing[kRing] = {};
  uint32_t sampleCounter = 0;
  int samplesSinceEdge = 0;
  int edgeType = EdgeNone;
  int lastEdgeType = EdgeNone;
  uint32_t lastEdgeTime = 0;
  uint32_t lastInterval = 99999;
  uint32_t previousInterval = 99999;
  uint32_t preambleEdgeCount = 0;
  int preambleRing[kPreamble] = {};
  int preambleIndex = 0;
  int preambleSum = 0;
  double preambleAverage = 0;
  int thresholdHigh = 300;
  int thresholdLow = -300;
  double peakMaxRing[kPeaks] = {};
  double peakMinRing[kPeaks] = {};
  int peakMaxIndex = 0;
  int peakMinIndex = 0;
  int filterHoldCountdown = 0;
  int intervalRing[kIntervals] = {};
  int intervalWriteIndex = 0;
  int intervalReadIndex = 0;
  int currentBit = 2;
  int previousBit = 2;
  int batchCount = 0;
  int batchState = 0;
};

// The edge kinds of the decoder (0 none, 1 rising, 2 falling).
using AE1_ManchesterRealTimeDecoderEdgeType = AE1_ManchesterRealTimeDecoder::EdgeType;

}  // namespace lumo::rivar
