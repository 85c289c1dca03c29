#include "readers/zf200/arq/ArqTransceiver.h"

#include <cstring>
#include <string>

#include "readers/zf200/arq/Log.h"

namespace lumo::zf200 {

namespace {

constexpr const char* kTransceiverTag = "ArqTransceiver";
constexpr const char* kSimpleTag = "ArqSimpleTransceiver";

struct CrcTable {
  uint16_t v[256];
  constexpr CrcTable() : v{} {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
      v[i] = c;
    }
  }
};
constexpr CrcTable crc16_table;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Conversions

long ArqConverts::bcd2Dec(const uint8_t* bytes, int n) {
  return bcd2Dec(bytes, 0, n);
}

long ArqConverts::bcd2Dec(const uint8_t* bytes, int start, int n) {
  if (!bytes || n <= 0) return 0;  // no bytes: no digits (a null run would crash)
  long value = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t b = bytes[start + i];
    value = value * 100 + (b >> 4) * 10 + (b & 0x0F);
  }
  return value;
}

int ArqConverts::dec2Bcd(long value, uint8_t* out, int n) {
  return dec2Bcd(value, out, 0, n);
}

int ArqConverts::dec2Bcd(long value, uint8_t* out, int start, int n) {
  if (!out) return 0;        // nowhere to write: a null area would crash
  if (value < 0) value = 0;  // a negative remainder would write nibbles that are no digits
  for (int i = n - 1; i >= 0; --i) {
    int pair = static_cast<int>(value % 100);
    out[start + i] = static_cast<uint8_t>(((pair / 10) << 4) | (pair % 10));
    value /= 100;
  }
  return 0;
}

int16_t CRC16::crc16(int16_t init, const uint8_t* buffer, int offset, int count) {
  uint16_t crc = static_cast<uint16_t>(init);
  if (!buffer) return init;  // no bytes to fold in (a null buffer would crash)
  for (int i = 0; i < count; ++i)
    crc = static_cast<uint16_t>(crc16_table.v[(crc ^ buffer[offset + i]) & 0xFF] ^ (crc >> 8));
  return static_cast<int16_t>(crc);
}

// ---------------------------------------------------------------------------------------------
// Parameters and reply accessors

ArqTransceiver::ArqTransceiver() = default;
ArqTransceiver::~ArqTransceiver() = default;

void ArqTransceiver::appendParameter(const uint8_t* bytes, int n) {
  if (!bytes || n <= 0) return;  // nothing to append; a negative length would read before the bytes
  params_.insert(params_.end(), bytes, bytes + n);
}

void ArqTransceiver::appendParameterDec2Bcd(long value, int n) {
  if (n <= 0) return;  // no digits asked for; a negative count would shrink the list
  size_t at = params_.size();
  params_.resize(at + static_cast<size_t>(n));
  ArqConverts::dec2Bcd(value, params_.data() + at, n);
}

void ArqTransceiver::setArqTimeOut(int milliseconds) {
  if (milliseconds >= 0) timeOut_ = milliseconds;
}

int ArqTransceiver::getFrameDataLen() const {
  if (!getReceiveFlag()) return 0;
  return static_cast<int>(ArqConverts::bcd2Dec(buffer_.data(), 2, 2)) - 2;
}

int ArqTransceiver::getFrameRespond() const {
  // A reply of fewer than 2 DATA bytes has no code: bytes 4 and 5 are then the request's, and
  // reading them could report an empty reply as success.
  if (!holdsRespond()) return -1;
  return static_cast<int16_t>((buffer_[4] << 8) | buffer_[5]);
}

int ArqTransceiver::check83TypeRespond() const {
  if (!holdsRespond() || buffer_[4] != 0x83) return 0;
  return -(3000 + buffer_[5]);
}

int ArqTransceiver::check50TypeRespond() const {
  if (!holdsRespond() || buffer_[4] != 0x50) return 0;
  return -(5000 + buffer_[5]);
}

bool ArqTransceiver::holdsRespond() const {
  return getReceiveFlag() && getFrameDataLen() >= 0;
}

