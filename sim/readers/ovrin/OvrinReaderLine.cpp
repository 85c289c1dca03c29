#include "sim/readers/ovrin/OvrinReaderLine.h"

#include <algorithm>
#include <cmath>

#include "platform/crypto/Crypto.h"

namespace lumo::sim {

namespace {

constexpr double kLineRate = 44100.0;
constexpr size_t kBurstCapacity = 44100 * 6;

struct LineShape {
  double bitRate;
  double lowTone;   // a 1
  double highTone;  // a 0
};

LineShape shapeOf(OvrinLine line) {
  switch (line) {
    case OvrinLine::Fsk1200:
      return {1200, 1200, 2200};
    case OvrinLine::Tone4000:
      return {4000, 4000, 8000};
    case OvrinLine::Tone1000:
    default:
      return {1000, 1000, 2000};
  }
}

uint8_t xorAll(const uint8_t* b, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= b[i];
  return x;
}

// Per sample: 1 when the low tone is the stronger over the bit-long window centred on it, 0
// when the high tone is (running correlations with both tones).
std::vector<uint8_t> toneClass(std::span<const int16_t> burst, const LineShape& shape) {
  const size_t n = burst.size();
  double mean = 0;
  for (int16_t s : burst) mean += s;
  mean /= std::max<size_t>(1, n);
  const auto half = static_cast<size_t>(kLineRate / shape.bitRate / 2);
  auto energy = [&](double f) {
    const double w = 2 * M_PI * f / kLineRate;
    std::vector<double> c(n + 1, 0), s(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      const double v = burst[i] - mean;
      c[i + 1] = c[i] + v * std::cos(w * static_cast<double>(i));
      s[i + 1] = s[i] + v * std::sin(w * static_cast<double>(i));
    }
    std::vector<double> e(n);
    for (size_t i = 0; i < n; ++i) {
      const size_t a = i > half ? i - half : 0, b = std::min(n, i + half);
      e[i] = (c[b] - c[a]) * (c[b] - c[a]) + (s[b] - s[a]) * (s[b] - s[a]);
    }
    return e;
  };
  const auto low = energy(shape.lowTone), high = energy(shape.highTone);
  std::vector<uint8_t> cls(n);
  for (size_t i = 0; i < n; ++i) cls[i] = low[i] > high[i] ? 1 : 0;
  return cls;
}

// Bytes of an asynchronous line, each bit taken by the majority of the middle half of its time.
std::vector<uint8_t> readSerial(const std::vector<uint8_t>& cls, double bit) {
  std::vector<uint8_t> bytes;
  auto vote = [&](double from) {
    const auto a = static_cast<size_t>(from + bit * 0.25), b = static_cast<size_t>(from + bit * 0.75);
    size_t ones = 0;
    for (size_t i = a; i < b; ++i) ones += i < cls.size() ? cls[i] : 1;
    return 2 * ones > b - a ? 1 : 0;
  };
  double pos = 0;
  size_t ones = 0;
  while (pos + 10 * bit < static_cast<double>(cls.size())) {
    if (cls[static_cast<size_t>(pos)] == 1) {
      ++ones;
      pos += 1;
      continue;
    }
    if (vote(pos) != 0 || ones < static_cast<size_t>(bit / 2)) {
      pos += 1;
      ones = 0;
      continue;
    }
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b) v |= static_cast<uint8_t>(vote(pos + bit * (1 + b)) << b);
    if (vote(pos + bit * 9) != 1) {  // no stop bit: not a byte
      pos += bit / 2;
      ones = 0;
      continue;
    }
    bytes.push_back(v);
    pos += bit * 9.5;
    ones = static_cast<size_t>(bit / 2);
  }
  return bytes;
}

std::optional<OvrinHeardCommand> frameIn(const std::vector<uint8_t>& bytes, OvrinLine line,
                                         const std::vector<uint8_t>& key) {
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (bytes[at] != 0x4D) continue;
    const size_t len = static_cast<size_t>(bytes[at + 1]) << 8 | bytes[at + 2];
    if (at + len + 4 > bytes.size() || xorAll(&bytes[at], len + 3) != bytes[at + len + 3]) continue;
    OvrinHeardCommand heard;
    heard.line = line;
    std::vector<uint8_t> body(bytes.begin() + static_cast<long>(at + 3), bytes.begin() + static_cast<long>(at + 3 + len));
    if (line == OvrinLine::Fsk1200) {
      if (body.size() < 4 || key.size() != 8) continue;
      const std::vector<uint8_t> mac(body.end() - 4, body.end());
      body.resize(body.size() - 4);
      std::vector<uint8_t> fold(8, 0);
      for (size_t i = 0; i < body.size(); ++i) fold[i % 8] ^= body[i];
      const auto enc = platform::crypto::desEcbEncrypt(key, fold);
      if (!enc || !std::equal(mac.begin(), mac.end(), enc->begin())) continue;
      heard.macChecked = true;
    }
    // Four zero bytes the phone adds after a packet of 248 to 251 bytes.
    if (body.size() >= 6) {
      const size_t packetLen = 6 + (static_cast<size_t>(body[4]) << 8 | body[5]);
      if (packetLen <= body.size()) body.resize(packetLen);
    }
    heard.packet = std::move(body);
    return heard;
  }
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> ovrinReplyFrame(const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> f = {0x6D, static_cast<uint8_t>(packet.size() >> 8), static_cast<uint8_t>(packet.size())};
  f.insert(f.end(), packet.begin(), packet.end());
  f.push_back(xorAll(f.data(), f.size()));
  return f;
}

std::vector<int16_t> encodeOvrinReply(const std::vector<uint8_t>& frame, OvrinLine line, size_t silence) {
  const LineShape shape = shapeOf(line);
  std::vector<uint8_t> bits(100, 1);
  for (uint8_t b : frame) {
    bits.push_back(0);
    for (int k = 0; k < 8; ++k) bits.push_back(b >> k & 1);
    bits.push_back(1);
  }
  bits.insert(bits.end(), 3, 1);
  std::vector<int16_t> out(silence, 0);
  const auto total = static_cast<size_t>(static_cast<double>(bits.size()) * kLineRate / shape.bitRate);
  double phase = 0;
  for (size_t i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / kLineRate;
    const auto k = std::min(bits.size() - 1, static_cast<size_t>(t * shape.bitRate));
    const double f = bits[k] ? shape.lowTone : shape.highTone;
    if (line == OvrinLine::Fsk1200) {
      phase += 2 * M_PI * f / kLineRate;
      out.push_back(static_cast<int16_t>(30000 * std::sin(phase)));
    } else {
      const double within = t * shape.bitRate - static_cast<double>(k);
      const double cycles = f / shape.bitRate;
      out.push_back(std::sin(2 * M_PI * cycles * within) >= 0 ? 30000 : -30000);
    }
  }
  out.insert(out.end(), silence, 0);
  return out;
}

std::optional<OvrinHeardCommand> decodeOvrinCommand(std::span<const int16_t> burst,
                                                    const std::vector<uint8_t>& linkMacKey) {
  // FSK first: its frame carries a MAC. Read as two-tone, the bits of an FSK burst are garbage in
  // which a short frame with a matching check byte turns up now and then (a print package heard
  // as an unknown command); a two-tone burst read as FSK cannot pass the MAC.
  for (OvrinLine line : {OvrinLine::Fsk1200, OvrinLine::Tone1000, OvrinLine::Tone4000}) {
    const LineShape shape = shapeOf(line);
    const auto bytes = readSerial(toneClass(burst, shape), kLineRate / shape.bitRate);
    if (auto heard = frameIn(bytes, line, linkMacKey)) return heard;
  }
  return std::nullopt;
}

OvrinCommandListener::OvrinCommandListener(std::vector<uint8_t> linkMacKey) : key_(std::move(linkMacKey)) {}

std::vector<OvrinHeardCommand> OvrinCommandListener::feed(const int16_t* samples, size_t n) {
  // A gate of its own: a slow DC follower, an envelope over about 1.5 ms (a lone click does not
  // open it), the noise floor learnt while closed; it closes after 10 ms well below the burst.
  constexpr double kOpenLevel = 1500.0;
  constexpr size_t kCloseAfter = 441;
  constexpr size_t kPreroll = 256;
  std::vector<OvrinHeardCommand> out;
  for (size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    dc_ += (x - dc_) / 8192.0;
    envelope_ += (std::fabs(x - dc_) - envelope_) / 64.0;
    if (!open_) {
      floor_ += (envelope_ - floor_) / 2048.0;
      preroll_.push_back(samples[i]);
      if (preroll_.size() > kPreroll) preroll_.erase(preroll_.begin());
      if (envelope_ > std::max(kOpenLevel, 4 * floor_)) {
        open_ = true;
        peak_ = envelope_;
        quiet_ = 0;
        burst_.assign(preroll_.begin(), preroll_.end());
      }
      continue;
    }
    burst_.push_back(samples[i]);
    peak_ = std::max(peak_, envelope_);
    quiet_ = envelope_ < std::max(2 * floor_, 0.2 * peak_) ? quiet_ + 1 : 0;
    if (quiet_ < kCloseAfter && burst_.size() < kBurstCapacity) continue;
    open_ = false;
    preroll_.clear();
    if (auto heard = decodeOvrinCommand(burst_, key_))
      out.push_back(std::move(*heard));
    else
      ++rejected_;
    burst_.clear();
  }
  return out;
}

}  // namespace lumo::sim
