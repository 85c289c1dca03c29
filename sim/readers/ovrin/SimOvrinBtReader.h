#pragma once
// The simulated Ovrin Bluetooth reader: a transparent-UART radio module ("ble add NAME ovrin") with
// Device Information (revisions that call for the module's memory setting), the transparent
// service (write: the phone's frames 4D LEN payload XOR; notify: the reader's frames 6D LEN
// payload XOR, in notifications of MTU - 3), the connection parameter characteristic and the air
// patch, which answers 03, 08, 09, 0B and 24 (a credit event) with their events.
//
// It answers 02 00 and 02 80 (PSAM number, hardware serial), 03 00 and 02 A0 (0x80 "waiting for a card";
// after `swipe` or `insert`, 0x84 while the PIN is typed on its keypad; then the long-form reply:
// stripe or chip data, encrypted PIN, expiry and MAC; 0x0E when the PIN entry is cancelled; 0x01
// when no card or PIN comes within the command's TIMEOUT), 09 07 (stops waiting), 09 1B, 09 26
// and 02 10.
//
// Card data is protected under session keys of its "mainKey", a random per part and the
// transaction serial the phone hands it; its identity (hardware serial, PSAM number) travels in
// the data. Its frame and cipher code are its own.
//
// Set to device kind 5 (setDeviceKind), it reports that kind in 09 1B and answers 02 A0 with its
// encrypted block instead of the long form: no PIN on its keypad (the phone takes it), a swiped
// card's track 2 under the session key of a 4-byte random (the block's last bytes), a MAC under
// the session key of the complemented random over the block, the order id and the serial, its
// hardware serial as the KSN. It reads no chip in that kind: an inserted card gets 0x84 (working
// on it), then 0x86 (chip-card operation failed).
//
// Faults on demand, for the next final reply: silence, a bad check byte, a notification running
// past the frame's end, status 0x0E or 0x81, the link dropped after the first notification.
//
// Threads: the radio calls it on the central's queue (the main loop), the terminal on the main
// loop; the state is locked and nothing blocks.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/Radio.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimCardReader.h"

namespace lumo::sim {

struct OvrinBtReaderIdentity {
  using Bytes = std::vector<uint8_t>;
  std::string name;
  Bytes psam;            // 8 bytes
  Bytes hardwareSerial;  // 10 bytes
  Bytes mainKey;         // 16 bytes
  static std::optional<OvrinBtReaderIdentity> fromEntry(const ReaderEntry& entry, std::string* error = nullptr);
};

class SimOvrinBtReader : public platform::ble::SimPeripheral, public SimCardReader {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr const char* kFamily = "ovrin-bt";
  static constexpr const char* kKind = "ovrin";
  static constexpr const char* kHardwareRevision = "5050_SPP_V1.0";
  static constexpr const char* kFirmwareRevision = "2023020_V2.1";

  enum class Fault { None, Silent, BadCheck, Overlong, Status0E, Status81, DropLinkMidReply };
  enum class Waiting { None, Card, Pin };

  SimOvrinBtReader(OvrinBtReaderIdentity identity, std::vector<TestCard> cards);
  ~SimOvrinBtReader() override;
  // Makes "ble add NAME ovrin" put one on the radio with the first "ovrin-bt" entry of `file`.
  static void registerRadioKind(const ReaderFile& file);

  void setFault(Fault fault);
  // The device kind it reports (0x24 unless set); 5 selects the encrypted-block card reply.
  void setDeviceKind(int kind);
  int deviceKind() const;
  Waiting waiting() const;
  // Payloads of the commands received (00 CLASS SUB TIMEOUT LEN DATA), oldest first.
  std::vector<Bytes> receivedCommands() const;
  // The module's setting word the phone corrects (0x0017 once corrected).
  uint16_t settingWord() const;
  const OvrinBtReaderIdentity& identity() const { return identity_; }

  // Its frame: 6D LEN payload XOR.
  static Bytes frame(const Bytes& payload);
  // The session key of a 4-byte random for a transaction serial (six digits at least).
  static std::optional<Bytes> sessionKey(const Bytes& mainKey, const Bytes& random, const std::string& serial);

  // SimPeripheral
  std::vector<platform::ble::SimService> gattTable() const override;
  void onWrite(const platform::ble::UUID& characteristic, const Bytes& data, bool withResponse) override;
  Bytes onRead(const platform::ble::UUID& characteristic) override;
  void onDisconnected() override;

  // SimCardReader
  std::string cardReaderName() const override { return identity_.name; }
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
  struct Transaction {
    uint8_t command = 0;     // 0x02A0 or 0x0300 (low byte of the sub, class kept apart)
    uint8_t cls = 0;
    int timeoutSeconds = 0;
    Bytes serial;            // the transaction serial as handed over
    std::string amount;      // fen, decimal text
    std::string orderId;
    const TestCard* card = nullptr;
    bool chip = false;
  };
  std::optional<Bytes> answerLocked(const Bytes& payload);
  Bytes finalReplyLocked(const std::string& pinDigits);
  Bytes blockReplyLocked();
  Bytes reply(uint8_t cls, uint8_t sub, uint8_t status, const Bytes& data = {}) const;
  void send(const Bytes& payload, bool final);
  void armWait(int seconds);
  void notifyAir(const Bytes& event);
  Result present(const std::string& card, bool chip);
  Bytes randomBytes(size_t n);

  OvrinBtReaderIdentity identity_;
  std::vector<TestCard> cards_;
  mutable std::mutex mutex_;
  Bytes inbox_;
  Waiting waiting_ = Waiting::None;
  std::optional<Transaction> txn_;
  std::vector<Bytes> received_;
  std::map<uint16_t, Bytes> memory_;
  Fault fault_ = Fault::None;
  int deviceKind_ = 0x24;
  uint32_t randomState_ = 0x2545F491;
  uint64_t waitGeneration_ = 0;
  SimCardReaders::Registration registration_{this};
};

}  // namespace lumo::sim
