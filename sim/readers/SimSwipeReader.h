#pragma once
// The simulated audio-jack swipe reader (reader type 4) on the virtual headset jack. It hears the
// phone's commands (a 1000 Hz prefix tone, then a frame of 4000 bit/s Manchester), checks each
// frame and its CRC-8, and answers at 2000 bit/s: its key serial number, firmware version and
// battery voltage, an acknowledgement of a swipe start, and, when a card is then presented, the
// card packet of format 0x61 (layout in readers/rivar/legacy/DUriredIzavorudez.h) with the tracks
// encrypted under the DUKPT key of the transaction.
//
// Its identity and keys come from the reader file ("family": "rivar-swipe"): the initial key is
// derived from "bdk" and "ksn" once, as it would have been injected; only that key is kept.
//
// Threads: the protocol runs on the jack's render thread; the operations below may be called from
// any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "platform/core/Clock.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimAudioReader.h"

namespace lumo::sim {

struct SwipeReaderIdentity {
  std::string name;
  std::string serial;
  std::vector<uint8_t> initialKsn;  // 10 bytes
  std::vector<uint8_t> ipek;        // 16 bytes

  // From a reader-file entry of the "rivar-swipe" family; nullopt (with a reason) when its KSN or
  // key is missing or malformed.
  static std::optional<SwipeReaderIdentity> fromEntry(const ReaderEntry& entry, std::string* error = nullptr);
};

class SimSwipeReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "rivar-swipe";

  enum class Fault { None, BadChecksum };
  enum class Outcome { Sent, NotWaiting, UnknownCard, Silent, Unplugged, TooLong };

  SimSwipeReader(SwipeReaderIdentity identity, std::vector<TestCard> cards);
  ~SimSwipeReader();
  SimSwipeReader(const SimSwipeReader&) = delete;
  SimSwipeReader& operator=(const SimSwipeReader&) = delete;

  const std::string& name() const { return identity_.name; }
  void plug();
  void unplug();
  bool isPlugged() const { return jack_.isPlugged(); }
  // A silent reader hears commands and answers none.
  void setSilent(bool silent);
  bool isSilent() const;
  // Commands heard and left unanswered since the reader last went silent.
  int unansweredWhileSilent() const;
  // How long the reader waits for a card after it acknowledged a swipe start (the phone waits as
  // long for it); then it stops waiting without a word, and a card presented later is not read.
  static constexpr double kWaitSeconds = 17.5;
  // A swipe start has been acknowledged, no card presented since, and the wait is not over.
  bool isWaitingForCard() const;
  // It waits for a card and its acknowledgement of the swipe start has gone out on the line: what
  // a cardholder waits for before swiping.
  bool asksForCard() const;
  // An answer is being played or waits to be played.
  bool isReplying() const { return audio_.isReplying(); }
  // Presents the card with this id: its card packet goes out when the reader waits for a card.
  Outcome swipe(const std::string& cardId, Fault fault = Fault::None);
  // Answers the waiting swipe with one of the reader's error codes (F0 time-out, FD communication,
  // FE checksum, FF swipe failed).
  Outcome sendErrorCode(uint8_t code);
  Bytes ksn() const;
  const std::vector<TestCard>& cards() const { return cards_; }

  // One command burst as heard; the reply, if any.
  std::optional<Bytes> handleCommand(const Bytes& burst);

  platform::VirtualHeadsetJack& jack() { return jack_; }
  SimAudioReader& audio() { return audio_; }

  // ---- the reader's side of the card data, for tests ----
  // A reply frame: command, length, payload, CRC-8.
  static Bytes frame(uint8_t cmd, const Bytes& payload);
  // The KSN after `ksn`: the 21-bit counter moves on, skipping values with more than ten 1 bits.
  static Bytes nextKsn(const Bytes& ksn);
  // The key of the transaction `ksn` (no variant), from the initial key.
  static Bytes transactionKey(const Bytes& ipek, const Bytes& ksn);
  // The data-encryption key of the transaction `ksn`, from the initial key.
  static Bytes dataKey(const Bytes& ipek, const Bytes& ksn);
  // The message of the 0x61 packet; nullopt when it would not fit the packet.
  static std::optional<Bytes> cardMessage(const TestCard& card, const Bytes& ksn, const Bytes& key,
                                          const Bytes& randomNumber);
  // 61, message length, the message in a 143-byte area, CRC-8.
  static Bytes cardPacket(const Bytes& message, Fault fault = Fault::None);

 private:
  SwipeReaderIdentity identity_;
  std::vector<TestCard> cards_;
  SimAudioReader audio_;
  platform::VirtualHeadsetJack jack_;
  mutable std::mutex mutex_;
  Bytes ksn_;
  bool silent_ = false;
  int unanswered_ = 0;
  bool waiting_ = false;
  platform::MonoTime waitEnds_{};
  // Whether the reader still waits for a card (its wait not over); clears the wait when it is.
  bool waitingLocked();
  bool waitOverLocked() const;
  Bytes randomNumber_;
};

}  // namespace lumo::sim
