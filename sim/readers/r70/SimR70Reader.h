#pragma once
// The simulated R70 Bluetooth reader: a peripheral named "R70-…" offering service "FF00" (FF01
// read and notify for its replies, a read answered by 00; FF02 write for the phone's commands).
// Each command arrives as one link frame (two-byte length, single-DES ciphertext of the inner
// frame under the link key, XOR checks); each reply goes back as one frame cut into notifications
// of MTU - 3 bytes. Its frame and cipher code are its own.
//
// It answers A0 (work key), D3 01 ("terminal|PSAM|TMK under the transport key|check value"), B5
// (its CPU id), A3 01 (acknowledged at once; then the tracks when a card is swiped, or a reply
// without content when a chip card is inserted), A3 00, B1 06 and AC 01 (shows the amount, waits
// for the PIN: `pin DIGITS`, or `pin --cancel` → FE), D2, D1, C3 (field 55 with the amount and a
// cryptogram), C8 (the chip's track 2), C5 (card sequence number), C7 and A1.
//
// Faults on demand, for one reply (or every master-key reply for the key faults): silence, status
// 05, a bad outer or inner check, the link dropped after the first notification of a reply, a
// master-key text without "|" or with a wrong check value, a chip track 2 without its "|".
// Dropped or late notifications are the radio's own faults (Radio::setFaults).
//
// Threads: the radio calls it on the central's queue, the terminal on the main loop; the state
// is locked and nothing blocks.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/Radio.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimCardReader.h"

namespace lumo::sim {

struct R70ReaderIdentity {
  std::string name;
  std::string terminalId;  // 8 digits
  std::string psam;        // 16 digits
  std::vector<uint8_t> tmk;  // 16 bytes
  static std::optional<R70ReaderIdentity> fromEntry(const ReaderEntry& entry, std::string* error = nullptr);
};

class SimR70Reader : public platform::ble::SimPeripheral, public SimCardReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "r70";
  static constexpr const char* kKind = "r70";

  enum class Fault {
    None,
    Silent,
    Status05,
    BadOuterCheck,
    BadInnerCheck,
    DropLinkMidReply,
    KeyWithoutBar,
    KeyWrongCheck,
    ChipTrackWithoutBar
  };
  enum class Waiting { None, Card, Pin };

  SimR70Reader(R70ReaderIdentity identity, std::vector<TestCard> cards);
  ~SimR70Reader() override;
  // Makes "ble add NAME r70" put an R70 on the radio with the first R70 entry of `file` and its
  // cards (nothing is added when the file has none).
  static void registerRadioKind(const ReaderFile& file);

  // A fault for the next reply to `command` (0: any command). The key faults and the chip track
  // fault hold for every such reply until cleared with Fault::None.
  void setFault(Fault fault, uint8_t command = 0);
  Waiting waiting() const;
  // The amount shown with the PIN entry (fen), and the last field-55 serial, for tests.
  int shownAmount() const;
  // Command bodies received (decrypted), oldest first.
  std::vector<Bytes> receivedCommands() const;
  const R70ReaderIdentity& identity() const { return identity_; }

  // The reader's own frame code.
  static Bytes frame(const Bytes& body, const Bytes& linkKey, bool badInner = false, bool badOuter = false);
  static std::optional<Bytes> unframe(const Bytes& frame, const Bytes& linkKey);
  // Its field 55 for a card, amount, serial and the card's ATC: the tags the phone's kernel asks
  // for, 9F02 the amount, 9F37 the serial's first eight digits, 9F36 the ATC, 9F26 the card's
  // ARQC under its own key (as the integrated readers make it), and 5F34.
  static Bytes fieldFiftyFive(const TestCard& card, int64_t amount, const std::string& serial, uint16_t atc,
                              const std::string& psam);

  // SimPeripheral
  std::vector<platform::ble::SimService> gattTable() const override;
  void onWrite(const platform::ble::UUID& characteristic, const Bytes& data, bool withResponse) override;
  Bytes onRead(const platform::ble::UUID& characteristic) override;
  void onDisconnected() override;

  // SimCardReader
  std::string cardReaderName() const override;
  bool offers(Act act) const override;
  bool waitsFor(Act act) const override;
  Result swipe(const std::string& card, const std::vector<std::string>& options) override;
  Result insert(const std::string& card, const std::vector<std::string>& options) override;
  Result pin(const std::string& digits) override;
  Result cancelPin() override;
  std::string screen() const override;

 protected:
  bool obeysSilence() const override { return true; }

 private:
  struct Outgoing {
    Bytes body;
    uint8_t command = 0;
  };
  // The reply to one command, or nothing yet (it waits for the person).
  std::optional<Bytes> answerLocked(const Bytes& command);
  void send(const Bytes& body, uint8_t command);
  const TestCard* cardLocked(const std::string& id) const;
  std::string masterKeyTextLocked() const;

  R70ReaderIdentity identity_;
  std::vector<TestCard> cards_;
  mutable std::mutex mutex_;
  Bytes linkKey_;
  Waiting waiting_ = Waiting::None;
  bool pinWithAmount_ = false;
  int shownAmount_ = 0;
  const TestCard* chip_ = nullptr;  // the inserted chip card
  int64_t passedAmount_ = 0;
  std::vector<Bytes> received_;
  Fault fault_ = Fault::None;
  uint8_t faultCommand_ = 0;
  Fault keyFault_ = Fault::None;
  SimCardReaders::Registration registration_{this};
};

}  // namespace lumo::sim
