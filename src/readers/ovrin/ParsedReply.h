#pragma once
// The record an Ovrin reply is parsed into: fixed-width fields, each with its length. Every copy
// into a field is checked against the field's width and the frame it comes from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

template <size_t N>
struct ReplyField {
  std::array<uint8_t, N> bytes{};
  int len = 0;
  static constexpr size_t kWidth = N;
  bool empty() const { return len == 0; }
  std::string hex() const { return BinToHex(bytes.data(), 0, static_cast<size_t>(len)); }
  std::string text() const;  // the bytes as C text (up to the first NUL)
};

template <size_t N>
std::string ReplyField<N>::text() const {
  std::string s;
  for (int i = 0; i < len && bytes[static_cast<size_t>(i)] != 0; ++i)
    s.push_back(static_cast<char>(bytes[static_cast<size_t>(i)]));
  return s;
}

struct ParsedReply {
  ReplyField<kMaxReplyFrame> raw;
  int status = 0;
  std::array<uint8_t, 2> code{};
  ReplyField<100> psamNo;
  ReplyField<20> panBlock;
  ReplyField<40> hardwareSerial;
  ReplyField<50> cardNoText;
  ReplyField<50> encCardNo;
  ReplyField<200> encTrack;
  ReplyField<200> plainTrack;
  ReplyField<100> trackA;
  ReplyField<100> trackB;
  ReplyField<50> encPin;
  bool macVerdict = false;
  ReplyField<200> vendorId;
  ReplyField<100> terminalId;
  ReplyField<100> userInput;
  ReplyField<20> random;
  ReplyField<40> cardNo;  // card number of the readers with a keypad
  ReplyField<500> cardBlock;
  int track1Len = 0, track2Len = 0, track3Len = 0;
  ReplyField<40> ksn;
  ReplyField<20> version;
  ReplyField<50> mac;
  ReplyField<4> expiry;
  ReplyField<300> chipData;
  ReplyField<16> cardSeq;
  ReplyField<3> cvm;
  ReplyField<100> dataEnc;
  int passLen = 0;  // the pass-through reply's LEN, its first byte included
  int passFirst = 0;
  ReplyField<500> passData;  // the LEN - 1 bytes after the first
  int issuerResult = 0;
  ReplyField<20> issuerScript;
  ReplyField<255> issuerData;
  ReplyField<500> param;
  ReplyField<2> deviceKind;
  ReplyField<2> cardType;
  ReplyField<100> btName;
  ReplyField<100> btMac;
  ReplyField<100> btFirmware;
  ReplyField<100> versionDate;
  int masterKeyLoaded = 0, macKeyLoaded = 0, dataKeyLoaded = 0, pinKeyLoaded = 0;

  // The command code as four upper-case hexadecimal digits ("0293").
  std::string codeText() const;
};

}  // namespace lumo::ovrin
