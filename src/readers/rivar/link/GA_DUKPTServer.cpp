/*
 * Derives DUKPT keys from a key serial number (KSN) and a base derivation key (BDK). GetIPEK makes
 * the initial key, and GetDukptKey walks the KSN's 21-bit counter from its highest set bit down,
 * running NonRevKeyGen once per set bit. The PIN and data variants start from that transaction key
 * and invert two bytes of it. No state is kept between calls, and a nullopt from a lower step is
 * passed up unchanged.
 */
#include "readers/rivar/link/GA_DUKPTServer.h"

namespace lumo::rivar {
namespace {

// Key mask C0C0C0C0 00000000 C0C0C0C0 00000000 applied to a 16-byte key.
GA_Bytes masked(GA_Bytes key) {
  for (size_t i : {0u, 1u, 2u, 3u, 8u, 9u, 10u, 11u}) key[i] ^= 0xC0;
  return key;
}

bool isZero(const GA_Bytes& b) {
  for (uint8_t x : b)
    if (x) return false;
  return true;
}

// Works on a copy of the transaction key; `a` and `b` must be below 16, one in each 8-byte half.
std::optional<GA_Bytes> variant(const GA_Bytes& ksn, const GA_Bytes& bdk, size_t a, size_t b) {
  auto key = GA_DUKPTServer::GetDukptKey(ksn, bdk);
  if (!key) return std::nullopt;
  (*key)[a] ^= 0xFF;
  (*key)[b] ^= 0xFF;
  return key;
}

}  // namespace

std::optional<GA_Bytes> GA_DUKPTServer::GetIPEK(const GA_Bytes& ksn, const GA_Bytes& bdk) {
  // Other sizes are refused: a shorter KSN or BDK would be read (and masked) past its end.
  if (ksn.size() != 10 || bdk.size() != 16) return std::nullopt;
  GA_Bytes r(ksn.begin(), ksn.begin() + 8);
  // Clears the five counter bits that share byte 7 with the device identifier, so every
  // transaction of a device starts from the same initial key.
  r[7] &= 0xE0;
  auto left = GA_TripleDES_SC::encrypt(r, bdk);
  auto right = GA_TripleDES_SC::encrypt(r, masked(bdk));
  if (!left || !right) return std::nullopt;
  left->insert(left->end(), right->begin(), right->end());
  return left;
}

std::optional<GA_Bytes> GA_DUKPTServer::GetDukptKey(const GA_Bytes& ksn, const GA_Bytes& bdk) {
  // GetIPEK also checks both sizes, so the slicing of the KSN below must stay after it.
  auto key = GetIPEK(ksn, bdk);
  if (!key) return std::nullopt;
  GA_Bytes r8(ksn.begin() + 2, ksn.end());
  r8[5] &= 0xE0;
  r8[6] = 0;
  r8[7] = 0;
  GA_Bytes counter{static_cast<uint8_t>(ksn[7] & 0x1F), ksn[8], ksn[9]};
  // Each pass moves one bit from the counter to the register, so the loop ends after at most 21
  // passes. Counter 00 00 05 takes two: the register ends in 04, then in 05.
  while (!isZero(counter)) {
    GA_Bytes bit = SearchOne(counter);
    procCounter(bit, r8, counter);
    key = NonRevKeyGen(r8, *key);
    if (!key) return std::nullopt;
  }
  return key;
}

std::optional<GA_Bytes> GA_DUKPTServer::GetPinKeyVar(const GA_Bytes& ksn, const GA_Bytes& bdk) {
  return variant(ksn, bdk, 7, 15);
}

std::optional<GA_Bytes> GA_DUKPTServer::GetDataKeyVar(const GA_Bytes& ksn, const GA_Bytes& bdk) {
  return variant(ksn, bdk, 5, 13);
}

std::optional<GA_Bytes> GA_DUKPTServer::GetDataKey(const GA_Bytes& ksn, const GA_Bytes& bdk) {
  auto v = GetDataKeyVar(ksn, bdk);
  if (!v) return std::nullopt;
  return GA_TripleDES_SC::encrypt(*v, *v);
}

std::optional<GA_Bytes> GA_DUKPTServer::NonRevKeyGen(const GA_Bytes& reg8, const GA_Bytes& key) {
  // Other sizes are refused: a shorter register or key would be read past its end.
  if (reg8.size() != 8 || key.size() != 16) return std::nullopt;
  auto step = [&reg8](const GA_Bytes& kl, const GA_Bytes& kr) -> std::optional<GA_Bytes> {
    GA_Bytes msg(8);
    for (size_t i = 0; i < 8; ++i) msg[i] = reg8[i] ^ kr[i];
    auto out = GA_DES_SC::encrypt(msg, kl);
    if (!out) return std::nullopt;
    for (size_t i = 0; i < 8; ++i) (*out)[i] ^= kr[i];
    return out;
  };
  GA_Bytes kl(key.begin(), key.begin() + 8);
  GA_Bytes kr(key.begin() + 8, key.end());
  // The right half must come first, from the unmasked key: the loop below changes kl and kr in
  // place for the left half.
  auto right = step(kl, kr);
  for (size_t i = 0; i < 4; ++i) {
    kl[i] ^= 0xC0;
    kr[i] ^= 0xC0;
  }
  auto left = step(kl, kr);
  if (!left || !right) return std::nullopt;
  left->insert(left->end(), right->begin(), right->end());
  return left;
}

int GA_DUKPTServer::CountOne(uint8_t b) {
  int n = 0;
  // Each pass clears the lowest set bit, so E0 takes three passes.
  for (; b; b &= static_cast<uint8_t>(b - 1)) ++n;
  return n;
}

uint8_t GA_DUKPTServer::SearchOneCore(uint8_t b) {
  for (int bit = 7; bit >= 0; --bit)
    if (b & (1u << bit)) return static_cast<uint8_t>(1u << bit);
  return 0;
}

// Stops at the first byte that is not zero: 00 06 01 gives 00 04 00.
GA_Bytes GA_DUKPTServer::SearchOne(const GA_Bytes& counter3) {
  GA_Bytes out(3, 0);
  for (size_t i = 0; i < 3 && i < counter3.size(); ++i) {  // a shorter counter is not read past its end
    if (counter3[i]) {
      out[i] = SearchOneCore(counter3[i]);
      break;
    }
  }
  return out;
}

void GA_DUKPTServer::procCounter(const GA_Bytes& bit, GA_Bytes& reg8, GA_Bytes& counter3) {
  // Too short a value is left as it is: its bytes 5-7 (or 0-2) would be written past its end.
  if (bit.size() < 3 || reg8.size() < 8 || counter3.size() < 3) return;
  for (size_t i = 0; i < 3; ++i) {
    reg8[5 + i] |= bit[i];
    counter3[i] ^= bit[i];
  }
}

}  // namespace lumo::rivar
