#pragma once
// An integrated EMV reader reached over the classic (2.0) Bluetooth radio: a paired accessory
// speaking the reader protocol string, with the reader of SimEmvReader behind it. What the phone
// writes comes in accessory frames (95 19, length + 8, 1B 12 82, length, data, check byte); the
// reader takes their data as it takes writes on the LE radio. Each frame the reader sends goes
// out in one accessory frame of its own: 95 19, length + 8, 1B 12 82, length, 00, data, check byte
// (245 - sum of the data - 2 x length, modulo 256).
//
// Threads: the accessory world calls it on the main loop; the reader sends from there or from its
// timer thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/AccessoryManager.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/integrated/SimEmvReader.h"

namespace lumo::sim {

class SimClassicEmvReader : public platform::ble::SimAccessory {
 public:
  using Bytes = std::vector<uint8_t>;

  SimClassicEmvReader(const std::string& name, SimEmvReader::Identity identity);
  ~SimClassicEmvReader() override;
  // A reader of kind "m360", "m361" or "m188" (the reader file's entry of that model when there
  // is one: `file`, else the one given to setReaderFile) known as `name`; null for another kind.
  static std::shared_ptr<SimClassicEmvReader> make(const std::string& name, const std::string& kind,
                                                   const ReaderFile* file = nullptr);
  // The reader file the readers made later take their identities from (a copy is kept).
  static void setReaderFile(const ReaderFile* file);
  static std::vector<std::string> kinds() { return {"m360", "m361", "m188"}; }

  SimEmvReader& reader() { return *reader_; }
  // Writes whose frame was malformed (short, wrong length or check byte): dropped.
  int malformedWrites() const;

  // The reader's frame as it goes out on the accessory link.
  static Bytes accessoryFrame(const Bytes& data);
  // The data of the phone's accessory frame; nullopt when it is malformed.
  static std::optional<Bytes> phoneFrameData(const Bytes& frame);

  // SimAccessory
  std::vector<std::string> protocolStrings() const override;
  void onReceive(const Bytes& data) override;

 private:
  std::shared_ptr<SimEmvReader> reader_;
  mutable std::mutex mutex_;
  int malformed_ = 0;
};

}  // namespace lumo::sim
