#pragma once
// The simulated ZF200 reader's arq side: it reads the phone's arq frames with its own parser,
// answers every command from a small state (clock, 2 KB non-volatile memory, files, key groups,
// DES, Triple DES and digests, display lines, a keypad queue, a swipe card, a chip slot, EMV
// steps) and writes its replies with its own writer, echoing each request's SEQ.
//
// Its identity and keys come from the reader file ("family": "zf200"): the PSAM number, the
// terminal id and "mainKey", the key of key group 1 in group file 1.
//
// Commands that wait for the cardholder (stripe read, keypad, PIN entry) are held until a card or
// keys arrive, or until the reader's own time-out passes on the platform clock (a time-out reply).
//
// Faults on demand, each for the next reply: silence, a bad CRC, no 03, another TYPE/ID, a late
// reply, a given response code (0x83nn, 0x50nn, ...), and for every reply: pieces of n bytes, or
// the reply and a stray frame in one piece.
//
// Threads: handleFrame may be called from any thread; the state is guarded. Replies leave through
// the sink given to setSink.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "readers/zf200/arq/ArqService.h"
#include "sim/readers/ReaderFile.h"

namespace lumo::sim {

struct ArqReaderIdentity {
  std::string name;
  std::string psam;
  std::string terminalId;
  std::vector<uint8_t> mainKey;  // 16 bytes

  // From a reader-file entry of the "zf200" family; nullopt (with a reason) when a field is
  // missing or malformed.
  static std::optional<ArqReaderIdentity> fromEntry(const ReaderEntry& entry, std::string* error = nullptr);
};

class SimArqReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "zf200";

  enum class Fault { Silence, BadCrc, NoEnd, ForeignId, Late };
  // Pieces of one reply and the delay before the first goes out.
  using Sink = std::function<void(std::vector<Bytes> pieces, platform::Duration delay)>;

  SimArqReader(ArqReaderIdentity identity, std::vector<TestCard> cards);
  ~SimArqReader();
  SimArqReader(const SimArqReader&) = delete;
  SimArqReader& operator=(const SimArqReader&) = delete;

  void setSink(Sink sink);
  // One frame (or several, or a part: bytes are gathered until a whole frame is there).
  void handleFrame(const Bytes& bytes);
  // The link the frames came on ended: a frame it cut short is dropped, as the reader's radio
  // starts a new link afresh (else its rest would be taken from the next link's first frames).
  void linkEnded();

  // ---- faults ----
  void failNext(Fault fault, platform::Duration lateBy = platform::Duration::zero());
  // The next request is answered at once with this response code and payload.
  void answerNextWith(uint16_t code, Bytes payload = {});
  // The next request of TYPE and ID, whenever it comes, is answered with this response code (after
  // `pass` of them were served as usual).
  void refuseNext(uint8_t type, uint8_t id, uint16_t code, int pass = 0);
  // Every reply cut into pieces of n bytes (0: whole).
  void setPieceSize(size_t n);
  // Every reply followed by a copy of itself in the same piece.
  void setTwoFramesInOnePiece(bool on);

  // ---- the cardholder ----
  // Presents a swipe card (by test card id); false for an unknown card.
  bool swipe(const std::string& cardId);
  bool insertChip(const std::string& cardId);
  void removeChip();
  // Keys: digits, "E" (enter), "C" (cancel, ESC). As on a real PIN pad, keys count only while a
  // command asks for them (a key, a text, a PIN, the chip kernel's PIN): keys pressed while none
  // does are dropped, and so are the keys left over once the asking command has what it needs.
  void pressKeys(const std::string& keys);
  // Keys pressed before a command asks wait in a queue for it instead (off unless set): for
  // tests of the commands themselves, which press first and ask after.
  void setTypeAhead(bool on) {
    std::lock_guard lock(mutex_);
    typeAhead_ = on;
  }
  // Loads a key group (as injected at the factory).
  void setKey(int fid, int gid, Bytes key) {
    std::lock_guard lock(mutex_);
    keys_[{fid, gid}] = std::move(key);
  }
  // A kernel that refuses to start until a configuration, an AID and a CA key were loaded, and
  // checks each CA key's check value.
  void setNeedsParameters(bool on) {
    std::lock_guard lock(mutex_);
    needsParameters_ = on;
  }
  // EMV parameters loaded: AID entries, CA key updates, distinct CA keys.
  size_t aidCount() const {
    std::lock_guard lock(mutex_);
    return aids_.size();
  }
  size_t capkUpdates() const {
    std::lock_guard lock(mutex_);
    return capkUpdates_;
  }
  size_t capkCount() const {
    std::lock_guard lock(mutex_);
    return capks_.size();
  }
  // Whether its chip kernel takes an online PIN on the keypad when the host asks for one (on
  // unless set; off, a chip card goes through without a PIN).
  void setChipPin(bool on) {
    std::lock_guard lock(mutex_);
    chipPin_ = on;
  }
  // The separator of the track 2 it reads ("=" unless set).
  void setTrackSeparator(char c) {
    std::lock_guard lock(mutex_);
    trackSeparator_ = c;
  }
  // The track 3 a swipe delivers besides track 2 (none unless set).
  void setTrack3(std::string track3) {
    std::lock_guard lock(mutex_);
    track3_ = std::move(track3);
  }
  // The application version text it reports ("1.0" unless set).
  void setVersion(std::string version) {
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
  }

