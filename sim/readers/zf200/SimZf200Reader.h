#pragma once
// The simulated ZF200 reader on the radio: a Bluetooth LE peripheral (service FFFF, frames
// written to FF02, replies notified on FF01 in pieces the link carries) around the simulated arq
// reader, which checks each frame and answers it. It reports the version "ZF200M_V1.5.11" and
// takes its identity and keys from its reader-file entry. A person acts on it through
// SimCardReader: swipe, insert, remove, keypad (digits, enter, esc) and screen.
//
// Threads: the radio calls it on the main loop; replies leave on the main loop after the arq
// reader's delay.
#include <memory>
#include <string>

#include "platform/ble/Radio.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimCardReader.h"
#include "sim/readers/zf200/SimArqReader.h"

namespace lumo::sim {

class SimZf200Reader : public platform::ble::SimPeripheral, public SimCardReader {
 public:
  static constexpr const char* kKind = "zf200";
  static constexpr const char* kVersion = "ZF200M_V1.5.11";

  // `name` is the advertised name (e.g. "ZF200M-01").
  SimZf200Reader(std::string name, ArqReaderIdentity identity, std::vector<TestCard> cards);
  ~SimZf200Reader() override;

  // Makes "zf200" a radio device kind (`ble add NAME zf200`) with the first ZF200 entry of `file`
  // and its test cards; nothing when the file has none.
  static void registerRadioKind(const ReaderFile& file);

  SimArqReader& arq() { return *arq_; }

  // ---- SimPeripheral ----
  std::vector<platform::ble::SimService> gattTable() const override;
  void onWrite(const platform::ble::UUID& characteristic, const platform::Bytes& data, bool withResponse) override;
  void onDisconnected() override;

  // ---- SimCardReader ----
  // Its name on the radio once added there.
  std::string cardReaderName() const override;
  bool offers(Act act) const override;
  // A card while the reader waits for a swipe or an inserted card; keys while it waits for them.
  bool waitsFor(Act act) const override;
  Result swipe(const std::string& card, const std::vector<std::string>& options) override;
  Result insert(const std::string& card, const std::vector<std::string>& options) override;
  Result remove() override;
  Result keypad(const std::vector<std::string>& keys) override;
  std::string screen() const override;

 protected:
  bool obeysSilence() const override { return true; }

 private:
  std::string name_;
  std::unique_ptr<SimArqReader> arq_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  SimCardReaders::Registration registration_{this};
};

}  // namespace lumo::sim
