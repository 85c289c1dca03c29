/*
 * Runs single reader commands for the buzzer, LEDs, clock, NVSRAM, system data, status queries,
 * magnetic stripe, keypad and PIN entry. A typical method refuses bad arguments, opens a Step on
 * the service, sets the time-out, appends the parameters in the order they are sent, and exchanges
 * them under a command type and number. It then maps the reply code to a result: 0 or a count for
 * success, -1 for a failed exchange, lower values for refusals and reader errors. Nothing read
 * from a reply is kept between calls; the modules work through the service pointer they hold, and
 * results go to the caller's buffer.
 */
#include "readers/zf200/arq/ArqMiscCpp.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "readers/zf200/arq/Log.h"

namespace lumo::zf200 {

namespace {

// Command type of the ArqMiscCpp requests. Their specific reply codes carry it in the high byte,
// 0x0B01 to 0x0B04, as the other modules' codes do with their own type.
constexpr int kMiscType = 0x0B;

// Payload: a length (BCD of `lenBytes` bytes, or one plain byte) then that many bytes, copied to
// the buffer; the count, or -1 when the payload does not hold them or the buffer is too small.
int copyCounted(const ArqTransceiver* t, int lenBytes, bool bcd, uint8_t* buffer, int size) {
  // Room for two length bytes, so lenBytes must be 1 or 2.
  uint8_t head[2] = {};
  if (t->getFrameData(head, 2, 0, lenBytes) != lenBytes) return -1;
  // BCD bytes 01 28 give 128, while a single plain byte 0x10 gives 16.
  const int count = bcd ? static_cast<int>(ArqConverts::bcd2Dec(head, lenBytes)) : head[0];
  // Both limits are tested before anything is copied, so a refused reply leaves the buffer
  // untouched. A count of 128 behind a 2-byte length needs a payload of at least 130 bytes; extra
  // bytes after the counted ones are ignored.
  if (count > size || count + lenBytes > t->getFrameDataLen()) return -1;
  return t->getFrameData(buffer, size, lenBytes, count) == count ? count : -1;
}

// The wait for a reply that outlasts the reader's own wait by one second. Summed in 64 bits and
// held at the largest time-out: a caller's time-out near the int limit overflowed (undefined).
int oneSecondLonger(int timeOutMs) {
  // 30000 becomes 31000, and 2147483000 is held at 2147483647.
  return static_cast<int>(std::min<long>(static_cast<long>(timeOutMs) + 1000, INT32_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ArqMiscCpp

int ArqMiscCpp::buzzerCtl(int repeat, int onTime, int offTime) {
  const char* tag = "ArqMisc.buzzerCtl";
  // Zero times are allowed, but there must be at least one repeat.
  if (onTime < 0 || offTime < 0 || repeat < 1) {
    Log::e(tag, "Bad args: ontime/offtime < 0 or repeat < 1");
    return -2;
  }
  Step t(mArqService);
  // Summed in 64 bits: two long times added as int overflowed (undefined, a crash under checks).
  const long total = static_cast<long>(repeat) * (static_cast<long>(onTime) + offTime);
  // The wait covers the whole series, not one beep. 3 x (200 + 100) = 900 is below 1000 and gets
  // the 1500 floor; 5 x (200 + 200) = 2000 gets 2500.
  t->setArqTimeOut(total < 1000 ? 1500 : static_cast<int>(std::min<long>(total + 500, INT32_MAX)));
  t->appendParameter(repeat);
  t->appendParameterDec2Bcd(onTime, 4);
  t->appendParameterDec2Bcd(offTime, 4);
  if (exchange(t.get(), kMiscType, 0x01, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "unknown error: respond = %d", code);
    return -3;
  }
  return 0;
}

int ArqMiscCpp::led(int id, int on) {
  const char* tag = "ArqMisc.led";
  // Only the id is range-checked, 1 to 4; the on value goes to the reader as given.
  if (id < 1 || id > 4) {
    Log::e(tag, "Bad args: id = %d", id);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(id);
  t->appendParameter(on);
  if (exchange(t.get(), kMiscType, 0x02, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "unknown error: respond =%d  ret = %d ", code, 0);
    return -3;
  }
  Log::i(tag, "led control success.");
  return 0;
}

int ArqMiscCpp::setDate(std::string_view date) {
  const char* tag = "ArqMisc.setDate";
  // Only the length is tested here. Whether the 14 characters form a valid date is left to the
  // reader, which answers 0x0B01 (result -3) if it rejects them.
  if (date.size() != 14) {
    Log::e(tag, "Bad Args: date = %.*s", static_cast<int>(date.size()), date.data());
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(reinterpret_cast<const uint8_t*>(date.data()), 14);
  if (exchange(t.get(), kMiscType, 0x03, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code == 0x0B01) {
    Log::e(tag, "Wrong date format.");
    return -3;
  }
  if (code != 0) {
    Log::e(tag, "unknown error: respond = %d", code);
    return -4;
  }
  return 0;
}

// Sends the same command as setDate and gives the same results.
int ArqMiscCpp::setDateWithOutPermission(std::string_view date) {
  return setDate(date);
}

// A failed exchange, a non-zero reply code and a payload that is not 14 bytes all come back as
// nullopt, so a caller can tell them apart only in the log.
std::optional<std::string> ArqMiscCpp::getDate() {
  const char* tag = "ArqMisc.getDate";
  Step t(mArqService);
  t->setArqTimeOut();
  if (exchange(t.get(), kMiscType, 0x04, tag) < 0) return std::nullopt;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "unknown error: respond = %d", code);
    return std::nullopt;
  }
  const int len = t->getFrameDataLen();
  if (len != 14) {
    Log::e(tag, "Got frame data length = %d != 14", len);
    return std::nullopt;
  }
  // The string gets its full size first, because the payload is copied straight into its storage.
  std::string date(14, '\0');
  t->getFrameData(reinterpret_cast<uint8_t*>(date.data()), 14, 0, 14);
  return date;
}

int ArqMiscCpp::getRnd(uint8_t* buffer, int size, int n) {
  const char* tag = "ArqMisc.getRnd";
  // Fault mended: a buffer smaller than n (or a negative n) is refused like none, since copying the
  // n reply bytes into it would write past its end.
  if (!buffer || n < 0 || size < n) {
    Log::e(tag, "Bad args: rnd == null.");
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(n);
  if (exchange(t.get(), kMiscType, 0x05, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  const int len = t->getFrameDataLen();
  // The payload must be exactly n bytes; a shorter or longer one is refused before the buffer is
  // touched.
  if (code != 0 || len != n) {
    if (len != n) Log::e(tag, "Got frame data length = %d != %d", len, n);
    Log::e(tag, "unknown error: respond = %d  ret = %d", code, len);
    return -3;
  }
  // Success is 0 and not the byte count, unlike readNvSram.
  return t->getFrameData(buffer, size, 0, n) == n ? 0 : -3;
}

// Returns the number of bytes the reader says it delivered, taken from the reply and not from n,
// so callers should use the result as the valid length of the buffer.
int ArqMiscCpp::readNvSram(int offset, int n, uint8_t* buffer, int size) {
  const char* tag = "ArqMisc.readNvSram";
  if (!buffer) {
    Log::e(tag, "Bad args: rbuf == null.");
    return -2;
  }
  if (n < 0 || size < n) {  // a negative n is no count (its BCD would ask for 0 bytes)
    Log::e(tag, "Bad args: rbuf.length = %d  < %d", size, n);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameterDec2Bcd(offset, 4);
  t->appendParameterDec2Bcd(n, 2);
  if (exchange(t.get(), kMiscType, 0x06, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code == 0x0B02) {
    Log::e(tag, "Read nvsram failed.");
    return -3;
  }
  // The payload opens with a 2-byte BCD count. A non-zero code skips the copy, so both cases share
  // the -4 below.
  const int ret = code == 0 ? copyCounted(t.get(), 2, true, buffer, size) : -1;
  if (ret < 0) {
    Log::e(tag, "unknown error: respond = %d  ret = %d", code, ret);
    return -4;
  }
  return ret;
}

// Sends offset, count and then exactly n bytes, even when the data holds more.
int ArqMiscCpp::writeNvSram(int offset, int n, const uint8_t* data, int size) {
  const char* tag = "ArqMisc.writeNvSram";
  if (!data) {
    Log::e(tag, "Bad args: wbuf == null.");
    return -2;
  }
  if (n < 0 || size < n) {  // a negative n is no count (its BCD would announce 0 bytes)
    Log::e(tag, "Bad args: wbuf.length = %d  < ^%d", size, n);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameterDec2Bcd(offset, 4);
  t->appendParameterDec2Bcd(n, 2);
  t->appendParameter(data, n);
  if (exchange(t.get(), kMiscType, 0x07, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code == 0x0B03) {
    Log::e(tag, "Write nvsram failed.");
    return -3;
  }
  // The result is the count the reader reports as written, not n, so a caller can compare the two
  // to notice a short write. A reply without a usable count ends as -4.
  std::optional<long> written = code == 0 ? payloadBcd(t.get(), 0, 2) : std::nullopt;
  if (!written) {
    Log::e(tag, "unknown error: respond = %d   ret = %d ", code, -1);
    return -4;
  }
  return static_cast<int>(*written);
}

int ArqMiscCpp::getSystemInfo(int index, uint8_t* buffer, int size) {
  const char* tag = "ArqMisc.getSystemInfo";
  // The buffer size is not judged here, because the length is known only from the reply. A buffer
  // that proves too small therefore gives -4 and not -2.
  if (!buffer || index < 1 || index > 6) {
    Log::e(tag, "Bad args: rbuf == null or index = %d", index);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(index);
  if (exchange(t.get(), kMiscType, 0x08, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code == 0x0B04) {
    Log::e(tag, "parameter type error.");
    return -3;
  }
  // Here the length is one plain byte, not the 2-byte BCD of the NVSRAM reply.
  const int ret = code == 0 ? copyCounted(t.get(), 1, false, buffer, size) : -1;
  if (ret < 0) {
    Log::e(tag, "unknown error: respond = %d  ret = %d", code, ret);
    return -4;
  }
  return ret;
}

int ArqMiscCpp::setSystemInfo(int key, int value) {
  const char* tag = "ArqMisc.setSystemInfo";
  // There is no upper limit on the key; one the reader does not accept comes back as 0x0B04,
  // result -3.
  if (key <= 0) {
    Log::e(tag, "Bad args: key = %d", key);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(key);
  t->appendParameter(value);
  if (exchange(t.get(), kMiscType, 0x09, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code == 0x0B04) {
    Log::e(tag, "parameter type error.");
    return -3;
  }
  if (code != 0) {
    Log::e(tag, "unknown error: respond = %d", code);
    return -4;
  }
  return 0;
}

int ArqMiscCpp::enterCmdMode() {
  const char* tag = "ArqMisc.enterCmdMode";
  Step t(mArqService);
  // 86400000 ms is 24 hours, so the exchange may wait up to a day for the reply.
  t->setArqTimeOut(86400000);
  if (exchange(t.get(), kMiscType, 0x0A, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "unknown error: respond = %d", code);
    // With no arguments to refuse, -2 means a non-zero reply code here.
    return -2;
  }
  return 0;
}

int ArqMiscCpp::getRdpVer(uint8_t* buffer, int size) {
  const char* tag = "ArqMisc.getRdpVer";
  if (!buffer) return -2;  // no buffer: the version could not be copied (a null one would crash)
  Step t(mArqService);
  t->setArqTimeOut();
  if (exchange(t.get(), kMiscType, 0x0B, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "unknown error: respond = %d", code);
    return -2;
  }
  const int len = t->getFrameDataLen();
  Log::i(tag, ("len:" + std::to_string(len)).c_str());
  // An empty payload has no version bytes: 0, where skipping its first byte would copy -1 bytes.
  if (len < 1) return 0;
  // The first payload byte is left out: a 9-byte payload yields 8 version bytes, copied from
  // offset 1. A copy that does not deliver them all gives -2, the same result as a missing buffer
  // or a non-zero reply code.
  return t->getFrameData(buffer, size, 1, len - 1) == len - 1 ? len - 1 : -2;
}

int ArqMiscCpp::echoWithOutPermission(int timeOutMs) {
  Step t(mArqService);
  t->setArqTimeOut(timeOutMs);
  // Only the success of the round trip counts; the reply code is not looked at.
  const int ret = sendRecvMessage(0x00, 0x01, t.get());
  if (ret < 0) {
    Log::e("ArqMisc.echo", "IO Error! ret = %d", ret);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// ArqSecurityCpp, ArqIccCpp, ArqEmvCommonCpp

int ArqSecurityCpp::getStatus(uint8_t* buffer, int size) {
  const char* tag = "ArqSecurity.getStatus";
  // Fault mended: a buffer below the 8 status bytes is refused like none, since copying the status
  // into it would write past its end.
  if (!buffer || size < 8) {
    Log::e(tag, "Bad args: stabuf == null.");
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  if (exchange(t.get(), 0x07, 0x01, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  // Tested ahead of the length, so that this failure keeps its own result whatever payload comes
  // with it.
  if (code == 0x0701) {
    Log::e(tag, "get security status failed.");
    return -3;
  }
  const int len = t->getFrameDataLen();
  if (code != 0 || len != 8) {
    if (len != 8) Log::e(tag, "Frame data length = %d", len);
    Log::e(tag, "unknown error: respond = %d  ret = %d", code, len);
    return -4;
  }
  // The copy needs no check: the payload is known to be 8 bytes and the buffer at least that.
  t->getFrameData(buffer, size, 0, 8);
  return 0;
}

int ArqIccCpp::iccPresent(uint8_t* buffer, int size) {
  const char* tag = "ArqIcc.iccPresent";
  if (!buffer) {
    Log::e(tag, "Bad args: status == null");
    return -2;
  }
  if (size < 5) {
    Log::e(tag, "Bad args: status.length = %d < 5", size);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  if (exchange(t.get(), 0x04, 0x01, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  // The code is tested first, so an error reply does not reach the buffer. The 5 status bytes are
  // handed over uninterpreted.
  if (code != 0 || t->getFrameData(buffer, size, 0, 5) != 5) {
    Log::e(tag, "unknown error: respond = %d", code);
    return -3;
  }
  return 0;
}

// The value is sent unchecked. Any non-zero reply code gives -4; -2 and -3 are not used.
int ArqEmvCommonCpp::emvInit(int value) {
  const char* tag = "ArqEmvCommon.emvInit";
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(value);
  if (exchange(t.get(), 0xE2, 0x01, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "other error: respond = %d  ret = %d", code, 0);
    return -4;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// ArqMagcCpp

int ArqMagcCpp::magcRead(MagcCard* card) {
  const char* tag = "ArqMagc.magcRead";
  if (!card) {
    Log::e(tag, "Bad args: magc can't be null.");
    return -2;
  }
  Step t(mArqService);
  card->buildTransceiver(t.get());
  t->setArqTimeOut(oneSecondLonger(card->getTimeout()));
  if (exchange(t.get(), 0x03, 0x01, tag) < 0) return -1;
  // A non-zero value goes to the caller unchanged, ahead of the mapping below.
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  const int code = t->getFrameRespond();
  switch (code) {
    case 0: {
      // The record's own parse result is returned as it is, so success needs both a 0 reply code
      // and a 0 here.
      const int ret = card->analyseTransceiver(t.get());
      if (ret != 0) Log::e(tag, "####### Fatal error!!! ######");
      return ret;
    }
    // Codes 0x0301 to 0x0306 map in order to -3 to -8, so 0x0304 gives -6; anything else is -9.
    case 0x0301:
      Log::e(tag, "Failed: Read magc failed.");
      return -3;
    case 0x0302:
      Log::e(tag, "TimeOut: Read magc timeout.");
      return -4;
    case 0x0303:
      Log::e(tag, "user press ESC to Quit.");
      return -5;
    case 0x0304:
      Log::e(tag, "Failed: Read magc track1 failed.");
      return -6;
    case 0x0305:
      Log::e(tag, "Failed: Read magc track2 failed.");
      return -7;
    case 0x0306:
      Log::e(tag, "Failed: Read magc track3 failed.");
      return -8;
    default:
      Log::e(tag, "###### unknown error: respond =  %d", code);
      return -9;
  }
}

// ---------------------------------------------------------------------------------------------
// ArqKeyCpp

namespace {

// The keypad's shared reply codes: 0x0201 -3, 0x0202 -4, 0x0203 -5 (where known), else `other`.
int keypadFailure(const char* tag, int code, bool escKnown, int other) {
  switch (code) {
    case 0x0201:
      Log::e(tag, "get key failed.");
      return -3;
    case 0x0202:
      Log::e(tag, "TimeOut: No Key Pressed.");
      return -4;
    case 0x0203:
      // getKey passes false with `other` = -5, so 0x0203 still yields -5 there but is logged as
      // unknown. The text and amount entries pass true, which keeps ESC (-5) apart from unknown
      // codes (-6).
      if (escKnown) {
        Log::e(tag, "user press ESC to quit.");
        return -5;
      }
      [[fallthrough]];
    default:
      Log::e(tag, "unknown error: respond = %d", code);
      return other;
  }
}

}  // namespace

int ArqKeyCpp::getKey(uint8_t* key, int timeOutMs) {
  const char* tag = "ArqKey.getKey";
  // Tested before the Step, which is built on this pointer, and before the arguments, so -1 wins
  // over -2.
  if (!mArqService) {
    Log::e(tag, "ArqService NULL Error!");
    return -1;
  }
  if (!key) {
    Log::e(tag, "Bad args: keyval == null");
    return -2;
  }
  Step t(mArqService);
  // The reader gets the plain time-out and this side waits a second longer. That leaves time for
  // the reader's own 0x0202 to arrive and give -4, instead of the exchange failing with -1.
  t->setArqTimeOut(oneSecondLonger(timeOutMs));
  t->appendParameterDec2Bcd(timeOutMs, 4);
  if (exchange(t.get(), 0x02, 0x01, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) return keypadFailure(tag, code, false, -5);
  // A success reply without a key byte is handled as an unknown error, -5, logged with respond =
  // 0.
  if (t->getFrameData(key, 1, 0, 1) != 1) return keypadFailure(tag, code, false, -5);
  return 0;
}

int ArqKeyCpp::getAsciiStr(int x, int y, int minLen, int maxLen, int display, int mode, int timeOutMs,
                           uint8_t* buffer, int size) {
  const char* tag = "ArqKey.getAsciiStr";
  if (!mArqService) {
    Log::e(tag, "ArqService NULL Error!");
    return -1;
  }
  if (!buffer) {
    Log::e(tag, "Bad args: buf == null");
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut(oneSecondLonger(timeOutMs));
  // The list order is the order in the request, with the time-out following it.
  for (int v : {x, y, minLen, maxLen, display, mode}) t->appendParameter(v);
  t->appendParameterDec2Bcd(timeOutMs, 4);
  if (exchange(t.get(), 0x02, 0x02, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) return keypadFailure(tag, code, true, -6);
  // maxLen is not compared with the buffer beforehand. If the entered text is longer than size,
  // nothing is copied and the result is -6.
  const int count = copyCounted(t.get(), 1, false, buffer, size);
  return count < 0 ? keypadFailure(tag, code, true, -6) : count;
}

int ArqKeyCpp::getTransAmount(int x, int y, int timeOutMs, uint8_t* buffer, int size) {
  const char* tag = "ArqKey.getTransAmount";
  if (!mArqService) {
    Log::e(tag, "ArqService NULL Error!");
    return -1;
  }
  // No buffer for the 6 amount bytes: refused before the cardholder is asked for an amount that
  // could not be handed back (a null buffer would crash).
  if (!buffer || size < 6) return -2;
  Step t(mArqService);
  t->setArqTimeOut(oneSecondLonger(timeOutMs));
  t->appendParameter(x);
  t->appendParameter(y);
  t->appendParameterDec2Bcd(timeOutMs, 4);
  if (exchange(t.get(), 0x02, 0x03, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) return keypadFailure(tag, code, true, -6);
  // The amount must be exactly 6 bytes; any other length is refused before copying.
  if (t->getFrameDataLen() != 6) {
    Log::e(tag, "Frame data length != 6");
    return -6;
  }
  t->getFrameData(buffer, size, 0, 6);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// ArqInputCpp

namespace {

// The 8-byte PIN block of a reply: 0, or -3. The two PIN commands word their failure lines apart.
int takePinBlock(const ArqTransceiver* t, const char* tag, bool combined, uint8_t* buffer, int size) {
  const int code = t->getFrameRespond();
  const int len = t->getFrameDataLen();
  // The block is accepted only at exactly 8 bytes with code 0. The `combined` flag changes the log
  // wording, never the result.
  if (code != 0 || len != 8) {
    if (len != 8) Log::e(tag, combined ? "Frame data length = %d != 8" : "Frame data length = %d  != 8", len);
    if (combined)
      Log::e(tag, "serious error: respond = %d , ret = %d.", code, len);
    else
      Log::e(tag, "serious error: respond = %d ret = %d ", code, len);
    return -3;
  }
  return t->getFrameData(buffer, size, 0, 8) == 8 ? 0 : -3;
}

}  // namespace

int ArqInputCpp::pinInput(const PinInput_II* input, uint8_t* buffer, int size) {
  const char* tag = "pinInput";
  // No buffer for the 8-byte PIN block is refused like no record: the cardholder would type a PIN
  // that could not be handed back.
  if (!input || !buffer || size < 8) {
    Log::e(tag, "Bad args: result = %d", -2);
    return -2;
  }
  Step t(mArqService);
  // The record's time-out is multiplied up to milliseconds: 60 becomes 60000.
  t->setArqTimeOut(input->getTimeOutS() * 1000);
  // The record writes its own byte layout into the empty vector, and whatever size results is what
  // gets sent.
  Bytes layout;
  input->outParam(layout, 0);
  t->appendParameter(layout.data(), static_cast<int>(layout.size()));
  if (exchange(t.get(), 0xE3, 0x03, tag) < 0) return -1;
  // This must come before takePinBlock, which would turn any non-zero reply code into -3.
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  return takePinBlock(t.get(), tag, false, buffer, size);
}

int ArqInputCpp::commPinInput(int mode, const PinInput_II* input, int n, const uint8_t* data, uint8_t* buffer,
                              int size) {
  const char* tag = "commPinInput";
  // Without a record there is no request to send, and without room for the 8-byte PIN block the
  // cardholder would type a PIN that could not be handed back: refused as pinInput refuses them.
  if (!input || !buffer || size < 8) {
    Log::e(tag, "Bad args: result = %d", -2);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut(input->getTimeOutS() * 1000);
  // The mode goes ahead of the record's bytes; pinInput sends no such field.
  t->appendParameter(mode);
  Bytes layout;
  input->outParam(layout, 0);
  t->appendParameter(layout.data(), static_cast<int>(layout.size()));
  // The extra data is optional, but its count is not: null data or n of 0 or less still sends a
  // BCD count of 0, so the field is present in both forms of the request.
  if (data && n > 0) {
    t->appendParameterDec2Bcd(n, 2);
    t->appendParameter(data, n);
  } else {
    t->appendParameterDec2Bcd(0, 2);
  }
  if (exchange(t.get(), 0x06, 0x08, tag) < 0) return -1;
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  return takePinBlock(t.get(), tag, true, buffer, size);
}

}  // namespace lumo::zf200
