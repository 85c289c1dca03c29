#pragma once
// The simulated Ovrin audio-jack readers on the virtual headset jack: type 1 (reads the card and
// sends its encrypted track block; the PIN is typed on the phone), type 2 (shows the amount and
// takes the PIN on its keypad) and type 3 (type 2 with a receipt printer). It hears two-tone and
// FSK commands (checking the check byte and the FSK MAC) and answers at 1000 bit/s two-tone, or
// in the line set with setReplyLine. It answers:
//  - 02 00 its KSN field and version; 02 80 its PSAM number and hardware serial;
//  - 03 00, 02 03 and 02 93: "waiting" (0x80), then the card number, the type 1 track block, or
//    (after the PIN on its keypad) the card block with the encrypted PIN; 0x01 when no card (or no
//    PIN) comes within the command's TIMEOUT; 0x0A when the PIN entry is cancelled;
//  - 09 07: stops waiting; 0B 01: asks for each print package, prints the receipt, 0x40 without
//    paper.
// Its identity and keys come from its reader-file entry ("family": "ovrin"); card data is
// protected as OvrinCardCrypto.h says.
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
#include "sim/readers/SimCardReader.h"
#include "sim/readers/ovrin/OvrinReaderLine.h"

namespace lumo::sim {

struct OvrinReaderIdentity {
  using Bytes = std::vector<uint8_t>;
  std::string name;
  int type = 1;
  Bytes serial;          // type 1: the serial it reports (8 bytes)
  Bytes ksn;             // type 1: the KSN in its card blocks (10 bytes)
  Bytes psam;            // types 2, 3 (8 bytes)
  Bytes hardwareSerial;  // types 2, 3 (10 bytes; 01 02 17 ... on type 3)
  Bytes trackKey, pinKey, macKey, linkMacKey;
  static std::optional<OvrinReaderIdentity> fromEntry(const ReaderEntry& entry, std::string* error = nullptr);
};

class SimOvrinAudioReader : public platform::JackPeer, public SimCardReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "ovrin";

  enum class Fault { None, Silent, BadCheckByte, CardUnreadable, UserQuit, ReaderTimeout, UnknownCommand };

  SimOvrinAudioReader(OvrinReaderIdentity identity, std::vector<TestCard> cards);
  ~SimOvrinAudioReader() override;
  SimOvrinAudioReader(const SimOvrinAudioReader&) = delete;
  SimOvrinAudioReader& operator=(const SimOvrinAudioReader&) = delete;

  const std::string& name() const { return identity_.name; }
  int type() const { return identity_.type; }
  void plug();
  void unplug();
  bool isPlugged() const { return jack_.isPlugged(); }
  // Faults stay until set back to None: Silent answers nothing, BadCheckByte spoils every reply,
  // the others replace the answer to the next card read (0x81, 0x0A, 0x01, 0xF2).
  void setFault(Fault fault);
  void setPaper(bool loaded);
  void setReplyLine(OvrinLine line);
  bool isWaitingForCard() const;
  bool isWaitingForPin() const;
  std::vector<Bytes> receivedCommands() const;
  int rejectedBursts() const;

  platform::VirtualHeadsetJack& jack() { return jack_; }

  // SimCardReader
  std::string cardReaderName() const override { return identity_.name; }
  bool offers(Act act) const override;
  bool waitsFor(Act act) const override;
  Result swipe(const std::string& card, const std::vector<std::string>& options) override;
  Result pin(const std::string& digits) override;
  Result cancelPin() override;
  std::string screen() const override;
  std::vector<std::string> receipts() const override;

  // JackPeer
  void process(const int16_t* fromPhone, int16_t* toPhone, size_t n) override;

 protected:
  // Silent (setSilent) as with the fault Silent, and the commands heard meanwhile counted.
  bool obeysSilence() const override { return true; }

 private:
  enum class Waiting { None, CardNumber, TrackBlock, AmountRead, Pin };
  bool silentLocked() const { return fault_ == Fault::Silent || isSilent(); }
  void handleLocked(const OvrinHeardCommand& command);
  void replyLocked(uint8_t cls, uint8_t sub, uint8_t status, const Bytes& data = {});
  void waitLocked(Waiting what, uint8_t cls, uint8_t sub, int timeoutSeconds);
  void finishReadLocked(const Bytes& data);
  void printLocked(const Bytes& data);
  Bytes trackBlockReplyLocked(const TestCard& card) const;
  std::optional<Bytes> amountReplyLocked(const std::string& pin) const;

  OvrinReaderIdentity identity_;
  std::vector<TestCard> cards_;
  platform::VirtualHeadsetJack jack_;
  mutable std::mutex mutex_;
  OvrinCommandListener listener_;
  Fault fault_ = Fault::None;
  bool paper_ = true;
  bool spoilNext_ = false;  // the next reply's check byte, once
  OvrinLine replyLine_ = OvrinLine::Tone1000;
  Waiting waiting_ = Waiting::None;
  uint8_t waitingCls_ = 0, waitingSub_ = 0;
  int64_t samplesLeft_ = 0;
  int timeoutSeconds_ = 0;
  // The read in progress.
  int controlMode_ = 0;
  Bytes random_, appendData_;
  std::string cash_;
  const TestCard* card_ = nullptr;
  std::string screen_;
  std::vector<Bytes> printBlocks_;
  std::vector<std::string> receipts_;
  std::vector<Bytes> received_;
  std::vector<int16_t> output_;
  size_t outputPos_ = 0;
  SimCardReaders::Registration registration_{this};
};

}  // namespace lumo::sim
