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
// It answers device information, key serial numbers (10 bytes), the force-disconnect and, on its
// card side (SimEmvReaderCard.cpp), the card check, the EMV transaction, APDUs, PIN encryption
// and a CA key table; a test can make it send any reply. In old-firmware mode it answers Init as
// the one-byte reader does (AA F1 50 F1).
//
// Card side: a card check (8100) waits DF60 seconds for a card (then DF50 00): a stripe gives DF50
// 02 with DF41 (the 0x61 track packet holding the stripe block, EmvCardBlock.h) and C4; a chip
// card in the slot gives DF50 01 (a card without a chip, DF50 FF). The keypad readers (M360,
// M361) first take the PIN of a stripe on their keypad unless DF02 is 00 (DF51 00 joins the
// result; esc: DF51 01 alone). An amount (8206) given to a keypad reader outside a transaction is
// confirmed on its keypad (0208 DE 00, esc DE 01). Start EMV (8200, 0201 DE 00) then runs: a card
// asked for (023E) when the slot is empty; the amount asked (0240, answered by 8206) unless it came
// with the start or before it; the application list (020A DF27, answered by 820C DF24) when the
// card has more than one; the PIN asked of the phone (0212 DF8205 00, answered by 8214 DF28 or
// cancelled) or typed on the keypad (0212 DF8205 01, then 0210 DF51 00, or DF51 01 on esc); the
// final confirmation (0228, answered by 822A DE 00); the online request 0248 DF3B holding the chip
// block (CB inside 70; DF41 inside 70 on the keypad readers; CB without 70 on the M188) and C4;
// then, on 8218 DF3B 8A023030, the batch data (0248 DF3C) and the result 0226 DF2A 00 DF8221 01,
// on any other answer 0226 DF2A 02 DF8221 01; no answer within DF67 seconds: DF2A 03. Removing
// the card during a transaction ends it with 0226 DF2A 09 DF8221 01. A cancel (8010) answers 0011
// DE 00 DF59 (the command cancelled) and ends what it cancels. Terminal settings: 8270 DF0A (tags)
// answers 0271 DF54 00 E0 (those it holds), 8272 E0 (TLVs) stores them, 0273 DF55 00 (01 when E0
// is missing or malformed). The radio readers print (8108 DF19
// receipts: 0109, then for each receipt and piece 010A DF1B receipt DF8222 piece DF1A 00, answered
// by 8116 DF8222 DF8223 DF1C; at the end 010C DF52 00); data encryption (810E DF1E, 010F then 0112
// DE 00 DF1F DF06) uses the DUKPT data key.
// Firmware update (8300 DF2F, answered by 0301 DF30): DF2F 01 + 4-byte image length + the new
// version (ASCII) opens an update (DF30 00); 02 + data adds a piece (DF30 00 + the 4-byte count
// received); 03 + the 2-byte sum of the image's bytes ends it: when length and sum match, the
// reader runs the new version (D7 of its device information; DF30 00), else it drops the image
// (DF30 01). A piece or an end without an open update, or an unknown step, answers DF30 02.
// Card readers' messages go out one at a time: the next after the last block of the one before.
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
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/RunLoop.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimCardReader.h"
#include "sim/readers/SimLinkReader.h"

namespace lumo::sim {

class SimEmvReader : public SimLinkReader, public SimCardReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "rivar-integrated";

  struct Identity {
    std::string name;       // "M360"
    std::string productId;  // D3, hex
    std::string vendorId;   // DF25, hex
    Bytes ksn;              // 10 bytes: the initial KSN
    int blockSize = 100;    // largest block it accepts and sends
    std::string model;      // "ic", "m360", "m361", "m188"
    Bytes ipek;             // its DUKPT initial key
    std::vector<TestCard> cards;
    bool keypad() const { return model == "m360" || model == "m361"; }
  };
  // The built-in readers by kind ("ic" behind the jack; "m360", "m361", "m188" on the radio),
  // with a fixed test key and one chip card; nullopt for another kind.
  static std::optional<Identity> identityOf(const std::string& kind);
  // From a reader-file entry of the "rivar-integrated" family ("model", "ksn", "bdk"), with the
  // file's cards; nullopt (with a reason) when it is not one or its KSN or key is malformed.
  static std::optional<Identity> fromEntry(const ReaderEntry& entry, const std::vector<TestCard>& cards,
                                           std::string* error = nullptr);
  // The identity of kind `kind`: the reader file's entry of that model when there is one, else
  // the built-in one.
  static std::optional<Identity> identityFor(const std::string& kind, const ReaderFile* file);
  // Puts the kinds on the radio's list ("ble add NAME m360|m361|m188").
  static void registerRadioKinds(const ReaderFile* file = nullptr);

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
  // The host's answers to the card's online requests (DF3B of each 8218, hex: "8A023030" ...),
  // oldest first.
  std::vector<std::string> hostAnswers() const;
  void clearHostAnswers();
  // Channel blocks the phone sent (ACK/NACK as "ACK 1/2", "NACK 6 1/2"; data blocks "DATA 0/1").
  std::vector<std::string> receivedBlocks() const;
  const Identity& identity() const { return identity_; }
  // Every frame the reader sends, as it goes out (tests drive the reader with raw frames).
  void setSentTap(std::function<void(const Bytes&)> tap);
  // A chunk as the phone writes it on the radio (tests).
  void hear(const Bytes& chunk) { onChunk(chunk); }
  // The KSN the next card block will use.
  Bytes currentKsn() const;
  // The firmware version it runs (D7 of its device information).
  std::string firmwareVersion() const;
  // The name its card acts go by (the radio's name for it, or its model's).
  void setCardReaderName(const std::string& name);

