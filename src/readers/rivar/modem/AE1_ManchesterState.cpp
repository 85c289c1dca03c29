/*
 * Packs received bits into bytes and bytes into packets, using two fixed buffers: one fills while
 * the other holds the last finished packet. Entering the preamble state restarts the assembly, and
 * ReceiveBit then adds bits. A packet ends by its length, checked after each full byte, or, in
 * silence mode, when ChangeState goes from Data to Idle. A finished packet blocks storing another
 * until GetPacket or a new preamble clears isPacketReady.
 */
#include "readers/rivar/modem/AE1_ManchesterState.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumo::rivar {

AE1_ManchesterState::AE1_ManchesterState() {
  SetDataRate(4000);
  Reset();
}

void AE1_ManchesterState::Reset() {
  currentState = AE1_ManchesterState_Idle;
  isPacketReady = false;
  std::memset(byteBuffers, 0, sizeof(byteBuffers));
  fillBuffer = byteBuffers[0];
  packetData = byteBuffers[1];
  byteCount = 0;
  packetLength = 0;
  bitMask = 0x80;
  payloadLength = 0;
  headerByte = 0;
  headerOverhead = 0;
  droppedBytes = 0;
  packetDroppedBytes = 0;
}

// The rate must be above 0, since it divides. The T values are fractions of a bit in samples: at
// 44100 Hz and rate 4000, bitPeriod is 11.025 and T060 is 6.615.
void AE1_ManchesterState::SetDataRate(int rate) {
  dataRate = static_cast<uint32_t>(rate);
  bitPeriod = static_cast<double>(sampleRate) / static_cast<double>(dataRate);
  T025 = 0.25 * bitPeriod;
  T040 = 0.4 * bitPeriod;
  T060 = 0.6 * bitPeriod;
  T075 = 0.75 * bitPeriod;
  T125 = 1.25 * bitPeriod;
  T175 = 1.75 * bitPeriod;
  T225 = 2.25 * bitPeriod;
  T600 = 6.0 * bitPeriod;
}

void AE1_ManchesterState::SetEndDetectingMethod(int method) {
  endDetectingMethod = method;
}

// Zero bits are written explicitly because the buffer, once swapped, still holds bytes of an
// earlier packet.
void AE1_ManchesterState::ReceiveBit(unsigned char bit) {
  if (bit)
    fillBuffer[byteCount] |= bitMask;
  else
    fillBuffer[byteCount] &= static_cast<uint8_t>(~bitMask);
  bitMask >>= 1;
  if (bitMask == 0) {
    bitMask = 0x80;
    if (byteCount < kBufferSize - 1)
      ++byteCount;
    else  // counted, so that a packet cut at the limit is not passed on as whole (droppedBytesOfPacket)
      ++droppedBytes;  // the byte is overwritten by the next one
    if (endDetectingMethod == AE1_EndDetectingMethod_Length) CheckPacketComplete();
  }
}

void AE1_ManchesterState::finishPacket(int length) {
  // Swapping the pointers hands over the packet without copying it.
  std::swap(fillBuffer, packetData);
  packetLength = length;
  packetDroppedBytes = droppedBytes;
  droppedBytes = 0;
  isPacketReady = true;
}

void AE1_ManchesterState::CheckPacketComplete() {
  if (byteCount == 1) {
    headerByte = fillBuffer[0];
    switch (headerByte) {
      case 0x15:
      case 0x16:
      case 0x17:
      case 0x18:
      case 0x19:
      case 0x20:
        headerOverhead = 4;
        break;
      case 0x55:
        headerOverhead = 6;
        break;
      case 0xF1:
        headerOverhead = 3;
        break;
      default:
        ChangeState(AE1_ManchesterState_Idle);
        return;
    }
  }
  // The length is low byte first: 0x2C, 0x01 gives 44 + 256 = 300, so with an overhead of 4 the
  // packet ends at 304 bytes.
  if (byteCount == 4) {
    if (headerOverhead == 4) {
      payloadLength = fillBuffer[1] + 256 * fillBuffer[2];
    } else if (headerOverhead == 6) {
      payloadLength = fillBuffer[2] + 256 * fillBuffer[3];
    } else {
      payloadLength = fillBuffer[1];
    }
    if (headerOverhead != 3 && payloadLength > 400) payloadLength = 400;
  }
  if (byteCount > 4 && byteCount >= payloadLength + headerOverhead) {
    // In length mode ChangeState stores nothing and zeroes byteCount, so the packet length comes
    // from the header values instead.
    ChangeState(AE1_ManchesterState_Idle);
    if (!isPacketReady) finishPacket(payloadLength + headerOverhead);
    byteCount = 0;
    droppedBytes = 0;
    bitMask = 0x80;
  }
}

void AE1_ManchesterState::ChangeState(int newState) {
  if (newState == currentState) return;
  const int previous = currentState;
  currentState = newState;
  if (newState == AE1_ManchesterState_Preamble) {
    isPacketReady = false;
    payloadLength = 0;
    headerOverhead = 0;
    headerByte = 0;
    byteCount = 0;
    droppedBytes = 0;
    bitMask = 0x80;
  } else if (newState == AE1_ManchesterState_Idle) {
    // Must run before byteCount is cleared below, as that is the packet's length here.
    if (endDetectingMethod == AE1_EndDetectingMethod_Silence && previous == AE1_ManchesterState_Data &&
        !isPacketReady) {
      finishPacket(byteCount);
    }
    byteCount = 0;
    droppedBytes = 0;
    bitMask = 0x80;
  }
}

int AE1_ManchesterState::GetPacket(uint8_t* buffer, int capacity) {
  int n = std::min(packetLength, capacity);
  if (n < 0 || buffer == nullptr) n = 0;  // a negative capacity or no buffer copies nothing
  if (n > 0) std::memcpy(buffer, packetData, static_cast<size_t>(n));
  isPacketReady = false;
  return n;
}

}  // namespace lumo::rivar
