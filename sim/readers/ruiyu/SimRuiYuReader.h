#pragma once
// The simulated RuiYu audio-jack reader (reader type 5) on the virtual headset jack. It hears the
// phone's 1000/2000 Hz command symbols and its calibration tone, and answers in its own line codes
// (RuiYuLineCode.h):
//  - calibration tone: a two-frequency calibration reply;
//  - boot (00): its PSAM number (reported as the KSN), battery, hardware and software versions;
//  - card number (03 00 FF) and encrypted read (03 02 FD + order id and trace number): it holds
//    its high tone until a card is swiped, then answers with the card number, or with the tracks
//    encrypted and MACed over the order id and trace number (RuiYuCardCrypto.h);
//  - cancel (FE): it stops waiting and answers nothing.
// Its identity and keys come from its reader-file entry ("family": "ruiyu").
//
// Faults on demand: silence, no calibration answer, a bad LRC, a wrong serial number, no card
// data (status 20), garbled bits; unplugging mid-read is `unplug()`.
//
// Threads: the protocol runs on the jack's render thread; the operations may be called from any
// thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/ruiyu/RuiYuLineCode.h"

namespace lumo::sim {

struct RuiYuReaderIdentity {
  std::string name;
  std::vector<uint8_t> psam;      // 8 bytes
  std::vector<uint8_t> trackKey;  // 16 bytes
  std::vector<uint8_t> macKey;    // 16 bytes
  static std::optional<RuiYuReaderIdentity> fromEntry(const ReaderEntry& entry, std::string* error = nullptr);
};

class SimRuiYuReader : public platform::JackPeer {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "ruiyu";

  enum class Fault { None, Silent, NoCalibrationAnswer, BadLrc, WrongSerial, NoData, Garbled };
  enum class Outcome { Sent, NotWaiting, UnknownCard, Silent, Unplugged };

  SimRuiYuReader(RuiYuReaderIdentity identity, std::vector<TestCard> cards);
  ~SimRuiYuReader() override;
  SimRuiYuReader(const SimRuiYuReader&) = delete;
  SimRuiYuReader& operator=(const SimRuiYuReader&) = delete;

  const std::string& name() const { return identity_.name; }
  void plug();
  void unplug();
  bool isPlugged() const { return jack_.isPlugged(); }
  // A fault stays until set back to None (BadLrc, WrongSerial, NoData and Garbled spoil every
  // reply while set; a bad card-read reply is sent three times).
  void setFault(Fault fault);
  Fault fault() const;
  // Commands (and calibration tones) heard and left unanswered since the reader last went silent.
  int unansweredWhileSilent() const;
  // A card read or card-number read is waiting for a card.
  bool isWaitingForCard() const;
  // It waits for a card, its answers so far have gone out and it holds the line with its ready
  // tone: what a cardholder waits for before swiping.
  bool asksForCard() const;
  // An answer is being played or waits to be played.
  bool isReplying() const;
  Outcome swipe(const std::string& cardId);
  const std::vector<TestCard>& cards() const { return cards_; }

  // What the reader has heard so far (frames, oldest first) and calibration tones answered.
  std::vector<Bytes> receivedCommands() const;
  int calibrationsAnswered() const;

  // The reader's replies, for tests: frame bytes with their LRC.
  static Bytes frame(uint8_t serial, uint8_t code, uint8_t status, const Bytes& data);
  Bytes bootReply(uint8_t serial) const;
  // The encrypted read's reply for `card` bound to `payload` (19 bytes); nullopt when the card's
  // track does not fit.
  std::optional<Bytes> cardReadReply(uint8_t serial, const TestCard& card, const Bytes& payload,
                                     const Bytes& trackRandom, const Bytes& macRandom) const;

  platform::VirtualHeadsetJack& jack() { return jack_; }

  // JackPeer
  void process(const int16_t* fromPhone, int16_t* toPhone, size_t n) override;

 private:
  enum class Waiting { None, CardNumber, CardRead };
  void handleCommandLocked(const Bytes& command);
  void sendLocked(const Bytes& reply, int copies = 1);
  void queueSamplesLocked(const std::vector<int16_t>& samples);

  RuiYuReaderIdentity identity_;
  std::vector<TestCard> cards_;
  platform::VirtualHeadsetJack jack_;
  mutable std::mutex mutex_;
  RuiYuCommandListener listener_;
  Fault fault_ = Fault::None;
  int unanswered_ = 0;
  Waiting waiting_ = Waiting::None;
  uint8_t waitingSerial_ = 0;
  Bytes payload_;
  std::vector<Bytes> received_;
  int calibrations_ = 0;
  std::vector<int16_t> output_;
  size_t outputPos_ = 0;
  size_t holdPhase_ = 0;
  uint64_t randomState_ = 0x2545F4914F6CDD1Dull;
};

}  // namespace lumo::sim