  // The TYPE of the request the reader holds while it waits (for a card, a key), if any.
  std::optional<uint8_t> waitingType() const;
  // Whether the command it holds waits for keys.
  bool waitsForKeys() const;

  // ---- what the reader holds, for tests ----
  // Every request package received (TYPE, ID, LEN, DATA), oldest first.
  std::vector<Bytes> requests() const;
  std::vector<uint8_t> sequences() const;  // SEQ of each request
  std::vector<std::string> display() const;  // lines as UTF-8
  Bytes nvram(size_t offset, size_t n) const;
  std::optional<Bytes> file(const std::string& name) const;
  std::optional<Bytes> key(int fid, int gid) const;
  int buzzes() const;
  const ArqReaderIdentity& identity() const { return identity_; }

  // ---- the reader's own frame writer and reader, for tests ----
  // A reply frame (SEQ, TYPE, ID, response code, payload).
  static Bytes frame(uint8_t seq, uint8_t type, uint8_t id, uint16_t code, const Bytes& payload);
  static uint16_t crc(const uint8_t* bytes, size_t n);

 private:
  struct Reply {
    uint16_t code = 0;
    Bytes payload;
  };
  struct Pending;
  void send(uint8_t seq, uint8_t type, uint8_t id, const Reply& reply);
  void armPending(uint8_t seq, uint8_t type, uint8_t id, platform::Duration timeOut);
  void servePending();
  bool waitsForKeysLocked() const;
  std::optional<Reply> tryServe(uint8_t type, uint8_t id, const Bytes& data);
  Reply timeOutReply(uint8_t type) const;
  Bytes cardKey() const;
  // The chip card's side of the transaction the kernel runs: what its cryptogram covers.
  struct ChipRead {
    Bytes amount;         // 9F02, 6 packed bytes
    uint8_t type = 0;     // 9C
    Bytes unpredictable;  // 9F37, the kernel's own
    uint16_t atc = 0;     // 9F36, the card's counter
    Bytes arqc;           // 9F26
  };
  std::optional<ChipRead> chipRead_;
  // The value of a field-55 tag for the chip read, or nullopt for a tag it does not hold.
  std::optional<Bytes> chipTagValue(int tag) const;

  ArqReaderIdentity identity_;
  std::vector<TestCard> cards_;
  mutable std::recursive_mutex mutex_;
  Sink sink_;
  Bytes gather_;
  std::vector<Bytes> requests_;
  std::vector<uint8_t> sequences_;
  std::deque<std::pair<Fault, platform::Duration>> faults_;
  std::optional<Reply> nextReply_;
  struct Refusal {
    uint16_t typeId, code;
    int pass;
  };
  std::optional<Refusal> refusal_;
  size_t pieceSize_ = 0;
  bool twoFrames_ = false;

  platform::Duration clockOffset_{};
  Bytes nvram_;
  std::map<std::string, Bytes> files_;
  std::map<int, std::pair<std::string, size_t>> handles_;
  int nextHandle_ = 1;
  std::map<std::pair<int, int>, Bytes> keys_;
  std::pair<int, int> currentGroup_{1, 1};
  std::map<int, int> systemInfo_;
  std::vector<std::string> lines_;
  std::string keypad_;
  bool typeAhead_ = false;
  std::optional<std::string> swipeCard_;
  std::optional<std::string> chipCard_;
  int buzzes_ = 0;
  std::string version_ = "1.0";
  char trackSeparator_ = '=';
  std::string track3_;
  bool needsParameters_ = false;
  bool chipPin_ = true;
  bool emvConfigSet_ = false;
  std::vector<Bytes> aids_;
  std::map<Bytes, Bytes> capks_;
  size_t capkUpdates_ = 0;
  Bytes digest_;
  int digestPieces_ = 0;
  std::unique_ptr<Pending> pending_;
  std::shared_ptr<int> alive_;
};

// A loopback link for the arq library: frames go to the simulated reader, its replies come back to
// DataReceiver on the main loop, one task per piece.
class SimArqLink : public zf200::DataTransmit {
 public:
  explicit SimArqLink(SimArqReader& reader);
  int _arq_send_frame(const uint8_t* frame, int len) override;

 private:
  SimArqReader& reader_;
};

}  // namespace lumo::sim
