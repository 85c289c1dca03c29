// Fuzzes the Ovrin Bluetooth reader's receive side: the bytes are cut into notification values
// (sizes from byte 0) and gathered into reply frames, whose every delivery must be a whole frame
// of the length it announces with a good check byte; byte 1 sometimes wraps the rest as a
// well-formed reply so deliveries happen. The same bytes, cut in five, go to the module's credit
// events, and cut by byte 1 to the reader record's air-patch events (a memory answer never reaches
// past its event).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "readers/ovrin/BtFrameAssembler.h"
#include "readers/ovrin/OvrinLink.h"
#include "readers/ovrin/OvrinMyPeripheral.h"
#include "readers/ovrin/ReliableBurstData.h"

namespace {

class AirPatchCheck : public lumo::ovrin::MyPeripheralDelegate {
 public:
  void MyPeripheral_didReceiveMemoryAddress_length_data(lumo::ovrin::OvrinMyPeripheral&,
                                                        const lumo::ovrin::Bytes& address, int16_t length,
                                                        const lumo::ovrin::Bytes& value) override {
    if (address.size() != 2 || length < 0 || value.size() != static_cast<size_t>(length) || value.size() > 15)
      std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo::ovrin;
  if (size < 2) return 0;
  const uint8_t chunking = data[0];
  Bytes bytes(data + 2, data + size);
  if ((data[1] & 0x80) && bytes.size() + 4 <= kMaxBtFrame) {
    Bytes frame{kReplyHead, static_cast<uint8_t>(bytes.size() >> 8),
                static_cast<uint8_t>(bytes.size() & 0xFF)};
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    frame.push_back(xorOf(frame.data(), frame.size()));
    bytes.swap(frame);
  }

  BtFrameAssembler assembler;
  const size_t piece = 1 + chunking % 40;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    Bytes value(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + piece)));
    auto r = assembler.accept(value);
    if (r.outcome != BtFrameAssembler::Outcome::Frame) continue;
    const Bytes& f = r.frame;
    if (f.size() < 4 || f[0] != kReplyHead || static_cast<size_t>(f[1] << 8 | f[2]) + 4 != f.size() ||
        xorOf(f.data(), f.size() - 1) != f.back())
      std::abort();
  }

  ReliableBurstData burst;
  for (size_t at = 0; at + 5 <= bytes.size(); at += 5) {
    burst.decodeReliableBurstTransmitEvent(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + 5)));
    if (burst.credit() == ReliableBurstData::kStartMode && burst.maxCredit() != 0) std::abort();
  }
  (void)burst.canDisconnect();
  (void)burst.canSendReliableBurstTransmit();

  AirPatchCheck check;
  auto record = std::make_shared<OvrinMyPeripheral>(nullptr, "fuzz");
  record->proprietaryDelegate = &check;
  const size_t eventSize = 1 + data[1] % 24;
  for (size_t at = 0; at < bytes.size(); at += eventSize)
    record->updateAirPatchEvent(
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + eventSize))));
  return 0;
}
