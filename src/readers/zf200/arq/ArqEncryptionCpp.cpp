#include "readers/zf200/arq/ArqEncryptionCpp.h"

#include <algorithm>
#include <cstring>

#include "readers/zf200/arq/Log.h"

namespace lumo::zf200 {

namespace {

constexpr int kCipherType = 0x06;
constexpr int kFileType = 0x08;
constexpr int kDigestPiece = 1023;

void appendIndexed(ArqTransceiver* t, int index, const uint8_t* input, int n, const uint8_t* param, int p) {
  t->appendParameter(index);
  t->appendParameterDec2Bcd(n, 2);
  t->appendParameter(input, n);
  if (param && p > 0) {
    t->appendParameterDec2Bcd(p, 2);
    t->appendParameter(param, p);
  } else {
    t->appendParameterDec2Bcd(0, 2);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Digests

int ArqEncryptionCpp::sha1(const uint8_t* data, int length, uint8_t* buffer, int size) {
  return digest(0x01, 20, "ArqEncryption.sha1", data, length, buffer, size);
}

int ArqEncryptionCpp::sha256(const uint8_t* data, int length, uint8_t* buffer, int size) {
  return digest(0x02, 32, "ArqEncryption.sha256", data, length, buffer, size);
}

int ArqEncryptionCpp::digest(int id, int digestLen, const char* tag, const uint8_t* data, int length,
                             uint8_t* buffer, int size) {
  // An empty input may come without a buffer (an empty vector's data()) and is still digested as one
  // last piece; a negative length would be read as a huge piece, so it is refused as a missing input.
  if ((!data && length != 0) || length < 0) {
    Log::e(tag, "Bad args: msg == null.");
    return -2;
  }
  if (!buffer) {
    Log::e(tag, "Bad args: sha1buf == null.");
    return -2;
  }
  if (size < digestLen) {
    Log::e(tag, "Bad args: sha1buf.length = %d < %d ", size, digestLen);
    return -2;
  }
  Step t(mArqService);
  int remaining = length;
  int offset = 0;
  for (int piece = 1;; ++piece) {
    const int n = std::min(remaining, kDigestPiece);
    const bool last = n == remaining;
    t->setArqTimeOut();
    t->appendParameter(last ? 2 : (piece == 1 ? 0 : 1));
    t->appendParameter(data + offset, n);
    if (exchange(t.get(), kCipherType, id, tag) < 0) return -1;
    const int code = t->getFrameRespond();
    if (code != 0) {
      Log::e(tag, "return frame with respond = %d", code);
      return -4;
    }
    std::optional<long> count = payloadBcd(t.get(), 0, 2);
    if (!count || *count != piece) {
      Log::e(tag, "return frame Count = %ld != %d", count.value_or(-1), piece);
      return -3;
    }
    offset += n;
    remaining -= n;
    if (last) break;
  }
  if (t->getFrameDataLen() != digestLen + 2) {
    Log::e(tag, "Frame data length != %d.", digestLen + 2);
    return -5;
  }
  t->getFrameData(buffer, size, 2, digestLen);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// DES and Triple DES

namespace {

// The payload of a cipher reply into the buffer: its length; -3 for the key code, -4 for the
// operation code, -5 otherwise, also for a payload larger than the buffer, which it would overrun.
int cipherPayload(const ArqTransceiver* t, const char* tag, int keyCode, const char* keyText, int opCode,
                  const char* opText, const char* unknownError, uint8_t* buffer, int size) {
  const int code = t->getFrameRespond();
  if (code == keyCode) return Log::e(tag, "%s", keyText), -3;
  if (code == opCode) return Log::e(tag, "%s", opText), -4;
  const int len = t->getFrameDataLen();
  // A payload larger than the caller's buffer fails with -5 too: copying it would overrun the buffer.
  if (code != 0 || len > size || t->getFrameData(buffer, size, 0, len) != len) {
    Log::e(tag, unknownError, code, len);
    return -5;
  }
  return len;
}

}  // namespace

int ArqEncryptionCpp::desOperation(int mode, const uint8_t* key, int keyLen, const uint8_t* data, int dataLen,
                                   uint8_t* buffer, int size) {
  const char* tag = "ArqEncryption.desOperation";
  if (!key) return Log::e(tag, "Bad args: keybuf == null."), -2;
  if (keyLen < 8) return Log::e(tag, "Bad args: keybuf.length = %d   < 8", keyLen), -2;
  if (!data) return Log::e(tag, "Bad args: databuf == null."), -2;
  // A negative length (-8 passes the multiple-of-8 check) would be copied as a huge block: refused with it.
  if (dataLen < 0 || dataLen % 8 != 0)
    return Log::e(tag, "Bad args: datalen %% 8 = %d  != 0", dataLen % 8), -2;
  if (!buffer) return Log::e(tag, "Bad args: recbuf == null."), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(mode);
  t->appendParameter(key, 8);
  t->appendParameter(data, dataLen);
  if (exchange(t.get(), kCipherType, 0x03, tag) < 0) return -1;
  return cipherPayload(t.get(), tag, 0x0601, "set des key failed.", 0x0602, "des operation failed.",
                       "unknown error: respond = %d   ret = %d", buffer, size);
}

int ArqEncryptionCpp::des3Operation(int mode, const uint8_t* key, int keyLen, const uint8_t* data,
                                    int dataLen, uint8_t* buffer, int size) {
  const char* tag = "ArqEncryption.des3Operation";
  if (!key) return Log::e(tag, "Bad args: keybuf == null."), -2;
  if (keyLen != 16 && keyLen != 24)
    return Log::e(tag, "Only 16/24-Bytes keylen allowed. keylen = %d", keyLen), -2;
  if (!data) return Log::e(tag, "Bad args: databuf == null."), -2;
  // A negative length (-8 passes the multiple-of-8 check) would be copied as a huge block: refused with it.
  if (dataLen < 0 || dataLen % 8 != 0)
    return Log::e(tag, "Bad args: datalen %% 8 =  %d != 0", dataLen % 8), -2;
  if (!buffer) return Log::e(tag, "Bad args: recbuf == null."), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(mode);
  t->appendParameter(keyLen);
  t->appendParameter(key, keyLen);
  t->appendParameter(data, dataLen);
  if (exchange(t.get(), kCipherType, 0x04, tag) < 0) return -1;
  return cipherPayload(t.get(), tag, 0x0603, "set 3des key failed.", 0x0604, "3des operation failed.",
                       "unknown error: respond = %d  ret = %d", buffer, size);
}

// ---------------------------------------------------------------------------------------------
// MACs, PIN block, card data

// The texts of the indexed commands' failures, which differ from command to command only in
// their spacing (the reader tools match on them).
struct IndexedTexts {
  const char* tag;
  const char* shortBuffer;   // printf, the buffer's size
  const char* unknownError;  // printf, the response code and the payload length
};

namespace {

constexpr IndexedTexts kMacCalculate = {"ArqEncryption.macCalculate", "Bad args: recbuf.length = %d   < 8",
                                        "unknown error: respond = %d   ret = %d"};
// The combined MAC checks the buffer's size too: its eight bytes would overrun a smaller one.
constexpr IndexedTexts kCommMac = {"ArqEncryption.commMac", "Bad args: recbuf.length = %d   < 8",
                                   "unknown error: respond = %d   ret = %d"};
constexpr IndexedTexts kTrackEncrypt = {"ArqEncryption.trackEncrypt", "Bad args: recbuf.length = %d",
                                        "unknown error: respond = %d  ret = %d"};
constexpr IndexedTexts kCommDataEncrypt = {"ArqEncryption.commDataEncrypt",
                                           "Bad args: recbuf.length = %d < 8",
                                           "unknown error: respond = %d ret = %d"};
constexpr IndexedTexts kCommTrackEncrypt = {"ArqEncryption.commTrackEncrypt",
                                            "Bad args: recbuf.length = %d < 8",
                                            "unknown error: respond = %d ret = %d"};

}  // namespace

int ArqEncryptionCpp::exactMac(int id, const IndexedTexts& texts, int index, const uint8_t* input, int n,
                               const uint8_t* param, int p, uint8_t* buffer, int size) {
  uint8_t reply[ArqTransceiver::kMaxData];
  const int len = wholePayload(id, texts, index, input, n, param, p, reply, sizeof reply, size);
  if (len < 0) return len;
  if (len != 8) {
    Log::e(texts.tag, "Frame data length = %d != 8", len);
    return -3;
  }
  std::memcpy(buffer, reply, 8);
  return 0;
}

int ArqEncryptionCpp::wholePayload(int id, const IndexedTexts& texts, int index, const uint8_t* input, int n,
                                   const uint8_t* param, int p, uint8_t* buffer, int size, int callerSize) {
  const char* tag = texts.tag;
  // A negative input length would be copied as a huge block: refused like a missing input.
  if (!input || n < 0) return Log::e(tag, "Bad args: macbuf == null."), -2;
  if (!buffer) return Log::e(tag, "Bad args: recbuf == null."), -2;
  // The combined MAC is refused here too, though its table names no such check: its 8 bytes would
  // overrun a smaller buffer.
  if (callerSize < 8) {
    Log::e(tag, texts.shortBuffer, callerSize);
    return -2;
  }
  Step t(mArqService);
  t->setArqTimeOut();
  appendIndexed(t.get(), index, input, n, param, p);
  const int ret = exchange(t.get(), kCipherType, id, tag);
  if (ret < 0) return -1;
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  const int code = t->getFrameRespond();
  const int len = t->getFrameDataLen();
  if (code != 0) {
    Log::e(tag, texts.unknownError, code, len);
    return -3;
  }
  if (len > size) {
    Log::e(tag, "Bad args: recbuf == null || ret > recbuf.length");
    return -2;
  }
  return t->getFrameData(buffer, size, 0, len) == len ? len : -3;
}

int ArqEncryptionCpp::macCalculate(int index, const uint8_t* input, int n, const uint8_t* param, int p,
                                   uint8_t* buffer, int size) {
  return exactMac(0x05, kMacCalculate, index, input, n, param, p, buffer, size);
}

int ArqEncryptionCpp::commMac(int index, const uint8_t* input, int n, const uint8_t* param, int p,
                              uint8_t* buffer, int size) {
  return exactMac(0x09, kCommMac, index, input, n, param, p, buffer, size);
}

int ArqEncryptionCpp::trackEncrypt(int index, const uint8_t* input, int n, const uint8_t* param, int p,
                                   uint8_t* buffer, int size) {
  return wholePayload(0x07, kTrackEncrypt, index, input, n, param, p, buffer, size, size);
}

int ArqEncryptionCpp::commDataEncrypt(int index, const uint8_t* input, int n, const uint8_t* param, int p,
                                      uint8_t* buffer, int size) {
  return wholePayload(0x0A, kCommDataEncrypt, index, input, n, param, p, buffer, size, size);
}

int ArqEncryptionCpp::commTrackEncrypt(int index, const char* track2, const char* track3,
                                       const uint8_t* param, int p, uint8_t* buffer, int size) {
  const char* tag = kCommTrackEncrypt.tag;
  const size_t len2 = track2 ? std::strlen(track2) : 0;
  const size_t len3 = track3 ? std::strlen(track3) : 0;
  // Each track's length travels in one byte: a longer track would be cut and misframed.
  if (len2 == 0 || len2 > 255 || len3 > 255) {
    Log::e(tag, "Bad args: macbuf == null.");
    return -2;
  }
  Bytes block;
  block.push_back(static_cast<uint8_t>(len2));
  block.insert(block.end(), track2, track2 + len2);
  block.push_back(static_cast<uint8_t>(len3));
  if (len3 > 0) block.insert(block.end(), track3, track3 + len3);
  const int ret = wholePayload(0x0B, kCommTrackEncrypt, index, block.data(), static_cast<int>(block.size()),
                               param, p, buffer, size, size);
  // Wiped before it is freed: no crash record may hold track data.
  std::fill(block.begin(), block.end(), 0);
  return ret;
}

int ArqEncryptionCpp::pinCipherText(int index, const char* password, const char* pan, uint8_t* buffer,
                                    int size) {
  const char* tag = "ArqEncryption.pinCipherText";
  if (!password) return Log::e(tag, "Bad args: password == null."), -2;
  const size_t pwLen = std::strlen(password);
  if (pwLen < 4 || pwLen > 12) return Log::e(tag, "Bad args: password.length = %zu", pwLen), -2;
  if (!buffer || size < 8) return Log::e(tag, "Bad args: retPin.length = %d", size), -2;
  const size_t panLen = pan ? std::strlen(pan) : 0;
  // The PAN's length travels in one byte: a longer one, cut or wrapped, would give a PIN block over
  // another account number, reported as success.
  if (panLen > 255) return Log::e(tag, "Bad args: pan.length = %zu", panLen), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(index);
  t->appendParameter(static_cast<int>(pwLen));
  t->appendParameter(reinterpret_cast<const uint8_t*>(password), static_cast<int>(pwLen));
  t->appendParameter(static_cast<int>(panLen));
  if (panLen > 0) t->appendParameter(reinterpret_cast<const uint8_t*>(pan), static_cast<int>(panLen));
  if (exchange(t.get(), kCipherType, 0x06, tag) < 0) return -1;
  if (int c83 = t->check83TypeRespond(); c83 != 0) return c83;
  const int code = t->getFrameRespond();
  if (code != 0 || t->getFrameDataLen() != 8) {
    Log::e(tag, "unknown error: respond = %d", code);
    return -3;
  }
  t->getFrameData(buffer, size, 0, 8);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// The name's length when it is usable (1 to 13 characters), else -2 with the log line.
int fileNameLength(const char* tag, const char* name) {
  if (!name || !*name) {
    Log::e(tag, "Bad args: filename == null.");
    return -2;
  }
  const size_t len = std::strlen(name);
  if (len >= 14) {
    Log::e(tag, "Bad args: filename.length = %zu", len);
    return -2;
  }
  return static_cast<int>(len);
}

// The name of a file request: its length byte and its bytes.
void appendFileName(ArqTransceiver* t, const char* name, int len) {
  t->appendParameter(len);
  t->appendParameter(reinterpret_cast<const uint8_t*>(name), len);
}

// A handle, position or offset travels as an 8-digit BCD number; a larger one would lose its
// high digits and name another file or place, a negative one would be sent as 0.
constexpr long kMaxBcd4 = 99999999;
bool bcd4Fits(long value) {
  return value >= 0 && value <= kMaxBcd4;
}

// A file reply's failure: the 0x50nn class, the command's own code (-3), else -4 (0 for success).
int fileFailure(const ArqTransceiver* t, const char* tag, int ownCode, const char* ownText) {
  if (int c50 = t->check50TypeRespond(); c50 != 0) return c50;
  const int code = t->getFrameRespond();
  if (code == 0) return 0;
  if (code == ownCode) {
    Log::e(tag, "%s", ownText);
    return -3;
  }
  Log::e(tag, "unknown error: respond = %d", code);
  return -4;
}

}  // namespace

int ArqFileOpsCpp::open(const char* fileName, int mode) {
  const char* tag = "ArqFileCpp.FileOpen";
  const int len = fileNameLength(tag, fileName);
  if (len < 0) return len;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameter(mode);
  appendFileName(t.get(), fileName, len);
  if (exchange(t.get(), kFileType, 0x01, tag) < 0) return -1;
  if (int f = fileFailure(t.get(), tag, 0x0801, "open or create file failed."); f != 0) return f;
  std::optional<long> handle = t->getFrameDataLen() == 4 ? payloadBcd(t.get(), 0, 4) : std::nullopt;
  if (!handle) {
    Log::e(tag, "Frame data length = %d", t->getFrameDataLen());
    return -4;
  }
  return static_cast<int>(*handle);
}

int ArqFileOpsCpp::close(int handle) {
  const char* tag = "ArqFileCpp.FileClose";
  // Beyond negative handles, one over 8 BCD digits is refused too: it would be sent as another handle.
  if (!bcd4Fits(handle)) return Log::e(tag, "Bad args."), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameterDec2Bcd(handle, 4);
  if (exchange(t.get(), kFileType, 0x02, tag) < 0) return -1;
  if (int f = fileFailure(t.get(), tag, 0x0802, "file close failed."); f != 0) return f;
  Log::i(tag, "file close success.");
  return 0;
}

int ArqFileOpsCpp::read(int handle, uint8_t* buffer, int length) {
  const char* tag = "ArqFileCpp.FileRead";
  // Negative handles and those over 8 BCD digits: the latter would be sent as another handle.
  if (!bcd4Fits(handle)) return Log::e(tag, "Bad args: handle = %d", handle), -2;
  if (!buffer) return Log::e(tag, "Bad args: rbuf == null."), -2;
  if (length < 0 || length > kMaxRead) return Log::e(tag, "Bad args: rlen = %d", length), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameterDec2Bcd(handle, 4);
  t->appendParameterDec2Bcd(length, 2);
  if (exchange(t.get(), kFileType, 0x03, tag) < 0) return -1;
  if (int f = fileFailure(t.get(), tag, 0x0803, "read file failed."); f != 0) return f;
  std::optional<long> count = payloadBcd(t.get(), 0, 2);
  if (!count) {
    Log::e(tag, "Got 2-Bytes BCD failed.");
    return -4;
  }
  // The reader's count is returned as it is; at most the caller's length of it is copied. A
  // reply that holds fewer bytes than that fails, so nothing unread is handed out.
  const int c = static_cast<int>(*count);
  const int n = std::min(c, length);
  if (n > 0 && t->getFrameData(buffer, length, 2, n) != n) return -4;
  return c;
}

int ArqFileOpsCpp::write(int handle, const uint8_t* data, int length) {
  const char* tag = "ArqFileCpp.FileWrite";
  // Negative handles and those over 8 BCD digits: the latter would be sent as another handle.
  if (!bcd4Fits(handle)) return Log::e(tag, "Bad args: handle = %d", handle), -2;
  if (!data) return Log::e(tag, "Bad args: wbuf == null."), -2;
  if (length < 0 || length > kMaxWrite) return Log::e(tag, "Bad args: wlen = %d", length), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameterDec2Bcd(handle, 4);
  t->appendParameterDec2Bcd(length, 2);
  t->appendParameter(data, length);
  if (exchange(t.get(), kFileType, 0x04, tag) < 0) return -1;
  if (int f = fileFailure(t.get(), tag, 0x0804, "write file failed."); f != 0) return f;
  std::optional<long> count = payloadBcd(t.get(), 0, 2);
  return count ? static_cast<int>(*count) : -4;
}

int ArqFileOpsCpp::lseek(int handle, int offset, int origin) {
  const char* tag = "ArqFileCpp.FileLseek";
  // Negative handles and those over 8 BCD digits: the latter would be sent as another handle.
  if (!bcd4Fits(handle)) return Log::e(tag, "Bad args: handle = %d", handle), -2;
  // Not among the reader's own refusals: an offset outside 8 BCD digits would be sent as another one.
  if (!bcd4Fits(offset)) return Log::e(tag, "Bad args: offset = %d", offset), -2;
  Step t(mArqService);
  t->setArqTimeOut();
  t->appendParameterDec2Bcd(handle, 4);
  t->appendParameterDec2Bcd(offset, 4);
  t->appendParameter(origin);
  if (exchange(t.get(), kFileType, 0x05, tag) < 0) return -1;
  if (int f = fileFailure(t.get(), tag, 0x0805, "lseek file failed."); f != 0) return f;
  std::optional<long> pos = payloadBcd(t.get(), 0, 4);
  return pos ? static_cast<int>(*pos) : -4;
}

int ArqFileOpsCpp::unlink(const char* fileName) {
  const char* tag = "ArqFileCpp.FileUnlink";
  const int len = fileNameLength(tag, fileName);
  if (len < 0) return len;
  Step t(mArqService);
  t->setArqTimeOut();
  appendFileName(t.get(), fileName, len);
  if (exchange(t.get(), kFileType, 0x06, tag) < 0) return -1;
  if (int f = fileFailure(t.get(), tag, 0x0806, "unlink file failed."); f != 0) return f;
  Log::i(tag, "unlink file success.");
  return 0;
}

int ArqFileOpsCpp::getFileSize(const char* fileName) {
  const char* tag = "ArqFileCpp.FileGetFileSize";
  const int len = fileNameLength(tag, fileName);
  if (len < 0) return len;
  Step t(mArqService);
  t->setArqTimeOut();
  appendFileName(t.get(), fileName, len);
  if (exchange(t.get(), kFileType, 0x07, tag) < 0) return -1;
  if (int c50 = t->check50TypeRespond(); c50 != 0) return c50;
  const int code = t->getFrameRespond();
  std::optional<long> fileSize = code == 0 ? payloadBcd(t.get(), 0, 4) : std::nullopt;
  if (!fileSize) {
    Log::e(tag, "unknown error: respond = %d  ret = %d", code, t->getFrameDataLen());
    return -3;
  }
  return static_cast<int>(*fileSize);
}

}  // namespace lumo::zf200
