#pragma once
// The arq object interface: one class per core module, which the ZF200 driver creates for one
// operation. Creating any of them binds the library to the given transport and gives the service
// a fresh transceiver (after the exchange in progress, if any, has ended). The methods convert
// data (bytes), texts (UTF-8 in; display texts, dialog lines, file names and track texts go out in
// GB 18030, the date, password and PAN as they are) and fill an out-parameter only on the success
// condition of each method; otherwise it is left untouched. Results are the core modules'.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/zf200/arq/ArqEncryptionCpp.h"
#include "readers/zf200/arq/ArqLcdCpp.h"
#include "readers/zf200/arq/ArqMiscCpp.h"
#include "readers/zf200/arq/ArqService.h"
#include "readers/zf200/arq/EmvParam.h"

namespace lumo::zf200 {

// UTF-8 to GB 18030; a byte that is not UTF-8 becomes "?".
std::string toGb18030(std::string_view utf8);

template <class Core>
class ArqObject {
 public:
  explicit ArqObject(std::shared_ptr<DataTransmit> transmit) {
    ArqService* service = ArqService::sharedInstance();
    service->setDataTransmit(std::make_shared<DataTransmitWrapper>(std::move(transmit)));
    service->setTransceiver(std::make_shared<ArqSimpleTransceiver>());
    pCppObj = std::make_unique<Core>(service);
  }
  virtual ~ArqObject() = default;
  ArqObject(const ArqObject&) = delete;
  ArqObject& operator=(const ArqObject&) = delete;

