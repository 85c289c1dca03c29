// Fuzzes the reply validator: the first byte picks the rule (and whether the last byte is
// replaced by the CRC-8 of the rest, to reach the paths behind the checksum); the rest is the
// reply as received.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_ValidateSignalResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> reply(data + 1, data + size);
  if ((selector & 0x80) && reply.size() > 1) {
    reply.back() = lumo::rivar::GA_getCRC8_CCITT(reply.data(), static_cast<int>(reply.size() - 1));
  }
  // Claimed counts larger than what arrived must not be trusted either.
  const int count = (selector & 0x40) ? static_cast<int>(reply.size()) + 7 : static_cast<int>(reply.size());

  lumo::rivar::GA_ValidateSignalResult v;
  v.setCmdSetDict(lumo::platform::Value::dict({{"kFormatID_0x60", 0x60}, {"kSwipeError_0x0C", 0x0C}}));
  int announced = 0;
  v.setObserver([&announced](int) { ++announced; });
  switch (selector % 13) {
    case 0:
      v.validateSignalResult_C01(count, reply);
      break;
    case 1:
      v.validateSignalResult_C03(count, reply);
      break;
    case 2:
      v.validateSignalResult_C04(count, reply);
      break;
    case 3:
      v.validateSignalResult_C05(count, reply);
      break;
    case 4:
      v.validateSignalResult_C05_WithoutSpecialChecking(count, reply);
      break;
    case 5:
      v.validateSignalResult_C06(count, reply, false, false);
      break;
    case 6:
      v.validateSignalResult_C07(count, reply);
      break;
    case 7:
      v.validateSignalResult_C08(count, reply, 0);
      break;
    case 8:
      v.validateSignalResult_C08(count, reply, 1);
      break;
    case 9:
      v.validateSignalResult_C09(count, reply);
      break;
    case 10:
      v.validateSignalResult_C10(count, reply);
      break;
    case 11:
      v.validateSignalResult_RUzovedGenericCommand(count, reply);
      break;
    default:
      v.validateSignalResult_C11(count, reply, false);
      (void)lumo::rivar::GA_ValidateSignalResult::getExpectedCommandLength_C11(reply);
      break;
  }
  if (announced > 1) __builtin_trap();  // every check announces at most one state
  return 0;
}
