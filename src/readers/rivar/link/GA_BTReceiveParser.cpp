#include "readers/rivar/link/GA_BTReceiveParser.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "readers/rivar/link/GA_ValidateSignalResult.h"

namespace lumo::rivar {

using Bytes = GA_BTReceiveParser::Bytes;

namespace {

constexpr uint8_t kStuffStart = 0xAA;
constexpr uint8_t kStuffEnd = 0xBB;
constexpr uint8_t kStuffEscape = 0xCC;

Bytes parserSlice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

void parserConsume(Bytes& b, size_t n) {
  b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

}  // namespace

Bytes GA_BTReceiveParser::addByteStuffing(const Bytes& frame) {
  Bytes out{kStuffStart};
  for (uint8_t b : frame) {
    if (b == kStuffStart || b == kStuffEnd || b == kStuffEscape) out.push_back(kStuffEscape);
    out.push_back(b);
  }
  out.push_back(kStuffEnd);
  return out;
}

Bytes GA_BTReceiveParser::removeByteStuffing(const Bytes& inner) {
  Bytes out;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == kStuffEscape && i + 1 < inner.size() &&
        (inner[i + 1] == kStuffEscape || inner[i + 1] == kStuffEnd || inner[i + 1] == kStuffStart))
      ++i;
    out.push_back(inner[i]);
  }
  return out;
}

bool GA_BTReceiveParser::isStartUpPacket(const Bytes& chunk) {
  static const Bytes kPacket{0x66, 0x07, 0x00, 0x3F, 0x00, 0x00, 0x03, 0xE8, 0x01, 0xBD};
  // Searched as bytes, not as digits in the chunk's hex text: a reply whose digits hold the packet
  // across byte boundaries would be taken for it and lost from its own parse.
  return std::search(chunk.begin(), chunk.end(), kPacket.begin(), kPacket.end()) != chunk.end();
}

