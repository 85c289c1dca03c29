#pragma once
// The Ovrin reply parser (`ParseResult`), one implementation for both controllers: the audio
// controller and the Bluetooth controller differ where the variant says. The parser fills a
// ParsedReply, reports what it reports through its host, and tells the receive path with its
// result what to do next. Every length a reply gives is checked against the frame and the
// record's field before anything is copied; a frame that does not hold what it claims gives
// kMalformed.
#include <string>

#include "readers/ovrin/OvrinRequests.h"
#include "readers/ovrin/ParsedReply.h"

namespace lumo::ovrin {

enum ParseCode : int {
  kPrintPackageMissing = 2,  // the reader asked for a print package the job does not have
  kPrintMore = 1,
  kStored = 0,
  kMalformed = -1,
  kReaderTimeout = -3,
  kWaitingForCard = -4,
  kBlockReported = -5,
  kReported = -8,
  kChipFailed = -9,
  kReadFailed = -10,
  kUnknownSub = -11,
  kOtherFailure = -12,
  kWaitingForUser = -18,
  kKsnReported = -100,
  kStepHandled = -200,
};

// The card-read callback's arguments, converted as the listener receives them.
struct CardReadResult {
  std::string decodeResult = "d";  // the decode result: always "d"
  std::string ksn, encTracks;
  int track1Length = 0, track2Length = 0, track3Length = 0;
  std::string randomNumber, cardNumber, pan, expiryDate, cardHolderName, mac, qtPlayReadBuf;
  int cardType = -1;
  std::string cardSerial, emvDataInfo, cvmData;
};

// What the parser calls back; every operation is optional.
class ReplyParserHost {
 public:
  virtual ~ReplyParserHost() = default;
  virtual void stopRecording() {}
  virtual void ksnReported(const std::string& ksnHex, const std::string& version) {}
  virtual void cardRead(const CardReadResult& result) {}
  virtual void sendPacket(const std::string& packetHex) {}
  virtual void deviceKind(int kind) {}
  virtual void loadParam(const std::string& text) {}
  virtual void icResponse(int result, const std::string& script, const std::string& data) {}
  // The same report, told after the reply has been handled (the audio copy's issuer-script result).
  virtual void icResponseLater(int result, const std::string& script, const std::string& data) {
    icResponse(result, script, data);
  }
  virtual void finishICUpdate() {}
  virtual void nextRepairPage() {}
  virtual void emvWaiting() {}
  // The MAC of a 02 06 reply (lower-case hexadecimal), for the audio copy's diagnostics.
  virtual void macReceived(const std::string& macHex) {}
};

// Reading operations on a raw reply frame (header, 00 CLASS SUB STATUS LEN DATA, check byte).
// Nothing in the application calls them; they read only what the frame holds.
// The LEN data bytes into `pin`; returns LEN, or 0 for a frame that does not hold them.
int GetEnPinData(const uint8_t* buf, size_t bufLen, Bytes& pin);
// The outputs of getEn23CiDao (each length is its vector's size: cdbufLen, randLen).
struct En23CiDao {
  Bytes cdbuf;  // LEN bytes from the data's start
  Bytes pan;    // the 8 bytes after them
  Bytes rand;   // length byte after the PAN, then the bytes; empty when the frame ends first
};
// 0, or -1 for a frame that does not hold what it says.
int getEn23CiDao(const uint8_t* buf, size_t bufLen, En23CiDao& out);
// The PSAM number (8 bytes from byte 9) and hardware serial (10 bytes from byte 17) of an extended
// serial reply; false when the frame is too short for them.
bool GetExtKsnRetData(const Bytes& retdata, Bytes& psam, Bytes& hardNo);

class ReplyParser {
 public:
  enum class Variant { Audio, Bluetooth };
  // Values of the controller the parser reads (each controller keeps its own).
  struct Modes {
    int sendMode = 0;
    int communicationMode = 0;
    int deviceKind = -1;
    bool ksnRequested = false;
    bool repairRunning = false;
    int repairPage = 0;
  };

  ReplyParser(Variant variant, OvrinRequests& requests, ReplyParserHost& host)
      : variant_(variant), requests_(requests), host_(host) {}

  Modes& modes() { return modes_; }
  int ParseResult(const uint8_t* buf, size_t bufLen, ParsedReply& res);

 private:
  bool audio() const { return variant_ == Variant::Audio; }
  int type1CardRead(const uint8_t* f, size_t n, ParsedReply& res);
  int cardReadWithAmount(const uint8_t* f, size_t n, ParsedReply& res);
  int cardTransaction(const uint8_t* f, size_t n, ParsedReply& res);
  int encryptedBlock(const uint8_t* f, size_t n, ParsedReply& res);
  int deviceKindReply(const uint8_t* f, size_t n, ParsedReply& res);
  int terminalParameters(const uint8_t* f, size_t n, ParsedReply& res);
  int issuerScript(const uint8_t* f, size_t n, ParsedReply& res);
  int printAck(const uint8_t* f, size_t n);
  Variant variant_;
  OvrinRequests& requests_;
  ReplyParserHost& host_;
  Modes modes_;
};

}  // namespace lumo::ovrin