 protected:
  std::unique_ptr<Core> pCppObj;
};

class ArqEmvLib : public ArqObject<ArqEmvLibCpp> {
 public:
  using ArqObject::ArqObject;
  int startEmv(const EmvParam* param, EmvReturn* ret) { return pCppObj->startEmv(param, ret); }
  int stopEmv(TransMode mode, TransRes result) { return pCppObj->stopEmv(mode, result); }
  // At most tags->size() tags are sent; out: the TLV bytes when the result is 0 or more.
  int getEmvData(int numOfTag, const std::vector<int>* tags, Bytes* out, int timeOutMs);
};

class ArqMagc : public ArqObject<ArqMagcCpp> {
 public:
  using ArqObject::ArqObject;
  int magcRead(MagcCard* card) { return pCppObj->magcRead(card); }
};

class ArqEmvCommon : public ArqObject<ArqEmvCommonCpp> {
 public:
  using ArqObject::ArqObject;
  int emvInit(int value) { return pCppObj->emvInit(value); }
};

class ArqSecurity : public ArqObject<ArqSecurityCpp> {
 public:
  using ArqObject::ArqObject;
  int getStatus(Bytes* out);  // 8 bytes when 0
};

class ArqIcc : public ArqObject<ArqIccCpp> {
 public:
  using ArqObject::ArqObject;
  int iccPresent(Bytes* out);  // 5 bytes when 0
};

class ArqKeyRel : public ArqObject<ArqKeyRelCpp> {
 public:
  using ArqObject::ArqObject;
  int clearAllKeyGroups() { return pCppObj->clearAllKeyGroups(); }
  int clearSpeKeyGroupFid(int fid, int gid) { return pCppObj->clearSpeKeyGroup(fid, gid); }
  int setCurKeyGroupFid(int fid, int gid) { return pCppObj->setCurKeyGroup(fid, gid); }
  int keyInjection() { return pCppObj->keyInjection(); }
  int crlInjection() { return pCppObj->crlInjection(); }
  int importMainKeyGroupFid(int fid, int gid, const Bytes& keys, const Bytes* verify, const Bytes* val);
  int importWorkKeyGroupFid(int fid, int gid, int type, const Bytes& keys, const Bytes* verify, const Bytes* val);
  int getCurKeyGroup(Bytes* out);  // 2 bytes when 0
  int getKeyGroupStatusFid(int fid, int gid, uint8_t* status);
  int importDukptKeyGroup(int gid, const Bytes* key, const Bytes* checkData, const Bytes* checkValue,
                          const Bytes* ksn, const Bytes* ksnCheckData, const Bytes* ksnCheckValue);
  int getCurrKsn(Bytes* out);  // when 0 or more
};

class ArqInput : public ArqObject<ArqInputCpp> {
 public:
  using ArqObject::ArqObject;
  int pinInput(const PinInput_II* input, Bytes* out);  // the 8-byte PIN block when 0
  int commPinInput(int mode, const PinInput_II* input, const Bytes* iPara, Bytes* out);
};

class ArqEmvFile : public ArqObject<ArqEmvFileCpp> {
 public:
  using ArqObject::ArqObject;
  int emvConfigSet(EmvConfig config) { return pCppObj->emvConfigSet(std::move(config)); }
  int emvAidUpdate(const Bytes& data) { return pCppObj->emvAidUpdate(data.data(), static_cast<int>(data.size())); }
  int emvCapkUpdate(const Bytes& data) { return pCppObj->emvCapkUpdate(data.data(), static_cast<int>(data.size())); }
};

class ArqLcd : public ArqObject<ArqLcdCpp> {
 public:
  using ArqObject::ArqObject;
  int lcdClear() { return pCppObj->lcdClear(); }
  int lcdReverse(int mode) { return pCppObj->lcdReverse(mode); }
  int lcdBacklight(int level) { return pCppObj->lcdBacklight(level); }
  int lcdGrayCtrl(int level) { return pCppObj->lcdGrayCtrl(level); }
  int lcdVline(int x, int y, int h) { return pCppObj->lcdVline(x, y, h); }
  int lcdHline(int x, int y, int w) { return pCppObj->lcdHline(x, y, w); }
  int lcdShowDesk() { return pCppObj->lcdShowDesk(); }
  int lcdString(int x, int y, std::string_view text) { return pCppObj->lcdString(x, y, toGb18030(text)); }
  int lcdImg(int x, int y, int w, int h, const Bytes& image);
  int lcdShowDialog(const MposDialogContent& dialog);
};

class ArqEncryption : public ArqObject<ArqEncryptionCpp> {
 public:
  using ArqObject::ArqObject;
  int sha1(const Bytes& data, Bytes* out);    // 20 bytes when 0
  int sha256(const Bytes& data, Bytes* out);  // 32 bytes when 0
  int desOperationMode(int mode, const Bytes& key, const Bytes& data, Bytes* out);   // when above 0
  int des3OperationMode(int mode, const Bytes& key, const Bytes& data, Bytes* out);  // when above 0
  int macCalculateIndex(int index, const Bytes& mac, const Bytes* para, Bytes* out);  // 8 bytes when 0
  int pinCipherTextIndex(int index, std::string_view password, std::string_view pan, Bytes* out);
  int trackEncryptIndex(int index, const Bytes& input, const Bytes* para, Bytes* out);  // when above 0
  int commMac(int index, const Bytes& mac, const Bytes* para, Bytes* out);              // 8 bytes when 0
  int commDataEncrypt(int index, const Bytes& iData, const Bytes* para, Bytes* out);    // when above 0
  int commTrackEncrypt(int index, std::string_view tk2, std::string_view tk3, const Bytes* para, Bytes* out);
};

class ArqKey : public ArqObject<ArqKeyCpp> {
 public:
  using ArqObject::ArqObject;
  int getKey(uint8_t* key, int timeOutMs) { return pCppObj->getKey(key, timeOutMs); }
  int getAsciiStrNWriteAtX(int x, int y, int minLen, int maxLen, int display, int mode, int timeOutMs, Bytes* out);
  // out: the 6 amount bytes when 0.
  int getTransAmountAtX(int x, int y, int timeOutMs, Bytes* out);
};

class ArqMisc : public ArqObject<ArqMiscCpp> {
 public:
  using ArqObject::ArqObject;
  int buzzerCtlRepeat(int repeat, int onTime, int offTime) { return pCppObj->buzzerCtl(repeat, onTime, offTime); }
  int ledId(int id, int on) { return pCppObj->led(id, on); }
  int setSystemInfoKey(int key, int value) { return pCppObj->setSystemInfo(key, value); }
  int enterCmdMode() { return pCppObj->enterCmdMode(); }
  int echoWithOutPermissionTimeout(int timeOutMs) { return pCppObj->echoWithOutPermission(timeOutMs); }
  int setDate(std::string_view date) { return pCppObj->setDate(date); }
  int setDateWithOutPermission(std::string_view date) { return pCppObj->setDateWithOutPermission(date); }
  std::optional<std::string> getDate() { return pCppObj->getDate(); }
  int getRnd(Bytes* out, int n);  // n at most 256; n bytes when 0
  int readNvSramOffset(int offset, int n, Bytes* out);
  int writeNvSramOffset(int offset, int n, const Bytes& data);
  int getSystemInfoIndex(int index, Bytes* out);  // when 0 or more
  int getRdpVer(Bytes* out);                      // when above 0
};

class ArqFile : public ArqObject<ArqFileOpsCpp> {
 public:
  using ArqObject::ArqObject;
  int FileOpen(std::string_view name, int mode);
  int FileUnlink(std::string_view name);
  int FileGetFileSize(std::string_view name);
  int FileClose(int handle) { return pCppObj->close(handle); }
  int FileLseek(int handle, int offset, int mode) { return pCppObj->lseek(handle, offset, mode); }
  int FileRead(int handle, Bytes* out, int length);  // when above 0
  // At most data.size() bytes; a longer length is refused (-2).
  int FileWrite(int handle, const Bytes& data, int length);
};

}  // namespace lumo::zf200
