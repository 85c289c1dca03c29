#pragma once
// Real-time demodulator of the reader's answer: one recorded sample at a time, on the audio render
// thread, with fixed-size state only (no allocation, no lock).
//
// Line code: a bit equal to the previous bit is two half-length intervals between level changes,
// a different bit is one full-length interval. A transmission is a preamble of half-length
// intervals, a start marker (half then full interval), then the data bits, most significant first.
#include <cstdint>

namespace lumo {

enum AE1_ManchesterStateEnum : int {
  AE1_ManchesterState_Idle = 0,
  AE1_ManchesterState_Preamble = 1,
  AE1_ManchesterState_Data = 2,
};

enum AE1_ManchesterStateEndDetectingMethod : int {
  AE1_EndDetectingMethod_Silence = 0,
  AE1_EndDetectingMethod_Length = 1,
};

// Receive state: bit and byte assembly, end of packet, the finished packet. A packet holds at most
// kBufferSize - 1 bytes; the bytes of a longer transmission beyond that are counted, not kept, so
// that a cut packet can be told from a whole one (packetDroppedBytes).
class AE1_ManchesterState {
 public:
  static constexpr int kBufferSize = 2048;

  AE1_ManchesterState();

  void ReceiveBit(unsigned char bit);
  void CheckPacketComplete();
  void ChangeState(int newState);
  int GetPacket(uint8_t* buffer, int capacity);
  void SetEndDetectingMethod(int method);
  void SetDataRate(int rate);
  void Reset();

  int currentState = AE1_ManchesterState_Idle;
  bool isPacketReady = false;
  double bitPeriod = 0;
  double T025 = 0, T040 = 0, T060 = 0, T075 = 0, T125 = 0, T175 = 0, T225 = 0, T600 = 0;
  uint32_t sampleRate = 44100;
  uint32_t dataRate = 4000;
  int endDetectingMethod = AE1_EndDetectingMethod_Silence;
  uint8_t byteBuffers[2][kBufferSize] = {};
  uint8_t* fillBuffer = byteBuffers[0];
  int byteCount = 0;
  uint8_t* packetData = byteBuffers[1];
  int packetLength = 0;
  uint8_t bitMask = 0x80;
  int payloadLength = 0;
  int headerByte = 0;
  uint8_t headerOverhead = 0;
  int droppedBytes = 0;        // complete bytes past the limit in the packet being received
  int packetDroppedBytes = 0;  // the same for the finished packet (0: it is whole)

 private:
  void finishPacket(int length);
};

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

}  // namespace lumo
