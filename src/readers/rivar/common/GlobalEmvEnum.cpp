/*
 * Translates between one global numbering, in which each enum family occupies its own range of
 * values, and the small per-family numbers the device uses. Outbound conversion takes just the
 * global value, because the ranges do not overlap and so the value alone identifies its family.
 * Inbound conversion needs one function per family, since the same device number recurs in
 * several. The functions share no mutable state and can be called in any order.
 */
#include "readers/rivar/common/GlobalEmvEnum.h"

#include "platform/core/Log.h"

namespace lumo::rivar {

namespace {

constexpr const char* kEnumLogTag = "GlobalEmvEnum";

// Both ends are inclusive. With {72, 88}, global 75 becomes device value 3.
struct Family {
  int first;
  int last;
};

// Families whose device value is the index from the family's first value.
constexpr Family kIndexedFamilies[] = {
    {31, 32}, {33, 34}, {35, 45}, {46, 51}, {72, 88}, {89, 95}, {96, 97}, {98, 133},
    {134, 172}, {173, 180}, {181, 185}, {186, 190}, {191, 195}, {203, 205}, {206, 207},
};

// Entries are positional: index n belongs to ErrorType_InvalidInput + n, so adding or dropping one
// shifts every name after it.
const char* const kErrorTypeNames[] = {
    "ErrorType_InvalidInput",
    "ErrorType_InvalidInput_NotNumeric",
    "ErrorType_InvalidInput_InputValueOutOfRange",
    "ErrorType_InvalidInput_InvalidDataFormat",
    "ErrorType_InvalidInput_NoAcceptAmountForThisTransactionType",
    "ErrorType_InvalidInput_NotAcceptCashbackForThisTransactionType",
    "ErrorType_UnknownCommandStatus",
    "ErrorType_IllegalStateException",
    "ErrorType_CommLinkUninitialized",
    "ErrorType_CommError",
    "ErrorType_CommandNotAvailable",
    "ErrorType_Unknown",
    "",
    "ErrorType_DeviceBusy",
    "ErrorType_AudioFailToStart",
    "ErrorType_BTv2FailToStart",
    "ErrorType_BTv4FailToStart",
    "ErrorType_InvalidFunctionInAudioMode",
    "ErrorType_InvalidFunctionInBTv2Mode",
    "ErrorType_InvalidFunctionInBTv4Mode",
    "ErrorType_BTv4Unsupported",
    "ErrorType_BTv4AlreadyConnected",
    "ErrorType_AudioBackgroundTimeout",
    "ErrorType_AudioNotYetStarted",
    "ErrorType_AudioRecordingPermissionDenied",
    "ErrorType_AudioFailToStart_OtherAudioIsPlaying",
};

// The 0 returned here is also a valid conversion result, so a caller can't tell failure from
// success by the value; only the log shows it.
int mappingError(int value, const char* code) {
  LOG_ERROR(kEnumLogTag, "ERROR - API Enum Mapping Error {} ({})", code, value);
  return 0;
}

}  // namespace

int convertGlobalEmvEnumToEmvDeviceEnum(int global) {
  if (global >= 0 && global <= 3) return global;
  // This range starts at device value 6, not 0: 53 becomes 6 and 71 becomes 24.
  if (global >= 53 && global <= 71) return global - 47;
  // These values don't follow their numeric order (197 gives 3, while 200 gives 1), so an offset
  // can't express them. 198, 199 and 201 match nothing and end in the mapping error.
  switch (global) {
    case 196:
      return 0;
    case 200:
      return 1;
    case 202:
      return 2;
    case 197:
      return 3;
    default:
      break;
  }
  for (const Family& f : kIndexedFamilies)
    if (global >= f.first && global <= f.last) return global - f.first;
  return mappingError(global, "C11");
}

int convertEmvDeviceEnumToGlobalEnum_CurrencyCharacter(int device) {
  // A number outside 0 to 38 is logged and yields plain 0, whereas the three converters below fall
  // back silently to their family's first value.
  if (device >= 0 && device <= 38) return GlobalEmvEnum::CurrencyCharacter_First + device;
  return mappingError(device, "C11-2");
}

int convertEmvDeviceEnumToGlobalEnum_TransactionType(int device) {
  return device >= 0 && device <= 6 ? GlobalEmvEnum::TransactionType_First + device
                                    : GlobalEmvEnum::TransactionType_First;
}

int convertEmvDeviceEnumToGlobalEnum_EmvOption(int device) {
  return device == 1 ? GlobalEmvEnum::EmvOption_Second : GlobalEmvEnum::EmvOption_First;
}

int convertEmvDeviceEnumToGlobalEnum_AmountInputType(int device) {
  return device >= 0 && device <= 2 ? GlobalEmvEnum::AmountInputType_First + device
                                    : GlobalEmvEnum::AmountInputType_First;
}

std::string errorTypeName(int global) {
  // The check keeps the subtraction below within the table, so the table needs one entry for each
  // value between these two bounds.
  if (global < GlobalEmvEnum::ErrorType_InvalidInput ||
      global > GlobalEmvEnum::ErrorType_AudioFailToStart_OtherAudioIsPlaying)
    return {};
  return kErrorTypeNames[global - GlobalEmvEnum::ErrorType_InvalidInput];
}

}  // namespace lumo::rivar
