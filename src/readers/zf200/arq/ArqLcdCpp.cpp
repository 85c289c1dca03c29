#include "readers/zf200/arq/ArqLcdCpp.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "readers/zf200/arq/Log.h"

namespace lumo::zf200 {

namespace {

constexpr int kLcdType = 0x01;
constexpr int kEmvLibType = 0xE0;
constexpr int kEmvEscape = static_cast<int16_t>(0xE003);  // the kernel's answer to ESC
constexpr int kEmvFileType = 0xE1;
constexpr int kKeyRelType = 0x0A;
constexpr int kDialogLineMax = 255;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Display

int ArqLcdCpp::simple(int id, const char* tag, std::initializer_list<int> bytes, bool setTimeOut) {
  if (!mArqService) {
    Log::e(tag, "ArqService NULL Error!");
    return -1;
  }
  Step t(mArqService);
  if (setTimeOut) t->setArqTimeOut();
  for (int b : bytes) t->appendParameter(b);
  if (exchange(t.get(), kLcdType, id, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if ((code & 0xFFFF) != 0) {
    Log::e(tag, "unknown error: respond = %d  ret =  %d", code, 0);
    return -2;
  }
  return 0;
}

int ArqLcdCpp::lcdClear() {
  return simple(0x01, "ArqLcdCpp.lcdClear", {});
}
int ArqLcdCpp::lcdReverse(int mode) {
  return simple(0x02, "ArqLcdCpp.lcdReverse", {mode});
}
int ArqLcdCpp::lcdBacklight(int level) {
  return simple(0x03, "ArqLcdCpp.lcdBacklight", {level}, false);
}
int ArqLcdCpp::lcdGrayCtrl(int level) {
  return simple(0x04, "ArqLcdCpp.lcdGaryCtrl", {level});
}
int ArqLcdCpp::lcdVline(int x, int y, int h) {
  return simple(0x05, "ArqLcdCpp.lcdVline", {x, y, h});
}
int ArqLcdCpp::lcdHline(int x, int y, int w) {
  return simple(0x06, "ArqLcdCpp.lcdHline", {x, y, w});
}

int ArqLcdCpp::lcdString(int x, int y, std::string_view text) {
  return picture(true, x, y, 0, 0, reinterpret_cast<const uint8_t*>(text.data()),
                 static_cast<int>(text.size()));
}

int ArqLcdCpp::lcdImg(int x, int y, int w, int h, const uint8_t* image, int n) {
  return picture(false, x, y, w, h, image, n);
}

int ArqLcdCpp::picture(bool text, int x, int y, int w, int h, const uint8_t* image, int n) {
  const char* tag = "ArqLcdCpp.lcdString";
  if (!mArqService) {
    Log::e(tag, "ArqService NULL Error!");
    return -1;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(x);
  t->appendParameter(y);
  if (!text) {
    t->appendParameter(w);
    t->appendParameter(h);
  }
  if (image && n > 0) {
    t->appendParameterDec2Bcd(n, 2);
    t->appendParameter(image, n);
  } else {
    t->appendParameterDec2Bcd(0, 2);
  }
  if (exchange(t.get(), kLcdType, text ? 0x07 : 0x08, tag) < 0) return -1;
  return (t->getFrameRespond() & 0xFFFF) != 0 ? -2 : 0;
}

int ArqLcdCpp::lcdShowDialog(int titleX, const std::optional<std::string>& title, int line1X,
                             const std::optional<std::string>& line1, int line2X,
                             const std::optional<std::string>& line2, int line3X,
                             const std::optional<std::string>& line3) {
  const char* tag = "ArqLCD.lcdShowDialog";
  Step t(mArqService);
  t->setArqTimeOut();
  const std::pair<int, const std::optional<std::string>*> lines[] = {
      {titleX, &title}, {line1X, &line1}, {line2X, &line2}, {line3X, &line3}};
  for (const auto& [x, line] : lines) {
    t->appendParameter(x);
    // Cut at 255 bytes: the length byte taken modulo 256 would show a 300-byte title as its first
    // 44 bytes and a 256-byte one as nothing.
    const int n = line->has_value() ? std::min<int>(static_cast<int>((*line)->size()), kDialogLineMax) : 0;
    t->appendParameter(n);
    if (n > 0) t->appendParameter(reinterpret_cast<const uint8_t*>((*line)->data()), n);
  }
  if (exchange(t.get(), kLcdType, 0x09, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if ((code & 0xFFFF) != 0) {
    Log::e(tag, "unknown error: respond = %d", code);
    return -2;
  }
  return 0;
}

int ArqLcdCpp::lcdShowDesk() {
  Step t(mArqService);
  t->setArqTimeOut();
  const int ret = sendRecvMessage(kLcdType, 0x0A, t.get());
  if (ret < 0) {
    Log::e("ArqLCD.lcdShowDesk", "IO Error! ret %d", ret);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// EMV kernel

int ArqEmvLibCpp::startEmv(const EmvParam* param, EmvReturn* ret) {
  const char* tag = "Arq.EmvStartWithEmvRet";
  // No record to fill is refused like no parameter record: the result would be written to nowhere.
  if (!param || !ret) {
    Log::e(tag, "Bad args: emvTrans == null.");
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut(120000);
  Bytes layout;
  param->outEmvParam(layout, 0);
  t->appendParameter(layout.data(), static_cast<int>(layout.size()));
  if (exchange(t.get(), kEmvLibType, 0x01, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  // ESC at the kernel's PIN entry: -5 as at the other cardholder waits (as -3 the cancel showed as a fault).
  if (code == kEmvEscape) {
    Log::e(tag, "user press ESC to quit.");
    return -5;
  }
  const int len = t->getFrameDataLen();
  if (code != 0 || len < 0 || len > ArqTransceiver::kMaxData) {
    Log::e(tag, "serious error: respond = %d    ret = %d", code, len);
    return -3;
  }
  // Two 0 bytes stand for the status in front of the payload.
  Bytes reply(static_cast<size_t>(len) + 2, 0);
  if (t->getFrameData(reply.data() + 2, len, 0, len) != len ||
      ret->inEmvReturn(reply.data(), len + 2, 0) < 0) {
    Log::e(tag, "serious error: respond = %d    ret = %d", code, len);
    return -3;
  }
  return 0;
}

int ArqEmvLibCpp::stopEmv(TransMode mode, TransRes result) {
  const char* tag = "Arq.StopEmv";
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(mode);
  t->appendParameter(result);
  if (exchange(t.get(), kEmvLibType, 0x02, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "serious error: respond = %d    ret = %d", code, 0);
    return -3;
  }
  return 0;
}

int ArqEmvLibCpp::getEmvData(int numOfTag, const int* tags, uint8_t* out, int size, int timeOutMs) {
  const char* tag = "Arq.getEmvData";
  if (!out) {
    Log::e(tag, "Bad args: tlvBuf = null");
    return -2;
  }
  // A negative count asks for no tags: taken as it is, its low byte would announce tags never sent.
  if (!tags || numOfTag < 0) {
    Log::e(tag, "Warn: tagBuf == null, set numOfTag to 0");
    numOfTag = 0;
  }
  if (numOfTag > 255) {  // the count is one byte: a larger one would go out wrapped, not matching the tags
    Log::e(tag, "Bad args: numOfTag = %d", numOfTag);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut(timeOutMs);
  t->appendParameter(numOfTag);
  for (int i = 0; i < numOfTag; ++i) {
    t->appendParameter((tags[i] >> 8) & 0xFF);
    t->appendParameter(tags[i] & 0xFF);
  }
  if (exchange(t.get(), kEmvLibType, 0x03, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "serious error: respond = %d    ret = %d", code, 0);
    return -4;
  }
  std::optional<long> len = payloadBcd(t.get(), 0, 2);
  if (!len) {
    Log::e(tag, "Got 2-Bytes BCD failed.");
    Log::e(tag, "serious error: respond = %d    ret = %d", code, 0);
    return -4;
  }
  const int n = static_cast<int>(*len);
  // A count above the caller's buffer is refused: copying it would overrun that buffer.
  if (n > size || t->getFrameData(out, size, 2, n) != n) {
    Log::e(tag, "serious error: respond = %d    ret = %d", code, n);
    return -4;
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// EMV parameter files

int ArqEmvFileCpp::emvConfigSet(EmvConfig config) {
  const char* tag = "Arq.EmvConfigSet";
  Step t(mArqService);
  t->setArqTimeOut();
  Bytes layout;
  config.outEmvConfig(layout, 0);
  t->appendParameter(layout.data(), static_cast<int>(layout.size()));
  if (exchange(t.get(), kEmvFileType, 0x01, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "other error: respond = %d  ret = %d", code, 0);
    return -5;
  }
  return 0;
}

int ArqEmvFileCpp::update(int id, const char* tag, const uint8_t* bytes, int n, int failure) {
  // A count given without its bytes is refused too: they would be read from nowhere.
  if (n < 0 || (n > 0 && !bytes)) {
    Log::e(tag, "Bad args: inLen err.");
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(bytes, n);
  if (exchange(t.get(), kEmvFileType, id, tag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(tag, "other error: respond = %d   ret = %d", code, 0);
    return failure;
  }
  return 0;
}

int ArqEmvFileCpp::emvAidUpdate(const uint8_t* bytes, int n) {
  return update(0x03, "Arq.EmvAidUpdate", bytes, n, -7);
}
int ArqEmvFileCpp::emvCapkUpdate(const uint8_t* bytes, int n) {
  return update(0x06, "Arq.EmvCapkUpdate", bytes, n, -6);
}

// ---------------------------------------------------------------------------------------------
// Key groups

namespace {

constexpr const char* kKeyRelTag = "ArqKeyRel";

// A check block is usable: none, or check data with a check value of at least 4 bytes (the
// command sends 4 bytes of it: a missing or shorter value would be read past its end) and at most
// 255 bytes of check data (its count goes in one byte).
int checkBlockArgs(const char* tag, const uint8_t* check, int checkLen, const uint8_t* value, int valueLen) {
  if (!check || checkLen <= 0) return 0;
  if (!value) return Log::e(tag, "Bad args: checkValue == null"), -2;
  if (valueLen < 4) return Log::e(tag, "Bad args: checkValue.length < 4"), -2;
  if (checkLen > 255) return Log::e(tag, "Bad args: checkData.length = %d", checkLen), -2;
  return 0;
}

void appendCheckBlock(ArqTransceiver* t, const uint8_t* check, int checkLen, const uint8_t* value) {
  if (check && checkLen > 0) {
    t->appendParameter(checkLen);
    t->appendParameter(check, checkLen);
    t->appendParameter(value, 4);
  } else {
    t->appendParameter(0);
  }
}

// The key commands' reply: the 0x83nn class, then each listed code's result, 0 for success, else
// `other`, logged with the command's own line (`otherLine` takes the code and a 0 exchange result).
int keyReply(const ArqTransceiver* t, const char* tag, std::initializer_list<std::pair<int, int>> codes,
             int other, const char* otherLine = "unknown error: respond = %d") {
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  const int code = t->getFrameRespond();
  if (code == 0) return 0;
  for (const auto& [known, result] : codes) {
    if (code != known) continue;
    static const char* const texts[] = {"", "invalid key type.", "invalid key group id.",
                                        "invalid Work key type.", "invalid key length."};
    Log::e(tag, "%s", texts[(known & 0xFF) <= 4 ? (known & 0xFF) : 0]);
    return result;
  }
  Log::e(tag, otherLine, code, 0);
  return other;
}

}  // namespace

int ArqKeyRelCpp::clearAllKeyGroups() {
  Step t(mArqService);
  t->setArqTimeOut();
  if (exchange(t.get(), kKeyRelType, 0x01, kKeyRelTag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code != 0) {
    Log::e(kKeyRelTag, "unknown error: respond = %d", code);
    return -2;
  }
  return 0;
}

int ArqKeyRelCpp::clearSpeKeyGroup(int fid, int gid) {
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(fid);
  t->appendParameter(gid);
  if (exchange(t.get(), kKeyRelType, 0x02, kKeyRelTag) < 0) return -1;
  const int ret =
      keyReply(t.get(), kKeyRelTag, {{0x0A02, -3}, {0x0A01, -2}}, -4, "unknown error: respond =  %d ");
  if (ret == 0) Log::i(kKeyRelTag, "clear specified key group success.");
  return ret;
}

int ArqKeyRelCpp::importMainKeyGroup(int fid, int gid, const uint8_t* key, int keyLen, const uint8_t* check,
                                     int checkLen, const uint8_t* checkValue, int checkValueLen) {
  if (keyLen != 8 && keyLen != 16) return Log::e(kKeyRelTag, "bad args: keylen = %d", keyLen), -2;
  if (!key) return Log::e(kKeyRelTag, "Bad args: keybuf == null."), -2;
  // Refused: check data without a 4-byte check value (read past it) or over 255 bytes (its count wraps).
  if (int bad = checkBlockArgs(kKeyRelTag, check, checkLen, checkValue, checkValueLen)) return bad;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(fid);
  t->appendParameter(gid);
  t->appendParameter(keyLen);
  t->appendParameter(key, keyLen);
  appendCheckBlock(t.get(), check, checkLen, checkValue);
  if (exchange(t.get(), kKeyRelType, 0x03, kKeyRelTag) < 0) return -1;
  return keyReply(t.get(), kKeyRelTag, {{0x0A01, -3}, {0x0A02, -4}, {0x0A04, -5}}, -6);
}

int ArqKeyRelCpp::importWorkKeyGroup(int fid, int gid, int type, const uint8_t* key, int keyLen,
                                     const uint8_t* check, int checkLen, const uint8_t* checkValue,
                                     int checkValueLen) {
  if (keyLen != 8 && keyLen != 16) return Log::e(kKeyRelTag, "bad args: keyLen = %d", keyLen), -2;
  if (!key) return Log::e(kKeyRelTag, "Bad args: keybuf == null"), -2;
  // Refused: check data without a 4-byte check value (read past it) or over 255 bytes (its count wraps).
  if (int bad = checkBlockArgs(kKeyRelTag, check, checkLen, checkValue, checkValueLen)) return bad;
  Step t(mArqService);
  t->setArqTimeOut();
  for (int b : {fid, gid, type, keyLen}) t->appendParameter(b);
  t->appendParameter(key, keyLen);
  appendCheckBlock(t.get(), check, checkLen, checkValue);
  if (exchange(t.get(), kKeyRelType, 0x04, kKeyRelTag) < 0) return -1;
  return keyReply(t.get(), kKeyRelTag, {{0x0A01, -3}, {0x0A02, -4}, {0x0A03, -5}, {0x0A04, -6}}, -7,
                  "unknown error: respond =  %d");
}

int ArqKeyRelCpp::setCurKeyGroup(int fid, int gid) {
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(fid);
  t->appendParameter(gid);
  if (exchange(t.get(), kKeyRelType, 0x05, kKeyRelTag) < 0) return -1;
  return keyReply(t.get(), kKeyRelTag, {{0x0A02, -3}, {0x0A01, -2}}, -4, "unknown error: respond =  %d");
}

int ArqKeyRelCpp::getCurKeyGroup(uint8_t* buffer, int size) {
  if (!buffer) return Log::e(kKeyRelTag, "Bad args: retbuf == null."), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  if (exchange(t.get(), kKeyRelType, 0x06, kKeyRelTag) < 0) return -1;
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  const int code = t->getFrameRespond();
  if (code != 0 || t->getFrameDataLen() != 2 || t->getFrameData(buffer, size, 0, 2) != 2) {
    if (code == 0 && t->getFrameDataLen() != 2) Log::e(kKeyRelTag, "Got Frame data length failed.");
    Log::e(kKeyRelTag, "unknown error: respond = %d   ret = %d ", code, 0);
    return -3;
  }
  return 0;
}

int ArqKeyRelCpp::getKeyGroupStatus(int fid, int gid, uint8_t* status) {
  if (!status) return Log::e(kKeyRelTag, "Bad args: stabuf == null."), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(fid);
  t->appendParameter(gid);
  if (exchange(t.get(), kKeyRelType, 0x07, kKeyRelTag) < 0) return -1;
  const int ret = keyReply(t.get(), kKeyRelTag, {{0x0A02, -4}, {0x0A01, -3}}, -5,
                           "unknown error: respond = %d; ret = %d");
  if (ret != 0) return ret;
  if (t->getFrameDataLen() != 1) {
    Log::e(kKeyRelTag, "Got frame data length = %d != 1", t->getFrameDataLen());
    Log::e(kKeyRelTag, "unknown error: respond = %d; ret = %d", 0, 0);
    return -5;
  }
  t->getFrameData(status, 1, 0, 1);
  return 0;
}

int ArqKeyRelCpp::injection(int id, int failCode, const char* failText, const char* otherLine) {
  Step t(mArqService);
  t->setArqTimeOut(90000);
  if (exchange(t.get(), kKeyRelType, id, kKeyRelTag) < 0) return -1;
  const int code = t->getFrameRespond();
  if (code == failCode) return Log::e(kKeyRelTag, "%s", failText), -2;
  // A success reply too short for its 4-byte result is refused like an unknown answer: read anyway,
  // the result would be the bytes of an earlier reply.
  std::optional<long> value = code == 0 ? payloadBcd(t.get(), 0, 4) : std::nullopt;
  if (!value) {
    Log::e(kKeyRelTag, otherLine, code);
    return -3;
  }
  return static_cast<int>(*value);
}

int ArqKeyRelCpp::keyInjection() {
  return injection(0x08, 0x0A05, "Key Inject Fail", "unknown error: respond = %d");
}
int ArqKeyRelCpp::crlInjection() {
  return injection(0x09, 0x0A06, "Crl Inject Fail", "unknown error: respond = %d ");
}

int ArqKeyRelCpp::importDukptKeyGroup(int gid, const uint8_t* key, int keyLen, const uint8_t* check,
                                      int checkLen, const uint8_t* checkValue, int checkValueLen,
                                      const uint8_t* ksn, int ksnLen, const uint8_t* ksnCheck,
                                      int ksnCheckLen, const uint8_t* ksnCheckValue, int ksnCheckValueLen) {
  const char* tag = "ArqKeyRel.importDukptKeyGroup";
  if (!key) return Log::e(tag, "Bad args: keybuf == null"), -2;
  if (keyLen != 16 && keyLen != 32) return Log::e(tag, "bad args: keyLen = %d", keyLen), -2;
  // A KSN of no bytes is refused like a missing one (the reader would get an empty KSN), and one of
  // more than 255 bytes as well: its count goes in one byte.
  if (!ksn || ksnLen <= 0 || ksnLen > 255) return Log::e(tag, "Bad args: ksn == null"), -2;
  // Refused: check data without a 4-byte check value (read past it) or over 255 bytes (its count wraps).
  if (int bad = checkBlockArgs(tag, check, checkLen, checkValue, checkValueLen)) return bad;
  // The same for the KSN check block: a missing or short value is read past, a long count wraps.
  if (int bad = checkBlockArgs(tag, ksnCheck, ksnCheckLen, ksnCheckValue, ksnCheckValueLen)) return bad;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(gid);
  t->appendParameter(keyLen);
  t->appendParameter(key, keyLen);
  appendCheckBlock(t.get(), check, checkLen, checkValue);
  t->appendParameter(ksnLen);
  t->appendParameter(ksn, ksnLen);
  appendCheckBlock(t.get(), ksnCheck, ksnCheckLen, ksnCheckValue);
  if (exchange(t.get(), kKeyRelType, 0x0A, tag) < 0) return -1;
  const int ret = keyReply(t.get(), tag, {{0x0A01, -3}, {0x0A02, -4}, {0x0A03, -5}, {0x0A04, -6}}, -7);
  if (ret == 0) Log::i(tag, "import dukpt key group success.");
  return ret;
}

int ArqKeyRelCpp::getCurrKsn(uint8_t* buffer, int size) {
  const char* tag = "ArqKeyRel.getCurKeyGroup";
  if (!buffer) return Log::e(tag, "Bad args: retbuf == null."), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  if (exchange(t.get(), kKeyRelType, 0x0B, tag) < 0) return -1;
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  const int code = t->getFrameRespond();
  const int n = t->getFrameDataLen() - 1;
  if (code != 0 || n < 0 || t->getFrameData(buffer, size, 1, n) != n) {
    if (code == 0) Log::e(tag, "Got Frame data length failed.");
    Log::e(tag, "unknown error: respond = %d; ret =%d;", code, n);
    return -3;
  }
  return n;
}

}  // namespace lumo::zf200
