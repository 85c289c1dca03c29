#pragma once
// Core modules of the reader's own functions: ArqMiscCpp (buzzer, LED, clock, random numbers,
// non-volatile memory, system information, command mode, protocol version, echo), ArqSecurityCpp,
// ArqMagcCpp (magnetic-stripe read), ArqIccCpp (chip presence), ArqEmvCommonCpp (EMV kernel
// initialisation), ArqKeyCpp (keypad) and ArqInputCpp (PIN entry on the reader).
//
// Results: 0 (or a count) on success; -1 when the exchange failed (no reply in time, link
// dropped); -2 for arguments refused before sending; more negative values are the command's own
// failures; a 0x83nn reply to the commands that test for it gives -(3000 + nn). Every copy into a
// caller's buffer checks the buffer's size first. Each call blocks for one exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "readers/zf200/arq/ArqService.h"
#include "readers/zf200/arq/EmvParam.h"

namespace lumo::zf200 {

class ArqMiscCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int buzzerCtl(int repeat, int onTime, int offTime);
  int led(int id, int on);
  int setDate(std::string_view date);  // 14 characters, yyyyMMddHHmmss
  int setDateWithOutPermission(std::string_view date);
  std::optional<std::string> getDate();
  int getRnd(uint8_t* buffer, int size, int n);
  int readNvSram(int offset, int n, uint8_t* buffer, int size);
  int writeNvSram(int offset, int n, const uint8_t* data, int size);
  int getSystemInfo(int index, uint8_t* buffer, int size);
  int setSystemInfo(int key, int value);
  int enterCmdMode();
  int getRdpVer(uint8_t* buffer, int size);
  int echoWithOutPermission(int timeOutMs);
};

class ArqSecurityCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int getStatus(uint8_t* buffer, int size);  // 8 status bytes
};

class ArqMagcCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int magcRead(MagcCard* card);
};

class ArqIccCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int iccPresent(uint8_t* buffer, int size);  // 5 status bytes
};

class ArqEmvCommonCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int emvInit(int value);
};

class ArqKeyCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int getKey(uint8_t* key, int timeOutMs);
  int getAsciiStr(int x, int y, int minLen, int maxLen, int display, int mode, int timeOutMs, uint8_t* buffer,
                  int size);
  // The 6 amount bytes into the buffer; 0.
  int getTransAmount(int x, int y, int timeOutMs, uint8_t* buffer, int size);
};

class ArqInputCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  // The 8-byte PIN block into the buffer.
  int pinInput(const PinInput_II* input, uint8_t* buffer, int size);
  int commPinInput(int mode, const PinInput_II* input, int n, const uint8_t* data, uint8_t* buffer, int size);
};

}  // namespace lumo::zf200