  // SimCardReader
  std::string cardReaderName() const override;
  bool offers(Act act) const override;
  bool waitsFor(Act act) const override;
  Result insert(const std::string& card, const std::vector<std::string>& options) override;
  Result swipe(const std::string& card, const std::vector<std::string>& options) override;
  Result remove() override;
  Result keypad(const std::vector<std::string>& keys) override;
  Result pin(const std::string& digits) override;
  Result cancelPin() override;
  std::string screen() const override;
  std::vector<std::string> receipts() const override;

  // SimPeripheral: the lost link ends what the reader was doing for the phone.
  void onDisconnected() override;

 protected:
  bool obeysSilence() const override { return true; }

 private:
  void onChunk(const Bytes& chunk);
  // One burst heard on the jack; the first answer is returned, the others queued after it.
  std::optional<Bytes> onJackBurst(const Bytes& burst);
  void answerInit(std::vector<Bytes>& out);
  // Handles what is complete in the buffer; returns what to notify (in order).
  std::vector<Bytes> takeFrames();
  void handleBlock(const C11Block& block, std::vector<Bytes>& out);
  void handleCommand(const Bytes& frame, std::vector<Bytes>& out);
  // DF30 of the answer to one firmware-update step.
  std::string otaStep(const Bytes& data);
  void queueReply(const std::string& idHex, const std::string& tlvHex, std::vector<Bytes>& out);
  void sendBlock(size_t index, bool resend, std::vector<Bytes>& out);
  void send(const std::vector<Bytes>& frames);
  // A reader message: sent now when nothing is being sent, else after what is.
  void post(const std::string& idHex, const std::string& tlvHex, std::vector<Bytes>& out);
  void sendNextPosted(std::vector<Bytes>& out);

  // ---- card side (SimEmvReaderCard.cpp); all under the lock ----
  enum class Step { Idle, CardWait, StripePin, AmountConfirm, EmvCardWait, Amount, App, Pin, KeypadPin, FinalConfirm, Online };
  struct Transaction {
    std::string orderId;     // DF21, hex
    std::string random;      // CA, hex
    std::string amount;      // 9F02, hex ("" until known)
    std::string currency = "0156";
    std::string type = "00";
    bool requirePin = true;  // DF02 of the card check
    int cardTimeout = 120;
    int onlineTimeout = 60;
    std::optional<std::string> pin;  // typed on the keypad
    size_t application = 0;
    bool applicationChosen = false;
    bool pinDone = false;
    bool confirmed = false;
  };
  // A card-side command; false when it is not one.
  bool handleCardCommand(const std::string& id, const Bytes& data, std::vector<Bytes>& out);
  void advanceEmv(std::vector<Bytes>& out);
  void endTransaction(const std::string& result, std::vector<Bytes>& out);
  void checkCardResultForStripe(const TestCard& card, std::vector<Bytes>& out);
  void keyPressed(const std::string& key, std::vector<Bytes>& out);
  void arm(const std::string& key, int seconds, std::function<void(std::vector<Bytes>&)> fire);
  void disarm(const std::string& key);
  const TestCard* cardLocked(const std::string& id, bool chip) const;
  Bytes nextKsnLocked();
  std::string maskedPan(const std::string& pan) const;

  Identity identity_;
  mutable std::mutex mutex_;
  Bytes buffer_;
  Bytes commandBlocks_;           // a long command being received
  std::vector<Bytes> replyBlocks_;  // the reply being sent, by block
  Fault fault_ = Fault::None;
  int faultValue_ = 0;
  int silenceLeft_ = 0;
  bool oldFirmware_ = false;
  bool onJack_ = false;  // the last command came through the jack: answers go there too
  std::vector<std::string> commands_;
  std::vector<std::string> blocks_;
  std::vector<std::string> hostAnswers_;
  std::function<void(const Bytes&)> tap_;
  std::vector<std::pair<std::string, std::string>> posted_;  // messages waiting their turn
  bool sending_ = false;    // a message in blocks is still going out

  Step step_ = Step::Idle;
  Transaction txn_;
  std::optional<TestCard> inserted_;
  std::optional<TestCard> swiped_;  // a stripe waiting for its PIN on the keypad
  std::string presetAmount_;        // 9F02 of an amount given before the transaction
  std::string presetCurrency_ = "0156";
  std::string presetType_ = "00";
  std::string keys_;        // digits typed on the keypad
  Bytes ksn_;
  uint16_t atc_ = 0;
  std::string display_ = "欢迎使用";
  std::vector<std::vector<std::pair<std::string, std::string>>> capks_;  // the CA key table
  struct PrintJob {
    int receipts = 1;
    int receipt = 0;
    Bytes data;
  };
  std::optional<PrintJob> print_;
  // Terminal settings by tag (hex values).
  std::map<std::string, std::string> settings_{{"9F1A", "0156"}, {"5F2A", "0156"}, {"9F33", "E0F8C8"},
                                               {"9F35", "22"}, {"9F1C", "3132333435363738"}};
  std::vector<std::string> printed_;
  std::string firmwareVersion_ = "2.1.0";
  struct OtaUpdate {
    size_t length = 0;
    std::string version;
    Bytes image;
  };
  std::optional<OtaUpdate> ota_;
  std::string cardReaderName_;
  std::map<std::string, uint64_t> timers_;
  uint64_t timerEpoch_ = 0;

  SimCardReaders::Registration registration_{this};
  platform::RunLoopThread timerThread_{"SimEmvReader"};
};

}  // namespace lumo::sim
