// Fuzzes the swipe reader's reply decoding: received bytes go through the link engine's reply
// check (client code 0) to the swipe reader controller while a command waits for its answer.
// Byte 0 picks the command that waits and whether the frame's CRC-8 is made right; the rest is
// what the reader sent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/SwipeFuzzSupport.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"
#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"
#include "readers/rivar/link/GA_Checksum.h"

namespace {

using namespace lumo::rivar;
using fuzzing::controllerWaitingFor;

const char* const kWaiting[] = {RUzovedCmd::SwipeWithRandomNumber,
                                RUzovedCmd::GetKsn,
                                RUzovedCmd::GetFirmwareVersion,
                                RUzovedCmd::GetBatteryVoltage,
                                RUzovedCmd::PinEntryMode,
                                RUzovedCmd::EncryptExternalDataMKSK,
                                RUzovedCmd::BatchExchangeAPDU,
                                RUzovedCmd::SetKey,
                                RUzovedCmd::CPinSwipeModeFreq,
                                RUzovedCmd::CPinPinEntryModeFreq,
                                RUzovedCmd::SendPINKeyLocation,
                                RUzovedCmd::Generic22,
                                RUzovedCmd::CPinSwipeWithWorkingKey,
                                RUzovedCmd::ExchangeAPDU,
                                RUzovedCmd::SwipeWithWorkingKey,
                                RUzovedCmd::EncryptData22};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> reply(data + 1, data + size);
  // A C04 frame's CRC-8 follows its command, length and payload.
  const size_t crcAt = size_t{2} + reply[1 % reply.size()];
  if ((selector & 0x80) && reply.size() > crcAt)
    reply[crcAt] = lumo::rivar::GA_getCRC8_CCITT(reply.data(), static_cast<int>(crcAt));

  controllerWaitingFor(kWaiting[selector % (sizeof kWaiting / sizeof kWaiting[0])],
                       (selector & 0x40) ? RUzovedState_Recording : RUzovedState_WaitingForDevice);
  GA_GenericAudioController::sharedController().validateSignalResult(static_cast<int>(reply.size()), reply,
                                                                     false);
  lumo::platform::RunLoop::main().runReady();
  return 0;
}
