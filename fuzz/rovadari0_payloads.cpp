// Fuzzes the old-firmware EMV reader controller's payload readers: device information, key
// serial numbers, the card-data check and the two card-data decoders, on the same bytes.
#include <string>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/link/GA_DataUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using lumo::rivar::DuvOride0Vuvazazedo;
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string hex = lumo::rivar::GA_DataUtility::nsDataToHexString(bytes);
  (void)DuvOride0Vuvazazedo::decodeDeviceInfo(bytes);
  (void)DuvOride0Vuvazazedo::decodeKsn(bytes);
  (void)DuvOride0Vuvazazedo::validateFormat61(hex);
  (void)DuvOride0Vuvazazedo::validateFormat61("FF" + hex);
  (void)DuvOride0Vuvazazedo::decodeFID61_EMV(hex);
  (void)DuvOride0Vuvazazedo::decodeFID61_Track(hex);
  (void)DuvOride0Vuvazazedo::batteryVoltageToPercentage(std::string(bytes.begin(), bytes.end()));
  return 0;
}
