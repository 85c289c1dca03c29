#pragma once
// Receive state of the real-time demodulator: bit and byte assembly, end of packet, the finished
// packet. Fixed-size buffers only (it runs on the audio render thread).
#include <cstdint>

namespace lumo::rivar {

enum AE1_ManchesterStateEnum : int {
  AE1_ManchesterState_Idle = 0,
  AE1_ManchesterState_Preamble = 1,
  AE1_ManchesterState_Data = 2,
};

enum AE1_ManchesterStateEndDetectingMethod : int {
  AE1_EndDetectingMethod_Silence = 0,
  AE1_EndDetectingMethod_Length = 1,
};

// A packet holds at most kBufferSize - 1 bytes; the bytes of a longer transmission beyond that are
// counted, not kept, so that a cut packet can be told from a whole one (packetDroppedBytes).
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

}  // namespace lumo::rivar
