/*
 * Turns a card track into the encrypted block and MAC of a simulated read, and back into text. A
 * track passes through packTrack and then CBC under a key that sessionKey derives from the read's
 * random; decryptTrack and unpackTrack reverse those two steps. mac covers the encrypted block, so
 * encryption has to come first. No state is kept between calls.
 */
#include "sim/readers/ruiyu/RuiYuCardCrypto.h"

#include "readers/rivar/link/GA_Ciphers.h"

namespace lumo::sim {

using Bytes = RuiYuCardCrypto::Bytes;
using rivar::GA_TripleDES_SC;

namespace {
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c == '=') return 0xD;
  return -1;
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The two halves differ because b is the complement of a; an empty r leaves both blocks zero, so
// the halves come out equal. A failed encryption puts eight zero bytes in its half.
Bytes RuiYuCardCrypto::sessionKey(const Bytes& key, const Bytes& r) {
  Bytes a(8, 0), b(8, 0);
  for (size_t i = 0; i < 8 && !r.empty(); ++i) {
    a[i] = r[i % r.size()];
    b[i] = static_cast<uint8_t>(~a[i]);
  }
  Bytes out = GA_TripleDES_SC::encrypt(a, key).value_or(Bytes(8, 0));
  const Bytes second = GA_TripleDES_SC::encrypt(b, key).value_or(Bytes(8, 0));
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

int RuiYuCardCrypto::blockLength(size_t trackLength) {
  // A whole extra block is added when w is already a multiple of 8, so padding is guaranteed: 34
  // characters give w = 17 and 24 bytes, 16 give w = 8 and 16 bytes.
  const int w = static_cast<int>((trackLength + 1) / 2);
  return w + 8 - (w % 8);
}

std::optional<Bytes> RuiYuCardCrypto::packTrack(const std::string& track) {
  Bytes out(static_cast<size_t>(blockLength(track.size())), 0xFF);
  for (size_t i = 0; i < track.size(); ++i) {
    const int v = nibble(track[i]);
    if (v < 0) return std::nullopt;
    uint8_t& b = out[i / 2];
    // An even position also resets the low nibble to F, so an odd-length track ends in padding:
    // "12=" packs as 12 DF, then FF up to 8 bytes.
    b = i % 2 == 0 ? static_cast<uint8_t>((v << 4) | 0x0F) : static_cast<uint8_t>((b & 0xF0) | v);
  }
  return out;
}

std::string RuiYuCardCrypto::unpackTrack(const Bytes& packed) {
  std::string out;
  for (uint8_t b : packed) {
    for (int v : {b >> 4, b & 0x0F}) {
      if (v == 0xF) return out;
      out.push_back(v == 0xD ? '=' : (v <= 9 ? static_cast<char>('0' + v) : '?'));
    }
  }
  return out;
}

std::optional<Bytes> RuiYuCardCrypto::encryptTrack(const std::string& track, const Bytes& trackKey,
                                                   const Bytes& trackRandom) {
  auto packed = packTrack(track);
  if (!packed) return std::nullopt;
  return GA_TripleDES_SC::encrypt_CBC_key(*packed, sessionKey(trackKey, trackRandom));
}

std::optional<Bytes> RuiYuCardCrypto::decryptTrack(const Bytes& block, const Bytes& trackKey,
                                                   const Bytes& trackRandom) {
  return GA_TripleDES_SC::decrypt_CBC(block, sessionKey(trackKey, trackRandom));
}

Bytes RuiYuCardCrypto::mac(const Bytes& payload, const Bytes& tracks, const Bytes& trackRandom,
                           const Bytes& macKey, const Bytes& macRandom) {
  Bytes data = payload;
  data.insert(data.end(), tracks.begin(), tracks.end());
  data.insert(data.end(), trackRandom.begin(), trackRandom.end());
  // Zero padding to whole blocks: 19 payload bytes, 24 of tracks and 4 of random make 47, padded
  // to 48.
  data.resize((data.size() + 7) / 8 * 8, 0);
  const Bytes chain =
      GA_TripleDES_SC::encrypt_CBC_key(data, sessionKey(macKey, macRandom)).value_or(Bytes(8, 0));
  return Bytes(chain.end() - 8, chain.end() - 4);
}

Bytes RuiYuCardCrypto::swipePayload(const std::string& orderId, const std::string& traceNo) {
  Bytes p(19, 0);
  for (size_t i = 0; i < 16 && i < orderId.size(); ++i) p[i] = static_cast<uint8_t>(orderId[i]);
  for (size_t i = 0; i < 3 && 2 * i + 1 < traceNo.size(); ++i) {
    const int hi = hexValue(traceNo[2 * i]), lo = hexValue(traceNo[2 * i + 1]);
    // A pair that is not hexadecimal ends the loop, and the bytes from there on stay 00.
    if (hi < 0 || lo < 0) break;
    p[16 + i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return p;
}

}  // namespace lumo::sim
