#include "readers/zf200/arq/ArqMisc.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/crypto/Crypto.h"

namespace lumo::zf200 {

namespace {

// Hands `n` bytes of `buffer` to `out` when `ok`.
void handOut(bool ok, Bytes* out, const uint8_t* buffer, int n) {
  // A caller that passes no out-parameter gets the result alone: writing through none would crash.
  if (ok && out) out->assign(buffer, buffer + std::max(n, 0));
}

const uint8_t* bytesOrNull(const Bytes* data) {
  return data ? data->data() : nullptr;
}

int lengthOf(const Bytes* data) {
  return data ? static_cast<int>(data->size()) : 0;
}

}  // namespace

std::string toGb18030(std::string_view utf8) {
  std::string out;
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  // A system without a GB 18030 converter: the text goes as it is (ASCII is the same in both).
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string in(utf8);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char chunk[256];
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // Not UTF-8 (or cut short): one byte is skipped, or the conversion would never get past it.
      out.push_back('?');
      ++inPtr;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

// ---------------------------------------------------------------------------------------------

int ArqEmvLib::getEmvData(int numOfTag, const std::vector<int>* tags, Bytes* out, int timeOutMs) {
  uint8_t buffer[1024];
  // A count above the list's size is cut to it: the tags past the list's end would be read from
  // memory that is not the caller's.
  const int count = tags ? std::min(numOfTag, static_cast<int>(tags->size())) : 0;
  const int r = pCppObj->getEmvData(count, tags ? tags->data() : nullptr, buffer, sizeof buffer, timeOutMs);
  handOut(r >= 0, out, buffer, r);
  return r;
}

int ArqSecurity::getStatus(Bytes* out) {
  uint8_t buffer[8];
  const int r = pCppObj->getStatus(buffer, 8);
  handOut(r == 0, out, buffer, 8);
  return r;
}

int ArqIcc::iccPresent(Bytes* out) {
  uint8_t buffer[5];
  const int r = pCppObj->iccPresent(buffer, 5);
  handOut(r == 0, out, buffer, 5);
  return r;
}

// ---------------------------------------------------------------------------------------------

int ArqKeyRel::importMainKeyGroupFid(int fid, int gid, const Bytes& keys, const Bytes* verify, const Bytes* val) {
  // Without check data the check value goes with it: none, 0, none.
  const Bytes* value = verify ? val : nullptr;
  return pCppObj->importMainKeyGroup(fid, gid, keys.data(), static_cast<int>(keys.size()),
                                     bytesOrNull(verify), lengthOf(verify), bytesOrNull(value),
                                     lengthOf(value));
}

int ArqKeyRel::importWorkKeyGroupFid(int fid, int gid, int type, const Bytes& keys, const Bytes* verify,
                                     const Bytes* val) {
  const Bytes* value = verify ? val : nullptr;
  return pCppObj->importWorkKeyGroup(fid, gid, type, keys.data(), static_cast<int>(keys.size()),
                                     bytesOrNull(verify), lengthOf(verify), bytesOrNull(value),
                                     lengthOf(value));
}

int ArqKeyRel::getCurKeyGroup(Bytes* out) {
  uint8_t buffer[1024];
  const int r = pCppObj->getCurKeyGroup(buffer, sizeof buffer);
  handOut(r == 0, out, buffer, 2);
  return r;
}

int ArqKeyRel::getKeyGroupStatusFid(int fid, int gid, uint8_t* status) {
  uint8_t buffer[4] = {};
  const int r = pCppObj->getKeyGroupStatus(fid, gid, buffer);
  if (r == 0 && status) *status = buffer[0];
  return r;
}

int ArqKeyRel::importDukptKeyGroup(int gid, const Bytes* key, const Bytes* checkData, const Bytes* checkValue,
                                   const Bytes* ksn, const Bytes* ksnCheckData, const Bytes* ksnCheckValue) {
  return pCppObj->importDukptKeyGroup(gid, bytesOrNull(key), lengthOf(key), bytesOrNull(checkData),
                                      lengthOf(checkData), bytesOrNull(checkValue), lengthOf(checkValue),
                                      bytesOrNull(ksn), lengthOf(ksn), bytesOrNull(ksnCheckData),
                                      lengthOf(ksnCheckData), bytesOrNull(ksnCheckValue), lengthOf(ksnCheckValue));
}

int ArqKeyRel::getCurrKsn(Bytes* out) {
  uint8_t buffer[100];
  const int r = pCppObj->getCurrKsn(buffer, sizeof buffer);
  handOut(r >= 0, out, buffer, r);
  return r;
}

// ---------------------------------------------------------------------------------------------

int ArqInput::pinInput(const PinInput_II* input, Bytes* out) {
  uint8_t buffer[8];
  const int r = pCppObj->pinInput(input, buffer, 8);
  handOut(r == 0, out, buffer, 8);
  std::fill(std::begin(buffer), std::end(buffer), 0);  // the PIN block is not left behind on the stack
  return r;
}

int ArqInput::commPinInput(int mode, const PinInput_II* input, const Bytes* iPara, Bytes* out) {
  uint8_t buffer[8];
  const int r = pCppObj->commPinInput(mode, input, lengthOf(iPara), bytesOrNull(iPara), buffer, 8);
  handOut(r == 0, out, buffer, 8);
  std::fill(std::begin(buffer), std::end(buffer), 0);  // the PIN block is not left behind on the stack
  return r;
}

// ---------------------------------------------------------------------------------------------

int ArqLcd::lcdImg(int x, int y, int w, int h, const Bytes& image) {
  // Sizes are single bytes on the wire; below 0 the core would take the call for text.
  return pCppObj->lcdImg(x, y, w & 0xFF, h & 0xFF, image.data(), static_cast<int>(image.size()));
}

int ArqLcd::lcdShowDialog(const MposDialogContent& dialog) {
  auto convert = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return toGb18030(*text);
  };
  return pCppObj->lcdShowDialog(dialog.titleX(), convert(dialog.title()), dialog.line1X(),
                                convert(dialog.line1()), dialog.line2X(), convert(dialog.line2()),
                                dialog.line3X(), convert(dialog.line3()));
}

// ---------------------------------------------------------------------------------------------

int ArqEncryption::sha1(const Bytes& data, Bytes* out) {
  uint8_t buffer[20];
  const int r = pCppObj->sha1(data.data(), static_cast<int>(data.size()), buffer, 20);
  handOut(r == 0, out, buffer, 20);
  return r;
}

int ArqEncryption::sha256(const Bytes& data, Bytes* out) {
  uint8_t buffer[32];
  const int r = pCppObj->sha256(data.data(), static_cast<int>(data.size()), buffer, 32);
  handOut(r == 0, out, buffer, 32);
  return r;
}

int ArqEncryption::desOperationMode(int mode, const Bytes& key, const Bytes& data, Bytes* out) {
  Bytes buffer(1024);
  const int r = pCppObj->desOperation(mode, key.data(), static_cast<int>(key.size()), data.data(),
                                      static_cast<int>(data.size()), buffer.data(), 1024);
  handOut(r > 0, out, buffer.data(), r);
  platform::crypto::wipe(buffer);  // the result may be key material: not left in freed memory
  return r;
}

int ArqEncryption::des3OperationMode(int mode, const Bytes& key, const Bytes& data, Bytes* out) {
  Bytes buffer(1024);
  const int r = pCppObj->des3Operation(mode, key.data(), static_cast<int>(key.size()), data.data(),
                                       static_cast<int>(data.size()), buffer.data(), 1024);
  handOut(r > 0, out, buffer.data(), r);
  platform::crypto::wipe(buffer);  // the result may be key material: not left in freed memory
  return r;
}

int ArqEncryption::macCalculateIndex(int index, const Bytes& mac, const Bytes* para, Bytes* out) {
  uint8_t buffer[8];
  const int r = pCppObj->macCalculate(index, mac.data(), static_cast<int>(mac.size()), bytesOrNull(para),
                                      lengthOf(para), buffer, 8);
  handOut(r == 0, out, buffer, 8);
  return r;
}

int ArqEncryption::pinCipherTextIndex(int index, std::string_view password, std::string_view pan, Bytes* out) {
  uint8_t buffer[8];
  std::string pw(password);
  std::string account(pan);
  const int r = pCppObj->pinCipherText(index, pw.c_str(), account.c_str(), buffer, 8);
  // The PIN and the card number are not left in freed memory.
  platform::crypto::wipe(pw);
  platform::crypto::wipe(account);
  handOut(r == 0, out, buffer, 8);
  return r;
}

int ArqEncryption::trackEncryptIndex(int index, const Bytes& input, const Bytes* para, Bytes* out) {
  Bytes buffer(1024);
  const int r = pCppObj->trackEncrypt(index, input.data(), static_cast<int>(input.size()), bytesOrNull(para),
                                      lengthOf(para), buffer.data(), 1024);
  handOut(r > 0, out, buffer.data(), r);
  return r;
}

int ArqEncryption::commMac(int index, const Bytes& mac, const Bytes* para, Bytes* out) {
  uint8_t buffer[8];
  const int r =
      pCppObj->commMac(index, mac.data(), static_cast<int>(mac.size()), bytesOrNull(para), lengthOf(para), buffer, 8);
  handOut(r == 0, out, buffer, 8);
  return r;
}

int ArqEncryption::commDataEncrypt(int index, const Bytes& iData, const Bytes* para, Bytes* out) {
  Bytes buffer(1024);
  const int r = pCppObj->commDataEncrypt(index, iData.data(), static_cast<int>(iData.size()), bytesOrNull(para),
                                         lengthOf(para), buffer.data(), 1024);
  handOut(r > 0, out, buffer.data(), r);
  return r;
}

int ArqEncryption::commTrackEncrypt(int index, std::string_view tk2, std::string_view tk3, const Bytes* para,
                                    Bytes* out) {
  Bytes buffer(1024);
  std::string track2 = toGb18030(tk2);
  std::string track3 = toGb18030(tk3);
  const int r = pCppObj->commTrackEncrypt(index, track2.c_str(), track3.c_str(), bytesOrNull(para), lengthOf(para),
                                          buffer.data(), 1024);
  // The clear tracks are not left in freed memory.
  platform::crypto::wipe(track2);
  platform::crypto::wipe(track3);
  handOut(r > 0, out, buffer.data(), r);
  return r;
}

// ---------------------------------------------------------------------------------------------

int ArqKey::getAsciiStrNWriteAtX(int x, int y, int minLen, int maxLen, int display, int mode, int timeOutMs,
                                 Bytes* out) {
  uint8_t buffer[256];
  const int r = pCppObj->getAsciiStr(x, y, minLen, maxLen, display, mode, timeOutMs, buffer, 256);
  handOut(r > 0, out, buffer, r);
  return r;
}

int ArqKey::getTransAmountAtX(int x, int y, int timeOutMs, Bytes* out) {
  uint8_t buffer[256];
  const int r = pCppObj->getTransAmount(x, y, timeOutMs, buffer, 256);
  // The core command answers 0 on success: the six amount bytes are handed out then.
  handOut(r == 0, out, buffer, 6);
  return r;
}

// ---------------------------------------------------------------------------------------------

int ArqMisc::getRnd(Bytes* out, int n) {
  uint8_t buffer[256];
  // The buffer holds 256 bytes: a longer count would be copied past it.
  if (n < 0 || n > 256) return -2;
  const int r = pCppObj->getRnd(buffer, 256, n);
  handOut(r == 0, out, buffer, n);
  return r;
}

int ArqMisc::readNvSramOffset(int offset, int n, Bytes* out) {
  Bytes buffer(2048);
  const int r = pCppObj->readNvSram(offset, n, buffer.data(), 2048);
  handOut(r > 0, out, buffer.data(), r);
  return r;
}

int ArqMisc::writeNvSramOffset(int offset, int n, const Bytes& data) {
  return pCppObj->writeNvSram(offset, n, data.data(), static_cast<int>(data.size()));
}

int ArqMisc::getSystemInfoIndex(int index, Bytes* out) {
  uint8_t buffer[200];
  const int r = pCppObj->getSystemInfo(index, buffer, 200);
  handOut(r >= 0, out, buffer, r);
  return r;
}

int ArqMisc::getRdpVer(Bytes* out) {
  uint8_t buffer[256];
  const int r = pCppObj->getRdpVer(buffer, 256);
  handOut(r > 0, out, buffer, r);
  return r;
}

// ---------------------------------------------------------------------------------------------

int ArqFile::FileOpen(std::string_view name, int mode) {
  return pCppObj->open(toGb18030(name).c_str(), mode);
}

int ArqFile::FileUnlink(std::string_view name) {
  return pCppObj->unlink(toGb18030(name).c_str());
}

int ArqFile::FileGetFileSize(std::string_view name) {
  return pCppObj->getFileSize(toGb18030(name).c_str());
}

int ArqFile::FileRead(int handle, Bytes* out, int length) {
  Bytes buffer(1024);
  // The buffer holds 1024 bytes: a longer length must not let the core copy past it.
  const int r = pCppObj->read(handle, buffer.data(), std::min(length, 1024));
  // The reader may count more than was asked for; only the bytes copied are handed out.
  handOut(r > 0, out, buffer.data(), std::min({r, length, 1024}));
  return r;
}

int ArqFile::FileWrite(int handle, const Bytes& data, int length) {
  // A length beyond the data would send memory past its end: refused as a bad argument.
  if (length > static_cast<int>(data.size())) return -2;
  return pCppObj->write(handle, data.data(), length);
}

}  // namespace lumo::zf200
