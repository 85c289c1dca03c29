#pragma once
// The arq frame seen from one command: the parameters it appends, its time-out, the package it
// sends (TYPE, ID, LEN as 2 bytes BCD, DATA) and the reply it gets back, plus the parser that finds
// one frame in received bytes.
//
// Frame: 02, 81 01 (01 81 accepted on receipt), SEQ, TYPE, ID, LEN (BCD, 2 bytes), DATA, CRC-16/ARC
// over the bytes from 81 through DATA (low byte first), 03. Nothing is escaped. Reply DATA begins
// with a big-endian signed 16-bit response code (0 is success); the rest is the payload.
//
// A transceiver is used by one command at a time (ArqService's exchange lock); the receive flag
// may be read from any thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace lumo::zf200 {

using Bytes = std::vector<uint8_t>;

// Packed BCD, most significant pair first.
class ArqConverts {
 public:
  // The n bytes as 2n decimal digits; a nibble above 9 weighs in with its own value. 0 for n <= 0.
  static long bcd2Dec(const uint8_t* bytes, int n);
  static long bcd2Dec(const uint8_t* bytes, int start, int n);
  // Writes the value's last 2n decimal digits into n bytes (a negative value writes zeros); 0.
  static int dec2Bcd(long value, uint8_t* out, int n);
  static int dec2Bcd(long value, uint8_t* out, int start, int n);
  static int Uint8(uint8_t b) { return b; }
  // The most 8 decimal digits hold. Four bytes whose nibbles above 9 weigh in read up to
  // 166666665: a number the reader, writing decimal digits, never sends.
  static constexpr long kMaxEightDigits = 99999999;
};

// CRC-16/ARC (reflected 0x8005, initial value as given, no final XOR), table driven.
class CRC16 {
 public:
  // The CRC of `count` bytes from buffer + offset; a null buffer yields the initial value.
  static int16_t crc16(int16_t init, const uint8_t* buffer, int offset, int count);
};

class ArqTransceiver {
 public:
  static constexpr int kPackageSize = 1028;
  static constexpr int kMaxData = 1024;
  static constexpr int kDefaultTimeOut = 3000;

  ArqTransceiver();
  virtual ~ArqTransceiver();
  ArqTransceiver(const ArqTransceiver&) = delete;
  ArqTransceiver& operator=(const ArqTransceiver&) = delete;

  // Writes the package of the parameters appended so far into the package buffer, empties the
  // parameter list and records TYPE and ID; null when the list holds more than 1024 bytes.
  virtual uint8_t* buildSendPackage(int type, int id, int* outLen) = 0;

  const Bytes& toByteArray() const { return params_; }
  void write(int value) { params_.push_back(static_cast<uint8_t>(value)); }
  void appendParameter(int value) { write(value); }
  void appendParameter(const uint8_t* bytes, int n);
  void appendParameterDec2Bcd(long value, int n);
  void clearParameters() { params_.clear(); }

  // A negative value is ignored; no argument restores 3000.
  void setArqTimeOut(int milliseconds);
  void setArqTimeOut() { timeOut_ = kDefaultTimeOut; }
  int getArqTimeOut() const { return timeOut_; }

  void setReceiveFlag(bool flag) { received_.store(flag); }
  bool getReceiveFlag() const { return received_.load(); }

  // Reply accessors: neutral values (0, -1, 0) while no reply is held.
  int getFrameDataLen() const;
  int getFrameRespond() const;
  int check83TypeRespond() const;
  int check50TypeRespond() const;
  // Copies payload bytes [index, index + count) to `out`; returns count, -2 when `capacity` is
  // below count or the range lies outside the payload, -1 without a reply.
  int getFrameData(uint8_t* out, int capacity, int index, int count) const;

  uint8_t* getTransceiverBuffer() { return buffer_.data(); }
  const uint8_t* getTransceiverBuffer() const { return buffer_.data(); }
  int getCurrentCmdType() const { return cmdType_; }
  int getCurrentCmdId() const { return cmdId_; }

  // Finds the first valid frame in the bytes; copies its TYPE, ID, LEN and DATA into the package
  // buffer and returns LEN + 4; -1 for n <= 0 or when no whole valid frame is found. A frame whose
  // LEN would not fit the package buffer is not valid. The frame is gathered in its own receive
  // accumulator (emptied at each start byte and after a valid frame), so a late reply arriving on
  // the receive thread never touches the parameters of the command being built.
  int receiveframe(const uint8_t* bytes, int n);

 protected:
  // A reply has come and its DATA is long enough to carry the two-byte response code.
  bool holdsRespond() const;

  std::array<uint8_t, kPackageSize> buffer_{};
  std::atomic<bool> received_{false};
  int timeOut_ = kDefaultTimeOut;
  Bytes params_;
  Bytes accumulator_;
  int cmdType_ = 0;
  int cmdId_ = 0;
};

class ArqSimpleTransceiver : public ArqTransceiver {
 public:
  uint8_t* buildSendPackage(int type, int id, int* outLen) override;
};

}  // namespace lumo::zf200
