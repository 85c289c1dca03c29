// Fuzzes the old-firmware keypad reader controller's reply payload readers on the same bytes:
// every reader must end in a value or an error, never read past the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/rivar/legacy/RuviVid0Uruzorirav_Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using R = lumo::rivar::RuviVid0Uruzorirav_Wire;
  const std::vector<uint8_t> bytes(data, data + size);
  (void)R::readDisplayMessage(bytes);
  (void)R::readTransactionResult(bytes);
  (void)R::readPhoneNumber(bytes);
  (void)R::readPinEntryResult(bytes);
  (void)R::readSwipedCardPin(bytes);
  (void)R::readKeyedAmount(bytes);
  (void)R::readDeviceInfo(bytes);
  (void)R::readTerminalSettingResult(bytes, true);
  (void)R::readTerminalSettingResult(bytes, false);
  (void)R::readReceiptRequest(bytes);
  (void)R::readSessionKeyAnswer(bytes);
  (void)R::readPrinterAnswer(bytes, 1);
  lumo::rivar::DiviRod0_CmdTempData record;
  for (size_t at = 0; at < bytes.size(); at += 8)
    (void)R::readApplicationRecord(std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()),
                                   record);
  (void)R::batteryVoltageToPercentage(std::string(bytes.begin(), bytes.end()));
  return 0;
}
