#pragma once
// Core modules of the reader's display (ArqLcdCpp, TYPE 0x01), EMV kernel (ArqEmvLibCpp, 0xE0),
// EMV parameter files (ArqEmvFileCpp, 0xE1) and key groups (ArqKeyRelCpp, 0x0A). Result
// conventions as in ArqMiscCpp.h. Texts are passed as the bytes to send (the object interface
// converts them to GB 18030).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "readers/zf200/arq/ArqService.h"
#include "readers/zf200/arq/EmvParam.h"

namespace lumo::zf200 {

class ArqLcdCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int lcdClear();
  int lcdReverse(int mode);
  int lcdBacklight(int level);  // keeps the previous command's time-out
  int lcdGrayCtrl(int level);
  int lcdVline(int x, int y, int h);
  int lcdHline(int x, int y, int w);
  int lcdString(int x, int y, std::string_view text);
  int lcdImg(int x, int y, int w, int h, const uint8_t* image, int n);
  // Each line: its flag, its length (at most 255 bytes are sent) and its bytes; a missing line
  // sends length 0, as an empty one does (the reader's dialog command reads no terminator after a
  // line, so a 00 there would be taken for the next line's flag). A line of 256 bytes or more is
  // cut to 255 rather than sent with its length modulo 256, which would show a 256-byte title as
  // empty and a 300-byte one as 44 bytes.
  int lcdShowDialog(int titleX, const std::optional<std::string>& title, int line1X,
                    const std::optional<std::string>& line1, int line2X, const std::optional<std::string>& line2,
                    int line3X, const std::optional<std::string>& line3);
  int lcdShowDesk();  // the response code is not read

 private:
  int simple(int id, const char* tag, std::initializer_list<int> bytes, bool setTimeOut = true);
  // The text (ID 07) and image (ID 08) commands; only the image sends its width and height.
  int picture(bool text, int x, int y, int w, int h, const uint8_t* bytes, int n);
};

class ArqEmvLibCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  // Fills `ret` from the reply: 0; -3 for a non-zero code or a reply that does not parse.
  int startEmv(const EmvParam* param, EmvReturn* ret);
  int stopEmv(TransMode mode, TransRes result);
  // Tags sent as their two low bytes, high byte first; the TLV data into `out`, its length.
  int getEmvData(int numOfTag, const int* tags, uint8_t* out, int size, int timeOutMs);
};

class ArqEmvFileCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int emvConfigSet(EmvConfig config);
  int emvAidUpdate(const uint8_t* bytes, int n);
  int emvCapkUpdate(const uint8_t* bytes, int n);

 private:
  int update(int id, const char* tag, const uint8_t* bytes, int n, int failure);
};

class ArqKeyRelCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  int clearAllKeyGroups();
  int clearSpeKeyGroup(int fid, int gid);
  // Check data (when given with a length above 0) is followed by the first 4 bytes of the check
  // value, which must then be given with at least 4 bytes.
  int importMainKeyGroup(int fid, int gid, const uint8_t* key, int keyLen, const uint8_t* check, int checkLen,
                         const uint8_t* checkValue, int checkValueLen);
  int importWorkKeyGroup(int fid, int gid, int type, const uint8_t* key, int keyLen, const uint8_t* check,
                         int checkLen, const uint8_t* checkValue, int checkValueLen);
  int setCurKeyGroup(int fid, int gid);
  int getCurKeyGroup(uint8_t* buffer, int size);  // 2 bytes
  int getKeyGroupStatus(int fid, int gid, uint8_t* status);
  int keyInjection();  // the 8 BCD digits of the reply
  int crlInjection();
  int importDukptKeyGroup(int gid, const uint8_t* key, int keyLen, const uint8_t* check, int checkLen,
                          const uint8_t* checkValue, int checkValueLen, const uint8_t* ksn, int ksnLen,
                          const uint8_t* ksnCheck, int ksnCheckLen, const uint8_t* ksnCheckValue,
                          int ksnCheckValueLen);
  int getCurrKsn(uint8_t* buffer, int size);  // the count copied

 private:
  int injection(int id, int failCode, const char* failText, const char* otherLine);
};

}  // namespace lumo::zf200
