#pragma once
// The simulated new-firmware (integrated) EMV reader of the RIVAR family: the audio IC reader
// behind the headset jack (it hears Init at 3000 bit/s and channel blocks at 11025, both
// Manchester, and answers at 7350 bit/s), and on the radio the M360, M361 and M188, which advertise the "FFA0" link
// service. It answers the phone's start-up command 55 with
// the start-up response 66, Init (a stuffed one-byte frame) with the Init result 0x5001 (product
// D3, largest block DF3A, vendor DF25), and API command frames (16-bit ID, status, length, TLV
// data, CRC-8) that travel in channel blocks: it acknowledges every block of a long command,
// sends long replies in blocks of its block size one at a time after the phone's ACK of the
// previous one, and repeats a block the phone asks for again (NACK).
//
// It answers device information, key serial numbers (10 bytes), a card check (a card inserted or
// swiped by a person, or removed), a cancel and the force-disconnect; a test can make it send
// any reply. In old-firmware mode it answers Init as the one-byte reader does (AA F1 50 F1).
//
// Faults on demand, each for the next command or reply: silence, NACK 1, 2 or 6 of the command, a
// bad channel check, a bad API check, a bad API length, a status nibble, battery bits, a block
// skipped, a block sent twice, the reply sent again with the resend flag, the power-off notice
// first, an unknown reply ID.
//
// Coded apart from the phone's library: its own block and frame code (on SimLinkReader's
// channel-block helpers).
//
// Threads: writes arrive on the radio's queue; a person's acts on the main loop. One lock guards
// the state; notifications go out after it is released.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/readers/SimCardReader.h"
#include "sim/readers/SimLinkReader.h"

namespace lumo::sim {

class SimEmvReader : public SimLinkReader, public SimCardReader {
 public:
  using Bytes = std::vector<uint8_t>;

  struct Identity {
    std::string name;       // "M360"
    std::string productId;  // D3, hex
    std::string vendorId;   // DF25, hex
    Bytes ksn;              // 10 bytes
    int blockSize = 100;    // largest block it accepts and sends
  };
  // The built-in readers by kind ("ic" behind the jack; "m360", "m361", "m188" on the radio);
  // nullopt for another kind.
  static std::optional<Identity> identityOf(const std::string& kind);
  // Puts the kinds on the radio's list ("ble add NAME m360|m361|m188").
  static void registerRadioKinds();

  enum class Fault {
    None,
    Silence,        // the next command and its three repeats are neither acknowledged nor answered
    Nack1,          // the next command is refused with a channel NACK 1 (then taken when sent again)
    Nack2,
    Nack6,
    BadChannelCrc,  // the next reply block goes out once with a wrong channel check
    BadApiCrc,      // the next reply's API check is wrong
    BadApiLength,   // the next reply's API length is wrong
    StatusNibble,   // the next reply carries status `faultValue` (0xA-0xF)
    BatteryBits,    // the next reply carries battery bits `faultValue` (0x40, 0x80)
    BlockGap,       // the next long reply skips its block 1 (sent when asked for)
    RepeatBlock,    // the next long reply sends its block 1 twice
    ResendReply,    // the next reply goes out twice, the second time with the resend flag
    PowerOffNotice, // the power-off notice goes out before the next reply
    UnknownId,      // the next reply comes under an ID the phone does not know
  };

  explicit SimEmvReader(Identity identity);
  ~SimEmvReader() override;

  // Behind the jack.
  void plugIntoJack() { plug(); }
  void unplugFromJack() { unplug(); }

  void injectFault(Fault fault, int value = 0);
  void setOldFirmware(bool old);
  // Sends a reply now (idHex "0102", data as TLV hex), in blocks when it is long.
  void sendReply(const std::string& idHex, const std::string& tlvHex);
  // API command IDs the reader took, oldest first (responses ACKs of the phone included).
  std::vector<std::string> receivedCommandIds() const;
  // Channel blocks the phone sent (ACK/NACK as "ACK 1/2", "NACK 6 1/2"; data blocks "DATA 0/1").
  std::vector<std::string> receivedBlocks() const;
  const Identity& identity() const { return identity_; }

  // SimCardReader
  std::string cardReaderName() const override;
  bool offers(Act act) const override { return act == Act::Insert || act == Act::Swipe || act == Act::Remove; }
  bool waitsFor(Act act) const override;
  Result insert(const std::string& card, const std::vector<std::string>& options) override;
  Result swipe(const std::string& card, const std::vector<std::string>& options) override;
  Result remove() override;

 private:
  void onChunk(const Bytes& chunk);
  // One burst heard on the jack; the first answer is returned, the others queued after it.
  std::optional<Bytes> onJackBurst(const Bytes& burst);
  void answerInit(std::vector<Bytes>& out);
  // Handles what is complete in the buffer; returns what to notify (in order).
  std::vector<Bytes> takeFrames();
  void handleBlock(const C11Block& block, std::vector<Bytes>& out);
  void handleCommand(const Bytes& frame, std::vector<Bytes>& out);
  void queueReply(const std::string& idHex, const std::string& tlvHex, std::vector<Bytes>& out);
  void sendBlock(size_t index, bool resend, std::vector<Bytes>& out);
  void send(const std::vector<Bytes>& frames);
  Result cardEvent(const std::string& status, const std::string& card);

  Identity identity_;
  mutable std::mutex mutex_;
  Bytes buffer_;
  Bytes commandBlocks_;           // a long command being received
  std::vector<Bytes> replyBlocks_;  // the reply being sent, by block
  Fault fault_ = Fault::None;
  int faultValue_ = 0;
  int silenceLeft_ = 0;
  bool oldFirmware_ = false;
  bool waitingForCard_ = false;
  bool onJack_ = false;  // the last command came through the jack: answers go there too
  std::vector<std::string> commands_;
  std::vector<std::string> blocks_;
  SimCardReaders::Registration registration_{this};
};

}  // namespace lumo::sim
