#pragma once
// Host-side derivation of DUKPT keys (21-bit transaction counter). KSN is 10 bytes, BDK 16
// bytes; keys are 16 bytes. Wrong argument sizes give nullopt.
#include <cstdint>
#include <optional>
#include <vector>

#include "readers/rivar/link/GA_Ciphers.h"

namespace lumo::rivar {

class GA_DUKPTServer {
 public:
  static std::optional<GA_Bytes> GetIPEK(const GA_Bytes& ksn, const GA_Bytes& bdk);
  // The transaction key for the KSN's counter (the IPEK for counter 0).
  static std::optional<GA_Bytes> GetDukptKey(const GA_Bytes& ksn, const GA_Bytes& bdk);
  // Transaction key with bytes 7 and 15 inverted.
  static std::optional<GA_Bytes> GetPinKeyVar(const GA_Bytes& ksn, const GA_Bytes& bdk);
  // Transaction key with bytes 5 and 13 inverted.
  static std::optional<GA_Bytes> GetDataKeyVar(const GA_Bytes& ksn, const GA_Bytes& bdk);
  // 3DES-ECB of the data key variant under itself.
  static std::optional<GA_Bytes> GetDataKey(const GA_Bytes& ksn, const GA_Bytes& bdk);
  // One non-reversible key generation step: 8-byte register, 16-byte key.
  static std::optional<GA_Bytes> NonRevKeyGen(const GA_Bytes& reg8, const GA_Bytes& key);

  static int CountOne(uint8_t b);
  // Highest set bit of a 3-byte counter, as a 3-byte value with only that bit set.
  static GA_Bytes SearchOne(const GA_Bytes& counter3);
  // Highest set bit of a byte, as its value (0 for 0).
  static uint8_t SearchOneCore(uint8_t b);
  // ORs the 3-byte `bit` into bytes 5-7 of `reg8` and XORs it out of `counter3`.
  static void procCounter(const GA_Bytes& bit, GA_Bytes& reg8, GA_Bytes& counter3);
};

}  // namespace lumo::rivar
