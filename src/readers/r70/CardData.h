#pragma once
// Card data protection: the reader's track text cut into its parts, and each piece of card data
// (tracks, chip data, card number, PIN block, MAC) encrypted on the phone under its own session
// key. A session key is the terminal master key applied (two-key Triple DES) to a fresh random
// and the first six characters of the transaction serial. Outputs are upper-case hexadecimal.
//
// Size limits: the encrypted tracks fit 160 characters (a track 3 of at most 111 characters), the
// encrypted chip data 512 characters. The functions return 0 on success and refuse (non-zero)
// what does not fit or is not a card: nothing is written then.
//
// There are no diagnostic hooks taking a label and a value: they would write nothing, and every
// value they would be given here is card data.
#include <cstdint>
#include <string>

#include "readers/r70/Crypto.h"

namespace lumo::r70 {

inline constexpr size_t kMaxEncTrackChars = 160;
inline constexpr size_t kMaxEncIccChars = 512;
inline constexpr size_t kMaxTrackChars = 139;  // the 140-byte track areas
inline constexpr size_t kMaxChipPanDigits = 49;

// `count` random characters (every session key takes 8): each from the low four bits of a fresh
// random number, 0 to 8 giving "1" to "9", 9 giving "0", 10 to 15 giving "a" to "f".
std::string GenUnpredictableNumber(size_t count = 8);

// The characters before the first "|" (nothing when there is none).
std::string GetTrack(const std::string& text);
// Track 2 between the first ";" and the first "?" (or "|"); track 3 between the next ";" after it
// and the next "?" (or "|"). Each is empty when its marks are missing.
void GetTrack2AndTrack3(const std::string& text, std::string& track2, std::string& track3);
// Card number before the first "=" (else the first "D") and the four YYMM characters after it.
// 1 when there is no separator (nothing written).
int GetCardInfo(const std::string& track2, std::string& cardNo, std::string& expiry);

// The 16-byte session key.
Bytes CreateDiscreteFactor(const std::string& random, const std::string& serial, const Bytes& masterKey);
// A track padded with "F" to 48 characters (up to 38) or to the next multiple of 16 above it.
std::string ProcessMagsData(const std::string& track);
// Every "=" of the text becomes "d" (in place, the same nibble once packed); its length.
int ProcessICMagsData(std::string& text);

int GetEncryptMagsData(const std::string& track2, const std::string& track3, const std::string& random,
                       const std::string& serial, const Bytes& masterKey, std::string& cardNo,
                       std::string& expiry, std::string& out);
// Format-0 PIN block of a six-digit PIN; 1 for a PIN without six digits or a card number under
// 13 digits.
int GetEncryptPinData(const std::string& pin, const std::string& random, const std::string& serial,
                      const Bytes& masterKey, const std::string& cardNo, std::string& out);
// The MAC (8 characters) over data, first random, encrypted PIN, second random, terminal number
// (as 20 characters), PSAM number (as 16) and the order id (as the hex of its character codes).
int GetEncryptMacData(const std::string& data, const std::string& random1, const std::string& encPin,
                      const std::string& random2, const std::string& terminalId, const std::string& psamId,
                      const std::string& orderId, const std::string& macRandom, const std::string& serial,
                      const Bytes& masterKey, std::string& out);
inline int GetEncryptICCMacData(const std::string& data, const std::string& random1,
                                const std::string& encPin, const std::string& random2,
                                const std::string& terminalId, const std::string& psamId,
                                const std::string& orderId, const std::string& macRandom,
                                const std::string& serial, const Bytes& masterKey, std::string& out) {
  return GetEncryptMacData(data, random1, encPin, random2, terminalId, psamId, orderId, macRandom, serial,
                           masterKey, out);
}
int GetEncryptICCData(const std::string& track2, const std::string& de55Hex, const std::string& random,
                      const std::string& serial, const Bytes& masterKey, std::string& cardNo,
                      std::string& expiry, std::string& out);
int GetEncryptCardNo(const std::string& cardNo, const std::string& random, const std::string& serial,
                     const Bytes& masterKey, std::string& out);

// The text of a MAC's input before packing (for checks by the peer that verifies it).
std::string macInputText(const std::string& data, const std::string& random1, const std::string& encPin,
                         const std::string& random2, const std::string& terminalId, const std::string& psamId,
                         const std::string& orderId);
// Every character of `text` as the two upper-case hex digits of its code.
std::string hexOfCodes(const std::string& text);

// ---- the card data blocks handed to the application ----

struct SwipeBlockParts {
  std::string encTrack, trackRandom;
  size_t track3Chars = 0;  // length of the plain track 3 (0: none)
  std::string terminalId, psamId, cardNo;
  std::string encPin, pinRandom, expiry, mac, macRandom;
};
std::string buildSwipeBlock(const SwipeBlockParts& p);

// The card sequence number of the reader's reply: the bytes after its first, up to its first zero
// byte, as upper-case hex. A reply whose first byte is already zero gives nothing.
std::string cardSeqNoHex(const Bytes& reply);

struct ChipBlockParts {
  std::string encIcc, iccRandom;
  std::string terminalId, psamId;
  std::string encCardNo, cardNoRandom;
  std::string seqNoHex;
  std::string encPin, pinRandom, expiry, mac, macRandom;
};
std::string buildChipBlock(const ChipBlockParts& p);

}  // namespace lumo::r70
