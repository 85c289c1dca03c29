#pragma once
// The simulated old-firmware audio-jack EMV reader on the virtual headset jack. It speaks the
// one-byte command protocol on the reader side of the link (frames: identifier, resend flag,
// length, data, CRC-8; F1 acknowledgements): it hears the phone's commands at 3000 or 11025 bit/s
// and answers at 4000 or 7350 bit/s. Every command it takes is acknowledged with F1 (identifier,
// 00); its own messages go out one at a time and are repeated with flag 01 until the phone
// acknowledges them; long ones go in numbered pieces.
//
// It answers device information, key serial numbers, check card (a card inserted, swiped or
// removed by a person, or the time-out), the EMV transaction (amount, terminal time, server
// connectivity, application list, PIN checked against the card, the online request, the result
// with batch data; a start that brings its own time and time-outs asks for neither the terminal
// time nor the connectivity), ICC power and APDUs, the contactless commands (no contactless card is ever
// present), PIN and data encryption, CA keys and EMV reports. Chip test cards (PAN, ATR,
// applications, PIN, APDU answers) and the DUKPT keys come from the reader file. Its card data
// carries the card block of the integrated readers (EmvCardBlock.h): a swipe's track packet holds
// the stripe block under CB (its random number the order id and serial of the card check), the
// online request a 70 with C4, the chip block under CB (made for the order id and serial the card
// check or the EMV start brought, the amount and currency the reader was given), 9F02 and 5F2A.
//
// Faults on demand (each for the next command or message): silence, no acknowledgement, refusal
// (F1), battery low (F5) or critically low (F6), a bad CRC, a repeated message, a piece out of
// order or lost, a short payload, an unknown identifier, the online request asked again.
//
// Threads: commands arrive on the audio reader's worker (or inside the jack's cycle under the
// virtual clock); the reader's own timed sends run on its own run-loop thread; the person's acts
// may come from any thread. One lock guards the state.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimCardReader.h"
#include "sim/readers/SimLinkReader.h"

namespace lumo::sim {

struct RovAdari0Identity {
  std::string name;
  std::string serial;
  std::vector<uint8_t> initialKsn;  // 10 bytes
  std::vector<uint8_t> ipek;        // 16 bytes

  // From a reader-file entry of the "rivar-rovadari0" family; nullopt (with a reason) when its KSN
  // or key is missing or malformed.
  static std::optional<RovAdari0Identity> fromEntry(const ReaderEntry& entry, std::string* error = nullptr);
};

class SimRovAdari0Reader : public SimCardReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "rivar-rovadari0";

  enum class Fault {
    None,
    Silence,              // the next command and its repeats are neither acknowledged nor answered
    LostCommand,          // the next command goes unheard; its repeat is heard
    NoAck,                // the next command is answered without an acknowledgement
    Refuse,               // the next command is refused (F1)
    BatteryLow,           // acknowledged with F5
    BatteryCritical,      // acknowledged with F6, not carried out
    BadCrc,               // the next message goes out once with a wrong CRC
    Repeated,             // the next message goes out twice
    PieceOutOfOrder,      // the next message in pieces: its last piece early
    PieceLost,            // the next message in pieces: its second piece never sent
    ShortPayload,         // the next message cut to its first byte
    UnknownId,            // the next message under identifier 01
    OnlineRequestAgain,   // after the online answer, the online request once more
  };

  SimRovAdari0Reader(RovAdari0Identity identity, std::vector<TestCard> cards);
  ~SimRovAdari0Reader() override;
  SimRovAdari0Reader(const SimRovAdari0Reader&) = delete;
  SimRovAdari0Reader& operator=(const SimRovAdari0Reader&) = delete;

  void plug() { link_.plug(); }
  void unplug() { link_.unplug(); }
  platform::VirtualHeadsetJack& jack() { return link_.jack(); }
  // 4000 or 7350 bit/s.
  void setReplyRate(double bitRate);
  void injectFault(Fault fault);
  // Commands the reader took (the phone's acknowledgements included), oldest first.
  std::vector<SimLinkReader::Reply> receivedCommands() const;
  // The output rate the phone used for the last command it sent (3000 or 11025).
  double lastCommandRate() const;
  bool isWaitingForCard() const;

  // SimCardReader
  std::string cardReaderName() const override { return identity_.name; }
  bool offers(Act act) const override;
  bool waitsFor(Act act) const override;
  Result swipe(const std::string& card, const std::vector<std::string>& options) override;
  Result insert(const std::string& card, const std::vector<std::string>& options) override;
  Result remove() override;

  // ---- the reader's side, for tests ----
  // [count, number, part ...] pieces of at most `size` bytes of `data`.
  static std::vector<Bytes> pieces(const Bytes& data, size_t size);
  // 61, message length, the message (TLV: masked PAN C4, service code CC, KSN C7, track 2
  // equivalent C8 encrypted under `key`, the stripe block CB when `block` is not empty), CRC-8.
  static Bytes swipePacket(const TestCard& card, const Bytes& ksn, const Bytes& key, const Bytes& block = {});

 protected:
  bool obeysSilence() const override { return true; }

 private:
  struct Message {
    uint8_t cmd;
    Bytes data;
  };
  std::optional<Bytes> onBurst(const Bytes& burst);
  std::vector<Message> answer(uint8_t cmd, const Bytes& data);
  std::vector<Message> emvNext(const char* after);
  std::vector<Message> onlineRequest();
  std::vector<Message> inPieces(uint8_t cmd, const Bytes& data, size_t size);
  void queueLocked(std::vector<Message> messages);
  void sendHeadLocked(bool repeat);
  void scheduleSend(double seconds);
  void onPhoneAck(uint8_t cmd);
  const TestCard* cardLocked(const std::string& id) const;
  std::string chipResponse(const std::string& apduHex) const;
  Bytes nextKsnLocked();

  RovAdari0Identity identity_;
  std::vector<TestCard> cards_;
  SimLinkReader link_;
  platform::RunLoopThread thread_{"SimRovAdari0Reader"};
  SimCardReaders::Registration registration_{this};

  mutable std::mutex mutex_;
  Bytes ksn_;
  double lastCommandRate_ = 0.0;
  std::deque<Message> outgoing_;
  bool headSent_ = false;
  int headRepeats_ = 0;
  uint64_t sendEpoch_ = 0;
  std::deque<Fault> faults_;
  bool waitingForCard_ = false;
  uint64_t cardWaitEpoch_ = 0;
  std::optional<TestCard> inserted_;
  bool onlineAskedAgain_ = false;
  // What the card block is made for: the order id and serial of the card check or EMV start, the
  // amount (6 packed bytes) and currency the reader was given, the card's transaction counter.
  Bytes orderId_;
  Bytes serial_;
  Bytes amount_;
  Bytes currency_{0x01, 0x56};
  uint16_t atc_ = 0;
  bool askTimeAndConnectivity_ = true;
  bool silentUntilNew_ = false;
  Bytes lastCarriedOut_;
  std::vector<SimLinkReader::Reply> received_;  // identifier and data of the last command carried out
};

}  // namespace lumo::sim