uint8_t GA_BTReceiveParser::calculateC08_BleChecksum(const Bytes& bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

std::vector<Bytes> GA_BTReceiveParser::repackageForC08_BLE_Array(const Bytes& frame, int payloadSize) {
  std::vector<Bytes> out;
  // Nothing follows the first byte: there is no packet to make, and reading one would run past the end.
  if (frame.size() < 2) return out;
  const Bytes body = parserSlice(frame, 1, frame.size());
  if (body[0] == 0xF1) {
    Bytes packet = parserSlice(body, 0, body.size() - 1);
    packet.push_back(calculateC08_BleChecksum(packet));
    out.push_back(std::move(packet));
    return out;
  }
  // The length is one byte (a size over 255 would write a wrong one) and a size of 0 would never end.
  const size_t size = static_cast<size_t>(std::max(1, std::min(payloadSize, 255)));
  for (size_t at = 0; at < body.size(); at += size) {
    const size_t end = std::min(body.size(), at + size);
    Bytes packet{0xF0, static_cast<uint8_t>(end - at)};
    packet.insert(packet.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                  body.begin() + static_cast<std::ptrdiff_t>(end));
    packet.push_back(calculateC08_BleChecksum(packet));
    out.push_back(std::move(packet));
  }
  return out;
}

void GA_BTReceiveParser::clear() {
  buffer_.clear();
  escaped_ = false;
  resync_ = false;
  level2_.clear();
  collecting_ = false;
}

GA_BTReceiveParser::Output GA_BTReceiveParser::handleAnalyseByteStuffingData_AABB(const Bytes& chunk) {
  Output out;
  if (buffer_.empty() && !resync_ && !chunk.empty() && chunk[0] != kStuffStart) return out;
  // Read byte by byte as it arrives, not by searching the hex text after a 0.15 s quiet time: that
  // search cuts replies where digits meet across bytes and takes CC CC CC BB for an end (lost or
  // damaged replies). The buffer holds the open reply from its AA (empty between replies).
  int reply = 0;  // the replies this chunk ends or cuts, counted from 0
  for (uint8_t b : chunk) {
    if (buffer_.empty()) {
      if (b == kStuffStart) {
        buffer_.push_back(b);
        escaped_ = false;
        resync_ = false;
      }
      continue;  // bytes between replies
    }
    if (escaped_) {
      escaped_ = false;
    } else if (b == kStuffEscape) {
      escaped_ = true;
    } else if (b == kStuffEnd) {
      if (buffer_.size() > 1)
        out.frames.push_back(removeByteStuffing(parserSlice(buffer_, 1, buffer_.size())));
      else
        LOG_WARN(kGALogTag, "BTv4Log LenErr {}", reply);
      ++reply;
      buffer_.clear();
      continue;
    } else if (b == kStuffStart) {
      // The next reply began before this one ended: the open one is dropped, and counted so that the
      // engine reports it as a failed reply instead of losing it silently.
      ++out.truncated;
      ++reply;
      buffer_.clear();
    }
    if (buffer_.size() >= kMaxStuffedReply) {
      // Longer than any reply without its BB: kept, a start byte followed by endless bytes would
      // hold them all (hundreds of MB). Dropped and reported as a cut reply; the next AA starts over.
      LOG_WARN(kGALogTag, "BTv4Log reply over {} bytes without its end dropped", kMaxStuffedReply);
      ++out.truncated;
      ++reply;
      buffer_.clear();
      escaped_ = false;
      resync_ = true;
      continue;
    }
    buffer_.push_back(b);
  }
  return out;
}

GA_BTReceiveParser::Output GA_BTReceiveParser::handleAnalyseByteStuffingData_C11(const Bytes& chunk) {
  Output out;
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
  // Every complete frame of the chunk, not only the first: a second reply in the same chunk would
  // otherwise wait for a chunk that may never come and be dropped with the 8 s clear (a lost reply).
  while (!buffer_.empty()) {
    if (buffer_.size() >= 3 && buffer_[0] == 0xAA &&
        (buffer_[1] == 0x51 || (buffer_[1] == 0xF1 && buffer_[2] == 0x50))) {
      out.frames.push_back(buffer_);
      buffer_.clear();
      break;
    }
    const int expected = GA_ValidateSignalResult::getExpectedCommandLength_C11(buffer_);
    // -1: the length field has not arrived yet; the bytes wait for the next chunk, as with too few.
    if (expected <= 0 || buffer_.size() < static_cast<size_t>(expected)) break;
    out.frames.push_back(parserSlice(buffer_, 0, static_cast<size_t>(expected)));
    parserConsume(buffer_, static_cast<size_t>(expected));
  }
  return out;
}

void GA_BTReceiveParser::handleAnalyseByteStuffingData_C08_Level2(const Bytes& packet, int subProtocol,
                                                                  Output& out) {
  if (packet.empty()) return;
  if (packet[0] == 0xF1) {
    out.frames.push_back(packet);
    return;
  }
  if (packet[0] != 0xF0) {
    level2_.clear();
    collecting_ = false;
    return;
  }
  const Bytes payload = packet.size() >= 3 ? parserSlice(packet, 2, packet.size() - 1) : Bytes{};
  if (collecting_) {
    level2_.insert(level2_.end(), payload.begin(), payload.end());
    size_t expected = 0;
    if (subProtocol == 1 && !level2_.empty() && (level2_[0] == 0xD0 || level2_[0] == 0xD1)) {
      // Its length is not all in yet: wait, or an empty packet would end the message early.
      if (level2_.size() < 4) return;
      expected = static_cast<size_t>(level2_[2] << 8 | level2_[3]);
    } else if (level2_.size() >= 2) {
      // Whatever this packet's size: an empty continuation packet must not end the message early.
      expected = level2_[1];
    }
    if (level2_.size() >= expected + 3) {
      out.frames.push_back(level2_);
      level2_.clear();
      collecting_ = false;
    }
    return;
  }
  size_t header = 6;
  size_t length = packet.size() >= 4 ? packet[3] : 0;
  if (subProtocol == 1 && !payload.empty() && (payload[0] == 0xD0 || payload[0] == 0xD1)) {
    header = 8;
    length = packet.size() >= 6 ? static_cast<size_t>(packet[4] << 8 | packet[5]) : 0;
  }
  if (packet.size() < header + length) {
    level2_ = payload;
    collecting_ = true;
    return;
  }
  out.frames.push_back(packet);
}

GA_BTReceiveParser::Output GA_BTReceiveParser::handleAnalyseByteStuffingData_C08(const Bytes& chunk,
                                                                                 int subProtocol) {
  Output out;
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
  size_t i = 0;
  while (i < buffer_.size()) {
    const uint8_t b = buffer_[i];
    if (b != 0xF0 && b != 0xF1) {
      ++i;
      continue;
    }
    if (i + 1 >= buffer_.size()) break;
    const size_t total = static_cast<size_t>(buffer_[i + 1]) + 3;
    if (i + total > buffer_.size()) break;
    handleAnalyseByteStuffingData_C08_Level2(parserSlice(buffer_, i, i + total), subProtocol, out);
    i += total;
  }
  parserConsume(buffer_, i);
  return out;
}

GA_BTReceiveParser::Output GA_BTReceiveParser::handleAnalyseByteStuffingData_C10(const Bytes& chunk) {
  Output out;
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
  const size_t n = buffer_.size();
  size_t i = 0;
  while (i + 1 < n) {
    if (buffer_[i] != 0x00) {
      ++i;
      continue;
    }
    const uint8_t c = buffer_[i + 1];
    size_t length = 0;
    if (c == 0xF1 || c == 0x11 || c == 0x13 || c == 0x21 || c == 0xD1 || c == 0xD5) {
      length = 4;
    } else if (c == 0x15 || c == 0x23 || c == 0xD3) {
      if (i + 3 >= n) break;
      if (buffer_[i + 2] || buffer_[i + 3]) {
        length = 4;
      } else {
        if (i + 5 >= n) break;
        length = 6 + static_cast<size_t>(buffer_[i + 4] << 8 | buffer_[i + 5]);
      }
    } else {
      ++i;
      continue;
    }
    if (i + length > n) break;
    out.frames.push_back(parserSlice(buffer_, i, i + length));
    i += length;
  }
  parserConsume(buffer_, i);
  return out;
}

}  // namespace lumo::rivar
