#pragma once
// Core modules of the reader's cryptography (ArqEncryptionCpp, TYPE 0x06: digests, DES and Triple
// DES, MACs, PIN blocks and card-data encryption with the reader's own keys) and of its file
// system (ArqFileOpsCpp, TYPE 0x08). Result conventions as in ArqMiscCpp.h; the commands that
// test for it turn a 0x83nn reply into -(3000 + nn), the file commands a 0x50nn reply into
// -(5000 + nn).
//
// The "indexed request" of the MAC, track and combined commands: key index, BCD2 input length,
// the input, BCD2 parameter length (00 00 without a parameter), the parameter.
#include <cstdint>

#include "readers/zf200/arq/ArqService.h"

namespace lumo::zf200 {

struct IndexedTexts;

class ArqEncryptionCpp : public ArqServerFunction {
 public:
  using ArqServerFunction::ArqServerFunction;
  // Streamed in pieces of at most 1023 bytes, each led by 0 (first of several), 1 (between) or
  // 2 (last); the reply to piece i counts i; the last carries the digest.
  int sha1(const uint8_t* data, int length, uint8_t* buffer, int size);
  int sha256(const uint8_t* data, int length, uint8_t* buffer, int size);
  // The reply's payload into the buffer; its length.
  int desOperation(int mode, const uint8_t* key, int keyLen, const uint8_t* data, int dataLen, uint8_t* buffer,
                   int size);
  int des3Operation(int mode, const uint8_t* key, int keyLen, const uint8_t* data, int dataLen, uint8_t* buffer,
                    int size);
  int macCalculate(int index, const uint8_t* input, int n, const uint8_t* param, int p, uint8_t* buffer, int size);
  int pinCipherText(int index, const char* password, const char* pan, uint8_t* buffer, int size);
  int trackEncrypt(int index, const uint8_t* input, int n, const uint8_t* param, int p, uint8_t* buffer, int size);
  int commMac(int index, const uint8_t* input, int n, const uint8_t* param, int p, uint8_t* buffer, int size);
  int commDataEncrypt(int index, const uint8_t* input, int n, const uint8_t* param, int p, uint8_t* buffer,
                      int size);
  int commTrackEncrypt(int index, const char* track2, const char* track3, const uint8_t* param, int p,
                       uint8_t* buffer, int size);

 private:
  int digest(int id, int digestLen, const char* tag, const uint8_t* data, int length, uint8_t* buffer, int size);
  int exactMac(int id, const IndexedTexts& texts, int index, const uint8_t* input, int n, const uint8_t* param,
               int p, uint8_t* buffer, int size);
  // The reply's payload into the buffer (size bytes); callerSize is the size the caller gave,
  // checked against the eight bytes every one of these commands needs at least.
  int wholePayload(int id, const IndexedTexts& texts, int index, const uint8_t* input, int n, const uint8_t* param,
                   int p, uint8_t* buffer, int size, int callerSize);
};

class ArqFileOpsCpp : public ArqServerFunction {
 public:
  static constexpr int kMaxRead = 1020;
  static constexpr int kMaxWrite = 1018;
  using ArqServerFunction::ArqServerFunction;
  int open(const char* fileName, int mode);  // the handle
  int close(int handle);
  int read(int handle, uint8_t* buffer, int length);  // the count read
  int write(int handle, const uint8_t* data, int length);  // the count written
  int lseek(int handle, int offset, int origin);  // the new position
  int unlink(const char* fileName);
  int getFileSize(const char* fileName);
};

}  // namespace lumo::zf200