int ArqTransceiver::getFrameData(uint8_t* out, int capacity, int index, int count) const {
  // No area at all is refused like one too small (a null area would crash).
  if (!out || capacity < count) {
    Log::e(kTransceiverTag, "msg buffer not enought for data");
    return -2;
  }
  if (!getReceiveFlag()) return -1;
  // A negative index or count would copy from before the payload or pass a huge size to the copy.
  if (index < 0 || count < 0 || index + count > getFrameDataLen()) {
    Log::e(kTransceiverTag, "request data len is out of receive data area");
    return -2;
  }
  if (count > 0) std::memcpy(out, buffer_.data() + 6 + index, static_cast<size_t>(count));
  return count;
}

// ---------------------------------------------------------------------------------------------
// Frame parser

int ArqTransceiver::receiveframe(const uint8_t* bytes, int n) {
  Log::i(kTransceiverTag, "+++++++++++++++++++++receiveframe +++++++++++++++++++++");
  if (!bytes || n <= 0) return -1;  // a null run is refused like an empty one (it would crash)
  int state = 0;
  int len = 0;
  int want = 0;  // bytes still expected in the current state
  uint16_t crc = 0;
  int i = 0;
  while (i < n) {
    uint8_t b = bytes[i];
    switch (state) {
      case 0:
        if (b == 0x02) {
          accumulator_.clear();
          accumulator_.push_back(b);
          state = 1;
        }
        ++i;
        break;
      case 1: {
        bool firstHeader = accumulator_.size() == 1;
        bool good = firstHeader
                        ? (b == 0x81 || b == 0x01)
                        : ((accumulator_[1] == 0x81 && b == 0x01) || (accumulator_[1] == 0x01 && b == 0x81));
        if (!good) {
          state = 0;
          if (b != 0x02) ++i;  // a 02 starts a new frame: look at it again
          break;
        }
        accumulator_.push_back(b);
        ++i;
        if (!firstHeader) {
          state = 2;
          want = 3;
        }
        break;
      }
      case 2:
        accumulator_.push_back(b);
        ++i;
        if (--want == 0) {
          state = 3;
          want = 2;
        }
        break;
      case 3:
        accumulator_.push_back(b);
        ++i;
        if (--want == 0) {
          len = static_cast<int>(ArqConverts::bcd2Dec(accumulator_.data(), 6, 2));
          if (len > kMaxData) {  // would not fit the package buffer: not a frame
            state = 0;
            break;
          }
          state = 4;
          want = len;
          if (want == 0) {
            crc = static_cast<uint16_t>(
                CRC16::crc16(0, accumulator_.data(), 1, static_cast<int>(accumulator_.size()) - 1));
            state = 5;
            want = 2;
          }
        }
        break;
      case 4:
        accumulator_.push_back(b);
        ++i;
        if (--want == 0) {
          crc = static_cast<uint16_t>(
              CRC16::crc16(0, accumulator_.data(), 1, static_cast<int>(accumulator_.size()) - 1));
          state = 5;
          want = 2;
        }
        break;
      case 5:
        accumulator_.push_back(b);
        ++i;
        if (--want == 0) {
          size_t k = accumulator_.size();
          uint16_t got = static_cast<uint16_t>(accumulator_[k - 2] | (accumulator_[k - 1] << 8));
          state = got == crc ? 6 : 0;
        }
        break;
      case 6:
        ++i;
        if (b != 0x03) {
          state = 0;
          break;
        }
        std::memcpy(buffer_.data(), accumulator_.data() + 4, static_cast<size_t>(len + 4));
        accumulator_.clear();
        return len + 4;
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Package builder

uint8_t* ArqSimpleTransceiver::buildSendPackage(int type, int id, int* outLen) {
  // TYPE and ID go in before the length check: after a refused package the previous reply left in
  // the buffer must not read as a reply (an earlier fix relies on it).
  buffer_[0] = static_cast<uint8_t>(type);
  buffer_[1] = static_cast<uint8_t>(id);
  const int n = static_cast<int>(params_.size());
  if (n > kMaxData) {
    Log::e(kSimpleTag, "Send Package Data Length must <= 1024; len = %d", n);
    params_.clear();  // emptied on refusal too: the next command would go out with these parameters
    return nullptr;
  }
  ArqConverts::dec2Bcd(n, buffer_.data(), 2, 2);
  if (n > 0) std::memcpy(buffer_.data() + 4, params_.data(), static_cast<size_t>(n));
  // Emptied here too: after an exchange with no parsed reply, the next command would send these again.
  params_.clear();
  if (outLen) *outLen = n + 4;
  cmdType_ = type;
  cmdId_ = id;
  return buffer_.data();
}

}  // namespace lumo::zf200
