#pragma once
// The simulated old-firmware keypad reader: the one-byte link's reader side (SimLinkReader)
// behind the headset jack or as an "FFA0" peripheral on the radio (start-up packet when the phone
// turns notifications on), with a keypad, a display and a printer.
//
// It refuses the firmware-format query (old firmware), answers device information and check card
// (chip, swipe only, insert only), takes the amount (asks for it after an offer, shows it and has
// it confirmed on its keypad; keyed amount on its keypad while keypad amount input is on), takes
// the PIN on its keypad (right, wrong, cancelled, timed out) for the chip card, for a card swiped
// during a card check (before its card data goes out) and the swiped card's PIN block asked for
// afterwards (ISO format 0 under the transaction key, with the KSN), runs the chip
// transaction with the online request and the host's answer, answers phone number, key
// injection, OTA and session-key requests and terminal settings, prints receipts sent in pieces
// and encrypts data in pieces. Test cards and keys as for the audio-jack EMV reader.
//
// Its card data carries the card block of the integrated readers (EmvCardBlock.h): the online
// request a 70 with C4, the chip block under DF41 (with the PIN typed on the keypad), 9F02 and
// 5F2A; a swipe's track packet the stripe block under CB (with the PIN typed on the keypad). The
// phone tells this firmware neither the order id nor its serial: the chip block names no order,
// its unpredictable number is the reader's own, and the stripe block carries no random number
// (the server binds either to the first order it pays).
//
// Faults: silence (the next command is neither acknowledged nor answered), no paper, a repeated
// message (sent again with the resend flag), a PIN entry that times out.
//
// Threads: commands arrive on the radio's queue or the jack's worker; a person's acts on the
// main loop. One lock guards the state; frames are sent outside it.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimCardReader.h"
#include "sim/readers/SimLinkReader.h"
#include "sim/readers/legacy/SimRovAdari0Reader.h"

namespace lumo::sim {

class SimDiviRod0Reader : public SimLinkReader, public SimCardReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kKind = "divirod0";
  static constexpr const char* kFamily = "rivar-divirod0";

  enum class Fault {
    None,
    Silence,     // the next command goes unheard
    Repeated,    // the next message goes out twice, the second with the resend flag
    PinTimeout,  // the next PIN entry ends in its time-out
    Refuse,           // the next command is refused (F1)
    BatteryLow,       // acknowledged with F5
    BatteryCritical,  // acknowledged with F6, not carried out
    ShortPayload,     // the next command's answer cut to its first byte
    UnknownId,        // the next command's answer under identifier 01
  };

  SimDiviRod0Reader(std::string name, RovAdari0Identity identity, std::vector<TestCard> cards);
  ~SimDiviRod0Reader() override;
  SimDiviRod0Reader(const SimDiviRod0Reader&) = delete;
  SimDiviRod0Reader& operator=(const SimDiviRod0Reader&) = delete;

  // "ble add NAME divirod0": the first reader of the family (or of the audio-jack EMV reader's,
  // whose keys it shares) in the reader file.
  static void registerRadioKind(const ReaderFile& file);
  static std::optional<RovAdari0Identity> identityFrom(const ReaderEntry& entry);

  void injectFault(Fault fault);
  void setPaper(bool paper);
  bool isWaitingForCard() const;

  // SimCardReader
  std::string cardReaderName() const override;
  bool offers(Act act) const override;
  bool waitsFor(Act act) const override;
  Result swipe(const std::string& card, const std::vector<std::string>& options) override;
  Result insert(const std::string& card, const std::vector<std::string>& options) override;
  Result remove() override;
  Result keypad(const std::vector<std::string>& keys) override;
  Result pin(const std::string& digits) override;
  Result cancelPin() override;
  std::string screen() const override;
  std::vector<std::string> receipts() const override;

  // SimPeripheral
  void onNotifyChanged(const platform::ble::UUID& characteristic, bool enabled) override;
  void onDisconnected() override;

 protected:
  bool obeysSilence() const override { return true; }

 private:
  // StripePin: a card swiped during a card check, its PIN asked on the keypad before the card data
  // goes out; SwipedPin: the PIN of a card already reported, asked by the phone (0x70).
  enum class Waiting { Nothing, Card, Pin, StripePin, SwipedPin, AmountConfirm, KeyedAmount, PhoneNumber };
  struct Message {
    uint8_t cmd;
    Bytes data;
  };
  Answer onCommand(uint8_t cmd, const Bytes& data);
  Answer answerLocked(uint8_t cmd, const Bytes& data);
  std::vector<Message> emvAnswer(uint8_t cmd, const Bytes& data);
  std::vector<Message> printerAnswer(uint8_t cmd, const Bytes& data);
  std::vector<Message> onlineRequestLocked(const std::string& pin);
  std::vector<Message> pinResultLocked(const std::string& digits);
  Bytes deviceInfoLocked() const;
  const TestCard* cardLocked(const std::string& id) const;
  Bytes nextKsnLocked();
  // Sends the reader's own messages (a person's act): on the radio when connected, else the jack.
  void emit(std::vector<Message> messages);
  std::vector<Reply> asReplies(std::vector<Message> messages);

  std::string name_;
  RovAdari0Identity identity_;
  std::vector<TestCard> cards_;
  SimCardReaders::Registration registration_{this};

  mutable std::mutex mutex_;
  bool radioOn_ = false;
  Bytes ksn_;
  std::deque<Fault> faults_;
  Waiting waiting_ = Waiting::Nothing;
  int cardMode_ = 0;  // 0 any, 1 chip only, 2 swipe only
  std::optional<TestCard> inserted_;
  std::optional<TestCard> swiped_;
  bool amountSet_ = false;
  std::string amountText_;
  Bytes amount_;  // 6 packed bytes, and the currency, as the reader was given them
  Bytes currency_{0x01, 0x56};
  uint16_t atc_ = 0;
  std::string keyed_;
  bool keypadAmountOn_ = false;
  Bytes keypadCurrency_;
  bool paper_ = true;
  std::vector<std::string> receiptPieces_;
  std::vector<std::string> receipts_;
  std::string display_ = "WELCOME";
  std::string terminalSettings_;
  Bytes encryptKsn_;
};

}  // namespace lumo::sim
